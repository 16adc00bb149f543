// Viewer data loader.
#include "fuzz/fuzz_input.h"
#include "viewer/viewer_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A ViewerDataError is an expected result; another exception type would leave the function and
  // stop the fuzzer.
  try {
    (void)tavrin::parse_viewer_data(tavrin::fuzz::as_text(data, size), "in.json");
  } catch (const tavrin::ViewerDataError&) {
  }
  return 0;
}
