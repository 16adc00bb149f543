"""Shared helpers for the scripts that run tavrin on real files written by open flows.

The files are not part of the repository. They are looked for in the folder named by
TAVRIN_REALWORLD_DIR, else in ../shared/realworld beside the repository; when neither
exists a script skips (exit status 77) with a message.
"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SKIP = 77


def realworld_dir():
    """The folder of real files, or exits with SKIP when there is none."""
    folder = os.environ.get("TAVRIN_REALWORLD_DIR") or os.path.join(
        os.path.dirname(REPO), "shared", "realworld")
    if not os.path.isdir(folder):
        print(f"skipped: no real-world files in {folder} (set TAVRIN_REALWORLD_DIR)")
        sys.exit(SKIP)
    return folder


def real_file(folder, name):
    """The path of `name` in `folder`; a `.gz` copy is unpacked into a temporary folder."""
    path = os.path.join(folder, name)
    if os.path.exists(path):
        return path
    packed = path + ".gz"
    if not os.path.exists(packed):
        print(f"skipped: {name} is missing from {folder}")
        sys.exit(SKIP)
    target = os.path.join(scratch(), name)
    with gzip.open(packed, "rb") as src, open(target, "wb") as dst:
        shutil.copyfileobj(src, dst)
    return target


_SCRATCH = []


def scratch():
    """One temporary folder per script run."""
    if not _SCRATCH:
        _SCRATCH.append(tempfile.mkdtemp(prefix="tavrin_realworld_"))
    return _SCRATCH[0]


def run_tavrin(tavrin, args, full_syntax=True):
    """Runs tavrin in the scratch folder; returns (exit status, stdout, stderr) as text."""
    if full_syntax:
        args = args + ["--syntax", "full"]
    p = subprocess.run([tavrin] + args, cwd=scratch(), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=600)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


class Checks:
    """Collects failed expectations and ends the script with them."""

    def __init__(self):
        self.failures = []

    def equal(self, what, got, want):
        if got != want:
            self.failures.append(f"{what}: got {got!r}, expected {want!r}")

    def true(self, what, condition):
        if not condition:
            self.failures.append(what)

    def finish(self):
        shutil.rmtree(scratch(), ignore_errors=True)
        for failure in self.failures:
            print("FAILED:", failure)
        print("ok" if not self.failures else f"{len(self.failures)} failed")
        sys.exit(1 if self.failures else 0)
