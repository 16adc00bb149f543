// A small gate-level block with three feedthroughs relayed by cells of
// examples/stdcells.lib. Two chains are clean; chain 'ft_bad' has a NAND2X1 gate on it,
// which is not allowed on a feedthrough, so its trace fails:
//   tavrin find-repeater-flops examples/block_broken.v --lib examples/stdcells.lib --all
module block_top (
    clk,
    en,
    feedthrough_in_ft_a,
    feedthrough_out_ft_a,
    feedthrough_in_ft_b,
    feedthrough_out_ft_b,
    feedthrough_in_ft_bad,
    feedthrough_out_ft_bad
);
    input clk;
    input en;
    input feedthrough_in_ft_a;
    output feedthrough_out_ft_a;
    input feedthrough_in_ft_b;
    output feedthrough_out_ft_b;
    input feedthrough_in_ft_bad;
    output feedthrough_out_ft_bad;

    wire n_a_0;
    wire n_a_1;
    wire n_b_0;
    wire n_bad_0;
    wire n_bad_1;

    // ft_a: buffer, repeater flop, buffer
    BUFX2 u_a_0 (
        .A(feedthrough_in_ft_a),
        .Y(n_a_0)
    );
    DFFX1 u_a_1 (
        .D(n_a_0),
        .CK(clk),
        .Q(n_a_1)
    );
    BUFX1 u_a_2 (
        .A(n_a_1),
        .Y(feedthrough_out_ft_a)
    );

    // ft_b: two inverters
    INVX1 u_b_0 (
        .A(feedthrough_in_ft_b),
        .Y(n_b_0)
    );
    INVX2 u_b_1 (
        .A(n_b_0),
        .Y(feedthrough_out_ft_b)
    );

    // ft_bad: a gate with real logic sits on the chain
    BUFX2 u_bad_0 (
        .A(feedthrough_in_ft_bad),
        .Y(n_bad_0)
    );
    NAND2X1 u_bad_1 (
        .A(n_bad_0),
        .B(en),
        .Y(n_bad_1)
    );
    INVX1 u_bad_2 (
        .A(n_bad_1),
        .Y(feedthrough_out_ft_bad)
    );
endmodule
