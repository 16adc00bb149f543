#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/def_canvas_logic.h"
#include "viewer/object_refs.h"
#include "viewer/viewer_data.h"

namespace tavrin {

// The texts of the viewer's side panel, display-free: the SELECTED FEEDTHROUGH and
// SELECTED CELL sections, the relay-chain chips and which navigation buttons are
// enabled. Lengths are shown in microns of `units` DBU (1000 when 0 or less).

// The lines of SELECTED FEEDTHROUGH; an empty line is shown empty.
struct FeedthroughPanelText {
  std::string title{};      // "ft_0002   ● close  ● backtrack"
  std::string in_line{};    // "In  ft_0002_in @ 0.0, 5.0 um (W)"
  std::string out_line{};   // "Out ft_0002_out @ 100.0, 5.0 um (E)"
  std::string distance{};   // "Manhattan distance: 48.1 um — below close-pair limit"
  std::string deviation{};  // "Routed 12.5um vs ideal 0.0um (+inf%)"
  std::string reversals{};  // "1 same-layer reversal (0.6um dead wire)"
  std::string chain_caption{};  // "Relay chain (2 cells)", "(0 cells — direct net)"

  bool operator==(const FeedthroughPanelText&) const = default;
};
FeedthroughPanelText feedthrough_panel_text(const ViewerFeedthrough& ft, long long units);

// One chip of the chain row: "IN", a relay cell's type, or "OUT", on its background.
struct ChainChip {
  std::string text{};
  std::string background{};  // "#1f3d2c" IN/OUT, "#3a2a10" flop, "#12283a" combinational

  bool operator==(const ChainChip&) const = default;
};
std::vector<ChainChip> chain_chips(const ViewerFeedthrough& ft);

// Which of "← Prev", "Next flop »" and "Next →" are enabled at a chain position.
struct ChainNavigation {
  bool prev = false;
  bool next_flop = false;
  bool next = false;

  bool operator==(const ChainNavigation&) const = default;
};
ChainNavigation chain_navigation(const ViewerFeedthrough& ft, std::size_t index);

// The lines of SELECTED CELL, and the feedthrough its chain line offers to open.
struct CellPanelText {
  std::string title{};      // the instance name
  std::string type_line{};  // "Type   DFFX1"
  std::string role_line{};  // "Role   Repeater flop" / "Role   Combinational relay"
  std::string pos_line{};   // "Pos    12.3, 4.0 um"
  std::string size_line{};  // "Size   1.20 x 2.00 um"
  std::string
      chain_line{};  // "Relay hop 2 on ft_0002  (click to open)" or the filler line
  std::optional<std::string> owner{};  // the feedthrough id the chain line opens

  bool operator==(const CellPanelText&) const = default;
};
CellPanelText cell_panel_text(const ViewerCell& cell,
                              const CellToChain& cell_to_chain,
                              long long units);

}  // namespace tavrin
