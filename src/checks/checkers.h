#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/name_index.h"
#include "common/ordered_map.h"
#include "readers/netlist_model.h"

namespace tavrin {

// Connectivity checks over a parsed netlist. Every container module (a module with at
// least one instance) is checked in its own scope. Checks never throw: every oddity of
// the netlist becomes a Finding.

// Substring that marks a port as part of a declared feedthrough pin pair.
inline constexpr std::string_view DEFAULT_FEEDTHROUGH_PATTERN = "rtl_feedthrough";

// One result of a check.
struct Finding {
  std::string severity{};  // "ERROR", "WARNING" or "INFO"
  std::string check{};     // e.g. "undriven_nets"
  std::string net{};
  std::string instance{};
  std::string port{};
  int line = 0;  // netlist line; 0 means no line
  std::string message{};
  std::string module{};  // container module whose scope produced it

  friend bool operator==(const Finding&, const Finding&) = default;
};

// The fields of one finding as views: into the model, or into reusable text.
struct FindingView {
  std::string_view severity{};
  std::string_view check{};
  std::string_view net{};
  std::string_view instance{};
  std::string_view port{};
  int line = 0;
  std::string_view message{};
  std::string_view module{};
};

// The checks, in the order of the report (summary, sections, JSON summary).
enum class CheckKind : std::uint8_t {
  floating_input_ports,
  undriven_nets,
  multiply_driven_nets,
  dangling_nets,
  unconnected_top_ports,
  fanout_violations,
  feedthrough_loops,
  unknown_leaf_ports,
};
inline constexpr std::size_t CHECK_KIND_COUNT = 8;
inline constexpr std::string_view CHECK_NAMES[CHECK_KIND_COUNT] = {
    "floating_input_ports", "undriven_nets",         "multiply_driven_nets",
    "dangling_nets",        "unconnected_top_ports", "fanout_violations",
    "feedthrough_loops",    "unknown_leaf_ports"};
inline constexpr std::string_view CHECK_SEVERITIES[CHECK_KIND_COUNT] = {
    "ERROR", "ERROR", "ERROR", "WARNING", "WARNING", "ERROR", "ERROR", "INFO"};

// The name of a check ("undriven_nets") and its severity ("ERROR").
std::string_view check_name(CheckKind kind);
inline std::string_view check_severity(CheckKind kind) {
  return CHECK_SEVERITIES[static_cast<std::size_t>(kind)];
}

// "[{severity}] {check}{ [module]}: {loc}{ (line N)} -- {message}", where loc is
// "instance.port" when both are set, else the instance, else the net.
std::string finding_text(const Finding& f);
// Appends the text form of `f` to `out`.
void append_finding_text(std::string& out, const FindingView& f);

// Sort rank of a severity: ERROR 0, WARNING 1, INFO 2, anything else 9.
int severity_rank(std::string_view severity);

// A connection value as segments: floating gives none, a plain name one whole-net
// segment, a segment list itself.
ConnSegments conn_segments(const ConnValue& conn);

// Direction of port `pin` on the module instantiated by `inst`, or nullopt when that
// module is not in `nf` or has no such port.
std::optional<std::string_view> leaf_port_dir(const NetlistFile& nf,
                                              const Instance& inst,
                                              std::string_view pin);

// "" without a range, "[hi]" when hi equals lo, else "[hi:lo]".
std::string bit_range_str(std::optional<long long> hi, std::optional<long long> lo);

class NetGraph;
namespace detail {
// Builds the graph of `module` into `graph` (made for that module); the pins whose
// direction is unknown go to `unknown` as (instance index, connection position).
void build_graph_into(const NetlistFile& nf,
                      const NetlistModel& module,
                      NetGraph& graph,
                      std::vector<std::pair<std::uint32_t, std::uint32_t>>& unknown);
}  // namespace detail

// Windows compilers lay out bit-fields of different types one after the other; GraphEntry
// asks for the packed layout there too.
#if defined(_WIN32) && defined(__GNUC__) && !defined(__clang__)
#define TAVRIN_PACKED_BIT_FIELDS __attribute__((gcc_struct))
#else
#define TAVRIN_PACKED_BIT_FIELDS
#endif

// One driver or load of a net, kept as a reference into the module.
struct TAVRIN_PACKED_BIT_FIELDS GraphEntry {
  enum class Kind : std::uint8_t {
    TopInput,     // driver "top-level input port {port}"
    TopInout,     // driver "top-level inout port {port}"
    TopOutput,    // load ("TOP", port); also the load of an inout port
    InstancePin,  // driver "{instance}.{pin}" / load (instance, pin)
    AssignStmt,   // driver "assign {lhs} = {rhs}" / load ("assign", lhs)
  };
  // Eight bytes: a graph holds one entry per driver and per load.
  Kind kind : 8 = Kind::InstancePin;
  std::uint64_t item : 32 = 0;  // port position, instance index or assign index
  std::uint64_t pin : 24 = 0;   // connection position within the instance
};
static_assert(sizeof(GraphEntry) == 8);
// The most connections an instance may have for its pins to be kept in a GraphEntry.
inline constexpr std::uint32_t MAX_GRAPH_PINS = std::uint32_t{1} << 24;

// The driver/load graph of one module. Nets are numbered in order of first appearance;
// a net is present only when it has at least one driver or load.
class NetGraph {
 public:
  NetGraph() = default;
  explicit NetGraph(const NetlistModel& module) : module_(&module) {}

  std::size_t net_count() const { return net_names_.size(); }
  std::string_view net_name(std::uint32_t id) const { return net_names_[id]; }
  // Id of the net named `name`, or nullopt when it has no driver and no load. A scan
  // of every name: the graph keeps no name table once built.
  std::optional<std::uint32_t> find_net(std::string_view name) const;

  std::span<const GraphEntry> drivers(std::uint32_t id) const;
  std::span<const GraphEntry> loads(std::uint32_t id) const;
  // The netlist line of an entry: of its instance or assign statement; 0 for a port.
  int line_of(const GraphEntry& e) const;

  // The source text of a driver entry ("u1.Y", "top-level input port a", ...).
  std::string source_text(const GraphEntry& e) const;
  // The instance and pin of a load entry ("TOP"/port, "assign"/lhs, instance/pin).
  std::string_view sink_instance(const GraphEntry& e) const;
  std::string_view sink_pin(const GraphEntry& e) const;
  // "{instance}.{pin}" of a load entry.
  std::string sink_text(const GraphEntry& e) const;
  // Append source_text(e) / sink_text(e) to `out`.
  void append_source_text(std::string& out, const GraphEntry& e) const;
  void append_sink_text(std::string& out, const GraphEntry& e) const;
  // Read ahead of rendering, so that the cache holds it: the name and list bounds of
  // net `id`; the driver and load entries of `id` (at most `most` of each) and the
  // name's characters; the record an entry names; that record's names. No effect on
  // any result.
  void prefetch_net(std::uint32_t id) const;
  void prefetch_lists(std::uint32_t id, std::size_t most) const;
  void prefetch_record(const GraphEntry& e) const;
  void prefetch_record_names(const GraphEntry& e) const;

 private:
  const NetlistModel* module_ = nullptr;
  LargeVector<std::string_view> net_names_{};
  std::vector<std::uint32_t> driver_offsets_{};
  std::vector<GraphEntry> driver_entries_{};
  std::vector<std::uint32_t> load_offsets_{};
  std::vector<GraphEntry> load_entries_{};
  // Owns the names of the bit nets of a full-syntax model ("bus[3]").
  std::unordered_set<std::string> bit_names_{};

  friend void detail::build_graph_into(
      const NetlistFile& nf,
      const NetlistModel& module,
      NetGraph& graph,
      std::vector<std::pair<std::uint32_t, std::uint32_t>>& unknown);
};

// The graph of `module` and the unknown_leaf_ports findings made while building it.
struct NetGraphResult {
  NetGraph graph{};
  std::vector<Finding> unknown_leaf_ports{};
};

// A full-syntax model names at most this many bit nets for each byte of its netlist
// text, and may always name MIN_BIT_NET_BUDGET: bounds the cost of wide buses connected
// by name many times over.
inline constexpr std::uint64_t BIT_NETS_PER_BYTE = 64;
inline constexpr std::uint64_t MIN_BIT_NET_BUDGET = std::uint64_t{1} << 20;

// Throws std::length_error ("full syntax: the buses of this netlist expand to {n} bit
// nets, more than the {limit} allowed for its {bytes} bytes ...") when the modules with
// instances of a full-syntax `nf` name more bit nets than its text allows. Counts
// without naming a net, so a refused netlist costs no more than reading it.
void check_bit_net_budget(const NetlistFile& nf);

// Builds the driver/load graph of `module` (a module of `nf`, which must outlive the
// result): top ports, then instance pins by their declared directions, then assigns.
NetGraphResult build_net_graph(const NetlistFile& nf, const NetlistModel& module);

// Each check returns its findings with `module` left empty.
std::vector<Finding> check_floating_input_ports(const NetlistModel& module);
std::vector<Finding> check_undriven_nets(const NetGraph& graph);
std::vector<Finding> check_multiply_driven_nets(const NetGraph& graph);
std::vector<Finding> check_dangling_nets(const NetGraph& graph);
std::vector<Finding> check_unconnected_top_ports(const NetlistModel& module);
std::vector<Finding> check_fanout_violations(const NetGraph& graph, long long max_loads);
std::vector<Finding> check_feedthrough_loops(const NetlistFile& nf,
                                             const NetlistModel& module,
                                             std::string_view feedthrough_pattern);

// (in port, out port) pairs.
using FeedthroughPinPairs = std::vector<std::pair<std::string_view, std::string_view>>;

// Declared feedthrough pin pairs of every module of `nf` that has any: an input port
// "..._in" and an output port "..._out" on the same base name, both containing
// `pattern`, in the declaration order of the in ports. Empty when `pattern` is empty.
OrderedMap<std::string_view, FeedthroughPinPairs> feedthrough_pin_pairs(
    const NetlistFile& nf, std::string_view pattern);

// Every finding of a netlist kept as small records in the sorted order of
// run_all_checks, with the graphs they refer to; a finding's text is made only when it
// is rendered. The NetlistFile must outlive the set.
class FindingSet {
 public:
  struct Ref {
    std::uint32_t scope = 0;  // module checked
    std::uint32_t item = 0;   // net id, instance index, port position or loop index
    std::uint32_t pin = 0;    // connection position within the instance
    CheckKind check = CheckKind::floating_input_ports;
  };
  // Reusable text for render().
  struct Scratch {
    struct Text {
      std::string net{};
      std::string instance{};
      std::string port{};
      std::string message{};
    } text{};
  };

  std::size_t size() const { return refs_.size(); }
  CheckKind check(std::size_t i) const { return refs_[i].check; }
  // The fields of finding i, valid until `scratch` is used again.
  FindingView render(std::size_t i, Scratch& scratch) const;
  // Reads ahead what rendering the findings at `positions` reads, a few dozen findings
  // at a time, so that the reads of several findings overlap. No effect on any result.
  void prefetch(std::span<const std::uint32_t> positions) const;
  // Number of findings per check, in CheckKind order.
  const std::array<std::size_t, CHECK_KIND_COUNT>& counts() const { return counts_; }
  // Number of findings of a severity ("ERROR", ...).
  std::size_t severity_count(std::string_view severity) const;

 private:
  struct Scope {
    std::string_view name{};
    const NetlistModel* module = nullptr;
    NetGraph graph{};
    std::vector<Finding> loops{};
  };
  friend FindingSet collect_findings(const NetlistFile&,
                                     std::string_view,
                                     long long,
                                     unsigned);

  const NetlistFile* nf_ = nullptr;
  std::vector<std::unique_ptr<Scope>> scopes_{};
  std::vector<Ref> refs_{};
  std::array<std::size_t, CHECK_KIND_COUNT> counts_{};
};

// Runs every check like run_all_checks, keeping the findings as a FindingSet. With
// `jobs` 2 or more, the checks that read the module only run on a second thread while
// the graph is built; the set is the same whatever `jobs`.
FindingSet collect_findings(
    const NetlistFile& nf,
    std::string_view feedthrough_pattern = DEFAULT_FEEDTHROUGH_PATTERN,
    long long fanout_max_loads = 1,
    unsigned jobs = 1);

// Runs every check on every container module of `nf` in map order, stamps each
// finding with its module, and returns them sorted by (severity rank, check, module,
// net or else instance), stable. An empty `feedthrough_pattern` switches loop
// detection off.
std::vector<Finding> run_all_checks(
    const NetlistFile& nf,
    std::string_view feedthrough_pattern = DEFAULT_FEEDTHROUGH_PATTERN,
    long long fanout_max_loads = 1);

// One line per instance type that no module of `nf` declares (neither the netlist nor a
// library), in order of first use: "note: {path}: cell type 'X' is declared neither in
// the netlist nor in a library: 1,204 instance(s), 4,816 connected pin(s) not
// checked". Its pins are each an unknown_leaf_ports finding as well.
std::vector<std::string> missing_cell_type_notes(const NetlistFile& nf,
                                                 std::string_view path);

}  // namespace tavrin
