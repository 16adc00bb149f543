#pragma once

#include <string>

#include "viewer/viewer_data.h"

namespace tavrin {

// The texts of the viewer's control strip, display-free.

// The six DESIGN values: die size "{w} x {h} um" (no decimals), the feedthrough and
// standard-cell counts (census, else the number of entries), the combinational and flop
// counts and the relay line "{n} ({combo} combo / {flops} repeater flop)" from the
// census, else "-".
struct DesignStats {
  std::string die{};
  std::string feedthroughs{};
  std::string cells{};
  std::string combo{};
  std::string flop{};
  std::string relay{};

  bool operator==(const DesignStats&) const = default;
};
DesignStats design_stats(const ViewerData& data);

// The HIGHLIGHT PROBLEMS texts after a load: "● Close-pair violations   {n} / {total}"
// and its two siblings, and the limits line
// "close-pair limit: {L}um  ·  deviation limit: +{D}%".
struct HighlightTexts {
  std::string close{};
  std::string dev{};
  std::string backtrack{};
  std::string limits{};

  bool operator==(const HighlightTexts&) const = default;
};
HighlightTexts highlight_texts(const ViewerData& data);

// One line of the search results: "{id} ({entry_side}→{exit_side})", then, when it has
// violation flags, two spaces and "[close, dev, backtrack]" of those it has.
std::string search_result_line(const ViewerFeedthrough& ft);

}  // namespace tavrin
