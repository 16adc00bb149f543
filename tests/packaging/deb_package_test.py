#!/usr/bin/env python3
"""Builds the Debian package from the build tree and checks what it holds.

    deb_package_test.py CPACK BUILD_DIR VERSION GUI SOURCE_DIR

The package goes to a temporary directory. Checked: its version, its file list, and its
Depends field, which must name the package of every shared library the executable needs
(as dpkg-shlibdeps finds them) and no -dev package. Then the packaged tavrin runs from
another directory on the packaged example; the maintainer address is a real field, and
lintian (when installed) finds no error or warning. Exits 77 (skipped) without dpkg-deb or
dpkg-shlibdeps.
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
PACKAGE_FILES = {
    "./usr/bin/tavrin",
    "./usr/share/bash-completion/completions/tavrin",
    "./usr/share/doc/tavrin/changelog.gz",
    "./usr/share/doc/tavrin/copyright",
    "./usr/share/man/man1/tavrin.1.gz",
    "./usr/share/tavrin/scripts/gen_def.py",
}
# With the desktop window (GUI 1).
WINDOW_FILES = {
    "./usr/share/applications/tavrin.desktop",
    "./usr/share/icons/hicolor/48x48/apps/tavrin.png",
    "./usr/share/icons/hicolor/scalable/apps/tavrin.svg",
}
WINDOW_DEPENDS = {"libqt6widgets6", "qt6-qpa-plugins"}

problems = []


def expect(condition, message):
    if not condition:
        problems.append(message)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, check=True, **kwargs).stdout


def library_package(soname):
    """The Debian package that holds the shared library `soname`, or None."""
    for line in run(["ldconfig", "-p"]).splitlines():
        fields = line.strip().split(" => ")
        if len(fields) == 2 and fields[0].split(" ")[0] == soname:
            query = subprocess.run(["dpkg", "-S", os.path.realpath(fields[1])],
                                   capture_output=True, text=True)
            if query.returncode == 0:
                return query.stdout.split(":")[0]
            query = subprocess.run(["dpkg", "-S", fields[1]], capture_output=True, text=True)
            if query.returncode == 0:
                return query.stdout.split(":")[0]
    return None


def check_lintian(deb):
    """Debian's package checker finds no error and no warning (when it is installed)."""
    if shutil.which("lintian") is None:
        print("lintian not found (Debian package lintian): not run")
        return
    found = subprocess.run(["lintian", "--fail-on", "error,warning", deb],
                           capture_output=True, text=True)
    tags = [line for line in found.stdout.splitlines() if line[:2] in ("E:", "W:")]
    expect(found.returncode == 0 and not tags,
           f"lintian (status {found.returncode}):\n" + "\n".join(tags) + found.stderr)
    print(f"lintian: {len(tags)} error(s) and warning(s)")


def main():
    cpack, build_dir, version = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    gui = sys.argv[4] == "1"
    examples = os.listdir(os.path.join(sys.argv[5], "examples"))
    package_files = (PACKAGE_FILES | (WINDOW_FILES if gui else set()) |
                     {"./usr/share/tavrin/examples/" + name for name in examples})
    expect("soc_top.v" in examples, f"examples: {sorted(examples)}")
    # Always linked: the user regular expressions; with the window, Qt and its plugins.
    required_depends = {"libpcre2-8-0", "zlib1g"} | (WINDOW_DEPENDS if gui else set())
    missing = [tool for tool in ["dpkg-deb", "dpkg-shlibdeps"] if shutil.which(tool) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not found (dpkg-deb is in the Debian package dpkg, "
              "dpkg-shlibdeps in dpkg-dev)")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="tavrin_deb_") as out:
        built = subprocess.run(
            [cpack, "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"),
             "-B", out], capture_output=True, text=True, cwd=build_dir)
        if built.returncode != 0:
            print(f"cpack failed:\n{built.stdout}\n{built.stderr}")
            return 1
        arch = run(["dpkg", "--print-architecture"]).strip()
        deb = os.path.join(out, f"tavrin_{version}_{arch}.deb")
        if not os.path.exists(deb):
            found = [f for f in os.listdir(out) if f.endswith(".deb")]
            print(f"no package {os.path.basename(deb)}; cpack wrote {found}")
            return 1

        expect(run(["dpkg-deb", "-f", deb, "Package"]).strip() == "tavrin", "package name")
        got_version = run(["dpkg-deb", "-f", deb, "Version"]).strip()
        expect(got_version == version, f"Version {got_version!r}, expected {version!r}")
        listing = run(["dpkg-deb", "-c", deb]).splitlines()
        files = {line.split()[-1] for line in listing if not line.startswith("d")}
        expect(files == package_files,
               f"package files differ: extra {sorted(files - package_files)}, "
               f"missing {sorted(package_files - files)}")

        depends_field = run(["dpkg-deb", "-f", deb, "Depends"]).strip()
        depends = {re.split(r"[ (]", item.strip())[0] for item in depends_field.split(",")}
        expect(not [d for d in depends if d.endswith("-dev")],
               f"Depends names -dev packages: {depends_field}")
        expect(required_depends <= depends,
               f"Depends lacks {sorted(required_depends - depends)}: {depends_field}")

        root = os.path.join(out, "root")
        run(["dpkg-deb", "-x", deb, root])
        exe = os.path.join(root, "usr/bin/tavrin")
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]",
                            run(["readelf", "-d", exe]))
        expect("libpcre2-8.so.0" in needed, f"tavrin does not need PCRE2: {needed}")
        for soname in needed:
            package = library_package(soname)
            expect(package is None or package.split(":")[0] in depends,
                   f"{soname} comes from {package}, which Depends does not name: "
                   f"{depends_field}")

        work = os.path.join(out, "work")
        os.mkdir(work)
        example = os.path.join(root, "usr/share/tavrin/examples/soc_top.v")
        result = subprocess.run([exe, "run-checks", example], capture_output=True, text=True,
                                cwd=work)
        expect(result.returncode == 1 and
               result.stdout.endswith("\nFAIL: 10 error-severity finding(s).\n"),
               f"packaged run-checks: status {result.returncode}, {result.stdout[-200:]!r}, "
               f"{result.stderr!r}")
        with gzip.open(os.path.join(root, "usr/share/man/man1/tavrin.1.gz"), "rt") as fh:
            heading = fh.readline()
        expect(f'"tavrin {version}"' in heading, f"packaged manual page heading: {heading}")
        maintainer = run(["dpkg-deb", "-f", deb, "Maintainer"]).strip()
        expect(maintainer == "tavrin developers <tavrin@users.noreply.invalid>",
               f"Maintainer {maintainer!r}")
        check_lintian(deb)
    for problem in problems:
        print(problem)
    print(f"deb package ({depends_field}): " + ("FAILED" if problems else "ok"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
