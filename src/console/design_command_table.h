#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_core.h"

namespace tavrin::console {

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
