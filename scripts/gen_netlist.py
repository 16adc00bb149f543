#!/usr/bin/env python3
"""Writes a flat structural netlist for timing `tavrin run-checks` on large designs.

    gen_netlist.py [-n INSTANCES] [--relay] [--loop] [--findings] [--seed S]
                   [--style {subset,flow}] [-o PATH]

The default is a chain of 1,000,000 buffer instances (about 63 MB) between one input
and one output port, with every net declared as a wire; it checks clean. --relay makes
every instance a feedthrough relay block (a relay chain of N hops); --loop also feeds the
last net back into the first relay, so the whole chain forms one feedthrough loop.

--findings writes a messy flat gate-level netlist instead, as an early design looks at
sign-off: N cells drawn from INV, BUF, NAND2, NOR2, AOI21 and DFF (declared as leaf
modules in the file), each cell's inputs taken at random from the outputs of the 64
cells before it (so fanout is natural: about 1.5 loads per net on average), one clock
net `clk` to every DFF, 64 primary inputs (clk and pi00..pi62) and 64 primary outputs
driven by the last cells. About 22 % of the nets are then loaded by nothing (dangling)
and about 45 % by more than one pin; the draw is seeded, so the file is reproducible.

--style flow writes the same design the way synthesis and place-and-route tools write
netlists (read with --syntax full): the nets and instances inside the top module get
escaped hierarchical names (\\core/u12 ), wires are declared several to a statement,
and each instance's connections stand one to a line. The default style is the subset.
"""
import argparse
import random
import sys

# name, data input pins, output pin, relative weight
FINDINGS_CELLS = [
    ("INV", ("A",), "Y", 20),
    ("BUF", ("A",), "Y", 15),
    ("NAND2", ("A", "B"), "Y", 20),
    ("NOR2", ("A", "B"), "Y", 15),
    ("AOI21", ("A1", "A2", "B"), "Y", 10),
    ("DFF", ("D",), "Q", 20),
]
WINDOW = 64
PRIMARY = 64
WIRES_PER_DECLARATION = 8


class Style:
    """How names, declarations and instances are written: the subset, or as flows do."""

    def __init__(self, flow):
        self.flow = flow
        self.wires = []
        self.instances = []

    def inner(self, name):
        # A name inside the top module: escaped and hierarchical in a flow's netlist.
        return f"\\core/{name} " if self.flow else name

    def ports(self, direction, names):
        if self.flow:
            return "".join(f"  {direction} {', '.join(names[k:k + WIRES_PER_DECLARATION])};\n"
                           for k in range(0, len(names), WIRES_PER_DECLARATION))
        return "".join(f"  {direction} {name};\n" for name in names)

    def wire(self, name, chunk):
        if self.flow:
            self.wires.append(name)
        else:
            chunk.append(f"  wire {name};\n")

    def instance(self, cell, name, conns, chunk):
        if not self.flow:
            chunk.append(f"  {cell} {name} ({', '.join(conns)});\n")
            return
        self.instances.append(f"  {cell} {name} (" + ",\n    ".join(conns) + ");\n")
        if len(self.instances) == WIRES_PER_DECLARATION:
            self.flush(chunk)

    def flush(self, chunk):
        # A flow's netlist: the wires of a group of instances in one declaration first.
        if self.wires:
            chunk.append(f"  wire {', '.join(self.wires)};\n")
        chunk.extend(self.instances)
        self.wires.clear()
        self.instances.clear()


def write_chain(w, n, relay, loop, style):
    if relay:
        cell, pin_in, pin_out = "FTR", "rtl_feedthrough_clk_in", "rtl_feedthrough_clk_out"
    else:
        cell, pin_in, pin_out = "BUFX2", "A", "Y"
    w(f"// generated flat netlist: {n} instances of {cell}\n")
    w(f"module {cell} ({pin_in}, {pin_out});\n  input {pin_in};\n  output {pin_out};\nendmodule\n\n")
    w("module chip_top (n0000000, dout);\n  input n0000000;\n  output dout;\n")
    chunk = []

    def net(k):
        return "n0000000" if k == 0 else style.inner(f"n{k:07d}")

    for i in range(n):
        src = net(i)
        dst = "dout" if i == n - 1 and not loop else net(i + 1)
        if loop and i == n - 1:
            dst = net(1) if n > 1 else src
        if dst != "dout" and not (loop and i == n - 1):
            style.wire(dst, chunk)
        style.instance(cell, style.inner(f"u{i:07d}"),
                       [f".{pin_in}({src})", f".{pin_out}({dst})"], chunk)
        if len(chunk) >= 20000:
            w("".join(chunk))
            chunk.clear()
    style.flush(chunk)
    w("".join(chunk))
    if loop:
        w("  assign dout = n0000000;\n")
    w("endmodule\n")


def write_findings(w, n, seed, style):
    rng = random.Random(seed)
    w(f"// generated flat gate-level netlist with many findings: {n} cells\n")
    for name, inputs, output, _weight in FINDINGS_CELLS:
        pins = list(inputs) + (["CK"] if name == "DFF" else []) + [output]
        w(f"module {name} ({', '.join(pins)});\n")
        for pin in pins[:-1]:
            w(f"  input {pin};\n")
        w(f"  output {pins[-1]};\nendmodule\n\n")
    inputs = ["clk"] + [f"pi{k:02d}" for k in range(PRIMARY - 1)]
    outputs = [f"po{k:02d}" for k in range(PRIMARY)]
    w(f"module chip_top ({', '.join(inputs + outputs)});\n")
    w(style.ports("input", inputs))
    w(style.ports("output", outputs))
    cells = [c for c in FINDINGS_CELLS for _ in range(c[3])]
    recent = inputs[1:]  # the candidate sources: the outputs of the latest cells
    first_po = n - PRIMARY
    chunk = []
    for i in range(n):
        name, pins, output, _weight = cells[rng.randrange(len(cells))]
        conns = [f".{pin}({recent[rng.randrange(len(recent))]})" for pin in pins]
        if name == "DFF":
            conns.append(".CK(clk)")
        if i >= first_po:
            net = outputs[i - first_po]
        else:
            net = style.inner(f"n{i}")
            style.wire(net, chunk)
        conns.append(f".{output}({net})")
        style.instance(name, style.inner(f"u{i}"), conns, chunk)
        recent.append(net)
        if len(recent) > WINDOW:
            del recent[0]
        if len(chunk) >= 20000:
            w("".join(chunk))
            chunk.clear()
    style.flush(chunk)
    w("".join(chunk))
    w("endmodule\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-n", "--instances", type=int, default=1_000_000)
    ap.add_argument("--relay", action="store_true", help="relay blocks instead of buffers")
    ap.add_argument("--loop", action="store_true", help="close the relay chain into a loop")
    ap.add_argument("--findings", action="store_true",
                    help="a gate-level netlist with natural fanout and dangling nets")
    ap.add_argument("--seed", type=int, default=1, help="random seed for --findings")
    ap.add_argument("--style", choices=["subset", "flow"], default="subset",
                    help="write the subset, or the forms flows write (default: subset)")
    ap.add_argument("-o", "--output", default="-", help="output path (default: stdout)")
    args = ap.parse_args()
    out = sys.stdout if args.output == "-" else open(args.output, "w", newline="\n")
    style = Style(args.style == "flow")
    if args.findings:
        write_findings(out.write, args.instances, args.seed, style)
    else:
        write_chain(out.write, args.instances, args.relay, args.loop, style)
    if out is not sys.stdout:
        out.close()


if __name__ == "__main__":
    main()
