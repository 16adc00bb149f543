module INV_X1 (A, ZN);
  input A;
  output ZN;
endmodule

module top (a, y);
  input a;
  output y;
  INV_X1 u1 (.A(a), .ZN(y));
