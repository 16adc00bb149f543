// Structural Verilog reader, in both syntaxes, and the connectivity checks over whatever
// it accepts.
#include "checks/checkers.h"
#include "common/syntax_mode.h"
#include "fuzz/fuzz_input.h"
#include "readers/netlist_parser.h"
#include "readers/read_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const tavrin::Syntax syntax : {tavrin::Syntax::subset, tavrin::Syntax::full}) {
    try {
      const tavrin::NetlistFile file = tavrin::parse_netlist_text(
          std::string(tavrin::fuzz::as_text(data, size)), "in.v", {}, {}, syntax);
      (void)tavrin::run_all_checks(file);
    } catch (const tavrin::ReadError&) {
    }
  }
  return 0;
}
