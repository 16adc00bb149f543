module leaf (A, Y);
  input A;
  output Y;
endmodule
module top (i, o);
  input i;
  output o;
  leaf u1 (.A(x[99999999999999999999]), .Y(o));
  leaf u2 (.A(i), .Y(q[18446744073709551617:5]));
endmodule
