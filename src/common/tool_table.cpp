/*
 * Supplies the front door's texts and lookups for the subcommands, mostly by walking CLI_TOOLS.
 * The help joins that table with the separate summaries by subcommand name, so a new tool needs an
 * entry in both. CLI_VIEW is not in CLI_TOOLS, which is why the help and the hint add it by hand.
 */
#include "common/tool_table.h"

#include <algorithm>
#include <vector>

#include "common/cli_options.h"
#include "common/close_match.h"

namespace tavrin {
namespace {

struct CommandSummary {
  std::string_view subcommand{};
  std::string_view summary{};
};

// One line per subcommand in the front door's help.
constexpr CommandSummary COMMAND_SUMMARIES[] = {
    {CLI_RUN_CHECKS, "connectivity checks on a structural Verilog netlist"},
    {CLI_DEF_CHECKS, "feedthrough checks on placed and routed DEF"},
    {CLI_GENERATE_GATE_NETLIST, "write a reference gate netlist and Liberty library"},
    {CLI_FIND_REPEATER_FLOPS, "repeater flops on the feedthrough paths of a block"},
    {CLI_VIEW, "open the window on a DEF design or a viewer data file"},
};

std::string_view summary_of(std::string_view subcommand) {
  for (const CommandSummary& entry : COMMAND_SUMMARIES) {
    if (entry.subcommand == subcommand) {
      return entry.summary;
    }
  }
  // An entry without a summary is no error: its help line shows just the label and padding.
  return {};
}

void append_entry(std::string& out,
                  std::string_view label,
                  std::string_view text,
                  std::size_t column) {
  out += "  ";
  out += label;
  // `column` counts from the start of the line, the two leading blanks included. A label longer
  // than column - 2 would wrap this unsigned subtraction to a huge count.
  out.append(column - 2 - label.size(), ' ');
  out += text;
  out += '\n';
}

}  // namespace

std::optional<std::string_view> subcommand_for_tool(std::string_view tool_name) {
  for (const ToolEntry& entry : CLI_TOOLS) {
    if (entry.tool_name == tool_name) {
      return entry.subcommand;
    }
  }
  return std::nullopt;
}

std::string unknown_command_message(std::string_view argument) {
  std::vector<std::string_view> names;
  for (const ToolEntry& entry : CLI_TOOLS) {
    names.push_back(entry.subcommand);
  }
  // Sorts a copy of the names, so the message is alphabetical while the help keeps the table's
  // order.
  std::sort(names.begin(), names.end());
  std::string text = "error: unknown command '";
  text += argument;
  text += "' -- expected one of: ";
  for (const std::string_view name : names) {
    text += name;
    text += ", ";
  }
  text += "or no argument at all to launch the GUI";
  return text;
}

std::string version_text() { return "tavrin " + std::string(program_version()); }

std::string front_door_help() {
  std::size_t column = std::string_view("-V, --version").size();
  for (const ToolEntry& entry : CLI_TOOLS) {
    column = std::max(column, entry.subcommand.size());
  }
  // Two blanks of indent and at least two after the longest label. "generate-gate-netlist" has 21
  // characters, so the column is 25 and it gets 25 - 2 - 21 = 2 blanks; "run-checks" gets 13.
  column += 4;
  std::string out =
      "usage: tavrin [-h] [-V] [COMMAND [ARGUMENT ...]]\n"
      "\n"
      "Sign-off checks of feedthrough wiring in Verilog netlists and DEF. Without a\n"
      "command it opens the desktop window.\n"
      "\n"
      "commands:\n";
  for (const ToolEntry& entry : CLI_TOOLS) {
    append_entry(out, entry.subcommand, summary_of(entry.subcommand), column);
  }
  append_entry(out, CLI_VIEW, summary_of(CLI_VIEW), column);
  out += "\noptions:\n";
  append_entry(out, "-h, --help", "show this help message and exit", column);
  append_entry(out, "-V, --version", "show the version and exit", column);
  out += "\n'tavrin COMMAND --help' shows a command's options.\n\n";
  out += help_epilogue();
  out += '\n';
  return out;
}

std::string command_hint(std::string_view argument) {
  std::vector<std::string> pool;
  // Options and commands are matched in separate pools, so a mistyped option is never answered
  // with a command. Index 1 picks the long spelling of each option.
  if (argument.starts_with('-')) {
    pool = {std::string(FRONT_HELP_OPTIONS[1]), std::string(FRONT_VERSION_OPTIONS[1])};
  } else {
    for (const ToolEntry& entry : CLI_TOOLS) {
      pool.emplace_back(entry.subcommand);
    }
    pool.emplace_back(CLI_VIEW);
  }
  return did_you_mean(close_matches(argument, pool, 1));
}

}  // namespace tavrin
