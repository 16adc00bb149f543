// tavrin: a subcommand runs one command-line tool in this process; -h/--help and
// -V/--version describe the program; no argument opens the desktop window.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "checks/def_checks_main.h"
#include "checks/find_repeater_flops_main.h"
#include "checks/generate_gate_netlist_main.h"
#include "checks/run_checks_main.h"
#include "common/mapped_file.h"
#include "common/process_setup.h"
#include "common/report_output.h"
#include "common/run_cli.h"
#include "common/safe_text.h"
#include "common/tool_table.h"
#include "common/window_display.h"
#include "viewer/view_command.h"

#ifdef TAVRIN_WITH_GUI
#include "gui/app.h"
#endif

namespace {

using ToolMain = int (*)(std::span<const std::string>, std::ostream&, std::ostream&);

// Matches the whole name, case included. An unknown or empty subcommand gives nullptr, which main
// must test before calling run_tool.
ToolMain tool_for(std::string_view subcommand) {
  if (subcommand == tavrin::CLI_RUN_CHECKS) {
    return tavrin::run_checks_main;
  }
  if (subcommand == tavrin::CLI_DEF_CHECKS) {
    return tavrin::def_checks_main;
  }
  if (subcommand == tavrin::CLI_GENERATE_GATE_NETLIST) {
    return tavrin::generate_gate_netlist_main;
  }
  if (subcommand == tavrin::CLI_FIND_REPEATER_FLOPS) {
    return tavrin::find_repeater_flops_main;
  }
  return nullptr;
}

// While it lives, standard output and error pass through escaping buffers, so that no
// name or file name a message shows can drive the terminal.
class EscapedStandardStreams {
 public:
  EscapedStandardStreams()
      : out_target_(std::cout.rdbuf(&out_buffer_)),
        err_target_(std::cerr.rdbuf(&err_buffer_)) {}
  ~EscapedStandardStreams() {
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(out_target_);
    std::cerr.rdbuf(err_target_);
  }
  EscapedStandardStreams(const EscapedStandardStreams&) = delete;
  EscapedStandardStreams& operator=(const EscapedStandardStreams&) = delete;

 private:
  tavrin::EscapingStreambuf out_buffer_{std::cout.rdbuf()};
  tavrin::EscapingStreambuf err_buffer_{std::cerr.rdbuf()};
  std::streambuf* out_target_;
  std::streambuf* err_target_;
};

// Runs `tool` with standard output and error passed through escaping buffers, so that
// no name or file name a message shows can drive the terminal.
int run_tool(ToolMain tool, std::span<const std::string> args) {
  const EscapedStandardStreams escaped;
  int status = 1;
  try {
    status = tool(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << e.what() << '\n';
    status = 1;
  }
  return status;
}

bool is_one_of(std::string_view argument, std::span<const std::string_view> options) {
  return std::find(options.begin(), options.end(), argument) != options.end();
}

// `tavrin view ...`: the window on a design; its arguments are checked before any
// display is needed.
int run_view(char** argv, std::span<const std::string> args) {
  std::variant<tavrin::ViewRequest, int> parsed = 1;
  {
    const EscapedStandardStreams escaped;
    parsed = tavrin::parse_view_arguments(args, std::cout, std::cerr);
  }
  if (const int* status = std::get_if<int>(&parsed)) {
    return *status;
  }
#ifdef TAVRIN_WITH_GUI
  if (!tavrin::window_display_available_here()) {
    std::cerr << tavrin::NO_DISPLAY_MESSAGE << '\n';
    return 1;
  }
  // The toolkit sees the program name only: the view arguments are not its options.
  tavrin::gui::run_gui(1, argv, &std::get<tavrin::ViewRequest>(parsed));
#else
  (void)argv;
  std::cerr << tavrin::NO_WINDOW_MESSAGE << '\n';
  return 2;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  tavrin::attach_parent_console();
  tavrin::prepare_process(argc, argv);
  if (argc < 2) {
#ifdef TAVRIN_WITH_GUI
    // The toolkit aborts without a display; say so first, in words.
    if (!tavrin::window_display_available_here()) {
      std::cerr << tavrin::NO_DISPLAY_MESSAGE << '\n';
      return 1;
    }
    tavrin::gui::run_gui(argc, argv);
#else
    std::cerr << tavrin::NO_WINDOW_MESSAGE << '\n';
    return 2;
#endif
  }
  std::ios::sync_with_stdio(false);
  const std::string_view command = argv[1];
  const bool help = is_one_of(command, tavrin::FRONT_HELP_OPTIONS);
  if (help || is_one_of(command, tavrin::FRONT_VERSION_OPTIONS)) {
    tavrin::ReportOutput report(std::cout);
    std::cout << (help ? tavrin::front_door_help() : tavrin::version_text() + '\n');
    return report.finish(0, std::cerr);
  }
  if (command == tavrin::CLI_VIEW) {
    const std::vector<std::string> args(argv + 2, argv + argc);
    return run_view(argv, args);
  }
  const ToolMain tool = tool_for(command);
  if (tool == nullptr) {
    std::cerr << tavrin::escape_controls(tavrin::unknown_command_message(command))
              << '\n';
    const std::string hint = tavrin::command_hint(command);
    if (!hint.empty()) {
      std::cerr << hint << '\n';
    }
    return 2;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  // A tool reads its inputs where the system keeps them; a file cut short by another
  // process meanwhile ends it with a message (the window reads its files instead).
  tavrin::allow_mapped_reads(true);
  tavrin::ReportOutput report(std::cout);
  return report.finish(run_tool(tool, args), std::cerr);
}
