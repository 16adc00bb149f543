/*
 * Checks the text and button states that the selection panel shows for a feedthrough or a cell.
 * Two helpers build the models: one makes a relay cell, the other wraps a list of cells in a
 * feedthrough with fixed pins, so a test sets only the fields it is about. The models go straight
 * to the panel functions, with the database units per micron where lengths are scaled. Whole
 * strings are compared, so a change of spacing, rounding or wording in the panel fails here.
 */
#include "viewer/selection_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// The pin coordinates are database units that make scaling and rounding visible: at 2000 units per
// um the out pin's y of 12345 is 6.1725, shown as 6.2. Flags, lengths and deviation keep their
// defaults, which the optional-line checks rely on.
ViewerFeedthrough chain_of(std::vector<ViewerCell> cells) {
  ViewerFeedthrough ft;
  ft.id = "ft_0002";
  ft.in_pin = "ft_0002_in";
  ft.out_pin = "ft_0002_out";
  ft.in_xy = {0, 5000};
  ft.out_xy = {200000, 12345};
  ft.entry_side = "W";
  ft.exit_side = "E";
  ft.relay_chain = std::move(cells);
  return ft;
}

// Position and size are both in database units, so the panel has to divide all four numbers.
ViewerCell cell(std::string inst, std::string type, bool flop) {
  return {.inst = std::move(inst),
          .type = std::move(type),
          .x = 3000,
          .y = 1000,
          .w = 1200.0,
          .h = 4000.0,
          .flop = flop};
}

TEST(SelectionPanelTest, FeedthroughLinesWithFlagsDistanceDeviationAndReversals) {
  ViewerFeedthrough ft = chain_of({cell("u1", "BUFX2", false)});
  ft.close_violation = true;
  ft.backtrack_violation = true;
  ft.dist_um = 48.1234567;
  ft.deviation_pct = -3.24;
  ft.actual_um = 12.54;
  ft.ideal_um = 13.0;
  ft.n_backtracks = 1;
  ft.backtrack_wasted_um = 0.6000000000000001;
  const FeedthroughPanelText text = feedthrough_panel_text(ft, 2000);
  EXPECT_EQ(text.title, "ft_0002   \u25CF close  \u25CF backtrack");
  EXPECT_EQ(text.in_line, "In  ft_0002_in @ 0.0, 2.5 um (W)");
  EXPECT_EQ(text.out_line, "Out ft_0002_out @ 100.0, 6.2 um (E)");
  // The close flag adds the words after the dash; without it the line ends at the unit, as the
  // next test shows.
  EXPECT_EQ(text.distance, "Manhattan distance: 48.1 um \u2014 below close-pair limit");
  EXPECT_EQ(text.deviation, "Routed 12.5um vs ideal 13.0um (-3.2%)");
  EXPECT_EQ(text.reversals, "1 same-layer reversal (0.6um dead wire)");
  EXPECT_EQ(text.chain_caption, "Relay chain (1 cell)");
}

TEST(SelectionPanelTest, DeviationSignsAndOptionalLines) {
  ViewerFeedthrough ft = chain_of({});
  // Zero units per micron falls back to 1000 instead of dividing by zero: the in pin's y of 5000
  // reads 5.0 um.
  FeedthroughPanelText text = feedthrough_panel_text(ft, 0);
  EXPECT_EQ(text.title, "ft_0002");
  EXPECT_EQ(text.in_line, "In  ft_0002_in @ 0.0, 5.0 um (W)");
  EXPECT_EQ(text.distance, "");
  EXPECT_EQ(text.deviation, "");
  EXPECT_EQ(text.reversals, "");
  EXPECT_EQ(text.chain_caption, "Relay chain (0 cells \u2014 direct net)");
  // The deviation alone brings the line up, and the two lengths not yet set read 0.0. A positive
  // deviation carries an explicit plus sign, infinity included.
  ft.deviation_pct = 12.0;
  EXPECT_EQ(feedthrough_panel_text(ft, 1000).deviation,
            "Routed 0.0um vs ideal 0.0um (+12.0%)");
  ft.deviation_pct = std::numeric_limits<double>::infinity();
  ft.actual_um = 12.5;
  ft.ideal_um = 0.0;
  EXPECT_EQ(feedthrough_panel_text(ft, 1000).deviation,
            "Routed 12.5um vs ideal 0.0um (+inf%)");
  ft.n_backtracks = 3;
  ft.dist_um = 20.0;
  text = feedthrough_panel_text(ft, 1000);
  EXPECT_EQ(text.reversals, "3 same-layer reversals (0.0um dead wire)");
  EXPECT_EQ(text.distance, "Manhattan distance: 20.0 um");
}

TEST(SelectionPanelTest, NotANumberIsWrittenNanWhateverItsSign) {
  // C-style formatting can print a NaN with its sign bit set as "-nan", so both signs are tried
  // and must read the same. Infinity, in contrast, keeps its sign.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ViewerFeedthrough ft = chain_of({});
  ft.dist_um = -nan;
  ft.deviation_pct = nan;
  ft.actual_um = -nan;
  ft.ideal_um = 13.0;
  ft.n_backtracks = 1;
  ft.backtrack_wasted_um = -nan;
  const FeedthroughPanelText text = feedthrough_panel_text(ft, 1000);
  EXPECT_EQ(text.distance, "Manhattan distance: nan um");
  EXPECT_EQ(text.deviation, "Routed nanum vs ideal 13.0um (nan%)");
  EXPECT_EQ(text.reversals, "1 same-layer reversal (nanum dead wire)");
  ViewerCell odd = cell("u1", "BUFX2", false);
  odd.w = -nan;
  odd.h = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(cell_panel_text(odd, {}, 1000).size_line, "Size   nan x -inf um");
}

TEST(SelectionPanelTest, ChipsAndNavigationAlongTheChain) {
  const ViewerFeedthrough ft =
      chain_of({cell("u1", "BUFX2", false), cell("u2", "DFFX1", true),
                cell("u3", "INVX1", false)});
  EXPECT_EQ(chain_chips(ft), (std::vector<ChainChip>{{"IN", "#1f3d2c"},
                                                     {"BUFX2", "#12283a"},
                                                     {"DFFX1", "#3a2a10"},
                                                     {"INVX1", "#12283a"},
                                                     {"OUT", "#1f3d2c"}}));
  // Positions count chips, not cells: 0 is IN, 1 to 3 are the cells and 4 is OUT. From 0 the flop
  // at position 2 lies ahead.
  EXPECT_EQ(chain_navigation(ft, 0),
            (ChainNavigation{.prev = false, .next_flop = true, .next = true}));
  // Position 2 is the flop itself, and next_flop looks only further along, so it is false here.
  EXPECT_EQ(chain_navigation(ft, 2),
            (ChainNavigation{.prev = true, .next_flop = false, .next = true}));
  EXPECT_EQ(chain_navigation(ft, 4),
            (ChainNavigation{.prev = true, .next_flop = false, .next = false}));
  EXPECT_EQ(chain_chips(chain_of({})).size(), 2u);
}

TEST(SelectionPanelTest, CellLinesAndTheChainItSitsOn) {
  const std::vector<ViewerFeedthrough> fts = {
      chain_of({cell("u1", "BUFX2", false), cell("u2", "DFFX1", true)})};
  const CellToChain chains = build_cell_to_chain(fts);
  // Index 1 in the chain is reported as hop 2, since hops count from one. At 2000 units per um, x
  // 3000 gives 1.5 and width 1200 gives 0.60.
  const CellPanelText relay = cell_panel_text(fts[0].relay_chain[1], chains, 2000);
  EXPECT_EQ(relay.title, "u2");
  EXPECT_EQ(relay.type_line, "Type   DFFX1");
  EXPECT_EQ(relay.role_line, "Role   Repeater flop");
  EXPECT_EQ(relay.pos_line, "Pos    1.5, 0.5 um");
  EXPECT_EQ(relay.size_line, "Size   0.60 x 2.00 um");
  EXPECT_EQ(relay.chain_line, "Relay hop 2 on ft_0002  (click to open)");
  EXPECT_EQ(relay.owner, std::optional<std::string>("ft_0002"));
  const CellPanelText filler = cell_panel_text(cell("f1", "INVX1", false), chains, 1000);
  EXPECT_EQ(filler.role_line, "Role   Combinational relay");
  EXPECT_EQ(filler.chain_line,
            "Not on any feedthrough relay chain (placement filler cell).");
  EXPECT_EQ(filler.owner, std::nullopt);
}

}  // namespace
}  // namespace tavrin
