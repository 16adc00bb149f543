#!/usr/bin/env python3
"""Runs tavrin for one golden case folder and compares the results byte for byte.

    run_case.py PATH_TO_TAVRIN CASE_DIR

A case folder holds cmd.json (the argument list, subcommand first), an optional env.json
(environment variables set for the run), an optional input/
folder (copied to a fresh working directory for the run) and expected/: exit_code, stdout,
optionally stderr (exact) or stderr_contains (one line that must appear), and files/ with
every file the run writes. An optional shared.json names files kept once in the repository
(the shipped examples) instead of copies: {"input": {"name": "examples/x.v"}, "expected":
{"name": "examples/y.lib"}} adds them to input/ and to expected/files/ under those names.
With TAVRIN_SAVE_OK=1 the expectations are rewritten instead.

    run_case.py PATH_TO_TAVRIN CASE_DIR --compressed

runs the same case with every netlist, library and DEF input (.v, .lib, .def) replaced by
its gzip-compressed copy under the same name: the results must not change. A case
without such an input is skipped (exit 77).
"""
import difflib
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile


def snapshot(d):
    out = {}
    for root, _dirs, files in os.walk(d):
        for f in files:
            p = os.path.join(root, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, d)] = fh.read()
    return out


def diff(name, want, got):
    w = want.decode("utf-8", "replace").splitlines(keepends=True)
    g = got.decode("utf-8", "replace").splitlines(keepends=True)
    return "".join(difflib.unified_diff(w, g, f"expected/{name}", f"got/{name}", n=2))[:6000]


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, "rb") as fh:
        return fh.read()


REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def shared_files(case, part):
    path = os.path.join(case, "shared.json")
    if not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as fh:
        return json.load(fh).get(part, {})


COMPRESSED_INPUTS = (".v", ".lib", ".def")


def compress_inputs(work):
    """Replaces each reader input under `work` by its gzip copy; returns how many."""
    count = 0
    for root, _dirs, files in os.walk(work):
        for f in files:
            p = os.path.join(root, f)
            if f.endswith(COMPRESSED_INPUTS) and os.path.isfile(p) and not os.path.islink(p):
                with open(p, "rb") as fh:
                    data = fh.read()
                with open(p, "wb") as fh:
                    fh.write(gzip.compress(data, mtime=0))
                count += 1
    return count


def main():
    exe, case = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    compressed = sys.argv[3:] == ["--compressed"]
    with open(os.path.join(case, "cmd.json"), encoding="utf-8") as fh:
        argv = json.load(fh)
    work = tempfile.mkdtemp(prefix="tavrin_cli_")
    try:
        if os.path.isdir(os.path.join(case, "input")):
            shutil.copytree(os.path.join(case, "input"), work, dirs_exist_ok=True)
        for name, source in shared_files(case, "input").items():
            target = os.path.join(work, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.join(REPO, source), target)
        env = dict(os.environ)
        env_path = os.path.join(case, "env.json")
        if os.path.exists(env_path):
            with open(env_path, encoding="utf-8") as fh:
                env.update(json.load(fh))
        if compressed and compress_inputs(work) == 0:
            print(f"{os.path.basename(case)}: no input to compress, skipped")
            return 77
        before = snapshot(work)
        p = subprocess.run([exe] + argv, cwd=work, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        after = snapshot(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    written = {k: v for k, v in after.items() if before.get(k) != v}
    exp = os.path.join(case, "expected")

    if os.environ.get("TAVRIN_SAVE_OK") == "1" and not compressed:
        shutil.rmtree(os.path.join(exp, "files"), ignore_errors=True)
        os.makedirs(exp, exist_ok=True)
        with open(os.path.join(exp, "exit_code"), "w") as fh:
            fh.write(f"{p.returncode}\n")
        with open(os.path.join(exp, "stdout"), "wb") as fh:
            fh.write(p.stdout)
        if os.path.exists(os.path.join(exp, "stderr")):
            with open(os.path.join(exp, "stderr"), "wb") as fh:
                fh.write(p.stderr)
        shared = shared_files(case, "expected")
        for name, data in written.items():
            if name in shared:
                continue
            target = os.path.join(exp, "files", name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as fh:
                fh.write(data)
        print(f"saved {case}")
        return 0

    problems = []
    want_rc = int(read(os.path.join(exp, "exit_code")).decode())
    if p.returncode != want_rc:
        problems.append(f"exit status {p.returncode}, expected {want_rc}")
    want_out = read(os.path.join(exp, "stdout"), b"")
    if p.stdout != want_out:
        problems.append("stdout differs:\n" + diff("stdout", want_out, p.stdout))
    want_err = read(os.path.join(exp, "stderr"))
    if want_err is not None and p.stderr != want_err:
        problems.append("stderr differs:\n" + diff("stderr", want_err, p.stderr))
    want_line = read(os.path.join(exp, "stderr_contains"))
    if want_line is not None:
        line = want_line.decode().rstrip("\n")
        if line not in p.stderr.decode("utf-8", "replace").splitlines():
            problems.append(f"stderr should hold {line!r}, got {p.stderr[:500]!r}")
    want_files = snapshot(os.path.join(exp, "files")) if os.path.isdir(
        os.path.join(exp, "files")) else {}
    for name, source in shared_files(case, "expected").items():
        with open(os.path.join(REPO, source), "rb") as fh:
            want_files[name] = fh.read()
    for name in sorted(set(want_files) | set(written)):
        if name not in written:
            problems.append(f"file {name} was not written")
        elif name not in want_files:
            problems.append(f"file {name} should not have been written")
        elif written[name] != want_files[name]:
            problems.append(f"file {name} differs:\n" + diff(name, want_files[name], written[name]))
    for problem in problems:
        print(problem)
    print(f"{os.path.basename(case)}: {'FAILED' if problems else 'ok'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
