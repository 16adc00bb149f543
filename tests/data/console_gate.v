// Fixture of the netlist console tests: stub cells, then a top module with three
// feedthrough pairs (a: buffer, flop, buffer; b: fans out, so its trace fails; c: one
// buffer written output pin first) and a plain chain d_in -> u_d1 -> d_mid -> u_d2 -> d_out.
module BUF (A, Y);
  input A;
  output Y;
endmodule
module INV (A, Y);
  input A;
  output Y;
endmodule
module DFF (D, CK, Q);
  input D;
  input CK;
  output Q;
endmodule
module NAND (A, B, Y);
  input A;
  input B;
  output Y;
endmodule
module top (clk, feedthrough_in_a, feedthrough_out_a, feedthrough_in_b, feedthrough_out_b,
            feedthrough_in_c, feedthrough_out_c, d_in, d_out, bus, io);
  input clk;
  input feedthrough_in_a;
  output feedthrough_out_a;
  input feedthrough_in_b;
  output feedthrough_out_b;
  input feedthrough_in_c;
  output feedthrough_out_c;
  input d_in;
  output d_out;
  input [3:0] bus;
  inout io;
  wire n_a0;
  wire n_a1;
  wire n_b0;
  wire d_mid;
  wire unused_w;
  wire d_in;
  wire c0;
  BUF u1 (.A(feedthrough_in_a), .Y(n_a0));
  DFF f1 (.D(n_a0), .CK(clk), .Q(n_a1));
  BUF u3 (.A(n_a1), .Y(feedthrough_out_a));
  BUF b0 (.A(feedthrough_in_b), .Y(n_b0));
  BUF b1 (.A(n_b0), .Y(feedthrough_out_b));
  NAND b2 (.A(n_b0), .B(bus[1]), .Y(n_b2));
  BUF c0 (.Y(feedthrough_out_c), .A(feedthrough_in_c));
  BUF u_d1 (.A(d_in), .Y(d_mid));
  BUF u_d2 (.A(d_mid), .Y(d_out));
  NAND m1 (.A({bus[3:2], d_mid}), .B(), .Y(d_in));
endmodule
