// DEF reader, in the syntax the input's length chooses, and the physical checks over
// whatever it accepts (the model as both the placed and the routed view).
#include <string>

#include "checks/def_checks.h"
#include "fuzz/fuzz_input.h"
#include "readers/def_parser.h"
#include "readers/read_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const tavrin::DefFile def =
        tavrin::parse_def_text(std::string(tavrin::fuzz::as_text(data, size)), "in.def",
                               tavrin::fuzz::syntax_of(size));
    (void)tavrin::run_def_checks(def, &def, nullptr, tavrin::DefCheckOptions{});
  } catch (const tavrin::ReadError&) {
  }
  return 0;
}
