#include "checks/find_repeater_flops.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "checks/connection_bits.h"
#include "common/name_index.h"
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
  // std::tolower is undefined for negative values other than EOF, and plain char may be signed,
  // hence the cast to unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_clock_pin_name(std::string_view pin) {
  // The pin name is lowered but the table is not, so entries of CLOCK_PIN_NAMES have to be in
  // lower case to match.
  const std::string name = lower(pin);
  return std::find(CLOCK_PIN_NAMES.begin(), CLOCK_PIN_NAMES.end(), name) !=
         CLOCK_PIN_NAMES.end();
}

// Input and output names of a leaf cell as views into its port table, which must outlive them.
struct PortLists {
  std::vector<std::string_view> inputs{};
  std::vector<std::string_view> outputs{};
};

PortLists port_lists(const NetlistModel& leaf) {
  PortLists lists;
  // A port with some other direction lands in neither list, so it plays no part in the input and
  // output counts that classification uses.
  for (const auto& [name, port] : leaf.ports) {
    if (port.direction == DIR_INPUT) {
      lists.inputs.push_back(name);
    } else if (port.direction == DIR_OUTPUT) {
      lists.outputs.push_back(name);
    }
  }
  return lists;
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

// The port `name` names: a port of that name, or, when `bits` is set, the bus port of
// which `name` ("ft_in[3]") is a declared bit.
const Port* named_port(const NetlistModel& module, std::string_view name, bool bits) {
  if (const Port* port = module.ports.find(name))
    return port;
  if (!bits || !name.ends_with(']'))
    return nullptr;
  const std::size_t open = name.rfind('[');
  if (open == std::string_view::npos || open == 0)
    return nullptr;
  std::string_view base = name.substr(0, open);
  if (base.front() == '\\' && base.back() == ' ')
    base.remove_suffix(1);
  const std::string_view digits = name.substr(open + 1, name.size() - open - 2);
  long long bit = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), bit);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return nullptr;
  const Port* port = module.ports.find(base);
  const BitRange* range = module.ranges.find(base);
  if (port == nullptr || range == nullptr || bit < std::min(range->msb, range->lsb) ||
      bit > std::max(range->msb, range->lsb))
    return nullptr;
  return port;
}

}  // namespace

// Returns the distinct nets in sorted order, which gives messages a stable text. The views point
// into the connection, and one that is neither a plain net nor a segment list gives an empty
// vector.
std::vector<std::string_view> conn_nets(const ConnValue& conn) {
  std::vector<std::string_view> nets;
  for_each_distinct_net(conn, [&](std::string_view net) { nets.push_back(net); });
  std::sort(nets.begin(), nets.end());
  return nets;
}

// Collects the distinct identifiers of a function expression in order of first appearance: "(A1 &
// !B) | A1" gives A1, B. Operators, brackets and digits that do not follow a name's start are
// stepped over one character at a time.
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

// Looks only at the two ends of the text, after removing one outer pair of brackets and the space
// around it: "(!A)" and "A'" count as inverting, "A" does not. It does not evaluate the
// expression; classify_cell calls it only once a single input pin has been found in the function.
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
  CellVerdict verdict{.kind = str(state.group == "latch" ? LATCH : REPEATER_FLOP),
                      .data_in = *state.data_in};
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

// The first output pin of `leaf` that the library gives a `three_state` condition, or
// nullptr.
const LibPin* three_state_output(const PortLists& ports, const LibCell* lib_cell) {
  if (lib_cell == nullptr)
    return nullptr;
  for (const std::string_view output : ports.outputs) {
    const LibPin* pin = lib_cell->pins.find(output);
    if (pin != nullptr && pin->three_state && !trim_space(*pin->three_state).empty())
      return pin;
  }
  return nullptr;
}

}  // namespace

std::optional<CellVerdict> classify_cell(const NetlistModel& leaf_module,
                                         const LibCell* lib_cell) {
  const PortLists ports = port_lists(leaf_module);
  if (three_state_output(ports, lib_cell) != nullptr)
    return std::nullopt;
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

const Port* port_for_name(const NetlistModel& module, std::string_view name, bool bits) {
  return named_port(module, name, bits);
}

namespace {

// Equal names; two views of the same copy (the reader keeps recurring words such as
// cell types and pin names once) are told without reading the characters.
bool same_word(std::string_view a, std::string_view b) {
  return (a.data() == b.data() && a.size() == b.size()) || same_name(a, b);
}

// The module of each instance type and the direction of each pin of it, for a walk
// over every instance of a module. A design uses few cell types with few pins: short
// lists searched in turn, mostly by address, cost far less than hashing the type and
// pin names of each of millions of instances.
class CellPins {
 public:
  enum class Direction : std::uint8_t { other, input, output };
  struct Cell {
    const NetlistModel* leaf = nullptr;  // nullptr: the type is no module of the file
    std::vector<std::pair<std::string_view, Direction>> pins{};  // short leaves only
  };

  explicit CellPins(const NetlistFile& nf) : nf_(nf) {}

  // The cell of `type`.
  const Cell& of(std::string_view type) {
    if (last_ != nullptr && same_word(type, last_type_))
      return *last_;
    const Cell* found = nullptr;
    for (const auto& [name, cell] : recent_) {
      if (same_word(name, type)) {
        found = cell;
        break;
      }
    }
    if (found == nullptr) {
      auto it = others_.find(type);
      if (it == others_.end())
        it = others_.emplace(type, cell_of(type)).first;
      found = &it->second;
      if (recent_.size() < RECENT)
        recent_.emplace_back(it->first, found);
    }
    last_type_ = type;
    last_ = found;
    return *found;
  }

  // The direction of pin `pin` of `cell` (other when it has no such pin).
  static Direction direction(const Cell& cell, std::string_view pin) {
    if (cell.pins.empty() && cell.leaf->ports.size() > SHORT)
      return direction_of(cell.leaf->ports.find(pin));
    for (const auto& [name, direction] : cell.pins) {
      if (same_word(name, pin))
        return direction;
    }
    return Direction::other;
  }

 private:
  static constexpr std::size_t RECENT = 32;
  static constexpr std::size_t SHORT = 16;

  static Direction direction_of(const Port* port) {
    if (port == nullptr)
      return Direction::other;
    if (port->direction == DIR_INPUT)
      return Direction::input;
    return port->direction == DIR_OUTPUT ? Direction::output : Direction::other;
  }
  Cell cell_of(std::string_view type) const {
    Cell cell{.leaf = nf_.modules.find(type)};
    if (cell.leaf != nullptr && cell.leaf->ports.size() <= SHORT) {
      for (const auto& [name, port] : cell.leaf->ports)
        cell.pins.emplace_back(name, direction_of(&port));
    }
    return cell;
  }

  const NetlistFile& nf_;
  std::unordered_map<std::string_view, Cell> others_{};  // node-based: cells stay put
  std::vector<std::pair<std::string_view, const Cell*>> recent_{};  // the first types
  std::string_view last_type_{};
  const Cell* last_ = nullptr;
};

}  // namespace

LoadIndex build_load_index(const NetlistFile& nf, const NetlistModel& module) {
  LoadIndex index;
  index.module_ = &module;
  const bool bits = nf.syntax == Syntax::full;
  if (bits)
    index.bit_names_ = std::make_shared<std::unordered_set<std::string>>();
  // Calls visit(instance, connection, net, is_input) for each net of each input and
  // output pin, in instance and connection order.
  const auto for_each_pin_net = [&](auto&& visit) {
    CellPins cells(nf);
    for (std::size_t i = 0; i < module.instances.size(); ++i) {
      const Instance& inst = module.instances[i];
      const CellPins::Cell& cell = cells.of(inst.inst_type);
      if (cell.leaf == nullptr)
        continue;
      index.any_known_type_ = true;
      for (std::size_t c = 0; c < inst.connections.size(); ++c) {
        const auto& connection = inst.connections.entry(c);
        const CellPins::Direction direction = CellPins::direction(cell, connection.pin());
        if (direction == CellPins::Direction::other)
          continue;
        const bool is_input = direction == CellPins::Direction::input;
        for_each_net_of(module, bits, connection.value(),
                        [&](std::string_view net, bool of_model) {
                          // The index keeps the names of bits.
                          if (!of_model)
                            net = *index.bit_names_->insert(str(net)).first;
                          visit(static_cast<std::uint32_t>(i),
                                static_cast<std::uint32_t>(c), net, is_input);
                        });
      }
    }
  };

  // Where each instance's connections start in connection_nets_.
  index.connection_starts_.resize(module.instances.size() + 1);
  std::uint32_t connections = 0;
  for (std::size_t i = 0; i < module.instances.size(); ++i) {
    index.connection_starts_[i] = connections;
    connections += static_cast<std::uint32_t>(module.instances[i].connections.size());
  }
  index.connection_starts_.back() = connections;

  // One walk numbers the net of each input and output pin, in pin order, and notes it
  // where the trace finds it: the net of a connection with one net in connection_nets_
  // (output nets too, so that a trace finds the next net by its connection instead of
  // hashing its name at each hop), the nets of a connection with several in `several`,
  // the connections of input pins in `inputs`, and how many input pins each net
  // reaches. No list as long as the pins is made on the side: in a large run the first
  // touch of such fresh memory cost more than filling it.
  index.connection_nets_.assign(connections, NameIds::NOT_FOUND);
  std::vector<bool> inputs(connections);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> several;  // (connection, net)
  // How many input pins each net reaches, at [net + 1]; grows with the nets. Then
  // where its loads start, at [net], and its next load goes, at [net + 1].
  std::vector<std::uint32_t> offsets(1, 0);
  // Nearly every net of a gate-level netlist is driven by an instance or a port: room
  // for that many keeps the table from growing (each growth hashes every name again).
  index.nets_.reserve(module.instances.size() + module.ports.size());
  // Names are numbered a block at a time, so that intern_all overlaps their look-ups.
  constexpr std::size_t BLOCK = 4096;
  std::array<std::string_view, BLOCK> names;
  std::array<std::uint32_t, BLOCK> slots;  // with INPUT set for an input pin
  std::array<std::uint32_t, BLOCK> ids;
  std::size_t pending = 0;
  constexpr std::uint32_t INPUT = std::uint32_t{1} << 31;
  std::uint32_t last_slot = INPUT;  // no slot
  const auto number_block = [&] {
    index.nets_.intern_all(std::span(names).first(pending), ids.data());
    offsets.resize(index.nets_.size() + 1, 0);
    for (std::size_t k = 0; k < pending; ++k) {
      const std::uint32_t slot = slots[k] & ~INPUT;
      if (slot != last_slot) {
        index.connection_nets_[slot] = ids[k];
      } else {
        // A second net on the same connection: it has no one net.
        if (index.connection_nets_[slot] != NameIds::NOT_FOUND)
          several.emplace_back(
              slot, std::exchange(index.connection_nets_[slot], NameIds::NOT_FOUND));
        several.emplace_back(slot, ids[k]);
      }
      last_slot = slot;
      if ((slots[k] & INPUT) != 0) {
        inputs[slot] = true;
        ++offsets[ids[k] + 1];
      }
    }
    pending = 0;
  };
  // (A module has far fewer than 2^31 connections: its instances alone would take
  // tens of gigabytes.)
  for_each_pin_net([&](std::uint32_t instance, std::uint32_t connection,
                       std::string_view net, bool is_input) {
    names[pending] = net;
    const std::uint32_t slot = index.connection_starts_[instance] + connection;
    slots[pending] = is_input ? slot | INPUT : slot;
    if (++pending == BLOCK)
      number_block();
  });
  number_block();

  // Group the loads by net, keeping their order within each net: input pins in order,
  // the nets of a pin in order.
  std::uint32_t total = 0;
  for (std::size_t n = 1; n < offsets.size(); ++n) {
    const std::uint32_t count = offsets[n];
    offsets[n] = total;
    total += count;
  }
  index.loads_.resize(total);
  std::size_t next_several = 0;
  std::uint32_t instance = 0;  // the instance of `slot`: slots only grow
  for (std::uint32_t slot = 0; slot < connections; ++slot) {
    if (!inputs[slot])
      continue;
    while (index.connection_starts_[instance + 1] <= slot) ++instance;
    const LoadPin load{instance, slot - index.connection_starts_[instance]};
    if (const std::uint32_t id = index.connection_nets_[slot]; id != NameIds::NOT_FOUND) {
      index.loads_[offsets[id + 1]++] = load;
      continue;
    }
    while (next_several < several.size() && several[next_several].first < slot)
      ++next_several;
    for (; next_several < several.size() && several[next_several].first == slot;
         ++next_several)
      index.loads_[offsets[several[next_several].second + 1]++] = load;
  }
  index.offsets_ = std::move(offsets);
  for (std::size_t n = 0; n + 1 < index.offsets_.size(); ++n) {
    if (index.offsets_[n + 1] != index.offsets_[n])
      ++index.loaded_nets_;
  }
  return index;
}

namespace {

// Throws TraceError unless `in_port` is an input and `out_port` an output of `module`.
void check_ports(const NetlistModel& module,
                 const LoadIndex& loads,
                 std::string_view in_port,
                 std::string_view out_port) {
  const std::string module_name = str(module.module_name);
  const bool bits = loads.bit_level();
  const Port* in = port_for_name(module, in_port, bits);
  if (in == nullptr) {
    throw TraceError("'" + str(in_port) + "' is not a port of module '" + module_name +
                     "'");
  }
  if (in->direction != DIR_INPUT) {
    throw TraceError("'" + str(in_port) + "' is an " + str(in->direction) +
                     " port, expected an input (the feedthrough-in side)");
  }
  const Port* out = port_for_name(module, out_port, bits);
  if (out == nullptr) {
    throw TraceError("'" + str(out_port) + "' is not a port of module '" + module_name +
                     "'");
  }
  if (out->direction != DIR_OUTPUT) {
    throw TraceError("'" + str(out_port) + "' is an " + str(out->direction) +
                     " port, expected an output (the feedthrough-out side)");
  }
  // Each bit of a bus port is a chain of its own.
  for (const std::string_view port : {in_port, out_port}) {
    const BitRange* range = bits ? module.ranges.find(port) : nullptr;
    if (range != nullptr && bits_of(module, ConnSegment{.net = port})) {
      const long long width =
          (range->msb > range->lsb ? range->msb - range->lsb : range->lsb - range->msb) +
          1;
      throw TraceError("'" + str(port) + "' is a bus port of " + std::to_string(width) +
                       " bits -- name one bit, e.g. '" + bit_net_name(port, range->lsb) +
                       "'");
    }
  }
}

// Throws TraceError unless `in_port` is an input and `out_port` an output of `module`
// (taken as given with `ports_known`) and its cells are known.
void check_trace_ports(const NetlistModel& module,
                       const LoadIndex& loads,
                       std::string_view in_port,
                       std::string_view out_port,
                       bool ports_known) {
  if (!ports_known)
    check_ports(module, loads, in_port, out_port);
  if (!module.instances.empty() && !loads.any_known_type()) {
    throw TraceError(
        "none of module '" + str(module.module_name) + "'s " +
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
                           std::uint32_t net_id,
                           std::string_view net,
                           std::string_view out_port,
                           std::string_view prefix = {}) {
  const std::span<const LoadPin> net_loads = loads.loads_of_id(net_id);
  if (net_loads.size() == 1)
    return net_loads.front();
  if (net_loads.empty()) {
    throw TraceError(
        "dead end at net '" + str(prefix) + str(net) +
        "' -- nothing loads it, and it never reaches output port '" + str(out_port) +
        "'. This may not be a connected feedthrough chain, or the chain fans "
        "out through an assign statement this tracer doesn't follow.");
  }
  std::string pins;
  for (const LoadPin& load : net_loads) {
    if (!pins.empty())
      pins += ", ";
    pins += str(prefix) + str(module.instances[load.instance].inst_name) + "." +
            str(loads.pin(load));
  }
  throw TraceError("net '" + str(prefix) + str(net) + "' fans out to " +
                   std::to_string(net_loads.size()) + " pins (" + pins +
                   ") -- not a simple point-to-point chain, so the repeater-flop count "
                   "along a single path is ambiguous.");
}

// How the chain passes `inst`, entered at pin `in_pin`; throws TraceError unless it is
// a relay cell entered at its data input.
const CellVerdict& relay_verdict(const Instance& inst,
                                 const VerdictCache::Entry& entry,
                                 std::string_view in_pin,
                                 std::string_view net,
                                 std::string_view prefix = {}) {
  if (!entry.verdict) {
    const PortLists ports = port_lists(*entry.leaf);
    if (const LibPin* pin = three_state_output(ports, entry.lib_cell)) {
      throw TraceError("instance '" + str(prefix) + str(inst.inst_name) + "' (" +
                           str(inst.inst_type) + ") drives its output '" + pin->name +
                           "' through a three-state driver (three_state: \"" +
                           *pin->three_state +
                           "\") -- a tristate cell is not a relay on a feedthrough "
                           "path.",
                       TraceError::Stop::three_state);
    }
    throw TraceError(
        "instance '" + str(prefix) + str(inst.inst_name) + "' (" + str(inst.inst_type) +
        ") is not a simple buffer/inverter/flip-flop relay cell" +
        (entry.lib_cell != nullptr
             ? " (checked against the library's function/ff data)"
             : " (no library entry for this cell -- classified from "
               "port-count shape only)") +
        " -- only inverters, buffers, and flip-flops (repeater flops) are allowed on a "
        "feedthrough path. This cell has " +
        std::to_string(ports.inputs.size()) + " input pin(s) and " +
        std::to_string(ports.outputs.size()) + " output pin(s).");
  }
  const CellVerdict& verdict = *entry.verdict;
  if (!same_name(verdict.data_in, in_pin)) {
    throw TraceError(
        "net '" + str(prefix) + str(net) + "' connects to '" + str(prefix) +
        str(inst.inst_name) + "." + str(in_pin) +
        "', which is not that cell's data-input pin ('" + verdict.data_in +
        "') -- likely a clock/control net crossing the feedthrough path, not "
        "a data relay hop.");
  }
  return verdict;
}

// The output a hop leaves by and whether it inverts.
struct HopOutput {
  std::string_view pin{};
  std::optional<bool> inverting{};
};

// True when a net of `conn` is read: it loads an instance input pin or is a port of
// `module`.
bool drives_a_load(const NetlistModel& module,
                   const LoadIndex& loads,
                   const ConnValue& conn) {
  bool loaded = false;
  const bool bits = loads.bit_level();
  for_each_net_of(module, bits, conn, [&](std::string_view net, bool) {
    if (!loaded)
      loaded =
          !loads.loads_of(net).empty() || port_for_name(module, net, bits) != nullptr;
  });
  return loaded;
}

// The verdict's output; for a state element with several outputs, the only one whose
// net is read (else the only one connected to a net, else the first). An output whose
// nets nothing reads is no second data output. Throws TraceError when several outputs
// drive read nets, or, when none does, when several are connected.
HopOutput hop_output(const NetlistModel& module,
                     const LoadIndex& loads,
                     const Instance& inst,
                     const CellVerdict& verdict,
                     std::string_view prefix = {}) {
  if (verdict.outputs.size() < 2)
    return {verdict.data_out, verdict.inverting};
  std::vector<const StateOutput*> connected;
  std::vector<const StateOutput*> loaded;
  for (const StateOutput& output : verdict.outputs) {
    const ConnValue* conn = inst.connections.find(output.pin);
    if (conn == nullptr || conn_nets(*conn).empty())
      continue;
    connected.push_back(&output);
    if (drives_a_load(module, loads, *conn))
      loaded.push_back(&output);
  }
  if (!loaded.empty())
    connected = std::move(loaded);
  if (connected.size() > 1) {
    std::string pins;
    for (const StateOutput* output : connected) {
      if (!pins.empty())
        pins += ", ";
      pins += "'" + output->pin + "'";
    }
    throw TraceError("instance '" + str(prefix) + str(inst.inst_name) +
                     "' drives nets from more than one data output (" + pins +
                     ") -- not a simple point-to-point chain, so the repeater-flop "
                     "count along a single path is ambiguous.");
  }
  if (connected.size() == 1)
    return {connected.front()->pin, connected.front()->inverting};
  return {verdict.data_out, verdict.inverting};
}

// The one net on output `pin` of `inst`; throws TraceError otherwise. A bit that loads
// nothing is named in `spare`.
std::string_view net_on_pin(const NetlistModel& module,
                            const LoadIndex& loads,
                            const Instance& inst,
                            std::string_view pin,
                            std::string& spare,
                            std::string_view prefix) {
  const ConnValue* out_conn = inst.connections.find(pin);
  if (out_conn != nullptr && loads.bit_level()) {
    std::vector<std::string> nets;
    for_each_net_of(module, true, *out_conn,
                    [&](std::string_view net, bool) { nets.emplace_back(net); });
    if (nets.size() == 1) {
      const std::uint32_t id = loads.net_id(nets.front());
      if (id != NameIds::NOT_FOUND)
        return loads.net_name(id);
      spare = std::move(nets.front());
      return spare;
    }
    std::sort(nets.begin(), nets.end());
    const std::vector<std::string_view> views(nets.begin(), nets.end());
    throw TraceError("instance '" + str(prefix) + str(inst.inst_name) + "' output pin '" +
                     str(pin) + "' doesn't resolve to exactly one net (" +
                     quoted_list(views) + ") -- can't continue the trace.");
  }
  if (out_conn != nullptr) {
    if (const auto net = plain_net(*out_conn))
      return *net;
  }
  const std::vector<std::string_view> out_nets =
      out_conn != nullptr ? conn_nets(*out_conn) : std::vector<std::string_view>{};
  if (out_nets.size() != 1) {
    throw TraceError("instance '" + str(prefix) + str(inst.inst_name) + "' output pin '" +
                     str(pin) + "' doesn't resolve to exactly one net (" +
                     quoted_list(out_nets) + ") -- can't continue the trace.");
  }
  return out_nets.front();
}

// A net a walk passes: its name and its number in the load index (NOT_FOUND when no pin
// of an instance is on it).
struct WalkNet {
  std::string_view name{};
  std::uint32_t id = NameIds::NOT_FOUND;
};

// The one net on output `pin` of instance `instance` (`inst`) of `module`; throws
// TraceError otherwise. A bit that loads nothing is named in `spare`.
WalkNet next_net(const NetlistModel& module,
                 const LoadIndex& loads,
                 std::uint32_t instance,
                 const Instance& inst,
                 std::string_view pin,
                 std::string& spare,
                 std::string_view prefix = {}) {
  // The index knows the net of most connections: no name to hash.
  for (std::size_t position = 0; position < inst.connections.size(); ++position) {
    if (!same_name(inst.connections.entry(position).pin(), pin))
      continue;
    const std::uint32_t id =
        loads.connection_net(instance, static_cast<std::uint32_t>(position));
    if (id != NameIds::NOT_FOUND)
      return {loads.net_name(id), id};
    break;
  }
  const std::string_view name = net_on_pin(module, loads, inst, pin, spare, prefix);
  return {name, loads.net_id(name)};
}

// The nets a walk has passed, by their load-index numbers: a short list searched in
// turn, a hash set once long.
class VisitedNets {
 public:
  // False when `net_id` was visited before.
  bool insert(std::uint32_t net_id) {
    if (!many_.empty())
      return many_.insert(net_id).second;
    const auto few_end = few_.begin() + few_count_;
    if (std::find(few_.begin(), few_end, net_id) != few_end)
      return false;
    if (few_count_ == FEW) {
      many_.insert(few_.begin(), few_.end());
      return many_.insert(net_id).second;
    }
    few_[few_count_++] = net_id;
    return true;
  }

 private:
  // Most chains are short: their nets fit here, and a trace allocates nothing for them.
  static constexpr std::size_t FEW = 32;
  std::array<std::uint32_t, FEW> few_{};
  std::size_t few_count_ = 0;
  std::unordered_set<std::uint32_t> many_{};
};

// One cell walked through, as views into the model and the verdict.
struct HopView {
  const Instance* inst = nullptr;
  std::string_view prefix{};  // the path of the sub-module instance it sits in ("u_sub/")
  bool is_flop = false;
  bool is_latch = false;
  std::optional<bool> inverting{};
  std::string_view in_pin{};
  std::string_view out_pin{};
  std::string_view in_net{};
  std::string_view out_net{};
};

// Sub-modules nested deeper than this stop a trace.
constexpr std::size_t MAX_HIERARCHY_DEPTH = 32;

// Walks a chain through one module and, in a full-syntax file, down into the instances
// of modules that hold instances of their own, calling `on_hop` for each cell.
template <class OnHop>
class ChainWalker {
 public:
  ChainWalker(const Library* lib, VerdictCache& cache, OnHop& on_hop, bool descend)
      : lib_(lib), cache_(cache), on_hop_(on_hop), descend_(descend) {}

  // Walks `module` from net `start` until a net that `stop` accepts, which it returns.
  // `prefix` goes before each instance name ("u_sub/").
  template <class Stop>
  std::string_view walk(const NetlistModel& module,
                        const LoadIndex& loads,
                        std::string_view start,
                        std::string_view out_port,
                        std::string_view prefix,
                        Stop&& stop) {
    VisitedNets visited;
    std::string spare;  // the name of a bit that loads nothing
    WalkNet walk_net{start, loads.net_id(start)};
    while (!stop(walk_net.name)) {
      const std::string_view net = walk_net.name;
      const std::uint32_t net_id = walk_net.id;
      // A net without loads ends the walk at once, so a net met again has loads.
      if (net_id != NameIds::NOT_FOUND && !visited.insert(net_id)) {
        throw TraceError("cycle detected: net '" + str(prefix) + str(net) +
                         "' revisited without ever reaching '" + str(out_port) + "'");
      }
      const LoadPin& load = single_load(module, loads, net_id, net, out_port, prefix);
      const Instance& inst = module.instances[load.instance];
      const std::string_view in_pin = loads.pin(load);
      const VerdictCache::Entry& entry = cache_.of(inst.inst_type);
      if (descend_ && !entry.leaf->instances.empty()) {
        const std::string_view exit =
            descend_into(inst, *entry.leaf, in_pin, out_port, prefix);
        walk_net = next_net(module, loads, load.instance, inst, exit, spare, prefix);
        continue;
      }
      const CellVerdict& verdict = relay_verdict(inst, entry, in_pin, net, prefix);
      const HopOutput output = hop_output(module, loads, inst, verdict, prefix);
      const bool is_flop = entry.is_flop;
      const bool is_latch = entry.is_latch;
      if (is_flop || is_latch) {
        if (is_flop)
          ++summary_.flop_count;
        else
          ++summary_.latch_count;
        // Known only for a flip-flop or latch read in full syntax.
        if (output.inverting.value_or(false))
          inverted_ = !inverted_;
      } else if (!output.inverting) {
        polarity_known_ = false;
      } else if (*output.inverting) {
        inverted_ = !inverted_;
      }
      walk_net = next_net(module, loads, load.instance, inst, output.pin, spare, prefix);
      const std::string_view out_net = walk_net.name;
      on_hop_(HopView{.inst = &inst,
                      .prefix = prefix,
                      .is_flop = is_flop,
                      .is_latch = is_latch,
                      .inverting = output.inverting,
                      .in_pin = in_pin,
                      .out_pin = output.pin,
                      .in_net = net,
                      .out_net = out_net});
      ++summary_.hop_count;
    }
    return walk_net.name;
  }

  ChainSummary finish() {
    if (lib_ == nullptr || !polarity_known_) {
      summary_.polarity = POLARITY_UNKNOWN;
    } else {
      summary_.polarity = inverted_ ? POLARITY_INVERTING : POLARITY_NON_INVERTING;
    }
    return summary_;
  }

 private:
  // Walks the chain through instance `inst` of module `sub`, entered at `in_pin`; returns
  // the output port of `sub` by which it leaves.
  std::string_view descend_into(const Instance& inst,
                                const NetlistModel& sub,
                                std::string_view in_pin,
                                std::string_view out_port,
                                std::string_view prefix) {
    const std::string path = str(prefix) + str(inst.inst_name);
    if (std::find(stack_.begin(), stack_.end(), &sub) != stack_.end()) {
      throw TraceError("instance '" + path + "' (" + str(inst.inst_type) +
                       ") is an instance of a module that contains itself -- can't "
                       "descend into it.");
    }
    if (stack_.size() >= MAX_HIERARCHY_DEPTH) {
      throw TraceError("instance '" + path + "' (" + str(inst.inst_type) +
                       ") lies more than " + std::to_string(MAX_HIERARCHY_DEPTH) +
                       " sub-module levels deep -- the trace does not descend further.");
    }
    stack_.push_back(&sub);
    const std::string sub_prefix = path + "/";
    const std::string_view exit =
        walk(sub, cache_.loads_of(sub), in_pin, out_port, sub_prefix,
             [&sub](std::string_view net) {
               const Port* port = sub.ports.find(net);
               return port != nullptr && port->direction == DIR_OUTPUT;
             });
    stack_.pop_back();
    // A view into the sub-module's own port names.
    return sub.ports.entry(sub.ports.position(exit)).first;
  }

  const Library* lib_;
  VerdictCache& cache_;
  OnHop& on_hop_;
  bool descend_;
  ChainSummary summary_{};
  bool inverted_ = false;
  bool polarity_known_ = true;
  std::vector<const NetlistModel*> stack_{};
};

// Walks the chain from `in_port` to `out_port`, calling `on_hop` for each cell;
// `ports_known` as for check_trace_ports.
template <class OnHop>
ChainSummary walk_chain(const NetlistModel& module,
                        const LoadIndex& loads,
                        std::string_view in_port,
                        std::string_view out_port,
                        const Library* lib,
                        VerdictCache& cache,
                        OnHop&& on_hop,
                        bool ports_known = false) {
  check_trace_ports(module, loads, in_port, out_port, ports_known);
  ChainWalker<std::remove_reference_t<OnHop>> walker(lib, cache, on_hop,
                                                     loads.bit_level());
  walker.walk(module, loads, in_port, out_port, "",
              [out_port](std::string_view net) { return net == out_port; });
  return walker.finish();
}

// " -> inst(TYPE) [FLOP, INV]"; a latch is tagged "LATCH".
// Copies `text` to `out`; returns the end of the copy.
char* put(char* out, std::string_view text) {
  if (!text.empty())
    std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

void append_hop_text(std::string& text,
                     std::string_view prefix,
                     std::string_view instance,
                     std::string_view type,
                     bool is_flop,
                     bool is_latch,
                     bool inverting) {
  using namespace std::string_view_literals;
  std::string_view tags{};
  if (is_flop)
    tags = inverting ? " [FLOP, INV]"sv : " [FLOP]"sv;
  else if (is_latch)
    tags = inverting ? " [LATCH, INV]"sv : " [LATCH]"sv;
  else if (inverting)
    tags = " [INV]"sv;
  // One growth and plain copies: a large run appends millions of hops.
  const std::size_t at = text.size();
  text.resize(at + 4 + prefix.size() + instance.size() + 1 + type.size() + 1 +
              tags.size());
  char* out = text.data() + at;
  out = put(out, " -> "sv);
  out = put(out, prefix);
  out = put(out, instance);
  *out++ = '(';
  out = put(out, type);
  *out++ = ')';
  put(out, tags);
}

}  // namespace

const LoadIndex& VerdictCache::loads_of(const NetlistModel& module) {
  std::unique_ptr<LoadIndex>& index = loads_[&module];
  if (index == nullptr)
    index = std::make_unique<LoadIndex>(build_load_index(*nf_, module));
  return *index;
}

const VerdictCache::Entry& VerdictCache::of(std::string_view inst_type) {
  if (last_ != nullptr && same_word(inst_type, last_type_))
    return *last_;
  // A design uses few cell types: a short list searched in turn beats hashing the name.
  for (const auto& [type, entry] : recent_) {
    if (same_word(type, inst_type)) {
      last_type_ = type;
      last_ = entry;
      return *entry;
    }
  }
  auto it = entries_.find(inst_type);
  if (it == entries_.end()) {
    Entry entry;
    entry.leaf = &nf_->modules.at(inst_type);
    entry.lib_cell = lib_ != nullptr ? lib_->cells.find(inst_type) : nullptr;
    entry.verdict = classify_cell(*entry.leaf, entry.lib_cell);
    entry.is_flop = entry.verdict && entry.verdict->kind == REPEATER_FLOP;
    entry.is_latch = entry.verdict && entry.verdict->kind == LATCH;
    it = entries_.emplace(inst_type, std::move(entry)).first;
  }
  last_type_ = inst_type;
  last_ = &it->second;
  if (recent_.size() < RECENT)
    recent_.emplace_back(it->first, &it->second);
  return it->second;
}

ChainSummary trace_chain_text(const NetlistFile& /*nf*/,
                              const NetlistModel& module,
                              const LoadIndex& loads,
                              std::string_view in_port,
                              std::string_view out_port,
                              const Library* lib,
                              VerdictCache& cache,
                              std::string& hops_text,
                              bool ports_known) {
  return walk_chain(
      module, loads, in_port, out_port, lib, cache,
      [&](const HopView& hop) {
        append_hop_text(hops_text, hop.prefix, hop.inst->inst_name, hop.inst->inst_type,
                        hop.is_flop, hop.is_latch, hop.inverting.value_or(false));
      },
      ports_known);
}

TraceResult trace_feedthrough(const NetlistFile& nf,
                              const NetlistModel& module,
                              const LoadIndex& loads,
                              std::string_view in_port,
                              std::string_view out_port,
                              const Library* lib) {
  VerdictCache cache(nf, lib);
  TraceResult result;
  const ChainSummary summary =
      walk_chain(module, loads, in_port, out_port, lib, cache, [&](const HopView& hop) {
        result.hops.push_back(
            HopRecord{.instance = str(hop.prefix) + str(hop.inst->inst_name),
                      .type = str(hop.inst->inst_type),
                      .is_flop = hop.is_flop,
                      .is_latch = hop.is_latch,
                      .inverting = hop.inverting,
                      .in_pin = str(hop.in_pin),
                      .out_pin = str(hop.out_pin),
                      .in_net = str(hop.in_net),
                      .out_net = str(hop.out_net)});
      });
  result.flop_count = summary.flop_count;
  result.latch_count = summary.latch_count;
  result.polarity = str(summary.polarity);
  return result;
}

TraceResult trace_feedthrough(const NetlistFile& nf,
                              const NetlistModel& module,
                              std::string_view in_port,
                              std::string_view out_port,
                              const Library* lib) {
  // Builds the index for a single trace; it is a temporary that lives until the call returns. For
  // several traces in one module, build it once and use the overload that accepts it.
  return trace_feedthrough(nf, module, build_load_index(nf, module), in_port, out_port,
                           lib);
}

std::string format_chain(std::string_view in_port,
                         std::string_view out_port,
                         const std::vector<HopRecord>& hops) {
  std::string text(in_port);
  for (const HopRecord& hop : hops)
    append_hop_text(text, "", hop.instance, hop.type, hop.is_flop, hop.is_latch,
                    hop.inverting.value_or(false));
  text += " -> ";
  text += out_port;
  return text;
}

namespace {

// Sorts (suffix, port name) pairs by suffix in byte order. Suffixes of generated ports
// are short numbers sharing no long prefix: comparing their first eight bytes as one
// number decides nearly every comparison without a call to compare the texts, which
// made this sort a tenth of a large run's time after the read.
void sort_by_suffix(std::vector<std::pair<std::string_view, std::string_view>>& named) {
  struct Keyed {
    std::uint64_t key;
    std::uint32_t index;
  };
  std::vector<Keyed> keyed(named.size());
  for (std::size_t i = 0; i < named.size(); ++i)
    keyed[i] = {name_prefix(named[i].first), static_cast<std::uint32_t>(i)};
  std::sort(keyed.begin(), keyed.end(), [&named](const Keyed& a, const Keyed& b) {
    if (a.key != b.key)
      return a.key < b.key;
    return named[a.index].first < named[b.index].first;
  });
  std::vector<std::pair<std::string_view, std::string_view>> sorted;
  sorted.reserve(named.size());
  for (const Keyed& k : keyed) sorted.push_back(named[k.index]);
  named = std::move(sorted);
}

}  // namespace

PortPairViews discover_pair_views(const NetlistModel& module,
                                  std::string_view in_prefix,
                                  std::string_view out_prefix,
                                  bool bits) {
  PortPairViews result;
  // (suffix, port name) on each side, sorted by suffix; port names are unique, so each
  // side holds a suffix once.
  using Named = std::pair<std::string_view, std::string_view>;
  std::vector<Named> ins;
  std::vector<Named> outs;
  const auto add = [&](std::string_view name, const Port& port) {
    if (port.direction == DIR_INPUT && name.starts_with(in_prefix))
      ins.emplace_back(name.substr(in_prefix.size()), name);
    if (port.direction == DIR_OUTPUT && name.starts_with(out_prefix))
      outs.emplace_back(name.substr(out_prefix.size()), name);
  };
  for (const auto& [name, port] : module.ports) {
    const std::optional<BitRange> range =
        bits ? bits_of(module, ConnSegment{.net = name}) : std::nullopt;
    if (!range) {
      add(name, port);
      continue;
    }
    if (!result.bit_names)
      result.bit_names = std::make_shared<std::unordered_set<std::string>>();
    for_each_bit_of(name, *range, [&, &port = port](std::string bit) {
      add(*result.bit_names->insert(std::move(bit)).first, port);
    });
  }
  sort_by_suffix(ins);
  sort_by_suffix(outs);
  result.pairs.reserve(std::min(ins.size(), outs.size()));
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < ins.size() || o < outs.size()) {
    if (o == outs.size() || (i < ins.size() && ins[i].first < outs[o].first)) {
      result.in_only.emplace_back(ins[i++].first);
    } else if (i == ins.size() || outs[o].first < ins[i].first) {
      result.out_only.emplace_back(outs[o++].first);
    } else {
      result.pairs.emplace_back(ins[i++].second, outs[o++].second);
    }
  }
  return result;
}

PortPairs discover_pairs(const NetlistModel& module,
                         std::string_view in_prefix,
                         std::string_view out_prefix,
                         bool bits) {
  const PortPairViews views = discover_pair_views(module, in_prefix, out_prefix, bits);
  PortPairs result;
  result.pairs.reserve(views.pairs.size());
  for (const auto& [in, out] : views.pairs) result.pairs.emplace_back(in, out);
  result.in_only.assign(views.in_only.begin(), views.in_only.end());
  result.out_only.assign(views.out_only.begin(), views.out_only.end());
  return result;
}

// Combines cells into one library under the given name; nothing but the cells is taken over. For a
// cell name found in several libraries the last one in `libs` wins, so the order of the span
// matters. The pointers are dereferenced without a test and must not be null.
Library merge_libraries(std::span<const std::shared_ptr<const Library>> libs,
                        std::string name) {
  Library merged{.name = std::move(name)};
  for (const std::shared_ptr<const Library>& lib : libs) {
    for (const auto& [cell_name, cell] : lib->cells)
      merged.cells.insert_or_assign(cell_name, cell);
  }
  return merged;
}

}  // namespace tavrin
