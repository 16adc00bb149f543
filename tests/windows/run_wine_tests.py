#!/usr/bin/env python3
"""Runs the Windows build under Wine: the golden command-line cases, the end-to-end cases
of ../shared/golden, the Windows-only cases below and the tool-runner check.

    run_wine_tests.py [--rebuild] [BUILD_WINDOWS_DIR]

BUILD_WINDOWS_DIR (default: build-windows beside tests/) holds tavrin.exe and
tavrin_runner_check.exe from scripts/build_windows.sh. Without wine64 or without the
cross build it says so and exits 77 (a skip). With --rebuild a configured cross build is
brought up to date first. Ends with "N passed, N failed, N skipped";
exits 1 when a case failed.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SKIP = 77

# Golden cases whose expectation is a POSIX system's own, each with the reason; every
# other case of tests/cli must give the same bytes under Windows.
POSIX_ONLY = {
    "tavrin-no-display": "the Windows build has no window: it says so, status 2",
}


def find_wine():
    for candidate in (shutil.which("wine64"), "/usr/lib/wine/wine64"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


class Runner:
    def __init__(self, build, wine):
        self.build = build
        self.wine = wine
        self.exe = os.path.join(build, "tavrin.exe")
        self.env = dict(os.environ)
        self.env["WINEPREFIX"] = os.path.join(build, "wine-prefix")
        self.env["WINEDEBUG"] = "-all"
        # Wine turns the Unix arguments into the Windows command line in this locale.
        self.env["LC_ALL"] = "C.UTF-8"
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.wrapper = os.path.join(build, "tavrin-wine")
        with open(self.wrapper, "w", encoding="utf-8") as fh:
            fh.write("#!/bin/sh\n")
            for key in ("WINEPREFIX", "WINEDEBUG", "LC_ALL"):
                fh.write(f"export {key}='{self.env[key]}'\n")
            fh.write(f"exec '{wine}' '{self.exe}' \"$@\"\n")
        os.chmod(self.wrapper, 0o755)
        self.passed = self.failed = self.skipped = 0

    def start_server(self):
        server = os.path.join(os.path.dirname(self.wine), "wineserver")
        if not os.access(server, os.X_OK):
            server = shutil.which("wineserver") or shutil.which("wineserver64")
        self.server = server
        # The first start makes the prefix; its messages are not a test's.
        subprocess.run([self.wrapper, "--version"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False, timeout=300)
        if server:
            # One server for the whole run instead of one per program started.
            subprocess.run([server, "-p"], env=self.env, check=False)

    def stop_server(self):
        if self.server:
            subprocess.run([self.server, "-k"], env=self.env, check=False)

    def result(self, name, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(detail.rstrip())
        print(f"{name}: {'ok' if ok else 'FAILED'}")

    def skip(self, name, why):
        self.skipped += 1
        print(f"{name}: skipped ({why})")

    def run(self, args, cwd):
        return subprocess.run([self.wrapper] + args, cwd=cwd, env=self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)


def golden_cli_cases(r):
    for case in sorted(glob.glob(os.path.join(REPO, "tests", "cli", "*", ""))):
        name = os.path.basename(os.path.dirname(case))
        if name in POSIX_ONLY:
            r.skip(f"cli.{name}", POSIX_ONLY[name])
            continue
        for mode, extra in (("cli", []), ("cli_gz", ["--compressed"])):
            p = subprocess.run([sys.executable, os.path.join(REPO, "tests", "cli", "run_case.py"),
                                r.wrapper, case] + extra, env=r.env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, timeout=600)
            if p.returncode == SKIP:
                continue  # no input to compress
            r.result(f"{mode}.{name}", p.returncode == 0, p.stdout)


def shared_golden(r):
    check = os.path.join(os.path.dirname(REPO), "shared", "golden", "check.py")
    if not os.path.exists(check):
        r.skip("golden", "no ../shared/golden here")
        return
    p = subprocess.run([sys.executable, check, r.wrapper], env=r.env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, timeout=1200)
    last = p.stdout.strip().splitlines()[-1] if p.stdout.strip() else ""
    r.result(f"golden ({last})", p.returncode == 0, p.stdout)


def read(path):
    with open(path, "rb") as fh:
        return fh.read()


def windows_cases(r):
    work = tempfile.mkdtemp(prefix="tavrin_wine_")
    try:
        netlist = read(os.path.join(REPO, "examples", "soc_top.v"))
        os.makedirs(os.path.join(work, "sub"))
        with open(os.path.join(work, "sub", "soc_top.v"), "wb") as fh:
            fh.write(netlist)
        base = r.run(["run-checks", "sub/soc_top.v", "--out-prefix", "sub/base"], work)

        def same_as_base(name, p, path_text, prefix):
            want = base.stdout.replace(b"sub/soc_top.v", path_text.encode())
            want = want.replace(b"sub/base", prefix.encode())
            ok = p.returncode == base.returncode == 1 and p.stdout == want
            r.result(name, ok, f"status {p.returncode}, stdout:\n{p.stdout[:2000]!r}")

        r.result("windows.reports_have_lf_line_ends",
                 b"\r" not in base.stdout and b"\r" not in read(
                     os.path.join(work, "sub", "base.json")), repr(base.stdout[:300]))

        # Backslashes and a drive letter are read, and printed as given.
        p = r.run(["run-checks", "sub\\soc_top.v", "--out-prefix", "sub\\back"], work)
        same_as_base("windows.backslash_paths", p, "sub\\soc_top.v", "sub\\back")
        r.result("windows.backslash_prefix_writes_the_files",
                 read(os.path.join(work, "sub", "back.json")) ==
                 read(os.path.join(work, "sub", "base.json")).replace(b"sub/soc_top.v",
                                                                     b"sub\\\\soc_top.v"))
        drive = "Z:" + os.path.join(work, "sub", "soc_top.v").replace("/", "\\")
        p = r.run(["run-checks", drive, "--out-prefix", "sub\\drive"], work)
        same_as_base("windows.drive_letter_path", p, drive, "sub\\drive")

        # A file name with characters beyond ASCII, in a folder of such a name.
        os.makedirs(os.path.join(work, "dossier_é"))
        name = "dossier_é/puce_ü_δ.v"
        with open(os.path.join(work, name), "wb") as fh:
            fh.write(netlist)
        p = r.run(["run-checks", name, "--out-prefix", "dossier_é/rapport_ß"], work)
        same_as_base("windows.non_ascii_file_name", p, name, "dossier_é/rapport_ß")
        r.result("windows.non_ascii_report_names",
                 sorted(os.listdir(os.path.join(work, "dossier_é"))) ==
                 ["puce_ü_δ.v", "rapport_ß.csv", "rapport_ß.json"],
                 str(os.listdir(os.path.join(work, "dossier_é"))))

        # One existing file named two ways (a name beyond ASCII, / and \\) is one file.
        with open(os.path.join(work, "placed.def"), "wb") as fh:
            fh.write(read(os.path.join(REPO, "examples", "placed.def")))
        p = r.run(["def-checks", "placed.def", "--out-prefix", "dossier_é/rapport_ß",
                   "--viewer-json", "dossier_é\\rapport_ß.json"], work)
        r.result("windows.one_file_named_two_ways",
                 p.returncode == 2 and p.stderr.endswith(
                     "def_checks: error: dossier_é\\rapport_ß.json: is also the JSON report of "
                     "this run -- not overwritten\n".encode()), repr(p.stderr[-300:]))

        # CR LF, CR and LF all end a line.
        for ending, text in (("crlf", b"\r\n"), ("cr", b"\r")):
            with open(os.path.join(work, "sub", f"{ending}.v"), "wb") as fh:
                fh.write(netlist.replace(b"\n", text))
            p = r.run(["run-checks", f"sub/{ending}.v", "--out-prefix", f"sub/{ending}"], work)
            same_as_base(f"windows.{ending}_line_ends_read", p, f"sub/{ending}.v", f"sub/{ending}")

        # A report file that exists is replaced in one step, and no temporary file stays.
        json_path = os.path.join(work, "sub", "old.json")
        with open(json_path, "wb") as fh:
            fh.write(b"old\n")
        p = r.run(["run-checks", "sub/soc_top.v", "--out-prefix", "sub/old"], work)
        r.result("windows.existing_report_replaced",
                 p.returncode == 1 and read(json_path) == read(
                     os.path.join(work, "sub", "base.json")) and
                 not [f for f in os.listdir(os.path.join(work, "sub")) if f.endswith(
                     (".tmp", ".old"))], str(os.listdir(os.path.join(work, "sub"))))
        open(os.path.join(work, "afile"), "w").close()
        p = r.run(["run-checks", "sub/soc_top.v", "--out-prefix", "afile\\rep"], work)
        r.result("windows.report_under_a_file_is_refused",
                 p.returncode == 1 and p.stderr.startswith(b"afile\\rep.json: cannot write") and
                 p.stderr.endswith(b": Not a directory\n"), repr(p.stderr))

        # Windows devices: NUL is never read as a netlist and takes a report in place.
        p = r.run(["run-checks", "NUL"], work)
        r.result("windows.nul_input_is_a_device",
                 p.returncode == 1 and b"NUL: is a device, not a file" in p.stderr,
                 repr(p.stderr))
        p = r.run(["def-checks", "placed.def", "--viewer-json", "NUL"], work)
        r.result("windows.nul_output_written_in_place",
                 p.returncode in (0, 1) and b"Wrote NUL (for def_viewer.html)" in p.stdout and
                 not os.path.exists(os.path.join(work, "NUL")), repr(p.stdout[-300:]))

        # Exit statuses: 0 clean, 1 findings, 2 usage error; no subcommand, no window.
        p = r.run(["generate-gate-netlist", "g.v", "g.lib"], work)
        r.result("windows.status_0_clean", p.returncode == 0, repr(p.stderr))
        r.result("windows.status_1_findings", base.returncode == 1)
        p = r.run(["run-checks", "--max-fanout", "x"], work)
        r.result("windows.status_2_usage_error", p.returncode == 2, repr(p.stderr))
        p = r.run([], work)
        r.result("windows.no_subcommand_no_window",
                 p.returncode == 2 and
                 p.stderr == b"tavrin: this build has no window; run a subcommand\n",
                 repr(p.stderr))

        # The tool runner of the window, compiled for Windows, starts tavrin.exe.
        check = os.path.join(r.build, "tavrin_runner_check.exe")
        if not os.path.exists(check):
            r.skip("windows.tool_runner", "no tavrin_runner_check.exe in the build")
        else:
            folder = os.path.join(work, "runner_ü")
            os.makedirs(folder)
            p = subprocess.run([r.wine, check, "Z:" + os.path.join(
                work, name).replace("/", "\\"), "Z:" + folder.replace("/", "\\")],
                env=r.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, timeout=300)
            r.result("windows.tool_runner", p.returncode == 0,
                     p.stdout.decode("utf-8", "replace"))
        # A windowed executable attaches to a console only for streams nobody redirected.
        check = os.path.join(r.build, "tavrin_windowed_check.exe")
        if not os.path.exists(check):
            r.skip("windows.windowed_console_attachment", "no tavrin_windowed_check.exe")
        else:
            p = subprocess.run([r.wine, check], env=r.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            r.result("windows.windowed_console_attachment",
                     p.returncode == 3 and
                     p.stdout == b"windowed program: standard output kept\n" and
                     p.stderr == b"windowed program: standard error kept\n",
                     f"status {p.returncode}, {p.stdout!r}, {p.stderr!r}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = sys.argv[1:]
    rebuild = "--rebuild" in args
    args = [a for a in args if a != "--rebuild"]
    build = os.path.abspath(args[0] if args else os.path.join(REPO, "build-windows"))
    if rebuild and os.path.exists(os.path.join(build, "build.ninja")):
        if subprocess.run(["cmake", "--build", build, "-j", "2"]).returncode != 0:
            print(f"the Windows build in {build} does not build")
            return 1
    wine = find_wine()
    if wine is None:
        print("skipped: wine64 is not installed (scripts/build_windows.sh and "
              "apt-get install wine64 give what this needs)")
        return SKIP
    if not os.path.exists(os.path.join(build, "tavrin.exe")):
        print(f"skipped: no Windows build in {build} (run scripts/build_windows.sh)")
        return SKIP
    r = Runner(build, wine)
    r.start_server()
    try:
        golden_cli_cases(r)
        shared_golden(r)
        windows_cases(r)
    finally:
        r.stop_server()
    print(f"{r.passed} passed, {r.failed} failed, {r.skipped} skipped")
    return 1 if r.failed else 0


if __name__ == "__main__":
    sys.exit(main())
