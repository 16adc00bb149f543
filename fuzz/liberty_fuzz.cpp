// Liberty reader, in the syntax the input's length chooses, and the conversion of its
// cells into leaf modules.
#include "fuzz/fuzz_input.h"
#include "readers/liberty_parser.h"
#include "readers/read_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const tavrin::Library lib = tavrin::parse_liberty_text(
        tavrin::fuzz::as_text(data, size), "in.lib", tavrin::fuzz::syntax_of(size));
    (void)tavrin::liberty_cells_to_modules(lib);
  } catch (const tavrin::ReadError&) {
  }
  return 0;
}
