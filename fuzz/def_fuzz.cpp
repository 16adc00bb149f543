// DEF reader, in both syntaxes, and the physical checks over whatever it accepts (the
// model as both the placed and the routed view).
#include "checks/def_checks.h"
#include "common/syntax_mode.h"
#include "fuzz/fuzz_input.h"
#include "readers/def_parser.h"
#include "readers/read_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const tavrin::Syntax syntax : {tavrin::Syntax::subset, tavrin::Syntax::full}) {
    try {
      const tavrin::DefFile def = tavrin::parse_def_text(
          std::string(tavrin::fuzz::as_text(data, size)), "in.def", syntax);
      (void)tavrin::run_def_checks(def, &def, nullptr, tavrin::DefCheckOptions{});
    } catch (const tavrin::ReadError&) {
    }
  }
  return 0;
}
