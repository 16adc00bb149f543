/*
 * Checks that argument parsing for the console query commands turns word lists into query structs,
 * and that bad usage raises CommandError with exact text. The parsers are called directly, with no
 * interpreter or netlist. Expected values therefore describe syntax alone: whether a pattern or
 * target matches anything is not decided here.
 */
#include "console/design_command_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tavrin::console {
namespace {

using testing::ThrowsMessage;

struct CellQueryCase {
  std::vector<std::string_view> args{};
  std::optional<std::string_view> type_pattern{};
  std::optional<bool> flop{};
  std::string_view name_pattern = "*";
};

// Both consoles read get_cells and get_ports arguments through these parsers.
TEST(DesignCommandArgsTest, CellAndPortQueries) {
  // When an option or name repeats, the last one wins: "-flop", "-combo" ends with flop == false,
  // and "a", "b" ends with the pattern "b".
  const std::vector<CellQueryCase> cases = {
      {{}, std::nullopt, std::nullopt, "*"},
      {{"-type", "DFF*", "u*"}, "DFF*", std::nullopt, "u*"},
      {{"-flop"}, std::nullopt, true, "*"},
      {{"-flop", "-combo"}, std::nullopt, false, "*"},
      {{"a", "b"}, std::nullopt, std::nullopt, "b"},
      {{"-type"}, std::nullopt, std::nullopt, "-type"},  // no pattern follows
  };
  for (const CellQueryCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CellQuery q = parse_cell_query(c.args);
    EXPECT_EQ(q.type_pattern, c.type_pattern);
    EXPECT_EQ(q.flop, c.flop);
    EXPECT_EQ(q.name_pattern, c.name_pattern);
  }
  // The direction word is passed through as typed, with no check against known directions.
  const std::vector<std::string_view> port_args = {"-direction", "in", "ft_*"};
  const PortQuery p = parse_port_query(port_args);
  EXPECT_EQ(p.direction, "in");
  EXPECT_EQ(p.name_pattern, "ft_*");
  EXPECT_EQ(parse_port_query({}).name_pattern, "*");
}

TEST(DesignCommandArgsTest, TargetsAndUsageErrors) {
  // A target takes the first word and drops the rest, so {"ft_1", "ignored"} gives "ft_1". With
  // -all, a second word is an error instead, and it has its own usage text.
  const std::vector<std::string_view> all = {"-all"};
  const std::vector<std::string_view> all_and_more = {"-all", "x"};
  const std::vector<std::string_view> target = {"ft_1", "ignored"};
  EXPECT_TRUE(parse_repeater_flops_query(all).all);
  EXPECT_EQ(parse_repeater_flops_query(target).target, "ft_1");
  EXPECT_EQ(parse_trace_target(target), "ft_1");
  EXPECT_THAT([&] { parse_repeater_flops_query(all_and_more); },
              ThrowsMessage<CommandError>(
                  "usage: find_repeater_flops -all  (no target -- reports every "
                  "feedthrough)"));
  EXPECT_THAT([] { parse_repeater_flops_query({}); },
              ThrowsMessage<CommandError>(
                  "usage: find_repeater_flops ?-all? <feedthrough_port_or_id>"));
  EXPECT_THAT([] { parse_trace_target({}); },
              ThrowsMessage<CommandError>(
                  "usage: trace_through_feedthrough <feedthrough_port_or_id>"));
}

}  // namespace
}  // namespace tavrin::console
