/*
 * Finds which object a right click refers to and builds the menu of console commands for it. The
 * first function turns a screen point into a reference string, and the second takes such a string
 * and puts it into each command. Neither runs a command; the entries only carry the text.
 */
#include "viewer/context_menu.h"

#include "common/tcl_list.h"

namespace tavrin {

std::optional<std::string> context_ref_at(const DisplayList& list,
                                          const PickGrid& grid,
                                          const ViewTransform& current,
                                          const ViewerData& data,
                                          double sx,
                                          double sy) {
  std::optional<std::string> cell_ref;
  // Feedthroughs take precedence over cells whatever the drawing order: the first feedthrough item
  // ends the search, while a cell is only remembered. The loop therefore goes on past a cell,
  // since a feedthrough may still follow it, and the first cell met is the one kept.
  for (std::uint32_t index :
       items_overlapping(list, grid, current, sx, sy, PICK_REACH_PX)) {
    const DisplayItem& item = list.items[index];
    if (item.ft() >= 0) {
      return nearest_port_or_ft_ref(
          data.feedthroughs[static_cast<std::size_t>(item.ft())], current, sx, sy);
    }
    if (item.cell() >= 0 && !cell_ref) {
      cell_ref =
          make_cell_ref(data.components[static_cast<std::size_t>(item.cell())].inst);
    }
  }
  return cell_ref;
}

std::vector<ContextMenuEntry> context_menu_entries(const std::string& ref,
                                                   const ViewerMaps& maps) {
  using Kind = ContextMenuEntry::Kind;
  // The commands read their argument as a list: the reference is its one item, so
  // every name (braces, backslashes and all) reaches the command as it is.
  const std::string braced = tcl_quoted_word(tcl_list_element(ref));
  // The square brackets are Tcl command substitution, so the inner query runs first and its result
  // becomes the argument of change_selection.
  std::vector<ContextMenuEntry> entries = {
      {Kind::Heading, ref, ""},
      {Kind::Separator, "", ""},
      {Kind::Command, "Attributes", "get_attribute " + braced},
      {Kind::Command, "All Connected", "change_selection [all_connected " + braced + "]"},
      {Kind::Command, "All Fanin", "change_selection [all_fanin " + braced + "]"},
      {Kind::Command, "All Fanout", "change_selection [all_fanout " + braced + "]"},
  };
  if (resolve_feedthrough_for_ref(ref, maps) != nullptr) {
    entries.push_back({Kind::Separator, "", ""});
    entries.push_back({Kind::Command, "Trace Through Feedthrough",
                       "trace_through_feedthrough " + braced});
    entries.push_back(
        {Kind::Command, "Find Repeater Flops", "find_repeater_flops " + braced});
  }
  return entries;
}

}  // namespace tavrin
