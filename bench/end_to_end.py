#!/usr/bin/env python3
"""Times each command-line tool end to end on large generated inputs, as a user runs it.

    python3 bench/end_to_end.py TAVRIN [--cases NAME,...] [--repeat N] [--work DIR]

Inputs are generated once into DIR (default: /tmp/tavrin_e2e) by the scripts in
scripts/ and kept for later runs. For each case the table gives the median wall time of
N runs (default 3), the input and output rates (bytes of the input files, and of
standard output plus every file the run writes, per second of wall time), the peak
resident memory of the run and that peak as a multiple of the input size.
"""
import argparse
import fcntl
import os
import shutil
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPTS = os.path.join(REPO, "scripts")

# name -> (inputs: {file: generator argv (after the script path, "{out}" for the file)},
#          tavrin argv ("{in:file}" names a generated input, "{out}" the output folder))
CASES = {
    "run-checks-findings": (
        {"findings.v": ["gen_netlist.py", "-n", "1000000", "--findings", "-o", "{out}"]},
        ["run-checks", "{in:findings.v}", "--out-prefix", "{out}/checks_report"]),
    "run-checks-findings-fanout16": (
        {"findings.v": ["gen_netlist.py", "-n", "1000000", "--findings", "-o", "{out}"]},
        ["run-checks", "{in:findings.v}", "--max-fanout", "16",
         "--out-prefix", "{out}/checks_report"]),
    "run-checks-clean": (
        {"clean.v": ["gen_netlist.py", "-n", "1000000", "-o", "{out}"]},
        ["run-checks", "{in:clean.v}", "--out-prefix", "{out}/checks_report"]),
    "def-checks-pair": (
        {"placed.def": ["gen_def.py", "{out}", "--routed-out", "{in:routed.def}"],
         "routed.def": None},
        ["def-checks", "{in:placed.def}", "--routed", "{in:routed.def}",
         "--out-prefix", "{out}/def_checks_report", "--viewer-json", "{out}/viewer.json"]),
    # Full syntax: on the same files as the subset cases, and on the same designs
    # written the way flows write them (escaped names, several wires to a declaration,
    # indented records, FIXED placements, '*' points, + SOURCE).
    "run-checks-findings-full": (
        {"findings.v": ["gen_netlist.py", "-n", "1000000", "--findings", "-o", "{out}"]},
        ["run-checks", "{in:findings.v}", "--syntax", "full",
         "--out-prefix", "{out}/checks_report"]),
    "run-checks-findings-flow": (
        {"findings_flow.v": ["gen_netlist.py", "-n", "1000000", "--findings",
                             "--style", "flow", "-o", "{out}"]},
        ["run-checks", "{in:findings_flow.v}", "--syntax", "full",
         "--out-prefix", "{out}/checks_report"]),
    "run-checks-clean-flow": (
        {"clean_flow.v": ["gen_netlist.py", "-n", "1000000", "--style", "flow",
                          "-o", "{out}"]},
        ["run-checks", "{in:clean_flow.v}", "--syntax", "full",
         "--out-prefix", "{out}/checks_report"]),
    "def-checks-pair-full": (
        {"placed.def": ["gen_def.py", "{out}", "--routed-out", "{in:routed.def}"],
         "routed.def": None},
        ["def-checks", "{in:placed.def}", "--routed", "{in:routed.def}", "--syntax", "full",
         "--out-prefix", "{out}/def_checks_report", "--viewer-json", "{out}/viewer.json"]),
    "def-checks-pair-flow": (
        {"placed_flow.def": ["gen_def.py", "{out}", "--routed-out", "{in:routed_flow.def}",
                             "--style", "flow"],
         "routed_flow.def": None},
        ["def-checks", "{in:placed_flow.def}", "--routed", "{in:routed_flow.def}",
         "--syntax", "full", "--out-prefix", "{out}/def_checks_report",
         "--viewer-json", "{out}/viewer.json"]),
    "find-repeater-flops-all": (
        {"gate.v": ["gen_gate_netlist.py", "--pairs", "100000", "--cells", "10",
                    "-o", "{out}"]},
        ["find-repeater-flops", "{in:gate.v}", "--all", "--no-lib"]),
}


def expand(arg, work, out_dir):
    if arg.startswith("{in:"):
        return os.path.join(work, arg[4:-1])
    return arg.replace("{out}", out_dir)


def generate(inputs, work):
    # One generator at a time per work folder: a second run waits rather than reading a
    # file that is still being written.
    with open(os.path.join(work, ".generate.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        generate_locked(inputs, work)


def generate_locked(inputs, work):
    for name, argv in inputs.items():
        path = os.path.join(work, name)
        if argv is None or os.path.exists(path):
            continue
        script = os.path.join(SCRIPTS, argv[0])
        cmd = [sys.executable, script] + [expand(a, work, path) for a in argv[1:]]
        print("generating", name, "...", file=sys.stderr, flush=True)
        subprocess.run(cmd, check=True)


def folder_bytes(path):
    total = 0
    for root, _dirs, files in os.walk(path):
        for f in files:
            total += os.path.getsize(os.path.join(root, f))
    return total


def run_once(tavrin, argv, work):
    # Outputs go to a folder of this process's own, so that several runs may share the
    # generated inputs of one work folder.
    out_dir = os.path.join(work, f"out-{os.getpid()}")
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    args = [tavrin] + [expand(a, work, out_dir) for a in argv]
    env = {k: v for k, v in os.environ.items() if k != "TAVRIN_FULL_SYNTAX"}
    stdout_path = os.path.join(out_dir + ".stdout")
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(args, stdout=out, stderr=subprocess.DEVNULL, env=env)
        _pid, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        raise SystemExit(f"{' '.join(args)}: exit status {code}")
    written = folder_bytes(out_dir) + os.path.getsize(stdout_path)
    shutil.rmtree(out_dir, ignore_errors=True)
    os.remove(stdout_path)
    return wall, usage.ru_maxrss * 1024, written


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tavrin")
    ap.add_argument("--cases", default=",".join(CASES))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--work", default="/tmp/tavrin_e2e")
    args = ap.parse_args()
    tavrin = os.path.abspath(args.tavrin)
    os.makedirs(args.work, exist_ok=True)
    mb = 1e6
    print("| case | input MB | wall s | input MB/s | output MB | output MB/s | peak RSS MB | RSS / input |")
    print("|---|---|---|---|---|---|---|---|")
    for name in args.cases.split(","):
        inputs, argv = CASES[name]
        generate(inputs, args.work)
        in_bytes = sum(os.path.getsize(os.path.join(args.work, f)) for f in inputs)
        runs = [run_once(tavrin, argv, args.work) for _ in range(args.repeat)]
        wall = statistics.median(r[0] for r in runs)
        rss = max(r[1] for r in runs)
        out_bytes = runs[-1][2]
        print(f"| {name} | {in_bytes / mb:.0f} | {wall:.2f} | {in_bytes / mb / wall:.0f} | "
              f"{out_bytes / mb:.0f} | {out_bytes / mb / wall:.0f} | {rss / mb:.0f} | "
              f"{rss / in_bytes:.1f} |", flush=True)


if __name__ == "__main__":
    main()
