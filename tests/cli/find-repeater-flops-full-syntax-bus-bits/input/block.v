// A 3-bit feedthrough bus relayed bit by bit through BUF -> DFF -> INV, with one bit
// reversed in range; bit 2 fans out.
module block (clk, feedthrough_in_x, feedthrough_out_x, feedthrough_in_y, feedthrough_out_y);
  input clk;
  input [2:0] feedthrough_in_x;
  output [2:0] feedthrough_out_x;
  input [0:-1] feedthrough_in_y;
  output [0:-1] feedthrough_out_y;
  wire [2:0] a, b;
  BUF_X1 u0 (.A(feedthrough_in_x[0]), .Z(a[0]));
  DFF_X1 f0 (.D(a[0]), .CK(clk), .Q(b[0]), .QN());
  INV_X1 i0 (.A(b[0]), .ZN(feedthrough_out_x[0]));
  BUF_X1 u1 (.A(feedthrough_in_x[1]), .Z(a[1]));
  DFF_X1 f1 (.D(a[1]), .CK(clk), .Q(b[1]), .QN());
  INV_X1 i1 (.A(b[1]), .ZN(feedthrough_out_x[1]));
  BUF_X1 u2 (.A(feedthrough_in_x[2]), .Z(a[2]));
  INV_X1 i2 (.A(a[2]), .ZN(feedthrough_out_x[2]));
  INV_X1 i3 (.A(a[2]), .ZN(n3));
  BUF_X1 y0 (.A(feedthrough_in_y[0]), .Z(feedthrough_out_y[0]));
  DFF_X1 y1 (.D(feedthrough_in_y[-1]), .CK(clk), .QN(feedthrough_out_y[-1]));
endmodule
