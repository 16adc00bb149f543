// What each reader says, in the default syntax, about content only full syntax reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/def_parser.h"
#include "readers/liberty_parser.h"
#include "readers/netlist_parser.h"

namespace tavrin {
namespace {

// Goes before the text of each DEF case in both DEF tests, so a case holds only the sections it is
// about.
constexpr std::string_view DEF_HEADER =
    "VERSION 5.8 ;\nDESIGN top ;\nUNITS DISTANCE MICRONS 1000 ;\n"
    "DIEAREA ( 0 0 ) ( 100000 100000 ) ;\n";

// This section and the next two hold records the default syntax reads, each starting at the left
// edge with "- ". Most cases change one section and keep the others from here, so that an expected
// note can only come from the changed one.
constexpr std::string_view SUBSET_COMPONENTS =
    "COMPONENTS 1 ;\n- u1 BUFX2 + PLACED ( 10 10 ) N ;\nEND COMPONENTS\n";
constexpr std::string_view SUBSET_PINS =
    "PINS 1 ;\n- a_in + NET a + DIRECTION INPUT + PLACED ( 0 0 ) N ;\nEND PINS\n";
constexpr std::string_view SUBSET_NETS =
    "NETS 1 ;\n- a ( PIN a_in ) ( u1 A ) ;\nEND NETS\n";

// Starts with a space because with_prefix joins it straight onto the end of a note.
constexpr std::string_view PLACE_AND_ROUTE =
    " -- files from place-and-route tools need --syntax full";

// Shared by the DEF, Verilog and Liberty tests. The last two put the whole file in text, and in
// notes only the words that differ, since their loops add the rest. An empty notes list means the
// reader must say nothing at all, because whole lists are compared.
struct NoteCase {
  const char* name;
  std::string text;                // after the header
  std::vector<std::string> notes;  // without "note: t.def: "
};

// Both DEF tests run this one table: the default syntax must give exactly these notes, and full
// syntax must give none that mention the default syntax.
std::vector<NoteCase> def_cases() {
  const std::string subset = std::string(SUBSET_COMPONENTS) + std::string(SUBSET_PINS) +
                             std::string(SUBSET_NETS);
  // A note counts unread records out of all records in a section. One FIXED record beside a PLACED
  // one gives no note by itself, as the section was partly read. The same section is reported as
  // "1 of 2" once the PINS section has 1 of 1 records unread. Sections are named in file order,
  // but the reasons are not: "indented records" comes before "FIXED or COVER placements" though
  // COMPONENTS stands first.
  return {
      {"subset file", subset, {}},
      {"comments and other sections",
       "# a comment\nSPECIALNETS 1 ;\n- VDD ( * VDD ) ;\nEND SPECIALNETS\n" + subset,
       {}},
      {"indented pins and nets",
       std::string(SUBSET_COMPONENTS) +
           "PINS 2 ;\n  - a_in + NET a + DIRECTION INPUT + PLACED ( 0 0 ) N ;\n"
           "  - a_out + NET a + DIRECTION OUTPUT + PLACED ( 9 0 ) N ;\nEND PINS\n"
           "NETS 1 ;\n  - a ( PIN a_in ) ( u1 A ) ;\nEND NETS\n",
       {"2 of 2 PINS records and 1 of 1 NETS records not read in the default syntax "
        "(indented records)"}},
      {"fixed components",
       "COMPONENTS 2 ;\n- u1 BUFX2 + FIXED ( 10 10 ) N ;\n"
       "- u2 BUFX2 + COVER ( 20 10 ) N ;\nEND COMPONENTS\n" +
           std::string(SUBSET_PINS) + std::string(SUBSET_NETS),
       {"2 of 2 COMPONENTS records not read in the default syntax (FIXED or COVER "
        "placements)"}},
      {"attributes beside the placement",
       "COMPONENTS 1 ;\n- u1 BUFX2 + SOURCE DIST + PLACED ( 10 10 ) N ;\n"
       "END COMPONENTS\n" +
           std::string(SUBSET_PINS) + std::string(SUBSET_NETS),
       {"1 of 1 COMPONENTS records not read in the default syntax (attributes beside "
        "the placement)"}},
      {"record over several lines",
       std::string(SUBSET_COMPONENTS) + std::string(SUBSET_PINS) +
           "NETS 1 ;\n- a\n( PIN a_in ) ( u1 A ) + USE SIGNAL ;\nEND NETS\n",
       {}},
      {"partly read section passes the rest over by design",
       "COMPONENTS 2 ;\n- u1 BUFX2 + PLACED ( 10 10 ) N ;\n"
       "- u2 BUFX2 + FIXED ( 20 10 ) N ;\nEND COMPONENTS\n" +
           std::string(SUBSET_PINS) + std::string(SUBSET_NETS),
       {}},
      {"section neither syntax reads",
       std::string(SUBSET_COMPONENTS) + "PINS 2 ;\n- a_in ;\n- b_in ;\nEND PINS\n" +
           std::string(SUBSET_NETS),
       {"the PINS section declares 2 records; none could be read"}},
      {"a note names every section once full syntax is needed",
       "COMPONENTS 2 ;\n- u1 BUFX2 + PLACED ( 10 10 ) N ;\n"
       "- u2 BUFX2 + FIXED ( 20 10 ) N ;\nEND COMPONENTS\n"
       "PINS 1 ;\n  - a_in + NET a + DIRECTION INPUT + PLACED ( 0 0 ) N ;\nEND PINS\n" +
           std::string(SUBSET_NETS),
       {"1 of 2 COMPONENTS records and 1 of 1 PINS records not read in the default "
        "syntax (indented records and FIXED or COVER placements)"}},
  };
}

std::vector<std::string> with_prefix(const std::vector<std::string>& notes) {
  std::vector<std::string> out;
  for (const std::string& note : notes) {
    // The advice to use full syntax belongs only to notes about records that full syntax would
    // read. "the PINS section declares 2 records; none could be read" lacks this phrase, so it
    // gets the prefix but no ending.
    const bool remedy = note.find(" not read in the default syntax") != std::string::npos;
    out.push_back("note: t.def: " + note + (remedy ? std::string(PLACE_AND_ROUTE) : ""));
  }
  return out;
}

TEST(DefaultSyntaxNotesTest, DefNotesNameTheRecordsOnlyFullSyntaxReads) {
  for (const NoteCase& c : def_cases()) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(DEF_HEADER) + c.text;
    // Compares whole lists, so a missing, extra, reordered or reworded note fails. The file name
    // passed here has to match the one in with_prefix.
    EXPECT_EQ(parse_def_text(text, "t.def").notes, with_prefix(c.notes));
  }
}

TEST(DefaultSyntaxNotesTest, FullSyntaxGivesNoDefaultSyntaxNote) {
  for (const NoteCase& c : def_cases()) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(DEF_HEADER) + c.text;
    // Looks for the phrase only, so other notes may still appear, such as one for a section
    // neither syntax reads. Binding the loop to the notes member keeps a temporary result alive
    // until the loop ends; a call to an accessor in its place might not.
    for (const std::string& note : parse_def_text(text, "t.def", Syntax::full).notes) {
      EXPECT_EQ(note.find("default syntax"), std::string::npos) << note;
    }
  }
}

constexpr std::string_view SYNTHESIS =
    " -- files from synthesis tools need --syntax full";

// The default header lists bare port names and the default ports give their directions. A caller
// whose header already holds the directions must pass empty ports, or a and y would be declared
// twice. The body must end in a newline, because "endmodule" follows it directly.
std::string module_of(std::string_view body,
                      std::string_view header = "(a, y)",
                      std::string_view ports = "  input a;\n  output y;\n") {
  return "module top " + std::string(header) + ";\n" + std::string(ports) +
         std::string(body) + "endmodule\n";
}

TEST(DefaultSyntaxNotesTest, VerilogNotesNameWhatOnlyFullSyntaxReads) {
  const std::string ansi = "(input a, output y)";
  // Counts are by kind: the escaped name case has one wire declaration, then .Y of u1 and .A of
  // u2, hence 1 and 2. Two instances in one statement count as 1 statement. The space after \n.1
  // ends the escaped name; without it the closing bracket would become part of the name. An ANSI
  // header or a list of names gives no note alone, but is listed when an escaped declaration calls
  // for full syntax anyway.
  const NoteCase cases[] = {
      {"subset netlist", module_of("  wire n1;\n  INV u1 (.A(a), .Y(n1));\n"), {}},
      {"comments and timescale",
       "`timescale 1ns/1ps\n// c\n/* block */\n" +
           module_of("  INV u1 (.A(a), .Y(y));\n"),
       {}},
      {"escaped names",
       module_of("  wire \\n.1 ;\n  INV u1 (.A(a), .Y(\\n.1 ));\n"
                 "  INV u2 (.A(\\n.1 ), .Y(y));\n"),
       {"1 declaration of an escaped name and 2 connections to escaped names"}},
      {"parameterised instance",
       module_of("  BUF #(.W(2)) u1 (.A(a), .Y(y));\n"),
       {"1 parameterised instance"}},
      {"several instances per statement",
       module_of("  INV u1 (.A(a), .Y(n)),\n      u2 (.A(n), .Y(y));\n"),
       {"1 statement of several instances"}},
      {"concatenations and selects",
       module_of("  AND u1 (.A({a, a}), .B(a[0]), .Y(y) );\n"),
       {}},
      {"attributes",
       module_of(
           "  (* keep *) INV u1 (.A(a), .Y(n));\n  (* keep *) INV u2 (.A(n), .Y(y));\n"),
       {"2 statements with attributes"}},
      {"ANSI header alone", module_of("  INV u1 (.A(a), .Y(y));\n", ansi, ""), {}},
      {"several names alone",
       module_of("  wire n1, n2;\n  INV u1 (.A(a), .Y(y));\n"),
       {}},
      {"every form named once full syntax is needed",
       module_of("  wire n1, n2;\n  wire \\n3 ;\n  INV u1 (.A(a), .Y(y));\n", ansi, ""),
       {"1 declaration of an escaped name, 1 declaration of several names and 1 ANSI "
        "module header"}},
  };
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> want;
    // Each case gives only the counted forms; the prefix, the shared phrase and the advice are the
    // same for every Verilog note.
    for (const std::string& note : c.notes)
      want.push_back("note: t.v: " + note + " not read in the default syntax" +
                     std::string(SYNTHESIS));
    EXPECT_EQ(parse_netlist_text(c.text, "t.v", "", {}).notes, want);
    // The same text is read again in full syntax, where no note may mention the default syntax.
    for (const std::string& note :
         parse_netlist_text(c.text, "t.v", "", {}, Syntax::full).notes) {
      EXPECT_EQ(note.find("default syntax"), std::string::npos) << note;
    }
  }
}

// Writes the library name without quotes, so the case with a quoted library name builds its own
// text.
std::string library_of(std::string_view cells) {
  return "library (lib) {\n" + std::string(cells) + "}\n";
}

// The quoted function is an attribute value, not a group name, so this cell gives no note.
constexpr std::string_view INV_CELL =
    "  cell (INV) {\n    pin (A) { direction : input; }\n"
    "    pin (Y) { direction : output; function : \"!A\"; }\n  }\n";

TEST(DefaultSyntaxNotesTest, LibertyNotesNameWhatOnlyFullSyntaxReads) {
  // Quoted names are counted per group: "INV", "A" and "Y" make 3, while a quoted library name
  // gives no note. A pin list is reported only beside something else that needs full syntax, here
  // the quoted "AND". The bus group is named before the latch group although the latch comes first
  // in the text.
  const NoteCase cases[] = {
      {"subset library", library_of(INV_CELL), {}},
      {"quoted library name and attributes",
       "library (\"lib\") {\n  time_unit : \"1ns\";\n" + std::string(INV_CELL) + "}\n",
       {}},
      {"quoted cell and pin names",
       library_of("  cell (\"INV\") {\n    pin (\"A\") { direction : input; }\n"
                  "    pin (\"Y\") { direction : output; }\n  }\n"),
       {"3 quoted group names"}},
      {"latch and bus groups",
       library_of(
           "  cell (LAT) {\n    latch (IQ, IQN) { data_in : \"D\"; enable : \"G\"; }\n"
           "    bus (Q) { bus_type : b2; direction : output; }\n  }\n"),
       {"1 bus group and 1 latch group"}},
      {"pin list alone",
       library_of("  cell (AND) {\n    pin (A, B) { direction : input; }\n  }\n"),
       {}},
      {"pin list named beside a quoted name",
       library_of("  cell (\"AND\") {\n    pin (A, B) { direction : input; }\n  }\n"),
       {"1 quoted group name and 1 pin list"}},
  };
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> want;
    // Liberty notes start with the file name alone, without the "note: " that the DEF and Verilog
    // notes carry.
    for (const std::string& note : c.notes)
      want.push_back("t.lib: " + note +
                     " not read in the default syntax -- libraries from vendors need "
                     "--syntax full");
    EXPECT_EQ(parse_liberty_text(c.text, "t.lib").notes, want);
  }
}

}  // namespace
}  // namespace tavrin
