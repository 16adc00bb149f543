#!/usr/bin/env python3
"""def-checks --lef on the cell libraries of open flows, beside the DEF files they belong to.

    python3 tests/realworld/lef_files.py TAVRIN

The sizes below can be confirmed in the LEF files (`grep -A4 '^MACRO AND2_X1'`) and the
row pitch in the DEF files (`grep -m2 '^ROW'`). Skips (exit status 77) when the folder of
real files is missing.
"""
import json
import os
import sys

from realworld import Checks, real_file, realworld_dir, run_tavrin, scratch

# DEF, LEF, (cell type, w and h in DBU with the LEF), h in DBU from the ROWS alone.
PAIRS = [
    ("gcd_nangate45_preroute.def", "Nangate45.lef", ("AND2_X1", 1520.0, 2800.0), 2800.0),
    ("gcd_nangate45_route.def", "Nangate45.lef", ("FILLCELL_X32", 12160.0, 2800.0),
     2800.0),
    ("gcd_sky130hs_routed.def", "sky130_fd_sc_hs_merged.lef.gz",
     ("sky130_fd_sc_hs__inv_1", 1440.0, 3330.0), 3330.0),
]


def components(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)["components"]


def main():
    tavrin = os.path.abspath(sys.argv[1])
    folder = realworld_dir()
    checks = Checks()
    for def_name, lef_name, (cell, w, h), row_h in PAIRS:
        def_path = real_file(folder, def_name)
        lef_path = os.path.join(folder, lef_name)
        if not os.path.exists(lef_path):
            print(f"skipped: {lef_name} is missing from {folder}")
            sys.exit(77)
        status, out_rows, _err = run_tavrin(tavrin, ["def-checks", def_path,
                                                     "--out-prefix", "rows",
                                                     "--viewer-json", "rows_viewer.json"])
        checks.equal(f"{def_name}: exit status", status in (0, 1), True)
        status_lef, out_lef, err = run_tavrin(tavrin, ["def-checks", def_path, "--lef",
                                                       lef_path, "--out-prefix", "lef",
                                                       "--viewer-json", "lef_viewer.json"])
        checks.equal(f"{def_name} --lef: exit status", status_lef, status)
        checks.true(f"{def_name} --lef: stderr names no failure:\n{err}",
                    "error" not in err.lower())
        # Every cell type of these designs is in its LEF.
        checks.true(f"{def_name} --lef: no cell type without a size:\n{err}",
                    "no MACRO SIZE" not in err)
        # Census and checks are unchanged by the cell sizes.
        strip = lambda text: [l for l in text.splitlines() if not l.startswith("Wrote")]
        checks.equal(f"{def_name}: text report with and without --lef", strip(out_lef),
                     strip(out_rows))
        rows = components(os.path.join(scratch(), "rows_viewer.json"))
        lef = components(os.path.join(scratch(), "lef_viewer.json"))
        checks.equal(f"{def_name}: components", len(lef), len(rows))
        # Without a LEF: one DEF row high.
        checks.true(f"{def_name}: every cell one row high without --lef",
                    all(c["h"] == row_h for c in rows))
        typed = [c for c in lef if c["type"] == cell]
        checks.true(f"{def_name}: some {cell}", bool(typed))
        for c in typed:  # these designs place every cell N, S, FN or FS
            checks.equal(f"{def_name}: {c['inst']} outline", (c["w"], c["h"]), (w, h))
    # A LEF that is no LEF stops the run with exit status 1 and no report.
    def_path = real_file(folder, "gcd_nangate45_route.def")
    status, _out, err = run_tavrin(tavrin, ["def-checks", def_path, "--lef", def_path,
                                            "--out-prefix", "bad"])
    checks.equal("DEF given as --lef: exit status", status, 1)
    checks.true(f"DEF given as --lef: message\n{err}",
                f"{def_path}: line 4: a DESIGN statement: this is a DEF file, not a LEF file"
                in err)
    checks.finish()


if __name__ == "__main__":
    main()
