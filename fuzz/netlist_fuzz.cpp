// Structural Verilog reader and the connectivity checks over whatever it accepts.
#include "checks/checkers.h"
#include "fuzz/fuzz_input.h"
#include "readers/netlist_parser.h"
#include "readers/read_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const tavrin::NetlistFile file = tavrin::parse_netlist_text(
        std::string(tavrin::fuzz::as_text(data, size)), "in.v");
    (void)tavrin::run_all_checks(file);
  } catch (const tavrin::ReadError&) {
  }
  return 0;
}
