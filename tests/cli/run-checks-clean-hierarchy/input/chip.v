// A clean two-level design: every net has one driver and one load.
module BUF (A, Y);
  input A;
  output Y;
endmodule
module mid (i, o);
  input i;
  output o;
  BUF b0 (.A(i), .Y(o));
endmodule
module chip (din, dout);
  input din;
  output dout;
  wire n1;
  mid m0 (.i(din), .o(n1));
  mid m1 (.i(n1), .o(dout));
endmodule
