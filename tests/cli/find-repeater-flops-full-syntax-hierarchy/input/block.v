// Chain a passes a sub-module holding a flop; chain b a sub-module inside a sub-module;
// chain c an instance of a module that contains itself.
module relay (d, clk, q);
  input d;
  input clk;
  output q;
  BUF_X1 u_b (.A(d), .Z(n));
  DFF_X1 u_ff (.D(n), .CK(clk), .Q(q), .QN());
endmodule
module outer (d, clk, q);
  input d;
  input clk;
  output q;
  INV_X1 u_i (.A(d), .ZN(n));
  relay u_sub (.d(n), .clk(clk), .q(q));
endmodule
module loop (d, q);
  input d;
  output q;
  loop u_again (.d(d), .q(q));
endmodule
module block (clk, feedthrough_in_a, feedthrough_out_a, feedthrough_in_b, feedthrough_out_b,
              feedthrough_in_c, feedthrough_out_c);
  input clk;
  input feedthrough_in_a;
  output feedthrough_out_a;
  input feedthrough_in_b;
  output feedthrough_out_b;
  input feedthrough_in_c;
  output feedthrough_out_c;
  relay u_sub (.d(feedthrough_in_a), .clk(clk), .q(n_a));
  INV_X1 u_a1 (.A(n_a), .ZN(feedthrough_out_a));
  outer u_top (.d(feedthrough_in_b), .clk(clk), .q(feedthrough_out_b));
  loop u_loop (.d(feedthrough_in_c), .q(feedthrough_out_c));
endmodule
