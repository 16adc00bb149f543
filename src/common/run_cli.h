#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin {

// What a finished child run of a tool gives back. `status` is the exit status; a child
// ended by a signal gives the negated signal number. Both texts have LF line ends.
struct CliResult {
  int status = 0;
  std::string out{};
  std::string err{};
};

// A child process that could not be started (or an unknown tool name).
struct LaunchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Absolute path of the running executable. Throws LaunchError when it cannot be found.
std::filesystem::path running_executable();

// The executable a target of the running-executable link names. Once the running file
// has been replaced (a package upgrade while the window is open) the link reads
// "{path} (deleted)"; the file now at {path} is then the executable, when there is one.
std::filesystem::path executable_from_link(const std::filesystem::path& link_target);

// Runs the tool `tool_name` ("run_checks", "def_checks", "generate_gate_netlist",
// "find_repeater_flops") as a child process of the running executable: the command is
// the executable, the tool's subcommand and `args` in order; the working directory is
// the executable's directory, so relative paths in `args` are resolved there. The child
// inherits the environment and standard input; its standard output and error are
// captured in full. Blocks until the child ends. Throws LaunchError when the child
// cannot be started; a child that fails returns normally with its status.
CliResult run_cli(std::string_view tool_name, std::span<const std::string> args);

// The same with an explicit executable, which must accept the tool subcommands.
CliResult run_cli(const std::filesystem::path& executable,
                  std::string_view tool_name,
                  std::span<const std::string> args);

// `text` with every CR LF and every lone CR turned into LF.
std::string normalize_line_ends(std::string_view text);

// Windows windowed builds: attaches standard input, output and error to the parent
// process's console when there is one, so output typed from a terminal shows. Any
// failure is silently ignored. Does nothing on other platforms.
void attach_parent_console();

}  // namespace tavrin
