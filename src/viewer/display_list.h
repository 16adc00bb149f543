#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/canvas_view.h"
#include "viewer/def_canvas_logic.h"
#include "viewer/object_refs.h"
#include "viewer/viewer_data.h"

namespace tavrin {

// What the DEF viewer draws, display-free: a display list of shapes in the screen
// coordinates of the view they were drawn at, built afresh by each redraw, and a grid
// over it for picking. Pan and zoom never rebuild the list: a painter maps it from the
// view it was drawn at to the current view (see ViewMapping), so rectangles and dots
// move and scale while line widths, dashes, font sizes and the chosen pin labels stay
// as drawn.

// A colour as 0xRRGGBB.
using Colour = std::uint32_t;

// "#rrggbb" -> 0xRRGGBB; 0 for text of another form.
Colour parse_colour(std::string_view text);

inline constexpr Colour COLOUR_NORMAL = 0x64748b;       // feedthroughs in base mode
inline constexpr Colour COLOUR_PICK = 0xd97706;         // selected cell
inline constexpr Colour COLOUR_TCLSEL = 0x0891b2;       // console selection
inline constexpr Colour COLOUR_SEL = 0x111827;          // selected feedthrough
inline constexpr Colour COLOUR_DIE_OUTLINE = 0x334155;  // die outline
inline constexpr Colour COLOUR_PINLABEL = 0x334155;     // pin name labels
inline constexpr Colour COLOUR_IDEAL_DASH = 0x94a3b8;   // ideal line of the selection

// The display flags of the viewer, with their values before any change.
struct DisplayFlags {
  bool cells = false;
  bool routes = false;
  bool close = true;
  bool dev = true;
  bool backtrack = true;
  bool ideal = false;
  bool pinlabels = false;

  bool operator==(const DisplayFlags&) const = default;
};

// What an item shows, bottom to top in a list: the die outline, standard cells,
// feedthrough lines and pin dots, pin labels, the selected feedthrough, the selected
// cell and the console selection.
enum class ItemKind : std::uint8_t {
  Die,
  Cell,
  FtLine,
  FtPin,
  PinLabel,
  SelFt,
  SelCell,
  TclSel
};

// "die", "cell", "ftline", "ftpin", "pinlabel", "selft", "selcell" or "tclsel".
std::string_view item_kind_name(ItemKind kind);

enum class ItemShape : std::uint8_t {
  Rect,  // x0, y0, x1, y1 with x0 <= x1 and y0 <= y1
  Oval,  // the bounding box of a circle
  Line,  // a polyline of point_count points from first_point; x0..y1 is its bounding box
  Text,  // anchored at its left middle at (x0, y0) = (x1, y1)
};

// One shape. Geometry is in the screen pixels of the list's view. `width` is the
// outline or line width in pixels (0: no outline); `dash_on`/`dash_off` give a dash
// pattern in pixels (0: solid); `font_size` is in points.
struct DisplayItem {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  std::uint32_t first_point = 0;  // Line: its first point; Text: its index in texts
  std::uint32_t point_count = 0;  // Line only
  // The object picking maps to: the component index of a Cell, the feedthrough index
  // of an FtLine or FtPin; -1 for everything else.
  std::int32_t ref = -1;
  Colour colour = 0;
  ItemKind kind = ItemKind::Die;
  ItemShape shape = ItemShape::Rect;
  bool filled = false;
  std::uint8_t width = 0;
  std::uint8_t dash_on = 0;
  std::uint8_t dash_off = 0;
  std::uint8_t font_size = 0;
  // Opacity of the colour, 255 opaque: crowded feedthrough lines are translucent.
  std::uint8_t alpha = 255;

  // The feedthrough index of a feedthrough line or dot, else -1.
  std::int32_t ft() const {
    return kind == ItemKind::FtLine || kind == ItemKind::FtPin ? ref : -1;
  }
  // The component index of a cell, else -1.
  std::int32_t cell() const { return kind == ItemKind::Cell ? ref : -1; }
};

inline constexpr double LINE_PX_PER_COST = 50.0;

// The items of one redraw in stacking order (later items on top), the view they were
// drawn at, and the feedthroughs drawn.
struct DisplayList {
  ViewTransform view{};
  CanvasSize canvas{};
  std::vector<DisplayItem> items{};
  std::vector<RealPoint> points{};
  std::vector<std::string> texts{};
  // Items before this index are the picture proper (die, cells, feedthroughs, pin
  // labels); from it on come the selection overlays.
  std::size_t overlay_begin = 0;
  // Indexes into the data's feedthroughs of those drawn, in drawing order.
  std::vector<std::int32_t> visible_fts{};
  // What painting the picture proper costs, in units of about one small shape: one per
  // item plus the pixel length of lines times their width over LINE_PX_PER_COST.
  double draw_cost = 0.0;

  std::span<const RealPoint> points_of(const DisplayItem& item) const {
    return {points.data() + item.first_point, item.point_count};
  }
  const std::string& text_of(const DisplayItem& item) const {
    return texts[item.first_point];
  }
};

// Cell types of the components, numbered in order of first appearance, so a redraw
// colours cells by type without a name look-up per cell.
struct CellTypeIndex {
  std::vector<std::uint32_t> type_of{};   // per component
  std::vector<std::string_view> names{};  // per type number; views of the records
};
CellTypeIndex build_cell_type_index(const std::vector<ViewerCell>& components);

// Which items a redraw builds: everything; the picture proper (die, cells,
// feedthroughs, pin labels); or only the selection overlays.
enum class DisplayParts : std::uint8_t { All, Picture, Overlays };

// Everything a redraw reads. `types` is optional (built on the fly when absent).
struct DisplayRequest {
  const ViewerData* data = nullptr;
  const ViewerMaps* maps = nullptr;
  const CellTypeIndex* types = nullptr;
  DisplayFlags show{};
  std::string_view colour_mode = "uniform";
  ViewTransform view{};
  CanvasSize canvas{};
  const ViewerFeedthrough* selected = nullptr;
  const ViewerCell* selected_cell = nullptr;
  std::span<const std::string> tcl_selection{};
  DisplayParts parts = DisplayParts::All;
};

// An upper bound on the number of items a redraw of `request` builds, known without
// building it: what decides whether the redraw runs on a background thread.
std::size_t estimated_item_count(const DisplayRequest& request);

// Feedthrough lines whose ink, at their nominal widths, would cover more than this share
// of the canvas are drawn 1 pixel wide and translucent (see line_style_for_crowding).
inline constexpr double CROWDED_LINE_COVER = 0.12;
inline constexpr std::uint8_t CROWDED_LINE_MIN_ALPHA = 14;

// How feedthrough lines are drawn when `cover` is the share of the canvas their ink
// would cover at their nominal widths: nominal and opaque up to CROWDED_LINE_COVER;
// beyond it 1 pixel wide, with an opacity that keeps the total ink at about that share
// (never below CROWDED_LINE_MIN_ALPHA), and the pin dots at their small radius, so that
// the die, the cells and the pins stay visible under tens of thousands of lines.
struct LineStyle {
  bool crowded = false;
  std::uint8_t alpha = 255;

  bool operator==(const LineStyle&) const = default;
};
LineStyle line_style_for_crowding(double cover);

// Draws the whole picture at the request's view: the die outline; the standard cells
// when shown; the feedthroughs that visible_feedthroughs keeps (status colours unless in
// base mode, width 2 for violators, routes or straight segments, pin dots of radius 2.6
// or 1.4 in base mode); pin labels from 0.6 pixels per micron up when shown; the
// selected feedthrough, the selected cell and the console selection on top. `data` and
// `maps` must be set.
// `recycled` lends the storage of an earlier list that is no longer needed, so a
// redraw of a big design reuses memory instead of faulting in fresh pages.
DisplayList build_display_list(const DisplayRequest& request, DisplayList recycled = {});

// Maps screen points of the view a list was drawn at to the current view:
// current = drawn * k + (dx, dy). A list drawn at `drawn` and shown at `current`.
struct ViewMapping {
  double k = 1.0;
  double dx = 0.0;
  double dy = 0.0;

  RealPoint apply(RealPoint p) const { return {p.x * k + dx, p.y * k + dy}; }
  RealPoint invert(RealPoint p) const { return {(p.x - dx) / k, (p.y - dy) / k}; }
};
ViewMapping view_mapping(const ViewTransform& drawn, const ViewTransform& current);

// A uniform grid over the pickable items of a list (cells, feedthrough lines and pin
// dots), in the list's screen coordinates. Lines are entered in the cells their
// segments pass through, not in their whole bounding box.
class PickGrid {
 public:
  PickGrid() = default;
  explicit PickGrid(const DisplayList& list);

  // Rebuilds the grid over another list, reusing the grid's storage.
  void rebuild(const DisplayList& list);

  // Indexes of the pickable items whose grid cells meet the box, ascending, without
  // repeats. A superset of the items overlapping it.
  std::vector<std::uint32_t> candidates(double x0, double y0, double x1, double y1) const;
  std::size_t entry_count() const { return ids_.size(); }

 private:
  double left_ = 0.0;
  double top_ = 0.0;
  double cell_ = 1.0;
  std::size_t cols_ = 0;
  std::size_t rows_ = 0;
  std::vector<std::uint32_t> start_{};  // per grid cell, into ids_; cols * rows + 1
  std::vector<std::uint32_t> ids_{};
  std::vector<std::uint32_t> fill_{};  // scratch: per grid cell counts, then positions
};

// Pickable items of the list that overlap the square reaching `reach` pixels from the
// current-view point (sx, sy), topmost first. Line widths count in current pixels, as
// drawn; everything else is mapped from the list's view.
std::vector<std::uint32_t> items_overlapping(const DisplayList& list,
                                             const PickGrid& grid,
                                             const ViewTransform& current,
                                             double sx,
                                             double sy,
                                             double reach);

// What a left click picks: the topmost drawn feedthrough item within 8 pixels, else the
// topmost cell item (cells are in the list only while shown).
struct PickResult {
  std::int32_t ft = -1;
  std::int32_t cell = -1;

  bool operator==(const PickResult&) const = default;
};
inline constexpr double PICK_REACH_PX = 8.0;
PickResult pick_at(const DisplayList& list,
                   const PickGrid& grid,
                   const ViewTransform& current,
                   double sx,
                   double sy);

// The reference a right click on a feedthrough gives: "port:" with the entry pin when
// its squared screen distance da <= 144 and da <= db, else "port:" with the exit pin
// when db <= 144 and db <= da, else "ft:" with the id.
std::string nearest_port_or_ft_ref(const ViewerFeedthrough& ft,
                                   const ViewTransform& view,
                                   double sx,
                                   double sy);

}  // namespace tavrin
