/*
 * Pins down the short texts around the viewer canvas: design values, highlight buttons, the limits
 * line, search labels and display options, together with the flag changes that a colour mode
 * makes. Several of these functions take a pointer to the loaded data, and null stands for the
 * state before a load. The tests mostly run tables of inputs and exact strings, with the expected
 * text as the trace so that a failing row can be recognised. Two helpers supply a small design
 * whose counts are easy to check by hand.
 */
#include "viewer/strip_texts.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace tavrin {
namespace {

using Values = std::array<std::string, 6>;

// Builds an entry with just an id, W to E sides and the three violation flags, which is what the
// counts and search labels depend on.
ViewerFeedthrough feedthrough(std::string id, bool close, bool dev, bool backtrack) {
  ViewerFeedthrough ft;
  ft.id = std::move(id);
  ft.entry_side = "W";
  ft.exit_side = "E";
  ft.close_violation = close;
  ft.dev_violation = dev;
  ft.backtrack_violation = backtrack;
  return ft;
}

// A 1234567 x 765432 DBU die with three feedthroughs and two cells.
ViewerData design() {
  ViewerData data;
  data.die = {.x0 = 0, .y0 = 0, .x1 = 1234567, .y1 = 765432, .units = 1000};
  data.components = {{.inst = "u1", .type = "BUFX2"}, {.inst = "u2", .type = "DFFX1"}};
  // The flags overlap on purpose: close is set twice, dev once and backtrack once, so the flags
  // sum to 4 while there are 3 feedthroughs.
  data.feedthroughs = {feedthrough("ft_0001", true, false, true),
                       feedthrough("ft_0002", true, true, false),
                       feedthrough("ft_0003", false, false, false)};
  return data;
}

TEST(DesignValuesTest, EveryValueIsADashBeforeALoad) {
  EXPECT_EQ(design_values(nullptr), (Values{"-", "-", "-", "-", "-", "-"}));
}

TEST(DesignValuesTest, CensusCountsAndTheRelayLine) {
  ViewerData data = design();
  // The census numbers differ from the list sizes (120 against 3 feedthroughs, 5000 against 2
  // cells), which proves that the census wins when it is present.
  data.census = ViewerCensus{.n_feedthroughs = 120,
                             .n_stdcells_total = 5000,
                             .n_stdcells_combo = 4200,
                             .n_stdcells_flop = 800,
                             .n_relay_cells = 37,
                             .n_repeater_flops = 12,
                             .n_relay_combo = 25};
  EXPECT_EQ(design_values(&data), (Values{"1235 x 765 um", "120", "5000", "4200", "800",
                                          "37 (25 combo / 12 repeater flop)"}));
}

TEST(DesignValuesTest, WithoutCensusCountsTheEntries) {
  const ViewerData data = design();
  EXPECT_EQ(design_values(&data), (Values{"1235 x 765 um", "3", "2", "-", "-", "-"}));
}

TEST(DesignValuesTest, PartialCensusFallsBackPerRow) {
  ViewerData data = design();
  // Each missing count falls back separately: feedthroughs and total cells use the list sizes, the
  // combo count becomes a dash, and the relay breakdown prints 0 for its missing parts. The flop
  // count of 0 is present, so it must show as 0 and not as a dash.
  data.census = ViewerCensus{.n_stdcells_flop = 0, .n_relay_cells = 4};
  EXPECT_EQ(design_values(&data), (Values{"1235 x 765 um", "3", "2", "-", "0",
                                          "4 (0 combo / 0 repeater flop)"}));
}

TEST(DesignValuesTest, DieSizeInMicronsOfTheDieUnits) {
  struct Case {
    ViewerDie die;
    const char* expected;
  };
  // Exact halves round to the even neighbour: 2500 DBU at 1000 per micron is 2.5 and shows 2,
  // while 3500 is 3.5 and shows 4. Units of 0 act as 1000, so the second row spans 3500 by 500 DBU
  // and shows 4 x 0.
  const Case cases[] = {
      {{.x0 = 0, .y0 = 0, .x1 = 200000, .y1 = 100000, .units = 2000}, "100 x 50 um"},
      {{.x0 = -1000, .y0 = 500, .x1 = 2500, .y1 = 1000, .units = 0}, "4 x 0 um"},
      {{.x0 = 0, .y0 = 0, .x1 = 2500, .y1 = 3500, .units = 1000}, "2 x 4 um"},
      {{.x0 = 7, .y0 = 7, .x1 = 7, .y1 = 7, .units = 1000}, "0 x 0 um"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ViewerData data;
    data.die = c.die;
    EXPECT_EQ(design_values(&data)[0], c.expected);
  }
}

TEST(HighlightTextsTest, PlainTitlesBeforeALoad) {
  EXPECT_EQ(highlight_button_text(Highlight::Close, nullptr), "Close-pair violations");
  EXPECT_EQ(highlight_button_text(Highlight::Dev, nullptr), "Routing deviation");
  EXPECT_EQ(highlight_button_text(Highlight::Backtrack, nullptr), "Backtracking routes");
}

TEST(HighlightTextsTest, CountsOfFlaggedFeedthroughsAfterALoad) {
  const ViewerData data = design();
  // The total is the number of feedthroughs, not the sum of the flags.
  EXPECT_EQ(highlight_counts(data.feedthroughs),
            (HighlightCounts{.close = 2, .dev = 1, .backtrack = 1, .total = 3}));
  EXPECT_EQ(highlight_button_text(Highlight::Close, &data),
            "\u25cf Close-pair violations   2 / 3");
  EXPECT_EQ(highlight_button_text(Highlight::Dev, &data),
            "\u25cf Routing deviation   1 / 3");
  EXPECT_EQ(highlight_button_text(Highlight::Backtrack, &data),
            "\u25cf Backtracking routes   1 / 3");
  // A loaded design without feedthroughs still gets the dot and the count, unlike the null case,
  // which shows the plain title.
  const ViewerData empty;
  EXPECT_EQ(highlight_button_text(Highlight::Dev, &empty),
            "\u25cf Routing deviation   0 / 0");
}

TEST(HighlightTextsTest, EachToggleSwitchesItsOwnFlag) {
  for (const Highlight h : HIGHLIGHTS) {
    DisplayFlags flags;
    // The call binds tighter than the member pointer operator, so this clears the flag that
    // highlight_flag returns. The checks below also require the other two flags to be on by
    // default.
    flags.*highlight_flag(h) = false;
    EXPECT_EQ(flags.close, h != Highlight::Close);
    EXPECT_EQ(flags.dev, h != Highlight::Dev);
    EXPECT_EQ(flags.backtrack, h != Highlight::Backtrack);
  }
}

TEST(LimitsLineTest, EmptyBeforeALoadAndFormattedAfter) {
  EXPECT_EQ(limits_line(nullptr), "");
  struct Case {
    std::optional<double> close_limit;
    std::optional<double> threshold;
    const char* expected;
  };
  // Missing limits print as zero. The close limit is rounded to a whole number with halves going
  // to even, so 99.5 gives 100 and 2.5 gives 2. A very large threshold switches to exponent form
  // and then has no decimal part.
  const Case cases[] = {
      {123.456, 10.0, "close-pair limit: 123um  \u00b7  deviation limit: +10.0%"},
      {99.5, 12.5, "close-pair limit: 100um  \u00b7  deviation limit: +12.5%"},
      {std::nullopt, std::nullopt,
       "close-pair limit: 0um  \u00b7  deviation limit: +0.0%"},
      {2.5, 0.1, "close-pair limit: 2um  \u00b7  deviation limit: +0.1%"},
      {1e6, 1e16, "close-pair limit: 1000000um  \u00b7  deviation limit: +1e+16%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ViewerData data;
    data.close_limit_um = c.close_limit;
    data.deviation_pct_threshold = c.threshold;
    EXPECT_EQ(limits_line(&data), c.expected);
  }
}

TEST(SearchResultLabelTest, IdSidesAndFlagsInCheckOrder) {
  struct Case {
    bool close, dev, backtrack;
    const char* expected;
  };
  const Case cases[] = {
      {false, false, false, "ft_0007 (W\u2192E)"},
      {true, false, true, "ft_0007 (W\u2192E)  [close, backtrack]"},
      {false, true, false, "ft_0007 (W\u2192E)  [dev]"},
      {true, true, true, "ft_0007 (W\u2192E)  [close, dev, backtrack]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(search_result_label(feedthrough("ft_0007", c.close, c.dev, c.backtrack)),
              c.expected);
  }
  ViewerFeedthrough ft = feedthrough("ft_0009", false, false, false);
  ft.entry_side = "S";
  ft.exit_side = "N";
  EXPECT_EQ(search_result_label(ft), "ft_0009 (S\u2192N)");
}

TEST(ColorModeTest, NonUniformModesShowTheCellsUniformKeepsThem) {
  // Cells are off by default, so the uniform mode has to leave them off here and leave them on for
  // the second object.
  DisplayFlags hidden;
  EXPECT_FALSE(flags_for_color_mode(hidden, "uniform").cells);
  EXPECT_TRUE(flags_for_color_mode(hidden, "cell_type").cells);
  EXPECT_TRUE(flags_for_color_mode(hidden, "combo_vs_flop").cells);
  DisplayFlags shown;
  shown.cells = true;
  EXPECT_TRUE(flags_for_color_mode(shown, "uniform").cells);
  // Nothing else changes.
  DisplayFlags other = hidden;
  // Both flags are moved away from their defaults, so a result built from fresh defaults would
  // fail the comparison.
  other.routes = true;
  other.close = false;
  DisplayFlags expected = other;
  expected.cells = true;
  EXPECT_EQ(flags_for_color_mode(other, "cell_type"), expected);
}

TEST(DisplayOptionsTest, TextsAndFlagsInStripOrder) {
  const char* labels[] = {"Standard cells", "Routed nets (all, faint)",
                          "Ideal Manhattan line (selected)",
                          "Pin name labels (zoomed in)"};
  bool DisplayFlags::*flags[] = {&DisplayFlags::cells, &DisplayFlags::routes,
                                 &DisplayFlags::ideal, &DisplayFlags::pinlabels};
  // The loop bound comes from DISPLAY_OPTIONS, so a new option needs an entry at the same position
  // in both local arrays.
  for (std::size_t i = 0; i < DISPLAY_OPTIONS.size(); ++i) {
    EXPECT_EQ(DISPLAY_OPTIONS[i].label, labels[i]);
    EXPECT_EQ(DISPLAY_OPTIONS[i].flag, flags[i]);
  }
}

}  // namespace
}  // namespace tavrin
