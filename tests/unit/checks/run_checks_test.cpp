/*
 * Builds small netlists in memory, runs the checks on them and compares the text, JSON and CSV
 * reports with exact expected bytes. Findings take two forms, a plain list and a FindingSet. The
 * list formatters return whole strings, while the set writers pass chunks to sinks, and the tests
 * require both to give the same output on different thread counts. The last tests drive the
 * command line entry point on files in a temporary folder and check its exit status, its two
 * streams and the files left behind.
 */
#include "checks/run_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "checks/checkers.h"
#include "checks/run_checks_main.h"
#include "readers/netlist_parser.h"

namespace tavrin {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Takes the text by value so that callers can pass a literal or keep their own string. The second
// argument stands in as the file name, since nothing is read from disk.
NetlistFile parse(std::string text) {
  return parse_netlist_text(std::move(text), "mem.v");
}

TEST(RunChecksReportTest, OverviewLinesAndHierarchy) {
  // L is instantiated and has no instances of its own, so it counts as a leaf, and top, which
  // nobody instantiates, is the top module. The expected counts come from top alone: ports a and
  // b, wire w, instance u and one assign.
  const NetlistFile flat = parse(
      "module L (a);\n input a;\nendmodule\n"
      "module top (a, b);\n input a;\n output b;\n wire w;\n L u (.a(a));\n assign b = "
      "a;\n"
      "endmodule\n");
  EXPECT_EQ(format_overview(flat),
            "  top module   : top\n"
            "  leaf modules : 1 type(s) declared (L)\n"
            "  instances    : 1 at the top level\n"
            "  top ports    : 2\n"
            "  wires        : 1\n"
            "  assigns      : 1\n"
            "\n");
  // m1 and m2 are both instantiated by top and instantiate L themselves, so they are neither leaf
  // nor top. That adds the hierarchy line, which the flat design above does not print.
  const NetlistFile nested = parse(
      "module L (a);\nendmodule\nmodule m1 (a);\n L u (.a(a));\nendmodule\n"
      "module m2 (a);\n L u (.a(a));\nendmodule\n"
      "module top (a);\n m1 x (.a(a));\n m2 y (.a(a));\nendmodule\n");
  EXPECT_THAT(format_overview(nested),
              HasSubstr("  hierarchy    : 2 intermediate module(s) with their own "
                        "sub-instances, also checked (m1, m2)\n"));
}

TEST(RunChecksReportTest, SummaryAndSections) {
  // The first finding leaves out its line, and the third has an instance and a port besides its
  // net, so each takes a different path through the location text. Designated initializers must
  // follow the declaration order of the fields, which is why module comes last.
  const std::vector<Finding> findings{
      {.severity = "ERROR",
       .check = "undriven_nets",
       .net = "a",
       .message = "m1",
       .module = "top"},
      {.severity = "ERROR",
       .check = "undriven_nets",
       .net = "b",
       .line = 3,
       .message = "m2",
       .module = "top"},
      {.severity = "INFO",
       .check = "unknown_leaf_ports",
       .net = "n",
       .instance = "u",
       .port = "p",
       .line = 4,
       .message = "m3",
       .module = "top"},
  };
  const std::string report = format_findings_report(findings);
  const std::string eq(78, '=');
  const std::string dash(78, '-');
  // A check without findings still gets a summary row, and the star marks rows whose count is
  // above zero. Here floating_input_ports shows 0 without a star and undriven_nets shows 2 with
  // one.
  EXPECT_THAT(report,
              StartsWith(eq + "\nSUMMARY\n" + eq + "\n" +
                         "   floating_input_ports        0   Input pin explicitly left "
                         "unconnected ( .port() )\n" +
                         " * undriven_nets               2   Net is used somewhere but "
                         "nothing drives it\n"));
  EXPECT_THAT(report,
              HasSubstr(dash + "\n   TOTAL: 3   (ERROR=2, WARNING=0, INFO=1)\n\n"));
  EXPECT_THAT(report, HasSubstr(eq + "\nundriven_nets  (2 findings)\n" + dash +
                                "\n  [ERROR] undriven_nets [top]: a -- m1\n"
                                "  [ERROR] undriven_nets [top]: b (line 3) -- m2\n\n"));
  // With an instance and a port set, the location reads u.p and the net name n is not used. A
  // count of one also switches the heading to the singular "finding".
  EXPECT_THAT(report,
              HasSubstr("unknown_leaf_ports  (1 finding)\n" + dash +
                        "\n  [INFO] unknown_leaf_ports [top]: u.p (line 4) -- m3\n\n"));
  EXPECT_EQ(error_count(findings), 2u);
}

// The streamed reports of a FindingSet, in chunks of any size, are byte for byte the
// reports of the Finding list: every check, two scopes, ties on the sort key, quoting.
TEST(RunChecksReportTest, StreamedReportsEqualTheFindingListReports) {
  // Module mid and module top both contain instances, which gives the two scopes. The instance
  // name a1 appears twice in top to force ties on the sort key, and the net "n,3" holds a comma so
  // that the CSV has to quote it. Pin zz is not declared by mid, and ghost is not declared at all.
  std::string text =
      "module relay (rtl_feedthrough_clk_in, rtl_feedthrough_clk_out, b);\n"
      "  input rtl_feedthrough_clk_in;\n  output rtl_feedthrough_clk_out;\n"
      "  input b;\nendmodule\n"
      "module mid (p, q);\n  input p;\n  output q;\n"
      "  relay r1 (.rtl_feedthrough_clk_in(x), .rtl_feedthrough_clk_out(x), .b());\n"
      "endmodule\n"
      "module top (a, spare, y);\n  input a;\n  input spare;\n  output y;\n"
      "  relay z (.rtl_feedthrough_clk_in(n1), .rtl_feedthrough_clk_out(n2), .b(a));\n"
      "  relay a1 (.rtl_feedthrough_clk_in(n2), .rtl_feedthrough_clk_out(n1), .b(a));\n"
      "  relay a1 (.rtl_feedthrough_clk_in(), .rtl_feedthrough_clk_out(n2), .b());\n"
      "  mid m (.p(a), .q(y), .zz({u1, u1, u2}));\n"
      "  ghost g (.A(\"n,3\"), .B(n4));\n"
      "  assign w = a;\n"
      "endmodule\n";
  const NetlistFile nf = parse(text);
  // Both collectors must get the same netlist, pattern and number, otherwise the comparisons below
  // would not be about the same findings.
  const std::vector<Finding> list = run_all_checks(nf, DEFAULT_FEEDTHROUGH_PATTERN, 1);
  const FindingSet set = collect_findings(nf, DEFAULT_FEEDTHROUGH_PATTERN, 1);
  ASSERT_EQ(set.size(), list.size());
  // Guards against an empty comparison: two reports without findings would match without
  // exercising the ordering or the quoting.
  ASSERT_GT(list.size(), 12u);
  EXPECT_EQ(set.severity_count("ERROR"), error_count(list));
  std::string report;
  std::string json;
  std::string csv;
  std::size_t chunks = 0;
  // The sink may be called any number of times, so the pieces are joined before comparing. This
  // report is small enough to arrive in a single chunk, which the count below confirms.
  write_findings_report(set, [&](std::string_view chunk) {
    report += chunk;
    ++chunks;
  });
  write_findings_files(
      "mem.v", nf, set, [&](std::string_view chunk) { json += chunk; },
      [&](std::string_view chunk) { csv += chunk; });
  EXPECT_EQ(chunks, 1u);
  EXPECT_EQ(report, format_findings_report(list));
  EXPECT_EQ(json, findings_json("mem.v", nf, list));
  EXPECT_EQ(csv, findings_csv(list));
}

// A netlist of `n` cells whose findings fill several report blocks: undriven,
// dangling, floating, multiply driven and unknown pins, one net of many loads.
std::string many_findings_netlist(int n) {
  // B declares only A and Y, so the .Z pin connected in case 2 is unknown to it.
  std::string text =
      "module B (A, Y);\n input A;\n output Y;\nendmodule\n"
      "module top (p0, p1, q);\n input p0;\n input p1;\n output q;\n";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    text += " B u" + k;
    // The remainder picks the kind of finding, so 6000 cells give 1500 of each case. Cases 0 to 2
    // each drive an nd net that nothing reads, case 0 also reads an undriven nu net, and case 1
    // leaves its input open.
    switch (i % 4) {
      case 0:
        text += " (.A(nu" + k + "), .Y(nd" + k + "));\n";
        break;
      case 1:
        text += " (.A(), .Y(nd" + k + "));\n";
        break;
      case 2:
        text += " (.A(p0), .Y(nd" + k + "), .Z(z" + k + "));\n";
        break;
      default:
        // Dividing by 12 puts three drivers on each net when n is a multiple of 12: cells 3, 7 and
        // 11 drive md0, and cells 15, 19 and 23 drive md1. All these cells also load p1.
        text += " (.A(p1), .Y(md" + std::to_string(i / 12) + "));\n";
    }
  }
  return text + "endmodule\n";
}

TEST(RunChecksReportTest, ReportsAreTheSameOnAnyNumberOfThreads) {
  const NetlistFile nf = parse(many_findings_netlist(6000));
  const FindingSet set = collect_findings(nf);
  // Stops the test if the netlist yields too few findings, because a short report would not show
  // whether pieces made by different threads are joined in order.
  ASSERT_GT(set.size(), 8 * 512u);
  const std::vector<Finding> list = run_all_checks(nf);
  const std::string report = format_findings_report(list);
  const std::string json = findings_json("mem.v", nf, list);
  const std::string csv = findings_csv(list);
  // Every finding once, in each report, across the blocks they are made in.
  auto count = [](const std::string& text, std::string_view what) {
    std::size_t n = 0;
    // The search resumes one character after each hit, so it ends once no match is left.
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + 1))
      ++n;
    return n;
  };
  // Each pattern occurs once per finding. Objects in the JSON array are joined by one separator
  // fewer than there are objects, and the CSV has one extra line end for its header.
  EXPECT_EQ(count(report, "\n  ["), set.size());
  EXPECT_EQ(count(json, "\n    {\n"), set.size());
  EXPECT_EQ(count(json, "\n    },\n    {\n"), set.size() - 1);
  EXPECT_EQ(count(csv, "\r\n"), set.size() + 1);
  // Takes the index of a finding and hides 1, 4, 7 and so on, about a third of the set.
  auto waived = [](std::size_t i) { return i % 3 == 1; };
  // Appends to a plain string without a lock, so it relies on the writer never calling the sink
  // from two threads at once, whatever the thread count.
  auto shaped = [&](const ReportShape& shape, unsigned threads) {
    std::string text;
    write_findings_report(
        set, [&](std::string_view chunk) { text += chunk; }, shape, threads);
    return text;
  };
  // The shaped reports have no list formatter to compare with, so a run with thread count 0 is the
  // reference for the runs below.
  const std::string quiet = shaped({.quiet = true}, 0);
  const std::string filtered = shaped({.hidden = waived}, 0);
  // The quiet form still states the total of the whole set.
  EXPECT_THAT(quiet, HasSubstr("TOTAL: " + std::to_string(set.size())));
  EXPECT_LT(filtered.size(), report.size());
  for (const unsigned threads : {1u, 2u, 8u}) {
    std::string json_out;
    std::string csv_out;
    std::size_t json_chunks = 0;
    write_findings_files(
        "mem.v", nf, set,
        [&](std::string_view chunk) {
          json_out += chunk;
          ++json_chunks;
        },
        [&](std::string_view chunk) { csv_out += chunk; }, threads);
    EXPECT_EQ(shaped({}, threads), report) << threads << " threads";
    EXPECT_EQ(json_out, json) << threads << " threads";
    EXPECT_EQ(csv_out, csv) << threads << " threads";
    // More than four chunks shows that the JSON really was delivered in pieces, so the equality
    // above also covers the order of the pieces.
    EXPECT_GT(json_chunks, 4u);
    EXPECT_EQ(shaped({.quiet = true}, threads), quiet) << threads << " threads";
    EXPECT_EQ(shaped({.hidden = waived}, threads), filtered) << threads << " threads";
  }
}

TEST(RunChecksReportTest, AFailingSinkStopsEveryThread) {
  const NetlistFile nf = parse(many_findings_netlist(6000));
  const FindingSet set = collect_findings(nf);
  for (const unsigned threads : {0u, 2u, 8u}) {
    std::size_t calls = 0;
    // Throws on its second call, when some output has already been accepted. The counter is
    // captured by reference, so it can be read after the throw and set back to zero for the next
    // writer.
    const ChunkSink failing = [&](std::string_view) {
      if (++calls == 2)
        throw std::runtime_error("disk full");
    };
    // The exception has to reach the calling thread with its type intact, even when other threads
    // are producing chunks. The CSV sink discards its input, so only the JSON side fails.
    EXPECT_THROW(write_findings_files(
                     "mem.v", nf, set, failing, [](auto) {}, threads),
                 std::runtime_error);
    // Still 2 after the throw: no chunk is delivered once a sink has failed.
    EXPECT_EQ(calls, 2u);
    calls = 0;
    EXPECT_THROW(write_findings_report(set, failing, {}, threads), std::runtime_error);
    EXPECT_EQ(calls, 2u);
  }
}

TEST(RunChecksReportTest, CsvQuotesOnlyWhenNeeded) {
  const std::vector<Finding> findings{
      {.severity = "ERROR",
       .check = "c",
       .net = "a\"b",
       .instance = "x\ny",
       .line = 7,
       .message = "one, two",
       .module = "m"},
  };
  // A quote, a line break or a comma forces quoting, and an inner quote is doubled, so a"b becomes
  // "a""b". Plain fields stay bare, and the unset port leaves two adjacent commas.
  EXPECT_EQ(findings_csv(findings),
            "severity,check,module,net,instance,port,line,message\r\n"
            "ERROR,c,m,\"a\"\"b\",\"x\ny\",,7,\"one, two\"\r\n");
  // An empty list still gives the header row, so a reader can always find the columns.
  EXPECT_EQ(findings_csv({}), "severity,check,module,net,instance,port,line,message\r\n");
}

TEST(RunChecksReportTest, JsonLayout) {
  const NetlistFile nf = parse("module top (a);\n X u (.a(a));\nendmodule\n");
  const std::string json = findings_json("d\xc3\xa9.v", nf,
                                         {{.severity = "INFO",
                                           .check = "unknown_leaf_ports",
                                           .net = "a",
                                           .message = "q\"",
                                           .module = "top"}});
  EXPECT_THAT(json,
              StartsWith("{\n  \"netlist\": \"d\\u00e9.v\",\n  \"top_module\": \"top\",\n"
                         "  \"instance_count\": 1,\n  \"summary\": {\n"
                         "    \"floating_input_ports\": 0,\n"));
  EXPECT_THAT(json,
              HasSubstr("    \"unknown_leaf_ports\": 1\n  },\n  \"findings\": [\n    {\n"
                        "      \"severity\": \"INFO\",\n"));
  EXPECT_THAT(
      json, HasSubstr("      \"line\": 0,\n      \"message\": \"q\\\"\"\n    }\n  ]\n}"));
  EXPECT_EQ(json.back(), '}');
  // Without findings the array closes on the same line.
  EXPECT_THAT(findings_json("n.v", nf, {}), HasSubstr("\"findings\": []\n}"));
}

// Gives each test its own folder and captures both output streams of the tool.
class RunChecksMainTest : public testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the test's name, so tests of this fixture do not share files. Removing it
    // first clears what an interrupted run may have left, which would upset the exact file lists.
    dir_ = std::filesystem::temp_directory_path() /
           ("tavrin_run_checks_" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Empties both streams first, so assertions see only the latest run.
  int run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return run_checks_main(args, out_, err_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the tool opens it. Binary mode keeps the bytes unchanged.
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      names.push_back(e.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted to allow comparison with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(RunChecksMainTest, ReadFailuresWriteNoReportFiles) {
  write("empty.v", "");
  // The explicit length 7 is needed because the data holds a zero byte, where a plain C string
  // would end. The literal is split because E would otherwise be read as another hex digit of
  // \x7f.
  write("junk.v", std::string("\x7f"
                              "ELF\x01\x00\xff",
                              7));
  write("ok.v", "module top (a);\n input a;\n X u (.a(a));\nendmodule\n");
  write("bad.lib", "library (l) { cell (X) {");
  // The first four runs fail on the netlist itself: empty, not text, absent, or a folder. The last
  // has a readable netlist and fails on a library that breaks off in the middle.
  const std::vector<std::vector<std::string>> runs{
      {path("empty.v")},
      {path("junk.v")},
      {path("missing.v")},
      {dir_.string()},
      {path("ok.v"), "--lib", path("bad.lib")},
  };
  // Iterates by value because the output options are appended to each copy.
  for (std::vector<std::string> args : runs) {
    SCOPED_TRACE(args.front());
    args.push_back("--out-prefix");
    args.push_back(path("rep"));
    EXPECT_EQ(run(args), 1);
    // Only the progress line may reach standard output, and the reason goes to the error stream.
    EXPECT_EQ(out_.str(), "Parsing '" + args.front() + "' ...\n");
    EXPECT_THAT(err_.str(), HasSubstr(": "));
    EXPECT_EQ(err_.str().back(), '\n');
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"bad.lib", "empty.v", "junk.v", "ok.v"}));
}

TEST_F(RunChecksMainTest, UnwritableReportFailsWithoutPartialFiles) {
  write("ok.v", "module top (a);\n input a;\n X u (.a(a));\nendmodule\n");
  std::filesystem::create_directories(dir_ / "rep.csv");  // a directory blocks the CSV
  EXPECT_EQ(run({path("ok.v"), "--out-prefix", path("rep")}), 1);
  EXPECT_THAT(err_.str(), HasSubstr("rep.csv"));
  EXPECT_THAT(out_.str(), testing::Not(HasSubstr("Wrote")));
  // The path of rep.json was free, yet it must not exist either: the two reports appear together
  // or not at all. The rep.csv listed here is the blocking folder.
  EXPECT_EQ(files(), (std::vector<std::string>{"ok.v", "rep.csv"}));
}

TEST_F(RunChecksMainTest, WarningsOnlyPassAndOptionsApply) {
  // Input spare is read by nothing and net n is driven but never read. Neither is an error, so the
  // first run passes with status 0.
  write("w.v",
        "module L (a, y);\n input a;\n output y;\nendmodule\n"
        "module top (a, spare);\n input a;\n input spare;\n L u (.a(a), "
        ".y(n));\nendmodule\n");
  EXPECT_EQ(run({path("w.v"), "--out-prefix=" + path("r")}), 0);
  EXPECT_THAT(out_.str(), HasSubstr("Wrote " + path("r") + ".json and " + path("r") +
                                    ".csv\n\nPASS: no error-severity findings.\n"));
  // The value -1 must be taken as the option's argument although it starts with a dash. Reusing
  // the prefix also shows that reports of an earlier run may be replaced.
  EXPECT_EQ(run({path("w.v"), "--out-prefix=" + path("r"), "--max-fanout", "-1"}), 1);
  EXPECT_THAT(out_.str(), HasSubstr("\nFAIL: 1 error-severity finding(s).\n"));
  // Status 2 marks a usage error, as distinct from 1 for failed checks or unreadable input.
  EXPECT_EQ(run({path("w.v"), "--max-fanout", "x"}), 2);
  EXPECT_THAT(err_.str(),
              HasSubstr("run_checks: error: argument --max-fanout: invalid int "
                        "value: 'x'"));
}

}  // namespace
}  // namespace tavrin
