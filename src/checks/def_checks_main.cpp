#include "checks/def_checks_main.h"

namespace tavrin {

// Placeholder until the tool lands.
int def_checks_main(std::span<const std::string>, std::ostream&, std::ostream& err) {
  err << "def_checks: not built yet\n";
  return 1;
}

}  // namespace tavrin
