#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/name_index.h"
#include "readers/liberty_model.h"
#include "readers/netlist_model.h"

namespace tavrin {

// Pin names (compared in lower case) that mark the clock of a flip-flop recognised from
// its port shape alone.
inline constexpr std::array<std::string_view, 6> CLOCK_PIN_NAMES{"gate", "ck", "clock",
                                                                 "clk",  "cp", "gclk"};

// Verdict kinds of classify_cell.
inline constexpr std::string_view COMB_RELAY = "comb_relay";
inline constexpr std::string_view REPEATER_FLOP = "repeater_flop";
// A latch read in full syntax: it relays its data but is no repeater flop.
inline constexpr std::string_view LATCH = "latch";

// Path polarities of a trace result.
inline constexpr std::string_view POLARITY_INVERTING = "inverting";
inline constexpr std::string_view POLARITY_NON_INVERTING = "non-inverting";
inline constexpr std::string_view POLARITY_UNKNOWN = "unknown";

// A broken feedthrough chain: what() is the explanation shown to the user; stop() tells
// a chain that reached a three-state cell from every other break.
class TraceError : public std::runtime_error {
 public:
  enum class Stop { other, three_state };
  using std::runtime_error::runtime_error;
  TraceError(const std::string& message, Stop stop)
      : std::runtime_error(message), stop_(stop) {}
  Stop stop() const { return stop_; }

 private:
  Stop stop_ = Stop::other;
};

// A cell that may sit on a feedthrough chain: how the chain enters and leaves it.
// `inverting` is known only for a combinational relay classified from its library
// function; it is always absent for a repeater flop.
struct CellVerdict {
  std::string kind{};  // COMB_RELAY, REPEATER_FLOP or LATCH
  std::string data_in{};
  std::string data_out{};
  std::optional<bool> inverting{};
  // A flip-flop or latch read in full syntax may show its state on several outputs (Q
  // and QN): each with whether it inverts the data input, in pin order. The trace
  // leaves by the one that is connected; `data_out` and `inverting` are the first's.
  std::vector<StateOutput> outputs{};
};

// One cell walked through by a trace.
struct HopRecord {
  std::string instance{};
  std::string type{};
  bool is_flop = false;
  bool is_latch = false;  // a latch read in full syntax; never also a flop
  std::optional<bool> inverting{};
  std::string in_pin{};
  std::string out_pin{};
  std::string in_net{};
  std::string out_net{};
};

// A complete chain from the in port to the out port.
struct TraceResult {
  int flop_count = 0;
  int latch_count = 0;  // latches on the chain (full syntax), not counted as flops
  std::vector<HopRecord> hops{};
  std::string
      polarity{};  // POLARITY_INVERTING, POLARITY_NON_INVERTING or POLARITY_UNKNOWN
};

// One instance input pin reached by a net: the instance's position in the module's
// instance list and the pin's position among that instance's connections.
struct LoadPin {
  std::uint32_t instance = 0;
  std::uint32_t connection = 0;
};

// Which instance input pins each net of a module reaches, in instance order and, within
// an instance, connection order. Only pins declared "input" on a module of the netlist
// file count. Views into the module it was built from, which must outlive it and stay
// unchanged. Built once per module and shared by every trace through it: a net name is
// numbered once, and the loads of all nets are one array grouped by net (8 bytes a load).
// In a full-syntax file each bit of a declared bus is a net of its own, named "bus[3]"
// as the connectivity checks name it.
class LoadIndex {
 public:
  // The loads of `net` (empty when none).
  std::span<const LoadPin> loads_of(std::string_view net) const {
    return loads_of_id(net_id(net));
  }
  // The number of `net`, or NameIds::NOT_FOUND when it is on no input or output pin of
  // an instance. A net that only drives has a number and no loads.
  std::uint32_t net_id(std::string_view net) const { return nets_.find(net); }
  // The loads of the net numbered `id` by net_id (empty for NameIds::NOT_FOUND).
  std::span<const LoadPin> loads_of_id(std::uint32_t id) const {
    if (id == NameIds::NOT_FOUND)
      return {};
    return {loads_.data() + offsets_[id], loads_.data() + offsets_[id + 1]};
  }
  // The pin name of `load`, one of this index's loads.
  std::string_view pin(const LoadPin& load) const {
    return module_->instances[load.instance].connections.entry(load.connection).pin();
  }
  // The name of the net numbered `id` by net_id; it lives as long as this index.
  std::string_view net_name(std::uint32_t id) const { return nets_.name(id); }
  // Number of distinct nets that reach at least one input pin.
  std::size_t net_count() const { return loaded_nets_; }
  // True when at least one instance has a type that is a module of the netlist file.
  bool any_known_type() const { return any_known_type_; }
  // True when nets are bits (a full-syntax file).
  bool bit_level() const { return bit_names_ != nullptr; }
  // The number net_id gives the one net on connection `connection` of instance
  // `instance`, or NameIds::NOT_FOUND when the index does not know it (the pin is not a
  // declared input or output of a module of the file, or it carries no net or several):
  // then ask net_id by name. Spares a walk hashing the name of each net it passes.
  std::uint32_t connection_net(std::uint32_t instance, std::uint32_t connection) const {
    return connection_nets_[connection_starts_[instance] + connection];
  }

 private:
  friend LoadIndex build_load_index(const NetlistFile& nf, const NetlistModel& module);

  const NetlistModel* module_ = nullptr;
  NameIds nets_{};  // net names by id
  std::vector<std::uint32_t>
      offsets_{};  // loads of net id i: [offsets_[i], offsets_[i + 1])
  std::vector<LoadPin> loads_{};
  // connection_net of connection c of instance i: connection_nets_[connection_starts_[i]
  // + c].
  std::vector<std::uint32_t> connection_starts_{};
  std::vector<std::uint32_t> connection_nets_{};
  std::size_t loaded_nets_ = 0;
  bool any_known_type_ = false;
  // The names of the bit nets, when nets are bits; node-based, so the views stay put.
  std::shared_ptr<std::unordered_set<std::string>> bit_names_{};
};

// In/out port pairs found by name, and the suffixes found on one side only.
struct PortPairs {
  std::vector<std::pair<std::string, std::string>> pairs{};  // (in port, out port)
  std::vector<std::string> in_only{};
  std::vector<std::string> out_only{};
};

// The same as PortPairs, viewing into the module's port names (and, for the bits of bus
// ports, into `bit_names`).
struct PortPairViews {
  std::vector<std::pair<std::string_view, std::string_view>> pairs{};
  std::vector<std::string_view> in_only{};
  std::vector<std::string_view> out_only{};
  std::shared_ptr<std::unordered_set<std::string>> bit_names{};
};

// The distinct net names of a connection, sorted ascending; empty when floating.
std::vector<std::string_view> conn_nets(const ConnValue& conn);

// The distinct identifiers ([A-Za-z_]\w*) of a Liberty function text, in order of first
// appearance: "(A S')+(B S)" gives A, S, B.
std::vector<std::string_view> pins_referenced(std::string_view function);

// True when a single-input function is a plain inversion: after trimming and dropping
// one outer pair of parentheses, it starts with '!' or ends with '\''.
bool is_inverting(std::string_view function);

// Classifies a cell type for use on a feedthrough chain, from its library entry when
// `lib_cell` is given, else from the shape of its port list. nullopt when the cell is not
// a single-output buffer, inverter or flip-flop. A library cell with a StateRelay (read
// in full syntax) is a repeater flop when it has a clock, one data input pin and at
// least one state output among the leaf's outputs (a latch gets the verdict LATCH); its
// verdict knows whether each output inverts. A library cell with an output pin that has
// `three_state` (read in full syntax) is no relay.
std::optional<CellVerdict> classify_cell(const NetlistModel& leaf_module,
                                         const LibCell* lib_cell);

// The port that `name` names in `module`: the port of that name, or, with `bits` (a
// full-syntax file), the bus port of which `name` ("ft_in[3]") is a declared bit;
// nullptr when there is none.
const Port* port_for_name(const NetlistModel& module, std::string_view name, bool bits);

// The load index of `module`, an element of `nf`.
LoadIndex build_load_index(const NetlistFile& nf, const NetlistModel& module);

// Traces the chain of relay cells from port `in_port` to port `out_port` of `module`,
// using a load index built once by build_load_index(nf, module). `lib` classifies cells
// when given. Throws TraceError with the explanation when the chain is broken.
TraceResult trace_feedthrough(const NetlistFile& nf,
                              const NetlistModel& module,
                              const LoadIndex& loads,
                              std::string_view in_port,
                              std::string_view out_port,
                              const Library* lib);

// Classifications of the cell types met by traces through one netlist file with one
// library: classify_cell runs once per type. Views into `nf` and `lib`, which must
// outlive it. Not for use by several threads at once.
class VerdictCache {
 public:
  struct Entry {
    const NetlistModel* leaf = nullptr;  // the type's module
    const LibCell* lib_cell = nullptr;   // its library cell, when the library has one
    std::optional<CellVerdict> verdict{};
    bool is_flop = false;   // the verdict is a repeater flop
    bool is_latch = false;  // the verdict is a latch
  };

  VerdictCache(const NetlistFile& nf, const Library* lib) : nf_(&nf), lib_(lib) {}
  // The entry of `inst_type`, which must be a module of the netlist file.
  const Entry& of(std::string_view inst_type);
  // The load index of `module`, a sub-module a trace descends into; built once.
  const LoadIndex& loads_of(const NetlistModel& module);

 private:
  const NetlistFile* nf_;
  const Library* lib_;
  static constexpr std::size_t RECENT = 16;
  std::unordered_map<std::string_view, Entry> entries_{};  // node-based: entries stay put
  std::vector<std::pair<std::string_view, const Entry*>> recent_{};  // the first types
  std::string_view last_type_{};
  const Entry* last_ = nullptr;
  std::unordered_map<const NetlistModel*, std::unique_ptr<LoadIndex>> loads_{};
};

// What a successful trace_chain_text found.
struct ChainSummary {
  int flop_count = 0;
  int latch_count = 0;
  std::size_t hop_count = 0;
  std::string_view polarity{};  // POLARITY_INVERTING, POLARITY_NON_INVERTING or UNKNOWN
};

// The same trace as trace_feedthrough, without hop records: classifies cells through
// `cache` (made for `nf` and `lib`) and appends to `hops_text` the part of the chain text
// between the two ports (" -> inst(TYPE) [FLOP]" for each hop, [LATCH] for a latch).
// Throws TraceError as trace_feedthrough does, with `hops_text` then holding part of the
// chain. With `ports_known` the caller vouches that `in_port` names an input and
// `out_port` an output port of `module` (a pair found by discover_pair_views), and they
// are not looked up again.
ChainSummary trace_chain_text(const NetlistFile& nf,
                              const NetlistModel& module,
                              const LoadIndex& loads,
                              std::string_view in_port,
                              std::string_view out_port,
                              const Library* lib,
                              VerdictCache& cache,
                              std::string& hops_text,
                              bool ports_known = false);

// As above, building the load index for this one trace.
TraceResult trace_feedthrough(const NetlistFile& nf,
                              const NetlistModel& module,
                              std::string_view in_port,
                              std::string_view out_port,
                              const Library* lib);

// "in -> inst(TYPE) [FLOP] -> inst(TYPE) [INV] -> out" ([LATCH] for a latch).
std::string format_chain(std::string_view in_port,
                         std::string_view out_port,
                         const std::vector<HopRecord>& hops);

// Pairs input ports named `in_prefix` + suffix with output ports named `out_prefix` +
// the same suffix, in ascending suffix order; the unmatched suffixes sorted ascending.
// With `bits` (a full-syntax file), each bit of a port with a declared range takes part
// on its own, named "ft_in[3]".
PortPairs discover_pairs(const NetlistModel& module,
                         std::string_view in_prefix,
                         std::string_view out_prefix,
                         bool bits = false);

// Same as discover_pairs without a copy of each name: the result views into `module`.
PortPairViews discover_pair_views(const NetlistModel& module,
                                  std::string_view in_prefix,
                                  std::string_view out_prefix,
                                  bool bits = false);

// One library holding every cell of `libs`, named by `name`: a cell found in several
// libraries takes the cell of the last one, at the position where it first appeared.
Library merge_libraries(std::span<const std::shared_ptr<const Library>> libs,
                        std::string name);

}  // namespace tavrin
