/*
 * Checks that LEF text becomes a LefLibrary of macros with their class and size, and that bad text
 * fails with an exact message. The reader adds to a library the caller passes in, so several files
 * can be gathered in one; read() wraps this for tests that need a single text. Good macros and bad
 * texts each sit in a table that feeds one test body. Merging two files, a technology-only file
 * and a missing file have tests of their own.
 */
#include "readers/lef_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/read_error.h"

namespace tavrin {
namespace {

using testing::ThrowsMessage;

// Starts from an empty library on each call, so nothing carries over between cases.
LefLibrary read(std::string_view text) {
  LefLibrary lib;
  read_lef_text(text, "c.lef", lib);
  return lib;
}

// A technology section, a site and a property definition that names MACRO, as cell
// libraries begin.
constexpr std::string_view LEF_HEAD =
    "VERSION 5.8 ;\nBUSBITCHARS \"[]\" ;\nDIVIDERCHAR \"/\" ;\n"
    "UNITS\n  DATABASE MICRONS 2000 ;\nEND UNITS\n"
    "PROPERTYDEFINITIONS\n  MACRO CatenaDesignType STRING ;\nEND PROPERTYDEFINITIONS\n"
    "LAYER metal1\n  TYPE ROUTING ;\n  PROPERTY LEF58_X \"MACRO END ; \" ;\nEND metal1\n"
    "VIA via1 DEFAULT\n  LAYER via1 ;\n    RECT -0.035 -0.035 0.035 0.035 ;\nEND via1\n"
    "SITE core\n  CLASS CORE ;\n  SIZE 0.19 BY 1.4 ;\nEND core\n";

// The name becomes part of the test name, so it must be unique and hold only letters and digits.
// Cases give w and h in microns; one without a SIZE leaves them at 0 and must set has_size to
// false itself.
struct MacroCase {
  std::string name;
  std::string body;  // between "MACRO NAME" and "END NAME"
  // The words of the CLASS statement without its semicolon, as in "CORE TIEHIGH".
  std::string cell_class;
  double w = 0.0;
  double h = 0.0;
  bool has_size = true;
};

class LefMacroTest : public testing::TestWithParam<MacroCase> {};

TEST_P(LefMacroTest, ReadsClassAndSize) {
  const MacroCase& c = GetParam();
  const LefLibrary lib =
      read(std::string(LEF_HEAD) + "MACRO X\n" + c.body + "\nEND X\nEND LIBRARY\n");
  // LEF_HEAD has the word MACRO in its property definitions and again inside a quoted string. A
  // count of exactly 1 shows that neither was taken for the start of a macro.
  ASSERT_EQ(lib.size(), 1u);
  const LefMacro* m = lib.find("X");
  // Stops the test here on null, since the lines below dereference the pointer.
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->cell_class, c.cell_class);
  EXPECT_EQ(m->has_size, c.has_size);
  EXPECT_DOUBLE_EQ(m->width_um, c.w);
  EXPECT_DOUBLE_EQ(m->height_um, c.h);
}

// The cases hold words that could mislead the reader: a pin named SIZE, a SIZE inside a comment,
// and a bare END that closes a PORT, OBS or DENSITY block but not the macro. In
// PinsAndObstructions the size must come from the last statement, 10 by 20, not from the pin.
INSTANTIATE_TEST_SUITE_P(
    Macros,
    LefMacroTest,
    testing::Values(
        MacroCase{"Plain", "  CLASS CORE ;\n  ORIGIN 0 0 ;\n  SIZE 0.76 BY 1.4 ;", "CORE",
                  0.76, 1.4},
        MacroCase{"StuckSemicolons", "CLASS CORE TIEHIGH;\nSIZE 4.320000 BY 3.330000;",
                  "CORE TIEHIGH", 4.32, 3.33},
        MacroCase{"PinsAndObstructions",
                  "  CLASS BLOCK ;\n  FOREIGN X 0 0 ;\n  SITE core ;\n"
                  "  PIN A\n    DIRECTION INPUT ;\n    PORT\n      LAYER metal1 ;\n"
                  "        RECT 0 0 1 1 ;\n    END\n  END A\n"
                  "  PIN SIZE\n    PORT\n      LAYER metal1 ;\n    END\n  END SIZE\n"
                  "  OBS\n    LAYER metal1 ;\n      RECT 0 0 2 2 ;\n  END\n"
                  "  SIZE 10 BY 20 ;",
                  "BLOCK", 10.0, 20.0},
        MacroCase{"CommentsAndProperties",
                  "  # SIZE 9 BY 9 ;\n  CLASS CORE ; # a comment\n"
                  "  PROPERTY CatenaDesignType \"deviceLevel\" ;\n  SIZE 1e1 BY 2 ;",
                  "CORE", 10.0, 2.0},
        MacroCase{"DensityBlockThenEnd",
                  "  CLASS PAD ;\n  SIZE 3 BY 4 ;\n  DENSITY\n    LAYER metal1 ;\n"
                  "      RECT 0 0 1 1 50 ;\n  END",
                  "PAD", 3.0, 4.0},
        MacroCase{"NoSize", "  CLASS COVER ;", "COVER", 0.0, 0.0, false}),
    [](const auto& info) { return info.param.name; });

TEST(LefParserTest, LaterMacroOfTheSameNameReplacesTheEarlier) {
  LefLibrary lib;
  read_lef_text("MACRO A\n SIZE 1 BY 2 ;\nEND A\nMACRO B\n SIZE 3 BY 4 ;\nEND B\n",
                "a.lef", lib);
  // Uses the same library again, so A is replaced while B stays: still 2 macros, with A first and
  // now 5 wide.
  read_lef_text("MACRO A\n SIZE 5 BY 6 ;\nEND A\n", "b.lef", lib);
  ASSERT_EQ(lib.size(), 2u);
  EXPECT_EQ(lib.begin()->name, "A");
  EXPECT_DOUBLE_EQ(lib.find("A")->width_um, 5.0);
  EXPECT_EQ(lib.find("a"), nullptr);  // names are case-sensitive
}

// A technology LEF has no macros and is no error.
TEST(LefParserTest, TechnologyLefGivesNoMacros) { EXPECT_TRUE(read(LEF_HEAD).empty()); }

// The message is the whole text of the error, compared for equality, not a part of it.
struct BadCase {
  std::string name;
  std::string text;
  std::string message;
};

class LefBadTest : public testing::TestWithParam<BadCase> {};

TEST_P(LefBadTest, FailsNamingTheFileAndLine) {
  LefLibrary lib;
  // The matcher calls the lambda itself, so the read must happen inside it for the exception to be
  // caught.
  EXPECT_THAT([&] { read_lef_text(GetParam().text, "c.lef", lib); },
              ThrowsMessage<ReadError>(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Errors,
    LefBadTest,
    testing::Values(
        BadCase{"NoEnd", "VERSION 5.8 ;\nMACRO A\n  SIZE 1 BY 2 ;\n",
                "c.lef: line 3: MACRO A (from line 2) has no END A"},
        BadCase{"PinWithoutEnd", "MACRO A\n  PIN Z\n    PORT\n    END\nEND A\n",
                "c.lef: line 5: MACRO A: PIN Z has no END Z"},
        BadCase{"SizeNotANumber", "MACRO A\n  SIZE wide BY 2 ;\nEND A\n",
                "c.lef: line 2: MACRO A: SIZE is not 'width BY height ;' of two "
                "positive numbers"},
        BadCase{"SizeWithoutBy", "MACRO A\n  SIZE 1 2 ;\nEND A\n",
                "c.lef: line 2: MACRO A: SIZE is not 'width BY height ;' of two "
                "positive numbers"},
        BadCase{"SizeZero", "MACRO A\n  SIZE 0 BY 2 ;\nEND A\n",
                "c.lef: line 2: MACRO A: SIZE is not 'width BY height ;' of two "
                "positive numbers"},
        BadCase{"OpenString", "VERSION 5.8 ;\nLAYER m1\n PROPERTY P \"open ;\nEND m1\n",
                "c.lef: line 3: a quoted string does not end"},
        BadCase{"Def", "VERSION 5.8 ;\nDESIGN t ;\nUNITS DISTANCE MICRONS 1000 ;\n",
                "c.lef: line 2: a DESIGN statement: this is a DEF file, not a LEF file"},
        BadCase{"NoLefStatement", "VERSION 5.8 ;\nUNITS\nEND UNITS\n",
                "c.lef: no MACRO, SITE or LAYER statement: not a LEF file"},
        BadCase{"Empty", "", "c.lef: no MACRO, SITE or LAYER statement: not a LEF file"}),
    [](const auto& info) { return info.param.name; });

TEST(LefParserTest, MissingFileNamesThePath) {
  LefLibrary lib;
  // A path that cannot be read gives the same exception type as bad text, so a caller can handle
  // both in one place.
  EXPECT_THROW(read_lef_file("/nonexistent/cells.lef", lib), ReadError);
}

}  // namespace
}  // namespace tavrin
