// User regular expressions: the input is a pattern and a text separated by a NUL byte.
#include "common/user_regex.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts =
      tavrin::fuzz::split_at_nul(tavrin::fuzz::as_text(data, size));
  try {
    const tavrin::UserRegex regex(parts[0]);
    (void)regex.search(parts.size() > 1 ? parts[1] : parts[0]);
  } catch (const tavrin::UserRegexError&) {
  }
  return 0;
}
