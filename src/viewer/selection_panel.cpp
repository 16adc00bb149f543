/*
 * Turns a selected feedthrough or cell into the strings, chips and button states of a side panel.
 * The functions keep no state and draw nothing: each builds a fresh result from the records passed
 * in. Coordinates arrive in database units and are divided by the units per micron, while lengths
 * named in um are printed as they are.
 */
#include "viewer/selection_panel.h"

#include "common/fixed_number.h"

namespace tavrin {

namespace {

double per_micron(long long units) {
  // A missing or negative scale falls back to 1000 units per micron, which also keeps the
  // divisions below away from 0.
  return units > 0 ? static_cast<double>(units) : 1000.0;
}

std::string plural(long long n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

}  // namespace

// Optional measurements without a value leave their text at its default, so a caller can tell that
// the line is not needed.
FeedthroughPanelText feedthrough_panel_text(const ViewerFeedthrough& ft,
                                            long long units) {
  const double um = per_micron(units);
  FeedthroughPanelText text;
  text.title = ft.id;
  std::string markers;
  for (const auto& [flag, name] : {std::pair{ft.close_violation, "\u25CF close"},
                                   {ft.dev_violation, "\u25CF dev"},
                                   {ft.backtrack_violation, "\u25CF backtrack"}}) {
    if (flag) {
      // Two spaces go between markers but not before the first; three more set them off from the
      // id.
      markers += (markers.empty() ? "" : "  ") + std::string(name);
    }
  }
  if (!markers.empty()) {
    text.title += "   " + markers;
  }
  const auto pin_line = [um](std::string_view caption, const std::string& pin,
                             DbuPoint xy, const std::string& side) {
    return std::string(caption) + pin + " @ " +
           fixed_number(static_cast<double>(xy.x) / um, 1) + ", " +
           fixed_number(static_cast<double>(xy.y) / um, 1) + " um (" + side + ")";
  };
  // Both captions are four characters wide, so the pin names line up in a fixed-width font.
  text.in_line = pin_line("In  ", ft.in_pin, ft.in_xy, ft.entry_side);
  text.out_line = pin_line("Out ", ft.out_pin, ft.out_xy, ft.exit_side);
  if (ft.dist_um) {
    text.distance = "Manhattan distance: " + fixed_number(*ft.dist_um, 1) + " um" +
                    (ft.close_violation ? " \u2014 below close-pair limit" : "");
  }
  if (ft.deviation_pct) {
    const double pct = *ft.deviation_pct;
    // The plus sign is added by hand for zero and above. A missing actual or ideal length prints
    // as 0.0.
    text.deviation = "Routed " + fixed_number(ft.actual_um.value_or(0.0), 1) +
                     "um vs ideal " + fixed_number(ft.ideal_um.value_or(0.0), 1) +
                     "um (" + (pct >= 0 ? "+" : "") + fixed_number(pct, 1) + "%)";
  }
  if (ft.n_backtracks != 0) {
    text.reversals = plural(ft.n_backtracks, "same-layer reversal") + " (" +
                     fixed_number(ft.backtrack_wasted_um, 1) + "um dead wire)";
  }
  const auto n = static_cast<long long>(ft.relay_chain.size());
  // An empty chain reads "Relay chain (0 cells — direct net)".
  text.chain_caption =
      "Relay chain (" + plural(n, "cell") + (n == 0 ? " \u2014 direct net" : "") + ")";
  return text;
}

std::vector<ChainChip> chain_chips(const ViewerFeedthrough& ft) {
  std::vector<ChainChip> chips;
  for (const ChainSeqItem& item : ft_seq(ft)) {
    switch (item.role) {
      case ChainRole::In:
        chips.push_back({"IN", "#1f3d2c"});
        break;
      case ChainRole::Out:
        chips.push_back({"OUT", "#1f3d2c"});
        break;
      case ChainRole::Cell:
        // item.cell is read for this role alone; the pin chips use fixed labels.
        chips.push_back({item.cell->type, item.cell->flop ? "#3a2a10" : "#12283a"});
        break;
    }
  }
  return chips;
}

ChainNavigation chain_navigation(const ViewerFeedthrough& ft, std::size_t index) {
  // Position 0 is the entry pin, then come the cells, then the exit pin: with 3 cells the last
  // position is 4, where `next` turns off.
  const std::size_t last = ft.relay_chain.size() + 1;
  return {.prev = index > 0,
          .next_flop = next_flop_index(ft, index).has_value(),
          .next = index < last};
}

CellPanelText cell_panel_text(const ViewerCell& cell,
                              const CellToChain& cell_to_chain,
                              long long units) {
  const double um = per_micron(units);
  CellPanelText text;
  text.title = cell.inst;
  text.type_line = "Type   " + cell.type;
  text.role_line = cell.flop ? "Role   Repeater flop" : "Role   Combinational relay";
  text.pos_line = "Pos    " + fixed_number(static_cast<double>(cell.x) / um, 1) + ", " +
                  fixed_number(static_cast<double>(cell.y) / um, 1) + " um";
  text.size_line = "Size   " + fixed_number(cell.w / um, 2) + " x " +
                   fixed_number(cell.h / um, 2) + " um";
  // A cell on no chain is an ordinary case: it gets an explanatory line and owner is not set. Hops
  // are stored from 0 and shown from 1.
  if (const ChainPosition* pos = cell_to_chain.get(cell.inst)) {
    text.chain_line = "Relay hop " + std::to_string(pos->hop + 1) + " on " +
                      std::string(pos->ft_id) + "  (click to open)";
    text.owner = std::string(pos->ft_id);
  } else {
    text.chain_line = "Not on any feedthrough relay chain (placement filler cell).";
  }
  return text;
}

}  // namespace tavrin
