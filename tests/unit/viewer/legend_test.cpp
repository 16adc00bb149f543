/*
 * Checks that the legend and the canvas agree: feedthroughs built from three violation flags are
 * classified into five statuses, counted per legend row and compared with the colours used for
 * drawing. The rows keep a fixed order, so the tests address them by index, from close plus
 * deviation at 0 to no violation at 4.
 */
#include "viewer/legend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/def_canvas_logic.h"

namespace tavrin {
namespace {

ViewerFeedthrough flagged(bool close, bool dev, bool backtrack) {
  ViewerFeedthrough ft;
  ft.close_violation = close;
  ft.dev_violation = dev;
  ft.backtrack_violation = backtrack;
  return ft;
}

TEST(LegendTest, RowsInStatusOrderWithTheViewersColoursAndMeanings) {
  // Without a design there are still five rows, each with its colour and meaning and a count of
  // zero.
  const std::array<LegendEntry, 5> rows = legend_entries(nullptr);
  const std::array<LegendEntry, 5> expected = {{
      {FtStatus::CloseAndDev, 0x9333ea, "Close-pair + routing deviation", 0},
      {FtStatus::Close, 0xdc2626, "Close-pair violation", 0},
      {FtStatus::Dev, 0xea580c, "Routing deviation", 0},
      {FtStatus::Backtrack, 0x0d9488, "Backtracking route only", 0},
      {FtStatus::Clean, 0x64748b, "No violation", 0},
  }};
  EXPECT_EQ(rows, expected);
}

TEST(LegendTest, EveryFlagCombinationIsCountedUnderTheColourItIsDrawnIn) {
  std::vector<ViewerFeedthrough> all;
  for (int bits = 0; bits < 8; ++bits) {
    // Bit 0 sets close, bit 1 dev and bit 2 backtrack, so bits = 5 gives close plus backtrack.
    all.push_back(flagged(bits & 1, bits & 2, bits & 4));
  }
  all.push_back(flagged(true, false, false));
  const std::array<LegendEntry, 5> rows = legend_entries(all);
  std::size_t total = 0;
  for (const LegendEntry& row : rows) {
    total += row.count;
  }
  // Each feedthrough falls into one row even when several flags are set: 2 + 3 + 2 + 1 + 1 = 9,
  // the eight combinations plus the extra one.
  EXPECT_EQ(total, all.size());
  EXPECT_EQ(rows[0].count, 2u);  // close+dev, close+dev+backtrack
  EXPECT_EQ(rows[1].count, 3u);  // close, close+backtrack, and the extra close
  EXPECT_EQ(rows[2].count, 2u);  // dev, dev+backtrack
  EXPECT_EQ(rows[3].count, 1u);  // backtrack alone
  EXPECT_EQ(rows[4].count, 1u);  // none
  // The legend's colour comes from the status value, the drawn one from a parsed colour string.
  // The two paths must match for each flag combination.
  for (const ViewerFeedthrough& ft : all) {
    EXPECT_EQ(status_colour(ft_status(ft)), parse_colour(status_color(ft)));
  }
}

TEST(LegendTest, HighlightColoursAreTheirViolatorsColours) {
  EXPECT_EQ(highlight_colour(Highlight::Close), 0xdc2626u);
  EXPECT_EQ(highlight_colour(Highlight::Dev), 0xea580cu);
  EXPECT_EQ(highlight_colour(Highlight::Backtrack), 0x0d9488u);
}

TEST(LegendTest, ADesignsCountsComeFromItsFeedthroughs) {
  ViewerData data;
  data.feedthroughs = {flagged(false, false, true), flagged(false, false, false)};
  const std::array<LegendEntry, 5> rows = legend_entries(&data);
  EXPECT_EQ(rows[3].count, 1u);
  EXPECT_EQ(rows[4].count, 1u);
}

}  // namespace
}  // namespace tavrin
