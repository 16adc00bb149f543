// Structural Verilog reader, in the syntax the input's length chooses, and the
// connectivity checks over whatever it accepts. Comment stripping has a target of its
// own (comment_strip_fuzz).
#include <string>

#include "checks/checkers.h"
#include "fuzz/fuzz_input.h"
#include "readers/netlist_parser.h"
#include "readers/read_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const tavrin::NetlistFile file =
        tavrin::parse_netlist_text(std::string(tavrin::fuzz::as_text(data, size)), "in.v",
                                   {}, {}, tavrin::fuzz::syntax_of(size));
    (void)tavrin::run_all_checks(file);
  } catch (const tavrin::ReadError&) {
  }
  return 0;
}
