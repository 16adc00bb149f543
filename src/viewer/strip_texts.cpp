/*
 * Builds the control strip's strings and display flags from loaded viewer data, keeping no state
 * between calls. Functions that take a data pointer accept null and return placeholder text, a
 * bare title or an empty string. For the buttons, the per-check flags are tallied by
 * highlight_counts, and highlight_button_text joins one tally with the title from highlight_title.
 * Missing optional values are replaced here, just before formatting.
 */
#include "viewer/strip_texts.h"

#include <cstdio>
#include <optional>

#include "common/json_writer.h"

namespace tavrin {

namespace {

// `value` rounded to a whole number (halves to even), as text.
std::string whole(double value) {
  // Ties go to the even neighbour: 2.5 gives "2" and 3.5 gives "4".
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f", value);
  return buffer;
}

// Tests presence, not value: a census count of 0 is shown as 0 and does not fall back to the list
// size.
std::string count_or(const std::optional<long long>& count, std::size_t fallback) {
  return std::to_string(count ? *count : static_cast<long long>(fallback));
}

std::string count_or_none(const std::optional<long long>& count) {
  return count ? std::to_string(*count) : std::string(NO_STAT_VALUE);
}

}  // namespace

std::array<std::string, 6> design_values(const ViewerData* data) {
  std::array<std::string, 6> values;
  if (data == nullptr) {
    values.fill(std::string(NO_STAT_VALUE));
    return values;
  }
  // dbu_per_micron gives a positive number even when the die has no units, so the divisions below
  // cannot divide by zero. Dividing as doubles keeps the fraction for rounding: 12600 DBU at 1000
  // per micron is 12.6, shown as 13.
  const double units = static_cast<double>(dbu_per_micron(*data));
  const ViewerDie& die = data->die;
  values[0] = whole(static_cast<double>(die.x1 - die.x0) / units) + " x " +
              whole(static_cast<double>(die.y1 - die.y0) / units) + " um";
  // An empty census stands in for a missing one, so the fallbacks below cover both cases.
  const ViewerCensus census = data->census.value_or(ViewerCensus{});
  values[1] = count_or(census.n_feedthroughs, data->feedthroughs.size());
  values[2] = count_or(census.n_stdcells_total, data->components.size());
  values[3] = count_or_none(census.n_stdcells_combo);
  values[4] = count_or_none(census.n_stdcells_flop);
  // The total alone decides whether the line appears. With 5 relay cells, 3 combo and no flop
  // count it reads "5 (3 combo / 0 repeater flop)".
  if (census.n_relay_cells) {
    values[5] = std::to_string(*census.n_relay_cells) + " (" +
                std::to_string(census.n_relay_combo.value_or(0)) + " combo / " +
                std::to_string(census.n_repeater_flops.value_or(0)) + " repeater flop)";
  } else {
    values[5] = std::string(NO_STAT_VALUE);
  }
  return values;
}

std::string_view highlight_title(Highlight highlight) {
  switch (highlight) {
    case Highlight::Close:
      return "Close-pair violations";
    case Highlight::Dev:
      return "Routing deviation";
    case Highlight::Backtrack:
      return "Backtracking routes";
  }
  return {};
}

bool DisplayFlags::*highlight_flag(Highlight highlight) {
  switch (highlight) {
    case Highlight::Close:
      return &DisplayFlags::close;
    case Highlight::Dev:
      return &DisplayFlags::dev;
    case Highlight::Backtrack:
      return &DisplayFlags::backtrack;
  }
  return &DisplayFlags::close;
}

// A feedthrough with several flags counts once under each, so the three counts can add up to more
// than the total.
HighlightCounts highlight_counts(const std::vector<ViewerFeedthrough>& feedthroughs) {
  HighlightCounts counts{.total = feedthroughs.size()};
  for (const ViewerFeedthrough& ft : feedthroughs) {
    counts.close += ft.close_violation ? 1 : 0;
    counts.dev += ft.dev_violation ? 1 : 0;
    counts.backtrack += ft.backtrack_violation ? 1 : 0;
  }
  return counts;
}

std::string highlight_button_text(Highlight highlight, const HighlightCounts& counts) {
  std::size_t n = 0;
  switch (highlight) {
    case Highlight::Close:
      n = counts.close;
      break;
    case Highlight::Dev:
      n = counts.dev;
      break;
    case Highlight::Backtrack:
      n = counts.backtrack;
      break;
  }
  return "\u25cf " + std::string(highlight_title(highlight)) +
         std::string(HIGHLIGHT_COUNT_GAP) + std::to_string(n) + " / " +
         std::to_string(counts.total);
}

// Walks the whole list on each call; when several buttons are refreshed together, take the counts
// once and use the other overload.
std::string highlight_button_text(Highlight highlight, const ViewerData* data) {
  if (data == nullptr) {
    return std::string(highlight_title(highlight));
  }
  return highlight_button_text(highlight, highlight_counts(data->feedthroughs));
}

std::string limits_line(const ViewerData* data) {
  if (data == nullptr) {
    return {};
  }
  // The two limits are formatted differently: a close limit of 7.6 reads "8um", while a deviation
  // limit of 12.5 keeps its fraction as "+12.5%".
  return "close-pair limit: " + whole(data->close_limit_um.value_or(0.0)) +
         "um  \u00b7  deviation limit: +" +
         py_float_repr(data->deviation_pct_threshold.value_or(0.0)) + "%";
}

std::string search_result_label(const ViewerFeedthrough& ft) {
  std::string label = ft.id + " (" + ft.entry_side + "\u2192" + ft.exit_side + ")";
  std::string flags;
  // The array order fixes the order of the names in the label.
  const std::pair<bool, std::string_view> named[] = {
      {ft.close_violation, "close"},
      {ft.dev_violation, "dev"},
      {ft.backtrack_violation, "backtrack"},
  };
  for (const auto& [on, name] : named) {
    if (on) {
      // The separator goes in front of every name but the first, giving "close, backtrack" when
      // only those two are set.
      flags += flags.empty() ? "" : ", ";
      flags += name;
    }
  }
  if (!flags.empty()) {
    label += "  [" + flags + "]";
  }
  return label;
}

// Works on a copy, so the caller must store the result for the change to take effect.
DisplayFlags flags_for_color_mode(DisplayFlags flags, std::string_view mode) {
  if (mode != "uniform") {
    flags.cells = true;
  }
  return flags;
}

}  // namespace tavrin
