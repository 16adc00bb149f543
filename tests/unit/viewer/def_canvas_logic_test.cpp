/*
 * Checks the drawing logic of the canvas that needs no window: coordinate conversion and fitting,
 * ruler steps and ticks, colours, which feedthroughs to show, text search, and walking a relay
 * chain. These are free functions over plain data, so most tests build small feedthroughs with the
 * helpers below and compare results directly. Several results hold pointers into the caller's
 * vectors or chains, which therefore have to outlive them and stay unmoved.
 */
#include "viewer/def_canvas_logic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::ElementsAre;

ViewerFeedthrough make_ft(std::string id,
                          bool close = false,
                          bool dev = false,
                          bool backtrack = false) {
  ViewerFeedthrough ft;
  // Both pin names are built from id before it is moved into ft.id; after the move its content is
  // unspecified.
  ft.in_pin = id + "_in";
  ft.out_pin = id + "_out";
  ft.id = std::move(id);
  ft.close_violation = close;
  ft.dev_violation = dev;
  ft.backtrack_violation = backtrack;
  return ft;
}

// The type name follows the flop flag, so the two cannot disagree in a chain.
ViewerCell relay(std::string inst, bool flop) {
  return {.inst = std::move(inst), .type = flop ? "DFFX1" : "BUFX2", .flop = flop};
}

// Maps the returned pointers to ids in their order, so tests can compare both content and
// sequence.
std::vector<std::string> ids(const std::vector<const ViewerFeedthrough*>& fts) {
  std::vector<std::string> out;
  for (const ViewerFeedthrough* ft : fts) {
    out.push_back(ft->id);
  }
  return out;
}

TEST(WorldScreenTest, ScreenYPointsDown) {
  // x = 100 * 0.5 + 10 = 60, and y = 300 - 200 * 0.5 = 200: a larger world y moves up the screen.
  const RealPoint s = w2s(100, 200, 0.5, 10, 300);
  EXPECT_DOUBLE_EQ(s.x, 60.0);
  EXPECT_DOUBLE_EQ(s.y, 200.0);
}

TEST(WorldScreenTest, RoundTripReturnsStartingPoint) {
  const ViewTransform views[] = {
      {0.00082, 40.0, 555.0}, {3.5, -20.0, 7.0}, {-2.0, 1.0, 1.0}};
  for (const ViewTransform& view : views) {
    for (const RealPoint p :
         {RealPoint{0, 0}, RealPoint{123456, -98765}, RealPoint{-3, 7.25}}) {
      SCOPED_TRACE(view.scale);
      const RealPoint s = w2s(p.x, p.y, view);
      const RealPoint w = s2w(s.x, s.y, view);
      // The tolerance grows with the coordinate, since rounding error does as well. The added 1
      // keeps it above zero for the point (0, 0).
      EXPECT_NEAR(w.x, p.x, 1e-6 * (1 + std::abs(p.x)));
      EXPECT_NEAR(w.y, p.y, 1e-6 * (1 + std::abs(p.y)));
    }
  }
}

struct FitCase {
  const char* name;
  double x0, y0, x1, y1, width, height, pad;
  double scale, ox, oy;
  friend void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }
};

// A box without size gets the scale of a 1 DBU box, min(820, 620) = 620, while its offsets still
// centre the point 5. A 60 pixel canvas has nothing left after 2 * 40 of padding, so the scale
// falls back to 1.0; the 100 DBU box is still centred, with ox = (60 - 100) / 2 = -20 and oy = -20
// + 100 = 80.
const FitCase FIT_CASES[] = {
    {"DieIntoCanvas", 0, 0, 1000000, 500000, 900, 700, 40, 0.00082, 40.0, 555.0},
    {"ZeroSizeBoxCountsAsOneDbu", 5, 5, 5, 5, 900, 700, 40, 620.0, 450.0 - 5 * 620.0,
     350.0 + 5 * 620.0},
    {"CanvasNoLargerThanPadFallsBack", 0, 0, 100, 100, 60, 60, 40, 1.0, -20.0, 80.0},
};

class FitScaleOffsetTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitScaleOffsetTest, Fits) {
  const FitCase& c = GetParam();
  const ViewTransform v =
      fit_scale_offset(c.x0, c.y0, c.x1, c.y1, c.width, c.height, c.pad);
  EXPECT_DOUBLE_EQ(v.scale, c.scale);
  EXPECT_NEAR(v.ox, c.ox, 1e-9);
  EXPECT_NEAR(v.oy, c.oy, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Fit,
                         FitScaleOffsetTest,
                         testing::ValuesIn(FIT_CASES),
                         [](const testing::TestParamInfo<FitCase>& info) {
                           return std::string(info.param.name);
                         });

// Follows the point through both functions: 5 * 620 + (450 - 5 * 620) = 450, so the special scale
// for an empty box does not shift it off centre.
TEST(FitScaleOffsetTest, ZeroSizeBoxLandsOnCanvasCentre) {
  const ViewTransform v = fit_scale_offset(5, 5, 5, 5, 900, 700);
  const RealPoint s = w2s(5, 5, v);
  EXPECT_NEAR(s.x, 450.0, 1e-9);
  EXPECT_NEAR(s.y, 350.0, 1e-9);
}

TEST(NiceRulerStepTest, RoundsUpToOneTwoFive) {
  struct Row {
    double span;
    int target;
    double step;
  };
  // The raw step span / target is rounded up to 1, 2 or 5 times a power of ten: 1234 / 10 = 123.4
  // gives 200, and 3000 / 10 = 300 gives 500. An exact 100 stays 100. A span or target that is not
  // positive gives 1.0, which keeps the step usable as a divisor.
  const Row rows[] = {{1000, 10, 100},  {1234, 10, 200}, {3000, 10, 500},
                      {7000, 10, 1000}, {0.5, 10, 0.05}, {0, 10, 1.0},
                      {-5, 10, 1.0},    {1000, 0, 1.0},  {1097.6, 10, 200}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.span << " / " << row.target);
    EXPECT_DOUBLE_EQ(nice_ruler_step(row.span, row.target), row.step);
  }
  EXPECT_DOUBLE_EQ(nice_ruler_step(1000), 100.0);
}

TEST(RulerTickValuesTest, MultiplesOfStepWithinRange) {
  // Ticks sit on multiples of the step, not at the range start: the first multiple at or above
  // -12.3 is -10.
  EXPECT_THAT(ruler_tick_values(-12.3, 57.9, 10),
              ElementsAre(-10, 0, 10, 20, 30, 40, 50));
}

TEST(RulerTickValuesTest, ToleranceKeepsTheLastTickAndValuesAreRounded) {
  const std::vector<double> ticks = ruler_tick_values(0, 1, 0.1);
  ASSERT_EQ(ticks.size(), 11u);
  // Ten additions of 0.1 give 0.9999999999999999, so this exact comparison depends on rounding
  // too.
  EXPECT_EQ(ticks.back(), 1.0);
  // Repeated addition drifts (0.30000000000000004); rounding to 6 decimals removes it.
  EXPECT_EQ(ticks[3], 0.3);
}

// A step of zero or less would never reach the end of the range, and a reversed range holds no
// values; both give an empty result.
TEST(RulerTickValuesTest, EmptyForBadStepOrRange) {
  EXPECT_TRUE(ruler_tick_values(0, 10, 0).empty());
  EXPECT_TRUE(ruler_tick_values(0, 10, -1).empty());
  EXPECT_TRUE(ruler_tick_values(10, 0, 1).empty());
}

TEST(RulerTickValuesTest, CappedAtTenThousandValues) {
  // This range would hold a billion and one ticks; the cap bounds both memory and drawing time.
  EXPECT_EQ(ruler_tick_values(0, 1e9, 1).size(), 10000u);
}

// Feeds the chosen step into the tick function: 1097.6 / 10 = 109.76 becomes 200, and the first
// multiple above -48.8 is 0.
TEST(RulerTickValuesTest, ViewerRulerOfFittedDie) {
  const double step = nice_ruler_step(1048.8 - (-48.8), 10);
  EXPECT_THAT(ruler_tick_values(-48.8, 1048.8, step),
              ElementsAre(0, 200, 400, 600, 800, 1000));
}

TEST(StatusColorTest, FirstMatchingFlagWins) {
  struct Row {
    bool close, dev, backtrack;
    const char* color;
  };
  // Close and deviation together have a colour of their own, so that pair must be tested before
  // either flag alone. Backtracking shows its colour just when neither of the others is set.
  const Row rows[] = {
      {true, true, false, "#9333ea"},  {true, true, true, "#9333ea"},
      {true, false, false, "#dc2626"}, {true, false, true, "#dc2626"},
      {false, true, false, "#ea580c"}, {false, true, true, "#ea580c"},
      {false, false, true, "#0d9488"}, {false, false, false, "#64748b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.color);
    EXPECT_EQ(status_color(make_ft("f", row.close, row.dev, row.backtrack)), row.color);
  }
}

TEST(TypeColorTest, HashedHueColours) {
  EXPECT_EQ(type_color(""), "#ab2a2a");
  EXPECT_EQ(type_color("DFFX1"), "#ab8b2a");
  EXPECT_EQ(type_color("INVX1"), "#2a8dab");
  EXPECT_EQ(type_color("c\xc3\xa9ll"), "#ab7c2a");  // hashed by code point, not byte
  // The last four bytes form a single code point.
  EXPECT_EQ(type_color("x\xf0\x9f\x98\x80"), "#3bab2a");
}

TEST(TypeColorTest, SecondCallComesFromTheCache) {
  const std::string_view first = type_color("NAND2X1");
  const std::string_view second = type_color("NAND2X1");
  EXPECT_EQ(first, second);
  // Equal text would not prove caching, so the addresses are compared. As the function returns a
  // view, the cached string has to stay in place between calls.
  EXPECT_EQ(first.data(), second.data());  // the same cached string
}

TEST(TypeColorTest, ChannelsStayReadable) {
  for (const char* name : {"a", "BUFX2", "SDFFRX4", "x_y_z", "\xc3\xa9t\xc3\xa9"}) {
    const std::string_view color = type_color(name);
    // The substr calls below need the full seven characters, a # and three pairs of hex digits.
    ASSERT_EQ(color.size(), 7u);
    for (int c = 0; c < 3; ++c) {
      // Pair c starts at 1 + 2 * c, past the # sign. "#ab8b2a" reads as 171, 139 and 42, which
      // touches both limits of the range.
      const int channel = std::stoi(std::string(color.substr(1 + 2 * c, 2)), nullptr, 16);
      EXPECT_GE(channel, 42) << name;
      EXPECT_LE(channel, 171) << name;
    }
  }
}

TEST(CellFillTest, ByMode) {
  const ViewerCell flop{.inst = "u1", .type = "DFFX1", .flop = true};
  const ViewerCell combo{.inst = "u2", .type = "INVX1", .flop = false};
  EXPECT_EQ(cell_fill(flop, "combo_vs_flop"), "#d97706");
  EXPECT_EQ(cell_fill(combo, "combo_vs_flop"), "#2563eb");
  // In this mode the fill is the hashed colour of the type name, and the flop flag plays no part.
  EXPECT_EQ(cell_fill(flop, "cell_type"), "#ab8b2a");
  EXPECT_EQ(cell_fill(combo, "cell_type"), "#2a8dab");
  EXPECT_EQ(cell_fill(flop, "uniform"), "#94a3b8");
  // An unknown mode falls back to the uniform colour instead of failing.
  EXPECT_EQ(cell_fill(flop, "no_such_mode"), "#94a3b8");
}

class VisibleFeedthroughsTest : public testing::Test {
 protected:
  // One entry per flag: a is close, c deviates, d backtracks, and b has none. The toggles in the
  // calls below come in the order close, deviation, backtrack, routes, followed by the optional
  // selected entry.
  std::vector<ViewerFeedthrough> fts{make_ft("a", true), make_ft("b"),
                                     make_ft("c", false, true),
                                     make_ft("d", false, false, true)};
};

TEST_F(VisibleFeedthroughsTest, NothingOnAndNoSelectionIsEmpty) {
  EXPECT_TRUE(visible_feedthroughs(fts, false, false, false, false).empty());
}

TEST_F(VisibleFeedthroughsTest, NothingOnShowsOnlyTheSelection) {
  EXPECT_THAT(ids(visible_feedthroughs(fts, false, false, false, false, &fts[1])),
              ElementsAre("b"));
}

TEST_F(VisibleFeedthroughsTest, RoutesAloneShowEveryEntry) {
  EXPECT_THAT(ids(visible_feedthroughs(fts, false, false, false, true)),
              ElementsAre("a", "b", "c", "d"));
}

// With a violation toggle on, the routes toggle adds nothing: just a is listed, not all four.
TEST_F(VisibleFeedthroughsTest, ViolationToggleWinsOverRoutes) {
  EXPECT_THAT(ids(visible_feedthroughs(fts, true, false, false, true)), ElementsAre("a"));
}

TEST_F(VisibleFeedthroughsTest, AnyActiveFlagKeepsAnEntry) {
  EXPECT_THAT(ids(visible_feedthroughs(fts, true, true, true, false)),
              ElementsAre("a", "c", "d"));
}

TEST_F(VisibleFeedthroughsTest, SelectedNonViolatorComesLast) {
  // b precedes c in the input but is appended after the matches, so the selection is added on top
  // of the filter and not sorted into it.
  EXPECT_THAT(ids(visible_feedthroughs(fts, false, true, false, false, &fts[1])),
              ElementsAre("c", "b"));
}

TEST_F(VisibleFeedthroughsTest, SelectedViolatorIsNotListedTwice) {
  // c passes the deviation filter and is also selected, so it must be recognised as already
  // present.
  const auto visible = visible_feedthroughs(fts, false, true, false, false, &fts[2]);
  EXPECT_THAT(ids(visible), ElementsAre("c"));
  EXPECT_EQ(visible[0], &fts[2]);  // the caller's own entry, not a copy
}

TEST(SearchMatchesTest, TrimmedCaseInsensitiveSubstringOfIdOrPins) {
  std::vector<ViewerFeedthrough> fts;
  for (int i = 0; i < 40; ++i) {
    // Ids are padded to four digits, ft_0000 to ft_0039, so all forty contain "ft_00".
    fts.push_back(
        make_ft("ft_" + std::string(i < 10 ? "000" : "00") + std::to_string(i)));
  }
  fts.push_back(make_ft("other"));
  fts.back().in_pin = "X_FT_00Q";
  const auto hits = search_matches(fts, "  FT_00 \t");
  // Forty ids and the pin of "other" match, but the search stops at 25 in input order, which ends
  // at ft_0024.
  EXPECT_EQ(hits.size(), 25u);  // default limit
  EXPECT_EQ(hits.front()->id, "ft_0000");
  EXPECT_EQ(hits.back()->id, "ft_0024");

  // Only a pin name contains this text; in the numbered ids a digit follows _00. The next query
  // spans the id and the suffix of the out pin.
  EXPECT_THAT(ids(search_matches(fts, "_00q")), ElementsAre("other"));
  EXPECT_THAT(ids(search_matches(fts, "0039_OUT")), ElementsAre("ft_0039"));
  EXPECT_EQ(search_matches(fts, "ft_00", 3).size(), 3u);
}

TEST(SearchMatchesTest, LetterCaseIgnoredBeyondAscii) {
  std::vector<ViewerFeedthrough> fts{make_ft("c\xc3\xa9ll_6"), make_ft("cell_7")};
  // "C\u00c9LL" finds "c\u00e9ll" and not "cell".
  EXPECT_THAT(ids(search_matches(fts, "C\xc3\x89LL")), ElementsAre("c\xc3\xa9ll_6"));
}

// After trimming, both queries are empty. An empty text is a substring of any name, so without a
// special rule they would list everything.
TEST(SearchMatchesTest, BlankQueryMatchesNothing) {
  const std::vector<ViewerFeedthrough> fts{make_ft("ft_0001")};
  EXPECT_TRUE(search_matches(fts, "   ").empty());
  EXPECT_TRUE(search_matches(fts, "").empty());
}

TEST(FtSeqTest, InCellsOut) {
  ViewerFeedthrough ft = make_ft("f");
  ft.relay_chain = {relay("u1", false), relay("u2", true)};
  const std::vector<ChainSeqItem> seq = ft_seq(ft);
  ASSERT_EQ(seq.size(), 4u);
  EXPECT_EQ(seq[0].role, ChainRole::In);
  EXPECT_EQ(seq[1].role, ChainRole::Cell);
  // The item points at the cell inside the feedthrough's own chain, so the feedthrough must
  // outlive the sequence. idx counts within the chain, one less than the place in the sequence.
  EXPECT_EQ(seq[1].cell, &ft.relay_chain[0]);
  EXPECT_EQ(seq[1].idx, 0u);
  EXPECT_EQ(seq[2].idx, 1u);
  EXPECT_EQ(seq[3].role, ChainRole::Out);
}

TEST(FtSeqTest, DirectFeedthroughHasTwoItemsAndNoFlop) {
  const ViewerFeedthrough ft = make_ft("f");
  EXPECT_EQ(ft_seq(ft).size(), 2u);
  // The sequence has two items, so 2 and 3 lie past its end and must give no result rather than
  // read beyond it.
  for (std::size_t s = 0; s < 4; ++s) {
    EXPECT_FALSE(next_flop_index(ft, s).has_value());
  }
}

TEST(NextFlopIndexTest, StartsStrictlyAfterTheGivenIndex) {
  ViewerFeedthrough ft = make_ft("f");
  // Sequence: 0 IN, 1 buf, 2 flop, 3 buf, 4 flop, 5 OUT.
  ft.relay_chain = {relay("u1", false), relay("u2", true), relay("u3", false),
                    relay("u4", true)};
  // Indexes refer to the sequence, where the in pin is 0. Since the search starts after the given
  // index, feeding each result back moves forward: 0 to 2, 2 to 4, then nothing.
  EXPECT_EQ(next_flop_index(ft, 0), 2u);
  EXPECT_EQ(next_flop_index(ft, 1), 2u);
  EXPECT_EQ(next_flop_index(ft, 2), 4u);
  EXPECT_EQ(next_flop_index(ft, 3), 4u);
  EXPECT_FALSE(next_flop_index(ft, 4).has_value());
  EXPECT_FALSE(next_flop_index(ft, 5).has_value());
  EXPECT_FALSE(next_flop_index(ft, 100).has_value());
}

TEST(BuildCellToChainTest, LaterFeedthroughWins) {
  std::vector<ViewerFeedthrough> fts{make_ft("ft_a"), make_ft("ft_b")};
  fts[0].relay_chain = {relay("u1", false), relay("shared", true)};
  fts[1].relay_chain = {relay("shared", true)};
  const CellToChain map = build_cell_to_chain(fts);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("u1"), (ChainPosition{"ft_a", 0}));
  // In ft_a this cell sits at index 1. The later entry replaces the feedthrough id and the index
  // together, so the pair stays consistent.
  EXPECT_EQ(map.at("shared"), (ChainPosition{"ft_b", 0}));
}

}  // namespace
}  // namespace tavrin
