/*
 * Runs the console commands against a parsed netlist, where objects are named by plain text
 * without a kind prefix. GateConsole holds the current NetlistHost and the core, and its handlers
 * share one GateCommands object that asks the console for the host when a command needs it, so a
 * host swapped in by load_host is picked up by the next command. The host classifies a name as
 * cell, port or net, and that kind decides how a look-up goes on. The feedthrough commands use one
 * index into both pairs() and chains(). build_netlist_host prepares a host from a netlist and
 * optional libraries before it is loaded.
 */
#include "console/gate_console_logic.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_set>
#include <utility>

#include "checks/connection_bits.h"
#include "common/close_match.h"
#include "common/glob_match.h"
#include "common/syntax_mode.h"
#include "common/tcl_list.h"
#include "console/design_command_table.h"
#include "readers/netlist_parser.h"

namespace tavrin::console {
namespace {

// Adjacent literals are joined as they stand, so the space between two words has to be kept at the
// edge of one of the pieces. Command names have to agree with those bound in
// register_design_commands.
const std::vector<HelpEntry> GATE_HELP{
    {"get_cells",
     "get_cells ?-type PATTERN? ?-flop|-combo? ?NAME_PATTERN?  -- list instances, e.g. "
     "get_cells -type DFFX* or get_cells -flop"},
    {"get_ports",
     "get_ports ?-direction in|out? ?NAME_PATTERN?  -- list this module's top-level "
     "ports"},
    {"get_net",
     "get_net ?-of_objects OBJS? ?NAME_PATTERN?  -- list wire/net names, by name or by "
     "what "
     "an instance/port connects to"},
    {"get_selection", "get_selection  -- the objects currently in the working selection"},
    {"change_selection",
     "change_selection OBJS  -- set the working selection (no canvas here to highlight "
     "-- "
     "this is a plain register other commands/scripts can build on)"},
    {"get_attribute",
     "get_attribute OBJS ?ATTR_NAME?  -- dump or fetch one attribute of a cell, port, or "
     "net"},
    {"all_connected",
     "all_connected OBJS  -- nets one hop upstream + downstream of a cell/net"},
    {"all_fanin", "all_fanin OBJS  -- net(s) one hop upstream (driving into) a cell/net"},
    {"all_fanout",
     "all_fanout OBJS  -- net(s) one hop downstream (loaded by) a cell/net"},
    {"trace_through_feedthrough",
     "trace_through_feedthrough PORT_OR_ID  -- walk a feedthrough's full IN..OUT path -- "
     "every relay instance in between -- print each hop's type/role, and return the "
     "ordered name list (IN port, each relay instance in chain order, OUT port)"},
    {"find_repeater_flops",
     "find_repeater_flops ?-all? PORT_OR_ID  -- report how many relay instances on a "
     "feedthrough path are repeater flops vs. purely combinational (the same trace "
     "utility "
     "2's 'Find Repeater Flops' button runs, cached at load time); prints the IN -> "
     "inst(TYPE)[FLOP] -> ... -> OUT chain and returns just the repeater-flop instance "
     "names. -all reports one summary line per discovered feedthrough pair instead of "
     "one "
     "target's chain"},
    {"help", "help ?COMMAND?  -- this list, or detail on one command"},
};

constexpr std::string_view NAME_KEY = "name";
constexpr std::string_view DEFAULT_LIBRARY_FILE = "stdcells.lib";
// These are compared with the result of NetlistHost::kind_of, so they must equal the strings it
// returns; a known name of neither kind is treated as a net.
constexpr std::string_view KIND_PORT = "port";
constexpr std::string_view KIND_CELL = "cell";
constexpr std::string_view ROLE_LOGIC = "logic";
constexpr std::string_view NONE_LISTED = "(none)";

// An attribute record of a netlist object: keys in display order, values as text.
using TextRecord = std::vector<std::pair<std::string_view, std::string>>;

std::string optional_bound(const std::optional<long long>& bound) {
  return bound ? std::to_string(*bound) : std::string("None");
}

// A connection value as text: a plain net unchanged, a floating pin "None", segments as
// "[('b', 3, 2), ('a', None, None)]".
std::string connection_text(const ConnValue& value) {
  if (is_floating(value)) {
    return "None";
  }
  if (const auto net = plain_net(value)) {
    return std::string(*net);
  }
  std::string text = "[";
  // The floating and plain cases have returned by now, so a segment list is what remains and the
  // pointer can be dereferenced. A new kind of connection value would need its own case above.
  const ConnSegments& segments = *segment_list(value);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i != 0) {
      text += ", ";
    }
    text += "('";
    text += segments[i].net;
    text += "', ";
    text += optional_bound(segments[i].hi);
    text += ", ";
    text += optional_bound(segments[i].lo);
    text += ')';
  }
  text += ']';
  return text;
}

// Works for strings and string views alike. The separator goes between items, so three items get
// two separators and an empty vector gives an empty string.
template <typename T>
std::string join_views(const std::vector<T>& items, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) {
      text += separator;
    }
    text += items[i];
  }
  return text;
}

std::string list_of_views(const std::vector<std::string_view>& items) {
  return tcl_list_join(std::span<const std::string_view>(items));
}

// The command set over the console's current host.
class GateCommands {
 public:
  // Takes the console and not the host, because no host exists at construction and load_host can
  // replace it later.
  GateCommands(const GateConsole& console, ConsoleCore& core)
      : console_(console), core_(core) {}

  // get_cells ?-type PATTERN? ?-flop|-combo? ?NAME_PATTERN?
  std::string cmd_get_cells(Args args) const {
    const NetlistHost& host = require_host();
    const CellQuery query = parse_cell_query(args);
    std::optional<std::string_view> role;
    // Without -flop or -combo the role stays empty, so the filter is given no role to look for;
    // either option passes one role to compare with the host's role map.
    if (query.flop) {
      role = *query.flop ? REPEATER_FLOP : COMB_RELAY;
    }
    std::vector<std::string_view> names;
    for (const Instance* inst :
         filter_cells(host.module(), query.name_pattern, query.type_pattern, role,
                      &host.inst_role())) {
      names.push_back(inst->inst_name);
    }
    std::sort(names.begin(), names.end());
    return list_of_views(names);
  }

  // get_ports ?-direction in|out? ?NAME_PATTERN?
  std::string cmd_get_ports(Args args) const {
    const NetlistHost& host = require_host();
    const PortQuery query = parse_port_query(args);
    std::vector<std::string_view> names;
    for (const Port* port :
         filter_ports(host.module(), query.name_pattern, query.direction)) {
      names.push_back(port->name);
    }
    std::sort(names.begin(), names.end());
    return list_of_views(names);
  }

  // get_net ?-of_objects CELL_OR_PORT? ?NAME_PATTERN?
  std::string cmd_get_net(Args args) const {
    const NetlistHost& host = require_host();
    if (!args.empty() && args.front() == "-of_objects") {
      if (args.size() < 2 || args[1].empty()) {
        throw CommandError("usage: get_net -of_objects <cell-or-port>");
      }
      const std::string_view name = args[1];
      const std::optional<std::string_view> kind = host.kind_of(name);
      // An unknown name gives an empty optional, which equals neither constant, so it falls
      // through to the error below. So does a name that is a net, since the option takes a cell or
      // a port.
      if (kind == KIND_CELL) {
        return list_of_views(host.nets_of_instance(name));
      }
      if (kind == KIND_PORT) {
        return tcl_list_join(std::vector<std::string_view>{name});
      }
      throw CommandError("'" + std::string(name) + "' does not match any cell or port." +
                         unresolved_hint(name));
    }
    const GlobPattern pattern(args.empty() ? std::string_view("*") : args.front());
    std::unordered_set<std::string_view> seen;
    std::vector<std::string_view> names;
    // Nets are gathered from declared wires, loaded nets and driven nets, and one net can occur in
    // several of these. It is recorded as seen before the pattern is tried, so a net that fails to
    // match isn't tested again when a later source repeats it.
    const auto consider = [&](std::string_view net) {
      if (seen.insert(net).second && pattern.matches(net)) {
        names.push_back(net);
      }
    };
    for (const auto& [wire, width] : host.module().wires) {
      consider(wire);
    }
    for (const std::string_view net : host.loaded_nets()) {
      consider(net);
    }
    for (const auto& [net, drivers] : host.driver_index()) {
      consider(net);
    }
    // The sources are read one after another, so the sort is what gives the combined list a single
    // order.
    std::sort(names.begin(), names.end());
    return list_of_views(names);
  }

  // get_selection
  std::string cmd_get_selection(Args) const {
    return tcl_list_join(require_host().selection);
  }

  // change_selection OBJS
  std::string cmd_change_selection(Args args) const {
    NetlistHost& host = require_host();
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (std::string& name : split_maybe_list(args)) {
      // A name the host can't classify throws before host.selection is assigned, so a command that
      // fails partway through its list leaves the old selection in place.
      if (!host.kind_of(name)) {
        throw CommandError("'" + name + "' does not match any cell, port, or net." +
                           unresolved_hint(name));
      }
      if (seen.insert(name).second) {
        names.push_back(std::move(name));
      }
    }
    host.selection = names;
    return tcl_list_join(names);
  }

  // get_attribute OBJS ?ATTR_NAME?
  std::string cmd_get_attribute(Args args) const {
    if (args.empty()) {
      throw CommandError("usage: get_attribute <object(s)> ?attribute_name?");
    }
    const std::vector<std::string> names = split_list_arg(args[0]);
    // An empty object list is answered before the host is requested, so it gives an empty result
    // even with no netlist loaded.
    if (names.empty()) {
      return std::string();
    }
    const NetlistHost& host = require_host();
    const std::optional<std::string_view> attribute =
        args.size() > 1 && !args[1].empty() ? std::optional(args[1]) : std::nullopt;
    std::vector<std::string> values;
    std::string dump;
    for (const std::string& name : names) {
      const std::optional<TextRecord> record = attributes_for(host, name);
      if (attribute) {
        if (record) {
          std::string value;
          // A key the record lacks leaves value empty but still adds an element, while an unknown
          // object adds none. Asking for the width of a port, a cell and an unknown name returns
          // two elements, the second empty because cell records have no width.
          for (const auto& [key, text] : *record) {
            if (key == *attribute) {
              value = text;
              break;
            }
          }
          values.push_back(std::move(value));
        }
        continue;
      }
      append_attribute_dump(
          dump, name, record, NAME_KEY,
          [](const std::string& text) -> const std::string& { return text; });
    }
    return attribute ? tcl_list_join(values) : dump;
  }

  // all_fanin / all_fanout / all_connected CELL_OR_NET
  std::string cmd_fan(Args args, bool fanin, bool fanout) const {
    if (args.empty()) {
      throw CommandError("usage: all_fanin/all_fanout/all_connected <cell-or-net>");
    }
    const NetlistHost& host = require_host();
    const std::vector<std::string> names = split_list_arg(args[0]);
    // These views can point into names, so names has to stay unchanged until the hops below are
    // done. All names are resolved before the first hop, so one bad name fails the whole command
    // without a partial result.
    std::vector<std::string_view> nets;
    for (const std::string& name : names) {
      const std::optional<std::string_view> kind = host.kind_of(name);
      if (!kind) {
        throw CommandError("'" + name + "' does not match any cell, port, or net." +
                           unresolved_hint(name));
      }
      if (kind == KIND_CELL) {
        const std::vector<std::string_view> cell_nets = host.nets_of_instance(name);
        nets.insert(nets.end(), cell_nets.begin(), cell_nets.end());
      } else if (const std::optional<BitRange> bus = host.bus_range(name)) {
        // Each bit of a bus is a net of its own.
        const long long width =
            (bus->msb > bus->lsb ? bus->msb - bus->lsb : bus->lsb - bus->msb) + 1;
        // Bounds can run either way, so the smaller is taken from the larger before 1 is added:
        // msb 7 and lsb 0 give 8 bits, msb 0 and lsb 3 give 4. The message offers the lsb as the
        // bit to name.
        throw CommandError("'" + name + "' is a bus" +
                           (kind == KIND_PORT ? " port" : "") + " of " +
                           std::to_string(width) + " bits -- name one bit, e.g. '" +
                           bit_net_name(name, bus->lsb) + "'");
      } else {
        nets.push_back(name);
      }
    }
    std::vector<std::string> out;
    std::unordered_set<std::string_view> seen;
    // One set serves both directions and all starting nets, so a net reached twice stays at its
    // first place in the output.
    const auto add_all = [&](const std::vector<std::string_view>& found) {
      for (const std::string_view net : found) {
        if (seen.insert(net).second) {
          out.emplace_back(net);
        }
      }
    };
    for (const std::string_view net : nets) {
      if (fanin) {
        add_all(host.fanin_nets(net));
      }
      if (fanout) {
        add_all(host.fanout_nets(net));
      }
    }
    return tcl_list_join(out);
  }

  // trace_through_feedthrough PORT_OR_INSTANCE
  std::string cmd_trace_through_feedthrough(Args args) const {
    const std::string_view target = parse_trace_target(args);
    NetlistHost& host = require_host();
    // Throws for an unknown target or a failed trace, so in those cases the selection stays as it
    // was and nothing is printed.
    const std::size_t index = traced_pair(host, target);
    const auto& [in_port, out_port] = host.pairs()[index];
    const PairTrace& trace = host.chains()[index];
    std::vector<std::string> path;
    path.reserve(trace.hops.size() + 2);
    path.push_back(in_port);
    for (const HopRecord& hop : trace.hops) {
      path.push_back(hop.instance);
    }
    path.push_back(out_port);
    host.selection = path;
    core_.print(in_port + " -> " + out_port + " (" +
                    plural(static_cast<long long>(trace.hops.size()), "relay instance") +
                    ", path polarity: " + trace.polarity + ")\n",
                OutputTag::info);
    core_.print("  " + format_chain(in_port, out_port, trace.hops) + "\n");
    return tcl_list_join(path);
  }

  // find_repeater_flops ?-all? PORT_OR_INSTANCE
  std::string cmd_find_repeater_flops(Args args) const {
    const NetlistHost& host = require_host();
    const RepeaterFlopsQuery query = parse_repeater_flops_query(args);
    if (query.all) {
      // An empty design gets its own wording and an empty result, so the header and the loop below
      // deal with at least one pair.
      if (host.pairs().empty()) {
        core_.print("0 feedthrough(s) found.\n", OutputTag::info);
        return std::string();
      }
      core_.print(std::to_string(host.pairs().size()) + " feedthrough(s):\n",
                  OutputTag::info);
      std::string lines;
      std::vector<std::string> names;
      for (std::size_t i = 0; i < host.pairs().size(); ++i) {
        // A failed trace becomes a summary line here instead of an error, so one bad pair doesn't
        // stop the report on the rest. Its name is returned with the others.
        lines += summary_line(host, i);
        lines += '\n';
        names.push_back(host.pairs()[i].first + "->" + host.pairs()[i].second);
      }
      core_.print(lines);
      return tcl_list_join(names);
    }
    // For a single target a failed trace is an error, so the hops read below come from a trace
    // that succeeded.
    const std::size_t index = traced_pair(host, query.target);
    const auto& [in_port, out_port] = host.pairs()[index];
    const PairTrace& trace = host.chains()[index];
    core_.print(summary_line(host, index) + "\n  " +
                format_chain(in_port, out_port, trace.hops) + "\n");
    std::vector<std::string_view> flops;
    for (const HopRecord& hop : trace.hops) {
      if (hop.is_flop) {
        flops.push_back(hop.instance);
      }
    }
    return list_of_views(flops);
  }

 private:
  // Gives a mutable host from a const method because the working selection is stored in the host
  // itself. Fetch it anew for each command and don't keep the reference, since load_host may
  // replace the host in between.
  NetlistHost& require_host() const {
    NetlistHost* host = console_.host();
    if (host == nullptr) {
      throw CommandError(std::string(NO_NETLIST_MESSAGE));
    }
    return *host;
  }

  // The pair of a target port or relay instance, with a successful trace.
  std::size_t traced_pair(const NetlistHost& host, std::string_view target) const {
    // Ports are tried first, so a name that is both a port and a relay instance resolves to the
    // port's pair. The returned index is used for pairs() and chains() alike, which relies on the
    // two being parallel.
    std::optional<std::size_t> index = host.find_pair_for_port(target);
    if (!index) {
      index = host.find_pair_for_instance(target);
    }
    if (!index) {
      throw CommandError("'" + std::string(target) +
                         "' is not on any discovered feedthrough." +
                         unresolved_hint(target));
    }
    const PairTrace& trace = host.chains()[*index];
    if (trace.error) {
      const auto& [in_port, out_port] = host.pairs()[*index];
      throw CommandError(in_port + " -> " + out_port + ": trace failed -- " +
                         *trace.error);
    }
    return *index;
  }

  // The text starts with a space so it can follow a finished sentence; with no close name it is
  // empty and the caller's message stands alone.
  std::string unresolved_hint(std::string_view target) const {
    const std::vector<std::string> names = close_matches(target, core_.kept_names());
    if (names.empty()) {
      return std::string();
    }
    return " Did you mean: " + join_views(names, ", ") + "?";
  }

  static std::string summary_line(const NetlistHost& host, std::size_t index) {
    const auto& [in_port, out_port] = host.pairs()[index];
    const PairTrace& trace = host.chains()[index];
    // Handled here because the -all report passes failed traces too; the counts below are read
    // just for traces without an error.
    if (trace.error) {
      return in_port + " -> " + out_port + ": TRACE FAILED -- " + *trace.error;
    }
    // Combinational relays are the hops that are not flops: 5 hops with 3 flops read as "3
    // repeater flops (2 combinational relays)".
    const auto combo = static_cast<long long>(
        std::count_if(trace.hops.begin(), trace.hops.end(),
                      [](const HopRecord& hop) { return !hop.is_flop; }));
    return in_port + " -> " + out_port + ": " +
           plural(trace.flop_count, "repeater flop") + " (" +
           plural(combo, "combinational relay") + ")";
  }

  // Builds a record whose keys depend on the kind of object; an unknown name gives nullopt, which
  // the dump prints as not found. Keys are views of literals and constants, so they stay valid
  // after the record is returned.
  static std::optional<TextRecord> attributes_for(const NetlistHost& host,
                                                  std::string_view name) {
    const std::optional<std::string_view> kind = host.kind_of(name);
    if (!kind) {
      return std::nullopt;
    }
    TextRecord record;
    record.emplace_back(NAME_KEY, std::string(name));
    if (kind == KIND_CELL) {
      const Instance& inst = *host.instance(name);
      const auto role = host.inst_role().find(std::string(name));
      std::vector<std::string> connections;
      for (const auto& [pin, value] : inst.connections) {
        connections.push_back(std::string(pin) + "=" + connection_text(value));
      }
      record.emplace_back("type", std::string(inst.inst_type));
      record.emplace_back(
          "role",
          std::string(role == host.inst_role().end() ? ROLE_LOGIC : role->second));
      record.emplace_back("line", std::to_string(inst.line));
      record.emplace_back("connections", join_views(connections, ", "));
    } else if (kind == KIND_PORT) {
      // The name may mean a whole port or one bit of it. port_for_name finds the port for either,
      // and comparing the names tells them apart: a port d of width 8 reports 8 when asked as d
      // and 1 when asked as d[3].
      const Port& port =
          *port_for_name(host.module(), name, host.load_index().bit_level());
      record.emplace_back("direction", std::string(port.direction));
      // A bit of a bus port ("ft_in[3]") is one bit wide.
      record.emplace_back("width", std::to_string(port.name == name ? port.width : 1));
    } else {
      std::vector<std::string> drivers;
      // A net with no entry in the driver index ends up as "(none)". A driving port is listed by
      // its name alone and a driving cell as instance.pin, such as u1.Y.
      if (const auto found = host.driver_index().find(name);
          found != host.driver_index().end()) {
        for (const NetDriver& driver : found->second) {
          drivers.push_back(driver.is_port ? std::string(driver.name)
                                           : std::string(driver.name) + "." +
                                                 std::string(driver.pin));
        }
      }
      std::vector<std::string> loads;
      // A load stores an index into the module's instances and not a name, so the instance name is
      // looked up here.
      for (const LoadPin& load : host.load_index().loads_of(name)) {
        loads.push_back(std::string(host.module().instances[load.instance].inst_name) +
                        "." + std::string(host.load_index().pin(load)));
      }
      record.emplace_back("drivers", drivers.empty() ? std::string(NONE_LISTED)
                                                     : join_views(drivers, ", "));
      record.emplace_back(
          "loads", loads.empty() ? std::string(NONE_LISTED) : join_views(loads, ", "));
    }
    return record;
  }

  const GateConsole& console_;
  ConsoleCore& core_;
};

}  // namespace

std::shared_ptr<NetlistHost> build_netlist_host(const std::string& netlist_path,
                                                std::string_view top,
                                                std::vector<std::string> lib_paths,
                                                Syntax syntax) {
  // With no library given, the default file is looked for in the netlist's own directory. The
  // error_code overloads report file system errors without throwing, so a failed look-up leaves
  // the list empty and the netlist is read without a library.
  if (lib_paths.empty()) {
    std::error_code error;
    const std::filesystem::path beside =
        std::filesystem::absolute(netlist_path, error).parent_path() /
        DEFAULT_LIBRARY_FILE;
    if (!error && std::filesystem::is_regular_file(beside, error)) {
      lib_paths.push_back(beside.string());
    }
  }
  // Each library is read once, for the netlist's leaf modules and to classify cells.
  NetlistRead read = read_netlist_with_libraries(netlist_path, top, lib_paths, syntax);
  // Stays empty when there are no libraries; otherwise the merged library is labelled with all
  // paths, such as a.lib+b.lib.
  std::optional<Library> lib;
  if (!lib_paths.empty()) {
    lib = merge_libraries(read.libraries, join_views(lib_paths, "+"));
  }
  NetlistFile nf = std::move(read.nf);
  return std::make_shared<NetlistHost>(std::move(nf), std::move(lib));
}

const std::vector<HelpEntry>& gate_command_help() { return GATE_HELP; }

// The handlers keep references to this console and its core, so the console must stay at one
// address once built. Commands can be registered before a netlist is loaded because require_host
// checks for one when they run.
GateConsole::GateConsole(OutputSink sink) : core_(GATE_HELP, std::move(sink)) {
  core_.print(GATE_CONSOLE_BANNER);
  core_.print(GATE_CONSOLE_NOT_LOADED, OutputTag::info);
  auto commands = std::make_shared<const GateCommands>(*this, core_);
  register_design_commands(core_, commands);
  core_.set_name_pool([this] { return name_pool(); });
}

void GateConsole::load_host(std::shared_ptr<NetlistHost> host) {
  // A null host is ignored, which leaves the current netlist and its selection as they were.
  if (!host) {
    return;
  }
  host_ = std::move(host);
  // The host is shared and can arrive with a selection already in it, so a load starts from an
  // empty one.
  host_->selection.clear();
  // Called after host_ is replaced, so names gathered in response come from the new netlist.
  core_.name_pool_changed();
  long long flops = 0;
  long long relays = 0;
  for (const auto& [inst, role] : host_->inst_role()) {
    if (role == REPEATER_FLOP) {
      ++flops;
    } else if (role == COMB_RELAY) {
      ++relays;
    }
  }
  core_.print("[netlist loaded: module '" + std::string(host_->module().module_name) +
                  "', " + std::to_string(host_->module().instances.size()) +
                  " instance(s), " + std::to_string(host_->pairs().size()) +
                  " feedthrough pair(s) found (" + std::to_string(flops) +
                  " repeater flop(s), " + std::to_string(relays) +
                  " combinational relay(s) across them)]\n",
              OutputTag::info);
}

std::vector<std::string> GateConsole::name_pool() const {
  std::vector<std::string> names;
  if (!host_) {
    return names;
  }
  const std::vector<std::string_view>& sorted = host_->sorted_names();
  // Relies on the order the host supplies and does no sort of its own. The names are copied into
  // strings, so the result doesn't depend on how long the host lives.
  names.reserve(sorted.size());
  for (const std::string_view name : sorted) {
    names.emplace_back(name);
  }
  return names;
}

}  // namespace tavrin::console
