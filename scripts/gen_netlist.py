#!/usr/bin/env python3
"""Writes a flat structural netlist for timing `tavrin run-checks` on large designs.

    gen_netlist.py [-n INSTANCES] [--relay] [--loop] [-o PATH]

The default is a chain of 1,000,000 buffer instances (about 63 MB) between one input
and one output port, with every net declared as a wire; it checks clean. --relay makes
every instance a feedthrough relay block (a relay chain of N hops); --loop also feeds the
last net back into the first relay, so the whole chain forms one feedthrough loop.
"""
import argparse
import sys


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-n", "--instances", type=int, default=1_000_000)
    ap.add_argument("--relay", action="store_true", help="relay blocks instead of buffers")
    ap.add_argument("--loop", action="store_true", help="close the relay chain into a loop")
    ap.add_argument("-o", "--output", default="-", help="output path (default: stdout)")
    args = ap.parse_args()
    n = args.instances
    out = sys.stdout if args.output == "-" else open(args.output, "w", newline="\n")
    if args.relay:
        cell, pin_in, pin_out = "FTR", "rtl_feedthrough_clk_in", "rtl_feedthrough_clk_out"
    else:
        cell, pin_in, pin_out = "BUFX2", "A", "Y"
    w = out.write
    w(f"// generated flat netlist: {n} instances of {cell}\n")
    w(f"module {cell} ({pin_in}, {pin_out});\n  input {pin_in};\n  output {pin_out};\nendmodule\n\n")
    w("module chip_top (n0000000, dout);\n  input n0000000;\n  output dout;\n")
    chunk = []
    for i in range(n):
        src = f"n{i:07d}"
        dst = "dout" if i == n - 1 and not args.loop else f"n{i + 1:07d}"
        if args.loop and i == n - 1:
            dst = "n0000001" if n > 1 else src
        if dst.startswith("n") and not (args.loop and i == n - 1):
            chunk.append(f"  wire {dst};\n")
        chunk.append(f"  {cell} u{i:07d} (.{pin_in}({src}), .{pin_out}({dst}));\n")
        if len(chunk) >= 20000:
            w("".join(chunk))
            chunk.clear()
    w("".join(chunk))
    if args.loop:
        w("  assign dout = n0000000;\n")
    w("endmodule\n")
    if out is not sys.stdout:
        out.close()


if __name__ == "__main__":
    main()
