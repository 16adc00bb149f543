#!/usr/bin/env python3
"""Whole runs of tavrin as a shell runs them: the report files survive signals, closed
pipes, full disks and a second run on the same prefix.

    report_files.py PATH_TO_TAVRIN SOURCE_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

EXE, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)


def read(path):
    with open(path, "rb") as fh:
        return fh.read()


def snapshot(folder):
    return {name: read(os.path.join(folder, name)) for name in sorted(os.listdir(folder))}


def generate_def(path, seed, feedthroughs):
    subprocess.run([sys.executable, os.path.join(SOURCE, "scripts", "gen_def.py"), path,
                    "--components", str(5 * feedthroughs), "--feedthroughs",
                    str(feedthroughs), "--seed", str(seed)], check=True)


def def_checks(work, design):
    return [EXE, "def-checks", "--routed", design, "--out-prefix",
            os.path.join(work, "r"), "--viewer-json", os.path.join(work, "v.json")]


OLD = {"r.json": b"old json", "r.csv": b"old csv", "v.json": b"old viewer"}


def lay_old_set(work):
    for name, text in OLD.items():
        with open(os.path.join(work, name), "wb") as fh:
            fh.write(text)


def set_files(work):
    return {name: read(os.path.join(work, name)) for name in OLD}


def test_signals(root, design, new_set):
    """A stopping signal at any moment leaves the old set or the new one, whole, and no
    temporary file."""
    work = os.path.join(root, "signals")
    os.makedirs(work)
    # The shortest of three whole runs: a run slowed by other work on the machine would
    # spread the signals past the end of the faster runs that follow.
    run_time = None
    for _ in range(3):
        lay_old_set(work)
        start = time.monotonic()
        subprocess.run(def_checks(work, design), stdout=subprocess.DEVNULL, check=False)
        took = time.monotonic() - start
        run_time = took if run_time is None else min(run_time, took)
    killed = 0

    def stop_run(sig, delay, when):
        nonlocal killed
        lay_old_set(work)
        p = subprocess.Popen(def_checks(work, design), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        time.sleep(delay)
        p.send_signal(sig)
        status = p.wait()
        killed += status == -sig
        check(status in (-sig, 1), f"signal {sig}: status {status}")
        check(sorted(os.listdir(work)) == sorted(OLD),
              f"signal {sig} after {when} of the run: files {sorted(os.listdir(work))}")
        files = set_files(work)
        check(files == OLD or files == new_set,
              f"signal {sig} after {when} of the run: a mixed set")

    signals = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
    for i in range(24):
        stop_run(signals[i % 3], run_time * (i + 1) / 24, f"{i + 1}/24")
    # On a busy machine the signals may all come too late (the sleeps run long, the runs
    # finish early): ever earlier ones then, until one run is stopped by its signal.
    for i in range(12):
        if killed > 0:
            break
        stop_run(signals[i % 3], run_time / 48 / 2 ** i, f"1/{48 * 2 ** i}")
    check(killed > 0, "no run was stopped by its signal")


def test_concurrent_runs(root, designs, sets):
    """Two runs on one prefix at once end with one run's set, whole."""
    work = os.path.join(root, "concurrent")
    os.makedirs(work)
    for _ in range(10):
        runs = [subprocess.Popen(def_checks(work, d), stdout=subprocess.DEVNULL)
                for d in designs]
        for p in runs:
            p.wait()
        files = set_files(work)
        check(files in sets, "two runs on one prefix left a mixed set")
        check(sorted(os.listdir(work)) == sorted(OLD),
              f"two runs left {sorted(os.listdir(work))}")


def test_closed_pipe(root, design, new_set, full_stdout):
    """`| head -1`: the report files are still written, the status is the usual one and
    nothing is said about the pipe."""
    work = os.path.join(root, "pipe")
    os.makedirs(work)
    argv = def_checks(work, design) + ["--top-n", "1000000"]
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = p.stdout.readline()
    p.stdout.close()
    err = p.stderr.read()
    status = p.wait()
    check(first == full_stdout.splitlines(keepends=True)[0], "first line of the report")
    check(status == 1, f"| head: status {status}")
    check(err == b"", f"| head: standard error {err!r}")
    check(set_files(work) == new_set, "| head: report files")


def test_full_disk(root):
    """Standard output on a full disk: the message and status 1, also for --help."""
    work = os.path.join(root, "full")
    os.makedirs(work)
    for name in ("soc_top.v", "gate_netlist.v", "stdcells.lib"):
        shutil.copy(os.path.join(SOURCE, "examples", name), work)
    with open(os.path.join(work, "clean.v"), "w") as fh:
        fh.write("module top(input a, output y);\n  buf_cell u (.A(a), .Y(y));\nendmodule\n"
                 "module buf_cell(input A, output Y);\nendmodule\n")
    message = (b"tavrin: cannot write the report to standard output: "
               b"No space left on device\n")
    for argv in (["run-checks", "clean.v"], ["run-checks", "--help"],
                 ["find-repeater-flops", "gate_netlist.v", "--lib", "stdcells.lib",
                  "--all"],
                 ["generate-gate-netlist", "g.v", "g.lib"], ["def-checks", "--help"],
                 ["--help"], ["-V"]):
        with open("/dev/full", "wb") as full:
            p = subprocess.run([EXE] + argv, cwd=work, stdout=full, stderr=subprocess.PIPE)
        check(p.returncode == 1, f"{argv} on /dev/full: status {p.returncode}")
        check(p.stderr.endswith(message), f"{argv} on /dev/full: {p.stderr!r}")
    clean = subprocess.run([EXE, "run-checks", "clean.v"], cwd=work,
                           stdout=subprocess.PIPE)
    check(clean.returncode == 0, "the clean netlist is clean")


def main():
    if not os.path.exists("/dev/full"):
        return 77
    root = tempfile.mkdtemp(prefix="tavrin_report_files_")
    try:
        designs = [os.path.join(root, "a.def"), os.path.join(root, "b.def")]
        generate_def(designs[0], 1, 20000)
        generate_def(designs[1], 2, 15000)
        sets, stdouts = [], []
        for i, design in enumerate(designs):
            work = os.path.join(root, f"reference{i}")
            os.makedirs(work)
            p = subprocess.run(def_checks(work, design) + ["--top-n", "1000000"],
                               stdout=subprocess.PIPE)
            sets.append(set_files(work))
            stdouts.append(p.stdout)
        test_signals(root, designs[0], sets[0])
        test_concurrent_runs(root, designs, sets)
        test_closed_pipe(root, designs[0], sets[0], stdouts[0])
        test_full_disk(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{len(FAILURES)} failure(s)")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
