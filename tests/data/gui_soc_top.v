// Two relay blocks in a chain and a third whose input is left open: run-checks reports
// the open input as an ERROR finding and the third block's output as dangling.
module relay (a, y);
  input a;
  output y;
endmodule

module soc_top (clk, out);
  input clk;
  output out;
  wire n1;
  wire spare;
  relay u1 (.a(clk), .y(n1));
  relay u2 (.a(n1), .y(out));
  relay u3 (.a(), .y(spare));
endmodule
