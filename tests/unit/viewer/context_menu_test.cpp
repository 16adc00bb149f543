/*
 * Checks what a right click on the canvas refers to and which menu it opens. The fixture goes
 * through the same stages as a drawn view: data, lookup maps, display list, pick grid. A screen
 * position is resolved against the list and grid to a reference such as "cell:fill", and that text
 * together with the maps determines the menu entries.
 */
#include "viewer/context_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

using Kind = ContextMenuEntry::Kind;

// A 1000 x 500 um die shown at its fit in 900 x 700 pixels (screen x = 40 + 0.00082 x,
// screen y = 555 - 0.00082 y): feedthrough ft_0001 from (40, 473) to (860, 473) through
// relay cell u1, and a filler cell far from it.
class ContextMenuTest : public testing::Test {
 protected:
  // The order matters: the relay chain copies the first component, the feedthrough is copied into
  // data once it is complete, the maps are built from the filled data, and the grid indexes the
  // finished list. A change to data after this point would not reach the list.
  ContextMenuTest() {
    data.die = {.x0 = 0, .y0 = 0, .x1 = 1000000, .y1 = 500000, .units = 1000};
    data.components = {
        {.inst = "u1", .type = "BUFX2", .x = 500000, .y = 99000, .w = 600.0, .h = 2000.0},
        {.inst = "fill",
         .type = "INVX1",
         .x = 500000,
         .y = 250000,
         .w = 400.0,
         .h = 2000.0},
    };
    ViewerFeedthrough ft;
    ft.id = "ft_0001";
    ft.in_pin = "ft_0001_in";
    ft.out_pin = "ft_0001_out";
    ft.in_xy = {0, 100000};
    ft.out_xy = {1000000, 100000};
    ft.close_violation = true;
    ft.relay_chain = {data.components[0]};
    data.feedthroughs = {ft};
    maps = build_viewer_maps(data);
    DisplayRequest request{.data = &data,
                           .maps = &maps,
                           .view = fit_view_to_die(data.die, {900.0, 700.0}),
                           .canvas = {900.0, 700.0}};
    request.show.cells = true;
    list = build_display_list(request);
    grid = PickGrid(list);
  }

  // Takes screen pixels and passes the list's own view, so picking uses the same transform as the
  // drawn shapes.
  std::optional<std::string> ref_at(double x, double y) const {
    return context_ref_at(list, grid, list.view, data, x, y);
  }

  ViewerData data;
  ViewerMaps maps;
  DisplayList list;
  PickGrid grid;
};

TEST_F(ContextMenuTest, RightClickGivesPortNearAPinFeedthroughMidRouteCellElsewhere) {
  // This point is 5 pixels right of and 3 below the pin at (40, 473), so a port is picked from
  // nearby and not just by an exact hit.
  EXPECT_EQ(ref_at(45.0, 476.0), "port:ft_0001_in");
  EXPECT_EQ(ref_at(858.0, 470.0), "port:ft_0001_out");
  // Mid-route, over the relay cell u1: the feedthrough wins.
  EXPECT_EQ(ref_at(450.2, 473.0), "ft:ft_0001");
  // The filler is 400 * 0.00082 = 0.33 pixels wide at this scale and can still be picked.
  EXPECT_EQ(ref_at(450.2, 348.0), "cell:fill");
  EXPECT_EQ(ref_at(700.0, 300.0), std::nullopt);
}

TEST_F(ContextMenuTest, EntriesRunConsoleCommandsOnTheBracedReference) {
  const std::vector<ContextMenuEntry> port =
      context_menu_entries("port:ft_0001_in", maps);
  // Braces keep the reference as one literal word, as in Tcl, also inside the bracketed inner
  // command.
  const std::vector<ContextMenuEntry> expected = {
      {Kind::Heading, "port:ft_0001_in", ""},
      {Kind::Separator, "", ""},
      {Kind::Command, "Attributes", "get_attribute {port:ft_0001_in}"},
      {Kind::Command, "All Connected",
       "change_selection [all_connected {port:ft_0001_in}]"},
      {Kind::Command, "All Fanin", "change_selection [all_fanin {port:ft_0001_in}]"},
      {Kind::Command, "All Fanout", "change_selection [all_fanout {port:ft_0001_in}]"},
      {Kind::Separator, "", ""},
      {Kind::Command, "Trace Through Feedthrough",
       "trace_through_feedthrough {port:ft_0001_in}"},
      {Kind::Command, "Find Repeater Flops", "find_repeater_flops {port:ft_0001_in}"},
  };
  EXPECT_EQ(port, expected);
  // A relay cell belongs to its feedthrough; a filler cell does not.
  EXPECT_EQ(context_menu_entries("cell:u1", maps).size(), 9u);
  const std::vector<ContextMenuEntry> filler = context_menu_entries("cell:fill", maps);
  // Heading, separator and four commands remain. The second separator goes along with the two
  // feedthrough commands, so the menu does not end in a bare line.
  ASSERT_EQ(filler.size(), 6u);
  EXPECT_EQ(filler.back().command, "change_selection [all_fanout {cell:fill}]");
  EXPECT_EQ(context_menu_entries("ft:ft_0001", maps)[8].command,
            "find_repeater_flops {ft:ft_0001}");
}

}  // namespace
}  // namespace tavrin
