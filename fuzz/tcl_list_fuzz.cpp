// Tcl list splitting and joining: ours (made for display, so splitting is not the
// inverse of joining for items with braces), and Tcl's own parser behind
// split_list_arg.
#include "common/tcl_list.h"
#include "console/console_core.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tavrin::fuzz::as_text(data, size);
  const std::vector<std::string_view> items = tavrin::tcl_list_split(text);
  (void)tavrin::tcl_list_split(tavrin::tcl_list_join(items));
  (void)tavrin::strip_white_space(text);
  (void)tavrin::console::split_list_arg(text);
  return 0;
}
