// Every reading tool gives the same text and files whatever its --jobs, on the shipped
// examples and on generated inputs large enough to be read and checked in parts.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "checks/def_checks_main.h"
#include "checks/find_repeater_flops_main.h"
#include "checks/run_checks_main.h"

// The sanitizers start threads of their own and wrap pthread_create themselves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVRIN_COUNTS_THREADS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVRIN_COUNTS_THREADS 0
#endif
#endif
#ifndef TAVRIN_COUNTS_THREADS
#define TAVRIN_COUNTS_THREADS 1
#endif

#if TAVRIN_COUNTS_THREADS
namespace {
std::atomic<long> threads_started{0};
// How many more threads may be started (-1: any number); past that none can be had.
std::atomic<long> threads_allowed{-1};
}  // namespace

// Every thread of this test program is started through here (std::thread, std::async),
// so that a test can tell whether a run started one.
extern "C" int pthread_create(pthread_t* thread,
                              const pthread_attr_t* attributes,
                              void* (*start)(void*),
                              void* argument) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  long allowed = threads_allowed.load();
  while (allowed >= 0 && !threads_allowed.compare_exchange_weak(allowed, allowed - 1)) {
  }
  if (allowed == 0) {
    threads_allowed.store(0);
    return EAGAIN;
  }
  threads_started.fetch_add(1);
  return next(thread, attributes, start, argument);
}
#endif

namespace tavrin {
namespace {

namespace fs = std::filesystem;

using ToolMain = int (*)(std::span<const std::string>, std::ostream&, std::ostream&);

struct JobsCase {
  std::string name{};
  ToolMain tool = nullptr;
  // Arguments; "@" stands for the run's output folder, "%" for the examples folder and
  // "&" for the folder of generated inputs.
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

// The generated inputs, made once by the benchmark generators (python3 scripts/...).
fs::path generated_folder() {
  return fs::temp_directory_path() / ("jobs_test_inputs_" + std::to_string(::getpid()));
}

class JobsTest : public testing::TestWithParam<JobsCase> {
 public:
  static void SetUpTestSuite() {
    const fs::path folder = generated_folder();
    fs::create_directories(folder);
    const std::string scripts = std::string(TAVRIN_SOURCE_DIR) + "/scripts/";
    const std::string at = folder.string() + "/";
    for (const std::string& command :
         {"gen_netlist.py -n 200000 --findings -o " + at + "findings.v",
          "gen_gate_netlist.py --pairs 3000 --cells 10 -o " + at + "gate.v",
          // Enough pairs for several rounds of blocks at every thread count.
          "gen_gate_netlist.py --pairs 40000 --cells 3 -o " + at + "gate_rounds.v",
          "gen_def.py " + at + "placed.def --components 50000 --feedthroughs 10000 " +
              "--routed-out " + at + "routed.def"}) {
      generated_ =
          generated_ && std::system(("python3 " + scripts + command).c_str()) == 0;
    }
  }
  static void TearDownTestSuite() { fs::remove_all(generated_folder()); }

 protected:
  static inline bool generated_ = true;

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
        else if (ch == '&')
          a += generated_folder().string();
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
    try {
      result.status = c.tool(args, out, err);
    } catch (const std::exception& e) {
      // As the tavrin program reports what a tool throws.
      err << e.what() << '\n';
      result.status = 1;
    }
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
  if (c.name.starts_with("Generated") && !generated_)
    GTEST_SKIP() << "the generators need python3";
  const RunResult one = run(c, "1");
  EXPECT_FALSE(one.files.empty());
  EXPECT_EQ(run(c, "2"), one);
  EXPECT_EQ(run(c, "8"), one);
}

TEST_P(JobsTest, OneJobStartsNoThread) {
#if TAVRIN_COUNTS_THREADS
  const JobsCase& c = GetParam();
  if (c.name.starts_with("Generated") && !generated_)
    GTEST_SKIP() << "the generators need python3";
  const long before = threads_started.load();
  const RunResult one = run(c, "1");
  EXPECT_FALSE(one.files.empty());
  EXPECT_EQ(threads_started.load(), before);
  // The count sees the threads of a run with more jobs.
  run(c, "2");
  EXPECT_GT(threads_started.load(), before);
#else
  GTEST_SKIP() << "threads are not counted under a sanitizer";
#endif
}

// A system that gives no thread, or only a few, gives the outputs of one thread: no
// failure, hang or crash.
TEST_P(JobsTest, WithoutThreadsToBeHadTheOutputsAreThoseOfOneThread) {
#if TAVRIN_COUNTS_THREADS
  const JobsCase& c = GetParam();
  if (c.name.starts_with("Generated") && !generated_)
    GTEST_SKIP() << "the generators need python3";
  // Runs with at most `allowed` threads to be had.
  const auto run_allowing = [&](long allowed) {
    struct Limit {
      explicit Limit(long n) { threads_allowed.store(n); }
      ~Limit() { threads_allowed.store(-1); }
      Limit(const Limit&) = delete;
      Limit& operator=(const Limit&) = delete;
    } limit(allowed);
    return run(c, "8");
  };
  const RunResult one = run(c, "1");
  for (const long allowed : {0L, 1L, 2L, 3L})
    EXPECT_EQ(run_allowing(allowed), one) << allowed;
#else
  GTEST_SKIP() << "threads are not counted under a sanitizer";
#endif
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
                              "@/d.svg", "--sarif", "@/r.sarif", "--junit", "@/r.xml"}},
                    JobsCase{"GeneratedRunChecks",
                             run_checks_main,
                             {"&/findings.v", "--out-prefix", "@/checks", "--sarif",
                              "@/r.sarif"}},
                    JobsCase{"GeneratedFindRepeaterFlops",
                             find_repeater_flops_main,
                             {"&/gate.v", "--all", "--no-lib", "--junit", "@/r.xml"}},
                    JobsCase{"GeneratedFindRepeaterFlopsInRounds",
                             find_repeater_flops_main,
                             {"&/gate_rounds.v", "--all", "--lib", "%/stdcells.lib",
                              "--junit", "@/r.xml"}},
                    JobsCase{"GeneratedDefChecks",
                             def_checks_main,
                             {"&/placed.def", "--routed", "&/routed.def", "--out-prefix",
                              "@/def", "--viewer-json", "@/viewer.json"}}),
    [](const testing::TestParamInfo<JobsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tavrin
