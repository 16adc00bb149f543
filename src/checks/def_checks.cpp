#include "checks/def_checks.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "checks/def_report_support.h"
#include "common/parallel.h"

namespace tavrin {

using detail::has_position;
using detail::to_um;

ClosePairCheck check_close_pairs(const DefFile& d,
                                 std::span<const Feedthrough> feedthroughs,
                                 const FeedthroughTraces& traces,
                                 double pct_threshold,
                                 double abs_threshold_um) {
  ClosePairCheck check;
  const DbuLength width = DbuLength{d.die_area[2]} - d.die_area[0];
  const DbuLength height = DbuLength{d.die_area[3]} - d.die_area[1];
  const double pct_limit =
      pct_threshold / 100.0 * static_cast<double>(std::min(width, height));
  const double abs_limit = abs_threshold_um * static_cast<double>(d.units);
  const double effective = std::max(pct_limit, abs_limit);
  const double units = static_cast<double>(d.units);
  check.limits = {.pct_limit_um = pct_limit / units,
                  .abs_limit_um = abs_threshold_um,
                  .effective_limit_um = effective / units};
  check.results.reserve(feedthroughs.size());
  for (std::size_t i = 0; i < feedthroughs.size(); ++i) {
    const Feedthrough& ft = feedthroughs[i];
    const TracedFeedthrough& t = traces.items[i];
    if (!has_position(t.in_pin) || !has_position(t.out_pin)) {
      check.unplaced.push_back(ft.id);
      continue;
    }
    const DbuLength dist = manhattan(*t.in_pin->position, *t.out_pin->position);
    const auto dist_d = static_cast<double>(dist);
    check.results.push_back({.id = ft.id,
                             .dist_dbu = dist,
                             .dist_um = to_um(dist, d.units),
                             .violated = dist_d < effective,
                             .tripped_pct_rule = dist_d < pct_limit,
                             .tripped_abs_rule = dist_d < abs_limit});
  }
  return check;
}

Census check_census(const DefFile& d,
                    std::span<const Feedthrough> feedthroughs,
                    const FeedthroughTraces& traces,
                    const CellTypeTable& types) {
  Census census;
  census.n_feedthroughs = static_cast<long long>(feedthroughs.size());
  struct TypeCount {
    std::string_view type{};
    long long count = 0;
    bool flop = false;
  };
  std::vector<TypeCount> by_type;
  by_type.reserve(types.size());
  for (std::uint32_t i = 0; i < types.size(); ++i) {
    if (types[i].components > 0)
      by_type.push_back(
          {.type = types[i].name, .count = types[i].components, .flop = types[i].flop});
  }
  for (const TypeCount& t : by_type) {
    census.n_stdcells_total += t.count;
    (t.flop ? census.n_stdcells_flop : census.n_stdcells_combo) += t.count;
  }
  std::sort(by_type.begin(), by_type.end(),
            [](const TypeCount& a, const TypeCount& b) { return a.type < b.type; });
  for (const TypeCount& t : by_type) census.by_type.emplace_back(t.type, t.count);

  // Relay instances with a component record are told apart by their place in the
  // component list; the few without one (not placed) by name.
  std::vector<bool> seen_component(d.components.size(), false);
  const Component* const first_component =
      d.components.empty() ? nullptr : &d.components[0];
  std::vector<std::string_view> unplaced;
  NameIndex unplaced_index;
  const auto unplaced_at = [&](std::uint32_t i) { return unplaced[i]; };
  CellTypeLookup flops(types);
  for (const RelayCell& cell : traces.relays) {
    if (cell.component != nullptr) {
      const auto at = static_cast<std::size_t>(cell.component - first_component);
      if (seen_component[at])
        continue;
      seen_component[at] = true;
      ++census.n_relay_cells;
      if (flops.is_flop(cell.component->cell_type))
        ++census.n_repeater_flops;
    } else {
      const auto next = static_cast<std::uint32_t>(unplaced.size());
      if (unplaced_index.find_or_insert(cell.inst, next, unplaced_at) !=
          NameIndex::NOT_FOUND) {
        continue;
      }
      unplaced.push_back(cell.inst);
      ++census.n_relay_cells;
    }
  }
  census.n_relay_combo = census.n_relay_cells - census.n_repeater_flops;
  return census;
}

namespace {

// The relay cells of one feedthrough as check 4 counts them.
struct RelayCount {
  long long cells = 0;
  long long flops = 0;
};

RelayCount count_relays(std::span<const RelayCell> cells, CellTypeLookup& flops) {
  RelayCount count;
  for (const RelayCell& cell : cells) {
    ++count.cells;
    if (cell.component != nullptr && flops.is_flop(cell.component->cell_type))
      ++count.flops;
  }
  return count;
}

// Whether check 4 looks at a traced feedthrough: both its pins have a position.
bool is_checked(const TracedFeedthrough& t) {
  return has_position(t.in_pin) && has_position(t.out_pin);
}

// Check 4 for feedthrough i (its relay cells counted in `count`), or nullopt when an
// entry or exit pin has no position in the routed model.
std::optional<DeviationResult> deviation_of(const DefFile& d_routed,
                                            const Feedthrough& ft,
                                            const FeedthroughTraces& traces,
                                            const TracedFeedthrough& t,
                                            RelayCount count,
                                            double deviation_pct) {
  if (!is_checked(t))
    return std::nullopt;
  DeviationResult r{.id = ft.id};
  r.ideal_dbu = manhattan(*t.in_pin->position, *t.out_pin->position);
  for (const Net* net : traces.hops_of(t)) {
    if (net->route_count == 0) {
      ++r.n_unrouted_hops;
    } else {
      r.actual_dbu += route_length(d_routed.route_of(*net));
    }
  }
  r.n_relay_cells = count.cells;
  r.n_repeater_flops = count.flops;
  r.n_relay_combo = r.n_relay_cells - r.n_repeater_flops;
  r.ideal_um = to_um(r.ideal_dbu, d_routed.units);
  r.actual_um = to_um(r.actual_dbu, d_routed.units);
  if (r.ideal_dbu > 0) {
    r.deviation_pct =
        (static_cast<double>(r.actual_dbu) - static_cast<double>(r.ideal_dbu)) /
        static_cast<double>(r.ideal_dbu) * 100.0;
  } else if (r.actual_dbu == 0) {
    r.deviation_pct = 0.0;
  } else {
    r.deviation_pct = std::numeric_limits<double>::infinity();
  }
  r.violated = r.deviation_pct > deviation_pct;
  return r;
}

// Check 4 with the relay cells of feedthrough i counted in counts[i]. With `jobs` 2 or
// more, runs of feedthroughs are checked on threads: each run first counts its results,
// then writes them at its place in the one result list. That list's fresh pages are
// first touched by the runs, side by side: on one thread, clearing them took longer
// than the check itself.
DeviationCheck deviation_check(const DefFile& d_routed,
                               std::span<const Feedthrough> feedthroughs,
                               const FeedthroughTraces& traces,
                               std::span<const RelayCount> counts,
                               double deviation_pct,
                               unsigned jobs = 1) {
  const auto result_of = [&](std::size_t i) {
    return deviation_of(d_routed, feedthroughs[i], traces, traces.items[i], counts[i],
                        deviation_pct);
  };
  DeviationCheck check;
  constexpr std::size_t MIN_PER_RUN = 4096;
  const std::size_t n = feedthroughs.size();
  if (jobs <= 1 || n < 2 * MIN_PER_RUN) {
    check.results.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (std::optional<DeviationResult> r = result_of(i)) {
        check.results.push_back(*r);
      } else {
        check.unchecked.push_back(feedthroughs[i].id);
      }
    }
    return check;
  }
  const std::size_t runs = detail::run_count(n, MIN_PER_RUN, jobs);
  std::vector<std::vector<std::string_view>> unchecked(runs);
  std::vector<std::size_t> first(runs + 1, 0);  // of each run's results
  const auto count_run = [&](std::size_t k, std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) {
      if (!is_checked(traces.items[i]))
        unchecked[k].push_back(feedthroughs[i].id);
    }
    first[k + 1] = (e - b) - unchecked[k].size();
  };
  detail::for_each_run(n, MIN_PER_RUN, jobs, count_run);
  for (std::size_t k = 0; k < runs; ++k) first[k + 1] += first[k];
  check.results.reserve(first[runs]);
  // The storage is touched before the elements are made in it, each run its own part.
  auto* const storage = reinterpret_cast<unsigned char*>(check.results.data());
  const auto touch_run = [&](std::size_t k, std::size_t, std::size_t) {
    if (first[k + 1] > first[k])
      std::memset(storage + first[k] * sizeof(DeviationResult), 0,
                  (first[k + 1] - first[k]) * sizeof(DeviationResult));
  };
  detail::for_each_run(n, MIN_PER_RUN, jobs, touch_run);
  check.results.resize(first[runs]);
  const auto check_run = [&](std::size_t k, std::size_t b, std::size_t e) {
    std::size_t at = first[k];
    for (std::size_t i = b; i < e; ++i) {
      if (std::optional<DeviationResult> r = result_of(i))
        check.results[at++] = *r;
    }
  };
  detail::for_each_run(n, MIN_PER_RUN, jobs, check_run);
  for (const std::vector<std::string_view>& ids : unchecked)
    check.unchecked.insert(check.unchecked.end(), ids.begin(), ids.end());
  return check;
}

}  // namespace

DeviationCheck check_routing_deviation(const DefFile& d_routed,
                                       std::span<const Feedthrough> feedthroughs,
                                       const FeedthroughTraces& traces,
                                       const CellTypeTable& types,
                                       double deviation_pct) {
  CellTypeLookup flops(types);
  LargeVector<RelayCount> counts;
  counts.reserve(feedthroughs.size());
  for (std::size_t i = 0; i < feedthroughs.size(); ++i)
    counts.push_back(count_relays(traces.relays_of(traces.items[i]), flops));
  return deviation_check(d_routed, feedthroughs, traces, counts, deviation_pct);
}

std::vector<Reversal> find_route_backtracks(std::span<const RouteSeg> route) {
  std::vector<Reversal> found;
  for (std::size_t i = 0; i + 1 < route.size(); ++i) {
    const RouteSeg& s0 = route[i];
    const RouteSeg& s1 = route[i + 1];
    if (!(s0.p2 == s1.p1) || s0.layer != s1.layer)
      continue;
    const DefPoint p0 = s0.p1, p1 = s0.p2, p2 = s1.p2;
    const bool horizontal = p0.y == p1.y && p1.y == p2.y;
    const bool vertical = p0.x == p1.x && p1.x == p2.x;
    if (!horizontal && !vertical)
      continue;
    // Along one axis the dot product is negative exactly when the two legs are non-zero
    // and point in opposite directions.
    const auto sign = [](long long from, long long to) {
      return (to > from) - (to < from);
    };
    const int a = horizontal ? sign(p0.x, p1.x) : sign(p0.y, p1.y);
    const int b = horizontal ? sign(p1.x, p2.x) : sign(p1.y, p2.y);
    if (a * b >= 0)
      continue;
    const DbuLength out = manhattan(p0, p1);
    const DbuLength back = manhattan(p1, p2);
    found.push_back({.seg_index = static_cast<long long>(i),
                     .layer = s0.layer,
                     .p0 = p0,
                     .p1 = p1,
                     .p2 = p2,
                     .out_dbu = out,
                     .back_dbu = back,
                     .wasted_dbu = 2 * std::min(out, back)});
  }
  return found;
}

namespace {

// The results of check 5 for d_routed.nets[begin, end), in net order.
std::vector<BacktrackResult> backtracks_in(const DefFile& d_routed,
                                           std::size_t begin,
                                           std::size_t end) {
  std::vector<BacktrackResult> results;
  for (std::size_t i = begin; i < end; ++i) {
    const Net& net = d_routed.nets[i];
    if (net.route_count < 2)
      continue;
    const std::span<const RouteSeg> route = d_routed.route_of(net);
    std::vector<Reversal> reversals = find_route_backtracks(route);
    if (reversals.empty())
      continue;
    BacktrackResult r{.net = net.name};
    r.n_backtracks = static_cast<long long>(reversals.size());
    for (const Reversal& rev : reversals) r.wasted_dbu += rev.wasted_dbu;
    r.wasted_um = to_um(r.wasted_dbu, d_routed.units);
    r.route_dbu = route_length(route);
    r.route_um = to_um(r.route_dbu, d_routed.units);
    r.backtracks = std::move(reversals);
    results.push_back(std::move(r));
  }
  return results;
}

}  // namespace

// The nets are cut into runs searched on `jobs` threads; the results are sorted by net
// name (unique), so their order does not depend on the runs.
std::vector<BacktrackResult> check_route_backtracks(const DefFile& d_routed,
                                                    unsigned jobs) {
  constexpr std::size_t MIN_NETS_PER_RUN = 16384;
  const std::size_t n = d_routed.nets.size();
  const std::size_t runs =
      std::min<std::size_t>(std::max(jobs, 1U), n / MIN_NETS_PER_RUN + 1);
  std::vector<BacktrackResult> results;
  if (runs <= 1) {
    results = backtracks_in(d_routed, 0, n);
  } else {
    const std::size_t per_run = (n + runs - 1) / runs;
    std::vector<std::vector<BacktrackResult>> parts =
        parallel_map(runs, jobs, [&](std::size_t k) {
          const std::size_t begin = std::min(n, k * per_run);
          return backtracks_in(d_routed, begin, std::min(n, begin + per_run));
        });
    for (std::vector<BacktrackResult>& part : parts)
      results.insert(results.end(), std::make_move_iterator(part.begin()),
                     std::make_move_iterator(part.end()));
  }
  std::sort(
      results.begin(), results.end(),
      [](const BacktrackResult& a, const BacktrackResult& b) { return a.net < b.net; });
  return results;
}

DefCheckRun start_def_checks(const DefFile& d, const UserRegex* filter) {
  DefCheckRun run;
  run.d = &d;
  run.cell_types.count_components(d);
  run.found = discover_feedthroughs(d, filter);
  return run;
}

// Runs `first` here and `second` on a thread of its own at the same time (both here, one
// after the other, when no thread can be had); rethrows what either threw.
template <class First, class Second>
void run_both(const First& first, const Second& second) {
  std::exception_ptr second_error;
  std::thread thread;
  // An exception leaving a thread's function would terminate the program, so it is stored and
  // rethrown on the calling thread.
  const auto guarded_second = [&second, &second_error] {
    try {
      second();
    } catch (...) {
      second_error = std::current_exception();
    }
  };
  try {
    // If the thread cannot be created, `thread` stays non-joinable, which is what later sends
    // `second` down the sequential path.
    thread = std::thread(guarded_second);
  } catch (const std::system_error&) {
  }
  try {
    first();
  } catch (...) {
    // Destroying a joinable thread terminates the program, and the other thread still uses locals
    // of this frame, so it is joined before unwinding. The exception from `first` wins over one
    // stored by `second`.
    if (thread.joinable())
      thread.join();
    throw;
  }
  if (thread.joinable()) {
    thread.join();
  } else {
    guarded_second();
  }
  // The error is read only after the join or the local call, so the two threads never access it at
  // the same time.
  if (second_error)
    std::rethrow_exception(second_error);
}

namespace {

// The checks of the placement model, on `jobs` threads.
// The hop nets of the placement traces are read by the checks of the routed model
// only when it is the placement model: otherwise they are given back at once.
// With `release` (the placement model itself, with a separate routed model to come),
// its nets go as soon as the feedthroughs are traced, before the results are made.
void placement_checks(DefCheckRun& run,
                      const DefCheckOptions& options,
                      unsigned jobs,
                      bool routed_is_placement,
                      DefFile* release = nullptr) {
  const DefFile& d = *run.d;
  if (!run.ids)
    run.ids.emplace(run.found.feedthroughs);
  run.placed_traces = trace_feedthroughs(d, *run.ids, jobs);
  if (!routed_is_placement) {
    LargeVector<const Net*>().swap(run.placed_traces.hop_nets);
    for (TracedFeedthrough& t : run.placed_traces.items) t.hop_begin = t.hop_count = 0;
  }
  if (release != nullptr)
    release_traced_nets(*release);
  run.close = check_close_pairs(d, run.found.feedthroughs, run.placed_traces,
                                options.pct_threshold, options.abs_threshold_um);
  run.census = check_census(d, run.found.feedthroughs, run.placed_traces, run.cell_types);
}

// Checks 4 and 5 on a separate routed model, which touch nothing of the placement
// checks but the feedthrough ids.
// The relay cells of the routed traces are only counted (by each tracing run, with a
// look-up of its own): no report reads them.
// With `release`, the routed model (the same) gives back the parts only the tracing
// reads as soon as the feedthroughs are traced, before the results are made.
void separate_routed_checks(DefCheckRun& run,
                            const DefFile& d_routed,
                            const DefCheckOptions& options,
                            unsigned jobs,
                            DefFile* release = nullptr) {
  std::vector<CellTypeLookup> flops(std::max(jobs, 1U), CellTypeLookup(run.cell_types));
  LargeVector<RelayCount> counts;
  counts.resize(run.found.feedthroughs.size());
  run.routed_traces = trace_feedthroughs(
      d_routed, *run.ids, jobs,
      [&](std::size_t k, std::size_t i, std::span<const RelayCell> cells) {
        counts[i] = count_relays(cells, flops[k]);
      });
  if (release != nullptr)
    release_traced_components(*release);
  run.deviation = deviation_check(d_routed, run.found.feedthroughs, run.routed_traces,
                                  counts, options.deviation_pct, jobs);
  run.backtracks = check_route_backtracks(d_routed, jobs);
}

// Gives back what no report reads of the traces once every check is done (see
// DefCheckRun): the model's memory peaks while the reports are written.
void drop_traced_lists(DefCheckRun& run) {
  run.ids.reset();
  if (run.d_routed != run.d && !run.placed_traces.hop_nets.empty()) {
    LargeVector<const Net*>().swap(run.placed_traces.hop_nets);
    for (TracedFeedthrough& t : run.placed_traces.items) t.hop_begin = t.hop_count = 0;
  }
  LargeVector<RelayCell>().swap(run.routed_traces.relays);
  for (TracedFeedthrough& t : run.routed_traces.items) t.relay_begin = t.relay_count = 0;
}

}  // namespace

void release_traced_nets(DefFile& d) {
  d.nets = DefMap<Net>{};
  LargeVector<Connection>().swap(d.connection_pool);
  LargeVector<RouteSeg>().swap(d.route_pool);
}

void release_traced_components(DefFile& d) {
  d.components = DefMap<Component>{};
  LargeVector<Connection>().swap(d.connection_pool);
}

void run_placement_checks(DefCheckRun& run,
                          const DefCheckOptions& options,
                          bool routed_is_placement) {
  placement_checks(run, options, options.jobs, routed_is_placement);
}

void run_placement_checks(DefCheckRun& run, DefFile& d, const DefCheckOptions& options) {
  if (&d != run.d)
    throw std::logic_error("run_placement_checks: the model is not the run's own");
  placement_checks(run, options, options.jobs, false, &d);
}

void run_routed_checks(DefCheckRun& run,
                       const DefFile* d_routed,
                       const DefCheckOptions& options) {
  run.d_routed = d_routed;
  if (d_routed != nullptr && d_routed != run.d) {
    separate_routed_checks(run, *d_routed, options, options.jobs);
  } else if (d_routed != nullptr) {
    run.deviation =
        check_routing_deviation(*d_routed, run.found.feedthroughs, run.placed_traces,
                                run.cell_types, options.deviation_pct);
    run.backtracks = check_route_backtracks(*d_routed, options.jobs);
  }
  drop_traced_lists(run);
}

void run_routed_checks(DefCheckRun& run,
                       DefFile& d_routed,
                       const DefCheckOptions& options) {
  if (&d_routed == run.d) {
    run_routed_checks(run, &d_routed, options);
    return;
  }
  run.d_routed = &d_routed;
  separate_routed_checks(run, d_routed, options, options.jobs, &d_routed);
  drop_traced_lists(run);
}

void finish_def_checks(DefCheckRun& run,
                       const DefFile* d_routed,
                       const DefCheckOptions& options) {
  const DefFile& d = *run.d;
  // A large pair is checked on two threads, one model each, which share the --jobs.
  constexpr std::size_t THREAD_MIN_NETS = std::size_t{1} << 14;
  const bool side_by_side = d_routed != nullptr && d_routed != &d && options.jobs > 1 &&
                            d.nets.size() + d_routed->nets.size() >= THREAD_MIN_NETS;
  if (!side_by_side) {
    run_placement_checks(run, options, d_routed == &d);
    run_routed_checks(run, d_routed, options);
    return;
  }
  run.d_routed = d_routed;
  const unsigned model_jobs = std::max(1U, options.jobs / 2);
  run.ids.emplace(run.found.feedthroughs);
  run_both([&] { placement_checks(run, options, model_jobs, false); },
           [&] { separate_routed_checks(run, *d_routed, options, model_jobs); });
  drop_traced_lists(run);
}

DefCheckRun run_def_checks(const DefFile& d,
                           const DefFile* d_routed,
                           const UserRegex* filter,
                           const DefCheckOptions& options) {
  DefCheckRun run = start_def_checks(d, filter);
  finish_def_checks(run, d_routed, options);
  return run;
}

bool has_violations(const DefCheckRun& run) {
  const auto close = std::any_of(run.close.results.begin(), run.close.results.end(),
                                 [](const ClosePairResult& r) { return r.violated; });
  const auto dev = std::any_of(run.deviation.results.begin(), run.deviation.results.end(),
                               [](const DeviationResult& r) { return r.violated; });
  // Without a routed model the deviation and backtrack results are empty, so only close pairs can
  // count. Feedthroughs left out as unplaced or unchecked do not count as violations.
  return close || dev || !run.backtracks.empty();
}

}  // namespace tavrin
