// Chain a relays through BUFA, whose function lib_b.lib redefines as an inversion;
// chain b fans out; chain c passes a stub without a library entry. Module 'other' has
// more instances than 'blk', so only --top selects 'blk'.
module helper (x, y);
    input x;
    output y;
endmodule

module other (p);
    input p;
    helper h0 (.x(p), .y());
    helper h1 (.x(p), .y());
    helper h2 (.x(p), .y());
    helper h3 (.x(p), .y());
    helper h4 (.x(p), .y());
    helper h5 (.x(p), .y());
    helper h6 (.x(p), .y());
    helper h7 (.x(p), .y());
    helper h8 (.x(p), .y());
    helper h9 (.x(p), .y());
endmodule

module blk (clk, ft_in_a, ft_out_a, ft_in_b, ft_out_b, ft_in_c, ft_out_c, ft_in_solo, ft_out_extra);
    input clk;
    input ft_in_a;
    output ft_out_a;
    input ft_in_b;
    output ft_out_b;
    input ft_in_c;
    output ft_out_c;
    input ft_in_solo;
    output ft_out_extra;

    BUFA u_a0 (.A(ft_in_a), .Y(n_a0));
    DFFB u_a1 (.D(n_a0), .CK(clk), .Q(ft_out_a));

    INVA u_b0 (.A(ft_in_b), .Y(n_b0));
    INVA u_b1 (.A(n_b0), .Y(ft_out_b));
    INVA u_b2 (.A(n_b0), .Y(n_b2));

    helper u_c0 (.x(ft_in_c), .y(n_c0));
    INVA u_c1 (.A(n_c0), .Y(ft_out_c));
endmodule
