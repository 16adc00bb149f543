// Structural Verilog reader, in both syntaxes, and the connectivity checks over whatever
// it accepts. Comment stripping inside a file buffer must give the text the one-pass
// stripping gives, whichever end it moves.
#include <cstdlib>
#include <string>

#include "checks/checkers.h"
#include "common/syntax_mode.h"
#include "fuzz/fuzz_input.h"
#include "readers/netlist_parser.h"
#include "readers/read_error.h"
#include "readers/text_cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const bool keep_line_ends : {true, false}) {
    for (const bool whole_names : {false, true}) {
      std::string expected(tavrin::fuzz::as_text(data, size));
      tavrin::strip_comments_in_place(expected, keep_line_ends, whole_names);
      std::string buffer(tavrin::fuzz::as_text(data, size));
      if (tavrin::strip_comments_in_buffer(buffer.data(), buffer.size(), keep_line_ends,
                                           whole_names) != expected) {
        std::abort();
      }
    }
  }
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
