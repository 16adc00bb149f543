/*
 * Turns one parsed netlist into lookup tables at construction, then answers name and connectivity
 * queries from them. The constructor fills the load index first, since the bit names, the driver
 * index and the traces all read it, and later queries only read what it stored. Most tables hold
 * string views into the netlist, the load index or the kept bit names, so a name built on the fly
 * must be kept before it is stored. In full syntax a bus is handled bit by bit, otherwise under
 * the net names as written. Neighbour queries go from a net through an index to instances, then
 * back to their nets.
 */
#include "console/netlist_host.h"

#include <algorithm>
#include <unordered_set>

#include "checks/connection_bits.h"
#include "common/glob_match.h"

namespace tavrin::console {
namespace {

constexpr std::string_view FEEDTHROUGH_IN_PREFIX = "feedthrough_in_";
constexpr std::string_view FEEDTHROUGH_OUT_PREFIX = "feedthrough_out_";
constexpr std::string_view DIRECTION_INPUT = "input";
constexpr std::string_view DIRECTION_OUTPUT = "output";

// Collects names in first-seen order, each once, leaving out one excluded name.
class UniqueNames {
 public:
  // The separate flag lets an empty name be told apart from "nothing excluded": with the defaults,
  // an empty name is collected like any other.
  explicit UniqueNames(std::string_view excluded = {}, bool exclude = false)
      : excluded_(excluded), exclude_(exclude) {}

  // Only the view is stored, in both containers, so the characters behind `name` must outlive the
  // collected result.
  void add(std::string_view name) {
    if (exclude_ && name == excluded_) {
      return;
    }
    if (seen_.insert(name).second) {
      names_.push_back(name);
    }
  }

  // Moves the list out but leaves `seen_` filled, so this is the last call on a collector: a name
  // added before would not be collected again.
  std::vector<std::string_view> take() { return std::move(names_); }

 private:
  std::string_view excluded_;
  bool exclude_ = false;
  std::unordered_set<std::string_view> seen_;
  std::vector<std::string_view> names_;
};

}  // namespace

// Asking twice for the same name gives the same view: emplace() returns the existing element when
// the string is already there.
std::string_view BitNetNames::keep(std::string_view name) {
  if (const std::uint32_t id = loads_->net_id(name); id != NameIds::NOT_FOUND) {
    return loads_->net_name(id);
  }
  return *own_.emplace(name).first;
}

std::optional<std::string_view> BitNetNames::find(std::string_view name) const {
  if (const std::uint32_t id = loads_->net_id(name); id != NameIds::NOT_FOUND) {
    return loads_->net_name(id);
  }
  // The set is keyed by std::string without heterogeneous lookup, so a temporary string is built
  // for the search. Nothing is inserted, which keeps this usable from const queries.
  const auto found = own_.find(std::string(name));
  if (found == own_.end()) {
    return std::nullopt;
  }
  return *found;
}

DriverIndex build_driver_index(const NetlistFile& nf,
                               const NetlistModel& module,
                               BitNetNames* bit_names) {
  // Both conditions are needed: without a place to keep bit names, even a full-syntax file is
  // indexed by the names conn_nets() gives.
  const bool bits = bit_names != nullptr && nf.syntax == Syntax::full;
  DriverIndex index;
  for (const auto& [name, port] : module.ports) {
    if (port.direction != DIRECTION_INPUT) {
      continue;
    }
    const BitRange* range = bits ? module.ranges.find(name) : nullptr;
    // A declared range alone is not enough; when bits_of() gives nothing, the port falls through
    // and drives one net under its whole name.
    if (range != nullptr && bits_of(module, ConnSegment{.net = name})) {
      // The index keys are views, so each bit string is kept first and the lasting view serves as
      // both key and driver name.
      for_each_bit_of(name, *range, [&](const std::string& bit) {
        const std::string_view kept = bit_names->keep(bit);
        index[kept].push_back(NetDriver{.is_port = true, .name = kept});
      });
      continue;
    }
    index[name].push_back(NetDriver{.is_port = true, .name = name});
  }
  for (std::size_t i = 0; i < module.instances.size(); ++i) {
    const Instance& inst = module.instances[i];
    // An instance whose type is not in the file has no known pin directions, so none of its
    // connections is recorded as a driver.
    const NetlistModel* leaf = nf.modules.find(inst.inst_type);
    if (leaf == nullptr) {
      continue;
    }
    for (std::size_t c = 0; c < inst.connections.size(); ++c) {
      const std::string_view pin = inst.connections.entry(c).pin();
      const ConnValue& conn = inst.connections.entry(c).value();
      const Port* port = leaf->ports.find(pin);
      if (port == nullptr || port->direction != DIRECTION_OUTPUT) {
        continue;
      }
      // One driver value is copied to each net of the connection: an output pin Y tied to two nets
      // a and b appears under both, with the same instance and pin.
      const NetDriver driver{.is_port = false, .name = inst.inst_name, .pin = pin};
      if (!bits) {
        for (const std::string_view net : conn_nets(conn)) {
          index[net].push_back(driver);
        }
        continue;
      }
      // The load index knows the one net of most pins: no bit name to build.
      const LoadIndex& loads = bit_names->loads();
      // The lookup goes by position, instance `i` and connection `c`, so the load index must have
      // been built from this same module.
      if (const std::uint32_t id = loads.connection_net(static_cast<std::uint32_t>(i),
                                                        static_cast<std::uint32_t>(c));
          id != NameIds::NOT_FOUND) {
        index[loads.net_name(id)].push_back(driver);
        continue;
      }
      // A net flagged `of_model` can be used as a key directly; any other name goes through keep()
      // so that the key outlives this callback.
      for_each_net_of(module, true, conn, [&](std::string_view net, bool of_model) {
        index[of_model ? net : bit_names->keep(net)].push_back(driver);
      });
    }
  }
  return index;
}

// The filters combine with AND, and a role given without a role map matches nothing. The returned
// pointers point into `module.instances` and last only as long as that vector is unchanged.
std::vector<const Instance*> filter_cells(const NetlistModel& module,
                                          std::string_view pattern,
                                          std::optional<std::string_view> cell_type,
                                          std::optional<std::string_view> role,
                                          const InstRoleMap* inst_role) {
  const GlobPattern name_glob(pattern);
  std::optional<GlobPattern> type_glob;
  if (cell_type) {
    type_glob.emplace(*cell_type);
  }
  std::vector<const Instance*> cells;
  for (const Instance& inst : module.instances) {
    if (!name_glob.matches(inst.inst_name)) {
      continue;
    }
    if (type_glob && !type_glob->matches(inst.inst_type)) {
      continue;
    }
    if (role) {
      if (inst_role == nullptr) {
        continue;
      }
      const auto found = inst_role->find(std::string(inst.inst_name));
      if (found == inst_role->end() || found->second != *role) {
        continue;
      }
    }
    cells.push_back(&inst);
  }
  return cells;
}

// Only the name is a glob; `direction` is compared as plain text, so a pattern such as "in*" there
// matches no "input" port. The returned pointers point into `module.ports`.
std::vector<const Port*> filter_ports(const NetlistModel& module,
                                      std::string_view pattern,
                                      std::optional<std::string_view> direction) {
  const GlobPattern name_glob(pattern);
  std::vector<const Port*> ports;
  for (const auto& [name, port] : module.ports) {
    if (direction && port.direction != *direction) {
      continue;
    }
    if (name_glob.matches(name)) {
      ports.push_back(&port);
    }
  }
  return ports;
}

NetlistHost::NetlistHost(NetlistFile nf, std::optional<Library> lib)
    : nf_(std::move(nf)), lib_(std::move(lib)) {
  // Taken from the member after the move, so the pointer refers to the netlist this host owns.
  module_ = &nf_.top();
  // `bit_names_` already holds the address of this member, so assigning here makes the filled
  // index visible to it. This must come before the first keep(), which asks the index for its own
  // copy of a name.
  load_index_ = build_load_index(nf_, *module_);
  const bool bits = nf_.syntax == Syntax::full;
  instance_by_name_.reserve(module_->instances.size());
  std::unordered_set<std::string_view> loaded;
  const auto note_loaded = [&](std::string_view net) {
    if (!loaded.contains(net) && !load_index_.loads_of(net).empty()) {
      loaded.insert(net);
      loaded_nets_.push_back(net);
    }
  };
  // With bits, every net on a load is numbered by the load index: noted by number.
  std::vector<bool> loaded_id(bits ? load_index_.net_count() : 0);
  // The not-found number is rejected before it can be used as a position. The flags grow on
  // demand: with 4 flags, number 6 resizes them to 7, the new ones unset.
  const auto note_loaded_id = [&](std::uint32_t id) {
    if (id == NameIds::NOT_FOUND || load_index_.loads_of_id(id).empty()) {
      return;
    }
    if (id >= loaded_id.size()) {
      loaded_id.resize(id + 1);
    }
    if (!loaded_id[id]) {
      loaded_id[id] = true;
      loaded_nets_.push_back(load_index_.net_name(id));
    }
  };
  for (std::size_t i = 0; i < module_->instances.size(); ++i) {
    const Instance& inst = module_->instances[i];
    // try_emplace() leaves an existing entry alone, so with duplicate instance names the first one
    // stays reachable by name.
    instance_by_name_.try_emplace(inst.inst_name, i);
    for (std::size_t c = 0; c < inst.connections.size(); ++c) {
      const ConnValue& conn = inst.connections.entry(c).value();
      if (!bits) {
        for (const std::string_view net : conn_nets(conn)) {
          note_loaded(net);
        }
        continue;
      }
      // Every bit name of every connection is kept, for nets_of_instance: the load
      // index keeps the one net of most pins already.
      if (const std::uint32_t id = load_index_.connection_net(
              static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(c));
          id != NameIds::NOT_FOUND) {
        note_loaded_id(id);
        continue;
      }
      // keep() runs before the load check, so a bit that reaches no input is still stored. Without
      // that, for_each_net() would later drop it from the instance's nets.
      for_each_net_of(*module_, true, conn, [&](std::string_view net, bool of_model) {
        note_loaded_id(load_index_.net_id(of_model ? net : bit_names_.keep(net)));
      });
    }
  }
  driver_index_ = build_driver_index(nf_, *module_, bits ? &bit_names_ : nullptr);
  sorted_names_.reserve(module_->instances.size() + module_->ports.size() +
                        module_->wires.size());
  for (const Instance& inst : module_->instances) {
    sorted_names_.push_back(inst.inst_name);
  }
  for (const auto& [name, port] : module_->ports) {
    sorted_names_.push_back(name);
  }
  for (const auto& [name, width] : module_->wires) {
    sorted_names_.push_back(name);
  }
  // Sorting has to come first because std::unique removes only adjacent repeats: a, clk, clk, q
  // becomes a, clk, q when a port is also declared as a wire.
  std::sort(sorted_names_.begin(), sorted_names_.end());
  sorted_names_.erase(std::unique(sorted_names_.begin(), sorted_names_.end()),
                      sorted_names_.end());
  pairs_ = discover_pairs(*module_, FEEDTHROUGH_IN_PREFIX, FEEDTHROUGH_OUT_PREFIX,
                          nf_.syntax == Syntax::full)
               .pairs;
  chains_.reserve(pairs_.size());
  for (const auto& [in_port, out_port] : pairs_) {
    // A fresh record per pair carries the failure defaults. Its fields are assigned only after the
    // trace returns, so a TraceError leaves no partial hops behind.
    PairTrace record;
    try {
      TraceResult result =
          trace_feedthrough(nf_, *module_, load_index_, in_port, out_port, this->lib());
      record.hops = std::move(result.hops);
      record.flop_count = result.flop_count;
      record.polarity = std::move(result.polarity);
      for (const HopRecord& hop : record.hops) {
        // An instance that is a hop of several pairs keeps the role written by the last of them.
        inst_role_[hop.instance] = hop.is_flop ? REPEATER_FLOP : COMB_RELAY;
      }
    } catch (const TraceError& e) {
      record.error = e.what();
    }
    // Reached after success and after a TraceError alike, which keeps `chains_` the same length
    // and order as `pairs_`.
    chains_.push_back(std::move(record));
  }
}

// The order of the tests settles names with several meanings: one that is both a port and a
// declared wire is reported as "port".
std::optional<std::string_view> NetlistHost::kind_of(std::string_view name) const {
  if (port_for_name(*module_, name, nf_.syntax == Syntax::full) != nullptr) {
    return "port";
  }
  if (instance_by_name_.contains(name)) {
    return "cell";
  }
  // The two index lookups catch nets that are used in connections without being declared as wires.
  if (module_->wires.contains(name) || !load_index_.loads_of(name).empty() ||
      driver_index_.contains(name)) {
    return "net";
  }
  return std::nullopt;
}

const Instance* NetlistHost::instance(std::string_view name) const {
  const auto found = instance_by_name_.find(name);
  return found == instance_by_name_.end() ? nullptr : &module_->instances[found->second];
}

std::optional<std::size_t> NetlistHost::find_pair_for_port(std::string_view port) const {
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    if (pairs_[i].first == port || pairs_[i].second == port) {
      return i;
    }
  }
  return std::nullopt;
}

// A pair whose trace failed has no hops and so can never be found here, even if the instance lies
// between its ports.
std::optional<std::size_t> NetlistHost::find_pair_for_instance(
    std::string_view instance) const {
  for (std::size_t i = 0; i < chains_.size(); ++i) {
    for (const HopRecord& hop : chains_[i].hops) {
      if (hop.instance == instance) {
        return i;
      }
    }
  }
  return std::nullopt;
}

// Passes on only views that outlast the call, so callers may store them. A bit name that was never
// kept is skipped; the constructor has walked every connection of the top module, so its own
// connections lose none.
template <class Visit>
void NetlistHost::for_each_net(const ConnValue& conn, Visit&& visit) const {
  if (nf_.syntax != Syntax::full) {
    for (const std::string_view net : conn_nets(conn)) {
      visit(net);
    }
    return;
  }
  for_each_net_of(*module_, true, conn, [&](std::string_view net, bool of_model) {
    if (of_model) {
      visit(net);
    } else if (const std::optional<std::string_view> kept = bit_names_.find(net)) {
      visit(*kept);
    }
  });
}

std::vector<std::string_view> NetlistHost::nets_of_instance(std::string_view name) const {
  const Instance* inst = instance(name);
  if (inst == nullptr) {
    return {};
  }
  // Pins tied together give one entry: A on n1, B on n1 and Y on n2 yield n1, n2.
  UniqueNames nets;
  for (const auto& [pin, conn] : inst->connections) {
    for_each_net(conn, [&](std::string_view net) { nets.add(net); });
  }
  return nets.take();
}

std::optional<BitRange> NetlistHost::bus_range(std::string_view name) const {
  if (nf_.syntax != Syntax::full) {
    return std::nullopt;
  }
  const BitRange* range = module_->ranges.find(name);
  if (range == nullptr || !bits_of(*module_, ConnSegment{.net = name})) {
    return std::nullopt;
  }
  return *range;
}

// With an inverter from n1 to n2, the fanin of n2 is n1. Input ports add nothing, as they have no
// other pins, and all nets of a driving instance count, its other outputs included.
std::vector<std::string_view> NetlistHost::fanin_nets(std::string_view net) const {
  UniqueNames nets(net, true);
  const auto found = driver_index_.find(net);
  if (found == driver_index_.end()) {
    return {};
  }
  for (const NetDriver& driver : found->second) {
    if (driver.is_port) {
      continue;
    }
    for (const std::string_view other : nets_of_instance(driver.name)) {
      nets.add(other);
    }
  }
  return nets.take();
}

std::vector<std::string_view> NetlistHost::fanout_nets(std::string_view net) const {
  UniqueNames nets(net, true);
  // Each load carries a position in the module's instance list. An instance loaded through two
  // pins is visited twice, and the collector drops the repeats.
  for (const LoadPin& load : load_index_.loads_of(net)) {
    for (const std::string_view other :
         nets_of_instance(module_->instances[load.instance].inst_name)) {
      nets.add(other);
    }
  }
  return nets.take();
}

}  // namespace tavrin::console
