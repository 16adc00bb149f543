#!/usr/bin/env python3
"""Writes a large placed and routed DEF for timing def-checks.

    python3 scripts/gen_def.py OUT.def [--components N] [--feedthroughs N] [--die-um N]
                               [--routed-out ROUTED.def] [--style {subset,flow}]

Defaults: 1,000,000 components, 200,000 feedthroughs (each with three relay cells and
four hop nets h0..h3 carrying five routed segments, so 1,000,000 segments), about
180 MB. Some feedthroughs are placed close together, some routed with a detour and some
with a same-layer reversal, so every check has violations to report. --die-um sets
the die's side in microns (default 20000); a mid-size design for the viewer:

    python3 scripts/gen_def.py mid.def --components 10000 --feedthroughs 2000 --die-um 1500

With --routed-out the same design is written as a pair, as a flow hands it over: OUT.def
holds the placement (its nets without routing) and ROUTED.def the whole design with its
routed nets (about 125 MB and 185 MB at the defaults).

--style flow writes the same design the way place-and-route tools write DEF (read with
--syntax full): records indented, one component in eight FIXED with + SOURCE DIST, pins
with + PORT and + LAYER, nets with + USE SIGNAL and their connections and wires on lines
of their own, and a route point that repeats a coordinate of the one before written with
'*'. The default style is the subset.
"""
import argparse
import random

CELLS = ["INVX1", "INVX2", "BUFX1", "BUFX2", "AND2X1", "NAND2X1", "OR2X1", "NOR2X1",
         "XOR2X1", "MUX2X1", "AOI21X1", "DFFX1", "DFFX2"]
RELAYS = ["BUFX2", "INVX1", "DFFX1"]
DIE = 20_000_000  # DBU, at 1000 DBU per micron; --die-um replaces it
FIXED_EVERY = 8  # one component in so many is FIXED in the flow style


class Style:
    """How records are written: the subset, or as place-and-route tools write them."""

    def __init__(self, flow):
        self.flow = flow
        self.record = "    - " if flow else "- "  # how a record starts
        self.more = "\n      " if flow else " "  # what goes before a further "+ ..."

    def component(self, name, cell, x, y, orient, index):
        if self.flow and index % FIXED_EVERY == FIXED_EVERY - 1:
            return (f"{self.record}{name} {cell}{self.more}+ SOURCE DIST + FIXED "
                    f"( {x} {y} ) {orient} ;\n")
        return f"{self.record}{name} {cell} + PLACED ( {x} {y} ) {orient} ;\n"

    def pin(self, name, net, direction, x, y):
        head = f"{self.record}{name} + NET {net} + DIRECTION {direction} + USE SIGNAL"
        if self.flow:
            return (f"{head}\n      + PORT\n        + LAYER M2 ( -70 -70 ) ( 70 70 )\n"
                    f"        + PLACED ( {x} {y} ) N ;\n")
        return f"{head}\n  + PLACED ( {x} {y} ) N ;\n"

    def point(self, point, before):
        # '*' repeats the coordinate of the point before, as flows write it.
        if not self.flow or before is None:
            return f"( {point[0]} {point[1]} )"
        if point[1] == before[1]:
            return f"( {point[0]} * )"
        if point[0] == before[0]:
            return f"( * {point[1]} )"
        return f"( {point[0]} {point[1]} )"

    def wire(self, layer, points):
        return f"{layer} " + " ".join(
            self.point(p, points[k - 1] if k else None) for k, p in enumerate(points))

    def route(self, wires):
        new = "\n      NEW " if self.flow else "\n    NEW "
        return new.join(self.wire(layer, points) for layer, points in wires)

    def net(self, name, first, second, route):
        conns = f"{self.record}{name} {first} {second}"
        if self.flow:
            conns += " + USE SIGNAL"
        if route is None:
            return f"{conns} ;\n"
        return f"{conns}\n{'      ' if self.flow else '  '}+ ROUTED {route} ;\n"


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
    ap.add_argument("--style", choices=["subset", "flow"], default="subset",
                    help="write the subset, or the forms flows write (default: subset)")
    args = ap.parse_args()
    style = Style(args.style == "flow")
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
                lines.append(style.component(f"ft{i}_r{k}", RELAYS[k], x, y, "N", 0))
            if len(lines) > 30000:
                w("".join(lines))
                lines = []
        for i in range(n_comp - n_relay):
            lines.append(style.component(f"u{i}", CELLS[i % len(CELLS)], rng.randrange(DIE),
                                         rng.randrange(DIE), "FS", i))
            if len(lines) > 30000:
                w("".join(lines))
                lines = []
        w("".join(lines))
        w("END COMPONENTS\n\n")

        w(f"PINS {2 * n_ft} ;\n")
        lines = []
        for i, (y_in, x_out, y_out) in enumerate(fts):
            lines.append(style.pin(f"ft{i}_in", f"ft{i}_h0", "INPUT", 0, y_in))
            lines.append(style.pin(f"ft{i}_out", f"ft{i}_h3", "OUTPUT", x_out, y_out))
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
                    wires = [("M2", [(x0, y0), (x1 + over, y0)])]
                    if over:
                        wires.append(("M2", [(x1 + over, y0), (x1, y0)]))
                    wires.append(("M3", [(x1, y0), (x1, y1)]))
                elif h == 2 and i % 25 == 3:
                    wires = [("M2", [(x0, y0), (x1 + DIE // 3, y1)])]
                else:
                    wires = [("M2", [(x0, y0), (x1, y1)])]
                net = (f"ft{i}_h{h}", starts[h - 1] if h else ends[0],
                       ends[h + 1] if h < 3 else starts[3])
                lines.append(style.net(*net, style.route(wires)))
                unrouted.append(style.net(*net, None))
            if len(lines) > 30000:
                write_nets()
        write_nets()
        w("END NETS\n\nEND DESIGN\n")
    finally:
        for f in files:
            f.close()


if __name__ == "__main__":
    main()
