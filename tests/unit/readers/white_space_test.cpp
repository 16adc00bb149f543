#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "readers/def_parser.h"
#include "readers/liberty_parser.h"
#include "readers/netlist_parser.h"
#include "readers/read_error.h"

namespace tavrin {
namespace {

// One separator between two words of a statement, and whether the readers take it as
// white space.
struct Separator {
  const char* label = "";
  char c = ' ';
  bool is_space = false;
};

const std::vector<Separator> SEPARATORS = {
    {"blank", ' ', true},
    {"tab", '\t', true},
    {"line feed", '\n', true},
    {"vertical tab", '\v', true},
    {"form feed", '\f', true},
    {"carriage return", '\r', true},
    {"file sep 1C", '\x1c', true},
    {"group sep 1D", '\x1d', true},
    {"record sep 1E", '\x1e', true},
    {"unit sep 1F", '\x1f', true},
    {"escape 1B", '\x1b', false},
    {"delete 7F", '\x7f', false},
    {"byte A0", '\xa0', false},
    {"letter", 'x', false},
};

// The netlist, Liberty and DEF readers and the shared predicate agree on every
// separator: each statement is recognised exactly when the separator is white space.
TEST(WhiteSpaceTest, EveryReaderTakesTheSameSeparators) {
  for (const Separator& sep : SEPARATORS) {
    SCOPED_TRACE(sep.label);
    const std::string s(1, sep.c);
    EXPECT_EQ(is_space_char(sep.c), sep.is_space);

    // input\s+(\w+)\s*;
    const NetlistFile nf = parse_netlist_text(
        "module top (a);\ninput" + s + "a" + s + ";\nendmodule\n", "t.v");
    const NetlistModel* top = nf.modules.find("top");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->ports.contains("a"), sep.is_space);

    // (\w+)\s*:\s*(\S+?)\s*;
    const Library lib =
        parse_liberty_text("library(l) {\n cell(BUF) {\n  pin(A) {\n   direction" + s +
                               ":" + s + "input" + s + ";\n  }\n }\n}\n",
                           "t.lib");
    const LibCell* cell = lib.cells.find("BUF");
    ASSERT_NE(cell, nullptr);
    const LibPin* pin = cell->pins.find("A");
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->direction.value_or("") == "input", sep.is_space);

    // ^\s*DESIGN\s+(\S+)\s*;
    const std::string def = "DESIGN" + s + "top" + s +
                            ";\nUNITS DISTANCE MICRONS 1000 ;\n"
                            "DIEAREA ( 0 0 ) ( 10 10 ) ;\n";
    if (sep.is_space) {
      EXPECT_EQ(parse_def_text(def, "t.def").design_name, "top");
    } else {
      EXPECT_THROW(parse_def_text(def, "t.def"), ReadError);
    }
  }
}

// Trimming uses the same rule.
TEST(WhiteSpaceTest, TrimDropsEverySeparatorAndNothingElse) {
  EXPECT_EQ(trim_space(" \t\n\v\f\r\x1c\x1d\x1e\x1f"
                       "a b"
                       "\x1f\r "),
            "a b");
  EXPECT_EQ(trim_space("\x1b"
                       "a"
                       "\xa0"),
            "\x1b"
            "a"
            "\xa0");
  EXPECT_EQ(trim_space(""), "");
}

}  // namespace
}  // namespace tavrin
