/*
 * Turns the results of a finished check run into a feed of findings with readable messages, and
 * turns a yes/no answer per finding back into hidden flags per result. Both directions walk the
 * run through the same helper, so a finding's position in the feed is also the number by which it
 * can be hidden. The feed does its work only when its callback is invoked, reading the run and
 * options at that time.
 */
#include <array>

#include "checks/def_checks.h"
#include "checks/def_report_support.h"

namespace tavrin {

using detail::append_fixed;

namespace {

// These values index the rule table below and the flag list in hide_def_findings, so all three
// must keep the same order.
constexpr std::size_t CLOSE_PAIR = 0;
constexpr std::size_t ROUTING_DEVIATION = 1;
constexpr std::size_t ROUTE_BACKTRACK = 2;

constexpr std::array<CheckRule, 3> DEF_CHECK_RULES = {{
    {.name = "close_pair",
     .description = "Feedthrough entry and exit pins closer together than the close-pair "
                    "limit",
     .severity = "ERROR"},
    {.name = "routing_deviation",
     .description =
         "Routed feedthrough wirelength exceeds the ideal Manhattan distance by "
         "more than the limit",
     .severity = "ERROR"},
    {.name = "route_backtrack",
     .description = "Net route has same-layer reversals (backtracking / dead wire)",
     .severity = "ERROR"},
}};

// Calls `visit(rule, index)` for every flagged result, in feed order.
template <class Visit>
void each_flagged(const DefCheckRun& run, const Visit& visit) {
  for (std::size_t i = 0; i < run.close.results.size(); ++i) {
    if (run.close.results[i].violated)
      visit(CLOSE_PAIR, i);
  }
  // Without a routed design only close-pair findings are reported, even if the later result lists
  // hold entries.
  if (run.d_routed == nullptr)
    return;
  for (std::size_t i = 0; i < run.deviation.results.size(); ++i) {
    if (run.deviation.results[i].violated)
      visit(ROUTING_DEVIATION, i);
  }
  // Backtrack entries carry no violated test here: being in the list is enough to be reported.
  for (std::size_t i = 0; i < run.backtracks.size(); ++i) visit(ROUTE_BACKTRACK, i);
}

}  // namespace

std::span<const CheckRule> def_checks_rules() { return DEF_CHECK_RULES; }

// The callback holds references to `run` and `options`, so both must outlive the returned feed.
FindingFeed def_findings_feed(const DefCheckRun& run, const DefCheckOptions& options) {
  return {.tool = "def_checks",
          .rules = DEF_CHECK_RULES,
          .for_each = [&run, &options](const FindingVisitor& visit) {
            const std::string_view placed = options.def_file;
            // Without a separate routed file, routing findings are attributed to the placed one.
            const std::string_view routed =
                options.routed_def_file ? std::string_view(*options.routed_def_file)
                                        : placed;
            std::string message;
            each_flagged(run, [&](std::size_t rule, std::size_t i) {
              ToolFinding f{.rule = rule,
                            .severity = "ERROR",
                            .module = run.d->design_name,
                            .object_kind = "element",
                            .file = rule == CLOSE_PAIR ? placed : routed};
              // One buffer serves all findings, so the text of the previous one has to be dropped
              // first.
              message.clear();
              if (rule == CLOSE_PAIR) {
                const ClosePairResult& r = run.close.results[i];
                f.object = r.id;
                message += "feedthrough '";
                message += r.id;
                message += "' entry and exit pins are ";
                append_fixed(message, r.dist_um, 2);
                message += "um apart, closer than the ";
                append_fixed(message, run.close.limits.effective_limit_um, 1);
                message += "um close-pair limit (";
                // "abs" is also the fallback when neither flag is set.
                message += r.tripped_pct_rule && r.tripped_abs_rule ? "pct+abs"
                           : r.tripped_pct_rule                     ? "pct"
                                                                    : "abs";
                message += " rule)";
              } else if (rule == ROUTING_DEVIATION) {
                const DeviationResult& r = run.deviation.results[i];
                f.object = r.id;
                message += "feedthrough '";
                message += r.id;
                message += "' routed ";
                append_fixed(message, r.actual_um, 2);
                message += "um vs ideal ";
                append_fixed(message, r.ideal_um, 2);
                message += "um (+";
                append_fixed(message, r.deviation_pct, 1);
                message += "%), more than the +";
                append_fixed(message, options.deviation_pct, 0);
                message += "% limit";
              } else {
                const BacktrackResult& r = run.backtracks[i];
                f.object = r.net;
                f.object_kind = "variable";
                message += "net '";
                message += r.net;
                message += "' has ";
                message += std::to_string(r.n_backtracks);
                message += " same-layer reversal(s), ";
                append_fixed(message, r.wasted_um, 2);
                message += "um wasted (of ";
                append_fixed(message, r.route_um, 2);
                message += "um routed)";
              }
              f.message = message;
              visit(f);
            });
          }};
}

// `hidden` is asked once per flagged result, with its feed position. If close results 0 and 2 and
// deviation result 1 are flagged, positions 0, 1 and 2 set close_hidden[0], close_hidden[2] and
// deviation_hidden[1].
void hide_def_findings(const DefCheckRun& run,
                       const std::function<bool(std::size_t)>& hidden,
                       DefCheckOptions& options) {
  // Flags are sized to the full result lists, not to the flagged ones, so they share the results'
  // indices. Assigning also clears flags from an earlier call, and unflagged results stay 0.
  options.close_hidden.assign(run.close.results.size(), 0);
  options.deviation_hidden.assign(run.deviation.results.size(), 0);
  options.backtrack_hidden.assign(run.backtracks.size(), 0);
  std::vector<char>* const by_rule[] = {&options.close_hidden, &options.deviation_hidden,
                                        &options.backtrack_hidden};
  // Counts across all rules without restarting, which is what keeps it equal to the feed position.
  std::size_t k = 0;
  each_flagged(run, [&](std::size_t rule, std::size_t i) {
    (*by_rule[rule])[i] = hidden(k++) ? 1 : 0;
  });
}

}  // namespace tavrin
