/*
 * Runs the console's design commands as a user would and checks three outcomes: the Tcl result,
 * the printed pieces with their tags, and what the host was told to select. A script enters
 * through eval or run_command, the DefConsole under test reads data and maps from a fake host, and
 * selections are written back to that host. The host must hold its data before on_data_loaded is
 * called. Since eval empties pieces_ first, output() covers only the latest evaluation, while
 * run_command appends to what is already there. Tables of cases drive the plain queries and the
 * trace errors, and the last test times a large design.
 */
#include "console/def_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console_test_fixture.h"
#include "viewer/context_menu.h"

namespace tavrin::console {
namespace {

// The viewer side of the console: data, maps, the console selection and the clicked
// objects, as the viewer keeps them.
class FakeDefHost : public DefConsoleHost {
 public:
  // Replaces the data and everything derived from it in one step. The maps are built from the data
  // at its final heap address, after the move, and clicked_ft is reset because it was obtained
  // through the old maps. The record in selected_refs is kept.
  void load(ViewerData data) {
    data_ = std::make_unique<ViewerData>(std::move(data));
    maps_ = build_viewer_maps(*data_);
    tcl_selection.clear();
    clicked_ft = nullptr;
  }

  // Null until the first load; the tests that run without a design depend on that.
  const ViewerData* data() const override { return data_.get(); }
  const ViewerMaps& maps() const override { return maps_; }

  // The console selection wins while it is not empty, otherwise the clicked feedthrough shows
  // through. The last argument is null because this host has no second kind of clicked object.
  std::vector<std::string> get_tcl_selection() const override {
    return effective_selection(tcl_selection, clicked_ft, nullptr);
  }

  // Keeps the first occurrence of each reference and the order of arrival, so a, b, a is stored as
  // a, b. The list is cleared before refs is read, so the caller must not pass tcl_selection
  // itself.
  void set_tcl_selection(const std::vector<std::string>& refs) override {
    tcl_selection.clear();
    for (const std::string& ref : refs) {
      if (std::find(tcl_selection.begin(), tcl_selection.end(), ref) ==
          tcl_selection.end()) {
        tcl_selection.push_back(ref);
      }
    }
  }

  // The call is recorded before the lookup, so a test sees it even when the reference resolves to
  // nothing. In that case the previous clicked feedthrough stays.
  void select_feedthrough_by_ref(std::string_view ref) override {
    selected_refs.emplace_back(ref);
    if (const ViewerFeedthrough* ft = resolve_feedthrough_for_ref(ref, maps_)) {
      clicked_ft = ft;
    }
  }

  // These three are public so that tests can play the user's clicks and inspect what the commands
  // did.
  std::vector<std::string> tcl_selection;
  const ViewerFeedthrough* clicked_ft = nullptr;
  // Grows with every call and is never cleared, so tests look at back() after several traces.
  std::vector<std::string> selected_refs;

 private:
  // Replaced only together with maps_, which is built from the object it owns.
  std::unique_ptr<ViewerData> data_;
  ViewerMaps maps_;
};

class DefConsoleTest : public ConsoleTestBase {
 protected:
  // The recorder can be handed over here because pieces_ belongs to the base class and already
  // exists. That matters, since the console prints its banner during construction.
  DefConsoleTest() : console_(host_, recorder()) {}

  // Lets the base class's eval and list_elements reach the console of this fixture.
  Tcl_Interp* interp() override { return console_.core().interp(); }

  // The host is filled first because the console takes the counts for its load line from there.
  // The call leaves that line in pieces_, so tests that count pieces clear them afterwards.
  void load_fixture() {
    host_.load(load_viewer_data_file(TAVRIN_TEST_DATA "/console_viewer.json"));
    console_.on_data_loaded();
  }

  // Must stay declared before console_: members are initialised in this order, and the console is
  // given the host when constructed.
  FakeDefHost host_;
  DefConsole console_;
};

// Uses Tcl itself as the reference for quoting: the same lookup is made once through a variable
// and [list], and once through the text the menu produced, and both must agree.
TEST_F(DefConsoleTest, ContextMenuCommandsReachTheCommandWithAnyName) {
  // Names the DEF grammar allows (a token without blanks) and a few it does not: each
  // menu command must name exactly that cell, as Tcl's own [list] would.
  const std::vector<std::string> names = {
      "u1",   "a{b",     "c}d",  "{e",    "f}",  "g\\h", "i\\",  "j\\{",
      "k[1]", "$m",      "n\"o", "#p",    "q;r", "s t",  "u\tv", "w\\\nx",
      "y{z}", "\\\\{ab", "}{",   "a\\/b", "\"",  "{}",   "",
  };
  // The cells differ only in name, so a command that named the wrong cell is caught by the
  // reference printed in the full dump, not by the type.
  ViewerData data;
  data.die = {.x0 = 0, .y0 = 0, .x1 = 1000, .y1 = 1000, .units = 1000};
  for (const std::string& name : names) {
    data.components.push_back({.inst = name, .type = "BUFX2", .x = 1, .y = 2});
  }
  host_.load(std::move(data));
  console_.on_data_loaded();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string ref = make_cell_ref(name);
    // Setting the variable through the C API bypasses script parsing, so braces, backslashes and
    // newlines in the name reach the interpreter untouched.
    Tcl_SetVar(interp(), "ref", ref.c_str(), TCL_GLOBAL_ONLY);
    const std::string want = eval("get_attribute [list $ref] type");
    // A cell with an empty name yields no type. Checking the expected value here keeps the
    // comparisons below from passing on two equally empty results.
    EXPECT_EQ(want, name.empty() ? "" : "BUFX2");
    for (const ContextMenuEntry& entry : context_menu_entries(ref, host_.maps())) {
      if (entry.label == "Attributes") {
        // Appending a word works because the menu command ends with its object argument; type then
        // becomes the attribute name. An unbalanced brace or trailing backslash in the quoting
        // would swallow it.
        EXPECT_EQ(eval(entry.command + " type"), want) << entry.command;
        EXPECT_EQ(eval(entry.command), eval("get_attribute [list $ref]"));
      }
    }
  }
}

// Reads results back in three orders: sorted for get_cells, as stored for get_selection, and in
// the order of the objects given for get_attribute.
TEST_F(DefConsoleTest, ListResultsAreTclListsWhateverTheNames) {
  // Each list result must read back, through Tcl's own llength and lindex, as exactly
  // the references it was built from, as a list made by Tcl's [list] would.
  const std::vector<std::string> names = {
      "a{b", "c}d", "{e",  "f}",   "g\\h", "i\\",  "j\\{", "k[1]", "$m",     "n\"o",
      "#p",  "q;r", "s t", "u\tv", "}{",   "y{z}", "\\",   "{",    "w\\\nx", "u1",
  };
  ViewerData data;
  data.die = {.x0 = 0, .y0 = 0, .x1 = 1000, .y1 = 1000, .units = 1000};
  for (const std::string& name : names) {
    // The type repeats the name, so that attribute values need the same quoting as references.
    data.components.push_back({.inst = name, .type = name, .x = 1, .y = 2});
  }
  host_.load(std::move(data));
  console_.on_data_loaded();
  std::vector<std::string> refs;
  for (const std::string& name : names) {
    refs.push_back(make_cell_ref(name));
  }
  std::vector<std::string> sorted = refs;
  // Plain byte order of the full reference, the order in which get_cells must answer.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(list_elements("get_cells"), sorted);
  // Set directly on the host and in unsorted order, so the next check shows that get_selection
  // neither sorts nor drops anything.
  host_.set_tcl_selection(refs);
  EXPECT_EQ(list_elements("get_selection"), refs);
  // change_selection reads each element as a list once more, so names that hold no
  // blanks and no backslashes come back from it unchanged.
  EXPECT_EQ(list_elements("change_selection [list cell:a{b cell:\\} {cell:$m;[}]"),
            (std::vector<std::string>{"cell:a{b", "cell:}", "cell:$m;["}));
  std::vector<std::string> types = names;
  // Every reference has the same cell: prefix and each type equals its name, so the sorted names
  // line up with the types of the sorted cells.
  std::sort(types.begin(), types.end());
  EXPECT_EQ(list_elements("get_attribute [get_cells] type"), types);
  // Plain names are written as they are.
  EXPECT_EQ(eval("get_cells u1"), "cell:u1");
  // Tcl strips the braces in the script, leaving the pattern s t. The braces in the result are
  // list quoting, needed for an element that holds a blank.
  EXPECT_EQ(eval("get_cells {s t}"), "{cell:s t}");
}

TEST_F(DefConsoleTest, BannerAndLoadLine) {
  // The banner comes from the constructor, before any script has run.
  ASSERT_EQ(pieces_.size(), 1u);
  EXPECT_EQ(pieces_[0],
            (Piece{"Tcl console -- real Tcl (set/foreach/if/expr/... all work) plus the "
                   "design commands below. Type 'help' for the list. Tab completes; "
                   "Up/Down recall history.\n",
                   OutputTag::plain}));
  pieces_.clear();
  // A load notice while the host has no data prints nothing.
  console_.on_data_loaded();
  EXPECT_TRUE(pieces_.empty());
  load_fixture();
  EXPECT_EQ(pieces_, (std::vector<Piece>{{"[design loaded: 3 feedthroughs, 6 cells]\n",
                                          OutputTag::info}}));
}

TEST_F(DefConsoleTest, BeforeAnyDataOnlySelectionAndHelpWork) {
  // One message is shared by all commands that need a design. Note find_repeater_flops without
  // arguments: here it reports the absent design, while with data loaded it reports its usage.
  const std::string no_design = "Error: no design loaded -- run a DEF check first\n";
  for (const char* script :
       {"get_cells", "get_ports", "get_net", "get_net -of_objects", "get_attribute u1",
        "all_fanin u1", "trace_through_feedthrough u1", "find_repeater_flops -all",
        "find_repeater_flops", "change_selection u1", "get_attribute {}"}) {
    SCOPED_TRACE(script);
    EXPECT_EQ(error_of(script), no_design);
    EXPECT_EQ(pieces_.back().second, OutputTag::err);
  }
  // Usage errors come before the data test where the command says so.
  EXPECT_EQ(error_of("get_attribute"),
            "Error: usage: get_attribute <object(s)> ?attribute_name?\n");
  // The three chain commands share one usage text, so it names all of them whichever was typed.
  EXPECT_EQ(error_of("all_connected"),
            "Error: usage: all_fanin/all_fanout/all_connected <object(s)>\n");
  EXPECT_EQ(error_of("trace_through_feedthrough"),
            "Error: usage: trace_through_feedthrough <feedthrough_port_or_id>\n");
  // The selection lives in the host apart from the design data, so reading and clearing it work
  // without a design.
  EXPECT_EQ(eval("get_selection"), "");
  EXPECT_EQ(eval("change_selection"), "");
  EXPECT_EQ(output(), "");
  EXPECT_THAT(eval("help get_cells"), testing::StartsWith("get_cells ?-type"));
}

// A row of the query table. The name becomes part of the test name, so it must be unique and made
// of letters and digits. PrintTo makes gtest show that name instead of the bytes of the struct.
struct QueryCase {
  const char* name;
  const char* script;
  const char* result;
  friend void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }
};

// Scripts pass through C++ and then Tcl: u\\[45\\] reaches Tcl as u\[45\] and the command as the
// pattern u[45], matching u4 and u5; bare brackets would start a command substitution. Order and
// duplicates matter too: for the objects u2 u1, u2 gives net1 and net2, then u1 adds only net0
// because net1 is already listed. The fixture has both a cell and a feedthrough called ft_0002,
// and the bare name means the cell.
const QueryCase QUERY_CASES[] = {
    {"AllCellsSorted", "get_cells",
     "cell:ft_0002 cell:u1 cell:u2 cell:u3 cell:u4 cell:u5"},
    {"EveryFlop", "get_cells -flop", "cell:u2 cell:u4"},
    {"LastFlagWins", "get_cells -flop -combo", "cell:ft_0002 cell:u1 cell:u3 cell:u5"},
    {"TypeAndName", "get_cells -type DFF* u*", "cell:u2 cell:u4"},
    {"TypeAndCombo", "get_cells -combo -type BUFX2", "cell:u1 cell:u5"},
    {"TrailingTypeIsNamePattern", "get_cells -type", ""},
    {"LastNamePatternWins", "get_cells u1 u\\[45\\]", "cell:u4 cell:u5"},
    {"NamePatternCaseSensitive", "get_cells *DFF*", ""},
    {"AllPortsSorted", "get_ports",
     "port:ft_0001_in port:ft_0001_out port:ft_0002_in port:ft_0002_out port:ft_0490_in "
     "port:ft_0490_out"},
    {"EntryPins", "get_ports -direction in",
     "port:ft_0001_in port:ft_0002_in port:ft_0490_in"},
    {"NetlistDirectionWordSelectsNothing", "get_ports -direction input", ""},
    {"PortPattern", "get_ports *0490*", "port:ft_0490_in port:ft_0490_out"},
    {"UnpairedPinsNeverListed", "get_ports ft_0003*", ""},
    {"AllNetsInDataOrder", "get_net",
     "net:ft_0001_net0 net:ft_0001_net1 net:ft_0001_net2 net:ft_0001_net3 "
     "net:ft_0002_net0 net:ft_0490_net0 net:ft_0490_net1"},
    {"NetPatternFurtherArgsIgnored", "get_net *_net1 x",
     "net:ft_0001_net1 net:ft_0490_net1"},
    {"NetsOfFeedthroughNone", "get_net -of_objects ft_0001", ""},
    {"NetsOfEntryPort", "get_net -of_objects port:ft_0001_in", "net:ft_0001_net0"},
    {"NetsOfSeveralInOrder", "get_net -of_objects {u2 u1 ft_0002_out nosuch}",
     "net:ft_0001_net1 net:ft_0001_net2 net:ft_0001_net0 net:ft_0002_net0"},
    {"OfObjectsWithoutObjects", "get_net -of_objects", ""},
    {"FaninOfEntryPin", "all_fanin ft_0001_in", ""},
    {"FanoutOfEntryPin", "all_fanout ft_0001_in", "cell:u1"},
    {"FanoutOfDirectEntryPin", "all_fanout port:ft_0002_in", "port:ft_0002_out"},
    {"ConnectedMidChain", "all_connected u2", "cell:u1 cell:u3"},
    {"ConnectedSeveralNoDuplicates", "all_connected {u1 u2}",
     "port:ft_0001_in cell:u2 cell:u1 cell:u3"},
    {"FanOnlyFirstArgument", "all_fanout u1 u2", "cell:u2"},
    {"FanOfCellOffChain", "all_fanout u5", ""},
    {"FanOfFeedthroughOrNet", "all_connected {ft_0001 net:ft_0001_net1}", ""},
    {"FanoutOfExitPin", "all_fanout ft_0490_out", ""},
    {"AttributeInMicrons", "get_attribute u1 x_um", "6.173"},
    {"AttributeSkipsUnfound", "get_attribute {cell:nosuch u1} type", "BUFX2"},
    {"MissingKeyIsEmptyElement", "get_attribute u1 width", "{}"},
    {"InfiniteDeviation", "get_attribute ft_0490 deviation_pct", "inf"},
    {"TruthValue", "get_attribute {ft_0001_in ft_0002_out} close_violation",
     "False True"},
    {"EmptyAttributeNameDumps", "get_attribute cell:nosuch {}",
     "cell:nosuch: <not found>"},
    {"BareNamePrefersCell", "change_selection ft_0002", "cell:ft_0002"},
    {"BareNamesResolved", "change_selection {ft_0490 ft_0001_in nosuch}",
     "ft:ft_0490 port:ft_0001_in nosuch"},
    {"ReferencesPassUnchanged", "change_selection cell:nosuch ft:x", "cell:nosuch ft:x"},
    {"SeveralArgumentsEachReadAsList", "change_selection u1 {u2 u1} u3",
     "cell:u1 cell:u2 cell:u3"},
    {"AllFeedthroughs", "find_repeater_flops -all", "ft:ft_0001 ft:ft_0002 ft:ft_0490"},
    {"RepeaterFlopsOfTarget", "find_repeater_flops ft_0001_out", "cell:u2"},
    {"RepeaterFlopsFurtherArgsIgnored", "find_repeater_flops ft_0490 -all", "cell:u4"},
    {"RepeaterFlopsOfDirect", "find_repeater_flops net:ft_0002_net9", ""},
};

// Joins the console fixture with a table row, so every row runs on its own host and console and a
// selection made by one cannot reach another.
class DefQueryTest : public DefConsoleTest,
                     public testing::WithParamInterface<QueryCase> {};

TEST_P(DefQueryTest, ReturnsList) {
  load_fixture();
  EXPECT_EQ(eval(GetParam().script), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(DefConsole,
                         DefQueryTest,
                         testing::ValuesIn(QUERY_CASES),
                         [](const testing::TestParamInfo<QueryCase>& info) {
                           // Gives each test a readable suffix in place of a running index.
                           return std::string(info.param.name);
                         });

// Without an attribute name the command returns a dump per object, joined by newlines with none at
// the end. Unknown objects get a line of their own and do not stop the rest.
TEST_F(DefConsoleTest, AttributeDumps) {
  load_fixture();
  // This cell is on no chain, yet its feedthrough and chain_hop lines remain, with empty values.
  EXPECT_EQ(
      eval("get_attribute u5"),
      "cell:u5:\n    inst = u5\n    type = BUFX2\n    role = combo\n    x_um = 0.5\n"
      "    y_um = 0.5\n    w_um = 0.5\n    h_um = 1.0\n    feedthrough = \n"
      "    chain_hop = ");
  EXPECT_THAT(eval("get_attribute {cell:nosuch u2}"),
              testing::StartsWith("cell:nosuch: <not found>\ncell:u2:\n    inst = u2\n"));
  // Hops count from zero along the chain u1, u2, u3, which puts u2 at 1.
  EXPECT_THAT(eval("get_attribute u2"),
              testing::EndsWith("    feedthrough = ft_0001\n    chain_hop = 1"));
  // A chain of three cells has four nets, numbered 0 to 3, so net3 is the last and ends at the
  // exit pin. The net4 asked for next does not exist.
  EXPECT_EQ(eval("get_attribute net:ft_0001_net3"),
            "net:ft_0001_net3:\n    name = ft_0001_net3\n    feedthrough = ft_0001\n"
            "    hop_index = 3\n    from = cell:u3\n    to = port:ft_0001_out");
  EXPECT_EQ(eval("get_attribute {net:ft_0001_net4 nosuch}"),
            "net:ft_0001_net4: <not found>\nnosuch: <not found>");
  EXPECT_THAT(
      eval("get_attribute ft_0490_in"),
      testing::HasSubstr("    direction = in\n    feedthrough = ft_0490\n"
                         "    side_of_die = W\n    x_um = 0.0\n    y_um = 25.0\n"));
  EXPECT_THAT(eval("get_attribute ft_0490_in"),
              testing::EndsWith("    n_backtracks = 2\n    backtrack_wasted_um = 1.5"));
  // With a design loaded, an empty object list is no error and gives an empty result.
  EXPECT_EQ(eval("get_attribute {}"), "");
  EXPECT_EQ(output(), "");
}

// Covers the precedence of the console selection over a click. In the nested case near the end,
// the argument holds the elements a b and c; each is read as a list again, which gives a, b and c.
TEST_F(DefConsoleTest, SelectionFlowsBothWays) {
  load_fixture();
  // Stands in for a click in the viewer, made without running any command.
  host_.clicked_ft = host_.maps().ft_by_id.at("ft_0490");
  EXPECT_EQ(eval("get_selection"), "ft:ft_0490");
  EXPECT_EQ(eval("change_selection u1"), "cell:u1");
  EXPECT_EQ(host_.tcl_selection, std::vector<std::string>{"cell:u1"});
  EXPECT_EQ(eval("get_selection"), "cell:u1");
  // Clearing the console selection uncovers the click made earlier, which was never lost.
  EXPECT_EQ(eval("change_selection"), "");
  EXPECT_TRUE(host_.tcl_selection.empty());
  EXPECT_EQ(eval("get_selection"), "ft:ft_0490");
  EXPECT_EQ(eval("change_selection [get_cells -flop]"), "cell:u2 cell:u4");
  EXPECT_EQ(eval("llength [get_selection]"), "2");
  // Unresolved names are stored as typed.
  EXPECT_EQ(eval("change_selection {{a b} c}"), "a b c");
  // change_selection writes only the console selection and does not ask the host to select a
  // feedthrough.
  EXPECT_TRUE(host_.selected_refs.empty());
}

// A trace has three effects: it returns the path as a list, prints it with locations, and changes
// the host's selection.
TEST_F(DefConsoleTest, TracePrintsLocationsAndSelectsPath) {
  load_fixture();
  EXPECT_EQ(eval("trace_through_feedthrough ft_0001_in"),
            "port:ft_0001_in cell:u1 cell:u2 cell:u3 port:ft_0001_out");
  // The header and the table are separate pieces because their tags differ. The description column
  // is padded to 16 characters but never cut: BUFX2 (combo) has 13 and is filled up, while DFFX1
  // (repeater_flop) has 21 and pushes its location to the right.
  const std::vector<Piece> expected{
      {"ft_0001: IN -> OUT path (3 relay cells)\n", OutputTag::info},
      {"  port:ft_0001_in              in               @ 0.000, 5.000 um\n"
       "  cell:u1                      BUFX2 (combo)    @ 6.173, 2.000 um\n"
       "  cell:u2                      DFFX1 (repeater_flop) @ 10.000, 3.000 um\n"
       "  cell:u3                      INVX1 (combo)    @ 15.000, 4.000 um\n"
       "  port:ft_0001_out             out              @ 100.000, 6.000 um\n",
       OutputTag::plain},
  };
  EXPECT_EQ(pieces_, expected);
  // The host is asked to select just the traced object, with the bare name expanded to a full
  // reference; the whole path goes into the console selection.
  EXPECT_EQ(host_.selected_refs, std::vector<std::string>{"port:ft_0001_in"});
  EXPECT_EQ(host_.tcl_selection,
            (std::vector<std::string>{"port:ft_0001_in", "cell:u1", "cell:u2", "cell:u3",
                                      "port:ft_0001_out"}));

  // The ft: prefix is needed here, since the bare name would mean the cell ft_0002. With no relay
  // cells the path is just the two pins.
  EXPECT_EQ(eval("trace_through_feedthrough ft:ft_0002"),
            "port:ft_0002_in port:ft_0002_out");
  EXPECT_EQ(output(),
            "ft_0002: IN -> OUT path (0 relay cells)\n"
            "  port:ft_0002_in              in               @ 2.500, 0.000 um\n"
            "  port:ft_0002_out             out              @ 2.500, 50.000 um\n");
  // Only the first object counts: u4 lies on ft_0490, and u1, which is on ft_0001, is ignored.
  EXPECT_EQ(eval("trace_through_feedthrough {u4 u1}"),
            "port:ft_0490_in cell:u4 port:ft_0490_out");
  EXPECT_THAT(output(), testing::StartsWith("ft_0490: IN -> OUT path (1 relay cell)\n"));
  EXPECT_EQ(host_.selected_refs.back(), "cell:u4");
  // The net reference leads to its feedthrough even though that chain has no net9, unlike
  // get_attribute, which reports such a net as not found.
  EXPECT_EQ(eval("trace_through_feedthrough net:ft_0001_net9"),
            "port:ft_0001_in cell:u1 cell:u2 cell:u3 port:ft_0001_out");
}

// A row of the error table; message is the text between the Error: prefix and the final newline.
struct TraceErrorCase {
  const char* name;
  const char* script;
  const char* message;
  friend void PrintTo(const TraceErrorCase& c, std::ostream* os) { *os << c.name; }
};

// Three kinds of failure are told apart: a boundary pin whose partner is absent, a name that is
// merely unknown and may get suggestions, and wrong usage. The bare ft_0002 fails because it
// resolves to the cell, which is on no chain. In the last row -all is not the first argument, so
// nosuch is taken as the target and the flag has no effect.
const TraceErrorCase TRACE_ERROR_CASES[] = {
    {"UnpairedEntryPin", "trace_through_feedthrough ft_0003_in",
     "'ft_0003_in' is not on any feedthrough. 'ft_0003_in' is a boundary pin with no "
     "matching '_out' partner in this design, so it was never grouped into a feedthrough "
     "pair (discover_feedthroughs requires both) -- it can't be traced."},
    {"UnpairedExitPin", "find_repeater_flops ft_0004_out",
     "'ft_0004_out' is not on any feedthrough. 'ft_0004_out' is a boundary pin with no "
     "matching '_in' partner in this design, so it was never grouped into a feedthrough "
     "pair (discover_feedthroughs requires both) -- it can't be traced."},
    {"Misspelt", "trace_through_feedthrough ft_490",
     "'ft_490' is not on any feedthrough. Did you mean: ft_0490, ft_0490_in, "
     "ft_0490_out?"},
    {"CellOffChainNamesItself", "trace_through_feedthrough u5",
     "'u5' is not on any feedthrough. Did you mean: u5?"},
    {"BareNameResolvedToCellOffChain", "find_repeater_flops ft_0002",
     "'ft_0002' is not on any feedthrough. Did you mean: ft_0002, ft_0001, ft_0002_in?"},
    {"NothingClose", "trace_through_feedthrough qqqqqq",
     "'qqqqqq' is not on any feedthrough."},
    {"EmptyTarget", "trace_through_feedthrough {}",
     "'' does not match any port or feedthrough."},
    {"AllWithTarget", "find_repeater_flops -all ft_0001",
     "usage: find_repeater_flops -all  (no target -- reports every feedthrough)"},
    {"NoTarget", "find_repeater_flops",
     "usage: find_repeater_flops ?-all? <feedthrough_port_or_id>"},
    {"AllNotFirst", "find_repeater_flops nosuch -all",
     "'nosuch' is not on any feedthrough."},
};

class DefTraceErrorTest : public DefConsoleTest,
                          public testing::WithParamInterface<TraceErrorCase> {};

// A selection is made first so that there is something to lose; a failing command must report its
// error before it touches the host.
TEST_P(DefTraceErrorTest, FailsWithMessageAndKeepsSelection) {
  load_fixture();
  eval("change_selection u1");
  EXPECT_EQ(error_of(GetParam().script),
            "Error: " + std::string(GetParam().message) + "\n");
  EXPECT_EQ(host_.tcl_selection, std::vector<std::string>{"cell:u1"});
  EXPECT_TRUE(host_.selected_refs.empty());
}

INSTANTIATE_TEST_SUITE_P(DefConsole,
                         DefTraceErrorTest,
                         testing::ValuesIn(TRACE_ERROR_CASES),
                         [](const testing::TestParamInfo<TraceErrorCase>& info) {
                           return std::string(info.param.name);
                         });

// These reports only print and return lists; unlike a trace, they leave the selection alone.
TEST_F(DefConsoleTest, RepeaterFlopReports) {
  load_fixture();
  eval("find_repeater_flops -all");
  const std::vector<Piece> all{
      {"3 feedthrough(s):\n", OutputTag::info},
      {"ft_0001: ft_0001_in -> ft_0001_out: 1 repeater flop (2 combinational relays)\n"
       "ft_0002: ft_0002_in -> ft_0002_out: 0 repeater flops (0 combinational relays)\n"
       "ft_0490: ft_0490_in -> ft_0490_out: 1 repeater flop (0 combinational relays)\n",
       OutputTag::plain},
  };
  EXPECT_EQ(pieces_, all);
  // Any object on a chain can be the target; u3 leads to ft_0001, and the single report adds the
  // chain with its flop marked.
  eval("find_repeater_flops u3");
  EXPECT_EQ(
      output(),
      "ft_0001: ft_0001_in -> ft_0001_out: 1 repeater flop (2 combinational relays)\n"
      "  ft_0001_in -> u1(BUFX2) -> u2(DFFX1) [FLOP] -> u3(INVX1) -> ft_0001_out\n");
  EXPECT_TRUE(host_.tcl_selection.empty());
  EXPECT_TRUE(host_.selected_refs.empty());

  // An empty design is not the same as none: data() is no longer null, so the report succeeds with
  // a count of zero and prints no second piece. The command sees the new data without
  // on_data_loaded having been called.
  host_.load(ViewerData{});
  EXPECT_EQ(eval("find_repeater_flops -all"), "");
  EXPECT_EQ(pieces_, (std::vector<Piece>{{"0 feedthrough(s):\n", OutputTag::info}}));
}

TEST_F(DefConsoleTest, HelpAndLongHelpEcho) {
  const std::string all = eval("help");
  EXPECT_THAT(all,
              testing::StartsWith(
                  "all_connected OBJS  -- immediate chain neighbors (fanin + fanout)\n"
                  "all_fanin OBJS  -- the object(s) upstream on the chain\n"));
  // Pins the length of the command list, so a command added to the help changes this number.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 11);
  pieces_.clear();
  // Goes through run_command because the echo under test belongs to typed lines; eval would return
  // the text without printing it.
  console_.run_command("help find_repeater_flops");
  // The pieces are the typed line, the item count and the items. The long help text is echoed as a
  // list, one word per line.
  ASSERT_EQ(pieces_.size(), 3u);
  EXPECT_EQ(pieces_[1], (Piece{"(61 items)\n", OutputTag::info}));
  EXPECT_THAT(pieces_[2].first,
              testing::StartsWith("find_repeater_flops\n?-all?\nPORT_OR_ID\n--\n"));
  // An unknown name is answered in the result itself, not as a printed error.
  EXPECT_EQ(eval("help nosuch"), "no such command: nosuch");
}

TEST_F(DefConsoleTest, TabOffersDesignNamesAfterFirstWord) {
  pieces_.clear();
  // The second argument is the cursor position, here the end of the text: 9 characters, a blank
  // and the u make 11.
  EXPECT_EQ(console_.core().complete("get_cells u", 11), std::nullopt);
  EXPECT_TRUE(pieces_.empty());
  load_fixture();
  pieces_.clear();
  // The five matches share nothing beyond the u already typed, so the line stays as it is and the
  // candidates are printed instead.
  EXPECT_EQ(console_.core().complete("get_cells u", 11), std::nullopt);
  EXPECT_EQ(pieces_, (std::vector<Piece>{{"u1  u2  u3  u4  u5\n", OutputTag::info}}));
  // Two characters are added, 90, which moves the cursor from 31 to 33.
  EXPECT_EQ(console_.core().complete("trace_through_feedthrough ft_04", 31),
            (EntryEdit{"trace_through_feedthrough ft_0490", 33}));
  // The same prefix as a first word finds nothing, because design names are not offered in the
  // command position.
  EXPECT_EQ(console_.core().complete("ft_04", 5), std::nullopt);
}

// Checks that a command run on the user's behalf is echoed after the prompt, kept in the history
// and applied to the selection, just like a typed line.
TEST_F(DefConsoleTest, ContextMenuCommandsRunLikeTypedLines) {
  load_fixture();
  pieces_.clear();
  console_.run_command("change_selection [all_connected {cell:u2}]");
  EXPECT_EQ(output(),
            "tcl> change_selection [all_connected {cell:u2}]\ncell:u1 cell:u3\n");
  EXPECT_EQ(console_.core().history().back(),
            "change_selection [all_connected {cell:u2}]");
  EXPECT_EQ(host_.tcl_selection, (std::vector<std::string>{"cell:u1", "cell:u3"}));
}

// Timings are only meaningful in an optimised build without sanitizers.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr bool TIMINGS_CHECKED = true;
#else
// Other builds still run the large test and check its results, but not its time limits.
constexpr bool TIMINGS_CHECKED = false;
#endif

// A design of 10^5 cells: the query, its echo and llength stay far below a second.
TEST_F(DefConsoleTest, LargeResultsStayFast) {
  constexpr int CELLS = 100000;
  ViewerData data;
  data.components.reserve(CELLS);
  // Names count down from 100000 to 1, so the data is not already in the order the query must
  // return, and every seventh cell is a flop.
  for (int i = 0; i < CELLS; ++i) {
    data.components.push_back(ViewerCell{.inst = "blk/u_" + std::to_string(CELLS - i),
                                         .type = i % 7 == 0 ? "DFFX1" : "BUFX2",
                                         .flop = i % 7 == 0});
  }
  host_.load(std::move(data));
  using Clock = std::chrono::steady_clock;
  // The elapsed time is taken when this is called, so each measurement calls it before the checks
  // that should not be timed.
  const auto seconds_of = [](auto start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };

  auto start = Clock::now();
  const std::string result = eval("get_cells");
  const double query = seconds_of(start);
  // Text order, not numeric: u_1 is followed by u_10. The 28 characters are 13 for the first
  // element with its blank, 14 for the second and one of the third.
  EXPECT_EQ(result.substr(0, 28), "cell:blk/u_1 cell:blk/u_10 c");

  start = Clock::now();
  // run_command does not clear the pieces as eval does, so the count below needs an empty start.
  pieces_.clear();
  console_.run_command("get_cells");
  const double echoed = seconds_of(start);
  ASSERT_EQ(pieces_.size(), 4u);
  EXPECT_EQ(pieces_[1].first, "(100000 items)\n");
  // Only the first 2000 of the 100000 items are printed; the last piece tells how many were left
  // out.
  EXPECT_EQ(pieces_[3].first.substr(0, 16), "... and 98000 mo");

  start = Clock::now();
  EXPECT_EQ(eval("llength [get_cells]"), "100000");
  const double counted = seconds_of(start);

  start = Clock::now();
  // The misspelt name is one edit from each suggestion: dropping the x gives u_9999, replacing it
  // gives u_99999 or u_99998. The suggestions have to be picked from among all 100000 names.
  EXPECT_EQ(error_of("trace_through_feedthrough blk/u_9999x"),
            "Error: 'blk/u_9999x' is not on any feedthrough. Did you mean: blk/u_9999, "
            "blk/u_99999, blk/u_99998?\n");
  const double hinted = seconds_of(start);

  // Printed in every build, so the figures can be read even where the limits are not enforced.
  std::cout << "[timing] 1e5 cells: get_cells " << query << " s, with echo " << echoed
            << " s, llength [get_cells] " << counted << " s, did-you-mean hint " << hinted
            << " s\n";
  if (TIMINGS_CHECKED) {
    EXPECT_LT(query, 1.0);
    EXPECT_LT(echoed, 1.0);
    EXPECT_LT(counted, 1.0);
    EXPECT_LT(hinted, 1.0);
  }
}

}  // namespace
}  // namespace tavrin::console
