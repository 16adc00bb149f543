#include "checks/run_checks_main.h"

namespace tavrin {

// Placeholder until the tool lands.
int run_checks_main(std::span<const std::string>, std::ostream&, std::ostream& err) {
  err << "run_checks: not built yet\n";
  return 1;
}

}  // namespace tavrin
