/*
 * Checks the texts of the control strip: design statistics, violation counts with their limits,
 * and search result lines. Each function turns viewer data into finished strings, so the tests
 * fill in just the fields that matter and compare the exact text, including rounding and the
 * fallbacks for absent values.
 */
#include "viewer/control_strip.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(ControlStripTest, DesignStatsFromTheCensusOrTheEntries) {
  ViewerData data;
  data.die = {.x0 = 0, .y0 = 0, .x1 = 1234567, .y1 = 765432, .units = 1000};
  data.components.resize(3);
  data.feedthroughs.resize(2);
  // Without a census the counts come from the sizes of the two lists. Those do not tell combo,
  // flop and relay cells apart here, so dashes stand in. 1234.567 um rounds to 1235.
  EXPECT_EQ(design_stats(data), (DesignStats{.die = "1235 x 765 um",
                                             .feedthroughs = "2",
                                             .cells = "3",
                                             .combo = "-",
                                             .flop = "-",
                                             .relay = "-"}));
  data.census = ViewerCensus{.n_feedthroughs = 7,
                             .n_stdcells_total = 9,
                             .n_stdcells_combo = 6,
                             .n_stdcells_flop = 3,
                             .n_relay_cells = 4,
                             .n_repeater_flops = 1,
                             .n_relay_combo = 3};
  // The census now wins over the list sizes, 7 against 2. Zero units are read as 1000 per micron,
  // so the die text does not change.
  data.die.units = 0;
  EXPECT_EQ(design_stats(data), (DesignStats{.die = "1235 x 765 um",
                                             .feedthroughs = "7",
                                             .cells = "9",
                                             .combo = "6",
                                             .flop = "3",
                                             .relay = "4 (3 combo / 1 repeater flop)"}));
}

TEST(ControlStripTest, HighlightCountsAndLimits) {
  ViewerData data;
  data.feedthroughs.resize(3);
  // This entry carries two flags and is counted under both, so the three counts may add up to more
  // than the number of flagged entries.
  data.feedthroughs[0].close_violation = true;
  data.feedthroughs[0].backtrack_violation = true;
  data.feedthroughs[2].dev_violation = true;
  data.close_limit_um = 123.456;
  data.deviation_pct_threshold = 10.0;
  const HighlightTexts texts = highlight_texts(data);
  EXPECT_EQ(texts.close, "\u25CF Close-pair violations   1 / 3");
  EXPECT_EQ(texts.dev, "\u25CF Routing deviation   1 / 3");
  EXPECT_EQ(texts.backtrack, "\u25CF Backtracking routes   1 / 3");
  EXPECT_EQ(texts.limits, "close-pair limit: 123um  \u00B7  deviation limit: +10.0%");
  // An absent close limit is shown as 0um. The close limit has no decimals, the deviation limit
  // has one and a plus sign.
  data.close_limit_um.reset();
  data.deviation_pct_threshold = 7.5;
  EXPECT_EQ(highlight_texts(data).limits,
            "close-pair limit: 0um  \u00B7  deviation limit: +7.5%");
}

TEST(ControlStripTest, SearchLinesListSidesAndFlags) {
  ViewerFeedthrough ft;
  ft.id = "ft_0007";
  ft.entry_side = "W";
  ft.exit_side = "N";
  // Without flags the brackets are left out altogether; with several, the names are joined by
  // commas.
  EXPECT_EQ(search_result_line(ft), "ft_0007 (W\u2192N)");
  ft.close_violation = true;
  ft.backtrack_violation = true;
  EXPECT_EQ(search_result_line(ft), "ft_0007 (W\u2192N)  [close, backtrack]");
}

}  // namespace
}  // namespace tavrin
