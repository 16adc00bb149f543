#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_core.h"

namespace tavrin::console {

// "{count} {word}", with an "s" unless the count is 1: "1 cell", "3 cells".
inline std::string plural(long long count, std::string_view word) {
  std::string text = std::to_string(count);
  text += ' ';
  text += word;
  if (count != 1) {
    text += 's';
  }
  return text;
}

// The arguments of get_cells: ?-type PATTERN? ?-flop|-combo? ?NAME_PATTERN?. `flop` is
// true for -flop, false for -combo (the later one wins); the last bare word is the name
// pattern.
struct CellQuery {
  std::optional<std::string_view> type_pattern{};
  std::optional<bool> flop{};
  std::string_view name_pattern = "*";
};

inline CellQuery parse_cell_query(Args args) {
  CellQuery query;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-type" && i + 1 < args.size()) {
      query.type_pattern = args[++i];
    } else if (args[i] == "-flop") {
      query.flop = true;
    } else if (args[i] == "-combo") {
      query.flop = false;
    } else {
      query.name_pattern = args[i];
    }
  }
  return query;
}

// The arguments of get_ports: ?-direction in|out? ?NAME_PATTERN?.
struct PortQuery {
  std::optional<std::string_view> direction{};
  std::string_view name_pattern = "*";
};

inline PortQuery parse_port_query(Args args) {
  PortQuery query;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-direction" && i + 1 < args.size()) {
      query.direction = args[++i];
    } else {
      query.name_pattern = args[i];
    }
  }
  return query;
}

// The feedthrough named by trace_through_feedthrough TARGET; throws CommandError with
// the usage text when none is given.
inline std::string_view parse_trace_target(Args args) {
  if (args.empty()) {
    throw CommandError("usage: trace_through_feedthrough <feedthrough_port_or_id>");
  }
  return args[0];
}

// The arguments of find_repeater_flops: -all alone, or a target. Throws CommandError
// with the usage text otherwise.
struct RepeaterFlopsQuery {
  bool all = false;
  std::string_view target{};
};

inline RepeaterFlopsQuery parse_repeater_flops_query(Args args) {
  if (!args.empty() && args.front() == "-all") {
    if (args.size() > 1) {
      throw CommandError(
          "usage: find_repeater_flops -all  (no target -- reports every feedthrough)");
    }
    return {.all = true};
  }
  if (args.empty()) {
    throw CommandError("usage: find_repeater_flops ?-all? <feedthrough_port_or_id>");
  }
  return {.target = args[0]};
}

// Registers the twelve design commands that the DEF and netlist consoles share by name.
// `Commands` provides cmd_get_cells, cmd_get_ports, cmd_get_net, cmd_get_selection,
// cmd_change_selection, cmd_get_attribute, cmd_fan(args, fanin, fanout),
// cmd_trace_through_feedthrough and cmd_find_repeater_flops.
template <typename Commands>
void register_design_commands(ConsoleCore& core,
                              std::shared_ptr<const Commands> commands) {
  const auto bind = [&](std::string_view name, auto method) {
    core.register_command(
        name, [commands, method](Args args) { return ((*commands).*method)(args); });
  };
  const auto bind_fan = [&](std::string_view name, bool fanin, bool fanout) {
    core.register_command(name, [commands, fanin, fanout](Args args) {
      return commands->cmd_fan(args, fanin, fanout);
    });
  };
  bind("get_cells", &Commands::cmd_get_cells);
  bind("get_ports", &Commands::cmd_get_ports);
  bind("get_net", &Commands::cmd_get_net);
  bind("get_selection", &Commands::cmd_get_selection);
  bind("change_selection", &Commands::cmd_change_selection);
  bind("get_attribute", &Commands::cmd_get_attribute);
  bind_fan("all_fanin", true, false);
  bind_fan("all_fanout", false, true);
  bind_fan("all_connected", true, true);
  bind("trace_through_feedthrough", &Commands::cmd_trace_through_feedthrough);
  bind("find_repeater_flops", &Commands::cmd_find_repeater_flops);
}

// Appends one object's block of the get_attribute listing to `dump`: the object's name,
// then "\n    key = value" for every attribute but `own_key` (the name again), or
// ": <not found>" when there is no record. `format` renders one attribute value.
template <typename Record, typename Format>
void append_attribute_dump(std::string& dump,
                           std::string_view name,
                           const std::optional<Record>& record,
                           std::string_view own_key,
                           Format format) {
  if (!dump.empty()) {
    dump += '\n';
  }
  dump += name;
  if (!record) {
    dump += ": <not found>";
    return;
  }
  dump += ':';
  for (const auto& [key, value] : *record) {
    if (key == own_key) {
      continue;
    }
    dump += "\n    ";
    dump += key;
    dump += " = ";
    dump += format(value);
  }
}

}  // namespace tavrin::console
