#!/usr/bin/env python3
"""Writes a large placed and routed DEF for timing def-checks.

    python3 scripts/gen_def.py OUT.def [--components N] [--feedthroughs N] [--die-um N]
                               [--routed-out ROUTED.def]

Defaults: 1,000,000 components, 200,000 feedthroughs (each with three relay cells and
four hop nets h0..h3 carrying five routed segments, so 1,000,000 segments), about
180 MB. Some feedthroughs are placed close together, some routed with a detour and some
with a same-layer reversal, so every check has violations to report. --die-um sets
the die's side in microns (default 20000); a mid-size design for the viewer:

    python3 scripts/gen_def.py mid.def --components 10000 --feedthroughs 2000 --die-um 1500

With --routed-out the same design is written as a pair, as a flow hands it over: OUT.def
holds the placement (its nets without routing) and ROUTED.def the whole design with its
routed nets (about 125 MB and 185 MB at the defaults).
"""
import argparse
import random

CELLS = ["INVX1", "INVX2", "BUFX1", "BUFX2", "AND2X1", "NAND2X1", "OR2X1", "NOR2X1",
         "XOR2X1", "MUX2X1", "AOI21X1", "DFFX1", "DFFX2"]
RELAYS = ["BUFX2", "INVX1", "DFFX1"]
DIE = 20_000_000  # DBU, at 1000 DBU per micron; --die-um replaces it


def main():
    global DIE
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--components", type=int, default=1_000_000)
    ap.add_argument("--feedthroughs", type=int, default=200_000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--die-um", type=int, default=DIE // 1000)
    ap.add_argument("--routed-out", metavar="ROUTED.def",
                    help="write the nets without routing to OUT and the routed design here")
    args = ap.parse_args()
    DIE = args.die_um * 1000
    rng = random.Random(args.seed)
    n_ft = args.feedthroughs
    n_relay = 3 * n_ft
    n_comp = max(args.components, n_relay)

    files = [open(args.out, "w", buffering=1 << 22)]
    if args.routed_out:
        files.append(open(args.routed_out, "w", buffering=1 << 22))

    def w(text):
        for f in files:
            f.write(text)

    try:
        w("VERSION 5.8 ;\nDIVIDERCHAR \"/\" ;\nBUSBITCHARS \"[]\" ;\nDESIGN bench_top ;\n"
          f"UNITS DISTANCE MICRONS 1000 ;\nDIEAREA ( 0 0 ) ( {DIE} {DIE} ) ;\n\n")

        # Feedthrough geometry: entry on the west edge, exit on the east edge (or, for
        # one in 50, 40 microns above the entry, a close pair); relays along the way.
        fts = []
        for i in range(n_ft):
            y_in = rng.randrange(1000, DIE - 100_000)
            if i % 50 == 0:
                x_out, y_out = 0, y_in + 40_000
            else:
                x_out, y_out = DIE, rng.randrange(1000, DIE - 1000)
            fts.append((y_in, x_out, y_out))

        w(f"COMPONENTS {n_comp} ;\n")
        lines = []
        for i, (y_in, x_out, y_out) in enumerate(fts):
            for k in range(3):
                x = (k + 1) * DIE // 4 if x_out else 0
                y = y_in + (y_out - y_in) * (k + 1) // 4
                lines.append(f"- ft{i}_r{k} {RELAYS[k]} + PLACED ( {x} {y} ) N ;\n")
            if len(lines) > 30000:
                w("".join(lines))
                lines = []
        for i in range(n_comp - n_relay):
            lines.append(f"- u{i} {CELLS[i % len(CELLS)]} + PLACED "
                         f"( {rng.randrange(DIE)} {rng.randrange(DIE)} ) FS ;\n")
            if len(lines) > 30000:
                w("".join(lines))
                lines = []
        w("".join(lines))
        w("END COMPONENTS\n\n")

        w(f"PINS {2 * n_ft} ;\n")
        lines = []
        for i, (y_in, x_out, y_out) in enumerate(fts):
            lines.append(f"- ft{i}_in + NET ft{i}_h0 + DIRECTION INPUT + USE SIGNAL\n"
                         f"  + PLACED ( 0 {y_in} ) N ;\n")
            lines.append(f"- ft{i}_out + NET ft{i}_h3 + DIRECTION OUTPUT + USE SIGNAL\n"
                         f"  + PLACED ( {x_out} {y_out} ) N ;\n")
            if len(lines) > 30000:
                w("".join(lines))
                lines = []
        w("".join(lines))
        w("END PINS\n\n")

        w(f"NETS {4 * n_ft} ;\n")
        lines = []
        unrouted = []

        def write_nets():
            # The placed file of a pair gets the nets without their routing.
            files[-1].write("".join(lines))
            if len(files) > 1:
                files[0].write("".join(unrouted))
            lines.clear()
            unrouted.clear()

        for i, (y_in, x_out, y_out) in enumerate(fts):
            pts = [(0, y_in)]
            for k in range(3):
                x = (k + 1) * DIE // 4 if x_out else 0
                pts.append((x, y_in + (y_out - y_in) * (k + 1) // 4))
            pts.append((x_out, y_out))
            ends = [f"( PIN ft{i}_in )"] + [f"( ft{i}_r{k} A )" for k in range(3)]
            starts = [f"( ft{i}_r{k} Y )" for k in range(3)] + [f"( PIN ft{i}_out )"]
            for h in range(4):
                (x0, y0), (x1, y1) = pts[h], pts[h + 1]
                if h == 1:
                    # Two wires: across, then up; one in 40 overshoots and comes back.
                    over = 30_000 if i % 40 == 1 else 0
                    route = (f"M2 ( {x0} {y0} ) ( {x1 + over} {y0} )\n"
                             f"    NEW M2 ( {x1 + over} {y0} ) ( {x1} {y0} )\n"
                             f"    NEW M3 ( {x1} {y0} ) ( {x1} {y1} )") if over else (
                             f"M2 ( {x0} {y0} ) ( {x1} {y0} )\n"
                             f"    NEW M3 ( {x1} {y0} ) ( {x1} {y1} )")
                elif h == 2 and i % 25 == 3:
                    detour = DIE // 3
                    route = f"M2 ( {x0} {y0} ) ( {x1 + detour} {y1} )"
                else:
                    route = f"M2 ( {x0} {y0} ) ( {x1} {y1} )"
                conns = (f"- ft{i}_h{h} {starts[h - 1] if h else ends[0]} "
                         f"{ends[h + 1] if h < 3 else starts[3]}")
                lines.append(f"{conns}\n  + ROUTED {route} ;\n")
                unrouted.append(f"{conns} ;\n")
            if len(lines) > 30000:
                write_nets()
        write_nets()
        w("END NETS\n\nEND DESIGN\n")
    finally:
        for f in files:
            f.close()


if __name__ == "__main__":
    main()
