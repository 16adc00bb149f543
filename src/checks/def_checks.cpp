#include "checks/def_checks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>

#include "common/json_writer.h"
#include "viewer/viewer_data.h"

namespace tavrin {
namespace {

constexpr long long LONG_MAX_VALUE = std::numeric_limits<long long>::max();
// Output gathered before it is handed to the sink.
constexpr std::size_t CHUNK_BYTES = 1 << 20;

long long saturating_add(long long a, long long b) {
  long long sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? LONG_MAX_VALUE : sum;
}

double to_um(long long dbu, long long units) {
  return static_cast<double>(dbu) / static_cast<double>(units);
}

// Appends {value:.Nf}. Finite values are converted with to_chars (exact, like printf);
// inf and nan keep printf's spelling.
void append_fixed(std::string& out, double value, int decimals) {
  char buf[512];
  if (std::isfinite(value)) {
    const auto result =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (result.ec == std::errc()) {
      out.append(buf, result.ptr);
      return;
    }
  }
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  out += buf;
}

// {value:.Nf}
std::string fixed(double value, int decimals) {
  std::string text;
  append_fixed(text, value, decimals);
  return text;
}

// Flop classification cached per cell type: designs use few types for many cells.
class FlopCache {
 public:
  bool is_flop(std::string_view type) {
    const auto key_at = [this](std::uint32_t i) { return types_[i].first; };
    const std::uint32_t i = index_.find(type, key_at);
    if (i != NameIndex::NOT_FOUND)
      return types_[i].second;
    const bool flop = is_flop_cell(type);
    index_.find_or_insert(type, static_cast<std::uint32_t>(types_.size()), key_at);
    types_.emplace_back(type, flop);
    return flop;
  }

 private:
  std::vector<std::pair<std::string_view, bool>> types_{};
  NameIndex index_{};
};

std::optional<DefPoint> pin_position(const DefFile& d, std::string_view name) {
  const Pin* pin = d.pins.find(name);
  return pin == nullptr ? std::nullopt : pin->position;
}

bool has_position(const Pin* pin) { return pin != nullptr && pin->position.has_value(); }

// Sorts `items` by `before` and keeps at most `top_n` (the rest is counted by the
// caller).
template <class T, class Before>
std::vector<const T*> sorted_violations(const std::vector<T>& items,
                                        const Before& before,
                                        bool (*violated)(const T&)) {
  std::vector<const T*> out;
  for (const T& item : items) {
    if (violated(item))
      out.push_back(&item);
  }
  std::stable_sort(out.begin(), out.end(),
                   [&](const T* a, const T* b) { return before(*a, *b); });
  return out;
}

std::string quoted_names(std::span<const std::string_view> names, long long top_n) {
  std::string out;
  const std::size_t shown =
      std::min<std::size_t>(names.size(), static_cast<std::size_t>(std::max(top_n, 0LL)));
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0)
      out += ", ";
    out += "'";
    out += names[i];
    out += "'";
  }
  if (shown < names.size()) {
    out += (shown > 0 ? ", ... and " : "... ");
    out += std::to_string(names.size() - shown);
    out += shown > 0 ? " more" : "";
  }
  return out;
}

const std::string RULE(78, '=');

void section_title(std::string& out, std::string_view title) {
  out += RULE;
  out += '\n';
  out += title;
  out += '\n';
  out += RULE;
  out += '\n';
}

void more_line(std::string& out,
               std::size_t total,
               long long top_n,
               const DefCheckOptions& options) {
  if (static_cast<long long>(total) > top_n) {
    out += "  ... and " +
           std::to_string(total - static_cast<std::size_t>(std::max(top_n, 0LL))) +
           " more (see " + options.out_prefix + ".json/.csv)\n";
  }
}

// Gathers output and hands it to a sink in chunks.
class Chunker {
 public:
  explicit Chunker(const ChunkSink& sink) : sink_(sink) {}
  std::string& text() { return text_; }
  void maybe_flush() {
    if (text_.size() >= CHUNK_BYTES)
      flush();
  }
  void flush() {
    if (!text_.empty())
      sink_(text_);
    text_.clear();
  }

 private:
  const ChunkSink& sink_;
  std::string text_{};
};

// The "census" member, shared by the JSON report and the viewer data file.
void write_census(JsonWriter& w, const Census& c) {
  w.key("census");
  w.begin_object();
  w.key("n_feedthroughs");
  w.value(c.n_feedthroughs);
  w.key("n_stdcells_total");
  w.value(c.n_stdcells_total);
  w.key("n_stdcells_combo");
  w.value(c.n_stdcells_combo);
  w.key("n_stdcells_flop");
  w.value(c.n_stdcells_flop);
  w.key("n_relay_cells");
  w.value(c.n_relay_cells);
  w.key("n_repeater_flops");
  w.value(c.n_repeater_flops);
  w.key("n_relay_combo");
  w.value(c.n_relay_combo);
  w.key("by_type");
  w.begin_object();
  for (const auto& [type, count] : c.by_type) {
    w.key(type);
    w.value(count);
  }
  w.end_object();
  w.end_object();
}

void write_point(JsonWriter& w, DefPoint p) {
  w.begin_array();
  w.value(p.x);
  w.value(p.y);
  w.end_array();
}

}  // namespace

ClosePairCheck check_close_pairs(const DefFile& d,
                                 std::span<const Feedthrough> feedthroughs,
                                 const FeedthroughTraces& traces,
                                 double pct_threshold,
                                 double abs_threshold_um) {
  ClosePairCheck check;
  const long long width = d.die_area[2] - d.die_area[0];
  const long long height = d.die_area[3] - d.die_area[1];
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
    const long long dist = manhattan(*t.in_pin->position, *t.out_pin->position);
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
                    const FeedthroughTraces& traces) {
  Census census;
  census.n_feedthroughs = static_cast<long long>(feedthroughs.size());
  struct TypeCount {
    std::string_view type{};
    long long count = 0;
    bool flop = false;
  };
  std::vector<TypeCount> types;
  NameIndex type_index;
  const auto type_at = [&](std::uint32_t i) { return types[i].type; };
  // Cells of one type tend to stand together: remember the last type seen.
  std::uint32_t last = NameIndex::NOT_FOUND;
  for (const Component& c : d.components) {
    std::uint32_t i = last;
    if (i == NameIndex::NOT_FOUND || types[i].type != c.cell_type) {
      i = type_index.find_or_insert(c.cell_type, static_cast<std::uint32_t>(types.size()),
                                    type_at);
      if (i == NameIndex::NOT_FOUND) {
        i = static_cast<std::uint32_t>(types.size());
        types.push_back(
            {.type = c.cell_type, .count = 0, .flop = is_flop_cell(c.cell_type)});
      }
      last = i;
    }
    ++types[i].count;
  }
  for (const TypeCount& t : types) {
    census.n_stdcells_total += t.count;
    (t.flop ? census.n_stdcells_flop : census.n_stdcells_combo) += t.count;
  }
  std::sort(types.begin(), types.end(),
            [](const TypeCount& a, const TypeCount& b) { return a.type < b.type; });
  for (const TypeCount& t : types) census.by_type.emplace_back(t.type, t.count);

  // Relay instances with a component record are told apart by their place in the
  // component list; the few without one (not placed) by name.
  std::vector<bool> seen_component(d.components.size(), false);
  const Component* const first_component =
      d.components.empty() ? nullptr : &d.components[0];
  std::vector<std::string_view> unplaced;
  NameIndex unplaced_index;
  const auto unplaced_at = [&](std::uint32_t i) { return unplaced[i]; };
  FlopCache flops;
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

DeviationCheck check_routing_deviation(const DefFile& d_routed,
                                       std::span<const Feedthrough> feedthroughs,
                                       const FeedthroughTraces& traces,
                                       double deviation_pct) {
  DeviationCheck check;
  check.results.reserve(feedthroughs.size());
  FlopCache flops;
  for (std::size_t i = 0; i < feedthroughs.size(); ++i) {
    const Feedthrough& ft = feedthroughs[i];
    const TracedFeedthrough& t = traces.items[i];
    if (!has_position(t.in_pin) || !has_position(t.out_pin)) {
      check.unchecked.push_back(ft.id);
      continue;
    }
    DeviationResult r{.id = ft.id};
    r.ideal_dbu = manhattan(*t.in_pin->position, *t.out_pin->position);
    for (const Net* net : traces.hops_of(t)) {
      if (net->route_count == 0) {
        ++r.n_unrouted_hops;
      } else {
        r.actual_dbu =
            saturating_add(r.actual_dbu, route_length(d_routed.route_of(*net)));
      }
    }
    for (const RelayCell& cell : traces.relays_of(t)) {
      ++r.n_relay_cells;
      if (cell.component != nullptr && flops.is_flop(cell.component->cell_type)) {
        ++r.n_repeater_flops;
      }
    }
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
    check.results.push_back(r);
  }
  return check;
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
    const long long out = manhattan(p0, p1);
    const long long back = manhattan(p1, p2);
    found.push_back(
        {.seg_index = static_cast<long long>(i),
         .layer = s0.layer,
         .p0 = p0,
         .p1 = p1,
         .p2 = p2,
         .out_dbu = out,
         .back_dbu = back,
         .wasted_dbu = saturating_add(std::min(out, back), std::min(out, back))});
  }
  return found;
}

std::vector<BacktrackResult> check_route_backtracks(const DefFile& d_routed) {
  std::vector<BacktrackResult> results;
  for (const Net& net : d_routed.nets) {
    if (net.route_count < 2)
      continue;
    const std::span<const RouteSeg> route = d_routed.route_of(net);
    std::vector<Reversal> reversals = find_route_backtracks(route);
    if (reversals.empty())
      continue;
    BacktrackResult r{.net = net.name};
    r.n_backtracks = static_cast<long long>(reversals.size());
    for (const Reversal& rev : reversals)
      r.wasted_dbu = saturating_add(r.wasted_dbu, rev.wasted_dbu);
    r.wasted_um = to_um(r.wasted_dbu, d_routed.units);
    r.route_dbu = route_length(route);
    r.route_um = to_um(r.route_dbu, d_routed.units);
    r.backtracks = std::move(reversals);
    results.push_back(std::move(r));
  }
  std::sort(
      results.begin(), results.end(),
      [](const BacktrackResult& a, const BacktrackResult& b) { return a.net < b.net; });
  return results;
}

DefCheckRun start_def_checks(const DefFile& d, const UserRegex* filter) {
  DefCheckRun run;
  run.d = &d;
  run.found = discover_feedthroughs(d, filter);
  return run;
}

void finish_def_checks(DefCheckRun& run,
                       const DefFile* d_routed,
                       const DefCheckOptions& options) {
  const DefFile& d = *run.d;
  run.d_routed = d_routed;
  run.placed_hops.emplace(d);
  run.placed_traces = trace_feedthroughs(d, run.found.feedthroughs, *run.placed_hops);
  run.close = check_close_pairs(d, run.found.feedthroughs, run.placed_traces,
                                options.pct_threshold, options.abs_threshold_um);
  run.census = check_census(d, run.found.feedthroughs, run.placed_traces);
  if (d_routed != nullptr) {
    if (d_routed != &d) {
      run.routed_hops.emplace(*d_routed);
      run.routed_traces =
          trace_feedthroughs(*d_routed, run.found.feedthroughs, *run.routed_hops);
    }
    run.deviation = check_routing_deviation(
        *d_routed, run.found.feedthroughs, run.traces_in_routed(), options.deviation_pct);
    run.backtracks = check_route_backtracks(*d_routed);
  }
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
  return close || dev || !run.backtracks.empty();
}

std::string format_placement_summary(const DefCheckRun& run) {
  const DefFile& d = *run.d;
  std::string out;
  out += "  design       : " + std::string(d.design_name) + "\n";
  out += "  die size     : " + fixed(to_um(d.die_area[2] - d.die_area[0], d.units), 1) +
         " x " + fixed(to_um(d.die_area[3] - d.die_area[1], d.units), 1) + " um\n";
  out += "  components   : " + std::to_string(d.components.size()) + "\n";
  out += "  pins         : " + std::to_string(d.pins.size()) + "\n";
  out += "  nets         : " + std::to_string(d.nets.size()) + "\n";
  out += "  feedthroughs : " + std::to_string(run.found.feedthroughs.size()) +
         " (in/out pin pairs discovered)\n";
  if (!run.found.only_in.empty() || !run.found.only_out.empty()) {
    out +=
        "  note: " + std::to_string(run.found.only_in.size()) + " '_in' pin(s) and " +
        std::to_string(run.found.only_out.size()) +
        " '_out' pin(s) had no matching partner -- excluded from the feedthrough set\n";
  }
  return out;
}

std::string format_check_sections(const DefCheckRun& run,
                                  const DefCheckOptions& options) {
  std::string out;
  const long long top_n = options.top_n;
  const std::size_t n_ft = run.found.feedthroughs.size();
  const auto shown = [&](std::size_t total) {
    return std::min<std::size_t>(total, static_cast<std::size_t>(std::max(top_n, 0LL)));
  };

  const Census& c = run.census;
  section_title(out, "CHECK 3 -- feedthrough / standard cell census");
  out += "  feedthroughs        : " + std::to_string(c.n_feedthroughs) + "\n";
  out += "  standard cells total: " + std::to_string(c.n_stdcells_total) +
         "  (combinational: " + std::to_string(c.n_stdcells_combo) +
         ", flop: " + std::to_string(c.n_stdcells_flop) + ")\n";
  out += "  of which are feedthrough relay cells: " + std::to_string(c.n_relay_cells) +
         "  (combinational: " + std::to_string(c.n_relay_combo) +
         ", repeater_flop: " + std::to_string(c.n_repeater_flops) + ")\n";
  out += "  by cell type: ";
  for (std::size_t i = 0; i < c.by_type.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += c.by_type[i].first;
    out += "=" + std::to_string(c.by_type[i].second);
  }
  out += "\n\n";

  const ClosePairLimits& lim = run.close.limits;
  section_title(out, "CHECK 2 -- Manhattan distance close-pair check (limit: max(" +
                         fixed(options.pct_threshold, 0) +
                         "% of min die dim = " + fixed(lim.pct_limit_um, 1) + "um, abs " +
                         fixed(lim.abs_limit_um, 1) +
                         "um) = " + fixed(lim.effective_limit_um, 1) + "um)");
  const std::vector<const ClosePairResult*> close = sorted_violations<ClosePairResult>(
      run.close.results,
      [](const ClosePairResult& a, const ClosePairResult& b) {
        return a.dist_um != b.dist_um ? a.dist_um < b.dist_um : a.id < b.id;
      },
      [](const ClosePairResult& r) { return r.violated; });
  out += "  " + std::to_string(close.size()) + " / " + std::to_string(n_ft) +
         " feedthrough(s) violate the close-pair limit\n";
  for (std::size_t i = 0; i < shown(close.size()); ++i) {
    const ClosePairResult& r = *close[i];
    const char* rule = r.tripped_pct_rule && r.tripped_abs_rule ? "pct+abs"
                       : r.tripped_pct_rule                     ? "    pct"
                                                                : "    abs";
    out += "  [" + std::string(rule) + "] " + std::string(r.id) + ": " +
           fixed(r.dist_um, 2) + "um apart\n";
  }
  more_line(out, close.size(), top_n, options);
  if (!run.close.unplaced.empty()) {
    out += "  note: " + std::to_string(run.close.unplaced.size()) +
           " feedthrough(s) not checked -- entry or exit pin has no PLACED position";
    if (top_n > 0)
      out += ": " + quoted_names(run.close.unplaced, top_n);
    out += "\n";
  }
  out += "\n";

  section_title(out, "CHECK 4 -- routed wirelength vs. ideal Manhattan (limit: +" +
                         fixed(options.deviation_pct, 0) + "%)");
  if (run.d_routed == nullptr) {
    out += "  SKIPPED -- no --routed DEF given\n";
  } else {
    const std::vector<const DeviationResult*> dev = sorted_violations<DeviationResult>(
        run.deviation.results,
        [](const DeviationResult& a, const DeviationResult& b) {
          return a.deviation_pct != b.deviation_pct ? a.deviation_pct > b.deviation_pct
                                                    : a.id < b.id;
        },
        [](const DeviationResult& r) { return r.violated; });
    out += "  " + std::to_string(dev.size()) + " / " + std::to_string(n_ft) +
           " feedthrough(s) exceed the deviation limit\n";
    for (std::size_t i = 0; i < shown(dev.size()); ++i) {
      const DeviationResult& r = *dev[i];
      out += "  " + std::string(r.id) + ": routed " + fixed(r.actual_um, 2) +
             "um vs ideal " + fixed(r.ideal_um, 2) + "um (+" + fixed(r.deviation_pct, 1) +
             "%, " + std::to_string(r.n_relay_cells) +
             " relay cell(s): " + std::to_string(r.n_relay_combo) + " combo / " +
             std::to_string(r.n_repeater_flops) + " repeater_flop)\n";
    }
    more_line(out, dev.size(), top_n, options);
    if (!run.deviation.unchecked.empty()) {
      out +=
          "  note: " + std::to_string(run.deviation.unchecked.size()) +
          " feedthrough(s) not checked -- entry or exit pin missing from the routed DEF "
          "or without a PLACED position there";
      if (top_n > 0)
        out += ": " + quoted_names(run.deviation.unchecked, top_n);
      out += "\n";
    }
  }
  out += "\n";

  section_title(out,
                "CHECK 5 -- same-layer route reversals (\"backtracking\" / dead wire)");
  if (run.d_routed == nullptr) {
    out += "  SKIPPED -- no --routed DEF given\n";
  } else {
    double total = 0.0;
    for (const BacktrackResult& r : run.backtracks) total += r.wasted_um;
    std::vector<const BacktrackResult*> worst;
    for (const BacktrackResult& r : run.backtracks) worst.push_back(&r);
    std::stable_sort(worst.begin(), worst.end(),
                     [](const BacktrackResult* a, const BacktrackResult* b) {
                       return a->wasted_um != b->wasted_um ? a->wasted_um > b->wasted_um
                                                           : a->net < b->net;
                     });
    out += "  " + std::to_string(run.backtracks.size()) +
           " net(s) have at least one same-layer reversal (" + fixed(total, 2) +
           "um of dead wire total)\n";
    for (std::size_t i = 0; i < shown(worst.size()); ++i) {
      const BacktrackResult& r = *worst[i];
      out += "  " + std::string(r.net) + ": " + std::to_string(r.n_backtracks) +
             " reversal(s), " + fixed(r.wasted_um, 2) + "um wasted (of " +
             fixed(r.route_um, 2) + "um routed)\n";
    }
    more_line(out, worst.size(), top_n, options);
  }
  out += "\n";
  return out;
}

void write_json_report(const DefCheckRun& run,
                       const DefCheckOptions& options,
                       const ChunkSink& sink) {
  const DefFile& d = *run.d;
  Chunker chunker(sink);
  JsonWriter w(chunker.text(), 2);
  w.begin_object();
  w.key("def_file");
  w.value(options.def_file);
  w.key("routed_def_file");
  if (options.routed_def_file) {
    w.value(*options.routed_def_file);
  } else {
    w.null();
  }
  w.key("die_area_um");
  w.begin_array();
  for (const long long v : d.die_area) w.value(to_um(v, d.units));
  w.end_array();

  write_census(w, run.census);

  w.key("close_pair_check");
  w.begin_object();
  w.key("limits");
  w.begin_object();
  w.key("pct_limit_um");
  w.value(run.close.limits.pct_limit_um);
  w.key("abs_limit_um");
  w.value(run.close.limits.abs_limit_um);
  w.key("effective_limit_um");
  w.value(run.close.limits.effective_limit_um);
  w.end_object();
  w.key("n_violations");
  w.value(static_cast<long long>(
      std::count_if(run.close.results.begin(), run.close.results.end(),
                    [](const ClosePairResult& r) { return r.violated; })));
  w.key("results");
  w.begin_array();
  for (const ClosePairResult& r : run.close.results) {
    w.begin_object();
    w.key("id");
    w.value(r.id);
    w.key("dist_dbu");
    w.value(r.dist_dbu);
    w.key("dist_um");
    w.value(r.dist_um);
    w.key("violated");
    w.value(r.violated);
    w.key("tripped_pct_rule");
    w.value(r.tripped_pct_rule);
    w.key("tripped_abs_rule");
    w.value(r.tripped_abs_rule);
    w.end_object();
    chunker.maybe_flush();
  }
  w.end_array();
  if (!run.close.unplaced.empty()) {
    w.key("not_checked_unplaced_pins");
    w.begin_array();
    for (const std::string_view id : run.close.unplaced) w.value(id);
    w.end_array();
  }
  w.end_object();

  const bool skipped = run.d_routed == nullptr;
  w.key("routing_deviation_check");
  w.begin_object();
  w.key("deviation_pct_threshold");
  w.value(options.deviation_pct);
  w.key("skipped");
  w.value(skipped);
  w.key("n_violations");
  w.value(static_cast<long long>(
      std::count_if(run.deviation.results.begin(), run.deviation.results.end(),
                    [](const DeviationResult& r) { return r.violated; })));
  w.key("results");
  w.begin_array();
  for (const DeviationResult& r : run.deviation.results) {
    w.begin_object();
    w.key("id");
    w.value(r.id);
    w.key("ideal_dbu");
    w.value(r.ideal_dbu);
    w.key("actual_dbu");
    w.value(r.actual_dbu);
    w.key("ideal_um");
    w.value(r.ideal_um);
    w.key("actual_um");
    w.value(r.actual_um);
    w.key("deviation_pct");
    w.value(r.deviation_pct);
    w.key("violated");
    w.value(r.violated);
    w.key("n_relay_cells");
    w.value(r.n_relay_cells);
    w.key("n_relay_combo");
    w.value(r.n_relay_combo);
    w.key("n_repeater_flops");
    w.value(r.n_repeater_flops);
    w.key("n_unrouted_hops");
    w.value(r.n_unrouted_hops);
    w.end_object();
    chunker.maybe_flush();
  }
  w.end_array();
  if (!run.deviation.unchecked.empty()) {
    w.key("not_checked_missing_pins");
    w.begin_array();
    for (const std::string_view id : run.deviation.unchecked) w.value(id);
    w.end_array();
  }
  w.end_object();

  w.key("route_backtrack_check");
  w.begin_object();
  w.key("skipped");
  w.value(skipped);
  w.key("n_nets_with_backtracks");
  w.value(static_cast<long long>(run.backtracks.size()));
  w.key("total_wasted_um");
  if (run.backtracks.empty()) {
    w.value(0LL);
  } else {
    double total = 0.0;
    for (const BacktrackResult& r : run.backtracks) total += r.wasted_um;
    w.value(total);
  }
  w.key("results");
  w.begin_array();
  for (const BacktrackResult& r : run.backtracks) {
    w.begin_object();
    w.key("net");
    w.value(r.net);
    w.key("n_backtracks");
    w.value(r.n_backtracks);
    w.key("wasted_dbu");
    w.value(r.wasted_dbu);
    w.key("wasted_um");
    w.value(r.wasted_um);
    w.key("route_dbu");
    w.value(r.route_dbu);
    w.key("route_um");
    w.value(r.route_um);
    w.key("backtracks");
    w.begin_array();
    for (const Reversal& rev : r.backtracks) {
      w.begin_object();
      w.key("seg_index");
      w.value(rev.seg_index);
      w.key("layer");
      w.value(rev.layer);
      w.key("p0");
      write_point(w, rev.p0);
      w.key("p1");
      write_point(w, rev.p1);
      w.key("p2");
      write_point(w, rev.p2);
      w.key("out_dbu");
      w.value(rev.out_dbu);
      w.key("back_dbu");
      w.value(rev.back_dbu);
      w.key("wasted_dbu");
      w.value(rev.wasted_dbu);
      w.end_object();
    }
    w.end_array();
    w.end_object();
    chunker.maybe_flush();
  }
  w.end_array();
  w.end_object();
  w.end_object();
  chunker.flush();
}

void write_csv_report(const DefCheckRun& run, const ChunkSink& sink) {
  Chunker chunker(sink);
  std::string& out = chunker.text();
  out += "check,id,metric_um,limit_or_ideal_um,deviation_or_note,violated\n";
  const std::string limit = fixed(run.close.limits.effective_limit_um, 3);
  const auto flag = [](bool b) { return b ? "True" : "False"; };
  for (const ClosePairResult& r : run.close.results) {
    out += "close_pair,";
    out += r.id;
    out += ',';
    append_fixed(out, r.dist_um, 3);
    out += ',';
    out += limit;
    out += ",,";
    out += flag(r.violated);
    out += '\n';
    chunker.maybe_flush();
  }
  for (const DeviationResult& r : run.deviation.results) {
    out += "routing_deviation,";
    out += r.id;
    out += ',';
    append_fixed(out, r.actual_um, 3);
    out += ',';
    append_fixed(out, r.ideal_um, 3);
    out += ',';
    append_fixed(out, r.deviation_pct, 2);
    out += "%,";
    out += flag(r.violated);
    out += '\n';
    chunker.maybe_flush();
  }
  for (const BacktrackResult& r : run.backtracks) {
    out += "route_backtrack,";
    out += r.net;
    out += ',';
    append_fixed(out, r.wasted_um, 3);
    out += ',';
    append_fixed(out, r.route_um, 3);
    out += ',';
    out += std::to_string(r.n_backtracks);
    out += " reversal(s),True\n";
    chunker.maybe_flush();
  }
  chunker.flush();
}

namespace {

// Footprint of a cell type in DBU: the table's size, or the default for unknown types.
std::pair<double, double> footprint_dbu(std::string_view type, long long units) {
  const CellInfo* cell = find_cell_info(type);
  const double w = cell != nullptr ? cell->width_um : DEFAULT_CELL_WIDTH_UM;
  const double h = cell != nullptr ? cell->height_um : DEFAULT_CELL_HEIGHT_UM;
  return {w * static_cast<double>(units), h * static_cast<double>(units)};
}

// What the viewer file says about one cell type, worked out once per type.
struct CellTypeInfo {
  std::string_view type{};
  double w = 0.0;
  double h = 0.0;
  bool flop = false;
};

class CellTypeInfos {
 public:
  explicit CellTypeInfos(long long units) : units_(units) {}

  const CellTypeInfo& get(std::string_view type) {
    if (last_ != NameIndex::NOT_FOUND && types_[last_].type == type)
      return types_[last_];
    const auto key_at = [this](std::uint32_t i) { return types_[i].type; };
    std::uint32_t i = index_.find(type, key_at);
    if (i == NameIndex::NOT_FOUND) {
      i = static_cast<std::uint32_t>(types_.size());
      const auto [w, h] = footprint_dbu(type, units_);
      types_.push_back({.type = type, .w = w, .h = h, .flop = is_flop_cell(type)});
      index_.find_or_insert(type, i, key_at);
    }
    last_ = i;
    return types_[i];
  }

 private:
  long long units_ = 0;
  std::deque<CellTypeInfo> types_{};
  NameIndex index_{};
  std::uint32_t last_ = NameIndex::NOT_FOUND;
};

// `cell` as the viewer file describes a placed cell.
void fill_cell(ViewerCell& cell, const Component& c, const CellTypeInfo& t) {
  cell.inst.assign(c.inst_name);
  cell.type.assign(c.cell_type);
  cell.x = c.x;
  cell.y = c.y;
  cell.w = t.w;
  cell.h = t.h;
  cell.flop = t.flop;
}

// The head of the viewer file: die, census and the two limits.
ViewerData viewer_head(const DefCheckRun& run, const DefCheckOptions& options) {
  const DefFile& d = *run.d;
  ViewerData head;
  head.die = {.x0 = d.die_area[0],
              .y0 = d.die_area[1],
              .x1 = d.die_area[2],
              .y1 = d.die_area[3],
              .units = d.units};
  const Census& c = run.census;
  ViewerCensus& census = head.census.emplace();
  census.n_feedthroughs = c.n_feedthroughs;
  census.n_stdcells_total = c.n_stdcells_total;
  census.n_stdcells_combo = c.n_stdcells_combo;
  census.n_stdcells_flop = c.n_stdcells_flop;
  census.n_relay_cells = c.n_relay_cells;
  census.n_repeater_flops = c.n_repeater_flops;
  census.n_relay_combo = c.n_relay_combo;
  for (const auto& [type, count] : c.by_type) census.by_type.emplace_back(type, count);
  head.close_limit_um = run.close.limits.effective_limit_um;
  head.deviation_pct_threshold = options.deviation_pct;
  return head;
}

// The results of the feedthrough at `id` in a list sorted by ascending id, walked
// alongside the feedthroughs: `at` keeps the place between calls.
template <class Result>
const Result* result_for(const std::vector<Result>& results,
                         std::size_t& at,
                         std::string_view id) {
  while (at < results.size() && results[at].id < id) ++at;
  return at < results.size() && results[at].id == id ? &results[at] : nullptr;
}

// The routed path of feedthrough `i` (its hop nets' segments end to end) and its
// backtracks; left empty without a routed model.
void fill_route(ViewerFeedthrough& out, const DefCheckRun& run, std::size_t i) {
  out.route_pts.clear();
  out.n_backtracks = 0;
  long long wasted_dbu = 0;
  if (run.d_routed != nullptr) {
    const FeedthroughTraces& routed = run.traces_in_routed();
    for (const Net* net : routed.hops_of(routed.items[i])) {
      if (net->route_count == 0)
        continue;
      const std::span<const RouteSeg> route = run.d_routed->route_of(*net);
      for (const RouteSeg& seg : route) {
        if (out.route_pts.empty())
          out.route_pts.push_back({seg.p1.x, seg.p1.y});
        out.route_pts.push_back({seg.p2.x, seg.p2.y});
      }
      for (const Reversal& rev : find_route_backtracks(route)) {
        ++out.n_backtracks;
        wasted_dbu = saturating_add(wasted_dbu, rev.wasted_dbu);
      }
    }
  }
  out.backtrack_wasted_um = to_um(wasted_dbu, run.d->units);
  out.backtrack_violation = out.n_backtracks > 0;
}

// The placed relay cells of `placed` and their counts.
void fill_relay_chain(ViewerFeedthrough& out,
                      const DefCheckRun& run,
                      const TracedFeedthrough& placed,
                      CellTypeInfos& cell_types) {
  std::size_t n_chain = 0;
  long long n_flops = 0;
  for (const RelayCell& cell : run.placed_traces.relays_of(placed)) {
    if (cell.component == nullptr)
      continue;
    if (n_chain == out.relay_chain.size())
      out.relay_chain.emplace_back();
    const CellTypeInfo& t = cell_types.get(cell.component->cell_type);
    fill_cell(out.relay_chain[n_chain++], *cell.component, t);
    n_flops += t.flop ? 1 : 0;
  }
  out.relay_chain.resize(n_chain);
  out.n_relay_cells = static_cast<long long>(n_chain);
  out.n_relay_combo = out.n_relay_cells - n_flops;
  out.n_repeater_flops = n_flops;
}

// The unpaired pins named `<id><suffix>` that have a position (others cannot be drawn).
std::vector<ViewerUnpairedPin> unpaired_pins(const DefFile& d,
                                             std::span<const std::string_view> ids,
                                             std::string_view suffix) {
  std::vector<ViewerUnpairedPin> pins;
  for (const std::string_view id : ids) {
    std::string name = std::string(id) + std::string(suffix);
    const std::optional<DefPoint> pos = pin_position(d, name);
    if (!pos)
      continue;
    pins.push_back({.pin = std::move(name),
                    .x = pos->x,
                    .y = pos->y,
                    .side = std::string(1, pin_side(pos->x, pos->y, d.die_area))});
  }
  return pins;
}

}  // namespace

void write_viewer_data(const DefCheckRun& run,
                       const DefCheckOptions& options,
                       const ChunkSink& sink) {
  const DefFile& d = *run.d;
  Chunker chunker(sink);
  ViewerDataWriter writer(chunker.text());
  CellTypeInfos cell_types(d.units);
  writer.begin(viewer_head(run, options));
  ViewerCell cell;
  for (const Component& comp : d.components) {
    fill_cell(cell, comp, cell_types.get(comp.cell_type));
    writer.component(cell);
    chunker.maybe_flush();
  }
  writer.begin_feedthroughs();
  std::size_t close_at = 0, dev_at = 0;
  ViewerFeedthrough out;
  for (std::size_t i = 0; i < run.found.feedthroughs.size(); ++i) {
    const Feedthrough& ft = run.found.feedthroughs[i];
    const TracedFeedthrough& placed = run.placed_traces.items[i];
    const ClosePairResult* close = result_for(run.close.results, close_at, ft.id);
    const DeviationResult* dev = result_for(run.deviation.results, dev_at, ft.id);
    // A feedthrough without pin positions cannot be drawn; the text report names it.
    if (!has_position(placed.in_pin) || !has_position(placed.out_pin))
      continue;
    const DefPoint in_xy = *placed.in_pin->position;
    const DefPoint out_xy = *placed.out_pin->position;
    out.id.assign(ft.id);
    out.in_pin.assign(ft.in_pin);
    out.out_pin.assign(ft.out_pin);
    out.in_xy = {in_xy.x, in_xy.y};
    out.out_xy = {out_xy.x, out_xy.y};
    out.entry_side.assign(1, pin_side(in_xy.x, in_xy.y, d.die_area));
    out.exit_side.assign(1, pin_side(out_xy.x, out_xy.y, d.die_area));
    out.dist_um =
        close != nullptr ? close->dist_um : to_um(manhattan(in_xy, out_xy), d.units);
    out.close_violation = close != nullptr && close->violated;
    out.deviation_pct = dev != nullptr ? std::optional(dev->deviation_pct) : std::nullopt;
    out.dev_violation = dev != nullptr && dev->violated;
    out.ideal_um = dev != nullptr ? std::optional(dev->ideal_um) : std::nullopt;
    out.actual_um = dev != nullptr ? std::optional(dev->actual_um) : std::nullopt;
    fill_route(out, run, i);
    fill_relay_chain(out, run, placed, cell_types);
    writer.feedthrough(out);
    chunker.maybe_flush();
  }
  writer.end(ViewerUnpairedPorts{.in = unpaired_pins(d, run.found.only_in, "_in"),
                                 .out = unpaired_pins(d, run.found.only_out, "_out")});
  chunker.flush();
}

std::string json_report_text(const DefCheckRun& run, const DefCheckOptions& options) {
  std::string text;
  write_json_report(run, options, [&](std::string_view chunk) { text += chunk; });
  return text;
}

std::string csv_report_text(const DefCheckRun& run) {
  std::string text;
  write_csv_report(run, [&](std::string_view chunk) { text += chunk; });
  return text;
}

std::string viewer_data_text(const DefCheckRun& run, const DefCheckOptions& options) {
  std::string text;
  write_viewer_data(run, options, [&](std::string_view chunk) { text += chunk; });
  return text;
}

}  // namespace tavrin
