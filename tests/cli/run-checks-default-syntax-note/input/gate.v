module blk (a, y);
  input a;
  output y;
  wire \n.0 ;
  INV_X1 u0 (.A(a), .ZN(\n.0 ));
  INV_X1 u1 (.A(\n.0 ), .ZN(y));
endmodule

module INV_X1 (A, ZN);
  input A;
  output ZN;
endmodule
