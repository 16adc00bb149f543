#include "checks/find_repeater_flops.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <unordered_set>

#include "common/text.h"

namespace tavrin {

namespace {

constexpr std::string_view DIR_INPUT = "input";
constexpr std::string_view DIR_OUTPUT = "output";

bool is_identifier_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Word characters: ASCII letters, digits and underscore, plus every byte of a non-ASCII
// UTF-8 sequence, so that accented letters stay inside a name.
bool is_identifier_char(char c) {
  return is_identifier_start(c) || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_clock_pin_name(std::string_view pin) {
  const std::string name = lower(pin);
  return std::find(CLOCK_PIN_NAMES.begin(), CLOCK_PIN_NAMES.end(), name) !=
         CLOCK_PIN_NAMES.end();
}

struct PortLists {
  std::vector<std::string_view> inputs{};
  std::vector<std::string_view> outputs{};
};

PortLists port_lists(const NetlistModel& leaf) {
  PortLists lists;
  for (const auto& [name, port] : leaf.ports) {
    if (port.direction == DIR_INPUT) {
      lists.inputs.push_back(name);
    } else if (port.direction == DIR_OUTPUT) {
      lists.outputs.push_back(name);
    }
  }
  return lists;
}

// Calls `visit` once for each distinct net of `conn`, in no particular order.
template <class Visit>
void for_each_distinct_net(const ConnValue& conn, Visit&& visit) {
  if (const std::string_view* net = plain_net(conn)) {
    visit(*net);
    return;
  }
  const ConnSegments* segments = segment_list(conn);
  if (segments == nullptr)
    return;
  for (std::size_t i = 0; i < segments->size(); ++i) {
    const std::string_view net = (*segments)[i].net;
    bool seen = false;
    for (std::size_t j = 0; j < i && !seen; ++j) seen = (*segments)[j].net == net;
    if (!seen)
      visit(net);
  }
}

std::string quoted_list(const std::vector<std::string_view>& names) {
  std::string text = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      text += ", ";
    text += "'";
    text += names[i];
    text += "'";
  }
  return text + "]";
}

std::string str(std::string_view text) { return std::string(text); }

}  // namespace

std::span<const LoadPin> LoadIndex::loads_of(std::string_view net) const {
  const std::uint32_t id = nets_.find(net);
  if (id == NameIds::NOT_FOUND)
    return {};
  return std::span<const LoadPin>(loads_.data() + offsets_[id],
                                  offsets_[id + 1] - offsets_[id]);
}

std::vector<std::string_view> conn_nets(const ConnValue& conn) {
  std::vector<std::string_view> nets;
  for_each_distinct_net(conn, [&](std::string_view net) { nets.push_back(net); });
  std::sort(nets.begin(), nets.end());
  return nets;
}

std::vector<std::string_view> pins_referenced(std::string_view function) {
  std::vector<std::string_view> names;
  std::size_t i = 0;
  while (i < function.size()) {
    if (!is_identifier_start(function[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < function.size() && is_identifier_char(function[i])) ++i;
    const std::string_view name = function.substr(start, i - start);
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  }
  return names;
}

bool is_inverting(std::string_view function) {
  std::string_view text = trim_space(function);
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    text = trim_space(text.substr(1, text.size() - 2));
  }
  return (!text.empty() && text.front() == '!') || (!text.empty() && text.back() == '\'');
}

namespace {

std::optional<CellVerdict> classify_state_element(const PortLists& ports,
                                                  const StateRelay& state) {
  if (!state.clock || state.clock->empty() || !state.data_in)
    return std::nullopt;
  CellVerdict verdict{.kind = str(REPEATER_FLOP), .data_in = *state.data_in};
  for (const StateOutput& output : state.outputs) {
    if (std::find(ports.outputs.begin(), ports.outputs.end(), output.pin) !=
        ports.outputs.end()) {
      verdict.outputs.push_back(output);
    }
  }
  if (verdict.outputs.empty())
    return std::nullopt;
  verdict.data_out = verdict.outputs.front().pin;
  verdict.inverting = verdict.outputs.front().inverting;
  return verdict;
}

}  // namespace

std::optional<CellVerdict> classify_cell(const NetlistModel& leaf_module,
                                         const LibCell* lib_cell) {
  const PortLists ports = port_lists(leaf_module);
  if (lib_cell != nullptr && lib_cell->state)
    return classify_state_element(ports, *lib_cell->state);
  if (ports.outputs.size() != 1)
    return std::nullopt;
  const std::string_view output = ports.outputs.front();

  if (lib_cell != nullptr && lib_cell->ff) {
    const FfRecord& ff = *lib_cell->ff;
    if (!ff.clocked_on || ff.clocked_on->empty() || !ff.next_state ||
        ff.next_state->empty()) {
      return std::nullopt;
    }
    std::string data_out = str(output);
    for (const auto& [pin_name, pin] : lib_cell->pins) {
      if (pin.direction != DIR_OUTPUT || !pin.function)
        continue;
      if (std::find(ff.state_names.begin(), ff.state_names.end(), *pin.function) !=
          ff.state_names.end()) {
        data_out = pin_name;
        break;
      }
    }
    return CellVerdict{.kind = str(REPEATER_FLOP),
                       .data_in = *ff.next_state,
                       .data_out = std::move(data_out),
                       .inverting = std::nullopt};
  }

  if (lib_cell != nullptr) {
    const LibPin* pin = lib_cell->pins.find(output);
    if (pin == nullptr || !pin->function || pin->function->empty())
      return std::nullopt;
    std::optional<std::string_view> data_in;
    int matches = 0;
    for (std::string_view name : pins_referenced(*pin->function)) {
      if (std::find(ports.inputs.begin(), ports.inputs.end(), name) !=
          ports.inputs.end()) {
        data_in = name;
        ++matches;
      }
    }
    if (matches != 1)
      return std::nullopt;
    return CellVerdict{.kind = str(COMB_RELAY),
                       .data_in = str(*data_in),
                       .data_out = str(output),
                       .inverting = is_inverting(*pin->function)};
  }

  if (ports.inputs.size() == 1) {
    return CellVerdict{.kind = str(COMB_RELAY),
                       .data_in = str(ports.inputs.front()),
                       .data_out = str(output),
                       .inverting = std::nullopt};
  }
  if (ports.inputs.size() == 2) {
    const bool first_clock = is_clock_pin_name(ports.inputs[0]);
    const bool second_clock = is_clock_pin_name(ports.inputs[1]);
    if (first_clock != second_clock) {
      return CellVerdict{.kind = str(REPEATER_FLOP),
                         .data_in = str(first_clock ? ports.inputs[1] : ports.inputs[0]),
                         .data_out = str(output),
                         .inverting = std::nullopt};
    }
  }
  return std::nullopt;
}

LoadIndex build_load_index(const NetlistFile& nf, const NetlistModel& module) {
  struct Entry {
    std::uint32_t net = 0;
    std::uint32_t instance = 0;
    std::string_view pin{};
  };
  LoadIndex index;
  std::vector<Entry> entries;
  entries.reserve(module.instances.size() * 2);
  // Most nets are driven by one instance or port; size the table for that many.
  index.nets_.reserve(module.instances.size() + module.ports.size());
  std::string_view last_type;
  const NetlistModel* last_leaf = nullptr;
  for (std::size_t i = 0; i < module.instances.size(); ++i) {
    const Instance& inst = module.instances[i];
    // Cell types repeat in runs; skip the map look-up for a run.
    if (last_leaf == nullptr || inst.inst_type != last_type) {
      last_leaf = nf.modules.find(inst.inst_type);
      last_type = inst.inst_type;
    }
    const NetlistModel* leaf = last_leaf;
    if (leaf == nullptr)
      continue;
    index.any_known_type_ = true;
    for (const auto& connection : inst.connections) {
      const std::string_view pin = connection.first;
      const Port* port = leaf->ports.find(pin);
      if (port == nullptr || port->direction != DIR_INPUT)
        continue;
      for_each_distinct_net(connection.second, [&](std::string_view net) {
        entries.push_back({index.nets_.intern(net), static_cast<std::uint32_t>(i), pin});
      });
    }
  }

  // Group the loads by net, keeping their order within each net.
  const std::size_t net_count = index.nets_.size();
  index.offsets_.assign(net_count + 1, 0);
  for (const Entry& e : entries) ++index.offsets_[e.net + 1];
  for (std::size_t id = 0; id < net_count; ++id)
    index.offsets_[id + 1] += index.offsets_[id];
  index.loads_.resize(entries.size());
  std::vector<std::uint32_t> fill(index.offsets_.begin(), index.offsets_.end() - 1);
  for (const Entry& e : entries) index.loads_[fill[e.net]++] = LoadPin{e.instance, e.pin};
  return index;
}

namespace {

// Throws TraceError unless `in_port` is an input and `out_port` an output of `module`
// and its cells are known.
void check_trace_ports(const NetlistModel& module,
                       const LoadIndex& loads,
                       std::string_view in_port,
                       std::string_view out_port) {
  const std::string module_name = str(module.module_name);
  const Port* in = module.ports.find(in_port);
  if (in == nullptr) {
    throw TraceError("'" + str(in_port) + "' is not a port of module '" + module_name +
                     "'");
  }
  if (in->direction != DIR_INPUT) {
    throw TraceError("'" + str(in_port) + "' is an " + str(in->direction) +
                     " port, expected an input (the feedthrough-in side)");
  }
  const Port* out = module.ports.find(out_port);
  if (out == nullptr) {
    throw TraceError("'" + str(out_port) + "' is not a port of module '" + module_name +
                     "'");
  }
  if (out->direction != DIR_OUTPUT) {
    throw TraceError("'" + str(out_port) + "' is an " + str(out->direction) +
                     " port, expected an output (the feedthrough-out side)");
  }
  if (!module.instances.empty() && !loads.any_known_type()) {
    throw TraceError(
        "none of module '" + module_name + "'s " +
        std::to_string(module.instances.size()) +
        " instance(s) have a known cell declaration -- no matching module stub in the "
        "netlist file, and no (or no matching) --lib given. Pass --lib pointing at the "
        "standard cell library this netlist was generated against (e.g. --lib "
        "stdcells.lib).");
  }
}

// The one pin that `net` reaches; throws TraceError at a dead end or a fan-out.
const LoadPin& single_load(const NetlistModel& module,
                           const LoadIndex& loads,
                           std::string_view net,
                           std::string_view out_port) {
  const std::span<const LoadPin> net_loads = loads.loads_of(net);
  if (net_loads.empty()) {
    throw TraceError(
        "dead end at net '" + str(net) +
        "' -- nothing loads it, and it never reaches output port '" + str(out_port) +
        "'. This may not be a connected feedthrough chain, or the chain fans "
        "out through an assign statement this tracer doesn't follow.");
  }
  if (net_loads.size() > 1) {
    std::string pins;
    for (const LoadPin& load : net_loads) {
      if (!pins.empty())
        pins += ", ";
      pins += str(module.instances[load.instance].inst_name) + "." + str(load.pin);
    }
    throw TraceError("net '" + str(net) + "' fans out to " +
                     std::to_string(net_loads.size()) + " pins (" + pins +
                     ") -- not a simple point-to-point chain, so the repeater-flop count "
                     "along a single path is ambiguous.");
  }

  return net_loads.front();
}

// How the chain passes `inst`, entered at `load`; throws TraceError unless it is a
// relay cell entered at its data input.
CellVerdict relay_verdict(const NetlistFile& nf,
                          const Instance& inst,
                          const LoadPin& load,
                          std::string_view net,
                          const Library* lib) {
  const std::string inst_name = str(inst.inst_name);
  const std::string inst_type = str(inst.inst_type);
  const NetlistModel& leaf = nf.modules.at(inst.inst_type);
  const LibCell* lib_cell = lib != nullptr ? lib->cells.find(inst.inst_type) : nullptr;
  const std::optional<CellVerdict> verdict = classify_cell(leaf, lib_cell);
  if (!verdict) {
    const PortLists ports = port_lists(leaf);
    throw TraceError(
        "instance '" + inst_name + "' (" + inst_type +
        ") is not a simple buffer/inverter/flip-flop relay cell" +
        (lib_cell != nullptr ? " (checked against the library's function/ff data)"
                             : " (no library entry for this cell -- classified from "
                               "port-count shape only)") +
        " -- only inverters, buffers, and flip-flops (repeater flops) are allowed on a "
        "feedthrough path. This cell has " +
        std::to_string(ports.inputs.size()) + " input pin(s) and " +
        std::to_string(ports.outputs.size()) + " output pin(s).");
  }
  if (verdict->data_in != load.pin) {
    throw TraceError(
        "net '" + str(net) + "' connects to '" + inst_name + "." + str(load.pin) +
        "', which is not that cell's data-input pin ('" + verdict->data_in +
        "') -- likely a clock/control net crossing the feedthrough path, not "
        "a data relay hop.");
  }
  return *verdict;
}

// For a state element with several outputs, the one the chain leaves by: the only one
// connected to a net (the first when none is); throws TraceError when several are.
void choose_state_output(const Instance& inst, CellVerdict& verdict) {
  if (verdict.outputs.size() < 2)
    return;
  std::vector<const StateOutput*> connected;
  for (const StateOutput& output : verdict.outputs) {
    const ConnValue* conn = inst.connections.find(output.pin);
    if (conn != nullptr && !conn_nets(*conn).empty())
      connected.push_back(&output);
  }
  if (connected.size() > 1) {
    std::string pins;
    for (const StateOutput* output : connected) {
      if (!pins.empty())
        pins += ", ";
      pins += "'" + output->pin + "'";
    }
    throw TraceError("instance '" + str(inst.inst_name) +
                     "' drives nets from more than one data output (" + pins +
                     ") -- not a simple point-to-point chain, so the repeater-flop "
                     "count along a single path is ambiguous.");
  }
  if (connected.size() == 1) {
    verdict.data_out = connected.front()->pin;
    verdict.inverting = connected.front()->inverting;
  }
}

// The one net on the data output of `inst`; throws TraceError otherwise.
std::string_view next_net(const Instance& inst, const CellVerdict& verdict) {
  const std::string inst_name = str(inst.inst_name);
  const ConnValue* out_conn = inst.connections.find(verdict.data_out);
  const std::vector<std::string_view> out_nets =
      out_conn != nullptr ? conn_nets(*out_conn) : std::vector<std::string_view>{};
  if (out_nets.size() != 1) {
    throw TraceError("instance '" + inst_name + "' output pin '" + verdict.data_out +
                     "' doesn't resolve to exactly one net (" + quoted_list(out_nets) +
                     ") -- can't continue the trace.");
  }
  return out_nets.front();
}

}  // namespace

TraceResult trace_feedthrough(const NetlistFile& nf,
                              const NetlistModel& module,
                              const LoadIndex& loads,
                              std::string_view in_port,
                              std::string_view out_port,
                              const Library* lib) {
  check_trace_ports(module, loads, in_port, out_port);
  TraceResult result;
  std::unordered_set<std::string_view> visited;
  bool inverted = false;
  bool polarity_known = true;
  std::string_view net = in_port;
  while (net != out_port) {
    if (!visited.insert(net).second) {
      throw TraceError("cycle detected: net '" + str(net) +
                       "' revisited without ever reaching '" + str(out_port) + "'");
    }
    const LoadPin& load = single_load(module, loads, net, out_port);
    const Instance& inst = module.instances[load.instance];
    CellVerdict verdict = relay_verdict(nf, inst, load, net, lib);
    choose_state_output(inst, verdict);
    const bool is_flop = verdict.kind == REPEATER_FLOP;
    if (is_flop) {
      ++result.flop_count;
      // Known only for a flip-flop read in full syntax.
      if (verdict.inverting.value_or(false))
        inverted = !inverted;
    } else if (!verdict.inverting) {
      polarity_known = false;
    } else if (*verdict.inverting) {
      inverted = !inverted;
    }
    const std::string_view out_net = next_net(inst, verdict);
    result.hops.push_back(HopRecord{.instance = str(inst.inst_name),
                                    .type = str(inst.inst_type),
                                    .is_flop = is_flop,
                                    .inverting = verdict.inverting,
                                    .in_pin = str(load.pin),
                                    .out_pin = verdict.data_out,
                                    .in_net = str(net),
                                    .out_net = str(out_net)});
    net = out_net;
  }

  if (lib == nullptr || !polarity_known) {
    result.polarity = str(POLARITY_UNKNOWN);
  } else {
    result.polarity = str(inverted ? POLARITY_INVERTING : POLARITY_NON_INVERTING);
  }
  return result;
}

TraceResult trace_feedthrough(const NetlistFile& nf,
                              const NetlistModel& module,
                              std::string_view in_port,
                              std::string_view out_port,
                              const Library* lib) {
  return trace_feedthrough(nf, module, build_load_index(nf, module), in_port, out_port,
                           lib);
}

std::string format_chain(std::string_view in_port,
                         std::string_view out_port,
                         const std::vector<HopRecord>& hops) {
  std::string text(in_port);
  for (const HopRecord& hop : hops) {
    text += " -> " + hop.instance + "(" + hop.type + ")";
    const bool inv = hop.inverting.value_or(false);
    if (hop.is_flop && inv) {
      text += " [FLOP, INV]";
    } else if (hop.is_flop) {
      text += " [FLOP]";
    } else if (inv) {
      text += " [INV]";
    }
  }
  text += " -> ";
  text += out_port;
  return text;
}

PortPairs discover_pairs(const NetlistModel& module,
                         std::string_view in_prefix,
                         std::string_view out_prefix) {
  std::map<std::string, std::string> ins;
  std::map<std::string, std::string> outs;
  for (const auto& [name, port] : module.ports) {
    if (port.direction == DIR_INPUT && name.starts_with(in_prefix)) {
      ins.insert_or_assign(str(name.substr(in_prefix.size())), str(name));
    }
    if (port.direction == DIR_OUTPUT && name.starts_with(out_prefix)) {
      outs.insert_or_assign(str(name.substr(out_prefix.size())), str(name));
    }
  }
  PortPairs result;
  for (const auto& [suffix, in_name] : ins) {
    const auto it = outs.find(suffix);
    if (it == outs.end()) {
      result.in_only.push_back(suffix);
    } else {
      result.pairs.emplace_back(in_name, it->second);
    }
  }
  for (const auto& [suffix, out_name] : outs) {
    if (!ins.contains(suffix))
      result.out_only.push_back(suffix);
  }
  return result;
}

Library merge_libraries(const std::vector<Library>& libs, std::string name) {
  Library merged{.name = std::move(name)};
  for (const Library& lib : libs) {
    for (const auto& [cell_name, cell] : lib.cells)
      merged.cells.insert_or_assign(cell_name, cell);
  }
  return merged;
}

}  // namespace tavrin
