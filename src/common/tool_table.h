#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

inline constexpr std::string_view CLI_RUN_CHECKS = "run-checks";
inline constexpr std::string_view CLI_DEF_CHECKS = "def-checks";
inline constexpr std::string_view CLI_GENERATE_GATE_NETLIST = "generate-gate-netlist";
inline constexpr std::string_view CLI_FIND_REPEATER_FLOPS = "find-repeater-flops";
// Not a tool: opens the window on a design (see viewer/view_command.h).
inline constexpr std::string_view CLI_VIEW = "view";

struct ToolEntry {
  std::string_view subcommand{};
  std::string_view tool_name{};
};

// Subcommand to tool name; the tool name is also the program name in usage texts.
inline constexpr std::array<ToolEntry, 4> CLI_TOOLS{{
    {CLI_RUN_CHECKS, "run_checks"},
    {CLI_DEF_CHECKS, "def_checks"},
    {CLI_GENERATE_GATE_NETLIST, "generate_gate_netlist"},
    {CLI_FIND_REPEATER_FLOPS, "find_repeater_flops"},
}};

// The subcommand for a tool name (the runner's reverse map), or nullopt.
std::optional<std::string_view> subcommand_for_tool(std::string_view tool_name);

// "error: unknown command 'x' -- expected one of: <sorted subcommands>, or no argument
// at all to launch the GUI"
std::string unknown_command_message(std::string_view argument);

// The front door's own options.
inline constexpr std::string_view FRONT_HELP_OPTIONS[] = {"-h", "--help"};
inline constexpr std::string_view FRONT_VERSION_OPTIONS[] = {"-V", "--version"};

// "tavrin 0.1.0", what --version prints (without a line end).
std::string version_text();

// What `tavrin --help` prints: how to call it, one line per subcommand and the options.
std::string front_door_help();

// "did you mean 'run-checks'?" for an argument close to a subcommand (the closest one)
// (or, for an argument that starts with '-', close to a front-door option); empty when
// none is.
std::string command_hint(std::string_view argument);

}  // namespace tavrin
