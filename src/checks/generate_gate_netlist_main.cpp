#include "checks/generate_gate_netlist_main.h"

#include <optional>

#include "checks/generate_gate_netlist.h"
#include "common/output_set.h"

namespace tavrin {

// The generator takes no options: the first argument is the netlist path, the second
// the library path, anything further is ignored (so "--help" is just a file name).
int generate_gate_netlist_main(std::span<const std::string> args,
                               std::ostream& out,
                               std::ostream& err) {
  const std::string netlist_path =
      args.size() > 0 ? args[0] : std::string(DEFAULT_NETLIST_PATH);
  const std::string lib_path = args.size() > 1 ? args[1] : std::string(DEFAULT_LIB_PATH);

  // Both files are put in place together, and never one over the other.
  OutputSet outputs(netlist_path);
  const std::size_t netlist = outputs.add_output(netlist_path, "the netlist", " file");
  const std::size_t lib = outputs.add_output(lib_path, "the library", " file");
  if (const std::optional<std::string> clash = outputs.find_clash()) {
    err << "generate_gate_netlist: error: " << *clash << '\n';
    return 2;
  }
  outputs.open(netlist).write(build_gate_netlist());
  outputs.open(lib).write(liberty_lib_text(DEFAULT_LIB_NAME));
  outputs.commit();

  std::size_t total_flops = 0;
  for (const FeedthroughChainSpec& chain : FEEDTHROUGH_CHAINS) {
    total_flops += chain_flop_count(chain);
  }
  out << "Wrote " << lib_path << ": " << STDCELL_LIB.size()
      << " standard cell types, with real functionality (a boolean expression per "
         "combinational output pin, an `ff` group for the flops) -- this is now the only "
         "place those cells' port directions and functions are declared.\n";
  out << "Wrote " << netlist_path << ": top module '" << TOP_MODULE
      << "' instantiating those cells by name (no leaf module stubs embedded), "
      << FEEDTHROUGH_CHAINS.size() << " feedthrough chain(s) (" << total_flops
      << " repeater flop(s) total across them), plus a small core logic cone "
         "(AND/OR/XOR/NAND/NOR/MUX/AOI21 -> DFF). Read both together, e.g.:\n";
  out << "    tavrin find-repeater-flops " << netlist_path << " --lib " << lib_path
      << " --all\n";
  for (const FeedthroughChainSpec& chain : FEEDTHROUGH_CHAINS) {
    std::string cells;
    for (std::string_view cell : chain.cells()) {
      if (!cells.empty())
        cells += " -> ";
      cells += cell;
    }
    out << "  feedthrough_in_" << chain.name << " -> feedthrough_out_" << chain.name
        << ": " << chain.length << " cell(s), " << chain_flop_count(chain)
        << " repeater flop(s)  [" << cells << "]\n";
  }
  return 0;
}

}  // namespace tavrin
