/*
 * Formats a check run as plain text for a reader: a short summary of the design, then the sections
 * of checks 3, 2, 4 and 5, in that order. The listing sections share one pattern: pick the
 * findings that are not hidden, sort them worst first, print their full count, then at most top_n
 * rows and a line for those left out. In quiet mode the rows and that last line go, while titles
 * and counts stay. The run is only read, and the text is returned rather than written.
 */
#include <algorithm>
#include <deque>
#include <span>
#include <vector>

#include "checks/def_checks.h"
#include "checks/def_report_support.h"

namespace tavrin {

using detail::fixed;
using detail::to_um;

namespace {

// Sorts `items` by `before` and keeps at most `top_n` (the rest is counted by the
// caller).
template <class T, class Before>
std::vector<const T*> sorted_violations(std::span<const T> items,
                                        const Before& before,
                                        bool (*violated)(const T&),
                                        const std::vector<char>& hidden = {}) {
  // All matches are returned, because the callers print the size as the full count and cut the
  // rows themselves. The pointers lead into `items`, which must outlive them. `hidden` is either
  // empty or has an entry for each item, at the same index.
  std::vector<const T*> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (violated(items[i]) && (hidden.empty() || hidden[i] == 0))
      out.push_back(&items[i]);
  }
  std::stable_sort(out.begin(), out.end(),
                   [&](const T* a, const T* b) { return before(*a, *b); });
  return out;
}

// Lists the first top_n names in quotes and counts the others. Three names a, b, c with top_n 2
// give 'a', 'b', ... and 1 more; with top_n 0 they give ... 3. A negative top_n is raised to 0
// before the cast, which would otherwise make it a huge count.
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

// The parentheses matter: in braces, the two values would be taken as two characters.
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
  // A negative count shows none, like 0; the line appears only when rows were left out.
  const std::size_t shown =
      std::min(total, static_cast<std::size_t>(std::max(top_n, 0LL)));
  // Quiet mode shows no rows at all, so without the second test each section with findings would
  // end in this line. For 25 findings and a top_n of 20 it reports 5 more.
  if (total > shown && !options.quiet) {
    out += "  ... and " + std::to_string(total - shown) + " more (see " +
           options.out_prefix + ".json/.csv)\n";
  }
}

}  // namespace

std::string format_placement_summary(const DefCheckRun& run) {
  const DefFile& d = *run.d;
  std::string out;
  out += "  design       : " + std::string(d.design_name) + "\n";
  // Converting the upper bound first makes the subtraction run in DbuLength instead of the
  // coordinates' own type.
  out += "  die size     : " +
         fixed(to_um(DbuLength{d.die_area[2]} - d.die_area[0], d.units), 1) + " x " +
         fixed(to_um(DbuLength{d.die_area[3]} - d.die_area[1], d.units), 1) + " um\n";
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
  // From here on quiet mode is simply a row count of zero.
  const long long top_n = options.quiet ? 0 : options.top_n;
  const std::size_t n_ft = run.found.feedthroughs.size();
  // Clamps in the same way as more_line; the two must agree, or the number of rows left out would
  // not match the rows printed.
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
  // The type is spelled out because it cannot be deduced from a vector passed where a span is
  // expected.
  const std::vector<const ClosePairResult*> close = sorted_violations<ClosePairResult>(
      run.close.results,
      [](const ClosePairResult& a, const ClosePairResult& b) {
        // Closest pair first; equal distances fall back to the id, so the order does not hang on
        // that of the results.
        return a.dist_um != b.dist_um ? a.dist_um < b.dist_um : a.id < b.id;
      },
      [](const ClosePairResult& r) { return r.violated; }, options.close_hidden);
  // Hidden violations are missing from the first number, but the second is all feedthroughs found,
  // including those that could not be checked.
  out += "  " + std::to_string(close.size()) + " / " + std::to_string(n_ft) +
         " feedthrough(s) violate the close-pair limit\n";
  for (std::size_t i = 0; i < shown(close.size()); ++i) {
    const ClosePairResult& r = *close[i];
    // The short names are padded to the seven characters of "pct+abs" to keep the rows aligned.
    // The last case relies on a violated result having tripped at least one rule.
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
    // With no rows wanted, quoted_names would only repeat the count that was just printed.
    if (top_n > 0)
      out += ": " + quoted_names(run.close.unplaced, top_n);
    out += "\n";
  }
  out += "\n";

  section_title(out, "CHECK 4 -- routed wirelength vs. ideal Manhattan (limit: +" +
                         fixed(options.deviation_pct, 0) + "%)");
  // The null pointer is what marks the check as not run; the deviation results are not looked at
  // then.
  if (run.d_routed == nullptr) {
    out += "  SKIPPED -- no --routed DEF given\n";
  } else {
    const std::vector<const DeviationResult*> dev = sorted_violations<DeviationResult>(
        run.deviation.results,
        [](const DeviationResult& a, const DeviationResult& b) {
          // Largest deviation first, the reverse of the close-pair order, where the smallest value
          // is the worst.
          return a.deviation_pct != b.deviation_pct ? a.deviation_pct > b.deviation_pct
                                                    : a.id < b.id;
        },
        [](const DeviationResult& r) { return r.violated; }, options.deviation_hidden);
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
    // Sums the nets that are not hidden, over all of them and not just the rows shown. With hidden
    // nets it can therefore be lower than total_wasted_um in the JSON report, which adds up every
    // net.
    double total = 0.0;
    std::vector<const BacktrackResult*> worst;
    for (std::size_t i = 0; i < run.backtracks.size(); ++i) {
      // There is no violated flag to test here: being in the list is the finding.
      if (!options.backtrack_hidden.empty() && options.backtrack_hidden[i] != 0)
        continue;
      total += run.backtracks[i].wasted_um;
      worst.push_back(&run.backtracks[i]);
    }
    std::stable_sort(worst.begin(), worst.end(),
                     [](const BacktrackResult* a, const BacktrackResult* b) {
                       return a->wasted_um != b->wasted_um ? a->wasted_um > b->wasted_um
                                                           : a->net < b->net;
                     });
    out += "  " + std::to_string(worst.size()) +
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

}  // namespace tavrin
