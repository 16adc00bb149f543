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
    // Filled once, when the chain reaches 32 cells, from the cells gathered so far. Cells before
    // `first` belong to other chains and stay out.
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
      // Once the set is in use, each new cell must enter it too, or a later connection to that
      // instance would be listed twice.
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

// Traces feedthroughs[begin, end) of `traces.items` (their hop nets already set) in
// `d`, appending their relay cells to `relays` with offsets into it; with a visitor,
// run `run` shows them to it instead.
template <class Relays>
void trace_range(const DefFile& d,
                 std::span<const Feedthrough> feedthroughs,
                 std::size_t begin,
                 std::size_t end,
                 FeedthroughTraces& traces,
                 Relays& relays,
                 const RelayVisitor* visit,
                 std::size_t run) {
  // The pins found by discovery in this very model need no look-up.
  const auto pin_of = [&d](const Pin* found, std::string_view name) {
    return d.pins.holds(found) ? found : d.pins.find(name);
  };
  // Each feedthrough's look-ups miss the cache: the pin and component index slots of
  // the one a few places ahead are asked for while this one is traced.
  constexpr std::size_t AHEAD = 8;
  for (std::size_t i = begin; i < end; ++i) {
    if (i + AHEAD < end) {
      const Feedthrough& next = feedthroughs[i + AHEAD];
      if (!d.pins.holds(next.in_record))
        d.pins.prefetch(NameIndex::hash_of(next.in_pin));
      if (!d.pins.holds(next.out_record))
        d.pins.prefetch(NameIndex::hash_of(next.out_pin));
      for (const Net* net : traces.hops_of(traces.items[i + AHEAD])) {
        for (const Connection& conn : d.connections_of(*net)) {
          if (!conn.is_pin())
            d.components.prefetch(NameIndex::hash_of(conn.inst));
        }
      }
    }
    const Feedthrough& ft = feedthroughs[i];
    TracedFeedthrough& t = traces.items[i];
    t.in_pin = pin_of(ft.in_record, ft.in_pin);
    t.out_pin = pin_of(ft.out_record, ft.out_pin);
    if (visit != nullptr) {
      // The cells are shown to the visitor and not kept: the list is reused.
      relays.clear();
      append_relay_cells(d, traces.hops_of(t), relays, 0);
      (*visit)(run, i, std::span<const RelayCell>(relays));
      continue;
    }
    t.relay_begin = static_cast<std::uint32_t>(relays.size());
    append_relay_cells(d, traces.hops_of(t), relays, relays.size());
    t.relay_count = static_cast<std::uint32_t>(relays.size() - t.relay_begin);
  }
}

// At most this many relay cells for feedthroughs[begin, end): one per instance
// connection of their hop nets.
std::size_t relay_bound(const FeedthroughTraces& traces,
                        std::size_t begin,
                        std::size_t end) {
  std::size_t bound = 0;
  for (std::size_t i = begin; i < end; ++i) {
    for (const Net* net : traces.hops_of(traces.items[i])) bound += net->conn_count;
  }
  return bound;
}

// Tracing is look-ups in the model's name indexes, which wait on memory more than they
// compute: the feedthroughs are cut into runs traced on `jobs` threads, and the runs'
// relay lists joined in order (the same lists as one run gives). Every list is reserved
// for what it can hold: growing would copy it into fresh memory, which costs more than
// the tracing. The first run writes into the joined list itself, reserved for all runs;
// the others into lists of ordinary pages, each given back once it is appended (in
// large pages, each of their last pages would be touched whole: with many runs, as
// much again as the cells).
FeedthroughTraces trace_with_hops(const DefFile& d,
                                  std::span<const Feedthrough> feedthroughs,
                                  FeedthroughHopNets hops,
                                  unsigned jobs,
                                  const RelayVisitor* visit) {
  const std::size_t n = feedthroughs.size();
  FeedthroughTraces traces;
  traces.hop_nets = std::move(hops.nets);
  traces.items.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    traces.items[i] = {.hop_begin = hops.begin[i],
                       .hop_count = hops.begin[i + 1] - hops.begin[i]};
  }
  constexpr std::size_t MIN_PER_RUN = 4096;
  const std::size_t runs = detail::run_count(n, MIN_PER_RUN, jobs);
  if (runs <= 1) {
    // Reserved room that is never written costs address space only.
    LargeVector<RelayCell> scratch;
    LargeVector<RelayCell>& relays = visit != nullptr ? scratch : traces.relays;
    relays.reserve(visit != nullptr ? 0 : relay_bound(traces, 0, n));
    trace_range(d, feedthroughs, 0, n, traces, relays, visit, 0);
    return traces;
  }
  if (visit == nullptr)
    traces.relays.reserve(relay_bound(traces, 0, n));
  std::vector<std::vector<RelayCell>> parts(runs);
  std::vector<std::size_t> run_begin(runs + 1, n);
  detail::for_each_run(
      n, MIN_PER_RUN, jobs, [&](std::size_t k, std::size_t begin, std::size_t end) {
        run_begin[k] = begin;
        if (k == 0 && visit == nullptr) {
          trace_range(d, feedthroughs, begin, end, traces, traces.relays, visit, k);
          return;
        }
        parts[k].reserve(visit != nullptr ? 0 : relay_bound(traces, begin, end));
        trace_range(d, feedthroughs, begin, end, traces, parts[k], visit, k);
      });
  if (visit != nullptr)
    return traces;
  for (std::size_t k = 1; k < runs; ++k) {
    const auto offset = static_cast<std::uint32_t>(traces.relays.size());
    for (std::size_t i = run_begin[k]; i < run_begin[k + 1]; ++i)
      traces.items[i].relay_begin += offset;
    traces.relays.insert(traces.relays.end(), parts[k].begin(), parts[k].end());
    std::vector<RelayCell>().swap(parts[k]);  // given back at once
  }
  return traces;
}

}  // namespace

FeedthroughTraces trace_feedthroughs(const DefFile& d,
                                     std::span<const Feedthrough> feedthroughs,
                                     const HopNetIndex& hops,
                                     unsigned jobs) {
  FeedthroughHopNets by_feedthrough;
  by_feedthrough.begin.reserve(feedthroughs.size() + 1);
  by_feedthrough.begin.push_back(0);
  for (const Feedthrough& ft : feedthroughs) {
    const std::span<const Net* const> nets = hops.find_nets(ft.id);
    by_feedthrough.nets.insert(by_feedthrough.nets.end(), nets.begin(), nets.end());
    by_feedthrough.begin.push_back(
        static_cast<std::uint32_t>(by_feedthrough.nets.size()));
  }
  return trace_with_hops(d, feedthroughs, std::move(by_feedthrough), jobs, nullptr);
}

FeedthroughTraces trace_feedthroughs(const DefFile& d,
                                     const FeedthroughIds& ids,
                                     unsigned jobs) {
  return trace_with_hops(d, ids.feedthroughs(), find_feedthrough_hops(d, ids, jobs), jobs,
                         nullptr);
}

FeedthroughTraces trace_feedthroughs(const DefFile& d,
                                     const FeedthroughIds& ids,
                                     unsigned jobs,
                                     const RelayVisitor& visit) {
  return trace_with_hops(d, ids.feedthroughs(), find_feedthrough_hops(d, ids, jobs), jobs,
                         &visit);
}

bool is_repeater_flop(const RelayCell& cell, const CellTypeTable& types) {
  return cell.component != nullptr && types.is_flop(cell.component->cell_type);
}

}  // namespace tavrin
