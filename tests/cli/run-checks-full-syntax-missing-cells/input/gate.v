// Two cell types that nothing declares: one used twice, one once; a floating pin and
// a pin of a declared cell that lacks the port are not counted for a missing type.
module INV (A, ZN);
  input A;
  output ZN;
endmodule
module top (a, b, y, z);
  input a;
  input b;
  output y;
  output z;
  wire [1:0] n;
  DFFQ_X9 f0 (.D(a), .CK(b), .Q(n[0]));
  DFFQ_X9 f1 (.D(n[0]), .CK(b), .Q(n[1]), .QN());
  INV i0 (.A(n[1]), .ZN(y), .EN(b));
  TBUF_X4 t0 (.A(a), .Z(z));
endmodule
