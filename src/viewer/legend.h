#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "viewer/display_list.h"
#include "viewer/strip_texts.h"
#include "viewer/viewer_data.h"

namespace tavrin {

// The viewer's colour legend, display-free: each status colour a feedthrough can be
// drawn in, what it means and how many feedthroughs of the loaded design have it.

// The status a feedthrough's flags give it; the first that applies, in this order.
enum class FtStatus { CloseAndDev, Close, Dev, Backtrack, Clean };

inline constexpr std::array<FtStatus, 5> FT_STATUSES = {
    FtStatus::CloseAndDev, FtStatus::Close, FtStatus::Dev, FtStatus::Backtrack,
    FtStatus::Clean};

// The status of a feedthrough: close-pair and deviation, close-pair, deviation,
// backtracking (with neither of the other two), or clean.
FtStatus ft_status(const ViewerFeedthrough& ft);

// The colour the viewer draws a feedthrough of this status in (status_color).
Colour status_colour(FtStatus status);

// "Close-pair + routing deviation", "Close-pair violation", "Routing deviation",
// "Backtracking route only" or "No violation".
std::string_view status_meaning(FtStatus status);

// The colour of a highlight toggle's own violators: red, orange, teal.
Colour highlight_colour(Highlight highlight);

// One row of the legend.
struct LegendEntry {
  FtStatus status = FtStatus::Clean;
  Colour colour = 0;
  std::string_view meaning{};
  std::size_t count = 0;

  bool operator==(const LegendEntry&) const = default;
};

// The legend rows in status order, with the number of feedthroughs of each status (the
// counts add up to the number of feedthroughs).
std::array<LegendEntry, 5> legend_entries(
    const std::vector<ViewerFeedthrough>& feedthroughs);
// The same for a loaded design; every count is 0 without data.
std::array<LegendEntry, 5> legend_entries(const ViewerData* data);

}  // namespace tavrin
