// Every tool refuses, before reading anything, an output that is one of its inputs or
// another of its outputs.
#include <gmock/gmock.h>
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
#include "checks/generate_gate_netlist_main.h"
#include "checks/run_checks_main.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

using ToolMain = int (*)(std::span<const std::string>, std::ostream&, std::ostream&);

// One run of one tool that has to be refused. The name becomes part of the test name, so it must
// be unique and hold only letters and digits.
struct ToolOutputCase {
  std::string name{};
  ToolMain tool = nullptr;
  std::string prog{};
  // Arguments; "@" stands for the case's folder.
  std::vector<std::string> args{};
  // "{path}: is also {role}" with "@" for the folder.
  std::string clash{};
};

// GoogleTest finds this through the argument's namespace and uses it in failure messages, where a
// type it cannot print would appear as raw bytes.
void PrintTo(const ToolOutputCase& c, std::ostream* os) { *os << c.name; }

// Recreates the same small folder for every case, so no case depends on what another one did.
class ToolOutputTest : public testing::TestWithParam<ToolOutputCase> {
 protected:
  ToolOutputTest()
      : dir_(fs::temp_directory_path() /
             ("tool_outputs_test_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const std::string name :
         {"design.json", "n.v", "cells.csv", "placed.def", "routed.def", "r.json"}) {
      // Each file holds its own name, so a change or a swap of contents shows up in the snapshot.
      std::ofstream(dir_ / name) << "old " << name;
    }
    // The link target is relative to the link's folder, so writing to rep.csv would overwrite n.v.
    // Comparing path text alone would miss this.
    fs::create_symlink("n.v", dir_ / "rep.csv");
  }
  ~ToolOutputTest() override { fs::remove_all(dir_); }

  // Replaces every @, so case strings cannot contain a literal one.
  std::string at(const std::string& text) const {
    std::string out;
    for (const char c : text) {
      if (c == '@')
        out += dir_.string();
      else
        out += c;
    }
    return out;
  }
  // Maps file names to contents. Comparing two snapshots reveals files that were added, removed or
  // altered, and a link is read through to its target.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      all[e.path().filename().string()] = text.str();
    }
    return all;
  }

  fs::path dir_;
};

TEST_P(ToolOutputTest, RefusesBeforeWritingAnything) {
  const ToolOutputCase& c = GetParam();
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(at(arg));
  const auto before = snapshot();
  std::ostringstream out, err;
  // The inputs hold only text such as "old n.v", so a tool that began parsing before this check
  // would run into them first. Status 2 and an empty standard output show that it stopped earlier.
  EXPECT_EQ(c.tool(args, out, err), 2);
  EXPECT_EQ(out.str(), "");
  // Only the end is compared, which leaves room for usage text before the message.
  EXPECT_THAT(err.str(), testing::EndsWith(c.prog + ": error: " + at(c.clash) +
                                           " of this run -- not overwritten\n"));
  EXPECT_EQ(snapshot(), before);
}

// The clashing output can be given directly or derived from a prefix: "@/design" leads to
// design.json, which is the netlist. "@/./routed.def" differs in spelling from the input but names
// the same file, and the message repeats the spelling of the output. The files x.json and same do
// not exist beforehand, so the comparison must also work for paths that are not there yet.
INSTANTIATE_TEST_SUITE_P(
    Tools,
    ToolOutputTest,
    testing::Values(
        ToolOutputCase{"RunChecksNetlist",
                       run_checks_main,
                       "run_checks",
                       {"@/design.json", "--out-prefix", "@/design"},
                       "@/design.json: is also the netlist"},
        ToolOutputCase{"RunChecksLibrary",
                       run_checks_main,
                       "run_checks",
                       {"@/n.v", "--lib", "@/cells.csv", "--out-prefix", "@/cells"},
                       "@/cells.csv: is also the library"},
        ToolOutputCase{"RunChecksReportLinkedToNetlist",
                       run_checks_main,
                       "run_checks",
                       {"@/n.v", "--out-prefix", "@/rep"},
                       "@/rep.csv: is also the netlist"},
        ToolOutputCase{"DefChecksPlacedAsViewer",
                       def_checks_main,
                       "def_checks",
                       {"@/placed.def", "--viewer-json", "@/placed.def"},
                       "@/placed.def: is also the placed DEF"},
        ToolOutputCase{"DefChecksRoutedAsViewer",
                       def_checks_main,
                       "def_checks",
                       {"--routed", "@/routed.def", "--viewer-json", "@/./routed.def"},
                       "@/./routed.def: is also the routed DEF"},
        ToolOutputCase{"DefChecksRoutedAsReport",
                       def_checks_main,
                       "def_checks",
                       {"@/placed.def", "--routed", "@/r.json", "--out-prefix", "@/r"},
                       "@/r.json: is also the routed DEF"},
        ToolOutputCase{
            "DefChecksViewerAsReport",
            def_checks_main,
            "def_checks",
            {"@/placed.def", "--out-prefix", "@/x", "--viewer-json", "@/x.json"},
            "@/x.json: is also the JSON report"},
        ToolOutputCase{"FindRepeaterFlopsSarifIsTheNetlist",
                       find_repeater_flops_main,
                       "find_repeater_flops",
                       {"@/n.v", "--all", "--syntax", "full", "--sarif", "@/n.v"},
                       "@/n.v: is also the netlist"},
        ToolOutputCase{"GeneratorPair",
                       generate_gate_netlist_main,
                       "generate_gate_netlist",
                       {"@/same", "@/same"},
                       "@/same: is also the netlist"}),
    [](const testing::TestParamInfo<ToolOutputCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tavrin
