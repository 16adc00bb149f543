/*
 * Sorts feedthroughs into five violation statuses and tallies them into legend rows. A status gets
 * its colour by being turned back into flags and passed to status_color, so no colour is repeated
 * here. Both legend_entries overloads end in the same counting loop.
 */
#include "viewer/legend.h"

#include "viewer/def_canvas_logic.h"

namespace tavrin {

namespace {

// A feedthrough carrying exactly the flags of a status.
ViewerFeedthrough with_flags_of(FtStatus status) {
  // Reverses ft_status: passing the result to ft_status gives `status` again. CloseAndDev sets two
  // flags, Clean sets none.
  ViewerFeedthrough ft;
  ft.close_violation = status == FtStatus::CloseAndDev || status == FtStatus::Close;
  ft.dev_violation = status == FtStatus::CloseAndDev || status == FtStatus::Dev;
  ft.backtrack_violation = status == FtStatus::Backtrack;
  return ft;
}

}  // namespace

FtStatus ft_status(const ViewerFeedthrough& ft) {
  // The pair must be tested before the single flags, or a feedthrough with both would be counted
  // as Close.
  if (ft.close_violation && ft.dev_violation) {
    return FtStatus::CloseAndDev;
  }
  if (ft.close_violation) {
    return FtStatus::Close;
  }
  if (ft.dev_violation) {
    return FtStatus::Dev;
  }
  if (ft.backtrack_violation) {
    return FtStatus::Backtrack;
  }
  return FtStatus::Clean;
}

Colour status_colour(FtStatus status) {
  return parse_colour(status_color(with_flags_of(status)));
}

std::string_view status_meaning(FtStatus status) {
  switch (status) {
    case FtStatus::CloseAndDev:
      return "Close-pair + routing deviation";
    case FtStatus::Close:
      return "Close-pair violation";
    case FtStatus::Dev:
      return "Routing deviation";
    case FtStatus::Backtrack:
      return "Backtracking route only";
    case FtStatus::Clean:
      return "No violation";
  }
  return {};
}

Colour highlight_colour(Highlight highlight) {
  switch (highlight) {
    case Highlight::Close:
      return status_colour(FtStatus::Close);
    case Highlight::Dev:
      return status_colour(FtStatus::Dev);
    case Highlight::Backtrack:
      return status_colour(FtStatus::Backtrack);
  }
  return 0;
}

std::array<LegendEntry, 5> legend_entries(
    const std::vector<ViewerFeedthrough>& feedthroughs) {
  std::array<LegendEntry, 5> entries;
  for (std::size_t i = 0; i < FT_STATUSES.size(); ++i) {
    entries[i] = {.status = FT_STATUSES[i],
                  .colour = status_colour(FT_STATUSES[i]),
                  .meaning = status_meaning(FT_STATUSES[i])};
  }
  for (const ViewerFeedthrough& ft : feedthroughs) {
    // The enum value serves as the row index, so FT_STATUSES must list the statuses in their
    // declaration order. A Dev feedthrough, for example, raises entries[2].
    ++entries[static_cast<std::size_t>(ft_status(ft))].count;
  }
  return entries;
}

std::array<LegendEntry, 5> legend_entries(const ViewerData* data) {
  // An empty vector with static lifetime lets both branches below yield a reference, so the loaded
  // feedthroughs are not copied.
  static const std::vector<ViewerFeedthrough> none;
  return legend_entries(data == nullptr ? none : data->feedthroughs);
}

}  // namespace tavrin
