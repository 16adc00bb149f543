module n (a);
 input a;
 X x (.A(a));
endmodule
