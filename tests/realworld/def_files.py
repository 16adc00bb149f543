#!/usr/bin/env python3
"""def-checks in full syntax on DEF files written by open flows.

    python3 tests/realworld/def_files.py TAVRIN

Every count below can be confirmed with grep on the file, for example

    sed -n '/^ *COMPONENTS [0-9]/,/^ *END COMPONENTS/p' FILE | grep -c '^ *- '

(likewise PINS and NETS: every record starts with '-' as the first word of its line),
and `grep -c ' CELL '` for the components of one cell type. Skips (exit status 77) when
the folder of real files is missing.
"""
import os
import re
import sys

from realworld import Checks, real_file, realworld_dir, run_tavrin

FULL_SYNTAX_NOTE = "note: full syntax on (--syntax full)"

# file -> (components, pins, nets, feedthroughs, (cell type, components of that type))
FILES = {
    # 15 pass-through wires w<i>_in -> w<i>_out, every pin indented and + FIXED.
    "bus_route.def": (0, 30, 15, 15, None),
    # Indented records; + SOURCE DIST + FIXED well-tap cells; ( x * ) points.
    "gcd_nangate45_preroute.def": (1858, 54, 428, 0, ("FILLCELL_X1", 270)),
    "gcd_nangate45_route.def": (1877, 54, 439, 0, ("FILLCELL_X1", 277)),
    # Records at the left margin, vias and RECT in the wires, + USE after the routing.
    "gcd_sky130hs_routed.def": (8171, 54, 411, 0, ("sky130_fd_sc_hs__inv_1", 17)),
    "ispd18_test1.input.def": (8879, 0, 3153, 0, ("NOR4X4", 8)),
}


PLACE_AND_ROUTE = " -- files from place-and-route tools need --syntax full"

# file -> what the default syntax says it did not read ("" for nothing): files of which
# it reads no record of a section are named with every record only full syntax reads.
DEFAULT_SYNTAX_NOTES = {
    "bus_route.def": "30 of 30 PINS records and 15 of 15 NETS records not read in the "
                     "default syntax (indented records)",
    "gcd_nangate45_preroute.def":
        "114 of 1858 COMPONENTS records, 54 of 54 PINS records and 428 of 428 NETS "
        "records not read in the default syntax (indented records, FIXED or COVER "
        "placements and attributes beside the placement)",
    "gcd_nangate45_route.def":
        "114 of 1877 COMPONENTS records, 54 of 54 PINS records and 439 of 439 NETS "
        "records not read in the default syntax (indented records, FIXED or COVER "
        "placements and attributes beside the placement)",
    # Records of every section are read; those in other forms are passed over by design.
    "gcd_sky130hs_routed.def": "",
    "ispd18_test1.input.def": "",
}


def summary_value(stdout, label):
    m = re.search(r"^  " + re.escape(label) + r"\s*: (\d+)", stdout, re.M)
    return int(m.group(1)) if m else None


def by_type(stdout, cell):
    m = re.search(r"^  by cell type: (.*)$", stdout, re.M)
    if not m:
        return None
    for item in m.group(1).split(", "):
        name, _, count = item.rpartition("=")
        if name == cell:
            return int(count)
    return 0


def main():
    tavrin = os.path.abspath(sys.argv[1])
    folder = realworld_dir()
    checks = Checks()
    for name, (n_comp, n_pins, n_nets, n_ft, cell_count) in FILES.items():
        path = real_file(folder, name)
        status, out, err = run_tavrin(tavrin, ["def-checks", path])
        checks.equal(f"{name}: exit status", status in (0, 1), True)
        checks.equal(f"{name}: first line of stderr", err.splitlines()[:1],
                     [FULL_SYNTAX_NOTE])
        checks.equal(f"{name}: components", summary_value(out, "components"), n_comp)
        checks.equal(f"{name}: pins", summary_value(out, "pins"), n_pins)
        checks.equal(f"{name}: nets", summary_value(out, "nets"), n_nets)
        checks.equal(f"{name}: feedthroughs", summary_value(out, "feedthroughs"), n_ft)
        if cell_count:
            cell, count = cell_count
            checks.equal(f"{name}: components of type {cell}", by_type(out, cell), count)
        # SPECIALNETS, VIAS and the like are named, never passed over silently.
        if name != "bus_route.def":
            checks.true(f"{name}: the sections not read are named on stderr:\n{err}",
                        "sections not read:" in err)

    # bus_route.def: every pass-through pair is a feedthrough; its pins sit 90 to 99.6 um
    # apart on a 100 um die, under the 100 um floor of the close-pair check.
    status, out, _err = run_tavrin(tavrin, ["def-checks", real_file(folder, "bus_route.def")])
    checks.equal("bus_route.def: exit status", status, 1)
    checks.true("bus_route.def: 15 close pairs",
                "  15 / 15 feedthrough(s) violate the close-pair limit" in out)
    for i in range(15):
        checks.true(f"bus_route.def: w{i} is listed", f"] w{i}: " in out)

    # A placed and a routed file of one design: checks 4 and 5 run on the routed one.
    placed = real_file(folder, "gcd_nangate45_preroute.def")
    routed = real_file(folder, "gcd_nangate45_route.def")
    status, out, err = run_tavrin(tavrin, ["def-checks", placed, "--routed", routed])
    checks.equal("gcd pair: exit status", status in (0, 1), True)
    checks.true("gcd pair: check 5 ran", "same-layer reversal" in out and
                "SKIPPED" not in out)

    # Without the option the same files read as before (the indented pins are absent),
    # and a note on standard error says what was not read.
    status, out, err = run_tavrin(tavrin, ["def-checks", real_file(folder, "bus_route.def")],
                                  full_syntax=False)
    checks.equal("bus_route.def, default syntax: pins", summary_value(out, "pins"), 0)
    checks.equal("bus_route.def, default syntax: exit status", status, 0)
    for name, note in DEFAULT_SYNTAX_NOTES.items():
        path = real_file(folder, name)
        _status, _out, err = run_tavrin(tavrin, ["def-checks", path], full_syntax=False)
        want = f"note: {path}: {note}{PLACE_AND_ROUTE}\n" if note else ""
        checks.equal(f"{name}, default syntax: stderr", err, want)
    checks.finish()


if __name__ == "__main__":
    main()
