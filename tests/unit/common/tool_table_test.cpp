/*
 * Checks that tool names, spelt with underscores, map to their subcommands and that the hyphenated
 * spelling is no tool name. The message for an unknown command quotes the typed word and lists the
 * subcommands in sorted order.
 */
#include "common/tool_table.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(ToolTableTest, MapsToolNamesToSubcommands) {
  EXPECT_EQ(subcommand_for_tool("run_checks"), CLI_RUN_CHECKS);
  EXPECT_EQ(subcommand_for_tool("def_checks"), CLI_DEF_CHECKS);
  EXPECT_EQ(subcommand_for_tool("generate_gate_netlist"), CLI_GENERATE_GATE_NETLIST);
  EXPECT_EQ(subcommand_for_tool("find_repeater_flops"), CLI_FIND_REPEATER_FLOPS);
  EXPECT_EQ(subcommand_for_tool("run-checks"), std::nullopt);
}

TEST(ToolTableTest, UnknownCommandMessageListsSortedSubcommands) {
  EXPECT_EQ(
      unknown_command_message("run_checks"),
      "error: unknown command 'run_checks' -- expected one of: def-checks, "
      "find-repeater-flops, generate-gate-netlist, run-checks, or no argument at all "
      "to launch the GUI");
}

}  // namespace
}  // namespace tavrin
