/*
 * Feeds a LibertyBuilder one call at a time, with no library text to parse, and checks the Library
 * that comes out. The calls follow one order: begin_cell, then the cell's pins and state groups,
 * then end_cell, and finish last to hand over the result. Between them the tests fix what the
 * builder must remember and what it must forget: strings are copied, repeated names replace, and
 * state from one cell does not reach the next. A library with no cell makes finish throw a
 * ReadError instead.
 */
#include "readers/liberty_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/read_error.h"

namespace tavrin {
namespace {

using testing::ElementsAre;

// Lists the keys in the map's own iteration order without sorting, so ElementsAre on the result
// checks order as well as content.
std::vector<std::string> keys_of(const auto& map) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map) out.emplace_back(k);
  return out;
}

TEST(LibertyBuilderTest, CopiesNamesAndValuesOutOfTheText) {
  // The views below are cut by offset: "lib" at 0, "cellX" at 4, "A" at 10, "input" at 12 and "!A"
  // at 18.
  std::string text = "lib cellX A input !A";
  LibertyBuilder builder("mem.lib");
  builder.set_library_name(std::string_view(text).substr(0, 3));
  builder.begin_cell(std::string_view(text).substr(4, 5));
  builder.add_pin(std::string_view(text).substr(10, 1),
                  {.direction = std::string_view(text).substr(12, 5),
                   .function = std::string_view(text).substr(18, 2)});
  builder.end_cell();
  // Overwrites the text at the same length before finish runs. A builder that had kept views
  // instead of copies would now give "###" for the library name.
  text.assign(text.size(), '#');
  const Library lib = builder.finish();
  EXPECT_EQ(lib.name, "lib");
  EXPECT_THAT(keys_of(lib.cells), ElementsAre("cellX"));
  const LibPin& pin = lib.cells.at("cellX").pins.at("A");
  EXPECT_EQ(pin.name, "A");
  EXPECT_EQ(pin.direction, "input");
  EXPECT_EQ(pin.function, "!A");
}

// The second "A" starts from nothing: X and Y of the first are gone and Z alone is left, so pins
// are not merged. The key stays ahead of "B", where the first "A" put it.
TEST(LibertyBuilderTest, LaterCellOrPinOfANameReplacesTheEarlierInItsPlace) {
  LibertyBuilder builder("mem.lib");
  builder.begin_cell("A");
  builder.add_pin("X", {.direction = "input"});
  builder.add_pin("Y", {.direction = "output"});
  builder.add_pin("X", {.direction = "inout"});
  builder.end_cell();
  builder.begin_cell("B");
  builder.end_cell();
  builder.begin_cell("A");
  builder.add_pin("Z", {.direction = "input"});
  builder.end_cell();
  const Library lib = builder.finish();
  EXPECT_THAT(keys_of(lib.cells), ElementsAre("A", "B"));
  EXPECT_THAT(keys_of(lib.cells.at("A").pins), ElementsAre("Z"));
  EXPECT_TRUE(lib.cells.at("B").pins.empty());
}

// Guards against pin data carried over from an earlier cell with the same pin name. The empty
// attributes of B's X must give absent optionals and the default width of 1, not "EN" and 4.
TEST(LibertyBuilderTest, PinInTheSecondCellKeepsItsOwnFields) {
  LibertyBuilder builder("mem.lib");
  builder.begin_cell("A");
  builder.add_pin("X", {.direction = "input", .three_state = "EN", .width = 4});
  builder.end_cell();
  builder.begin_cell("B");
  builder.add_pin("X", {});
  builder.end_cell();
  const Library lib = builder.finish();
  const LibPin& a = lib.cells.at("A").pins.at("X");
  EXPECT_EQ(a.three_state, "EN");
  EXPECT_EQ(a.width, 4);
  const LibPin& b = lib.cells.at("B").pins.at("X");
  EXPECT_EQ(b.direction, std::nullopt);
  EXPECT_EQ(b.three_state, std::nullopt);
  EXPECT_EQ(b.width, 1);
}

// Letter case is ignored but the whole word must match: "truex" and "tru" are both false, and so
// are "1" and an absent attribute.
TEST(LibertyBuilderTest, ClockAttributeReadsTrueInAnyLetterCase) {
  const struct {
    std::optional<std::string_view> clock;
    bool is_clock;
  } cases[] = {{"true", true},   {"TRUE", true}, {"True", true},
               {"false", false}, {"1", false},   {"truex", false},
               {"tru", false},   {"", false},    {std::nullopt, false}};
  for (const auto& c : cases) {
    LibertyBuilder builder("mem.lib");
    builder.begin_cell("C");
    builder.add_pin("CK", {.clock = c.clock});
    builder.end_cell();
    EXPECT_EQ(builder.finish().cells.at("C").pins.at("CK").is_clock, c.is_clock)
        << (c.clock ? *c.clock : "(absent)");
  }
}

// The state group arrives before the pins it refers to, so the relay can't be settled when the
// group is set. IQ stores !D, so Q, which outputs IQ, inverts D. QN outputs IQN, the complement of
// IQ, and the two inversions cancel. X mixes IQ with D and is therefore no relay output, which
// leaves two.
TEST(LibertyBuilderTest, StateGroupRelaysThroughPinsReadAfterIt) {
  LibertyBuilder builder("mem.lib");
  builder.begin_cell("DFF");
  builder.set_state_group(
      {.group = "ff", .state_names = {"IQ", "IQN"}, .data = "!D", .clock = "CK"});
  builder.add_pin("D", {.direction = "input"});
  builder.add_pin("CK", {.direction = "input", .clock = "true"});
  builder.add_pin("Q", {.direction = "output", .function = "IQ"});
  builder.add_pin("QN", {.direction = "output", .function = "(IQN)"});
  builder.add_pin("X", {.direction = "output", .function = "IQ & D"});
  builder.end_cell();
  const Library lib = builder.finish();
  const LibCell& cell = lib.cells.at("DFF");
  ASSERT_TRUE(cell.ff.has_value());
  EXPECT_THAT(cell.ff->state_names, ElementsAre("IQ", "IQN"));
  EXPECT_EQ(cell.ff->next_state, "!D");
  EXPECT_EQ(cell.ff->clocked_on, "CK");
  ASSERT_TRUE(cell.state.has_value());
  EXPECT_EQ(cell.state->group, "ff");
  EXPECT_EQ(cell.state->data_in, "D");
  EXPECT_EQ(cell.state->clock, "CK");
  ASSERT_EQ(cell.state->outputs.size(), 2U);
  EXPECT_EQ(cell.state->outputs[0].pin, "Q");
  EXPECT_TRUE(cell.state->outputs[0].inverting);
  EXPECT_EQ(cell.state->outputs[1].pin, "QN");
  EXPECT_FALSE(cell.state->outputs[1].inverting);
}

// The ff record and the relay are filled separately. In L the later latch takes over the relay,
// with clock G, while the ff record keeps state name S from the earlier group. M has a latch alone
// and so gets a relay but no ff record.
TEST(LibertyBuilderTest, LatchGivesARelayButNoFfRecordAndTheLastStateGroupCounts) {
  LibertyBuilder builder("mem.lib");
  builder.begin_cell("L");
  builder.set_state_group({.group = "ff", .state_names = {"S"}, .data = "D"});
  builder.set_state_group(
      {.group = "latch", .state_names = {"IQ"}, .data = "D", .clock = "G"});
  builder.add_pin("D", {.direction = "input"});
  builder.add_pin("Q", {.direction = "output", .function = "IQ"});
  builder.end_cell();
  builder.begin_cell("M");
  builder.set_state_group({.group = "latch", .state_names = {"IQ"}, .data = "E"});
  builder.add_pin("Q", {.direction = "output", .function = "IQ"});
  builder.end_cell();
  const Library lib = builder.finish();
  const LibCell& l = lib.cells.at("L");
  ASSERT_TRUE(l.ff.has_value());  // the ff group read first still gives the ff record
  EXPECT_THAT(l.ff->state_names, ElementsAre("S"));
  ASSERT_TRUE(l.state.has_value());
  EXPECT_EQ(l.state->group, "latch");
  EXPECT_EQ(l.state->clock, "G");
  EXPECT_EQ(l.state->data_in, "D");
  ASSERT_EQ(l.state->outputs.size(), 1U);
  const LibCell& m = lib.cells.at("M");
  EXPECT_FALSE(m.ff.has_value());
  ASSERT_TRUE(m.state.has_value());
  EXPECT_EQ(m.state->data_in, std::nullopt);  // E is no input pin of M
}

// INV's output function uses the same name, IQ, as the state of the cell before it. State names
// left over from DFF would wrongly turn INV into a relay.
TEST(LibertyBuilderTest, CellWithoutStateGroupHasNoRelay) {
  LibertyBuilder builder("mem.lib");
  builder.begin_cell("DFF");
  builder.set_state_group({.group = "ff", .state_names = {"IQ"}});
  builder.end_cell();
  builder.begin_cell("INV");
  builder.add_pin("Y", {.direction = "output", .function = "IQ"});
  builder.end_cell();
  const Library lib = builder.finish();
  EXPECT_TRUE(lib.cells.at("DFF").state.has_value());
  EXPECT_FALSE(lib.cells.at("INV").state.has_value());
  EXPECT_FALSE(lib.cells.at("INV").ff.has_value());
}

// The cell is there because finish throws for a library without cells.
TEST(LibertyBuilderTest, NotesKeepTheirOrder) {
  LibertyBuilder builder("mem.lib");
  builder.begin_cell("C");
  builder.end_cell();
  builder.add_note("first");
  builder.add_note("second");
  EXPECT_THAT(builder.finish().notes, ElementsAre("first", "second"));
}

// The message joins the path given to the constructor, unshortened, with the library name set
// later.
TEST(LibertyBuilderTest, LibraryWithoutCellsFails) {
  LibertyBuilder builder("dir/mem.lib");
  builder.set_library_name("empty");
  try {
    builder.finish();
    FAIL() << "no ReadError";
  } catch (const ReadError& e) {
    EXPECT_STREQ(e.what(), "dir/mem.lib: library 'empty' declares no cells");
  }
}

}  // namespace
}  // namespace tavrin
