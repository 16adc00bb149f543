// Comment stripping inside a file buffer must give the text the one-pass stripping
// gives, whichever end it moves, for each way the readers strip (block comments kept as
// their line ends or removed; escaped names and strings read whole or not).
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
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
  return 0;
}
