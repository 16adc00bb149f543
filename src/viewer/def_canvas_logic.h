#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/name_map.h"
#include "viewer/viewer_data.h"

namespace tavrin {

// Display-free rules of the DEF viewer: world/screen transform, fitting, ruler ticks,
// colours, which feedthroughs are drawn, the feedthrough search and the chain sequence
// that chain navigation walks. World coordinates are DBU with y up; screen coordinates
// are pixels with the origin top-left and y down. No function changes its arguments;
// returned lists hold pointers to the caller's own entries.

// A point as a pair of reals (screen pixels or world DBU).
struct RealPoint {
  double x = 0.0;
  double y = 0.0;
};

// The view: pixels per DBU, and the screen position of world x = 0 and y = 0.
struct ViewTransform {
  double scale = 1.0;
  double ox = 0.0;
  double oy = 0.0;
};

// Screen point of a world point: (x * scale + ox, oy - y * scale).
RealPoint w2s(double x, double y, double scale, double ox, double oy);
RealPoint w2s(double x, double y, const ViewTransform& view);

// World point of a screen point; the exact inverse of w2s (real division).
RealPoint s2w(double sx, double sy, double scale, double ox, double oy);
RealPoint s2w(double sx, double sy, const ViewTransform& view);

// The view that fits the world box (x0, y0)-(x1, y1) into a canvas of width x height
// pixels with `pad` pixels on every side, the box centre on the canvas centre. A box
// narrower or lower than 1 DBU counts as 1 DBU; a canvas no larger than twice the pad
// gives scale 1.0.
ViewTransform fit_scale_offset(double x0,
                               double y0,
                               double x1,
                               double y1,
                               double canvas_width,
                               double canvas_height,
                               double pad = 40.0);

// Tick spacing for a ruler spanning `span` label units with about `target` ticks: 1, 2
// or 5 times a power of ten, never smaller than span / target. 1.0 when span <= 0 or
// target <= 0.
double nice_ruler_step(double span, int target = 10);

// Tick values from the first multiple of `step` at or above `lo` up to `hi` (with a
// tolerance of a billionth of a step), advanced by repeated addition and each rounded
// to 6 decimals; at most 10000 values. Empty when step <= 0 or hi < lo.
std::vector<double> ruler_tick_values(double lo, double hi, double step);

// Colour of a feedthrough by its violation flags: purple "#9333ea" (close and
// deviation), red "#dc2626" (close), orange "#ea580c" (deviation), teal "#0d9488"
// (backtrack only), else slate "#64748b". The view refers to static text.
std::string_view status_color(const ViewerFeedthrough& ft);

// A stable colour per cell type name ("#rrggbb", each channel 42..171), from a 31-based
// hash of the name's code points turned into a hue. Each distinct name is computed once
// and kept in a process-wide cache that is never cleared; the view stays valid for the
// life of the process.
std::string_view type_color(std::string_view type_name);

// Fill of a standard cell for a colour mode: "combo_vs_flop" gives amber "#d97706" for a
// flop and blue "#2563eb" otherwise; "cell_type" gives type_color of its type; any other
// mode (including "uniform") grey "#94a3b8".
std::string_view cell_fill(const ViewerCell& cell, std::string_view mode);

// The feedthroughs to draw under the highlight toggles, in input order: with every
// toggle off only `selected` (when given); with any violation toggle on, the entries
// having any active violation flag; with only routes on, every entry. A given selected
// entry that is not already kept is appended last.
std::vector<const ViewerFeedthrough*> visible_feedthroughs(
    const std::vector<ViewerFeedthrough>& feedthroughs,
    bool show_close,
    bool show_dev,
    bool show_backtrack,
    bool show_routes,
    const ViewerFeedthrough* selected = nullptr);

// At most `limit` feedthroughs, in input order, whose id, entry pin or exit pin contains
// the query (trimmed of white space) ignoring letter case. An empty query matches none.
std::vector<const ViewerFeedthrough*> search_matches(
    const std::vector<ViewerFeedthrough>& feedthroughs,
    std::string_view query,
    std::size_t limit = 25);

// Role of one item of a feedthrough's chain sequence.
enum class ChainRole { In, Cell, Out };

// One item of the chain sequence: the entry pin, a relay cell (with its entry and its
// 0-based position in `relay_chain`), or the exit pin.
struct ChainSeqItem {
  ChainRole role = ChainRole::In;
  const ViewerCell* cell = nullptr;  // set for ChainRole::Cell only
  std::size_t idx = 0;               // position in relay_chain, ChainRole::Cell only
};

// IN, one item per relay cell in chain order, OUT. Index k (1 <= k <= n) is relay cell
// k - 1; a feedthrough without relay cells gives two items.
std::vector<ChainSeqItem> ft_seq(const ViewerFeedthrough& ft);

// The first index after `start` of the chain sequence whose item is a flop relay cell,
// or nullopt when there is none.
std::optional<std::size_t> next_flop_index(const ViewerFeedthrough& ft,
                                           std::size_t start);

// Where a relay cell sits: the feedthrough id (a view of the feedthrough's own `id`)
// and its 0-based hop index on that chain.
struct ChainPosition {
  std::string_view ft_id{};
  std::size_t hop = 0;

  bool operator==(const ChainPosition&) const = default;
};

// Instance name -> chain position. Keys and ids are views of the feedthrough records.
using CellToChain = NameMap<ChainPosition>;

// Maps every relay cell instance to its feedthrough and hop; an instance on several
// chains keeps the position on the later feedthrough in input order. `feedthroughs` must
// outlive the map and stay unchanged.
CellToChain build_cell_to_chain(const std::vector<ViewerFeedthrough>& feedthroughs);

}  // namespace tavrin
