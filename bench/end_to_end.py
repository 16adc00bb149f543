#!/usr/bin/env python3
"""Times each command-line tool end to end on large generated inputs, as a user runs it.

    python3 bench/end_to_end.py TAVRIN [--vs OLD] [--cases NAME,...|all] [--repeat N]
                                [--cpus LIST;LIST...] [--work DIR] [--compare]

Inputs are generated once into DIR (default: /tmp/tavrin_e2e) by the scripts in
scripts/ and kept for later runs; the scaling cases (4*10^6 and 10^7 instances, several
GB) only when named or with --cases all. Each case is run N times (default 5) on each
set of processors of --cpus (default "12,13;all": two cores, then every core the
process may use), through taskset. In the same rounds the yardsticks read the same
files: `cat FILES >/dev/null` and `wc -l FILES`. With --vs, the OLD binary runs in turn
with TAVRIN (A B A B ...), so a drift of the machine's speed reaches both alike.

For each case and processor set the table gives min and median wall time of cat, wc -l,
TAVRIN (and OLD with the ratio new/old), TAVRIN's median as a multiple of cat's, the
input size and TAVRIN's rate, and the peak resident memory of each binary (the largest
of its runs) with TAVRIN's as a multiple of the input. With --compare, the outputs of
TAVRIN and OLD (standard output and every file written) must be byte-identical: a
difference is named and ends the run with status 1.
"""
import argparse
import fcntl
import hashlib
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
    # Scaling: 4*10^6 instances (cost per instance against 10^6) and the 10 GB class,
    # 10^7 instances and a 10^7-component DEF pair of about 3 GB.
    "run-checks-clean-4m": (
        {"clean_4m.v": ["gen_netlist.py", "-n", "4000000", "-o", "{out}"]},
        ["run-checks", "{in:clean_4m.v}", "--out-prefix", "{out}/checks_report"]),
    "run-checks-findings-4m": (
        {"findings_4m.v": ["gen_netlist.py", "-n", "4000000", "--findings", "-o", "{out}"]},
        ["run-checks", "{in:findings_4m.v}", "--out-prefix", "{out}/checks_report"]),
    "def-checks-pair-4m": (
        {"placed_4m.def": ["gen_def.py", "{out}", "--components", "4000000",
                           "--feedthroughs", "800000", "--routed-out", "{in:routed_4m.def}"],
         "routed_4m.def": None},
        ["def-checks", "{in:placed_4m.def}", "--routed", "{in:routed_4m.def}",
         "--out-prefix", "{out}/def_checks_report", "--viewer-json", "{out}/viewer.json"]),
    "run-checks-clean-10m": (
        {"clean_10m.v": ["gen_netlist.py", "-n", "10000000", "-o", "{out}"]},
        ["run-checks", "{in:clean_10m.v}", "--out-prefix", "{out}/checks_report"]),
    "def-checks-pair-10m": (
        {"placed_10m.def": ["gen_def.py", "{out}", "--components", "10000000",
                            "--feedthroughs", "2000000",
                            "--routed-out", "{in:routed_10m.def}"],
         "routed_10m.def": None},
        ["def-checks", "{in:placed_10m.def}", "--routed", "{in:routed_10m.def}",
         "--out-prefix", "{out}/def_checks_report", "--viewer-json", "{out}/viewer.json"]),
    "find-repeater-flops-all": (
        {"gate.v": ["gen_gate_netlist.py", "--pairs", "100000", "--cells", "10",
                    "-o", "{out}"]},
        ["find-repeater-flops", "{in:gate.v}", "--all", "--no-lib"]),
    "find-repeater-flops-all-4m": (
        {"gate_400k_pairs.v": ["gen_gate_netlist.py", "--pairs", "400000", "--cells", "10",
                               "-o", "{out}"]},
        ["find-repeater-flops", "{in:gate_400k_pairs.v}", "--all", "--no-lib"]),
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


# The scaling cases: generated (several GB) and run only when named, or with --cases all.
LARGE_CASES = [name for name in CASES if name.endswith(("-4m", "-10m"))]


def folder_bytes(path):
    total = 0
    for root, _dirs, files in os.walk(path):
        for f in files:
            total += os.path.getsize(os.path.join(root, f))
    return total


def folder_digests(path):
    """{relative path: sha256} of every file below `path`."""
    digests = {}
    for root, _dirs, files in os.walk(path):
        for f in files:
            full = os.path.join(root, f)
            h = hashlib.sha256()
            with open(full, "rb") as fh:
                for block in iter(lambda: fh.read(1 << 20), b""):
                    h.update(block)
            digests[os.path.relpath(full, path)] = h.hexdigest()
    return digests


def pinned(cpus, args):
    return args if cpus == "all" else ["taskset", "-c", cpus] + args


def timed(args, stdout):
    """(wall seconds, peak resident bytes, exit status) of one run of `args`."""
    env = {k: v for k, v in os.environ.items() if k != "TAVRIN_FULL_SYNTAX"}
    start = time.perf_counter()
    proc = subprocess.Popen(args, stdout=stdout, stderr=subprocess.DEVNULL, env=env)
    _pid, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_maxrss * 1024, os.waitstatus_to_exitcode(status)


def run_once(tavrin, argv, work, cpus, keep=False):
    """(wall, peak, bytes written, digests of the outputs or None) of one tool run."""
    # Outputs go to a folder of this process's own, so that several runs may share the
    # generated inputs of one work folder; every binary writes the same paths.
    out_dir = os.path.join(work, f"out-{os.getpid()}")
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    args = [tavrin] + [expand(a, work, out_dir) for a in argv]
    stdout_path = os.path.join(out_dir, "stdout.txt")
    with open(stdout_path, "wb") as out:
        wall, peak, code = timed(pinned(cpus, args), out)
    if code not in (0, 1):
        raise SystemExit(f"{' '.join(args)}: exit status {code}")
    written = folder_bytes(out_dir)
    digests = folder_digests(out_dir) if keep else None
    shutil.rmtree(out_dir, ignore_errors=True)
    return wall, peak, written, digests


def run_yardstick(cmd, files, cpus):
    with open(os.devnull, "wb") as sink:
        wall, _peak, code = timed(pinned(cpus, cmd + files), sink)
    if code != 0:
        raise SystemExit(f"{' '.join(cmd + files)}: exit status {code}")
    return wall


def min_median(values):
    return min(values), statistics.median(values)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tavrin")
    ap.add_argument("--vs", metavar="OLD", help="a second binary, run in turn with TAVRIN")
    ap.add_argument("--cases", default=",".join(n for n in CASES if n not in LARGE_CASES),
                    help="case names separated by commas, or 'all'")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--cpus", default="12,13;all",
                    help="processor lists for taskset separated by ';' ('all': no pinning)")
    ap.add_argument("--work", default="/tmp/tavrin_e2e")
    ap.add_argument("--compare", action="store_true",
                    help="require the outputs of TAVRIN and OLD to be byte-identical")
    args = ap.parse_args()
    tavrin = os.path.abspath(args.tavrin)
    old = os.path.abspath(args.vs) if args.vs else None
    names = list(CASES) if args.cases == "all" else args.cases.split(",")
    for name in names:
        if name not in CASES:
            raise SystemExit(f"unknown case '{name}' -- known: {', '.join(CASES)}")
    os.makedirs(args.work, exist_ok=True)
    mb = 1e6
    load = " ".join(f"{x:.1f}" for x in os.getloadavg())
    print(f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {os.cpu_count()} cores, "
          f"load average {load}; min / median of {args.repeat} runs, wall seconds")
    print()
    vs_head = " old s | new/old |" if old else ""
    vs_rule = "---|---|" if old else ""
    print(f"| case | cpus | input MB | cat s | wc -l s | new s |{vs_head} new/cat | "
          f"new MB/s | new peak MB |{' old peak MB |' if old else ''} peak/input |")
    print(f"|---|---|---|---|---|---|{vs_rule}---|---|---|{'---|' if old else ''}---|")
    differences = []
    for name in names:
        inputs, argv = CASES[name]
        generate(inputs, args.work)
        files = [os.path.join(args.work, f) for f in inputs]
        in_bytes = sum(os.path.getsize(f) for f in files)
        for cpus in args.cpus.split(";"):
            cat, wc, new, prev, new_peak, old_peak = [], [], [], [], 0, 0
            for i in range(args.repeat):
                cat.append(run_yardstick(["cat"], files, cpus))
                wc.append(run_yardstick(["wc", "-l"], files, cpus))
                keep = args.compare and i == 0
                wall, peak, _written, new_digests = run_once(tavrin, argv, args.work, cpus,
                                                             keep)
                new.append(wall)
                new_peak = max(new_peak, peak)
                if old:
                    wall, peak, _written, old_digests = run_once(old, argv, args.work,
                                                                 cpus, keep)
                    prev.append(wall)
                    old_peak = max(old_peak, peak)
                    if keep and new_digests != old_digests:
                        differing = sorted(
                            f for f in set(new_digests) | set(old_digests)
                            if new_digests.get(f) != old_digests.get(f))
                        differences.append(f"{name}: {', '.join(differing)}")
            cat_min, cat_med = min_median(cat)
            wc_min, wc_med = min_median(wc)
            new_min, new_med = min_median(new)
            row = (f"| {name} | {cpus} | {in_bytes / mb:.0f} | {cat_min:.3f} / {cat_med:.3f} | "
                   f"{wc_min:.3f} / {wc_med:.3f} | {new_min:.2f} / {new_med:.2f} |")
            if old:
                old_min, old_med = min_median(prev)
                row += f" {old_min:.2f} / {old_med:.2f} | {new_med / old_med:.2f} |"
            row += (f" {new_med / cat_med:.0f} | {in_bytes / mb / new_med:.0f} | "
                    f"{new_peak / mb:.0f} |")
            if old:
                row += f" {old_peak / mb:.0f} |"
            row += f" {new_peak / in_bytes:.2f} |"
            print(row, flush=True)
    if differences:
        print()
        for line in differences:
            print(f"outputs differ: {line}")
        sys.exit(1)
    if args.compare and old:
        print()
        print("outputs of both binaries byte-identical in every case")


if __name__ == "__main__":
    main()
