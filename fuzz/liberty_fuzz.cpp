// Liberty reader, in both syntaxes, and the conversion of its cells into leaf modules.
#include "common/syntax_mode.h"
#include "fuzz/fuzz_input.h"
#include "readers/liberty_parser.h"
#include "readers/read_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const tavrin::Syntax syntax : {tavrin::Syntax::subset, tavrin::Syntax::full}) {
    try {
      const tavrin::Library lib =
          tavrin::parse_liberty_text(tavrin::fuzz::as_text(data, size), "in.lib", syntax);
      (void)tavrin::liberty_cells_to_modules(lib);
    } catch (const tavrin::ReadError&) {
    }
  }
  return 0;
}
