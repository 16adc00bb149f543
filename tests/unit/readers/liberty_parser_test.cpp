#include "readers/liberty_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/read_error.h"

namespace tavrin {
namespace {

using testing::ElementsAre;

Library parse(std::string_view text) { return parse_liberty_text(text, "mem.lib"); }

std::vector<std::string> keys_of(const auto& map) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map) out.emplace_back(k);
  return out;
}

TEST(LibertyParserTest, ReadsCellsPinsAndFunctions) {
  const Library lib = parse(
      "library (example_stdcells) { cell (INVX1) { pin (A) { direction : input; } "
      "pin (Y) { direction : output; function : \"!A\"; } } }");
  EXPECT_EQ(lib.name, "example_stdcells");
  EXPECT_THAT(keys_of(lib.cells), ElementsAre("INVX1"));
  const LibCell& inv = lib.cells.at("INVX1");
  EXPECT_THAT(keys_of(inv.pins), ElementsAre("A", "Y"));
  EXPECT_EQ(inv.pins.at("A").direction, "input");
  EXPECT_EQ(inv.pins.at("A").function, std::nullopt);
  EXPECT_EQ(inv.pins.at("Y").direction, "output");
  EXPECT_EQ(inv.pins.at("Y").function, "!A");
  EXPECT_FALSE(inv.ff.has_value());

  const auto modules = liberty_cells_to_modules(lib);
  EXPECT_THAT(keys_of(modules), ElementsAre("INVX1"));
  const NetlistModel& m = modules.at("INVX1");
  EXPECT_EQ(m.module_name, "INVX1");
  EXPECT_THAT(keys_of(m.ports), ElementsAre("A", "Y"));
  EXPECT_EQ(m.ports.at("Y").direction, "output");
  EXPECT_EQ(m.ports.at("Y").width, 1);
  EXPECT_TRUE(m.instances.empty());
}

TEST(LibertyParserTest, ReadsFlipFlopGroupAndClockFlag) {
  const Library lib = parse(R"(
library ("quoted name") {
  capacitive_load_unit (1,pf);
  cell (DFFX1) {
    area : 3;
    ff (IQ, IQN ,, ) { next_state : "D"; clocked_on : "CK"; }
    pin (D) { direction : input; }
    pin (CK) { direction : input; clock : true; }
    pin (Q) { direction : output; function : "IQ"; timing () { related_pin : "CK"; } }
    pin (T) { direction : input; clock : TRUE; }
    pin (U) { direction : input; clock : yes; }
    pin (I) { direction : internal; }
    pin (N) { function : "A"; }
    pin (A, B) { direction : input; }
    latch (X) { }
  }
})");
  EXPECT_EQ(lib.name, "\"quoted name\"");
  const LibCell& dff = lib.cells.at("DFFX1");
  ASSERT_TRUE(dff.ff.has_value());
  EXPECT_THAT(dff.ff->state_names, ElementsAre("IQ", "IQN"));
  EXPECT_EQ(dff.ff->next_state, "D");
  EXPECT_EQ(dff.ff->clocked_on, "CK");
  EXPECT_THAT(keys_of(dff.pins), ElementsAre("D", "CK", "Q", "T", "U", "I", "N", "A, B"));
  EXPECT_TRUE(dff.pins.at("CK").is_clock);
  EXPECT_TRUE(dff.pins.at("T").is_clock);
  EXPECT_FALSE(dff.pins.at("U").is_clock);
  EXPECT_FALSE(dff.pins.at("D").is_clock);
  EXPECT_EQ(dff.pins.at("Q").function, "IQ");
  EXPECT_EQ(dff.pins.at("N").direction, std::nullopt);
  const auto modules = liberty_cells_to_modules(lib);
  EXPECT_THAT(keys_of(modules.at("DFFX1").ports),
              ElementsAre("D", "CK", "Q", "T", "U", "A, B"));
}

struct AttrCase {
  const char* name;
  std::string_view pin_body;
  std::optional<std::string> direction;
  std::optional<std::string> function;
  friend void PrintTo(const AttrCase& c, std::ostream* os) { *os << c.name; }
};

const AttrCase ATTR_CASES[] = {
    {"Plain", "direction : input;", "input", std::nullopt},
    {"NoBlanks", "direction:input;function:\"A&B\";", "input", "A&B"},
    {"LaterWins", "direction : input; direction : output;", "output", std::nullopt},
    {"NestedGroupsIncluded", "timing () { direction : inout; }", "inout", std::nullopt},
    {"QuotedWithBlanks", "function : \"A & B\" ;", std::nullopt, "A & B"},
    {"QuotedWithInnerQuotes", "function : \"A\" \"B\";", std::nullopt, "A\" \"B"},
    {"QuoteAcrossLinesIsBare", "function : \"A\nB\";", std::nullopt, std::nullopt},
    {"BareShortestRun", "direction : in;put;", "in", std::nullopt},
    {"BareThenBlanksThenSemicolon", "direction : input \n ;", "input", std::nullopt},
    {"BlanksInsideBareValue", "direction : in put;", std::nullopt, std::nullopt},
    {"SemicolonValue", "direction : ;;", ";", std::nullopt},
    {"EmptyQuoted", "function : \"\";", std::nullopt, ""},
    {"MissingSemicolon", "direction : input }", std::nullopt, std::nullopt},
};

class LibertyAttrTest : public testing::TestWithParam<AttrCase> {};

TEST_P(LibertyAttrTest, ReadsAttributes) {
  const Library lib = parse("library (l) { cell (C) { pin (P) { " +
                            std::string(GetParam().pin_body) + " } } }");
  const LibPin& pin = lib.cells.at("C").pins.at("P");
  EXPECT_EQ(pin.direction, GetParam().direction);
  EXPECT_EQ(pin.function, GetParam().function);
}

INSTANTIATE_TEST_SUITE_P(LibertyParser,
                         LibertyAttrTest,
                         testing::ValuesIn(ATTR_CASES),
                         [](const testing::TestParamInfo<AttrCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(LibertyParserTest, QuotedBracesDoNotCountAndCommentsAreIgnored) {
  const Library lib = parse(
      "library (l) {\n"
      "  cell (A) { pin (Y) { direction : output; function : \"{\"; } }\n"
      "  /* a comment\n   spanning lines with a cell (Z) { } and http://x */\n"
      "  cell (B) { pin (Y) { direction : output; } } // cell (C) { }\n"
      "}\n");
  EXPECT_THAT(keys_of(lib.cells), ElementsAre("A", "B"));
  EXPECT_EQ(lib.cells.at("A").pins.at("Y").function, "{");
}

TEST(LibertyParserTest, RepeatedCellAndPinKeepFirstPosition) {
  const Library lib = parse(
      "library (l) { cell (A) { pin (P) { direction : input; } pin (Q) { } "
      "pin (P) { direction : output; } } cell (B) { } cell (A) { pin (R) { } } }");
  EXPECT_THAT(keys_of(lib.cells), ElementsAre("A", "B"));
  EXPECT_THAT(keys_of(lib.cells.at("A").pins), ElementsAre("R"));
}

TEST(LibertyParserTest, OnlyFirstLibraryIsRead) {
  const Library lib =
      parse("library (one) { cell (A) { } }\nlibrary (two) { cell (B) { } }");
  EXPECT_EQ(lib.name, "one");
  EXPECT_THAT(keys_of(lib.cells), ElementsAre("A"));
}

struct LibFailCase {
  const char* name;
  std::string text;
  std::string message;
  [[maybe_unused]] friend void PrintTo(const LibFailCase& c, std::ostream* os) {
    *os << c.name;
  }
};

TEST(LibertyParserTest, StructuralFailures) {
  const LibFailCase cases[] = {
      {"MissingFinalBrace", "library (l) { cell (A) { }",
       "mem.lib: unbalanced braces in .lib file"},
      {"BraceInCommentOnly", "library (l) { cell (A) { } // }\n",
       "mem.lib: unbalanced braces in .lib file"},
      {"Empty", "", "mem.lib: no top-level 'library (NAME) { ... }' block found"},
      {"Binary", std::string("\x00\x01\xff{}", 5),
       "mem.lib: no top-level 'library (NAME) { ... }' block found"},
      {"NestedOnly", "outer () { library (l) { cell (A) { } } }",
       "mem.lib: no top-level 'library (NAME) { ... }' block found"},
      {"NoCells", "library (lib9) { time_unit : 1ns; pin (A) { } }",
       "mem.lib: library 'lib9' declares no cells"},
      {"DeepNesting", "library (l) {" + std::string(100000, '{'),
       "mem.lib: unbalanced braces in .lib file"},
  };
  for (const LibFailCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse(c.text);
      ADD_FAILURE() << "no failure";
    } catch (const ReadError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(LibertyParserTest, LargePathologicalTextsStayLinear) {
  std::string attrs;
  for (int i = 0; i < 200000; ++i) attrs += "a:\"b\" ";  // no semicolon anywhere
  const Library lib = parse("library (l) { cell (C) { pin (P) { " + attrs + " } } }");
  EXPECT_EQ(lib.cells.at("C").pins.at("P").direction, std::nullopt);
  std::string headers;
  for (int i = 0; i < 200000; ++i) headers += "x ( y ";
  EXPECT_THROW(parse(headers), ReadError);
}

}  // namespace
}  // namespace tavrin
