// Chain a leaves its flop by Q, chain b by QN; chain c passes a flop that stores the
// inverted data, then a latch; chain d uses both outputs of its flop; chain e leaves
// its flop's QN on a net nothing reads; chain f meets a three-state buffer.
module block (clk, feedthrough_in_a, feedthrough_out_a, feedthrough_in_b, feedthrough_out_b,
              feedthrough_in_c, feedthrough_out_c, feedthrough_in_d, feedthrough_out_d,
              feedthrough_in_e, feedthrough_out_e, feedthrough_in_f, feedthrough_out_f);
    input clk;
    input feedthrough_in_a;
    output feedthrough_out_a;
    input feedthrough_in_b;
    output feedthrough_out_b;
    input feedthrough_in_c;
    output feedthrough_out_c;
    input feedthrough_in_d;
    output feedthrough_out_d;
    input feedthrough_in_e;
    output feedthrough_out_e;
    input feedthrough_in_f;
    output feedthrough_out_f;

    BUF_X1 u_a0 (.A(feedthrough_in_a), .Z(n_a0));
    DFF_X1 u_a1 (.D(n_a0), .CK(clk), .Q(feedthrough_out_a), .QN());

    DFF_X1 u_b0 (.D(feedthrough_in_b), .CK(clk), .QN(n_b0));
    INV_X1 u_b1 (.A(n_b0), .ZN(n_b1));
    INV_X1 u_b2 (.A(n_b1), .ZN(feedthrough_out_b));

    DFFHQN_X1 u_c0 (.D(feedthrough_in_c), .CLK(clk), .QN(n_c0));
    LAT_X1 u_c1 (.D(n_c0), .G(clk), .Q(feedthrough_out_c));

    DFF_X1 u_d0 (.D(feedthrough_in_d), .CK(clk), .Q(feedthrough_out_d), .QN(n_d0));
    INV_X1 u_d1 (.A(n_d0), .ZN(n_d1));

    DFF_X1 u_e0 (.D(feedthrough_in_e), .CK(clk), .Q(feedthrough_out_e), .QN(n_e0));

    TBUF_X1 u_f0 (.A(feedthrough_in_f), .EN(clk), .Z(feedthrough_out_f));
endmodule
