// Every reading tool gives the same text and files whatever its --jobs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "checks/def_checks_main.h"
#include "checks/find_repeater_flops_main.h"
#include "checks/run_checks_main.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

using ToolMain = int (*)(std::span<const std::string>, std::ostream&, std::ostream&);

struct JobsCase {
  std::string name{};
  ToolMain tool = nullptr;
  // Arguments; "@" stands for the run's output folder, "%" for the examples folder.
  std::vector<std::string> args{};
};

void PrintTo(const JobsCase& c, std::ostream* os) { *os << c.name; }

// What one run gave: status, standard output and error, and every file it wrote.
struct RunResult {
  int status = 0;
  std::string out{};
  std::string err{};
  std::map<std::string, std::string> files{};

  bool operator==(const RunResult&) const = default;
};

class JobsTest : public testing::TestWithParam<JobsCase> {
 protected:
  JobsTest()
      : dir_(fs::temp_directory_path() / ("jobs_test_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
  }
  ~JobsTest() override { fs::remove_all(dir_); }

  RunResult run(const JobsCase& c, const std::string& jobs) const {
    const fs::path folder = dir_ / jobs;
    fs::create_directories(folder / "out");
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
      std::string a;
      for (const char ch : arg) {
        if (ch == '@')
          a += "out";
        else if (ch == '%')
          a += std::string(TAVRIN_SOURCE_DIR) + "/examples";
        else
          a += ch;
      }
      args.push_back(a);
    }
    args.insert(args.end(), {"--jobs", jobs});
    // The outputs are named relative to the run's folder, so that every run names the
    // same paths.
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    RunResult result;
    std::ostringstream out;
    std::ostringstream err;
    result.status = c.tool(args, out, err);
    fs::current_path(before);
    result.out = out.str();
    result.err = err.str();
    for (const auto& e : fs::recursive_directory_iterator(folder / "out")) {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      result.files[fs::relative(e.path(), folder).string()] = text.str();
    }
    return result;
  }

  fs::path dir_;
};

TEST_P(JobsTest, OutputsAreTheSameForOneTwoAndEightThreads) {
  const JobsCase& c = GetParam();
  const RunResult one = run(c, "1");
  EXPECT_FALSE(one.files.empty());
  EXPECT_EQ(run(c, "2"), one);
  EXPECT_EQ(run(c, "8"), one);
}

INSTANTIATE_TEST_SUITE_P(
    Tools,
    JobsTest,
    testing::Values(JobsCase{"RunChecks",
                             run_checks_main,
                             {"%/soc_top.v", "--out-prefix", "@/checks", "--sarif",
                              "@/r.sarif", "--junit", "@/r.xml", "--gnu"}},
                    JobsCase{"FindRepeaterFlops",
                             find_repeater_flops_main,
                             {"%/gate_netlist.v", "--lib", "%/stdcells.lib", "--all",
                              "--sarif", "@/r.sarif", "--junit", "@/r.xml"}},
                    JobsCase{"DefChecks",
                             def_checks_main,
                             {"%/placed.def", "--routed", "%/routed.def", "--out-prefix",
                              "@/def", "--viewer-json", "@/viewer.json", "--image",
                              "@/d.svg", "--sarif", "@/r.sarif", "--junit", "@/r.xml"}}),
    [](const testing::TestParamInfo<JobsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tavrin
