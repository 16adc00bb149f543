/*
 * Looks up tools in the constant CLI_TOOLS table and builds the error text for an unknown command
 * from the same table, so a new entry reaches both.
 */
#include "common/tool_table.h"

#include <algorithm>
#include <vector>

namespace tavrin {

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
  std::sort(names.begin(), names.end());
  std::string text = "error: unknown command '";
  text += argument;
  text += "' -- expected one of: ";
  for (const std::string_view name : names) {
    text += name;
    // Each name brings its own comma, so the closing phrase follows directly.
    text += ", ";
  }
  text += "or no argument at all to launch the GUI";
  return text;
}

}  // namespace tavrin
