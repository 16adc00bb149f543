#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/tool_table.h"

namespace tavrin {

// `tavrin view`: opens the desktop window on the DEF Feedthrough Checker tab with a
// design, as layout viewers open the file named on their command line. Its arguments
// are read here, without a display, so that usage errors need no window system.

// What to open: a placed and/or routed DEF, checked at once as the tab's Run Checks
// does, or a viewer data file loaded as it is. Paths are as given.
struct ViewRequest {
  std::string placed{};
  std::string routed{};
  std::string viewer_file{};
  std::vector<std::string> lef{};  // --lef: cell LEF files for the cells' real sizes
  bool full_syntax = false;        // --syntax full: the DEFs are read in full syntax

  bool operator==(const ViewRequest&) const = default;
};

// Whether a path names a viewer data file rather than a DEF: it ends in ".json" in any
// letter case.
bool is_viewer_data_path(std::string_view path);

// Reads the arguments after "view": one optional file (a placed DEF, or a viewer data
// file), --routed FILE, --lef FILE (repeatable) and --syntax subset|full; at least one
// DEF or a viewer data file, never --routed or --lef with a viewer data file, and every
// file named must exist. On -h/--help the help goes to `out` and the result is 0; a usage
// error writes the usage line and "tavrin view: error: {message}" to `err` and gives 2; a
// missing file writes "tavrin view: {path}: no such file" to `err` and gives 1.
std::variant<ViewRequest, int> parse_view_arguments(std::span<const std::string> args,
                                                    std::ostream& out,
                                                    std::ostream& err);

}  // namespace tavrin
