// One relay pair, and an always block the reader passes over with a note.
module blk (clk, feedthrough_in_a, feedthrough_out_a);
    input clk;
    input feedthrough_in_a;
    output feedthrough_out_a;
    always @(clk) begin end
    INV_X1 u_a0 (.A(feedthrough_in_a), .ZN(feedthrough_out_a));
endmodule
