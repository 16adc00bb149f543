#include <algorithm>
#include <unordered_set>

#include "checks/def_cell_lib.h"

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

FeedthroughTraces trace_feedthroughs(const DefFile& d,
                                     std::span<const Feedthrough> feedthroughs,
                                     const HopNetIndex& hops) {
  FeedthroughTraces traces;
  traces.items.reserve(feedthroughs.size());
  // The pins found by discovery in this very model need no look-up.
  const auto pin_of = [&d](const Pin* found, std::string_view name) {
    return d.pins.holds(found) ? found : d.pins.find(name);
  };
  for (const Feedthrough& ft : feedthroughs) {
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

bool is_repeater_flop(const RelayCell& cell, const CellTypeTable& types) {
  return cell.component != nullptr && types.is_flop(cell.component->cell_type);
}

}  // namespace tavrin
