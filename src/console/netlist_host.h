#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "checks/find_repeater_flops.h"
#include "readers/liberty_model.h"
#include "readers/netlist_model.h"

namespace tavrin::console {

// One driver of a net: a top-level input port (`pin` empty) or an instance output pin.
struct NetDriver {
  bool is_port = false;
  std::string_view name{};  // the port name or the instance name
  std::string_view pin{};   // the instance's output pin; empty for a port

  bool operator==(const NetDriver&) const = default;
};

// Net name -> its drivers in index order. Views into the module it was built from.
using DriverIndex = std::unordered_map<std::string_view, std::vector<NetDriver>>;

// The names of the bit nets ("w[0]") of a full-syntax module, kept for views that
// outlive the walk that made them: the load index's own copy when it numbers the net,
// else a copy kept here. Views into `loads`, which must outlive it.
class BitNetNames {
 public:
  explicit BitNetNames(const LoadIndex& loads) : loads_(&loads) {}
  // A lasting view of `name`, kept here when the load index does not know it.
  std::string_view keep(std::string_view name);
  // The lasting view of a name given to keep() before, or of one the load index
  // numbers; nullopt for any other name.
  std::optional<std::string_view> find(std::string_view name) const;
  const LoadIndex& loads() const { return *loads_; }

 private:
  const LoadIndex* loads_;
  std::unordered_set<std::string> own_{};  // node-based: views stay put
};

// The drivers of every net of `module` (an element of `nf`): first each input port, in
// declaration order, on the net of its own name; then, for each instance in order whose
// type is a module of `nf`, each connection in pin order whose pin is declared "output"
// there, on every net of the connection. No check is made: a net may get several
// drivers or none; inout pins and top-level outputs drive nothing. In a full-syntax file
// with `bit_names` given, each bit of a bus is a net of its own, named as the load index
// names it: an input bus port drives each of its bits ("ft_in[3]"), an output pin each
// bit of its connection; the bit names are kept in `bit_names`.
DriverIndex build_driver_index(const NetlistFile& nf,
                               const NetlistModel& module,
                               BitNetNames* bit_names = nullptr);

// The trace record of one feedthrough pair: the hops, flop count and polarity of a
// successful trace, or the tracer's message in `error` (no hops, 0 flops, "unknown").
struct PairTrace {
  std::vector<HopRecord> hops{};
  int flop_count = 0;
  std::string polarity{POLARITY_UNKNOWN};
  std::optional<std::string> error{};
};

// A feedthrough port pair: (in port, out port).
using PortPair = std::pair<std::string, std::string>;

// Instance name -> REPEATER_FLOP or COMB_RELAY, for every hop of a traced pair.
using InstRoleMap = std::unordered_map<std::string, std::string_view>;

// Instances of `module`, in module order, whose name matches the glob `pattern`, whose
// type matches `cell_type` when given, and whose entry in `inst_role` equals `role`
// when a role is given (an instance without an entry never matches a role).
std::vector<const Instance*> filter_cells(const NetlistModel& module,
                                          std::string_view pattern = "*",
                                          std::optional<std::string_view> cell_type = {},
                                          std::optional<std::string_view> role = {},
                                          const InstRoleMap* inst_role = nullptr);

// Ports of `module`, in declaration order, whose direction equals `direction` exactly
// when given ("input", "output", "inout") and whose name matches the glob `pattern`.
std::vector<const Port*> filter_ports(const NetlistModel& module,
                                      std::string_view pattern = "*",
                                      std::optional<std::string_view> direction = {});

// Everything the netlist console knows about one loaded gate-level netlist: the top
// module, its driver and load indexes, its feedthrough pairs with the trace of each
// (computed once, here), the relay roles, and the console's working selection. Built on
// a worker thread, then used only by the UI thread. Not copyable or movable: the
// indexes view into the netlist it owns.
class NetlistHost {
 public:
  // Takes the parsed netlist (library cells merged in) and, optionally, the merged
  // library that classifies cells. Traces every pair "feedthrough_in_<s>" /
  // "feedthrough_out_<s>"; a TraceError is kept in the pair's record, any other
  // failure propagates. Throws std::out_of_range when `nf` has no top module.
  explicit NetlistHost(NetlistFile nf, std::optional<Library> lib = std::nullopt);
  NetlistHost(const NetlistHost&) = delete;
  NetlistHost& operator=(const NetlistHost&) = delete;

  const NetlistFile& nf() const { return nf_; }
  const NetlistModel& module() const { return *module_; }
  const Library* lib() const { return lib_ ? &*lib_ : nullptr; }
  const LoadIndex& load_index() const { return load_index_; }
  const DriverIndex& driver_index() const { return driver_index_; }
  // The pairs in ascending order of their shared suffix.
  const std::vector<PortPair>& pairs() const { return pairs_; }
  // The trace record of each pair, parallel to pairs().
  const std::vector<PairTrace>& chains() const { return chains_; }
  const InstRoleMap& inst_role() const { return inst_role_; }
  // The nets of the load index (those that reach at least one instance input), each
  // once, in order of first connection.
  const std::vector<std::string_view>& loaded_nets() const { return loaded_nets_; }
  // The instance, port and declared wire names of the top module, sorted, each once:
  // the console's name pool, sorted here on the worker thread that builds the host.
  const std::vector<std::string_view>& sorted_names() const { return sorted_names_; }

  // "port" for a port of the top module, else "cell" for an instance name, else "net"
  // for a declared wire or a net of either index; nullopt otherwise.
  std::optional<std::string_view> kind_of(std::string_view name) const;

  // The first instance of the top module with that name, or nullptr.
  const Instance* instance(std::string_view name) const;

  // Index into pairs() of the first pair whose in or out port is `port`.
  std::optional<std::size_t> find_pair_for_port(std::string_view port) const;

  // Index into pairs() of the first pair whose trace has a hop through `instance`.
  std::optional<std::size_t> find_pair_for_instance(std::string_view instance) const;

  // The nets of every connection of the instance, in pin order, each once; empty when
  // no instance has that name. In a full-syntax file each bit of a bus is a net of its
  // own ("w[0]"), in the order written, most significant bit first.
  std::vector<std::string_view> nets_of_instance(std::string_view instance) const;

  // The declared range of `name` when, in a full-syntax file, it is a whole bus (a port
  // or wire) whose bits are nets of their own; nullopt otherwise.
  std::optional<BitRange> bus_range(std::string_view name) const;

  // The other nets of every instance that drives `net`, each once, in the order met.
  std::vector<std::string_view> fanin_nets(std::string_view net) const;

  // The other nets of every instance that `net` loads, each once, in the order met.
  std::vector<std::string_view> fanout_nets(std::string_view net) const;

  // The console's working selection: names, replaced by the console.
  std::vector<std::string> selection{};

 private:
  NetlistFile nf_;
  const NetlistModel* module_ = nullptr;
  std::optional<Library> lib_;
  // The distinct nets of `conn` (nets_of_instance's rule), each as a lasting view.
  template <class Visit>
  void for_each_net(const ConnValue& conn, Visit&& visit) const;

  LoadIndex load_index_{};
  BitNetNames bit_names_{load_index_};
  DriverIndex driver_index_{};
  std::vector<PortPair> pairs_{};
  std::vector<PairTrace> chains_{};
  InstRoleMap inst_role_{};
  std::vector<std::string_view> loaded_nets_{};
  std::vector<std::string_view> sorted_names_{};
  std::unordered_map<std::string_view, std::size_t> instance_by_name_{};
};

}  // namespace tavrin::console
