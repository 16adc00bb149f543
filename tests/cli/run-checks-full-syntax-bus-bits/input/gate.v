// A synthesised gate-level block: bus bits, escaped names, constants.
`timescale 1ns / 1ps
(* top = 1 *)
module \blk$top (clk, din, dout, \flag.q[0] );
  input clk, \spare ;
  input [1:0] din;
  output [1:0] dout;
  output \flag.q[0] ;
  wire [1:0] \s.r ;
  wire a, b;
  parameter DEPTH = 2;
  INV_X1 \u.inv[0]  (.A(din[0]), .ZN(\s.r [0]));
  INV_X1 \u.inv[1]  (.A(din[1]), .ZN(\s.r [1]));
  DFF_X1 r0 (.D(\s.r [0]), .CK(clk), .Q(dout[0])),
         r1 (.D(\s.r [1]), .CK(clk), .Q(a));
  INV_X1 u2 (.A(a), .ZN(dout[1]));
  INV_X1 u3 (.A(b), .ZN(b2));
  assign \flag.q[0]  = 1'b0;
  assign b = 'h0;
endmodule

module INV_X1 (A, ZN);
  input A;
  output ZN;
endmodule

module DFF_X1 (D, CK, Q, QN);
  input D, CK;
  output Q, QN;
endmodule
