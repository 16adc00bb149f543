// Example SoC top level for `tavrin run-checks examples/soc_top.v`.
//
// The leaf blocks are port-only stubs declared inline, as in an integration netlist.
// The clock is relayed point to point through the abutted blocks on their
// rtl_feedthrough_clk_in / rtl_feedthrough_clk_out pins instead of fanning out.
// Several wiring mistakes are planted on purpose; each is marked "DEFECT".

module cpu_core (clk, rst_n, irq, bus_req, bus_ack,
                 rtl_feedthrough_clk_in, rtl_feedthrough_clk_out);
  input clk;
  input rst_n;
  input irq;
  output bus_req;
  input bus_ack;
  input rtl_feedthrough_clk_in;
  output rtl_feedthrough_clk_out;
endmodule

module mem_ctrl (clk, req, ack, irq_out, dbg,
                 rtl_feedthrough_clk_in, rtl_feedthrough_clk_out);
  input clk;
  input req;
  output ack;
  output irq_out;
  output [7:0] dbg;
  input rtl_feedthrough_clk_in;
  output rtl_feedthrough_clk_out;
endmodule

module periph (clk, rst_n, irq_out, rtl_feedthrough_clk_in, rtl_feedthrough_clk_out);
  input clk;
  input rst_n;
  output irq_out;
  input rtl_feedthrough_clk_in;
  output rtl_feedthrough_clk_out;
endmodule

module soc_top (clk_pad, rst_n, scan_en, irq_out, test_out);
  input clk_pad;
  input rst_n;
  input scan_en;     // DEFECT unconnected_top_ports + dangling_nets: never wired
  output irq_out;
  output test_out;   // DEFECT undriven_nets: nothing drives this top output

  wire ft_clk_a;
  wire ft_clk_b;
  wire ft_clk_c;
  wire req;
  wire ack;
  wire irq_mem;
  wire irq_per;
  wire [7:0] dbg_bus;

  // Clock relay chain: u_cpu -> u_mem -> u_per.
  cpu_core u_cpu (
    .clk(clk_pad),
    .rst_n(),                          // DEFECT floating_input_ports: reset left open
    .irq(irq_mem),
    .bus_req(req),
    .bus_ack(ack),
    .rtl_feedthrough_clk_in(ft_clk_c), // DEFECT feedthrough_loops: fed from the chain end
    .rtl_feedthrough_clk_out(ft_clk_a)
  );

  mem_ctrl u_mem (
    .clk(clk_pad),                     // DEFECT fanout_violations: clk_pad has two loads
    .req(req),
    .ack(ack),
    .irq_out(irq_mem),
    .dbg(dbg_bus),                     // DEFECT dangling_nets: debug bus never read
    .rtl_feedthrough_clk_in(ft_clk_a),
    .rtl_feedthrough_clk_out(ft_clk_b)
  );

  periph u_per (
    .clk(per_clk),                     // DEFECT undriven_nets: per_clk has no driver
    .rst_n(rst_n),
    .irq_out(irq_per),
    .rtl_feedthrough_clk_in(ft_clk_b),
    .rtl_feedthrough_clk_out(ft_clk_c) // ... closing the loop u_cpu -> u_mem -> u_per
  );

  // DEFECT multiply_driven_nets: irq_out is driven by this assign and by u_per_spare.
  assign irq_out = irq_per;

  periph u_per_spare (
    .clk(ft_clk_b),                    // DEFECT fanout_violations: relay hop with 2 loads
    .rst_n(rst_n),                     // DEFECT fanout_violations: rst_n shared with u_per
    .irq_out(irq_out),
    .rtl_feedthrough_clk_in(),         // DEFECT floating_input_ports: spare relay pins
    .rtl_feedthrough_clk_out()         //   left open (both are reported)
  );
endmodule
