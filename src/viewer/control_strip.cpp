/*
 * Formats loaded viewer data into the strings of the control strip. Each function reads its
 * argument, keeps nothing between calls and has to be called again after the data changes. Counts
 * missing from the census fall back to the number of loaded entries where there is such a list,
 * otherwise to a dash.
 */
#include "viewer/control_strip.h"

#include <cstdio>

#include "common/json_writer.h"

namespace tavrin {

namespace {

std::string count_or_dash(const std::optional<long long>& value) {
  return value ? std::to_string(*value) : "-";
}

std::string no_decimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f", value);
  return buffer;
}

}  // namespace

DesignStats design_stats(const ViewerData& data) {
  const auto units = static_cast<double>(dbu_per_micron(data));
  // An empty census stands in for a missing one, so each field below applies its own fallback and
  // no separate branch is needed.
  const ViewerCensus census = data.census.value_or(ViewerCensus{});
  DesignStats stats;
  // The division is done in floating point and rounded only when printed: 3000000 DBU at 2000 per
  // micron gives "1500".
  stats.die = no_decimals(static_cast<double>(data.die.x1 - data.die.x0) / units) +
              " x " +
              no_decimals(static_cast<double>(data.die.y1 - data.die.y0) / units) + " um";
  stats.feedthroughs = std::to_string(
      census.n_feedthroughs.value_or(static_cast<long long>(data.feedthroughs.size())));
  stats.cells = std::to_string(
      census.n_stdcells_total.value_or(static_cast<long long>(data.components.size())));
  stats.combo = count_or_dash(census.n_stdcells_combo);
  stats.flop = count_or_dash(census.n_stdcells_flop);
  // The relay total decides the whole line: without it the two parts are dropped even if present,
  // while a missing part beside a known total prints as 0.
  stats.relay = census.n_relay_cells
                    ? std::to_string(*census.n_relay_cells) + " (" +
                          std::to_string(census.n_relay_combo.value_or(0)) + " combo / " +
                          std::to_string(census.n_repeater_flops.value_or(0)) +
                          " repeater flop)"
                    : "-";
  return stats;
}

HighlightTexts highlight_texts(const ViewerData& data) {
  long long close = 0;
  long long dev = 0;
  long long backtrack = 0;
  // The three counts are independent. A feedthrough with two flags adds to two of them, so their
  // sum can exceed the total.
  for (const ViewerFeedthrough& ft : data.feedthroughs) {
    close += ft.close_violation ? 1 : 0;
    dev += ft.dev_violation ? 1 : 0;
    backtrack += ft.backtrack_violation ? 1 : 0;
  }
  const std::string total = " / " + std::to_string(data.feedthroughs.size());
  return {
      .close = "\u25CF Close-pair violations   " + std::to_string(close) + total,
      .dev = "\u25CF Routing deviation   " + std::to_string(dev) + total,
      .backtrack = "\u25CF Backtracking routes   " + std::to_string(backtrack) + total,
      .limits =
          "close-pair limit: " + no_decimals(data.close_limit_um.value_or(0.0)) +
          "um  \u00B7  deviation limit: +" +
          (data.deviation_pct_threshold ? py_float_repr(*data.deviation_pct_threshold)
                                        : std::string("0")) +
          "%",
  };
}

std::string search_result_line(const ViewerFeedthrough& ft) {
  std::string line = ft.id + " (" + ft.entry_side + "\u2192" + ft.exit_side + ")";
  std::string flags;
  // The order of this list fixes the order in the text; close and backtrack without dev give
  // "[close, backtrack]".
  for (const auto& [flag, name] : {std::pair{ft.close_violation, "close"},
                                   {ft.dev_violation, "dev"},
                                   {ft.backtrack_violation, "backtrack"}}) {
    if (flag) {
      flags += (flags.empty() ? "" : ", ") + std::string(name);
    }
  }
  if (!flags.empty()) {
    line += "  [" + flags + "]";
  }
  return line;
}

}  // namespace tavrin
