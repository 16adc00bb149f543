#!/usr/bin/env python3
"""The CI outputs of the three checking tools on the shipped examples, end to end.

    ci_outputs.py PATH_TO_TAVRIN SOURCE_DIR

- SARIF files validate against the SARIF 2.1.0 schema (tests/data/sarif-schema-2.1.0.json,
  with `python3 -m jsonschema` from Debian's python3-jsonschema) and hold one rule per
  check and one result per finding with its locations;
- JUnit files have the usual shape: testsuites > testsuite > testcase, one test case per
  check, a failure per finding, and counts that add up;
- --quiet keeps the overview, the counts and the verdict, and the report files complete;
- waivers and a baseline change the verdict as they should, and bad waiver lines are
  usage errors that name the file and line.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

FAILURES = []


def expect(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL:", what)


def run(tavrin, cwd, *args):
    p = subprocess.run([tavrin, *args], cwd=cwd, capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def have_jsonschema():
    return subprocess.run([sys.executable, "-c", "import jsonschema"],
                          capture_output=True).returncode == 0


def check_sarif(path, schema, tool, rules, findings):
    """`findings`: list of (ruleId, level, uri, startLine or None, module, object)."""
    if schema:
        p = subprocess.run([sys.executable, "-W", "ignore", "-m", "jsonschema", "-i", path,
                            schema], capture_output=True, text=True)
        expect(p.returncode == 0, f"{tool}: SARIF does not validate: {p.stdout}{p.stderr}")
    with open(path, encoding="utf-8") as fh:
        log = json.load(fh)
    expect(log["version"] == "2.1.0", f"{tool}: SARIF version {log['version']}")
    run_ = log["runs"][0]
    got_rules = [(r["id"], r["shortDescription"]["text"]) for r in run_["tool"]["driver"]["rules"]]
    expect(got_rules == rules, f"{tool}: rules {got_rules}")
    got = []
    for r in run_["results"]:
        loc = r["locations"][0]
        phys = loc.get("physicalLocation", {})
        names = {ll.get("kind"): ll["name"] for ll in loc["logicalLocations"]}
        module = names.pop("module", "")
        got.append((r["ruleId"], r["level"], phys.get("artifactLocation", {}).get("uri"),
                    phys.get("region", {}).get("startLine"), module,
                    next(iter(names.values()))))
        expect(run_["tool"]["driver"]["rules"][r["ruleIndex"]]["id"] == r["ruleId"],
               f"{tool}: ruleIndex of {r['ruleId']}")
    expect(got == findings, f"{tool}: SARIF results\n  got  {got}\n  want {findings}")
    return log


def check_junit(path, tool, failures_by_case):
    root = ET.parse(path).getroot()
    expect(root.tag == "testsuites", f"{tool}: JUnit root {root.tag}")
    suites = list(root)
    expect(len(suites) == 1 and suites[0].tag == "testsuite", f"{tool}: one testsuite")
    suite = suites[0]
    cases = list(suite)
    expect(all(c.tag == "testcase" for c in cases), f"{tool}: only testcases in the suite")
    got = {c.get("name"): len(c.findall("failure")) for c in cases}
    expect(got == failures_by_case, f"{tool}: JUnit failures {got}, want {failures_by_case}")
    total = sum(failures_by_case.values())
    for node in (root, suite):
        expect(node.get("tests") == str(len(failures_by_case)), f"{tool}: tests count")
        expect(node.get("failures") == str(total), f"{tool}: failures count")
    for c in cases:
        expect(c.get("classname") == tool, f"{tool}: classname {c.get('classname')}")
        for f in c.findall("failure"):
            expect(f.get("type") in ("ERROR", "WARNING", "INFO") and f.get("message"),
                   f"{tool}: failure attributes {f.attrib}")


def main():
    tavrin, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    schema = os.path.join(source, "tests", "data", "sarif-schema-2.1.0.json")
    if not have_jsonschema():
        print("note: python3-jsonschema is not installed; SARIF files are checked without "
              "the schema")
        schema = None
    work = tempfile.mkdtemp(prefix="tavrin-ci-")
    try:
        for name in os.listdir(os.path.join(source, "examples")):
            shutil.copy(os.path.join(source, "examples", name), work)

        # run-checks: SARIF, JUnit, and the same findings as its JSON report.
        code, out, err = run(tavrin, work, "run-checks", "soc_top.v", "--out-prefix", "rc",
                             "--sarif", "rc.sarif", "--junit", "rc.xml")
        expect(code == 1, f"run-checks exit {code}: {err}")
        with open(os.path.join(work, "rc.json"), encoding="utf-8") as fh:
            report = json.load(fh)
        level = {"ERROR": "error", "WARNING": "warning", "INFO": "note"}
        want = []
        for f in report["findings"]:
            obj = (f["instance"] + "." + f["port"] if f["instance"] and f["port"]
                   else f["net"] or f["instance"])
            want.append((f["check"], level[f["severity"]], "soc_top.v", f["line"] or None,
                         f["module"], obj))
        descriptions = [
            ("floating_input_ports", "Input pin explicitly left unconnected ( .port() )"),
            ("undriven_nets", "Net is used somewhere but nothing drives it"),
            ("multiply_driven_nets", "Net has more than one driver"),
            ("dangling_nets", "Net is driven but never used anywhere"),
            ("unconnected_top_ports", "Top-level port never wired to anything"),
            ("fanout_violations", "Net fans out to more than one load pin (point-to-point rule)"),
            ("feedthrough_loops", "A feedthrough (clock/reset relay) chain loops back on itself"),
            ("unknown_leaf_ports",
             "Pin direction unknown (leaf module/port not declared) -- not checked"),
        ]
        check_sarif(os.path.join(work, "rc.sarif"), schema, "run_checks", descriptions, want)
        check_junit(os.path.join(work, "rc.xml"), "run_checks",
                    {name: report["summary"][name] for name, _ in descriptions})
        expect("Wrote rc.sarif\nWrote rc.xml\n" in out, "run-checks names the CI files")

        # def-checks: findings carry the DEF file and the feedthrough id or net.
        code, out, err = run(tavrin, work, "def-checks", "placed.def", "--routed", "routed.def",
                             "--out-prefix", "dc", "--sarif", "dc.sarif", "--junit", "dc.xml")
        expect(code == 1, f"def-checks exit {code}: {err}")
        check_sarif(os.path.join(work, "dc.sarif"), schema, "def_checks", [
            ("close_pair", "Feedthrough entry and exit pins closer together than the "
                           "close-pair limit"),
            ("routing_deviation", "Routed feedthrough wirelength exceeds the ideal Manhattan "
                                  "distance by more than the limit"),
            ("route_backtrack", "Net route has same-layer reversals (backtracking / dead wire)"),
        ], [
            ("close_pair", "error", "placed.def", None, "example_blk", "ft_0002"),
            ("close_pair", "error", "placed.def", None, "example_blk", "ft_0003"),
            ("routing_deviation", "error", "routed.def", None, "example_blk", "ft_0002"),
            ("routing_deviation", "error", "routed.def", None, "example_blk", "ft_0003"),
            ("routing_deviation", "error", "routed.def", None, "example_blk", "ft_0004"),
            ("route_backtrack", "error", "routed.def", None, "example_blk", "clk"),
            ("route_backtrack", "error", "routed.def", None, "example_blk", "ft_0004_h0"),
        ])
        check_junit(os.path.join(work, "dc.xml"), "def_checks",
                    {"close_pair": 2, "routing_deviation": 3, "route_backtrack": 2})

        # find-repeater-flops: one finding per failed trace, on the pair's in port.
        code, out, err = run(tavrin, work, "find-repeater-flops", "block_broken.v", "--all",
                             "--sarif", "frf.sarif", "--junit", "frf.xml")
        expect(code == 1, f"find-repeater-flops exit {code}: {err}")
        check_sarif(os.path.join(work, "frf.sarif"), schema, "find_repeater_flops", [
            ("feedthrough_trace", "Feedthrough in/out port pair traced through a relay chain "
                                  "of buffers, inverters and flip-flops")],
            [("feedthrough_trace", "error", "block_broken.v", None, "block_top",
              "feedthrough_in_ft_bad")])
        check_junit(os.path.join(work, "frf.xml"), "find_repeater_flops",
                    {"feedthrough_trace": 1})
        code, _, err = run(tavrin, work, "find-repeater-flops", "gate_netlist.v", "--all",
                           "--sarif", "clean.sarif")
        expect(code == 0, f"clean find-repeater-flops exit {code}: {err}")
        check_sarif(os.path.join(work, "clean.sarif"), schema, "find_repeater_flops", [
            ("feedthrough_trace", "Feedthrough in/out port pair traced through a relay chain "
                                  "of buffers, inverters and flip-flops")], [])

        # --quiet: the overview, the summary and the verdict; the files are complete.
        code, out, _ = run(tavrin, work, "run-checks", "soc_top.v", "--out-prefix", "q",
                           "--quiet")
        lines = out.splitlines()
        expect(code == 1 and len(lines) == 25 and lines[-1] ==
               "FAIL: 10 error-severity finding(s)." and "SUMMARY" in lines and
               not any(line.startswith("  [") for line in lines),
               f"run-checks --quiet printed {len(lines)} lines:\n{out}")
        for ext in ("json", "csv"):
            with open(os.path.join(work, "q." + ext), "rb") as a, \
                    open(os.path.join(work, "rc." + ext), "rb") as b:
                expect(a.read() == b.read(), f"run-checks --quiet {ext} report differs")
        code, out, _ = run(tavrin, work, "def-checks", "placed.def", "--routed", "routed.def",
                           "--out-prefix", "dq", "--quiet")
        expect(code == 1 and "  2 / 5 feedthrough(s) violate the close-pair limit\n" in out
               and "ft_0002:" not in out and "... and" not in out,
               f"def-checks --quiet:\n{out}")

        # Waivers: every ERROR waived passes; unused waivers are listed.
        with open(os.path.join(work, "w.txt"), "w", encoding="utf-8") as fh:
            fh.write("# known\n"
                     "fanout_violations soc_top * -- clock and reset trees\n"
                     "feedthrough_loops soc_top ft_clk_c\n"
                     "floating_input_ports soc_top u_* -- spares\n"
                     "multiply_driven_nets soc_top irq_out\n"
                     "undriven_nets soc_top *\n"
                     "dangling_nets other_top *\n")
        code, out, err = run(tavrin, work, "run-checks", "soc_top.v", "--out-prefix", "w",
                             "--waivers", "w.txt", "--sarif", "w.sarif", "--junit", "w.xml")
        expect(code == 0 and out.endswith("PASS: no error-severity findings.\n") and
               "   TOTAL: 4   (ERROR=0, WARNING=4, INFO=0)\n" in out and
               "waived  (10 findings, by 5 of 6 waivers in 'w.txt')\n" in out and
               "  [ERROR] fanout_violations [soc_top]: clk_pad -- w.txt:2: clock and reset "
               "trees\n" in out and
               "unused waivers  (1 waiver matched no finding)\n" in out and
               "  w.txt:7: dangling_nets other_top *\n" in out,
               f"run-checks --waivers exit {code}:\n{out}{err}")
        with open(os.path.join(work, "w.sarif"), encoding="utf-8") as fh:
            results = json.load(fh)["runs"][0]["results"]
        suppressed = [r for r in results if r.get("suppressions")]
        expect(len(results) == 14 and len(suppressed) == 10,
               f"SARIF with waivers: {len(results)} results, {len(suppressed)} suppressed")
        check_junit(os.path.join(work, "w.xml"), "run_checks",
                    {name: 0 for name, _ in descriptions} |
                    {"dangling_nets": 2, "unconnected_top_ports": 2})
        code, out, err = run(tavrin, work, "def-checks", "placed.def", "--routed", "routed.def",
                             "--out-prefix", "dw", "--waivers", "w.txt")
        expect(code == 2 and err.endswith(
            "def_checks: error: w.txt:2: unknown check 'fanout_violations' (checks: "
            "close_pair, routing_deviation, route_backtrack)\n"),
            f"def-checks with run-checks waivers: {code} {err}")
        with open(os.path.join(work, "dw.txt"), "w", encoding="utf-8") as fh:
            fh.write("close_pair example_blk ft_000[23]\nroute_backtrack * clk\n")
        code, out, err = run(tavrin, work, "def-checks", "placed.def", "--routed", "routed.def",
                             "--out-prefix", "dw", "--waivers", "dw.txt")
        expect(code == 1 and "  0 / 5 feedthrough(s) violate the close-pair limit\n" in out
               and "  1 net(s) have at least one same-layer reversal (300.00um of dead wire "
               "total)\n" in out and "waived  (3 findings, by 2 of 2 waivers in 'dw.txt')\n"
               in out, f"def-checks --waivers {code}:\n{out}{err}")
        with open(os.path.join(work, "bad.txt"), "w", encoding="utf-8") as fh:
            fh.write("undriven_nets soc_top\n")
        code, out, err = run(tavrin, work, "run-checks", "soc_top.v", "--waivers", "bad.txt")
        expect(code == 2 and out == "" and err.endswith(
            "run_checks: error: bad.txt:1: expected 'CHECK MODULE OBJECT [-- reason]', got "
            "'undriven_nets soc_top'\n"), f"bad waiver line: {code} {err}")
        code, _, err = run(tavrin, work, "run-checks", "soc_top.v", "--baseline", "none.json")
        expect(code == 2 and "run_checks: error: none.json: cannot read baseline: " in err,
               f"missing baseline: {code} {err}")

        # Baseline: the report of the broken block against that of the full design.
        code, out, err = run(tavrin, work, "run-checks", "soc_top.v", "--out-prefix", "b",
                             "--baseline", "rc.json")
        expect(code == 0 and out.endswith(
            "PASS: no new error-severity findings since 'rc.json'.\n") and
            "baseline  (0 new, 0 of them at ERROR; 0 gone; compared with 'rc.json')\n" in out,
            f"baseline of itself: {code}\n{out}{err}")
        with open(os.path.join(work, "soc_top.v"), encoding="utf-8") as fh:
            netlist = fh.read()
        changed = netlist.replace(".clk(per_clk)", ".clk(ft_clk_a)", 1)
        expect(changed != netlist, "the example netlist changed as the test expects")
        with open(os.path.join(work, "changed.v"), "w", encoding="utf-8") as fh:
            fh.write(changed)
        code, out, err = run(tavrin, work, "run-checks", "changed.v", "--out-prefix", "c",
                             "--baseline", "rc.json", "--sarif", "c.sarif")
        expect(code == 1 and
               "baseline  (1 new, 1 of them at ERROR; 1 gone; compared with 'rc.json')\n" in out
               and "  new:  [ERROR] fanout_violations [soc_top]: ft_clk_a\n" in out and
               "  gone: undriven_nets [soc_top]: per_clk\n" in out and
               out.endswith("FAIL: 1 new error-severity finding(s) since 'rc.json'.\n"),
               f"baseline with a new finding: {code}\n{out}{err}")
        with open(os.path.join(work, "c.sarif"), encoding="utf-8") as fh:
            states = [r["baselineState"] for r in json.load(fh)["runs"][0]["results"]]
        expect(states.count("new") == 1 and states.count("unchanged") == len(states) - 1,
               f"SARIF baseline states {states}")
        # A SARIF file serves as the baseline too, and a def-checks JSON report.
        code, out, _ = run(tavrin, work, "run-checks", "changed.v", "--out-prefix", "c2",
                           "--baseline", "c.sarif")
        expect(code == 0 and "(0 new, 0 of them at ERROR; 0 gone;" in out,
               f"SARIF as the baseline: {code}\n{out}")
        code, out, _ = run(tavrin, work, "def-checks", "placed.def", "--routed", "routed.def",
                           "--out-prefix", "db", "--baseline", "dc.json")
        expect(code == 0 and "baseline  (0 new, 0 of them at ERROR; 0 gone; compared with "
               "'dc.json')\n" in out, f"def-checks baseline: {code}\n{out}")
        code, out, _ = run(tavrin, work, "def-checks", "placed.def", "--out-prefix", "db",
                           "--baseline", "dc.json")
        expect(code == 0 and "  gone: route_backtrack [example_blk]: clk\n" in out,
               f"def-checks baseline with checks gone: {code}\n{out}")

        # --gnu: path:line: severity: check: message.
        code, out, _ = run(tavrin, work, "run-checks", "soc_top.v", "--out-prefix", "g",
                           "--gnu", "--quiet")
        expect("soc_top.v:84: error: multiply_driven_nets: net 'irq_out' has 2 drivers: "
               "[u_per_spare.irq_out, assign irq_out = irq_per] -- a net should have exactly "
               "one driver.\n" in out and
               "soc_top.v: warning: unconnected_top_ports: top-level input port 'scan_en' is "
               "never connected to any instance or assign -- dead pin.\n" in out,
               f"--gnu lines:\n{out}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed")
        return 1
    print("ci outputs: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
