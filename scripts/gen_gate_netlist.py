#!/usr/bin/env python3
"""Writes a gate-level block for timing `tavrin find-repeater-flops --all` on large designs.

    gen_gate_netlist.py [--pairs N] [--cells K] [-o PATH]

The block `gate_block` has one clock input and N feedthrough port pairs
feedthrough_in_<i> / feedthrough_out_<i> (default 100,000), each relayed through a chain
of K cells (default 10) drawn in turn from buffers, inverters and flip-flops. The cells
are declared as port-only leaf modules in the same file, so the netlist is read with
--no-lib (cells are then classified from their port shapes). Every chain is clean.
"""
import argparse
import sys

# (cell, input pin, output pin, is a flip-flop)
CHAIN = [
    ("BUFX2", "A", "Y", False),
    ("INVX1", "A", "Y", False),
    ("DFFX1", "D", "Q", True),
    ("BUFX1", "A", "Y", False),
    ("INVX1", "A", "Y", False),
    ("DFFX2", "D", "Q", True),
    ("BUFX2", "A", "Y", False),
    ("INVX2", "A", "Y", False),
    ("DFFX1", "D", "Q", True),
    ("BUFX1", "A", "Y", False),
]


def leaf_modules():
    seen = []
    text = []
    for cell, pin_in, pin_out, flop in CHAIN:
        if cell in seen:
            continue
        seen.append(cell)
        if flop:
            text.append(f"module {cell} ({pin_in}, CK, {pin_out});\n  input {pin_in};\n"
                        f"  input CK;\n  output {pin_out};\nendmodule\n")
        else:
            text.append(f"module {cell} ({pin_in}, {pin_out});\n  input {pin_in};\n"
                        f"  output {pin_out};\nendmodule\n")
    return "".join(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--pairs", type=int, default=100_000, help="feedthrough port pairs")
    ap.add_argument("--cells", type=int, default=10, help="cells on each chain")
    ap.add_argument("-o", "--output", default="-", help="output path (default: stdout)")
    args = ap.parse_args()
    if args.pairs < 1 or args.cells < 1:
        ap.error("--pairs and --cells must be at least 1")
    out = sys.stdout if args.output == "-" else open(args.output, "w", newline="\n")
    w = out.write
    w(f"// generated gate-level block: {args.pairs} feedthrough pairs x {args.cells} cells\n")
    w(leaf_modules())
    w("\nmodule gate_block (clk")
    for i in range(args.pairs):
        w(f", feedthrough_in_{i}, feedthrough_out_{i}")
    w(");\n  input clk;\n")
    chunk = []
    for i in range(args.pairs):
        chunk.append(f"  input feedthrough_in_{i};\n  output feedthrough_out_{i};\n")
        if len(chunk) >= 4096:
            w("".join(chunk))
            chunk.clear()
    w("".join(chunk))
    chunk.clear()
    for i in range(args.pairs):
        net = f"feedthrough_in_{i}"
        for k in range(args.cells):
            cell, pin_in, pin_out, flop = CHAIN[k % len(CHAIN)]
            nxt = f"feedthrough_out_{i}" if k + 1 == args.cells else f"n_{i}_{k}"
            if k + 1 < args.cells:
                chunk.append(f"  wire {nxt};\n")
            clock = ".CK(clk), " if flop else ""
            chunk.append(f"  {cell} u_{i}_{k} (.{pin_in}({net}), {clock}.{pin_out}({nxt}));\n")
            net = nxt
        if len(chunk) >= 4096:
            w("".join(chunk))
            chunk.clear()
    w("".join(chunk))
    w("endmodule\n")
    if out is not sys.stdout:
        out.close()


if __name__ == "__main__":
    main()
