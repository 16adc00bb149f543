#pragma once

#include <optional>
#include <string>
#include <vector>

#include "viewer/display_list.h"
#include "viewer/object_refs.h"
#include "viewer/viewer_data.h"

namespace tavrin {

// The reference a right click at the current-view point (sx, sy) gives: the topmost
// drawn feedthrough item within 8 pixels gives its nearest end ("port:" within 12
// pixels, ties to the entry pin, else "ft:"); else, cells being in the list only while
// shown, the topmost cell gives "cell:"; else nothing.
std::optional<std::string> context_ref_at(const DisplayList& list,
                                          const PickGrid& grid,
                                          const ViewTransform& current,
                                          const ViewerData& data,
                                          double sx,
                                          double sy);

// One entry of the context menu: a label and the console command it runs. A heading
// (the reference itself, greyed) and separators run nothing.
struct ContextMenuEntry {
  enum class Kind { Heading, Separator, Command };
  Kind kind = Kind::Command;
  std::string label{};
  std::string command{};

  bool operator==(const ContextMenuEntry&) const = default;
};

// The menu for a reference: the reference greyed, a separator, "Attributes", "All
// Connected", "All Fanin", "All Fanout", and, when the reference belongs to a
// feedthrough (resolve_feedthrough_for_ref), a separator, "Trace Through Feedthrough"
// and "Find Repeater Flops". Commands name the reference in braces,
// "get_attribute {port:ft_0002_in}", quoted so that any name survives: the argument is
// a one-item list (tcl_list_element) written as one word (tcl_quoted_word).
std::vector<ContextMenuEntry> context_menu_entries(const std::string& ref,
                                                   const ViewerMaps& maps);

}  // namespace tavrin
