// Gate-level netlist whose cells come from two libraries; NAND2 is declared here too.
module NAND2 (A, B, Y);
  input A;
  input B;
  output Y;
  output Z;
endmodule
module gates (a, b, y);
  input a;
  input b;
  output y;
  INVX1 u1 (.A(a), .Y(n1));
  NAND2 u2 (.A(n1), .B(b), .Y(n2), .Z(n3));
  DFF u3 (.D(n2), .CK(a), .Q(y), .QN("q,n"));
  INVX1 u4 (.A(a), .Y(café));
  MYSTERY u5 (.P({n2, n2[0]}));
endmodule
