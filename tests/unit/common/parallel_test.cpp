/*
 * Runs numbered pieces of work on one or more threads and checks that the thread count never shows
 * in the outcome: results keep piece order, and the exception that surfaces is that of the lowest
 * failing piece. A side task is held to the same standard, with its exception surfacing from
 * wait(). The text splitter is checked by exact cuts and by joining its pieces again. Last, the
 * job count is parsed from a command line, including shortened option names and values out of
 * range.
 */
#include "common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

constexpr unsigned THREAD_COUNTS[] = {1, 2, 3, 8, 64};

TEST(ParallelTest, ResultsComeInPieceOrderForEveryThreadCount) {
  constexpr std::size_t PIECES = 1000;
  std::vector<std::string> expected;
  // Squares of distinct indices are distinct, so a result stored in the wrong slot cannot go
  // unnoticed.
  for (std::size_t i = 0; i < PIECES; ++i) expected.push_back(std::to_string(i * i));
  for (const unsigned jobs : THREAD_COUNTS) {
    SCOPED_TRACE(jobs);
    const std::vector<std::string> got =
        parallel_map(PIECES, jobs, [](std::size_t i) { return std::to_string(i * i); });
    EXPECT_EQ(got, expected);
  }
}

TEST(ParallelTest, EveryPieceRunsOnce) {
  for (const unsigned jobs : THREAD_COUNTS) {
    SCOPED_TRACE(jobs);
    // 257 leaves a remainder of 1 for 2, 8 and 64 threads and 2 for 3, so uneven shares are
    // covered too. The counters are atomic so that a piece run twice at once would still be
    // counted twice.
    std::vector<std::atomic<int>> runs(257);
    parallel_for(runs.size(), jobs, [&](std::size_t i) { ++runs[i]; });
    for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
  }
}

TEST(ParallelTest, NoPiecesAndOneJobRunOnTheCallingThread) {
  EXPECT_TRUE(parallel_map(0, 8, [](std::size_t i) { return i; }).empty());
  const std::thread::id caller = std::this_thread::get_id();
  const std::vector<bool> here = parallel_map(
      5, 1, [&](std::size_t) { return std::this_thread::get_id() == caller; });
  EXPECT_EQ(here, std::vector<bool>(5, true));
}

TEST(ParallelTest, SeveralJobsUseSeveralThreads) {
  // Each piece waits until two pieces run at once, which one thread could never do.
  std::atomic<int> running{0};
  std::atomic<bool> met{false};
  parallel_for(2, 2, [&](std::size_t) {
    ++running;
    // running is never lowered, so both pieces can see 2 and either may set met, which releases
    // the other. If the pieces ran one after the other, the first would spin here forever: the
    // test would hang, not fail.
    while (!met.load()) {
      if (running.load() == 2)
        met.store(true);
      std::this_thread::yield();
    }
  });
  EXPECT_TRUE(met.load());
}

TEST(ParallelTest, TheLowestFailingPieceIsRethrownAfterThePiecesBeforeIt) {
  for (const unsigned jobs : THREAD_COUNTS) {
    SCOPED_TRACE(jobs);
    std::vector<std::atomic<int>> runs(100);
    try {
      parallel_for(runs.size(), jobs, [&](std::size_t i) {
        ++runs[i];
        // 38 or 90 may throw before 37 does in time; the exception handed on must still be that of
        // 37.
        if (i == 37 || i == 38 || i == 90)
          throw std::runtime_error("piece " + std::to_string(i));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "piece 37");
    }
    // Pieces after 37 are left unchecked, since with several threads it depends on timing whether
    // they start.
    for (std::size_t i = 0; i <= 37; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
  }
}

TEST(ParallelTest, MapCarriesExceptionsOfAnyType) {
  // Not derived from std::exception, so it arrives with its code only if exceptions of any type
  // are carried over.
  struct Custom {
    int code = 0;
  };
  try {
    (void)parallel_map(10, 4, [](std::size_t i) -> int {
      if (i == 3)
        throw Custom{7};
      return static_cast<int>(i);
    });
    ADD_FAILURE() << "no exception";
  } catch (const Custom& c) {
    EXPECT_EQ(c.code, 7);
  }
}

TEST(ParallelTest, SideTaskRunsBesideOrInPlaceAndCarriesExceptions) {
  for (const unsigned jobs : {1U, 2U}) {
    SCOPED_TRACE(jobs);
    int value = 0;
    SideTask task(jobs, [&] { value = 42; });
    task.wait();
    EXPECT_EQ(value, 42);
    // With one job the throw happens during construction, outside EXPECT_THROW, so it has to be
    // kept until wait().
    SideTask failing(jobs, [] { throw std::runtime_error("side"); });
    EXPECT_THROW(failing.wait(), std::runtime_error);
    SideTask empty;
    EXPECT_NO_THROW(empty.wait());
  }
  // With one job the work is done before the constructor returns.
  bool done = false;
  const SideTask in_place(1, [&] { done = true; });
  EXPECT_TRUE(done);
}

TEST(ParallelTest, SplitsTextAfterBoundaries) {
  struct Case {
    std::string text{};
    // An upper limit: three pieces asked of "a\nb\nc\nd" give two, and 0 acts like 1.
    std::size_t pieces = 0;
    // Lowers the number of pieces for short text: 8 bytes with a minimum of 4 give two pieces,
    // though four are asked for.
    std::size_t min_bytes = 1;
    std::vector<std::string> expect{};
  };
  const Case cases[] = {
      {"", 4, 1, {}},
      {"abc", 4, 1, {"abc"}},
      {"a\nb\nc\nd\n", 4, 1, {"a\n", "b\n", "c\n", "d\n"}},
      {"a\nb\nc\nd\n", 2, 1, {"a\nb\n", "c\nd\n"}},
      {"a\nb\nc\nd", 3, 1, {"a\nb\n", "c\nd"}},
      {"long line\nx\ny\n", 3, 1, {"long line\n", "x\ny\n"}},
      {"no boundary at all", 3, 1, {"no boundary at all"}},
      {"a\nb\nc\nd\n", 4, 4, {"a\nb\n", "c\nd\n"}},
      {"a\nb\nc\nd\n", 1, 1, {"a\nb\nc\nd\n"}},
      {"a\nb\nc\nd\n", 0, 1, {"a\nb\nc\nd\n"}},
      {"a;b;c;d;", 2, 1, {"a;b;", "c;d;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.pieces));
    // Rows without a semicolon are cut after newlines, including the one that holds neither and so
    // stays whole.
    const char boundary = c.text.find(';') != std::string::npos ? ';' : '\n';
    const std::vector<std::string_view> got =
        split_at_boundaries(c.text, c.pieces, c.min_bytes, boundary);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.expect);
  }
}

TEST(ParallelTest, SplitPiecesCoverTheTextForEveryCount) {
  std::string text;
  // Lines run from a bare newline to 16 letters and a newline. There are 5000 of them, so 10000
  // pieces cannot all be filled.
  for (int i = 0; i < 5000; ++i)
    text += std::string(static_cast<std::size_t>(i % 17), 'x') + "\n";
  for (const std::size_t pieces : {1, 2, 3, 7, 8, 100, 10000}) {
    SCOPED_TRACE(pieces);
    const std::vector<std::string_view> got = split_at_boundaries(text, pieces);
    EXPECT_LE(got.size(), pieces);
    std::string joined;
    for (const std::string_view piece : got) {
      EXPECT_FALSE(piece.empty());
      EXPECT_EQ(piece.back(), '\n');
      joined += piece;
    }
    EXPECT_EQ(joined, text);
  }
}

// A spec as the tools build it: --jobs beside --junit.
CliSpec jobs_spec() {
  // Both names start with --j, which lets the test reach an ambiguous prefix as well as unique
  // ones.
  return CliSpec{.prog = "tool", .options = {jobs_option(), {.name = "--junit"}}};
}

TEST(ParallelTest, JobsOptionTakesOneToMaxJobsAndDefaultsToTheCores) {
  const auto jobs = [](std::vector<std::string> args) -> std::string {
    try {
      const ParsedArgs parsed = parse_cli(jobs_spec(), args);
      return std::to_string(jobs_of(parsed)) + (parsed.has("--junit") ? " junit" : "");
    } catch (const UsageError& e) {
      return std::string("error: ") + e.what();
    }
  };
  EXPECT_EQ(jobs({}), std::to_string(available_cores()));
  EXPECT_GE(available_cores(), 1U);
  EXPECT_EQ(jobs({"--jobs", "1"}), "1");
  EXPECT_EQ(jobs({"--jobs=1024"}), "1024");
  EXPECT_EQ(jobs({"--jo", "3"}), "3");
  EXPECT_EQ(jobs({"--ju", "x.xml", "--job=2"}), "2 junit");
  EXPECT_EQ(jobs({"--j", "2"}),
            "error: ambiguous option: --j could match --jobs, --junit");
  EXPECT_EQ(jobs({"--jobs", "0"}),
            "error: argument --jobs: invalid value: '0' (must be from 1 to 1024)");
  EXPECT_EQ(jobs({"--jobs", "1025"}),
            "error: argument --jobs: invalid value: '1025' (must be from 1 to 1024)");
  EXPECT_EQ(jobs({"--jobs", "x"}), "error: argument --jobs: invalid int value: 'x'");
  EXPECT_EQ(jobs({"--jobs"}), "error: argument --jobs: expected one argument");
}

}  // namespace
}  // namespace tavrin
