#!/usr/bin/env python3
"""What `cmake --install` puts in place, and the documents that describe the tools.

    install_test.py TAVRIN SOURCE_DIR BUILD_DIR VERSION GUI CMAKE

GUI is 1 when the build has the desktop window (then its desktop entry and icon are
installed too), else 0.

Checks, against each tool's own --help: the bash completion (sourced in a real bash), the
manual page and the help epilogue; then installs into a temporary prefix, checks the file
list and runs the installed tavrin from another directory on the installed example.
"""
import gzip
import os
import re
import subprocess
import sys
import tempfile

TOOLS = ["run-checks", "find-repeater-flops", "def-checks"]
SUBCOMMANDS = ["run-checks", "find-repeater-flops", "generate-gate-netlist", "def-checks",
               "view"]
INSTALLED_FILES = {
    "bin/tavrin",
    "share/bash-completion/completions/tavrin",
    "share/doc/tavrin/changelog.gz",
    "share/doc/tavrin/copyright",
    "share/man/man1/tavrin.1.gz",
    "share/tavrin/scripts/gen_def.py",
}
WINDOW_FILES = {
    "share/applications/tavrin.desktop",
    "share/icons/hicolor/48x48/apps/tavrin.png",
    "share/icons/hicolor/scalable/apps/tavrin.svg",
}

problems = []


def expect(condition, message):
    if not condition:
        problems.append(message)


def help_options(tavrin, tool):
    """Long options of a tool as its --help lists them, and the help text itself."""
    text = subprocess.run([tavrin, tool, "--help"], capture_output=True, text=True,
                          check=True).stdout
    options = set(re.findall(r"^  (?:-h, )?(--[a-z-]+)", text, re.MULTILINE))
    return options, text


def completions(script, cases, cwd):
    """COMPREPLY, sorted, for each list of words (the last one being completed)."""
    lines = [f"source {script!r}"]
    for words in cases:
        quoted = " ".join("'" + w + "'" for w in words)
        lines.append(f"COMP_WORDS=({quoted}); COMP_CWORD={len(words) - 1}; _tavrin; "
                     "printf '%s\\n' \"$(printf '%s\\n' \"${COMPREPLY[@]}\" | sort | xargs)\"")
    out = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(lines)],
                         capture_output=True, text=True, cwd=cwd)
    expect(out.returncode == 0 and out.stderr == "",
           f"completion script failed: {out.returncode} {out.stderr}")
    return out.stdout.split("\n")[:len(cases)]


def check_completion(source_dir, options_by_tool):
    script = os.path.join(source_dir, "packaging", "tavrin.bash")
    with tempfile.TemporaryDirectory(prefix="tavrin_completion_") as work:
        for name in ["a.v", "a.v.gz", "b.lib", "b.lib.gz", "c.def", "c.def.gz", "d.json",
                     "notes.txt"]:
            open(os.path.join(work, name), "w").close()
        os.mkdir(os.path.join(work, "sub"))
        cases = [
            (["tavrin", ""], " ".join(sorted(SUBCOMMANDS))),
            (["tavrin", "ge"], "generate-gate-netlist"),
            (["tavrin", "run-checks", "--l"], "--lib"),
            (["tavrin", "find-repeater-flops", "--in"], "--in --in-prefix"),
            (["tavrin", "def-checks", "--r"], "--routed"),
            (["tavrin", "run-checks", ""], "a.v a.v.gz sub"),
            (["tavrin", "run-checks", "--lib", ""], "b.lib b.lib.gz sub"),
            (["tavrin", "run-checks", "--lib", "=", ""], "b.lib b.lib.gz sub"),
            (["tavrin", "run-checks", "--lib", "="], "b.lib b.lib.gz sub"),
            (["tavrin", "find-repeater-flops", "--top", ""], ""),
            (["tavrin", "def-checks", ""], "c.def c.def.gz sub"),
            (["tavrin", "def-checks", "--routed", "c"], "c.def c.def.gz"),
            (["tavrin", "def-checks", "--viewer-json", ""], "d.json sub"),
            (["tavrin", "generate-gate-netlist", "out.v", ""], "b.lib sub"),
            (["tavrin", "view", ""], "c.def c.def.gz d.json sub"),
            (["tavrin", "view", "--routed", ""], "c.def c.def.gz sub"),
            (["tavrin", "view", "--"], "--help --lef --routed --syntax"),
        ]
        for tool in TOOLS:
            cases.append((["tavrin", tool, "--"], " ".join(sorted(options_by_tool[tool]))))
        got = completions(script, [words for words, _ in cases], work)
        for (words, want), result in zip(cases, got):
            expect(result == want, f"completing {words}: got {result!r}, expected {want!r}")


def check_completion_keeps_names_whole(source_dir):
    """File names with blanks or glob characters complete as one word each."""
    script = os.path.join(source_dir, "packaging", "tavrin.bash")
    with tempfile.TemporaryDirectory(prefix="tavrin_completion_") as work:
        for name in ["my design.v", "my design.v.gz", "b c.lib", "x*.def", "[x].def"]:
            open(os.path.join(work, name), "w").close()
        os.mkdir(os.path.join(work, "my dir"))
        cases = [
            (["tavrin", "run-checks", "my"], ["my design.v", "my design.v.gz", "my dir"]),
            (["tavrin", "run-checks", "--lib", "b"], ["b c.lib"]),
            (["tavrin", "def-checks", ""], ["[x].def", "my dir", "x*.def"]),
            (["tavrin", "-"], ["--help", "--version"]),
            (["tavrin", "generate-gate-netlist", "--"], ["--help"]),
        ]
        lines = [f"source {script!r}"]
        for words, _ in cases:
            quoted = " ".join("'" + w + "'" for w in words)
            lines.append(f"COMP_WORDS=({quoted}); COMP_CWORD={len(words) - 1}; _tavrin; "
                         "printf '%s|' \"${COMPREPLY[@]}\"; echo")
        out = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(lines)],
                             capture_output=True, text=True, cwd=work)
        expect(out.returncode == 0 and out.stderr == "",
               f"completion script failed: {out.returncode} {out.stderr}")
        for (words, want), line in zip(cases, out.stdout.split("\n")):
            got = sorted(line.split("|")[:-1])
            expect(got == want, f"completing {words}: got {got!r}, expected {want!r}")


def man_sections(text):
    """The manual page source cut at its .SH and .SS headings."""
    parts = re.split(r"^\.S[HS] (.*)$", text, flags=re.MULTILINE)
    return {parts[i].strip('"'): parts[i + 1] for i in range(1, len(parts) - 1, 2)}


def check_manual(build_dir, version, options_by_tool):
    with open(os.path.join(build_dir, "packaging", "tavrin.1"), encoding="utf-8") as fh:
        text = fh.read()
    expect(text.startswith(f'.TH TAVRIN 1 "" "tavrin {version}" "User Commands"\n'),
           "manual page heading: " + text.splitlines()[0])
    sections = man_sections(text)
    for tool in TOOLS:
        start = "tavrin " + tool.replace("-", "\\-") + " "
        heading = next((h for h in sections if h.startswith(start)), None)
        expect(heading is not None, f"manual page has no section for {tool}")
        if heading is None:
            continue
        for option in sorted(options_by_tool[tool] - {"--help"}):
            expect(re.search(r"^\.BI? " + re.escape(option.replace("-", "\\-")) + r"\b",
                             sections[heading], re.MULTILINE),
                   f"manual page section {tool} does not describe {option}")
    expect(any(h.startswith("tavrin generate\\-gate\\-netlist") for h in sections),
           "manual page has no section for generate-gate-netlist")
    status = sections.get("EXIT STATUS", "")
    expect(re.findall(r"^\.B (\d)$", status, re.MULTILINE) == ["0", "1", "2"],
           "EXIT STATUS does not list 0, 1 and 2")
    files = sections.get("FILES", "")
    for written in [".json", ".csv", "viewer", "gate_netlist.v", "stdcells.lib"]:
        expect(written in files, f"FILES does not name {written}")


def check_desktop_entry(source_dir):
    with open(os.path.join(source_dir, "packaging", "tavrin.desktop"), encoding="utf-8") as fh:
        lines = fh.read().splitlines()
    expect(lines[0] == "[Desktop Entry]", "desktop entry lacks its group header")
    for line in ["Type=Application", "Name=tavrin", "Exec=tavrin", "Icon=tavrin",
                 "Terminal=false"]:
        expect(line in lines, f"desktop entry lacks {line}")


def check_install(cmake, build_dir, expected_files, source_dir, version):
    with tempfile.TemporaryDirectory(prefix="tavrin_install_") as prefix, \
            tempfile.TemporaryDirectory(prefix="tavrin_run_") as work:
        subprocess.run([cmake, "--install", build_dir, "--prefix", prefix],
                       capture_output=True, check=True)
        installed = set()
        for root, _dirs, files in os.walk(prefix):
            installed |= {os.path.relpath(os.path.join(root, f), prefix) for f in files}
        expect(installed == expected_files,
               f"installed files differ: extra {sorted(installed - expected_files)}, "
               f"missing {sorted(expected_files - installed)}")
        example = os.path.join(prefix, "share/tavrin/examples/soc_top.v")
        run = subprocess.run([os.path.join(prefix, "bin/tavrin"), "run-checks", example],
                             capture_output=True, text=True, cwd=work)
        expect(run.returncode == 1 and run.stdout.endswith(
            "\nFAIL: 10 error-severity finding(s).\n") and run.stderr == "",
               f"installed run-checks: status {run.returncode}, {run.stdout[-200:]!r}, "
               f"{run.stderr!r}")
        expect(sorted(os.listdir(work)) == ["checks_report.csv", "checks_report.json"],
               f"installed run-checks wrote {sorted(os.listdir(work))}")
        check_installed_helper(prefix, work)
        check_documents(prefix, source_dir, version)


def check_installed_helper(prefix, work):
    """The examples' helper runs from the installed tree, with that tree's tavrin."""
    helper = os.path.join(prefix, "share/tavrin/examples/make_mid_size_design.sh")
    expect(os.stat(helper).st_mode & 0o777 == 0o755,
           f"{helper} has mode {os.stat(helper).st_mode & 0o777:o}")
    out = os.path.join(work, "mid")
    env = {k: v for k, v in os.environ.items() if k != "PATH"}
    env["PATH"] = "/usr/bin:/bin"  # no tavrin here: the helper must find bin/tavrin
    run = subprocess.run([helper, out], capture_output=True, text=True, cwd=work, env=env)
    expect(run.returncode == 0 and run.stdout.startswith("Wrote "),
           f"installed {helper}: status {run.returncode}, {run.stdout!r}, {run.stderr!r}")
    written = sorted(os.listdir(out)) if os.path.isdir(out) else []
    expect(written == ["mid.def", "mid_report.csv", "mid_report.json", "mid_viewer.json"],
           f"installed helper wrote {written}")


def gzip_header_problems(path):
    """What makes a .gz differ from `gzip -9n` output: a name, a time stamp, a level."""
    with open(path, "rb") as fh:
        header = fh.read(10)
    problems = []
    if header[:3] != b"\x1f\x8b\x08":
        problems.append("not gzip")
    if header[3] & 0x08:
        problems.append("stores a file name")
    if header[4:8] != b"\0\0\0\0":
        problems.append("stores a time stamp")
    if header[8] != 2:
        problems.append("not compressed at the best level")
    return problems


def check_documents(prefix, source_dir, version):
    """The licence and changelog files, and how the compressed ones are compressed."""
    for name in ["share/man/man1/tavrin.1.gz", "share/doc/tavrin/changelog.gz"]:
        problems = gzip_header_problems(os.path.join(prefix, name))
        expect(not problems, f"{name}: {', '.join(problems)}")
    with gzip.open(os.path.join(prefix, "share/doc/tavrin/changelog.gz"), "rt") as fh:
        top = fh.readline()
    expect(top.startswith(f"tavrin ({version}) "), f"changelog's latest entry: {top!r}")
    with open(os.path.join(source_dir, "LICENSE"), encoding="utf-8") as fh:
        license_text = fh.read()
    holders = license_text.splitlines()[0].removeprefix("Copyright ")
    expect("Apache License\n                           Version 2.0" in license_text,
           "LICENSE is not the Apache License 2.0")
    with open(os.path.join(prefix, "share/doc/tavrin/copyright"), encoding="utf-8") as fh:
        copyright_text = fh.read()
    for line in [f"Copyright: {holders}", "License: Apache-2.0",
                 "Upstream-Contact: tavrin developers <tavrin@users.noreply.invalid>"]:
        expect(f"\n{line}\n" in copyright_text, f"copyright file lacks {line!r}")


def main():
    tavrin, source_dir, build_dir = (os.path.abspath(a) for a in sys.argv[1:4])
    version = sys.argv[4]
    gui = sys.argv[5] == "1"
    cmake = sys.argv[6]
    options_by_tool = {}
    for tool in TOOLS:
        options, text = help_options(tavrin, tool)
        options_by_tool[tool] = options
        epilogue = f"\n\ntavrin {version} -- exit statuses and report files: man tavrin\n"
        expect(text.endswith(epilogue), f"{tool} --help does not end with {epilogue!r}")
    front = subprocess.run([tavrin, "--help"], capture_output=True, text=True)
    expect(front.returncode == 0 and front.stderr == "" and
           all(f"\n  {name} " in front.stdout for name in SUBCOMMANDS) and
           front.stdout.endswith(f"\n\ntavrin {version} -- exit statuses and report files: "
                                 "man tavrin\n"),
           f"tavrin --help: {front.returncode} {front.stdout!r} {front.stderr!r}")
    shown = subprocess.run([tavrin, "--version"], capture_output=True, text=True)
    expect(shown.returncode == 0 and shown.stdout == f"tavrin {version}\n",
           f"tavrin --version: {shown.returncode} {shown.stdout!r}")
    check_completion(source_dir, options_by_tool)
    check_completion_keeps_names_whole(source_dir)
    check_manual(build_dir, version, options_by_tool)
    check_desktop_entry(source_dir)
    examples = {"share/tavrin/examples/" + name
                for name in os.listdir(os.path.join(source_dir, "examples"))}
    expect("share/tavrin/examples/soc_top.v" in examples, f"examples: {sorted(examples)}")
    check_install(cmake, build_dir,
                  INSTALLED_FILES | examples | (WINDOW_FILES if gui else set()),
                  source_dir, version)
    for problem in problems:
        print(problem)
    print("install: " + ("FAILED" if problems else "ok"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
