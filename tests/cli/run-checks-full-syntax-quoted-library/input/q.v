module top (a, y);
  input a;
  output y;
  INVQ u1 (.A(a), .Y(y));
endmodule
