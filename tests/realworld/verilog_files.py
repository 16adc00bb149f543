#!/usr/bin/env python3
"""run-checks with full syntax on the gate-level netlists that open flows write.

    verilog_files.py PATH_TO_TAVRIN

Counts anyone can confirm with grep on the files:
  modules    grep -c '^module' FILE
  instances  grep -cE '^  [A-Za-z0-9_]+ +[^ ]+ +\\($' gcd_nangate45.v  (one cell per statement)
             grep -c '^ sky130_fd_sc_hd__' gcd_sky130hd_sta.v
  ports      grep -cE '^\\s*(input|output|inout)\\b' FILE  (one port per declaration)
  wires      grep -c '^\\s*wire' FILE
A bit-level netlist synthesised by Yosys drives every bit once (its `check` reports 0
undriven and 0 multiply driven bits on gcd_nangate45.v), so with its library no net may
be reported undriven or multiply driven, and every pin direction is known; the same holds
for the post-layout gcd_sky130hd_sta.v with the sky130 library (quoted cell names).
"""
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realworld import Checks, real_file, realworld_dir, run_tavrin, scratch  # noqa: E402

OVERVIEW = re.compile(r"^  (top module|instances|top ports|wires|assigns) *: (\S+)", re.M)


def overview(stdout):
    return {k: v for k, v in OVERVIEW.findall(stdout)}


def main():
    tavrin = os.path.abspath(sys.argv[1])
    folder = realworld_dir()
    checks = Checks()
    cases = [
        ("gcd_nangate45.v", "nangate45_typ.lib", 362, 379),
        ("gcd_sky130hd_sta.v", "sky130hd_tt.lib", 1292, 234),
    ]
    for netlist, lib, instances, wires in cases:
        path = real_file(folder, netlist)
        lib_path = real_file(folder, lib)
        prefix = os.path.join(scratch(), netlist)
        status, out, err = run_tavrin(
            tavrin, ["run-checks", path, "--lib", lib_path, "--out-prefix", prefix])
        checks.true(f"{netlist}: ran (status {status}): {err[-500:]}", status in (0, 1))
        got = overview(out)
        checks.equal(f"{netlist}: top module", got.get("top module"), "gcd")
        checks.equal(f"{netlist}: instances", got.get("instances"), str(instances))
        checks.equal(f"{netlist}: top ports", got.get("top ports"), "8")
        checks.equal(f"{netlist}: wires", got.get("wires"), str(wires))
        checks.equal(f"{netlist}: assigns", got.get("assigns"), "0")
        # The libraries' own notes (groups the Liberty reader passes over) may stand
        # there; the netlist reader passes over nothing in these files.
        checks.equal(f"{netlist}: notes on stderr",
                     [line for line in err.splitlines()
                      if "skipped" in line and lib_path not in line], [])
        if os.path.exists(prefix + ".json"):
            with open(prefix + ".json") as fh:
                summary = json.load(fh)["summary"]
            for check in ("undriven_nets", "multiply_driven_nets", "unknown_leaf_ports",
                          "floating_input_ports"):
                checks.equal(f"{netlist}: {check}", summary[check], 0)
    # Without its library every cell type is missing: one note a type, whose instances
    # add up to the file's instances and whose pins to the unknown_leaf_ports findings.
    missing = re.compile(r"cell type '[^']+' is declared neither in the netlist nor in "
                         r"a library: ([\d,]+) instance\(s\), ([\d,]+) connected pin\(s\)")
    for netlist, instances, types in (("gcd_nangate45.v", 362, 30),
                                      ("gcd_sky130hd_sta.v", 1292, 57)):
        prefix = os.path.join(scratch(), "nolib_" + netlist)
        _status, _out, err = run_tavrin(
            tavrin, ["run-checks", real_file(folder, netlist), "--out-prefix", prefix])
        counts = [(int(i.replace(",", "")), int(p.replace(",", "")))
                  for i, p in missing.findall(err)]
        checks.equal(f"{netlist} without library: types", len(counts), types)
        checks.equal(f"{netlist} without library: instances",
                     sum(i for i, _ in counts), instances)
        if os.path.exists(prefix + ".json"):
            with open(prefix + ".json") as fh:
                unknown = json.load(fh)["summary"]["unknown_leaf_ports"]
            checks.equal(f"{netlist} without library: pins",
                         sum(p for _, p in counts), unknown)
    # Without full syntax the escaped wire declarations are not read, and one note on
    # standard error says so.
    status, out, _err = run_tavrin(tavrin, ["run-checks", real_file(folder, cases[0][0]),
                                            "--out-prefix", os.path.join(scratch(), "d")],
                                   full_syntax=False)
    checks.equal("default syntax: wires", overview(out).get("wires"), "345")
    for netlist, connections in (("gcd_nangate45.v", 121), ("gcd_sky130hd_sta.v", 177)):
        path = real_file(folder, netlist)
        _status, _out, err = run_tavrin(
            tavrin, ["run-checks", path, "--out-prefix", os.path.join(scratch(), "d")],
            full_syntax=False)
        checks.equal(f"{netlist}, default syntax: note", err, (
            f"note: {path}: 34 declarations of escaped names and {connections} connections "
            "to escaped names not read in the default syntax -- files from synthesis "
            "tools need --syntax full\n"))
    checks.finish()


if __name__ == "__main__":
    main()
