/*
 * Runs the command-line entry point on a generated block of 20000 feedthrough chains and checks
 * that its report is the same text for several --jobs values. The test builds the expected text
 * from discover_pairs, trace_feedthrough and format_chain over one shared load index, so it checks
 * how the entry point orders and joins results rather than the tracing itself. The block is
 * written to a temporary file for the entry point and parsed from memory for the expectation.
 */
#include "checks/find_repeater_flops_main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "checks/find_repeater_flops.h"
#include "readers/netlist_parser.h"

namespace tavrin {
namespace {

// A block of `pairs` two-buffer chains with a few broken ones spread over it.
std::string many_pairs_block(int pairs, const std::vector<int>& broken) {
  std::string text = "module BUF (A, Y);\n  input A;\n  output Y;\nendmodule\n";
  text += "module blk (clk";
  for (int p = 0; p < pairs; ++p) {
    text += ", feedthrough_in_" + std::to_string(p) + ", feedthrough_out_" +
            std::to_string(p);
  }
  text += ");\n  input clk;\n";
  for (int p = 0; p < pairs; ++p) {
    const std::string id = std::to_string(p);
    text += "  input feedthrough_in_" + id + ";\n  output feedthrough_out_" + id + ";\n";
    const bool is_broken = std::find(broken.begin(), broken.end(), p) != broken.end();
    text += "  BUF a_" + id + " (.A(feedthrough_in_" + id + "), .Y(n_" + id + "));\n";
    // A broken chain feeds its second buffer from clk, so nothing loads n_<id> and the trace from
    // the input port ends there in a TraceError.
    text += "  BUF b_" + id + " (.A(" + (is_broken ? "clk" : "n_" + id) +
            "), .Y(feedthrough_out_" + id + "));\n";
  }
  return text + "endmodule\n";
}

TEST(FindRepeaterFlopsMainTest, LongPairListsKeepPairOrderAndFailures) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("tavrin_frf_main_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "blk.v").string();
  // Enough pairs for several blocks of work; broken chains in the first block, in later
  // blocks and in the last pair.
  const int pairs = 20000;
  const std::vector<int> broken{3, 5000, 9000, 13000, pairs - 1};
  const std::string text = many_pairs_block(pairs, broken);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the entry point reads it.
  std::ofstream(path) << text;

  // The same report, pair by pair, from the hop records.
  const NetlistFile nf = parse_netlist_text(text, "blk.v");
  const NetlistModel& top = nf.top();
  const LoadIndex loads = build_load_index(nf, top);
  const PortPairs found = discover_pairs(top, "feedthrough_in_", "feedthrough_out_");
  std::string want =
      "No .lib file in use -- classifying cells from port-count shape only (pass --lib "
      "to use real cell functionality; path polarity will be reported as "
      "'unknown').\n\n" +
      std::to_string(pairs) + " feedthrough pair(s) found on 'blk':\n\n";
  int failures = 0;
  for (const auto& [in, o] : found.pairs) {
    try {
      const TraceResult r = trace_feedthrough(nf, top, loads, in, o, nullptr);
      want += "  " + in + " -> " + o + ": " + std::to_string(r.flop_count) +
              " repeater flops  (" + std::to_string(r.hops.size()) +
              " cell(s) total, path polarity: " + r.polarity + ")\n      " +
              format_chain(in, o, r.hops) + "\n";
    } catch (const TraceError& e) {
      ++failures;
      want += "  " + in + " -> " + o + ": TRACE FAILED -- " + e.what() + "\n";
    }
  }
  // Checks the expectation itself: without the five failures in it, the comparisons below would
  // not cover failed pairs.
  EXPECT_EQ(failures, static_cast<int>(broken.size()));
  // One thread, two (rounds of blocks) and more threads than one round has blocks.
  for (const std::string jobs : {"1", "2", "3", "8"}) {
    SCOPED_TRACE("--jobs " + jobs);
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> args{path, "--all", "--no-lib", "--jobs", jobs};
    // The exit value is 1 because some pairs fail; those failures belong to the report, so err
    // stays empty.
    EXPECT_EQ(find_repeater_flops_main(args, out, err), 1);
    // A mismatch prints just the two sizes, where EXPECT_EQ would print both reports with their
    // 20000 entries.
    EXPECT_TRUE(out.str() == want)
        << "reports differ; sizes " << out.str().size() << " and " << want.size();
    EXPECT_EQ(err.str(), "");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrin
