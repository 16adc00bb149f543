#include "common/output_set.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "unit/common/scratch_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

using OutputSetTest = ScratchDirTest;

// One row: how the files are laid out, the input and the two outputs, and the clash
// found ("" for none).
struct ClashCase {
  std::string name{};
  std::string input{};
  std::string first{};
  std::string second{};
  std::string clash{};
};

void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.name; }

class OutputClashTest : public OutputSetTest,
                        public testing::WithParamInterface<ClashCase> {};

TEST_P(OutputClashTest, FindsTheFileAnOutputWouldReplace) {
  const ClashCase& c = GetParam();
  put("in.v", "module m; endmodule\n");
  put("old.json", "{}");
  fs::create_symlink("in.v", path("link_to_in"));
  fs::create_hard_link(path("in.v"), path("hard_in"));
  fs::create_symlink("later.json", path("dangling"));
  fs::create_directories(path("sub"));
  const auto at = [&](const std::string& name) {
    return name.starts_with("/") ? name : path(name);
  };
  OutputSet outputs;
  outputs.add_input(at(c.input), "the netlist");
  outputs.add_output(at(c.first), "the JSON report");
  outputs.add_output(at(c.second), "the viewer file");
  const std::optional<std::string> clash = outputs.find_clash();
  if (c.clash.empty()) {
    EXPECT_EQ(clash, std::nullopt);
  } else {
    EXPECT_EQ(clash, at(c.clash.substr(0, c.clash.find(' '))) + ": is also " +
                         c.clash.substr(c.clash.find(' ') + 1) +
                         " of this run -- not overwritten");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts,
    OutputClashTest,
    testing::Values(
        ClashCase{"Distinct", "in.v", "r.json", "v.json", ""},
        ClashCase{"OutputIsTheInput", "in.v", "in.v", "v.json", "in.v the netlist"},
        ClashCase{"SecondOutputIsTheInput", "in.v", "r.json", "in.v", "in.v the netlist"},
        ClashCase{"ThroughALink", "in.v", "r.json", "link_to_in",
                  "link_to_in the netlist"},
        ClashCase{"HardLink", "in.v", "hard_in", "v.json", "hard_in the netlist"},
        ClashCase{"OtherSpelling", "in.v", "sub/../in.v", "v.json",
                  "sub/../in.v the netlist"},
        ClashCase{"TwoOutputsOneNewFile", "in.v", "new.json", "sub/../new.json",
                  "sub/../new.json the JSON report"},
        ClashCase{"TwoOutputsOneOldFile", "in.v", "old.json", "./old.json",
                  "./old.json the JSON report"},
        ClashCase{"DanglingLinkAndItsTarget", "in.v", "later.json", "dangling",
                  "dangling the JSON report"},
        ClashCase{"DevicesAreWrittenInPlace", "in.v", "/dev/null", "/dev/null", ""}),
    [](const testing::TestParamInfo<ClashCase>& info) { return info.param.name; });

// A rename that fails part way puts back every file already replaced: the old report,
// the file behind a symbolic link, and removes a new file that had no predecessor.
TEST_F(OutputSetTest, FailedCommitRestoresTheOldFiles) {
  put("r.json", "old json");
  put("real.csv", "old csv");
  fs::create_symlink("real.csv", path("r.csv"));
  OutputSet outputs(path("r"));
  for (const std::string name : {"r.json", "r.csv", "r.new", "r.txt"})
    outputs.add_output(path(name), "a report");
  for (std::size_t i = 0; i < 4; ++i) outputs.open(i).write("new");
  fs::create_directories(path("r.txt"));  // blocks the last rename
  EXPECT_THROW(outputs.commit(), FileWriteError);
  EXPECT_EQ(text("r.json"), "old json");
  EXPECT_EQ(text("real.csv"), "old csv");
  EXPECT_TRUE(fs::is_symlink(path("r.csv")));
  EXPECT_EQ(files(), (std::vector<std::string>{"r.csv", "r.json", "r.txt", "real.csv"}));
}

// With 1, 2 or 8 jobs (the replaced files removed side by side with more than one).
TEST_F(OutputSetTest, CommitReplacesEveryFileAndLeavesNothingElse) {
  for (const unsigned jobs : {1U, 2U, 8U}) {
    SCOPED_TRACE(jobs);
    put("r.json", "old json");
    put("real.csv", "old csv");
    fs::remove(path("r.csv"));
    fs::create_symlink("real.csv", path("r.csv"));
    OutputSet outputs(path("r"));
    outputs.add_output(path("r.json"), "the JSON report");
    outputs.add_output(path("r.csv"), "the CSV report");
    outputs.open(0).write("new json");
    outputs.open(1).write("new csv");
    outputs.commit(jobs);
    EXPECT_EQ(text("r.json"), "new json");
    EXPECT_EQ(text("real.csv"), "new csv");
    EXPECT_EQ(files(), (std::vector<std::string>{"r.csv", "r.json", "real.csv"}));
  }
}

// The replaced file itself is left as it was: another name of it still reads the old
// text, and the new file is a file of its own.
TEST_F(OutputSetTest, CommitLeavesTheReplacedFileUntouched) {
  put("r.json", "old json");
  fs::create_hard_link(path("r.json"), path("kept.json"));
  OutputSet outputs(path("r"));
  outputs.add_output(path("r.json"), "the JSON report");
  outputs.open(0).write("new json");
  outputs.commit();
  EXPECT_EQ(text("r.json"), "new json");
  EXPECT_EQ(text("kept.json"), "old json");
  EXPECT_EQ(fs::hard_link_count(path("r.json")), 1U);
  EXPECT_EQ(files(), (std::vector<std::string>{"kept.json", "r.json"}));
}

// A second run on the same prefix waits for the lock of the first before putting its
// files in place; a lock file it did not make is left where it was.
TEST_F(OutputSetTest, CommitWaitsForTheLockBesideThePrefix) {
  put("r.lock", "");
  const int held = ::open(path("r.lock").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::atomic<bool> done{false};
  std::thread run([&] {
    OutputSet outputs(path("r"));
    outputs.add_output(path("r.json"), "the JSON report");
    outputs.open(0).write("new");
    outputs.commit();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done);
  EXPECT_FALSE(fs::exists(path("r.json")));
  ::flock(held, LOCK_UN);
  ::close(held);
  run.join();
  EXPECT_EQ(text("r.json"), "new");
  EXPECT_EQ(files(), (std::vector<std::string>{"r.json", "r.lock"}));
}

// The lock file a run makes goes again; so does one a killed run left behind.
TEST_F(OutputSetTest, LockMadeByARunIsRemovedAgain) {
  for (const bool left_behind : {false, true}) {
    if (left_behind)
      put("r.lock", "tavrin: a run is writing the reports of this prefix\n");
    OutputSet outputs(path("r"));
    outputs.add_output(path("r.json"), "the JSON report");
    outputs.open(0).write("x");
    outputs.commit();
    EXPECT_EQ(files(), std::vector<std::string>{"r.json"});
  }
}

// A stopping signal removes the temporary files and ends the process by that signal.
TEST_F(OutputSetTest, SignalRemovesTheTemporaryFiles) {
  put("r.json", "old");
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          OutputSet outputs(path("r"));
          outputs.add_output(path("r.json"), "the JSON report");
          outputs.add_output(path("r.csv"), "the CSV report");
          outputs.open(0).write("new");
          outputs.open(1).write("new");
          std::raise(sig);
          std::_Exit(0);
        },
        testing::KilledBySignal(sig), "");
    EXPECT_EQ(files(), std::vector<std::string>{"r.json"});
    EXPECT_EQ(text("r.json"), "old");
  }
}

// While files are put in place a signal waits, so the set is whole when it takes effect.
TEST_F(OutputSetTest, SignalWaitsForTheSetToBeInPlace) {
  EXPECT_EXIT(
      {
        {
          const SignalsDeferred deferred;
          std::raise(SIGTERM);
          std::ofstream(path("after_signal")) << "x";
        }
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(files(), std::vector<std::string>{"after_signal"});
}

}  // namespace
}  // namespace tavrin
