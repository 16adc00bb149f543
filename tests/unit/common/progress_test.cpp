/*
 * Checks when progress lines are wanted, how they are worded, and how they are written during a
 * run. A scripted clock replaces real time, so elapsed seconds are exact and the number of clock
 * readings is part of what is tested. The progress object writes its last line when it is
 * destroyed, so the tests put it in an inner block and look at the streams after that block. The
 * last test covers the input size that the decision is based on.
 */
#include "common/progress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace tavrin {
namespace {

struct WantedCase {
  const char* name;
  std::uintmax_t input_bytes;
  bool terminal;
  bool expected;
  friend void PrintTo(const WantedCase& c, std::ostream* os) { *os << c.name; }
};

// The threshold itself counts as big enough, one byte less does not, and without a terminal even a
// big input gets no progress.
constexpr WantedCase WANTED_CASES[] = {
    {"BigOnTerminal", 200'000'000, true, true},
    {"AtThresholdOnTerminal", PROGRESS_MIN_INPUT_BYTES, true, true},
    {"JustBelowThresholdOnTerminal", PROGRESS_MIN_INPUT_BYTES - 1, true, false},
    {"SmallOnTerminal", 4'000, true, false},
    {"BigRedirected", 200'000'000, false, false},
    {"EmptyRedirected", 0, false, false},
};

class ProgressWantedTest : public testing::TestWithParam<WantedCase> {};

TEST_P(ProgressWantedTest, OnlyLongRunsOnATerminal) {
  EXPECT_EQ(progress_wanted(GetParam().input_bytes, GetParam().terminal),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Progress,
                         ProgressWantedTest,
                         testing::ValuesIn(WANTED_CASES),
                         [](const testing::TestParamInfo<WantedCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ProgressLineTest, ToolPhaseAndSecondsWithOneDecimal) {
  EXPECT_EQ(format_progress_line("run_checks", "reading", 0.0),
            "run_checks: reading ... (0.0 s)");
  EXPECT_EQ(format_progress_line("def_checks", "checking", 12.345),
            "def_checks: checking ... (12.3 s)");
  // Rounding 59.96 gives 60.0, and the time stays in seconds, with no carry into minutes.
  EXPECT_EQ(format_progress_line("def_checks", "writing", 59.96),
            "def_checks: writing ... (60.0 s)");
  EXPECT_EQ(format_finished_line("find_repeater_flops", 1234.56),
            "find_repeater_flops: finished after 1234.6 s");
}

// A clock that returns the given readings in turn.
ProgressClock scripted_clock(std::vector<double> readings) {
  // The position is kept inside the closure, hence mutable. One reading more than was scripted
  // makes at() throw instead of repeating a value.
  return [readings = std::move(readings), next = std::size_t{0}]() mutable {
    return readings.at(next++);
  };
}

TEST(ProgressTest, EnabledWritesPhasesAndFinishedLineWithElapsedSeconds) {
  std::ostringstream err;
  {
    // The first reading is the start, the next three belong to the phases and the last to the
    // destructor. 100.25 - 100.0 is exactly 0.25, a tie that rounds to the even digit and prints
    // 0.2; 112.04 gives 12.0.
    Progress progress("run_checks", err, true,
                      scripted_clock({100.0, 100.25, 107.5, 111.0, 112.04}));
    progress.phase("reading");
    progress.phase("checking");
    progress.phase("writing");
  }
  EXPECT_EQ(err.str(),
            "run_checks: reading ... (0.2 s)\n"
            "run_checks: checking ... (7.5 s)\n"
            "run_checks: writing ... (11.0 s)\n"
            "run_checks: finished after 12.0 s\n");
}

// Records what had been written to it at each flush.
class FlushLog : public std::stringbuf {
 public:
  std::vector<std::string> at_flush{};

 protected:
  // Flushing the stream ends up here. The buffer is not emptied, so a later snapshot also contains
  // the earlier text.
  int sync() override {
    at_flush.push_back(str());
    return 0;
  }
};

TEST(ProgressTest, FlushesTheReportBeforeEachLine) {
  FlushLog report_buffer;
  std::ostream report(&report_buffer);
  std::ostringstream err;
  {
    // Passing the report stream lets its text reach the reader before the progress line that
    // follows it. Exactly two flushes are expected, one for the phase and one for the finished
    // line.
    Progress progress("run_checks", err, true, scripted_clock({0.0, 1.0, 2.0}), &report);
    report << "Parsing 'big.v' ...\n";
    progress.phase("checking");
    report << "PASS\n";
  }
  EXPECT_EQ(
      report_buffer.at_flush,
      (std::vector<std::string>{"Parsing 'big.v' ...\n", "Parsing 'big.v' ...\nPASS\n"}));
  EXPECT_EQ(err.str(),
            "run_checks: checking ... (1.0 s)\nrun_checks: finished after 2.0 s\n");
}

TEST(ProgressTest, DisabledWritesNothingAndNeverReadsTheClock) {
  std::ostringstream err;
  {
    // Any reading fails the test, including one in the constructor or destructor.
    Progress progress("def_checks", err, false, [] {
      ADD_FAILURE() << "clock read while disabled";
      return 0.0;
    });
    progress.phase("reading");
    progress.phase("checking");
  }
  EXPECT_EQ(err.str(), "");
}

TEST(ProgressTest, InputBytesCountEachExistingFileOnce) {
  const std::string dir = testing::TempDir();
  const std::string a = dir + "progress_test_a.v";
  const std::string b = dir + "progress_test_b.def";
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // sizes are taken.
  std::ofstream(a) << std::string(1000, 'a');
  std::ofstream(b) << std::string(234, 'b');
  EXPECT_EQ(total_input_bytes({a}), 1000u);
  EXPECT_EQ(total_input_bytes({a, b}), 1234u);
  // The repeated name counts once: 1000 + 234 = 1234, not 2234.
  EXPECT_EQ(total_input_bytes({a, a, b}), 1234u);
  // A missing file and an empty name add nothing and raise no error.
  EXPECT_EQ(total_input_bytes({a, dir + "progress_test_missing.v", ""}), 1000u);
  EXPECT_EQ(total_input_bytes({}), 0u);
  std::filesystem::remove(a);
  std::filesystem::remove(b);
}

}  // namespace
}  // namespace tavrin
