#include "checks/find_repeater_flops_main.h"

namespace tavrin {

// Placeholder until the tool lands.
int find_repeater_flops_main(std::span<const std::string>, std::ostream&, std::ostream& err) {
  err << "find_repeater_flops: not built yet\n";
  return 1;
}

}  // namespace tavrin
