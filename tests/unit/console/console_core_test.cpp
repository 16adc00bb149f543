#include "console/console_core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tcl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/tcl_list.h"

namespace tavrin::console {

// This stands outside the unnamed namespace, beside EntryEdit, so that GoogleTest can find it by
// argument-dependent lookup.
void PrintTo(const EntryEdit& edit, std::ostream* os) {
  *os << "{\"" << edit.text << "\", " << edit.cursor << "}";
}

namespace {

using Piece = std::pair<std::string, OutputTag>;

// The order is deliberately not alphabetical, so the help test can tell that the output is sorted.
// Completion offers these names as well, even those with no registered command, such as
// get_attribute.
const std::vector<HelpEntry> HELP_TABLE{
    {"get_cells", "get_cells ?PATTERN?  -- cells"},
    {"get_ports", "get_ports  -- ports"},
    {"get_net", "get_net  -- nets"},
    {"get_selection", "get_selection  -- selection"},
    {"change_selection", "change_selection OBJS  -- set"},
    {"get_attribute", "get_attribute OBJS  -- attributes"},
    {"all_connected", "all_connected OBJS  -- both"},
    {"all_fanin", "all_fanin OBJS  -- upstream"},
    {"all_fanout", "all_fanout OBJS  -- downstream"},
    {"trace_through_feedthrough", "trace_through_feedthrough PORT_OR_ID  -- trace"},
    {"find_repeater_flops", "find_repeater_flops ?-all? PORT_OR_ID  -- flops"},
    {"help", "help ?COMMAND?  -- this list"},
};

class ConsoleCoreTest : public testing::Test {
 protected:
  // This runs once before the first test of the suite, so Tcl is ready when each test's
  // constructor creates its console.
  static void SetUpTestSuite() { init_tcl_library("tavrin_tcl_tests"); }

  ConsoleCoreTest()
      : core_(HELP_TABLE, [this](std::string_view text, OutputTag tag) {
          pieces_.emplace_back(std::string(text), tag);
        }) {
    // get_cells N: the names c0 .. c{N-1} as a list.
    core_.register_command("get_cells", [](Args args) {
      // Without an argument three names come back, c0 to c2.
      const int n = args.empty() ? 3 : std::stoi(std::string(args[0]));
      std::string out;
      for (int i = 0; i < n; ++i) {
        append_tcl_list_item(out, "c" + std::to_string(i));
      }
      return out;
    });
    core_.register_command("get_net", [](Args) -> std::string {
      // A CommandError is printed with its message, and the script then goes on with an empty
      // result.
      throw CommandError("no design loaded -- run a DEF check first");
    });
    // An int is thrown because it is no std::exception and has no message, so the console must
    // fall back to a general text.
    core_.register_command("get_selection", [](Args) -> std::string { throw 7; });
    core_.register_command("get_ports", [this](Args args) {
      // This prints while the command is still running, so it must appear before the echoed
      // result.
      core_.print("progress\n", OutputTag::info);
      return tcl_list_join(split_maybe_list(args));
    });
    // get_cells is also a command and trace_me shares its beginning with one, so completion has to
    // merge the two sources without repeating a name.
    core_.set_name_pool([] {
      return std::vector<std::string>{"u1", "u2", "get_cells", "trace_me"};
    });
  }

  // Runs a line and returns what it printed, concatenated.
  std::string run(std::string_view line) {
    // Clearing first means that pieces_ holds the output of just this line, and tests may inspect
    // it after the call.
    pieces_.clear();
    core_.execute(line);
    std::string text;
    for (const auto& [piece, tag] : pieces_) {
      text += piece;
    }
    return text;
  }

  // Declared before core_, so it is constructed earlier and destroyed later than the console whose
  // callback writes to it.
  std::vector<Piece> pieces_;
  ConsoleCore core_;
};

TEST_F(ConsoleCoreTest, AllOfTclWorksAroundDesignCommands) {
  EXPECT_EQ(run("llength [get_cells 5]"), "tcl> llength [get_cells 5]\n5\n");
  EXPECT_EQ(run("foreach c [get_cells 2] {puts $c}"),
            "tcl> foreach c [get_cells 2] {puts $c}\nc0\nc1\n");
  // c2 is skipped, so n counts c0, c1 and c3 and the result is 3 * 10 = 30. The last check of this
  // test reads n again and finds 3.
  EXPECT_EQ(
      run("set n 0; foreach c [get_cells 4] {if {$c ne \"c2\"} {incr n}}; expr {$n * "
          "10}"),
      "tcl> set n 0; foreach c [get_cells 4] {if {$c ne \"c2\"} {incr n}}; expr {$n * "
      "10}\n30\n");
  run("proc twice {x} {return [list $x $x]}");
  EXPECT_EQ(run("twice [lindex [get_cells] 1]"),
            "tcl> twice [lindex [get_cells] 1]\nc1 c1\n");
  // Variables persist between lines.
  EXPECT_EQ(run("set n"), "tcl> set n\n3\n");
}

TEST_F(ConsoleCoreTest, ScriptLibraryCommandsWork) {
  // clock relies on Tcl's script library, so this fails if the library files are not found.
  EXPECT_EQ(run("clock format 0 -gmt 1 -format %Y"),
            "tcl> clock format 0 -gmt 1 -format %Y\n1970\n");
  EXPECT_EQ(run("proc bad {} {error inside}; bad"),
            "tcl> proc bad {} {error inside}; bad\nError: inside\n");
}

TEST_F(ConsoleCoreTest, FailingDesignCommandPrintsErrorAndReturnsEmptySuccess) {
  EXPECT_EQ(run("get_net"),
            "tcl> get_net\nError: no design loaded -- run a DEF check first\n");
  // Just the echoed line and the error: the empty result adds no piece of its own.
  ASSERT_EQ(pieces_.size(), 2u);
  EXPECT_EQ(pieces_[1].second, OutputTag::err);
  // The script runs on: n is set to the empty result, catch reports success.
  EXPECT_EQ(run("set n [get_net]; string length $n"),
            "tcl> set n [get_net]; string length $n\n"
            "Error: no design loaded -- run a DEF check first\n0\n");
  EXPECT_EQ(
      run("catch {get_net}"),
      "tcl> catch {get_net}\nError: no design loaded -- run a DEF check first\n0\n");
  EXPECT_EQ(run("get_selection"), "tcl> get_selection\nError: unexpected failure\n");
  EXPECT_EQ(run("set n [get_net]"),
            "tcl> set n [get_net]\nError: no design loaded -- run a DEF check first\n");
}

TEST_F(ConsoleCoreTest, TclErrorIsReportedWithTclsMessageAndNothingEchoed) {
  EXPECT_EQ(run("nosuch 1"), "tcl> nosuch 1\nError: invalid command name \"nosuch\"\n");
  EXPECT_EQ(pieces_.back().second, OutputTag::err);
  // An error ends the whole line, so b is never printed, but what was printed before it stays.
  EXPECT_EQ(run("puts a; error boom; puts b"),
            "tcl> puts a; error boom; puts b\na\nError: boom\n");
  EXPECT_EQ(run("set x {"), "tcl> set x {\nError: missing close-brace\n");
  EXPECT_EQ(run("break"), "tcl> break\nError: invoked \"break\" outside of a loop\n");
}

TEST_F(ConsoleCoreTest, AnEndlessLineStopsWhenThePollSaysSoAndTheConsoleGoesOn) {
  // The poll answers "stop" from its third call on, about 100 ms into the line.
  int polls = 0;
  // The poll is called while the line runs, so running() must be true inside it.
  core_.set_interrupt_poll([&] {
    EXPECT_TRUE(core_.running());
    return ++polls >= 3;
  });
  // The lines cover busy loops, waiting for events, sleeping and loops inside catch, which must
  // not swallow the stop. Their order matters: c1 is created by one line and used by later ones,
  // and c3 is made inside c1 before the last line needs it.
  for (const char* line :
       {"while 1 {}", "vwait forever", "after 100000000", "while 1 {incr i}",
        "proc spin {} {while 1 {}}; spin", "catch {while 1 {}}",
        "foreach x {1 2} {while 1 {}}", "while 1 {get_cells 5}",
        // In child interpreters, new or made by an earlier line, at any depth.
        "interp create c1; c1 eval {while 1 {}}", "c1 eval {after 100000000}",
        "interp create -safe c2; c2 eval {vwait forever}",
        "c1 eval {interp create c3; c3 eval {while 1 {}}}",
        "catch {c1 eval {c3 eval {while 1 {}}}}; while 1 {}"}) {
    SCOPED_TRACE(line);
    polls = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(line), "tcl> " + std::string(line) + "\ninterrupted\n");
    EXPECT_EQ(pieces_.back(), (Piece{"interrupted\n", OutputTag::err}));
    const auto took = std::chrono::steady_clock::now() - start;
    // The poll is not asked again once it has said stop, not even when a second loop follows a
    // caught one.
    EXPECT_EQ(polls, 3);
    // Three polls 50 ms apart, and nothing long after the last one.
    EXPECT_LT(took, std::chrono::milliseconds(3 * INTERRUPT_POLL_MS + 400));
    EXPECT_FALSE(core_.running());
    // The interpreter must be fully usable after each stop, not just after the last one.
    EXPECT_EQ(run("set y [expr {6 * 7}]"), "tcl> set y [expr {6 * 7}]\n42\n");
  }
}

TEST_F(ConsoleCoreTest, ALongLineThePollLetsRunEndsNormally) {
  int polls = 0;
  core_.set_interrupt_poll([&] {
    ++polls;
    return false;
  });
  EXPECT_EQ(run("after 180; set done 1"), "tcl> after 180; set done 1\n1\n");
  // Sleeping 180 ms leaves room for three polls at 50 ms, but only two are required so that a slow
  // machine does not fail the test.
  EXPECT_GE(polls, 2);
  // A poll that fails stops the line as well.
  core_.set_interrupt_poll([]() -> bool { throw 7; });
  EXPECT_EQ(run("while 1 {}"), "tcl> while 1 {}\ninterrupted\n");
  EXPECT_EQ(run("set z ok"), "tcl> set z ok\nok\n");
}

TEST(TclPanicDeathTest, APanicSaysWhatHappenedAndReachesTheReporterBeforeTheEnd) {
  // This test does not use the fixture, so it has to set up the library itself.
  init_tcl_library("tavrin_tcl_tests");
  // The statement runs in a child process, so neither the reporter nor the panic touches the other
  // tests. The pattern fixes the order: the message goes to the error stream first, then the
  // reporter is called. The parentheses are escaped because the text is a regular expression.
  EXPECT_DEATH(
      {
        set_panic_reporter([](const std::string& message) {
          std::fprintf(stderr, "reported: %s\n", message.c_str());
        });
        Tcl_Panic("max size for a Tcl value (%d bytes) exceeded", 2147483647);
      },
      "tavrin: Tcl cannot go on: max size for a Tcl value \\(2147483647 bytes\\) "
      "exceeded\nreported: max size for a Tcl value \\(2147483647 bytes\\) exceeded");
}

TEST_F(ConsoleCoreTest, PutsPrintsIntoTheConsole) {
  EXPECT_EQ(run("puts -nonewline a; puts b"), "tcl> puts -nonewline a; puts b\nab\n");
  // There are no channels here: stdout is an ordinary word and is printed with the rest.
  EXPECT_EQ(run("puts stdout hi"), "tcl> puts stdout hi\nstdout hi\n");
  EXPECT_EQ(run("puts"), "tcl> puts\n\n");
  EXPECT_EQ(run("puts a b {c d}"), "tcl> puts a b {c d}\na b c d\n");
  EXPECT_EQ(run("puts -nonewline"), "tcl> puts -nonewline\n");
  // -nonewline is an option only in first place; elsewhere it is text.
  EXPECT_EQ(run("puts x -nonewline"), "tcl> puts x -nonewline\nx -nonewline\n");
  EXPECT_EQ(pieces_.back().second, OutputTag::plain);
}

TEST_F(ConsoleCoreTest, OutputKeepsPrintingOrder) {
  run("puts first; get_ports {a b}");
  // The braced argument is one Tcl list, which the command splits and joins again, so its result
  // is echoed as a b.
  const std::vector<Piece> expected{
      {"tcl> puts first; get_ports {a b}\n", OutputTag::cmd},
      {"first\n", OutputTag::plain},
      {"progress\n", OutputTag::info},
      {"a b\n", OutputTag::plain},
  };
  EXPECT_EQ(pieces_, expected);
}

TEST_F(ConsoleCoreTest, ExecutingTrimsEchoesAndRecordsHistory) {
  // A blank line is neither echoed nor recorded.
  EXPECT_EQ(run("   \t "), "");
  EXPECT_TRUE(core_.history().empty());
  EXPECT_EQ(run("  get_cells 1  "), "tcl> get_cells 1\nc0\n");
  EXPECT_EQ(pieces_.front().second, OutputTag::cmd);
  run("get_cells 1");
  // Repeating the newest entry adds nothing. After a different line the same text is recorded
  // again, as the next check shows.
  EXPECT_EQ(core_.history(), std::vector<std::string>{"get_cells 1"});
  run("set a 1");
  run("get_cells 1");
  EXPECT_EQ(core_.history(),
            (std::vector<std::string>{"get_cells 1", "set a 1", "get_cells 1"}));
  // The index equals the number of entries, one past the newest, which is where the next
  // history_up starts.
  EXPECT_EQ(core_.hist_idx(), 3u);
  // A failing line is history too.
  run("nosuch");
  EXPECT_EQ(core_.history().back(), "nosuch");
}

TEST_F(ConsoleCoreTest, HistoryRecall) {
  // With no history, up returns nothing, so the entry stays as it is, while down returns an empty
  // entry.
  EXPECT_EQ(core_.history_up(), std::nullopt);
  EXPECT_EQ(core_.history_down(), EntryEdit{});
  run("get_cells 2");
  run("get_cells 2");
  // The cursor goes behind the recalled text, which is 11 characters long.
  EXPECT_EQ(core_.history_up(), (EntryEdit{"get_cells 2", 11}));
  EXPECT_EQ(core_.history_up(), (EntryEdit{"get_cells 2", 11}));
  EXPECT_EQ(core_.history_down(), EntryEdit{});
  run("set b 2");
  EXPECT_EQ(core_.history_up(), (EntryEdit{"set b 2", 7}));
  EXPECT_EQ(core_.history_up(), (EntryEdit{"get_cells 2", 11}));
  // At the oldest entry, up stays there and returns the same text again.
  EXPECT_EQ(core_.history_up(), (EntryEdit{"get_cells 2", 11}));
  EXPECT_EQ(core_.hist_idx(), 0u);
  EXPECT_EQ(core_.history_down(), (EntryEdit{"set b 2", 7}));
  EXPECT_EQ(core_.history_down(), EntryEdit{});
  EXPECT_EQ(core_.hist_idx(), 2u);
  // Down past the newest entry keeps giving an empty line and does not move the index beyond 2.
  EXPECT_EQ(core_.history_down(), EntryEdit{});
}

TEST_F(ConsoleCoreTest, ResultEchoWrapsLongFlatLists) {
  std::string forty = run("get_cells 40");
  // Forty items are the most that stay on one line: just the echo and the result.
  EXPECT_EQ(pieces_.size(), 2u);
  EXPECT_THAT(forty, testing::EndsWith(" c39\n"));

  run("get_cells 41");
  // One more item switches the layout to a count followed by one item per line.
  ASSERT_EQ(pieces_.size(), 3u);
  EXPECT_EQ(pieces_[1], (Piece{"(41 items)\n", OutputTag::info}));
  EXPECT_EQ(pieces_[2].second, OutputTag::plain);
  EXPECT_THAT(pieces_[2].first, testing::StartsWith("c0\nc1\n"));
  EXPECT_EQ(std::count(pieces_[2].first.begin(), pieces_[2].first.end(), '\n'), 41);

  run("get_cells 2001");
  // The pieces are the echo, the count, the first 2000 items and a note about the rest. The
  // assertion also protects the access to the fourth piece below.
  ASSERT_EQ(pieces_.size(), 4u);
  EXPECT_EQ(pieces_[1].first, "(2001 items)\n");
  EXPECT_EQ(std::count(pieces_[2].first.begin(), pieces_[2].first.end(), '\n'), 2000);
  EXPECT_THAT(pieces_[2].first, testing::EndsWith("\nc1999\n"));
  EXPECT_EQ(pieces_[3],
            (Piece{"... and 1 more (not shown here -- the full list is still what "
                   "[foreach]/[llength]/a captured variable sees)\n",
                   OutputTag::info}));
  // The value seen by the script is untouched.
  EXPECT_EQ(run("llength [get_cells 2001]"), "tcl> llength [get_cells 2001]\n2001\n");
}

TEST_F(ConsoleCoreTest, ResultWithNewlineIsPrintedUnchanged) {
  // Tcl turns the \n inside the quotes into a line end. The result would count as more than 40
  // items, but a result that contains a line end is not laid out as a list.
  const std::string many = "set t \"[string repeat {a } 50]\\nb\"";
  const std::string out = run(many);
  EXPECT_EQ(pieces_.size(), 2u);
  EXPECT_THAT(out, testing::EndsWith("a a \nb\n"));
  // Braced items are shown without their braces.
  run("list a {b c} {} d e f g h i j k l m n o p q r s t u v w x y z 1 2 3 4 5 6 7 8 9 "
      "10 "
      "11 12 13 14 15");
  // The items are a, b c, the empty one, 23 letters from d to z and 15 numbers, 41 in all and so
  // just over the limit.
  ASSERT_EQ(pieces_.size(), 3u);
  EXPECT_EQ(pieces_[1].first, "(41 items)\n");
  // The empty item appears as an empty line between b c and d.
  EXPECT_THAT(pieces_[2].first, testing::StartsWith("a\nb c\n\nd\n"));
}

TEST_F(ConsoleCoreTest, HelpListsSortedTextsOrOneCommand) {
  const std::string all = core_.help({});
  EXPECT_THAT(all, testing::StartsWith("all_connected OBJS  -- both\nall_fanin"));
  EXPECT_THAT(all, testing::EndsWith("\ntrace_through_feedthrough PORT_OR_ID  -- trace"));
  // Twelve entries are joined by eleven line ends. The text has no final one; the console adds it
  // when it prints the result.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 11);
  // Only the first argument is looked up.
  EXPECT_EQ(run("help get_net extra"), "tcl> help get_net extra\nget_net  -- nets\n");
  // puts works but has no entry in the help table, so help does not know it.
  EXPECT_EQ(run("help puts"), "tcl> help puts\nno such command: puts\n");
  EXPECT_EQ(run("help"), "tcl> help\n" + all + "\n");
}

struct TabCase {
  const char* name;
  std::string_view text;
  // Counted in bytes from the start of the text. Only what stands before it is completed.
  std::size_t cursor;
  // The new text and cursor, or nothing when the entry is to stay as it is.
  std::optional<EntryEdit> edit;
  std::string_view listing;  // printed with tag info, "" when nothing
  friend void PrintTo(const TabCase& c, std::ostream* os) { *os << c.name; }
};

// One match is completed in full and several up to their common start: all_f becomes all_fan for
// all_fanin and all_fanout. When that start is already typed, as with get_, the matches are listed
// instead. The first word, also right after an opening bracket, is offered commands only; later
// words are offered design names too. In help tr the names share trace_, so the cursor moves from
// 7 to 11.
const TabCase TAB_CASES[] = {
    {"ListsCommonStart", "get_", 4, std::nullopt,
     "get_attribute  get_cells  get_net  get_ports  get_selection\n"},
    {"CompletesCommonPrefix", "all_f", 5, EntryEdit{"all_fan", 7}, ""},
    {"CompletesOneMatch", "tr", 2, EntryEdit{"trace_through_feedthrough", 25}, ""},
    {"EmptyWordDoesNothing", "get_cells ", 10, std::nullopt, ""},
    {"NoMatchDoesNothing", "zz", 2, std::nullopt, ""},
    {"FirstWordOffersNoDesignNames", "u", 1, std::nullopt, ""},
    {"SecondWordOffersDesignNames", "get_cells u", 11, std::nullopt, "u1  u2\n"},
    {"SecondWordOffersCommandsToo", "help trace_", 11, std::nullopt,
     "trace_me  trace_through_feedthrough\n"},
    {"SecondWordCommonPrefix", "help tr", 7, EntryEdit{"help trace_", 11}, ""},
    {"DesignNameEqualToCommandOnce", "help get_c", 10, EntryEdit{"help get_cells", 14},
     ""},
    {"PutsNeverOffered", "pu", 2, std::nullopt, ""},
    {"BracketStartsFirstWord", "[tr", 3, EntryEdit{"[trace_through_feedthrough", 26}, ""},
    {"BracketAfterWordIsNotFirst", "set x [u", 8, std::nullopt, "u1  u2\n"},
    {"DollarIsNotFirstWord", "$u", 2, std::nullopt, "u1  u2\n"},
    {"CompletesInsideLineKeepingTail", "help tr x", 7, EntryEdit{"help trace_ x", 11},
     ""},
    {"CursorMidLine", "all_f {a}", 5, EntryEdit{"all_fan {a}", 7}, ""},
    {"OnlyTextBeforeCursorCounts", "get_cells u1", 10, std::nullopt, ""},
};

class ConsoleTabTest : public ConsoleCoreTest,
                       public testing::WithParamInterface<TabCase> {};

TEST_P(ConsoleTabTest, Completes) {
  const TabCase& c = GetParam();
  pieces_.clear();
  EXPECT_EQ(core_.complete(c.text, c.cursor), c.edit);
  if (c.listing.empty()) {
    EXPECT_TRUE(pieces_.empty());
  } else {
    // The whole listing arrives as a single piece, with its names in order and two spaces between
    // them.
    EXPECT_EQ(pieces_, (std::vector<Piece>{{std::string(c.listing), OutputTag::info}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Console,
                         ConsoleTabTest,
                         testing::ValuesIn(TAB_CASES),
                         [](const testing::TestParamInfo<TabCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ConsoleCoreTest, TabFetchesTheNamePoolOncePerChange) {
  int fetches = 0;
  core_.set_name_pool([&fetches] {
    ++fetches;
    // The doubled u1 must count as one name, and the accented names check that completion does not
    // cut a character in two.
    return std::vector<std::string>{"u2", "u1", "u1", "ünï", "ünïcode"};
  });
  EXPECT_EQ(core_.complete("get_cells u", 11), std::nullopt);
  // Offsets are bytes: ü and ï take two each, so the cursor moves from 10 + 3 = 13 to 10 + 5 = 15.
  EXPECT_EQ(core_.complete("get_cells ün", 13), (EntryEdit{"get_cells ünï", 15}));
  EXPECT_EQ(core_.complete("x", 1), std::nullopt);
  // Three completions shared one fetch, so the names are kept between them.
  EXPECT_EQ(fetches, 1);
  core_.name_pool_changed();
  EXPECT_EQ(fetches, 1);  // fetched again only when a Tab needs the names
  // A single match returns an edit even when the word is already complete and nothing changes.
  EXPECT_EQ(core_.complete("get_cells u1", 12), (EntryEdit{"get_cells u1", 12}));
  EXPECT_EQ(fetches, 2);
}

// Nothing typed into a console may end the application or wait on its standard
// input: both fail at once as Tcl errors, also in child interpreters.
TEST_F(ConsoleCoreTest, ExitAndStandardInputAreRefused) {
  const std::string exit_error = "Error: " + std::string(EXIT_REFUSED_MESSAGE) + "\n";
  const std::string stdin_error = "Error: " + std::string(STDIN_REFUSED_MESSAGE) + "\n";
  EXPECT_EQ(run("exit"), "tcl> exit\n" + exit_error);
  EXPECT_EQ(run("puts a; exit 3; puts b"),
            "tcl> puts a; exit 3; puts b\na\n" + exit_error);
  EXPECT_EQ(run("gets stdin"), "tcl> gets stdin\n" + stdin_error);
  EXPECT_EQ(run("gets stdin line"), "tcl> gets stdin line\n" + stdin_error);
  EXPECT_EQ(run("read stdin"), "tcl> read stdin\n" + stdin_error);
  EXPECT_EQ(run("chan read stdin 4"), "tcl> chan read stdin 4\n" + stdin_error);
  // The refusal is an ordinary Tcl error that a script can catch and read, unlike an interrupt,
  // which catch does not hold back.
  EXPECT_EQ(
      run("catch {gets stdin} m; set m"),
      "tcl> catch {gets stdin} m; set m\n" + std::string(STDIN_REFUSED_MESSAGE) + "\n");
  // A child process started from the console gets no standard input to wait on.
  EXPECT_EQ(run("catch {exec cat}"), "tcl> catch {exec cat}\n1\n");
  // Child interpreters, also safe ones whose exit is hidden, and their children.
  run("interp create kid; interp create -safe quiet");
  EXPECT_EQ(run("kid eval exit"), "tcl> kid eval exit\n" + exit_error);
  EXPECT_EQ(
      run("interp eval kid {interp create grand; grand eval {exit 1}}"),
      "tcl> interp eval kid {interp create grand; grand eval {exit 1}}\n" + exit_error);
  // A safe interpreter normally keeps exit as a hidden command. Here no hidden one is left to
  // invoke, and the visible exit is refused like the others.
  EXPECT_EQ(run("interp invokehidden quiet exit"),
            "tcl> interp invokehidden quiet exit\n"
            "Error: invalid hidden command name \"exit\"\n");
  EXPECT_EQ(run("quiet eval exit"), "tcl> quiet eval exit\n" + exit_error);
  EXPECT_EQ(run("kid eval {gets stdin}"), "tcl> kid eval {gets stdin}\n" + stdin_error);
  // A second console in the same thread is refused just the same.
  ConsoleCore other(HELP_TABLE, [this](std::string_view text, OutputTag tag) {
    pieces_.emplace_back(std::string(text), tag);
  });
  // The other console reports into the same vector, so it is emptied before the two lines under
  // test.
  pieces_.clear();
  other.execute("read stdin");
  other.execute("exit");
  EXPECT_EQ(pieces_, (std::vector<Piece>{{"tcl> read stdin\n", OutputTag::cmd},
                                         {stdin_error, OutputTag::err},
                                         {"tcl> exit\n", OutputTag::cmd},
                                         {exit_error, OutputTag::err}}));
}

TEST(SplitMaybeListTest, OneArgumentIsParsedAsTclList) {
  init_tcl_library("tavrin_tcl_tests");
  using V = std::vector<std::string>;
  const std::vector<std::string_view> one{"a {b c} \"d e\" f\\ g"};
  // Braces, quotes and an escaped space each hold a word together, so the one argument yields four
  // items.
  EXPECT_EQ(split_maybe_list(one), (V{"a", "b c", "d e", "f g"}));
  const std::vector<std::string_view> malformed{"a {b"};
  // Text that is not a valid list is kept whole as a single item instead of raising an error.
  EXPECT_EQ(split_maybe_list(malformed), (V{"a {b"}));
  const std::vector<std::string_view> empty{""};
  EXPECT_EQ(split_maybe_list(empty), V{});
  const std::vector<std::string_view> several{"a b", "{c}"};
  // Several arguments are taken as they are, so the inner space and the braces remain.
  EXPECT_EQ(split_maybe_list(several), (V{"a b", "{c}"}));
  EXPECT_EQ(split_maybe_list({}), V{});
}

}  // namespace
}  // namespace tavrin::console
