// Starts tavrin.exe, found beside this program, as a child through the tool runner the
// window uses, and checks the status and texts that come back.
//   tavrin_runner_check NETLIST WORK_FOLDER
// NETLIST is an absolute path of a netlist with findings (it may hold any characters);
// WORK_FOLDER an empty folder for the report files. Prints one line per check and
// "N passed, N failed"; exits 1 when a check failed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/process_setup.h"
#include "common/run_cli.h"
#include "common/utf8_path.h"

namespace {

int passed = 0;
int failed = 0;

void expect(bool ok, std::string_view what) {
  std::printf("%s: %.*s\n", ok ? "ok" : "FAILED", static_cast<int>(what.size()),
              what.data());
  ++(ok ? passed : failed);
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

int main(int argc, char** argv) {
  tavrin::prepare_process(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: tavrin_runner_check NETLIST WORK_FOLDER\n");
    return 2;
  }
  const std::string netlist = argv[1];
  const std::string work = argv[2];
  const std::filesystem::path exe =
      tavrin::running_executable().parent_path() / "tavrin.exe";

  {
    const std::vector<std::string> args{"--help"};
    const tavrin::CliResult r = tavrin::run_cli(exe, "run_checks", args);
    expect(r.status == 0, "run_checks --help exits 0");
    expect(r.out.starts_with("usage: run_checks"), "the help names the tool run_checks");
    expect(!contains(r.out, "\r"), "the captured text has LF line ends");
  }
  {
    const std::string prefix = work + "\\rep";
    const std::vector<std::string> args{netlist, "--out-prefix", prefix};
    const tavrin::CliResult r = tavrin::run_cli(exe, "run_checks", args);
    expect(r.status == 1, "run_checks on a netlist with findings exits 1");
    expect(contains(r.out, "Parsing '" + netlist + "' ..."),
           "the netlist path reaches the child and its report as given");
    expect(r.err.empty(), "nothing on standard error");
    std::error_code ec;
    expect(
        std::filesystem::is_regular_file(tavrin::path_from_utf8(prefix + ".json"), ec) &&
            std::filesystem::is_regular_file(tavrin::path_from_utf8(prefix + ".csv"), ec),
        "the report files are written");
  }
  {
    const tavrin::CliResult r = tavrin::run_cli(exe, "def_checks", {});
    expect(r.status == 2, "def_checks without input is a usage error, status 2");
    expect(contains(r.err, "def_checks: error: "),
           "the usage error is on standard error");
  }
  {
    // The child runs in the executable's folder: a relative path is looked for there.
    const std::vector<std::string> args{"tavrin_runner_check_missing.v"};
    const tavrin::CliResult r = tavrin::run_cli(exe, "run_checks", args);
    expect(r.status == 1 && contains(r.err, "tavrin_runner_check_missing.v"),
           "a missing relative netlist fails with its name");
  }
  {
    bool refused = false;
    try {
      tavrin::run_cli(exe, "no_such_tool", {});
    } catch (const tavrin::LaunchError&) {
      refused = true;
    }
    expect(refused, "an unknown tool name is refused");
  }
  {
    bool refused = false;
    try {
      tavrin::run_cli(exe.parent_path() / "no_such_program.exe", "run_checks", {});
    } catch (const tavrin::LaunchError&) {
      refused = true;
    }
    expect(refused, "a program that cannot be started is refused");
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
