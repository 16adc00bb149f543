#include <algorithm>
#include <unordered_set>

#include "checks/def_cell_lib.h"
#include "common/parallel.h"

namespace tavrin {

namespace {

// Appends the relay cells of `nets` (null entries skipped) to `cells`, from `first` on.
template <class Nets, class Cells>
void append_relay_cells(const DefFile& d,
                        const Nets& nets,
                        Cells& cells,
                        std::size_t first) {
  // Chains are short: a linear look-up is fastest until one grows long.
  constexpr std::size_t LINEAR_LIMIT = 32;
  std::unordered_set<std::string_view> seen;
  const auto already_seen = [&](std::string_view inst) {
    if (cells.size() - first < LINEAR_LIMIT) {
      return std::any_of(cells.begin() + static_cast<std::ptrdiff_t>(first), cells.end(),
                         [&](const RelayCell& c) { return c.inst == inst; });
    }
    if (seen.empty()) {
      for (std::size_t i = first; i < cells.size(); ++i) seen.insert(cells[i].inst);
    }
    return seen.contains(inst);
  };
  for (const Net* net : nets) {
    if (net == nullptr)
      continue;
    for (const Connection& conn : d.connections_of(*net)) {
      if (conn.is_pin() || already_seen(conn.inst))
        continue;
      cells.push_back({.inst = conn.inst, .component = d.components.find(conn.inst)});
      if (!seen.empty())
        seen.insert(conn.inst);
    }
  }
}

}  // namespace

std::vector<RelayCell> trace_relay_cells(
    const DefFile& d, std::span<const std::string_view> hop_net_names) {
  std::vector<const Net*> nets;
  for (const std::string_view name : hop_net_names) nets.push_back(d.nets.find(name));
  std::vector<RelayCell> cells;
  append_relay_cells(d, nets, cells, 0);
  return cells;
}

std::vector<RelayCell> trace_relay_cells(const DefFile& d,
                                         std::span<const Net* const> hop_nets) {
  std::vector<RelayCell> cells;
  append_relay_cells(d, hop_nets, cells, 0);
  return cells;
}

namespace {

// The traces of feedthroughs[begin, end), with offsets into their own lists.
FeedthroughTraces trace_range(const DefFile& d,
                              std::span<const Feedthrough> feedthroughs,
                              const HopNetIndex& hops) {
  FeedthroughTraces traces;
  traces.items.reserve(feedthroughs.size());
  // The pins found by discovery in this very model need no look-up.
  const auto pin_of = [&d](const Pin* found, std::string_view name) {
    return d.pins.holds(found) ? found : d.pins.find(name);
  };
  // Each feedthrough's look-ups miss the cache: the index slots of the one a few places
  // ahead are asked for while this one is traced.
  constexpr std::size_t AHEAD = 8;
  for (std::size_t i = 0; i < feedthroughs.size(); ++i) {
    if (i + AHEAD < feedthroughs.size()) {
      const Feedthrough& next = feedthroughs[i + AHEAD];
      hops.prefetch(next.id);
      if (!d.pins.holds(next.in_record))
        d.pins.prefetch(NameIndex::hash_of(next.in_pin));
      if (!d.pins.holds(next.out_record))
        d.pins.prefetch(NameIndex::hash_of(next.out_pin));
    }
    const Feedthrough& ft = feedthroughs[i];
    TracedFeedthrough t;
    t.in_pin = pin_of(ft.in_record, ft.in_pin);
    t.out_pin = pin_of(ft.out_record, ft.out_pin);
    const std::span<const Net* const> nets = hops.find_nets(ft.id);
    t.hop_begin = static_cast<std::uint32_t>(traces.hop_nets.size());
    t.hop_count = static_cast<std::uint32_t>(nets.size());
    traces.hop_nets.insert(traces.hop_nets.end(), nets.begin(), nets.end());
    t.relay_begin = static_cast<std::uint32_t>(traces.relays.size());
    append_relay_cells(d, nets, traces.relays, traces.relays.size());
    t.relay_count = static_cast<std::uint32_t>(traces.relays.size() - t.relay_begin);
    traces.items.push_back(t);
  }
  return traces;
}

}  // namespace

// Tracing is look-ups in the model's name indexes, which wait on memory more than they
// compute: the feedthroughs are cut into runs traced on `jobs` threads, and the runs'
// lists joined in order (the same lists as one run gives).
FeedthroughTraces trace_feedthroughs(const DefFile& d,
                                     std::span<const Feedthrough> feedthroughs,
                                     const HopNetIndex& hops,
                                     unsigned jobs) {
  constexpr std::size_t MIN_PER_RUN = 4096;
  const std::size_t runs =
      std::min<std::size_t>(std::max(jobs, 1U), feedthroughs.size() / MIN_PER_RUN + 1);
  if (runs <= 1)
    return trace_range(d, feedthroughs, hops);
  const std::size_t per_run = (feedthroughs.size() + runs - 1) / runs;
  std::vector<FeedthroughTraces> parts = parallel_map(runs, jobs, [&](std::size_t k) {
    const std::size_t begin = std::min(feedthroughs.size(), k * per_run);
    const std::size_t count = std::min(per_run, feedthroughs.size() - begin);
    return trace_range(d, feedthroughs.subspan(begin, count), hops);
  });
  FeedthroughTraces traces;
  std::size_t n_items = 0, n_hops = 0, n_relays = 0;
  for (const FeedthroughTraces& p : parts) {
    n_items += p.items.size();
    n_hops += p.hop_nets.size();
    n_relays += p.relays.size();
  }
  traces.items.reserve(n_items);
  traces.hop_nets.reserve(n_hops);
  traces.relays.reserve(n_relays);
  for (const FeedthroughTraces& p : parts) {
    const auto hop_offset = static_cast<std::uint32_t>(traces.hop_nets.size());
    const auto relay_offset = static_cast<std::uint32_t>(traces.relays.size());
    for (TracedFeedthrough t : p.items) {
      t.hop_begin += hop_offset;
      t.relay_begin += relay_offset;
      traces.items.push_back(t);
    }
    traces.hop_nets.insert(traces.hop_nets.end(), p.hop_nets.begin(), p.hop_nets.end());
    traces.relays.insert(traces.relays.end(), p.relays.begin(), p.relays.end());
  }
  return traces;
}

bool is_repeater_flop(const RelayCell& cell, const CellTypeTable& types) {
  return cell.component != nullptr && types.is_flop(cell.component->cell_type);
}

}  // namespace tavrin
