#include "checks/generate_gate_netlist_main.h"

namespace tavrin {

// Placeholder until the tool lands.
int generate_gate_netlist_main(std::span<const std::string>, std::ostream&, std::ostream& err) {
  err << "generate_gate_netlist: not built yet\n";
  return 1;
}

}  // namespace tavrin
