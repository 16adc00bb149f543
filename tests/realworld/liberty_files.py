#!/usr/bin/env python3
"""Reads the real Liberty libraries of open flows with find-repeater-flops.

    liberty_files.py PATH_TO_TAVRIN

Each library is used with a small gate netlist written here against its own cell names
(the libraries stay outside the repository). The expected cell counts can be confirmed
with grep, for example:

    zcat nangate45_typ.lib.gz | grep -c '^\\s*cell ('                      -> 134
    zcat sky130hd_tt.lib.gz | grep -c '^\\s*cell ('                        -> 428
    zcat sky130hd_tt.lib.gz | grep -c '^\\s*test_cell ('                   -> 24
    grep -c '^\\s*cell (' asap7sc7p5t_INVBUF_RVT_TT_nldm_220122.lib          -> 37
    grep -c '^\\s*cell (' asap7sc7p5t_SEQ_RVT_TT_nldm_220123.lib             -> 33
    grep -c '^\\s*statetable (' asap7sc7p5t_SEQ_RVT_TT_nldm_220123.lib       -> 10

and the flip-flops from their groups: DFF_X1 has `ff ("IQ" , "IQN")` with next_state
"D" and pins Q ("IQ") and QN ("IQN"); DFFHQNx1_ASAP7_75t_R has `ff (IQN,IQNN)` with
next_state "!D" and one pin QN ("IQN"), so it stores and shows the inverted data;
sky130_fd_sc_hd__dfxtp_1 has `ff ("IQ","IQ_N")` with next_state "D" and pin Q ("IQ").
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import realworld  # noqa: E402

NANGATE_V = """\
module ft_block (clk, feedthrough_in_a, feedthrough_out_a, feedthrough_in_b,
                 feedthrough_out_b, feedthrough_in_c, feedthrough_out_c,
                 feedthrough_in_d, feedthrough_out_d);
  input clk;
  input feedthrough_in_a;
  output feedthrough_out_a;
  input feedthrough_in_b;
  output feedthrough_out_b;
  input feedthrough_in_c;
  output feedthrough_out_c;
  input feedthrough_in_d;
  output feedthrough_out_d;
  BUF_X1 u_a0 (.A(feedthrough_in_a), .Z(n_a0));
  DFF_X1 u_a1 (.D(n_a0), .CK(clk), .Q(n_a1));
  INV_X1 u_a2 (.A(n_a1), .ZN(feedthrough_out_a));
  DFF_X1 u_b0 (.D(feedthrough_in_b), .CK(clk), .QN(n_b0));
  DFF_X1 u_b1 (.D(n_b0), .CK(clk), .Q(feedthrough_out_b), .QN());
  TLAT_X1 u_c0 (.D(feedthrough_in_c), .G(clk), .OE(clk), .Q(feedthrough_out_c));
  DLH_X1 u_d0 (.D(feedthrough_in_d), .G(clk), .Q(n_d0));
  BUF_X1 u_d1 (.A(n_d0), .Z(feedthrough_out_d));
endmodule
"""

ASAP7_V = """\
module ft_block (clk, feedthrough_in_a, feedthrough_out_a);
  input clk;
  input feedthrough_in_a;
  output feedthrough_out_a;
  BUFx2_ASAP7_75t_R u_a0 (.A(feedthrough_in_a), .Y(n_a0));
  DFFHQNx1_ASAP7_75t_R u_a1 (.D(n_a0), .CLK(clk), .QN(n_a1));
  INVx1_ASAP7_75t_R u_a2 (.A(n_a1), .Y(feedthrough_out_a));
endmodule
"""

# The sky130 cells are also declared as port stubs, so that the cells are known to the
# netlist whatever syntax its own library merge reads; the tracer classifies them from
# the library.
SKY130_V = """\
module sky130_fd_sc_hd__buf_1 (A, X);
  input A;
  output X;
endmodule
module sky130_fd_sc_hd__inv_1 (A, Y);
  input A;
  output Y;
endmodule
module sky130_fd_sc_hd__dfxtp_1 (CLK, D, Q);
  input CLK;
  input D;
  output Q;
endmodule
module sky130_fd_sc_hd__dlxtp_1 (D, GATE, Q);
  input D;
  input GATE;
  output Q;
endmodule
module ft_block (clk, feedthrough_in_a, feedthrough_out_a);
  input clk;
  input feedthrough_in_a;
  output feedthrough_out_a;
  sky130_fd_sc_hd__buf_1 u_a0 (.A(feedthrough_in_a), .X(n_a0));
  sky130_fd_sc_hd__dfxtp_1 u_a1 (.D(n_a0), .CLK(clk), .Q(n_a1));
  sky130_fd_sc_hd__dlxtp_1 u_a2 (.D(n_a1), .GATE(clk), .Q(n_a2));
  sky130_fd_sc_hd__inv_1 u_a3 (.A(n_a2), .Y(feedthrough_out_a));
endmodule
"""



def default_syntax_note(lib, what):
    """The line the default syntax writes about a library it does not read in full."""
    return (f"note: {lib}: {what} not read in the default syntax -- libraries from "
            "vendors need --syntax full\n")

def write(name, text):
    path = os.path.join(realworld.scratch(), name)
    with open(path, "w") as fh:
        fh.write(text)
    return path


def lines_of(text):
    return [line.strip() for line in text.splitlines()]


def main():
    tavrin = os.path.abspath(sys.argv[1])
    folder = realworld.realworld_dir()
    checks = realworld.Checks()

    # Nangate45: a Q/QN flip-flop used by either output, a latch whose output is
    # three-state (TLAT_X1 has `three_state : "!OE"`: no relay) and a plain latch.
    lib = realworld.real_file(folder, "nangate45_typ.lib")
    netlist = write("nangate45_block.v", NANGATE_V)
    status, out, err = realworld.run_tavrin(
        tavrin, ["find-repeater-flops", netlist, "--all", "--lib", lib])
    lines = lines_of(out)
    checks.equal("nangate45 status", status, 1)
    checks.true("nangate45 cells: " + out[:200],
                f"Using library: {lib} (134 cell(s))" in lines)
    checks.true("nangate45 chain a: " + out, (
        "feedthrough_in_a -> feedthrough_out_a: 1 repeater flop  (3 cell(s) total, "
        "path polarity: inverting)") in lines)
    checks.true("nangate45 chain a hops: " + out, (
        "feedthrough_in_a -> u_a0(BUF_X1) -> u_a1(DFF_X1) [FLOP] -> u_a2(INV_X1) [INV] "
        "-> feedthrough_out_a") in lines)
    checks.true("nangate45 chain b: " + out, (
        "feedthrough_in_b -> u_b0(DFF_X1) [FLOP, INV] -> u_b1(DFF_X1) [FLOP] -> "
        "feedthrough_out_b") in lines)
    checks.true("nangate45 three-state latch: " + out, (
        "feedthrough_in_c -> feedthrough_out_c: TRACE FAILED -- instance 'u_c0' (TLAT_X1) "
        "drives its output 'Q' through a three-state driver (three_state: \"!OE\") -- a "
        "tristate cell is not a relay on a feedthrough path.") in lines)
    checks.true("nangate45 latch: " + out, (
        "feedthrough_in_d -> feedthrough_out_d: 0 repeater flops  (2 cell(s) total, "
        "path polarity: non-inverting)") in lines)
    checks.true("nangate45 latch hops: " + out, (
        "feedthrough_in_d -> u_d0(DLH_X1) [LATCH] -> u_d1(BUF_X1) -> feedthrough_out_d")
        in lines)
    checks.true("nangate45 latch count: " + out, (
        "note: 1 chain(s) hold a latch (marked [LATCH], not counted as repeater flops)")
        in lines)
    checks.true("nangate45 three-state count: " + out,
                "note: 1 chain(s) stop at a three-state cell" in lines)
    checks.true("nangate45 statetable note: " + err, (
        f"note: {lib}: 8 statetable group(s) skipped: unsupported (their cells are not "
        "read as flip-flops or latches)") in err.splitlines())
    # The default syntax reads the same library but takes no two-output flip-flop and no
    # latch.
    status, out, err = realworld.run_tavrin(
        tavrin, ["find-repeater-flops", netlist, "--all", "--lib", lib], full_syntax=False)
    checks.equal("nangate45 default note", err, default_syntax_note(
        lib, "21 quoted group names and 5 latch groups"))
    checks.equal("nangate45 default status", status, 1)
    checks.true("nangate45 default cells", f"Using library: {lib} (134 cell(s))" in
                lines_of(out))
    checks.equal("nangate45 default failures", out.count("TRACE FAILED"), 4)

    # ASAP7: two libraries; DFFHQNx1 stores !D and shows it on QN.
    invbuf = realworld.real_file(folder, "asap7sc7p5t_INVBUF_RVT_TT_nldm_220122.lib")
    seq = realworld.real_file(folder, "asap7sc7p5t_SEQ_RVT_TT_nldm_220123.lib")
    netlist = write("asap7_block.v", ASAP7_V)
    status, out, err = realworld.run_tavrin(
        tavrin, ["find-repeater-flops", netlist, "--all", "--lib", invbuf, "--lib", seq])
    lines = lines_of(out)
    checks.equal("asap7 status", status, 0)
    checks.true("asap7 cells: " + out[:300],
                f"Using library: {invbuf}, {seq} (70 cell(s))" in lines)
    checks.true("asap7 chain: " + out, (
        "feedthrough_in_a -> feedthrough_out_a: 1 repeater flop  (3 cell(s) total, "
        "path polarity: non-inverting)") in lines)
    checks.true("asap7 hops: " + out, (
        "feedthrough_in_a -> u_a0(BUFx2_ASAP7_75t_R) -> u_a1(DFFHQNx1_ASAP7_75t_R) "
        "[FLOP, INV] -> u_a2(INVx1_ASAP7_75t_R) [INV] -> feedthrough_out_a") in lines)
    _status, _out, default_err = realworld.run_tavrin(
        tavrin, ["find-repeater-flops", netlist, "--all", "--lib", invbuf, "--lib", seq],
        full_syntax=False)
    checks.equal("asap7 default note", default_err,
                 default_syntax_note(seq, "6 latch groups"))
    checks.true("asap7 statetable note: " + err, (
        f"note: {seq}: 10 statetable group(s) skipped: unsupported (their cells are not "
        "read as flip-flops or latches)") in err.splitlines())

    # sky130: every cell and pin name is quoted.
    lib = realworld.real_file(folder, "sky130hd_tt.lib")
    netlist = write("sky130_block.v", SKY130_V)
    status, out, err = realworld.run_tavrin(
        tavrin, ["find-repeater-flops", netlist, "--all", "--lib", lib])
    lines = lines_of(out)
    checks.equal("sky130 status", status, 0)
    checks.true("sky130 cells: " + out[:200], f"Using library: {lib} (428 cell(s))" in lines)
    checks.true("sky130 chain: " + out, (
        "feedthrough_in_a -> feedthrough_out_a: 1 repeater flop  (4 cell(s) total, "
        "path polarity: inverting)") in lines)
    checks.true("sky130 latch: " + out, (
        "feedthrough_in_a -> u_a0(sky130_fd_sc_hd__buf_1) -> u_a1(sky130_fd_sc_hd__dfxtp_1) "
        "[FLOP] -> u_a2(sky130_fd_sc_hd__dlxtp_1) [LATCH] -> u_a3(sky130_fd_sc_hd__inv_1) "
        "[INV] -> feedthrough_out_a") in lines)
    checks.true("sky130 test_cell note: " + err, (
        f"note: {lib}: 24 test_cell group(s) skipped: unsupported (the cell's own pins "
        "are read)") in err.splitlines())
    status, out, err = realworld.run_tavrin(
        tavrin, ["find-repeater-flops", netlist, "--all", "--lib", lib], full_syntax=False)
    checks.equal("sky130 default note", err, default_syntax_note(
        lib, "2262 quoted group names and 18 latch groups"))
    # The default syntax keeps the quotes, so no cell matches: only the stubs' shapes
    # classify the chain and its polarity stays unknown.
    checks.equal("sky130 default status", status, 0)
    checks.true("sky130 default: quoted names match no cell: " + out, (
        "feedthrough_in_a -> feedthrough_out_a: 2 repeater flops  (4 cell(s) total, "
        "path polarity: unknown)") in lines_of(out))

    checks.finish()


if __name__ == "__main__":
    main()
