/*
 * Tests both sides of finding reports: reading what was accepted earlier, from waiver lines or an
 * old report, and writing findings as SARIF, GNU lines or JUnit XML. The tests share RULES; an
 * Item refers to it by index, and feed_of turns a list of Items into a feed that the writers walk
 * with a visitor. Waivers pass from parse_waivers into a WaiverMatcher, which is asked finding by
 * finding and then for the waivers left over. One test joins the two sides by reading its own
 * SARIF back as a baseline.
 */
#include "checks/finding_outputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The order of the rows matters: Items and the matcher cases name a check by its position here,
// and the unknown-check message lists the names in this order. Both ERROR and WARNING occur, so
// the outputs can show that the level follows the rule.
constexpr CheckRule RULES[] = {
    {.name = "undriven_nets", .description = "Net has no driver", .severity = "ERROR"},
    {.name = "fanout_violations", .description = "Net has loads", .severity = "ERROR"},
    {.name = "dangling_nets", .description = "Net is never read", .severity = "WARNING"},
};

// rule must be a valid index into RULES, as feed_of uses it without a check. A line of 0 means the
// finding has no line number.
struct Item {
  std::size_t rule = 0;
  std::string module{};
  std::string object{};
  int line = 0;
};

// The feed holds a reference to items, not a copy, so the vector must outlive the feed. That is
// why the tests name their vector first and do not pass a temporary.
FindingFeed feed_of(const std::vector<Item>& items) {
  return {.tool = "run_checks",
          .rules = RULES,
          .for_each = [&items](const FindingVisitor& visit) {
            // Nothing is used up by a walk, so for_each can be called again and gives the same
            // findings in the same order. JUnit, for one, has its totals in the opening tags,
            // ahead of the findings.
            for (const Item& item : items) {
              visit({.rule = item.rule,
                     .severity = RULES[item.rule].severity,
                     .module = item.module,
                     .object = item.object,
                     .object_kind = "variable",
                     .message = "net '" + item.object + "' is bad",
                     .file = "top.v",
                     .line = item.line});
            }
          }};
}

// Gives the text of the CiInputError, or an empty string if the waivers parse. A bad line that is
// wrongly accepted therefore shows up as a mismatch with its expected message. Other exception
// types pass through and fail the test.
std::string waiver_error(std::string_view text) {
  try {
    parse_waivers(text, "w.txt", RULES);
  } catch (const CiInputError& e) {
    return e.what();
  }
  return "";
}

TEST(WaiverFileTest, LinesCommentsAndReasons) {
  const std::vector<Waiver> w = parse_waivers(
      "# accepted findings\n"
      "\n"
      "undriven_nets top n1\n"
      "  fanout_violations\ttop  clk_*  --  clock tree, see #12  \r\n"
      "dangling_nets * dbg[0-3] # spare\r"
      "undriven_nets top a#b --\n",
      "w.txt", RULES);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0].check, "undriven_nets");
  EXPECT_EQ(w[0].module, "top");
  EXPECT_EQ(w[0].object, "n1");
  EXPECT_EQ(w[0].reason, "");
  EXPECT_EQ(w[0].line, 3);
  EXPECT_EQ(w[1].object, "clk_*");
  EXPECT_EQ(w[1].reason, "clock tree, see #12");
  EXPECT_EQ(w[1].line, 4);
  EXPECT_EQ(w[2].object, "dbg[0-3]");
  EXPECT_EQ(w[2].line, 5);
  EXPECT_EQ(w[3].object, "a#b");
  EXPECT_EQ(w[3].line, 6);
}

TEST(WaiverFileTest, BadLinesNameTheFileAndLine) {
  // The first four cases break the shape of a line: two fields, four fields, --reason without a
  // blank, which counts as a fourth field, and a -- that comes before three fields are read. The
  // last has the right shape but a check that is not in RULES.
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"undriven_nets top\n",
       "w.txt:1: expected 'CHECK MODULE OBJECT [-- reason]', got 'undriven_nets top'"},
      {"# ok\nundriven_nets top n1 n2\n",
       "w.txt:2: expected 'CHECK MODULE OBJECT [-- reason]', got 'undriven_nets top n1 "
       "n2'"},
      {"undriven_nets top n1 --reason\n",
       "w.txt:1: expected 'CHECK MODULE OBJECT [-- reason]', got 'undriven_nets top n1 "
       "--reason'"},
      {"undriven_nets -- top n1\n",
       "w.txt:1: expected 'CHECK MODULE OBJECT [-- reason]', got 'undriven_nets -- top "
       "n1'"},
      {"\n\nundriven top n1\n",
       "w.txt:3: unknown check 'undriven' (checks: undriven_nets, fanout_violations, "
       "dangling_nets)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(waiver_error(c.text), c.message) << c.text;
  }
}

TEST(WaiverMatcherTest, LiteralAndGlobWaiversFirstInFileOrderWins) {
  WaiverMatcher m(parse_waivers("fanout_violations top clk_*\n"
                                "fanout_violations top clk_a -- exact\n"
                                "undriven_nets t?p n[0-9]\n"
                                "undriven_nets top never\n"
                                "dangling_nets Top *\n",
                                "w.txt", RULES),
                  RULES);
  // Near misses matter as much as hits: clk lacks the underscore that clk_* asks for, n10 has one
  // character too many for n[0-9], and the module pattern Top does not match top.
  const struct {
    std::size_t rule;
    std::string_view module;
    std::string_view object;
    int line;  // of the waiver that matches; 0: none
  } cases[] = {
      {1, "top", "clk_a", 1},  // glob earlier in the file than the literal
      {1, "top", "clk", 0},   {1, "sub", "clk_a", 0}, {0, "top", "n5", 3},
      {0, "tip", "n0", 3},    {0, "top", "n10", 0},   {2, "top", "x", 0},  // case
      {0, "top", "clk_a", 0},  // right object, other check
  };
  for (const auto& c : cases) {
    const Waiver* w = m.match(c.rule, c.module, c.object);
    // A null result is mapped to 0, which cannot clash with a real waiver because lines count from
    // 1.
    EXPECT_EQ(w == nullptr ? 0 : w->line, c.line) << c.module << " " << c.object;
  }
  std::vector<int> unused;
  for (const Waiver* w : m.unused()) unused.push_back(w->line);
  EXPECT_THAT(unused, ElementsAre(4, 5));
}

TEST(BaselineTest, ReadsEachReportKind) {
  const Baseline run = parse_baseline(
      R"({"netlist": "a.v", "top_module": "top", "summary": {"undriven_nets": 2},
          "findings": [
            {"severity": "ERROR", "check": "undriven_nets", "module": "top", "net": "n1",
             "instance": "", "port": "", "line": 4, "message": "m"},
            {"severity": "ERROR", "check": "floating_input_ports", "module": "top",
             "net": "", "instance": "u1", "port": "A", "line": 5, "message": "m"},
            {"severity": "ERROR", "check": "feedthrough_loops", "module": "top",
             "net": "ft", "instance": "u1, u2", "port": "", "line": 0, "message": "m"},
            {"severity": "ERROR", "check": "undriven_nets", "module": "top", "net": "n1",
             "instance": "", "port": "", "line": 9, "message": "again"}]})",
      "old.json");
  // Four findings give three entries: the last repeats check, module and object of the first, and
  // a different line and message do not make it a new one. The object is the net if there is one
  // (ft, despite its instances), otherwise instance and port joined as u1.A.
  ASSERT_EQ(run.entries.size(), 3u);
  EXPECT_FALSE(run.any_module);
  EXPECT_EQ(run.entries[0].object, "n1");
  EXPECT_EQ(run.entries[1].object, "u1.A");
  EXPECT_EQ(run.entries[1].check, "floating_input_ports");
  EXPECT_EQ(run.entries[2].object, "ft");

  // In this report ft_2 is dropped because it is not violated, while the backtrack result has no
  // such flag and is taken by its net. The bare Infinity is not standard JSON but has to be read.
  const Baseline def = parse_baseline(
      R"({"def_file": "p.def", "close_pair_check": {"limits": {}, "n_violations": 1,
          "results": [{"id": "ft_1", "dist_um": 1.0, "violated": true},
                      {"id": "ft_2", "dist_um": 900.0, "violated": false}]},
          "routing_deviation_check": {"results": [
             {"id": "ft_3", "deviation_pct": Infinity, "violated": true}]},
          "route_backtrack_check": {"results": [
             {"net": "clk", "backtracks": [{"seg_index": 0, "layer": "M2"}]}]}})",
      "old.json");
  // These entries carry no module, unlike those of the run report above, where the flag is false.
  EXPECT_TRUE(def.any_module);
  ASSERT_EQ(def.entries.size(), 3u);
  EXPECT_EQ(def.entries[0].check, "close_pair");
  EXPECT_EQ(def.entries[0].object, "ft_1");
  EXPECT_EQ(def.entries[1].check, "routing_deviation");
  EXPECT_EQ(def.entries[1].object, "ft_3");
  EXPECT_EQ(def.entries[2].check, "route_backtrack");
  EXPECT_EQ(def.entries[2].object, "clk");

  const Baseline sarif = parse_baseline(
      R"({"version": "2.1.0", "runs": [{"results": [
          {"ruleId": "fanout_violations", "locations": [{"logicalLocations": [
             {"name": "top", "kind": "module"}, {"name": "clk", "kind": "variable"}]}]}]}]})",
      "old.sarif");
  ASSERT_EQ(sarif.entries.size(), 1u);
  EXPECT_EQ(sarif.entries[0].check, "fanout_violations");
  EXPECT_EQ(sarif.entries[0].module, "top");
  EXPECT_EQ(sarif.entries[0].object, "clk");
}

TEST(BaselineTest, BadFilesAreNamed) {
  const auto error = [](std::string_view text) -> std::string {
    try {
      parse_baseline(text, "old.json");
    } catch (const CiInputError& e) {
      return e.what();
    }
    return "";
  };
  // The offset counts from 0: the text is 14 characters long, so 14 is the position just past the
  // open bracket, where a value was expected.
  EXPECT_EQ(error("{\"findings\": ["),
            "old.json: invalid JSON at offset 14: Invalid value.");
  EXPECT_EQ(error("{\"other\": 1}"),
            "old.json: not a JSON report of run-checks or def-checks, nor a SARIF file");
}

TEST(FindingTriageTest, SarifOfOwnRunIsItsOwnBaseline) {
  const std::vector<Item> items = {{0, "top", "n1", 3}, {1, "top", "clk", 0}};
  const FindingFeed feed = feed_of(items);
  std::string sarif;
  // The writer may hand over its output in several chunks, so they are joined before parsing.
  write_sarif(feed, nullptr, [&](std::string_view chunk) { sarif += chunk; });
  const Baseline b = parse_baseline(sarif, "own.sarif");
  ASSERT_EQ(b.entries.size(), 2u);
  EXPECT_EQ(b.entries[1].check, "fanout_violations");
  EXPECT_EQ(b.entries[1].module, "top");
  EXPECT_EQ(b.entries[1].object, "clk");
  EXPECT_THAT(sarif, HasSubstr("\"uri\": \"top.v\""));
  EXPECT_THAT(sarif, HasSubstr("\"startLine\": 3"));
}

TEST(FindingOutputsTest, GnuLinesLevelsAndUris) {
  const std::vector<Item> items = {{0, "top", "n1", 12}, {2, "top", "d", 0}};
  const FindingFeed feed = feed_of(items);
  std::vector<std::string> lines;
  feed.for_each([&](const ToolFinding& f) {
    std::string line;
    append_gnu_line(line, feed, f);
    lines.push_back(line);
  });
  EXPECT_THAT(lines, ElementsAre("top.v:12: error: undriven_nets: net 'n1' is bad",
                                 "top.v: warning: dangling_nets: net 'd' is bad"));
  EXPECT_EQ(finding_level("INFO"), "note");
  EXPECT_EQ(path_uri("designs/a b#1.v"), "designs/a%20b%231.v");
  EXPECT_EQ(path_uri("/abs/x.def"), "file:///abs/x.def");
}

// Two findings for rule 0, one for rule 2 and none for rule 1 give 2 + 1 + 0 = 3 failures in three
// cases. The check without findings is still written, as an empty case after the others. The name
// n<2> shows that markup characters are escaped in the attribute as well as in the text.
TEST(FindingOutputsTest, JunitHasOneCasePerCheckAndAFailurePerFinding) {
  const std::vector<Item> items = {
      {0, "top", "n1", 1}, {0, "top", "n<2>", 2}, {2, "top", "d", 0}};
  std::string xml;
  write_junit(feed_of(items), nullptr, [&](std::string_view chunk) { xml += chunk; });
  EXPECT_EQ(
      xml,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<testsuites name=\"tavrin\" tests=\"3\" failures=\"3\" errors=\"0\">\n"
      "  <testsuite name=\"run_checks\" tests=\"3\" failures=\"3\" errors=\"0\" "
      "skipped=\"0\">\n"
      "    <testcase classname=\"run_checks\" name=\"undriven_nets\">\n"
      "      <failure type=\"ERROR\" message=\"n1: net &apos;n1&apos; is bad\">"
      "top.v:1: error: undriven_nets: net &apos;n1&apos; is bad</failure>\n"
      "      <failure type=\"ERROR\" message=\"n&lt;2&gt;: net &apos;n&lt;2&gt;&apos; "
      "is bad\">top.v:2: error: undriven_nets: net &apos;n&lt;2&gt;&apos; is "
      "bad</failure>\n"
      "    </testcase>\n"
      "    <testcase classname=\"run_checks\" name=\"dangling_nets\">\n"
      "      <failure type=\"WARNING\" message=\"d: net &apos;d&apos; is bad\">"
      "top.v: warning: dangling_nets: net &apos;d&apos; is bad</failure>\n"
      "    </testcase>\n"
      "    <testcase classname=\"run_checks\" name=\"fanout_violations\"/>\n"
      "  </testsuite>\n"
      "</testsuites>\n");
}

}  // namespace
}  // namespace tavrin
