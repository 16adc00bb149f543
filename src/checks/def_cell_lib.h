#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/name_index.h"
#include "common/parallel.h"
#include "common/user_regex.h"
#include "readers/def_model.h"

namespace tavrin {

// Width of one placement site and height of every cell row, microns.
inline constexpr double SITE_WIDTH_UM = 0.2;
inline constexpr double HEIGHT_UM = 2.0;

// One row of the physical cell table. `width_um` is `sites` x SITE_WIDTH_UM in double
// precision (3 sites give 0.6000000000000001).
struct CellInfo {
  std::string_view name{};
  int sites = 0;
  double width_um = 0.0;
  double height_um = HEIGHT_UM;
  bool is_flop = false;
};

constexpr CellInfo cell_row(std::string_view name, int sites, bool is_flop) {
  return CellInfo{name, sites, sites * SITE_WIDTH_UM, HEIGHT_UM, is_flop};
}

// The physical cell table: footprints and the flop/combinational split of the cells the
// designs are built from, in table order. DFFX1 and DFFX2 are the flops.
inline constexpr std::array<CellInfo, 13> CELL_LIB = {
    cell_row("INVX1", 2, false),   cell_row("INVX2", 3, false),
    cell_row("BUFX1", 3, false),   cell_row("BUFX2", 4, false),
    cell_row("AND2X1", 4, false),  cell_row("NAND2X1", 3, false),
    cell_row("OR2X1", 4, false),   cell_row("NOR2X1", 3, false),
    cell_row("XOR2X1", 5, false),  cell_row("MUX2X1", 6, false),
    cell_row("AOI21X1", 4, false), cell_row("DFFX1", 8, true),
    cell_row("DFFX2", 10, true),
};

// Footprint used for a cell type missing from the table, microns.
inline constexpr double DEFAULT_CELL_WIDTH_UM = 0.4;
inline constexpr double DEFAULT_CELL_HEIGHT_UM = 2.0;

// The table row of `cell_type` (exact, case-sensitive), or nullptr.
const CellInfo* find_cell_info(std::string_view cell_type);

// Whether a cell type is a flip-flop: the table's answer for its cells; otherwise a
// name that, upper-cased, contains "DFF" or "FLOP" or ends with "FF".
bool is_flop_cell(std::string_view cell_type);

// One cell type of a design, looked up in the cell table once.
struct CellType {
  std::string_view name{};
  bool flop = false;               // is_flop_cell(name)
  const CellInfo* info = nullptr;  // find_cell_info(name)
  long long components = 0;        // components of this type (count_components)
};

// The distinct cell types of one def-checks run, numbered in order of first look-up.
// One table is built per run, from the models' components, before the checks start;
// every check, the viewer data and the picture look the types of their cells up in it,
// so each type is classified once however many cells it has. The names are views: they
// must outlive the table.
class CellTypeTable {
 public:
  // The number of `name`, added at the end when it is new.
  std::uint32_t number(std::string_view name) {
    std::uint32_t i = recent_.find(name, types_);
    if (i != NameIndex::NOT_FOUND)
      return i;
    const auto key_at = [this](std::uint32_t k) { return types_[k].name; };
    i = index_.find_or_insert(name, static_cast<std::uint32_t>(types_.size()), key_at);
    if (i == NameIndex::NOT_FOUND) {
      i = static_cast<std::uint32_t>(types_.size());
      types_.push_back(
          {.name = name, .flop = is_flop_cell(name), .info = find_cell_info(name)});
    }
    recent_.remember(i);
    return i;
  }
  // The type of `name` (added when new); the reference stays valid as types are added.
  const CellType& get(std::string_view name) { return types_[number(name)]; }
  // The number of `name`, or NameIndex::NOT_FOUND; adds nothing, so several threads may
  // look up in a table that no longer grows.
  std::uint32_t find(std::string_view name) const {
    return index_.find(name, [this](std::uint32_t k) { return types_[k].name; });
  }
  // Whether `name` is a flop type: the table's answer, or is_flop_cell for a type the
  // table lacks.
  bool is_flop(std::string_view name) const {
    const std::uint32_t i = find(name);
    return i != NameIndex::NOT_FOUND ? types_[i].flop : is_flop_cell(name);
  }
  // Numbers the cell types of the components of `d` and counts the components of each
  // type (CellType::components); called once per run, for the placement model.
  void count_components(const DefFile& d);

  const CellType& operator[](std::uint32_t i) const { return types_[i]; }
  std::size_t size() const { return types_.size(); }

  // The few types met most recently, compared before the index is searched: designs use
  // few cell types, often interleaved. One per thread (see CellTypeLookup).
  class Recent {
   public:
    std::uint32_t find(std::string_view name, const std::deque<CellType>& types) const {
      for (const std::uint32_t r : numbers_) {
        if (r != NameIndex::NOT_FOUND && same_name(types[r].name, name))
          return r;
      }
      return NameIndex::NOT_FOUND;
    }
    void remember(std::uint32_t i) {
      std::copy_backward(numbers_.begin(), numbers_.end() - 1, numbers_.end());
      numbers_.front() = i;
    }

   private:
    std::array<std::uint32_t, 4> numbers_{NameIndex::NOT_FOUND, NameIndex::NOT_FOUND,
                                          NameIndex::NOT_FOUND, NameIndex::NOT_FOUND};
  };

 private:
  friend class CellTypeLookup;

  std::deque<CellType> types_{};
  NameIndex index_{};
  Recent recent_{};
};

// Look-ups in a run's table once it is built, with a memory of recent types of their
// own: each thread of the checks and each report writer has one.
class CellTypeLookup {
 public:
  explicit CellTypeLookup(const CellTypeTable& table) : table_(table) {}

  // The number of `name` in the table, or NameIndex::NOT_FOUND.
  std::uint32_t number(std::string_view name) {
    std::uint32_t i = recent_.find(name, table_.types_);
    if (i != NameIndex::NOT_FOUND)
      return i;
    i = table_.find(name);
    if (i != NameIndex::NOT_FOUND)
      recent_.remember(i);
    return i;
  }
  // Whether `name` is a flop type (is_flop_cell for a type the table lacks).
  bool is_flop(std::string_view name) {
    const std::uint32_t i = number(name);
    return i != NameIndex::NOT_FOUND ? table_[i].flop : is_flop_cell(name);
  }
  const CellTypeTable& table() const { return table_; }

 private:
  const CellTypeTable& table_;
  CellTypeTable::Recent recent_{};
};

// A length in DBU or a sum of lengths: 128 bits, so that the distance between any two
// points of a design, and any sum of such distances, is exact.
__extension__ typedef __int128 DbuLength;

// |x1 - x2| + |y1 - y2|, exact.
DbuLength manhattan(DefPoint p1, DefPoint p2);

// Sum of manhattan(p1, p2) over `route` (0 when empty), exact.
DbuLength route_length(std::span<const RouteSeg> route);

// The die edge nearest to (x, y): 'N', 'S', 'E' or 'W'; ties prefer N, then S, E, W.
char pin_side(long long x, long long y, const DieArea& die_area);

// A feedthrough: entry pin `<id>_in` and exit pin `<id>_out`. Views into the model;
// discovery also keeps the two pin records of the model it was run on.
struct Feedthrough {
  std::string_view id{};
  std::string_view in_pin{};
  std::string_view out_pin{};
  const Pin* in_record = nullptr;
  const Pin* out_record = nullptr;
};

// Feedthrough discovery: paired ids in `feedthroughs` and the ids that have only an
// entry pin or only an exit pin; all three in ascending id order.
struct FeedthroughSet {
  LargeVector<Feedthrough> feedthroughs{};
  std::vector<std::string_view> only_in{};
  std::vector<std::string_view> only_out{};
};

// Finds the feedthroughs of `d` from pin names `<id>_in` / `<id>_out` (the id is
// everything before the last such suffix). With `filter`, ids in which it is not found
// anywhere are dropped.
FeedthroughSet discover_feedthroughs(const DefFile& d, const UserRegex* filter);

// The hop nets `<id>_h<digits>` of every feedthrough id of one model, built once so that
// each look-up is cheap.
class HopNetIndex {
 public:
  explicit HopNetIndex(const DefFile& d);

  // The hop net names of `id` in hop order: by the number the digits make, equal numbers
  // by net name.
  std::vector<std::string_view> find(std::string_view id) const;
  // The same hop nets as records of the model the index was built from.
  std::span<const Net* const> find_nets(std::string_view id) const;
  // Asks for the index slot of `id` to be fetched, ahead of a find (a hint).
  void prefetch(std::string_view id) const {
    index_.prefetch_slot(NameIndex::hash_of(id));
  }

 private:
  struct Group {
    std::string_view id{};
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
  };
  std::uint32_t group_of(std::string_view id) const;

  LargeVector<Group> groups_{};
  NameIndex index_{};
  LargeVector<const Net*> nets_{};
};

// The feedthroughs of one run by id, built once and shared by the run's models: the
// hop nets of each model are matched to their feedthrough through it.
class FeedthroughIds {
 public:
  explicit FeedthroughIds(std::span<const Feedthrough> feedthroughs);
  // The place of feedthrough `id` in the list, or NameIndex::NOT_FOUND.
  std::uint32_t find(std::string_view id) const {
    return index_.find(id, [this](std::uint32_t i) { return feedthroughs_[i].id; });
  }
  std::span<const Feedthrough> feedthroughs() const { return feedthroughs_; }

 private:
  std::span<const Feedthrough> feedthroughs_{};
  NameIndex index_{};
};

// The hop nets of every feedthrough of a list in one model: those of feedthrough i are
// nets[begin[i], begin[i + 1]), in hop order (as HopNetIndex::find_nets gives them).
struct FeedthroughHopNets {
  LargeVector<std::uint32_t> begin{};  // one entry per feedthrough and one more
  LargeVector<const Net*> nets{};
};

// The hop nets in `d` of every feedthrough of `ids`, found on up to `jobs` threads; the
// same for every `jobs`.
FeedthroughHopNets find_feedthrough_hops(const DefFile& d,
                                         const FeedthroughIds& ids,
                                         unsigned jobs = 1);

// The hop nets of feedthrough `id` in `d`, in hop order (builds an index; use
// HopNetIndex when looking up many ids).
std::vector<std::string_view> find_hop_nets(const DefFile& d, std::string_view id);

// A relay cell: the instance and its component record in the model (nullptr when the
// instance has none, so its cell type is unknown).
struct RelayCell {
  std::string_view inst{};
  const Component* component = nullptr;
};

// Every distinct instance the given hop nets touch, in order of first appearance (hop
// nets in the order given, connections in the order written). Names that are not nets
// of `d` are skipped; PIN connections are passed over.
std::vector<RelayCell> trace_relay_cells(const DefFile& d,
                                         std::span<const std::string_view> hop_net_names);

// The relay cells of the given hop nets, as trace_relay_cells gives them.
std::vector<RelayCell> trace_relay_cells(const DefFile& d,
                                         std::span<const Net* const> hop_nets);

// Each feedthrough of one model resolved once: its pins, hop nets and relay cells.
struct TracedFeedthrough {
  const Pin* in_pin = nullptr;  // nullptr when the model has no such pin
  const Pin* out_pin = nullptr;
  std::uint32_t hop_begin = 0;  // into FeedthroughTraces::hop_nets
  std::uint32_t hop_count = 0;
  std::uint32_t relay_begin = 0;  // into FeedthroughTraces::relays
  std::uint32_t relay_count = 0;
};

// The traces of a list of feedthroughs in one model, in the same order.
struct FeedthroughTraces {
  LargeVector<TracedFeedthrough> items{};
  LargeVector<const Net*> hop_nets{};
  LargeVector<RelayCell> relays{};

  std::span<const Net* const> hops_of(const TracedFeedthrough& t) const {
    return {hop_nets.data() + t.hop_begin, t.hop_count};
  }
  std::span<const RelayCell> relays_of(const TracedFeedthrough& t) const {
    return {relays.data() + t.relay_begin, t.relay_count};
  }
};

// Resolves every feedthrough of `feedthroughs` in `d` (whose hop nets `hops` indexes),
// on up to `jobs` threads; the traces are the same for every `jobs`.
FeedthroughTraces trace_feedthroughs(const DefFile& d,
                                     std::span<const Feedthrough> feedthroughs,
                                     const HopNetIndex& hops,
                                     unsigned jobs = 1);

// The same traces, with the hop nets of each feedthrough found by matching every net of
// `d` to the feedthrough its name gives through `ids` (no index of the model's hop
// groups is built).
FeedthroughTraces trace_feedthroughs(const DefFile& d,
                                     const FeedthroughIds& ids,
                                     unsigned jobs = 1);

// Shown the relay cells of feedthrough `i` by the tracing run `run` (below `jobs`,
// each run on one thread), for a check that needs them only once.
using RelayVisitor =
    std::function<void(std::size_t run, std::size_t i, std::span<const RelayCell> cells)>;

// The same traces without their relay cells (the relay lists stay empty): each
// feedthrough's cells are shown to `visit` instead, once, while it is traced.
FeedthroughTraces trace_feedthroughs(const DefFile& d,
                                     const FeedthroughIds& ids,
                                     unsigned jobs,
                                     const RelayVisitor& visit);

namespace detail {

// How many runs of at least `min_per_run` items (one at least) `count` items are cut
// into for `jobs` threads.
inline std::size_t run_count(std::size_t count, std::size_t min_per_run, unsigned jobs) {
  return std::min<std::size_t>(std::max(jobs, 1U), count / min_per_run + 1);
}

// Calls `run(k, begin, end)` for the runs k of [0, count) cut as run_count says, on up
// to `jobs` threads (parallel_for).
template <class Run>
void for_each_run(std::size_t count,
                  std::size_t min_per_run,
                  unsigned jobs,
                  const Run& run) {
  const std::size_t runs = run_count(count, min_per_run, jobs);
  const std::size_t per_run = (count + runs - 1) / runs;
  parallel_for(runs, jobs, [&](std::size_t k) {
    const std::size_t begin = std::min(count, k * per_run);
    run(k, begin, std::min(count, begin + per_run));
  });
}

}  // namespace detail

// Whether a relay cell is a repeater flop: it has a component record whose cell type is
// a flop (as `types` classifies it).
bool is_repeater_flop(const RelayCell& cell, const CellTypeTable& types);

}  // namespace tavrin
