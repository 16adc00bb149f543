// Viewer data loader: the quick reader of the writer's layout must read every text it
// takes exactly as the general reader does.
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/fuzz_input.h"
#include "viewer/viewer_data.h"
#include "viewer/viewer_data_fast.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tavrin::fuzz::as_text(data, size);
  std::optional<std::string> general;
  try {
    general = tavrin::viewer_data_json(tavrin::detail::parse_viewer_data_general(text));
  } catch (const tavrin::ViewerDataError&) {
  }
  for (const unsigned threads : {1u, 3u}) {
    const std::optional<tavrin::ViewerData> quick =
        tavrin::detail::read_written_layout(text, threads);
    if (quick && (!general || tavrin::viewer_data_json(*quick) != *general)) {
      std::abort();
    }
  }
  try {
    (void)tavrin::parse_viewer_data(text, "in.json");
  } catch (const tavrin::ViewerDataError&) {
  }
  return 0;
}
