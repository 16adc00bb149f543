/*
 * Checks the table that links tool names, written with underscores, to subcommands, written with
 * hyphens, and the texts built around it: the unknown command message, the version, the help and
 * the spelling hints. The help test walks CLI_TOOLS, so a new tool is covered as soon as it is in
 * that table.
 */
#include "common/tool_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/cli_options.h"

namespace tavrin {
namespace {

TEST(ToolTableTest, MapsToolNamesToSubcommands) {
  EXPECT_EQ(subcommand_for_tool("run_checks"), CLI_RUN_CHECKS);
  EXPECT_EQ(subcommand_for_tool("def_checks"), CLI_DEF_CHECKS);
  EXPECT_EQ(subcommand_for_tool("generate_gate_netlist"), CLI_GENERATE_GATE_NETLIST);
  EXPECT_EQ(subcommand_for_tool("find_repeater_flops"), CLI_FIND_REPEATER_FLOPS);
  // The lookup takes tool names only; a subcommand spelling finds nothing.
  EXPECT_EQ(subcommand_for_tool("run-checks"), std::nullopt);
}

TEST(ToolTableTest, UnknownCommandMessageListsSortedSubcommands) {
  EXPECT_EQ(
      unknown_command_message("run_checks"),
      "error: unknown command 'run_checks' -- expected one of: def-checks, "
      "find-repeater-flops, generate-gate-netlist, run-checks, or no argument at all "
      "to launch the GUI");
}

TEST(ToolTableTest, VersionTextNamesTheProgram) {
  EXPECT_EQ(version_text(), "tavrin " + std::string(program_version()));
}

TEST(ToolTableTest, HelpDescribesEverySubcommandAndOption) {
  const std::string help = front_door_help();
  // Searching backwards from position 0 can match only at the very start of the text.
  EXPECT_EQ(help.rfind("usage: tavrin [-h] [-V] [COMMAND [ARGUMENT ...]]\n", 0), 0u)
      << help;
  for (const ToolEntry& entry : CLI_TOOLS) {
    // "  {subcommand}  {summary}": every subcommand has a line with its summary.
    const std::string line_start = "\n  " + std::string(entry.subcommand) + "  ";
    // The match begins at the line end before the entry, so the entry's own line starts at at + 1.
    const std::size_t at = help.find(line_start);
    // Without stopping here, at + 1 would wrap round to 0 and the checks below would look at the
    // wrong line.
    ASSERT_NE(at, std::string::npos) << entry.subcommand;
    const std::size_t end = help.find('\n', at + 1);
    const std::string line = help.substr(at + 1, end - at - 1);
    // The search starts after the two-space indent and the subcommand, so finding a character
    // other than a space proves that a summary follows.
    EXPECT_NE(line.find_first_not_of(' ', 2 + entry.subcommand.size()), std::string::npos)
        << line;
    EXPECT_LE(line.size(), 78u) << line;
  }
  EXPECT_NE(help.find("\n  view     "), std::string::npos) << help;
  EXPECT_NE(help.find("\n  -h, --help "), std::string::npos);
  EXPECT_NE(help.find("\n  -V, --version "), std::string::npos);
  EXPECT_TRUE(help.ends_with("\n\n" + help_epilogue() + "\n")) << help;
}

TEST(ToolTableTest, CommandHintNamesTheClosestSubcommandOrOption) {
  // Near misses get a hint, including an underscore typed for a hyphen. Text too far from each
  // name gets an empty one: generate is only the beginning of generate-gate-netlist.
  const std::pair<const char*, const char*> cases[] = {
      {"run-chekcs", "did you mean 'run-checks'?"},
      {"run_checks", "did you mean 'run-checks'?"},
      {"def-check", "did you mean 'def-checks'?"},
      {"generate", ""},
      {"find-repeater-flop", "did you mean 'find-repeater-flops'?"},
      {"--verison", "did you mean '--version'?"},
      {"veiw", "did you mean 'view'?"},
      {"--hlep", "did you mean '--help'?"},
      {"-run-checks", ""},
      {"xyz", ""},
      {"", ""},
  };
  for (const auto& [argument, hint] : cases) {
    EXPECT_EQ(command_hint(argument), hint) << argument;
  }
}

}  // namespace
}  // namespace tavrin
