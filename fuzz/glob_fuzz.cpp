// Glob matcher: the input is a pattern and a name separated by a NUL byte.
#include "common/glob_match.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts =
      tavrin::fuzz::split_at_nul(tavrin::fuzz::as_text(data, size));
  const std::string& pattern = parts[0];
  const std::string name = parts.size() > 1 ? parts[1] : std::string();
  const tavrin::GlobPattern glob(pattern);
  (void)glob.matches(name);
  (void)glob.matches(pattern);
  return 0;
}
