/*
 * Parses small Liberty texts, mostly written inline, and checks the resulting Library, the leaf
 * modules made from it, or the exact ReadError message. The first part uses the default syntax,
 * which keeps names as written and skips much of the format. The second part uses the full syntax,
 * which also unquotes names, splits name lists, sizes buses, fills the state relay and reports
 * skipped groups as notes. Several full-syntax tests parse the same text in the default syntax
 * too, to fix what must stay different. The last part works on temporary files and checks when
 * LibertyReadAhead reads each library and where its failures appear.
 */
#include "readers/liberty_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "readers/read_error.h"

namespace tavrin {
namespace {

using testing::ElementsAre;

// Uses the default syntax. The name "mem.lib" is just a label, and it is the prefix the expected
// error messages start with.
Library parse(std::string_view text) { return parse_liberty_text(text, "mem.lib"); }

// Keeps the map's iteration order, so the tests can tell text order from sorted order, as with
// "D", "CK", "Q" below.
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

  // Each cell becomes a module with ports and no instances, so a netlist that uses the cell sees a
  // leaf.
  const auto modules = liberty_cells_to_modules(lib);
  EXPECT_THAT(keys_of(modules), ElementsAre("INVX1"));
  const NetlistModel& m = modules.at("INVX1");
  EXPECT_EQ(m.module_name, "INVX1");
  EXPECT_THAT(keys_of(m.ports), ElementsAre("A", "Y"));
  EXPECT_EQ(m.ports.at("Y").direction, "output");
  EXPECT_EQ(m.ports.at("Y").width, 1);
  EXPECT_TRUE(m.instances.empty());
}

// One cell collects the odd forms of the default syntax. Blank entries in the ff name list are
// dropped, leaving IQ and IQN, while "A, B" in a pin header stays one pin with that whole name.
// The quotes around the library name are kept as well. For the clock flag TRUE counts as true, but
// yes does not.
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

// One pin body and the two attributes expected from it. An absent optional means the attribute was
// not recognised, which is a different result from a recognised value.
struct AttrCase {
  const char* name;
  std::string_view pin_body;
  std::optional<std::string> direction;
  std::optional<std::string> function;
  // Makes a failing case print its name instead of a dump of the struct.
  friend void PrintTo(const AttrCase& c, std::ostream* os) { *os << c.name; }
};

// A quoted value runs to the last quote before the semicolon, so "A" "B" gives A" "B, but it can't
// cross a line end. A bare value is the shortest run up to a semicolon and needs at least one
// character: "in;put;" gives in, while ";;" gives a single semicolon. Blanks may follow a bare
// value but not split it, and without a semicolon there is no value. Attributes in nested groups
// count for the pin too, and the last one read wins.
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
  // In the MissingSemicolon case the body brings its own closing brace, so the whole text has one
  // brace too many. That surplus falls after the library's end and must not cause a failure.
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
                           // These names become part of the test names, so they must be unique and
                           // made of letters and digits.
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

// Braces and quotes are found several bytes at a time: wherever they fall, and
// whatever bytes (high ones included) stand between them, the groups match the same.
TEST(LibertyParserTest, BracesMatchWhereverTheyFall) {
  // Growing the fill by one byte per round moves the braces and quotes through successive offsets.
  // Even rounds fill with blanks and odd rounds with the byte 0xC3, so a round of 3 puts three
  // high bytes directly before "cell", which must still be recognised.
  for (std::size_t pad = 0; pad < 20; ++pad) {
    const std::string fill(pad, pad % 2 == 0 ? ' ' : '\xc3');
    const Library lib = parse("library (l) {" + fill + "cell (A) {" + fill +
                              "pin (Y) { direction : output; function : \"}" + fill +
                              "{\"; }" + fill + "}" + fill + "cell (B) { }" + fill + "}");
    EXPECT_THAT(keys_of(lib.cells), ElementsAre("A", "B")) << pad;
    EXPECT_EQ(lib.cells.at("A").pins.at("Y").function, "}" + fill + "{") << pad;
    // The same layout without the library's closing brace must fail at each offset, so a missed or
    // doubly counted brace can't go unnoticed.
    EXPECT_THROW(parse("library (l) {" + fill + "cell (A) {" + fill + "}"), ReadError)
        << pad;
  }
}

// A repeated name replaces the whole earlier entry but keeps its place. The second A has just R,
// so P and Q of the first are gone, and A still comes before B.
TEST(LibertyParserTest, RepeatedCellAndPinKeepFirstPosition) {
  const Library lib = parse(
      "library (l) { cell (A) { pin (P) { direction : input; } pin (Q) { } "
      "pin (P) { direction : output; } } cell (B) { } cell (A) { pin (R) { } } }");
  EXPECT_THAT(keys_of(lib.cells), ElementsAre("A", "B"));
  EXPECT_THAT(keys_of(lib.cells.at("A").pins), ElementsAre("R"));
}

// The second library is ignored without an error, and its cells are not merged into the first.
TEST(LibertyParserTest, OnlyFirstLibraryIsRead) {
  const Library lib =
      parse("library (one) { cell (A) { } }\nlibrary (two) { cell (B) { } }");
  EXPECT_EQ(lib.name, "one");
  EXPECT_THAT(keys_of(lib.cells), ElementsAre("A"));
}

// A text that must fail and the complete message expected for it, shared by the failure tests of
// both syntaxes.
struct LibFailCase {
  const char* name;
  std::string text;
  std::string message;
  [[maybe_unused]] friend void PrintTo(const LibFailCase& c, std::ostream* os) {
    *os << c.name;
  }
};

TEST(LibertyParserTest, StructuralFailures) {
  // The Binary text starts with a zero byte, so its length of 5 is passed explicitly; otherwise
  // the string would end before it began. NestedOnly is balanced, but its library sits inside
  // another group and so is not top-level. DeepNesting opens 100000 groups, enough that a reader
  // recursing once per brace could run out of stack before it reports the imbalance.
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

// Both texts repeat a six-byte piece 200000 times, giving about 1.2 million bytes. Searching to
// the end of the text again from each piece would cost on the order of 100 billion steps. The
// first text never supplies the semicolon that ends a value, the second never closes its
// parentheses.
TEST(LibertyParserTest, LargePathologicalTextsStayLinear) {
  std::string attrs;
  for (int i = 0; i < 200000; ++i) attrs += "a:\"b\" ";  // no semicolon anywhere
  const Library lib = parse("library (l) { cell (C) { pin (P) { " + attrs + " } } }");
  EXPECT_EQ(lib.cells.at("C").pins.at("P").direction, std::nullopt);
  std::string headers;
  for (int i = 0; i < 200000; ++i) headers += "x ( y ";
  EXPECT_THROW(parse(headers), ReadError);
}

// ---- Full syntax ----

Library parse_full(std::string_view text) {
  return parse_liberty_text(text, "mem.lib", Syntax::full);
}

// A pin header that lists several names gives one pin per name, each with the group's full
// attributes: A2 and A3 are both inputs and clocks. The blank entries after "A3" add no pin.
TEST(LibertyFullSyntaxTest, QuotedNamesAndNameListsGivePlainNames) {
  const std::string text = R"lib(
library ("demo") {
  cell ("inv_1") {
    pin ("A") { direction : "input"; }
    pin ( A2 , "A3" ,, ) { direction : input; clock : "true"; }
    pin ("Y") { direction : "output"; function : "(!A)"; }
  }
})lib";
  const Library full = parse_full(text);
  EXPECT_EQ(full.name, "demo");
  EXPECT_THAT(keys_of(full.cells), ElementsAre("inv_1"));
  const LibCell& inv = full.cells.at("inv_1");
  EXPECT_THAT(keys_of(inv.pins), ElementsAre("A", "A2", "A3", "Y"));
  EXPECT_EQ(inv.pins.at("A3").name, "A3");
  EXPECT_EQ(inv.pins.at("A3").direction, "input");
  EXPECT_TRUE(inv.pins.at("A2").is_clock);
  EXPECT_EQ(inv.pins.at("Y").function, "(!A)");
  EXPECT_THAT(keys_of(liberty_cells_to_modules(full).at("inv_1").ports),
              ElementsAre("A", "A2", "A3", "Y"));
  EXPECT_TRUE(full.notes.empty());

  // The default syntax keeps the quotes and the list as one name.
  const Library subset = parse(text);
  EXPECT_EQ(subset.name, "\"demo\"");
  EXPECT_THAT(keys_of(subset.cells), ElementsAre("\"inv_1\""));
  // Blanks around the whole header are trimmed, but those inside it and the trailing commas are
  // part of the name.
  EXPECT_THAT(keys_of(subset.cells.at("\"inv_1\"").pins),
              ElementsAre("\"A\"", "A2 , \"A3\" ,,", "\"Y\""));
  EXPECT_FALSE(subset.cells.at("\"inv_1\"").state.has_value());
}

// The condition is kept as text with its negation, "!EN", and is read from bus groups as well as
// pin groups. A pin without the attribute leaves it absent.
TEST(LibertyFullSyntaxTest, ReadsTheThreeStateConditionOfOutputs) {
  const std::string text = R"lib(
library (tri) {
  cell (TBUF) {
    pin (A) { direction : input; } pin (EN) { direction : input; }
    pin (Z) { direction : output; function : "A"; three_state : "!EN"; }
  }
  cell (TBUS) {
    type (b2) { bit_width : 2; }
    pin (A) { direction : input; }
    bus (Z) { bus_type : b2; direction : output; three_state : "EN"; }
  }
})lib";
  const Library full = parse_full(text);
  EXPECT_EQ(full.cells.at("TBUF").pins.at("Z").three_state, "!EN");
  EXPECT_EQ(full.cells.at("TBUF").pins.at("A").three_state, std::nullopt);
  EXPECT_EQ(full.cells.at("TBUS").pins.at("Z").three_state, "EN");
  // The default syntax does not read it.
  EXPECT_EQ(parse(text).cells.at("TBUF").pins.at("Z").three_state, std::nullopt);
}

// A width comes from bit_width if the type gives it, otherwise from the index range: bus2 runs
// from 0 to 1, which is 2 bits. Types may be declared in the library or in the cell, as local3 is.
// An unknown type falls back to one bit and is counted in a note. The pin nested in D neither
// becomes a pin of the cell nor changes D's direction from input to output.
TEST(LibertyFullSyntaxTest, BusGroupsTakeTheirWidthFromTheirType) {
  const Library lib = parse_full(R"lib(
library (buses) {
  type (bus4) { base_type : array; data_type : bit; bit_width : 4; bit_from : 3; bit_to : 0; }
  type (bus2) { bit_from : 0; bit_to : 1; }
  cell (REG4) {
    type (local3) { bit_width : 3; }
    bus (D) { bus_type : bus4; direction : input; pin (D[0]) { direction : output; } }
    bus ("E") { bus_type : "bus2"; direction : input; }
    bus (F) { bus_type : local3; direction : inout; }
    bus (G) { bus_type : nowhere; direction : output; }
    pin (CK) { direction : input; }
  }
})lib");
  const LibCell& reg = lib.cells.at("REG4");
  EXPECT_THAT(keys_of(reg.pins), ElementsAre("D", "E", "F", "G", "CK"));
  EXPECT_EQ(reg.pins.at("D").direction, "input");
  EXPECT_EQ(reg.pins.at("D").width, 4);
  EXPECT_EQ(reg.pins.at("E").width, 2);
  EXPECT_EQ(reg.pins.at("F").width, 3);
  EXPECT_EQ(reg.pins.at("G").width, 1);
  const auto modules = liberty_cells_to_modules(lib);
  const NetlistModel& leaf = modules.at("REG4");
  EXPECT_EQ(leaf.ports.at("D").width, 4);
  EXPECT_EQ(leaf.ports.at("D").direction, "input");
  EXPECT_EQ(leaf.ports.at("F").direction, "inout");
  EXPECT_EQ(leaf.ports.at("CK").width, 1);
  EXPECT_THAT(lib.notes,
              ElementsAre("mem.lib: 1 bus group(s) without a known bus_type read as "
                          "one bit"));
}

// A cell body with the relay expected from it. An absent data_in means the next state is not a
// single input pin, plain or inverted; the cell still has a relay then.
struct StateCase {
  const char* name;
  std::string cell_body;
  std::optional<std::string> data_in;
  std::vector<std::pair<std::string, bool>> outputs;  // pin, inverting
};

// The inverting flag combines the inversion in the next state with the one in the output function.
// In PrimedAndParenthesised IQ stores D' and Q outputs !(IQ), so the two cancel and Q follows D.
// In InvertedNextStateOnQn the first state name stores !D and is output as it is, so QN inverts.
// Where no data input is found, as for the scan flop, the flag describes the output against the
// stored state alone. Z in the latch case also depends on SE and is left out.
TEST(LibertyFullSyntaxTest, ClassifiesFlipFlopsAndLatches) {
  const std::string pins =
      "pin (D) { direction : input; } pin (CK) { direction : input; clock : true; } "
      "pin (SE) { direction : input; } ";
  const StateCase cases[] = {
      {"QAndQn",
       pins + "ff (\"IQ\" , \"IQN\") { next_state : \"D\"; clocked_on : \"CK\"; } "
              "pin (Q) { direction : output; function : \"IQ\"; } "
              "pin (QN) { direction : output; function : \"IQN\"; }",
       "D",
       {{"Q", false}, {"QN", true}}},
      {"InvertedNextStateOnQn",
       pins + "ff (IQN,IQNN) { next_state : \"!D\"; clocked_on : \"CK\"; } "
              "pin (QN) { direction : output; function : \"IQN\"; }",
       "D",
       {{"QN", true}}},
      {"PrimedAndParenthesised",
       pins + "ff (IQ,IQN) { next_state : \"(D')\"; clocked_on : CK; } "
              "pin (Q) { direction : output; function : \"!(IQ)\"; }",
       "D",
       {{"Q", false}}},
      {"ScanFlopHasNoSingleDataInput",
       pins + "ff (IQ,IQN) { next_state : \"(D&!SE)|(SE&IQ)\"; clocked_on : CK; } "
              "pin (Q) { direction : output; function : \"IQ\"; }",
       std::nullopt,
       {{"Q", false}}},
      {"NextStateNotAnInput",
       pins + "ff (IQ,IQN) { next_state : \"X\"; clocked_on : CK; } "
              "pin (Q) { direction : output; function : \"IQ\"; }",
       std::nullopt,
       {{"Q", false}}},
      {"LatchReadsDataIn",
       pins + "latch (IQ,IQN) { data_in : \"D\"; enable : \"CK\"; } "
              "pin (Q) { direction : output; function : \"IQ\"; } "
              "pin (Z) { direction : output; function : \"IQ & SE\"; }",
       "D",
       {{"Q", false}}},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Library lib = parse_full("library (l) { cell (F) { " + c.cell_body + " } }");
    const LibCell& cell = lib.cells.at("F");
    ASSERT_TRUE(cell.state.has_value());
    EXPECT_EQ(cell.state->data_in, c.data_in);
    // The same field holds the clock of a flip-flop, from clocked_on, and the enable of a latch.
    EXPECT_EQ(cell.state->clock, "CK");
    std::vector<std::pair<std::string, bool>> outputs;
    for (const StateOutput& o : cell.state->outputs)
      outputs.emplace_back(o.pin, o.inverting);
    EXPECT_EQ(outputs, c.outputs);
    // The default syntax never fills the state relay.
    EXPECT_FALSE(parse("library (l) { cell (F) { " + c.cell_body + " } }")
                     .cells.at("F")
                     .state.has_value());
  }
  // With no pins at all, the cell still gets both its ff record and its relay, and the state names
  // lose their quotes.
  const Library ff = parse_full(
      "library (l) { cell (F) { ff (\"IQ\", \"IQN\") { next_state : \"D\"; "
      "clocked_on : \"CK\"; } } }");
  ASSERT_TRUE(ff.cells.at("F").ff.has_value());
  EXPECT_THAT(ff.cells.at("F").ff->state_names, ElementsAre("IQ", "IQN"));
  EXPECT_EQ(ff.cells.at("F").state->group, "ff");
}

// Skipped groups are counted over the whole library, so the two statetable groups in different
// cells share one note. The notes come in a fixed order by kind, not in text order: test_cell
// stands before ff_bank in the text but is reported last. Kinds that do not occur get no note.
TEST(LibertyFullSyntaxTest, CountsWhatItStillSkips) {
  const Library lib = parse_full(R"lib(
library (l) {
  cell (ICG) {
    statetable ("CLK ENA", "IQ") { table : "L L : - : L"; }
    test_cell () { pin (D) { direction : input; } }
    pin (Q) { direction : output; }
  }
  cell (BANK) { ff_bank (IQ, IQN, 4) { } bundle (B) { } statetable (x, y) { } }
}
library (second) { cell (X) { } }
)lib");
  // Pin D belongs to the test_cell group and must not leak into the cell's own pins.
  EXPECT_THAT(keys_of(lib.cells.at("ICG").pins), ElementsAre("Q"));
  EXPECT_THAT(
      lib.notes,
      ElementsAre(
          "mem.lib: 1 further library group(s) skipped: only the first one is read",
          "mem.lib: 2 statetable group(s) skipped: unsupported (their cells are not read "
          "as flip-flops or latches)",
          "mem.lib: 1 ff_bank group(s) skipped: unsupported",
          "mem.lib: 1 bundle group(s) skipped: unsupported",
          "mem.lib: 1 test_cell group(s) skipped: unsupported (the cell's own pins are "
          "read)"));
  EXPECT_TRUE(parse("library (l) { cell (A) { statetable (a, b) { } } }").notes.empty());
}

// Notes are handed back for the tool to print; reading a file writes nothing itself,
// however often it is read.
TEST(LibertyFullSyntaxTest, FileReaderReturnsNotesAndPrintsNothing) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("tavrin_liberty_notes_" +
       std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".lib");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the first read.
  std::ofstream(path) << "library (l) { cell (A) { statetable (a, b) { } "
                         "pin (Z) { direction : output; } } }";
  const std::string note =
      path.string() +
      ": 1 statetable group(s) skipped: unsupported (their cells are not read as "
      "flip-flops or latches)";
  std::ostringstream captured;
  // Sends std::cerr into the local buffer for the two reads. The old buffer must be put back
  // before captured goes out of scope, or later output would go to a destroyed stream.
  std::streambuf* const saved = std::cerr.rdbuf(captured.rdbuf());
  const Library first = parse_liberty_file(path.string(), Syntax::full);
  // Reading the same file again must return the note again, which rules out a warning that is
  // given once per process.
  const Library second = parse_liberty_file(path.string(), Syntax::full);
  std::cerr.rdbuf(saved);
  std::filesystem::remove(path);
  EXPECT_EQ(captured.str(), "");
  EXPECT_THAT(first.notes, ElementsAre(note));
  EXPECT_THAT(second.notes, ElementsAre(note));
}

// The open groups are named from the outermost inwards, with their headers as written, quotes
// included. Groups that were closed, such as pin (Q), are left out, and the quoted "{" in QN's
// function does not count as one more open group.
TEST(LibertyFullSyntaxTest, FileEndingInsideAGroupNamesTheOpenGroups) {
  const LibFailCase cases[] = {
      {"InsidePin",
       "library (\"l\") {\n  cell (DFF) {\n    pin (Q) { direction : output; }\n"
       "    pin (QN) {\n      function : \"{\";\n",
       "mem.lib: unbalanced braces in .lib file (the file ends inside library (\"l\") > "
       "cell (DFF) > pin (QN))"},
      {"InsideLibrary", "library (l) { cell (A) { } ",
       "mem.lib: unbalanced braces in .lib file (the file ends inside library (l))"},
  };
  for (const LibFailCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse_full(c.text);
      ADD_FAILURE() << "no failure";
    } catch (const ReadError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    // The default syntax keeps its short message.
    EXPECT_THROW(
        {
          try {
            parse(c.text);
          } catch (const ReadError& e) {
            EXPECT_STREQ(e.what(), "mem.lib: unbalanced braces in .lib file");
            // Passes the error on to EXPECT_THROW. Without it a parse that raised nothing would
            // look the same as one that failed with the right message.
            throw;
          }
        },
        ReadError);
  }
}

TEST(LibertyFullSyntaxTest, ArbitraryBytesFailCleanly) {
  // These are well balanced but hold empty names, empty expressions, a negation without an operand
  // and a bit_width of twenty nines, which is beyond the range of a 64-bit integer.
  const std::string texts[] = {
      std::string("library (\"\") { cell (\"\") { pin (,,) { } bus () { } } }"),
      std::string("library (l) { cell (A) { ff () { } latch (\"\") { } } }"),
      std::string("library (l) { type (t) { bit_width : 99999999999999999999; } "
                  "cell (A) { bus (B) { bus_type : t; } } }"),
      std::string("library (l) { cell (A) { pin (Y) { function : \"!!!\"; } "
                  "ff (I) { next_state : \"()\"; clocked_on : \"\"; } } }"),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Either outcome passes: a library with at least one cell, or a ReadError. Another exception
    // type, such as one from a failed number conversion, would escape the handler and fail the
    // test.
    try {
      const Library lib = parse_full(text);
      EXPECT_FALSE(lib.cells.empty());
    } catch (const ReadError&) {
    }
  }
}

// Libraries read ahead on a thread of their own.
class LibertyReadAheadTest : public testing::Test {
 protected:
  // The directory name holds the random seed and the test's name, so two tests of this fixture do
  // not share files within a run.
  LibertyReadAheadTest()
      : dir_(std::filesystem::temp_directory_path() /
             ("tavrin_read_ahead_" +
              std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::create_directories(dir_);
  }
  // Removes the directory with the files the test wrote, also after a failed assertion.
  ~LibertyReadAheadTest() override { std::filesystem::remove_all(dir_); }

  // Writes a library of one cell named `cell` (or `text` as it is) to `name`.
  std::string write(const std::string& name, const std::string& text) const {
    const std::string path = (dir_ / name).string();
    // Replaces an existing file of that name, which is how the tests change a library after it was
    // read ahead. The temporary stream closes here, so the new text is on disk when write returns.
    std::ofstream(path) << text;
    return path;
  }
  static std::string one_cell(const std::string& cell) {
    return "library (l) { cell (" + cell + ") { pin (A) { direction : input; } } }";
  }

  std::filesystem::path dir_;
};

// The library handed over is the one the file held when it was read ahead (by the time
// the first is handed over, all are read); each is handed over once, and a second take
// reads the file.
TEST_F(LibertyReadAheadTest, HandsOverWhatTheFileHeldOnce) {
  const std::string a = write("a.lib", one_cell("A1"));
  const std::string b = write("b.lib", one_cell("B1"));
  // The same file is listed twice on purpose: entries 0 and 2 are separate, and each must have its
  // own library to hand over.
  const std::vector<std::string> paths{a, b, a};
  LibertyReadAhead ahead(paths, Syntax::subset, 2);
  // Waiting for this first library makes the rewrites below safe to order: the reads ahead are
  // over, so they can't pick up the new text.
  EXPECT_THAT(keys_of(ahead.take(0).cells), ElementsAre("A1"));
  write("a.lib", one_cell("A2"));
  write("b.lib", one_cell("B2"));
  EXPECT_THAT(keys_of(ahead.take(1).cells), ElementsAre("B1"));
  EXPECT_THAT(keys_of(ahead.take(1).cells), ElementsAre("B2"));
  // Entry 2 has not been taken yet, so it still gives A1 although a.lib now holds A2. Entry 0 was
  // used up by the first take and so reads the file again.
  EXPECT_THAT(keys_of(ahead.take(2).cells), ElementsAre("A1"));
  EXPECT_THAT(keys_of(ahead.take(0).cells), ElementsAre("A2"));
}

// With one job nothing is read ahead: the file is read when taken.
TEST_F(LibertyReadAheadTest, OneJobReadsNothingAhead) {
  const std::string a = write("a.lib", one_cell("A1"));
  const std::vector<std::string> paths{a};
  LibertyReadAhead ahead(paths, Syntax::subset, 1);
  // Changing the file between construction and take shows when the read happens: A1 here would
  // mean the constructor had read it.
  write("a.lib", one_cell("A2"));
  EXPECT_THAT(keys_of(ahead.take(0).cells), ElementsAre("A2"));
}

// The syntax given is the one every library is read in, ahead or not.
TEST_F(LibertyReadAheadTest, ReadsInTheSyntaxGiven) {
  // The quoted cell name tells the syntaxes apart, since the default one would give a key with the
  // quotes still in it.
  const std::string q = write(
      "q.lib", "library (l) { cell (\"Q1\") { pin (\"A\") { direction : input; } } }");
  // One job takes the path that reads at take, two jobs the path that reads ahead.
  for (unsigned jobs : {1u, 2u}) {
    const std::vector<std::string> paths{q};
    LibertyReadAhead ahead(paths, Syntax::full, jobs);
    EXPECT_THAT(keys_of(ahead.take(0).cells), ElementsAre("Q1")) << jobs;
  }
}

// A failure is thrown where the library is taken, with the message a read gives; a
// failing library never taken is never seen.
TEST_F(LibertyReadAheadTest, FailuresComeWhereTheLibraryIsTaken) {
  const std::string bad = write("bad.lib", "library (l) { cell (X) {");
  const std::string missing = (dir_ / "missing.lib").string();
  std::string read_message;
  try {
    // An ordinary read supplies the expected message, so the test compares the two ways of reading
    // and does not depend on the wording.
    parse_liberty_file(bad);
  } catch (const ReadError& e) {
    read_message = e.what();
  }
  // Stops here if the plain read raised nothing, since there would be no message to compare with.
  ASSERT_FALSE(read_message.empty());
  {
    // Two entries fail but just the first is taken. The missing file's error must vanish when
    // ahead is destroyed at the end of this block.
    const std::vector<std::string> paths{bad, missing};
    LibertyReadAhead ahead(paths, Syntax::subset, 2);
    try {
      ahead.take(0);
      ADD_FAILURE() << "no failure";
    } catch (const ReadError& e) {
      EXPECT_EQ(e.what(), read_message);
    }
  }
  const std::vector<std::string> missing_only{missing};
  // The object lives and dies inside the checked statement, so both the constructor and the
  // destructor must keep the failure of the missing file to themselves.
  EXPECT_NO_THROW({ const LibertyReadAhead ahead(missing_only, Syntax::subset, 2); });
}

}  // namespace
}  // namespace tavrin
