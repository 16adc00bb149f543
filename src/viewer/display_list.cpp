#include "viewer/display_list.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "viewer/huge_pages.h"
#include "viewer/segment_clip.h"

namespace tavrin {

namespace {

// The same three colours that cell_fill gives as text; draw_cells uses these numbers directly, so
// both places have to change together.
constexpr Colour COLOUR_UNIFORM_CELL = 0x94a3b8;
constexpr Colour COLOUR_FLOP_CELL = 0xd97706;
constexpr Colour COLOUR_COMBO_CELL = 0x2563eb;

constexpr double FT_DOT_RADIUS = 2.6;
constexpr double FT_DOT_RADIUS_BASE = 1.4;
constexpr double SEL_DOT_RADIUS = 4.0;
constexpr double SEL_LABEL_DX = 7.0;
constexpr double SEL_LABEL_DY = 9.0;
constexpr double CELL_OUTLINE_GROW = 2.0;
constexpr double CELL_LABEL_DX = 2.0;
constexpr double CELL_LABEL_DY = 10.0;
constexpr double TCLSEL_CELL_GROW = 3.0;
constexpr double TCLSEL_PORT_RADIUS = 6.0;
constexpr double PIN_LABEL_MIN_PX_PER_UM = 0.6;
constexpr double PIN_LABEL_MARGIN_X = 40.0;
constexpr double PIN_LABEL_MARGIN_Y = 20.0;
constexpr double PIN_LABEL_OFFSET = 5.0;
// How much further a label keeps from the line leaving its pin.
constexpr double LABEL_CLEARANCE_PX = 4.0;
// Pin labels keep to slots of this size: one label per slot, none in the slots just
// above and below a kept one.
constexpr double PIN_LABEL_SLOT_W = 60.0;
constexpr double PIN_LABEL_SLOT_H = 10.0;
constexpr std::uint8_t PIN_LABEL_FONT = 7;
constexpr std::uint8_t LABEL_FONT = 8;

// Grid sizing: cells of at least 16 pixels, at most about 4 million grid cells and 16
// million entries (the cell size doubles until the entries fit).
constexpr double GRID_MIN_CELL_PX = 16.0;
constexpr double GRID_MAX_CELLS = 4.0 * 1024 * 1024;
constexpr std::size_t GRID_MAX_ENTRIES = 16u * 1024 * 1024;
constexpr double GRID_PAD_PX = 2.0;  // margin of the grid around the items
// Half the widest pickable line, in current pixels (feedthrough lines are at most 2
// wide); a pick looks this much further in the grid.
constexpr double PICKABLE_HALF_WIDTH_PX = 1.0;

// Value 0..15 of a hexadecimal digit in either letter case; -1 tells parse_colour that the text is
// malformed.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Appends items and points to a list under construction.
class ListBuilder {
 public:
  // Keeps a reference, so the list must outlive the builder. The item reference that rect, oval,
  // line and text return points into list.items and may dangle after the next append; callers set
  // the remaining fields (filled, ref, width, dashes) at once.
  explicit ListBuilder(DisplayList& list) : list_(list) {}

  // Takes two opposite corners in either order and sorts them. World y points up and screen y
  // down, so a world lower-left corner arrives here with the larger y.
  DisplayItem& rect(ItemKind kind, RealPoint a, RealPoint b, Colour colour) {
    DisplayItem item;
    item.kind = kind;
    item.shape = ItemShape::Rect;
    item.x0 = std::min(a.x, b.x);
    item.y0 = std::min(a.y, b.y);
    item.x1 = std::max(a.x, b.x);
    item.y1 = std::max(a.y, b.y);
    item.colour = colour;
    list_.items.push_back(item);
    return list_.items.back();
  }

  // Stored as its bounding square; item_overlaps recovers the centre and radius from that box, so
  // x1 - x0 must stay the diameter.
  DisplayItem& oval(ItemKind kind, RealPoint centre, double radius, Colour colour) {
    DisplayItem& item = rect(kind, {centre.x - radius, centre.y - radius},
                             {centre.x + radius, centre.y + radius}, colour);
    item.shape = ItemShape::Oval;
    return item;
  }

  DisplayItem& line(ItemKind kind,
                    std::span<const RealPoint> points,
                    Colour colour,
                    std::uint8_t width) {
    DisplayItem item;
    item.kind = kind;
    item.shape = ItemShape::Line;
    item.first_point = static_cast<std::uint32_t>(list_.points.size());
    item.point_count = static_cast<std::uint32_t>(points.size());
    item.x0 = item.y0 = std::numeric_limits<double>::infinity();
    item.x1 = item.y1 = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
      const RealPoint& p = points[i];
      if (i > 0) {
        length_ += std::abs(p.x - points[i - 1].x) + std::abs(p.y - points[i - 1].y);
      }
      list_.points.push_back(p);
      item.x0 = std::min(item.x0, p.x);
      item.y0 = std::min(item.y0, p.y);
      item.x1 = std::max(item.x1, p.x);
      item.y1 = std::max(item.y1, p.y);
    }
    item.colour = colour;
    item.width = width;
    line_cost_ += length_ * std::max<int>(width, 1) / LINE_PX_PER_COST;
    length_ = 0.0;
    list_.items.push_back(item);
    return list_.items.back();
  }

  // The line part of the list's drawing cost so far.
  double line_cost() const { return line_cost_; }

  DisplayItem& text(ItemKind kind,
                    RealPoint at,
                    std::string text,
                    std::uint8_t font_size,
                    Colour colour) {
    DisplayItem item;
    item.kind = kind;
    item.shape = ItemShape::Text;
    // A text item has no extent here: its box is the anchor point alone.
    item.x0 = item.x1 = at.x;
    item.y0 = item.y1 = at.y;
    // For text this field is an index into list.texts, not into list.points.
    item.first_point = static_cast<std::uint32_t>(list_.texts.size());
    item.font_size = font_size;
    item.colour = colour;
    list_.texts.push_back(std::move(text));
    list_.items.push_back(item);
    return list_.items.back();
  }

 private:
  DisplayList& list_;
  double length_ = 0.0;
  double line_cost_ = 0.0;
};

RealPoint screen_of(DbuPoint p, const ViewTransform& view) {
  return w2s(static_cast<double>(p.x), static_cast<double>(p.y), view);
}

// The screen points of a feedthrough's route (at least 2 points) when `use_route`, else
// of its two pins.
std::vector<RealPoint> ft_path(const ViewerFeedthrough& ft,
                               const ViewTransform& view,
                               bool use_route) {
  std::vector<RealPoint> path;
  // A route of fewer than two points cannot form a line, so it falls back to the straight
  // pin-to-pin path even when the route was asked for.
  if (use_route && ft.route_pts.size() >= 2) {
    path.reserve(ft.route_pts.size());
    for (const DbuPoint& p : ft.route_pts) {
      path.push_back(screen_of(p, view));
    }
  } else {
    path = {screen_of(ft.in_xy, view), screen_of(ft.out_xy, view)};
  }
  return path;
}

// The screen rectangle of a cell footprint, (left, top) and (right, bottom).
std::pair<RealPoint, RealPoint> cell_rect(const ViewerCell& cell,
                                          const ViewTransform& view) {
  const RealPoint a = w2s(static_cast<double>(cell.x), static_cast<double>(cell.y), view);
  // The far corner is added up in double, so a large coordinate plus the size cannot overflow an
  // integer.
  const RealPoint b = w2s(static_cast<double>(cell.x) + cell.w,
                          static_cast<double>(cell.y) + cell.h, view);
  // The y flip swaps top and bottom: with scale 0.5 and oy 100, a cell at y 20 of height 40 maps
  // to 90 and 70, and the top edge is 70.
  return {{std::min(a.x, b.x), std::min(a.y, b.y)},
          {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

// Appends one filled rectangle per component, in component order. In "cell_type" mode the colour
// of each distinct type is worked out once, and the loop then needs just an array lookup per cell
// instead of a search by name.
void draw_cells(const DisplayRequest& request, ListBuilder& out, DisplayList& list) {
  const std::vector<ViewerCell>& components = request.data->components;
  const std::string_view mode = request.colour_mode;
  std::vector<Colour> type_colours;
  CellTypeIndex local_types;
  const CellTypeIndex* types = request.types;
  if (mode == "cell_type") {
    // A supplied index is used when its length matches the components; otherwise one is built
    // here. Only the length is compared, so the caller must pass an index made from these same
    // components. local_types lives outside this block because `types` may point to it during the
    // loop below.
    if (types == nullptr || types->type_of.size() != components.size()) {
      local_types = build_cell_type_index(components);
      types = &local_types;
    }
    type_colours.reserve(types->names.size());
    for (std::string_view name : types->names) {
      type_colours.push_back(parse_colour(type_color(name)));
    }
  }
  reserve_huge(list.items, list.items.size() + components.size());
  for (std::size_t i = 0; i < components.size(); ++i) {
    const ViewerCell& cell = components[i];
    Colour fill = COLOUR_UNIFORM_CELL;
    if (mode == "combo_vs_flop") {
      fill = cell.flop ? COLOUR_FLOP_CELL : COLOUR_COMBO_CELL;
    } else if (mode == "cell_type") {
      fill = type_colours[types->type_of[i]];
    }
    const auto [a, b] = cell_rect(cell, request.view);
    DisplayItem& item = out.rect(ItemKind::Cell, a, b, fill);
    item.filled = true;
    // The ref is the position in data->components, which lets a hit on the rectangle be traced
    // back to its cell.
    item.ref = static_cast<std::int32_t>(i);
  }
}

// The length within the canvas of the segment a-b.
double clipped_length(RealPoint a, RealPoint b, const CanvasSize& canvas) {
  const std::optional<std::pair<double, double>> kept =
      clip_segment(a, b, 0.0, 0.0, canvas.width, canvas.height);
  return kept ? (kept->second - kept->first) * std::hypot(b.x - a.x, b.y - a.y) : 0.0;
}

// The share of the canvas the feedthrough lines would cover at their nominal widths.
double line_cover(const std::vector<const ViewerFeedthrough*>& visible,
                  const ViewerFeedthrough* selected,
                  bool routes,
                  bool base,
                  const ViewTransform& view,
                  const CanvasSize& canvas) {
  const double area = canvas.width * canvas.height;
  if (area <= 0.0) {
    return 0.0;
  }
  double ink = 0.0;
  for (const ViewerFeedthrough* ft : visible) {
    const bool is_selected = selected != nullptr && selected->id == ft->id;
    const bool route = ft->route_pts.size() >= 2 && (routes || is_selected);
    if (!route && base && !routes) {
      continue;  // no line
    }
    const double width =
        ft->close_violation || ft->dev_violation || ft->backtrack_violation ? 2.0 : 1.0;
    if (route) {
      for (std::size_t i = 0; i + 1 < ft->route_pts.size(); ++i) {
        ink += width * clipped_length(screen_of(ft->route_pts[i], view),
                                      screen_of(ft->route_pts[i + 1], view), canvas);
      }
    } else {
      ink += width * clipped_length(screen_of(ft->in_xy, view),
                                    screen_of(ft->out_xy, view), canvas);
    }
  }
  return ink / area;
}

void draw_feedthroughs(const DisplayRequest& request,
                       ListBuilder& out,
                       DisplayList& list) {
  const DisplayFlags& show = request.show;
  const std::vector<ViewerFeedthrough>& all = request.data->feedthroughs;
  const std::vector<const ViewerFeedthrough*> visible = visible_feedthroughs(
      all, show.close, show.dev, show.backtrack, show.routes, request.selected);
  const bool base = !show.close && !show.dev && !show.backtrack;
  const ViewTransform& view = request.view;
  list.visible_fts.reserve(visible.size());
  reserve_huge(list.items, list.items.size() + 3 * visible.size());
  std::size_t route_points = 0;
  for (const ViewerFeedthrough* ft : visible) {
    route_points += std::max<std::size_t>(ft->route_pts.size(), 2);
  }
  reserve_huge(list.points, list.points.size() + route_points);
  const LineStyle style = line_style_for_crowding(
      line_cover(visible, request.selected, show.routes, base, view, request.canvas));
  for (const ViewerFeedthrough* ft : visible) {
    const auto index = static_cast<std::int32_t>(ft - all.data());
    list.visible_fts.push_back(index);
    const Colour colour = base ? COLOUR_NORMAL : parse_colour(status_color(*ft));
    const std::uint8_t width =
        ft->close_violation || ft->dev_violation || ft->backtrack_violation ? 2 : 1;
    const bool is_selected =
        request.selected != nullptr && request.selected->id == ft->id;
    const bool route = ft->route_pts.size() >= 2 && (show.routes || is_selected);
    if (route || !base || show.routes) {
      DisplayItem& line = out.line(ItemKind::FtLine, ft_path(*ft, view, route), colour,
                                   style.crowded ? std::uint8_t{1} : width);
      line.ref = index;
      line.alpha = style.alpha;
    }
    const double radius = base || style.crowded ? FT_DOT_RADIUS_BASE : FT_DOT_RADIUS;
    for (const DbuPoint& pin : {ft->in_xy, ft->out_xy}) {
      DisplayItem& dot = out.oval(ItemKind::FtPin, screen_of(pin, view), radius, colour);
      dot.filled = true;
      dot.ref = index;
    }
  }
}

// Where a pin's name goes so that it sits beside the line leaving the pin, not on it:
// `dx` right of the pin and `dy` plus a clearance above it when the line leaves
// sideways; right of the pin by `dx` plus the clearance, level with it, when the line
// leaves up or down.
RealPoint label_anchor(RealPoint pin, RealPoint toward, double dx, double dy) {
  if (std::abs(toward.x - pin.x) >= std::abs(toward.y - pin.y)) {
    return {pin.x + dx, pin.y - dy - LABEL_CLEARANCE_PX};
  }
  return {pin.x + dx + LABEL_CLEARANCE_PX, pin.y};
}

// The point the drawn line of `ft` heads for from its entry pin (`entry`) or reaches
// its exit pin from: the nearest route point off the pin when the route is drawn, else
// the other pin.
DbuPoint line_neighbour(const ViewerFeedthrough& ft, bool entry, bool use_route) {
  const DbuPoint pin = entry ? ft.in_xy : ft.out_xy;
  if (use_route && ft.route_pts.size() >= 2) {
    const std::size_t n = ft.route_pts.size();
    for (std::size_t k = 0; k < n; ++k) {
      const DbuPoint& p = ft.route_pts[entry ? k : n - 1 - k];
      if (p.x != pin.x || p.y != pin.y) {
        return p;
      }
    }
  }
  return entry ? ft.out_xy : ft.in_xy;
}

void draw_pin_labels(const DisplayRequest& request, ListBuilder& out) {
  const ViewTransform& view = request.view;
  const double units = static_cast<double>(dbu_per_micron(*request.data));
  if (view.scale * units < PIN_LABEL_MIN_PX_PER_UM) {
    return;
  }
  const CanvasSize& canvas = request.canvas;
  std::set<std::pair<long long, long long>> taken;
  for (const ViewerFeedthrough& ft : request.data->feedthroughs) {
    const bool use_route = request.show.routes ||
                           (request.selected != nullptr && request.selected->id == ft.id);
    for (const bool entry : {true, false}) {
      const RealPoint p = screen_of(entry ? ft.in_xy : ft.out_xy, view);
      if (p.x >= -PIN_LABEL_MARGIN_X && p.x <= canvas.width + PIN_LABEL_MARGIN_X &&
          p.y >= -PIN_LABEL_MARGIN_Y && p.y <= canvas.height + PIN_LABEL_MARGIN_Y) {
        const RealPoint toward = screen_of(line_neighbour(ft, entry, use_route), view);
        const RealPoint at = label_anchor(p, toward, PIN_LABEL_OFFSET, PIN_LABEL_OFFSET);
        // A label whose slot an earlier one took is left out: crowded pins would
        // otherwise print their names over each other.
        const auto slot =
            std::pair{static_cast<long long>(std::floor(at.x / PIN_LABEL_SLOT_W)),
                      static_cast<long long>(std::floor(at.y / PIN_LABEL_SLOT_H))};
        if (taken.count(slot) > 0 || taken.count({slot.first, slot.second - 1}) > 0 ||
            taken.count({slot.first, slot.second + 1}) > 0) {
          continue;  // too close to a label kept above or below
        }
        taken.insert(slot);
        out.text(ItemKind::PinLabel, at, entry ? ft.in_pin : ft.out_pin, PIN_LABEL_FONT,
                 COLOUR_PINLABEL);
      }
    }
  }
}

void draw_selected_ft(const DisplayRequest& request, ListBuilder& out) {
  const ViewerFeedthrough& ft = *request.selected;
  const ViewTransform& view = request.view;
  out.line(ItemKind::SelFt, ft_path(ft, view, true), COLOUR_SEL, 3);
  const RealPoint in = screen_of(ft.in_xy, view);
  const RealPoint pin_out = screen_of(ft.out_xy, view);
  out.oval(ItemKind::SelFt, in, SEL_DOT_RADIUS, COLOUR_SEL).filled = true;
  out.oval(ItemKind::SelFt, pin_out, SEL_DOT_RADIUS, COLOUR_SEL).filled = true;
  out.text(ItemKind::SelFt,
           label_anchor(in, screen_of(line_neighbour(ft, true, true), view), SEL_LABEL_DX,
                        SEL_LABEL_DY),
           ft.in_pin, LABEL_FONT, COLOUR_SEL);
  out.text(ItemKind::SelFt,
           label_anchor(pin_out, screen_of(line_neighbour(ft, false, true), view),
                        SEL_LABEL_DX, SEL_LABEL_DY),
           ft.out_pin, LABEL_FONT, COLOUR_SEL);
  if (request.show.ideal) {
    const RealPoint ideal[] = {in, pin_out};
    DisplayItem& dash = out.line(ItemKind::SelFt, ideal, COLOUR_IDEAL_DASH, 1);
    dash.dash_on = 5;
    dash.dash_off = 4;
  }
}

// Needs request.selected_cell to be set. The outline is grown by a fixed number of pixels, so it
// stays visible around a cell that has shrunk to less than a pixel.
void draw_selected_cell(const DisplayRequest& request, ListBuilder& out) {
  const ViewerCell& cell = *request.selected_cell;
  const auto [a, b] = cell_rect(cell, request.view);
  DisplayItem& outline =
      out.rect(ItemKind::SelCell, {a.x - CELL_OUTLINE_GROW, a.y - CELL_OUTLINE_GROW},
               {b.x + CELL_OUTLINE_GROW, b.y + CELL_OUTLINE_GROW}, COLOUR_PICK);
  outline.width = 2;
  outline.dash_on = 4;
  outline.dash_off = 3;
  out.text(ItemKind::SelCell, {a.x - CELL_LABEL_DX, a.y - CELL_LABEL_DY},
           cell.type + (cell.flop ? " (flop)" : " (combo)"), LABEL_FONT, COLOUR_PICK);
}

// Where an end of a hop net sits on screen: a cell's centre or a port's position.
std::optional<RealPoint> hop_end(std::string_view ref,
                                 const ViewerMaps& maps,
                                 const ViewTransform& view) {
  const ParsedRef parsed = parse_ref(ref);
  if (parsed.kind == RefKind::Cell) {
    // The map yields a pointer to the stored cell pointer, hence the double dereference below;
    // null means the name is unknown.
    const ViewerCell* const* cell = maps.cells_by_inst.get(parsed.name);
    if (cell == nullptr) {
      return std::nullopt;
    }
    return w2s(static_cast<double>((*cell)->x) + (*cell)->w / 2.0,
               static_cast<double>((*cell)->y) + (*cell)->h / 2.0, view);
  }
  if (parsed.kind == RefKind::Port) {
    // A port is found in two steps, port name to feedthrough id and id to record; failing either
    // gives no position.
    const std::string_view* owner = maps.port_owner.get(parsed.name);
    const ViewerFeedthrough* const* ft =
        owner == nullptr ? nullptr : maps.ft_by_id.get(*owner);
    if (ft == nullptr) {
      return std::nullopt;
    }
    // A name that is not the entry pin is taken to be the exit pin, which relies on port_owner
    // mapping just these two pins to the feedthrough.
    return screen_of(parsed.name == (*ft)->in_pin ? (*ft)->in_xy : (*ft)->out_xy, view);
  }
  // Other kinds of reference have no single point on screen.
  return std::nullopt;
}

// Needs request.maps to be set. A reference that no longer resolves is skipped without an error,
// so an outdated selection simply draws less.
void draw_tcl_selection(const DisplayRequest& request, ListBuilder& out) {
  const ViewerMaps& maps = *request.maps;
  const ViewTransform& view = request.view;
  for (const std::string& ref : request.tcl_selection) {
    const ParsedRef parsed = parse_ref(ref);
    switch (parsed.kind) {
      case RefKind::Cell: {
        const ViewerCell* const* cell = maps.cells_by_inst.get(parsed.name);
        if (cell != nullptr) {
          const auto [a, b] = cell_rect(**cell, view);
          out.rect(ItemKind::TclSel, {a.x - TCLSEL_CELL_GROW, a.y - TCLSEL_CELL_GROW},
                   {b.x + TCLSEL_CELL_GROW, b.y + TCLSEL_CELL_GROW}, COLOUR_TCLSEL)
              .width = 2;
        }
        break;
      }
      case RefKind::Port: {
        if (const std::optional<RealPoint> at = hop_end(ref, maps, view)) {
          out.oval(ItemKind::TclSel, *at, TCLSEL_PORT_RADIUS, COLOUR_TCLSEL).width = 2;
        }
        break;
      }
      case RefKind::Ft: {
        const ViewerFeedthrough* const* ft = maps.ft_by_id.get(parsed.name);
        if (ft != nullptr) {
          DisplayItem& line =
              out.line(ItemKind::TclSel, ft_path(**ft, view, true), COLOUR_TCLSEL, 2);
          line.dash_on = 3;
          line.dash_off = 2;
        }
        break;
      }
      case RefKind::Net: {
        const std::optional<NetSegment> net =
            find_net_segment(parsed.name, maps.ft_by_id);
        if (!net) {
          break;
        }
        const std::optional<RealPoint> from = hop_end(net->from_ref, maps, view);
        const std::optional<RealPoint> to = hop_end(net->to_ref, maps, view);
        // A net segment is drawn only when both of its ends resolve; one known end gives no line.
        if (from && to) {
          const RealPoint ends[] = {*from, *to};
          out.line(ItemKind::TclSel, ends, COLOUR_TCLSEL, 3);
        }
        break;
      }
      case RefKind::Auto:
        break;
    }
  }
}

// Whether the segment a-b meets the box [x0, x1] x [y0, y1].
bool segment_meets_box(
    RealPoint a, RealPoint b, double x0, double y0, double x1, double y1) {
  return clip_segment(a, b, x0, y0, x1, y1).has_value();
}

// Decides which items enter the grid. The bounds, count and fill passes of PickGrid::rebuild must
// all use this same test, or the positions computed by one pass would not fit the next.
bool is_pickable(const DisplayItem& item) {
  return item.kind == ItemKind::Cell || item.kind == ItemKind::FtLine ||
         item.kind == ItemKind::FtPin;
}

// Whether `item` (in list coordinates) overlaps the box; `half_width` is half a line's
// width in list coordinates.
bool item_overlaps(const DisplayList& list,
                   const DisplayItem& item,
                   double x0,
                   double y0,
                   double x1,
                   double y1,
                   double half_width) {
  switch (item.shape) {
    case ItemShape::Rect:
    case ItemShape::Text:
      return item.x0 <= x1 && item.x1 >= x0 && item.y0 <= y1 && item.y1 >= y0;
    case ItemShape::Oval: {
      const double cx = (item.x0 + item.x1) / 2.0;
      const double cy = (item.y0 + item.y1) / 2.0;
      const double r = (item.x1 - item.x0) / 2.0;
      // Offset from the centre to the nearest point of the box, zero when the centre is inside. A
      // circle of radius 4 at (0,0) misses a box starting at (3,3), since 9 + 9 exceeds 16,
      // although the bounding boxes overlap.
      const double nx = std::clamp(cx, x0, x1) - cx;
      const double ny = std::clamp(cy, y0, y1) - cy;
      return nx * nx + ny * ny <= r * r;
    }
    case ItemShape::Line: {
      const std::span<const RealPoint> pts = list.points_of(item);
      for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        // Growing the box by half the line width stands in for giving the segment a thickness.
        if (segment_meets_box(pts[i], pts[i + 1], x0 - half_width, y0 - half_width,
                              x1 + half_width, y1 + half_width)) {
          return true;
        }
      }
      // A one-point line has no segments, so the point is tested as a segment of zero length.
      return pts.size() == 1 && segment_meets_box(pts[0], pts[0], x0, y0, x1, y1);
    }
  }
  return false;
}

}  // namespace

// Accepts exactly "#rrggbb" and returns the number 0xrrggbb. Malformed text gives 0, which cannot
// be told apart from a valid "#000000".
Colour parse_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') {
    return 0;
  }
  Colour colour = 0;
  for (std::size_t i = 1; i < 7; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) {
      return 0;
    }
    colour = colour * 16 + static_cast<Colour>(digit);
  }
  return colour;
}

std::string_view item_kind_name(ItemKind kind) {
  switch (kind) {
    case ItemKind::Die:
      return "die";
    case ItemKind::Cell:
      return "cell";
    case ItemKind::FtLine:
      return "ftline";
    case ItemKind::FtPin:
      return "ftpin";
    case ItemKind::PinLabel:
      return "pinlabel";
    case ItemKind::SelFt:
      return "selft";
    case ItemKind::SelCell:
      return "selcell";
    case ItemKind::TclSel:
      return "tclsel";
  }
  return "";
}

// Numbers the types in order of first appearance and stores one number per cell: types A, A, B, A
// give names {A, B} and type_of {0, 0, 1, 0}.
CellTypeIndex build_cell_type_index(const std::vector<ViewerCell>& components) {
  CellTypeIndex index;
  index.type_of.reserve(components.size());
  NameMap<std::uint32_t> numbers;
  std::string_view last_name;
  std::uint32_t last_number = 0;
  for (const ViewerCell& cell : components) {
    // Runs of equal types skip the map lookup. The names.empty() test covers the first cell, whose
    // type could be empty and so equal the initial last_name before any number exists.
    if (index.names.empty() || cell.type != last_name) {
      const std::uint32_t* known = numbers.get(cell.type);
      if (known == nullptr) {
        last_number = static_cast<std::uint32_t>(index.names.size());
        numbers.insert_or_assign(cell.type, last_number);
        index.names.push_back(cell.type);
      } else {
        last_number = *known;
      }
      last_name = cell.type;
    }
    index.type_of.push_back(last_number);
  }
  return index;
}

DisplayList build_display_list(const DisplayRequest& request, DisplayList recycled) {
  DisplayList list = std::move(recycled);
  list.items.clear();
  list.points.clear();
  list.texts.clear();
  list.visible_fts.clear();
  list.view = request.view;
  list.canvas = request.canvas;
  ListBuilder out(list);
  const ViewerDie& die = request.data->die;
  const RealPoint a =
      w2s(static_cast<double>(die.x0), static_cast<double>(die.y0), request.view);
  const RealPoint b =
      w2s(static_cast<double>(die.x1), static_cast<double>(die.y1), request.view);
  if (request.parts != DisplayParts::Overlays) {
    out.rect(ItemKind::Die, a, b, COLOUR_DIE_OUTLINE).width = 1;
    if (request.show.cells) {
      draw_cells(request, out, list);
    }
    draw_feedthroughs(request, out, list);
    if (request.show.pinlabels) {
      draw_pin_labels(request, out);
    }
  }
  list.overlay_begin = list.items.size();
  list.draw_cost = static_cast<double>(list.items.size()) + out.line_cost();
  if (request.parts != DisplayParts::Picture) {
    if (request.selected != nullptr) {
      draw_selected_ft(request, out);
    }
    if (request.selected_cell != nullptr) {
      draw_selected_cell(request, out);
    }
    if (!request.tcl_selection.empty()) {
      draw_tcl_selection(request, out);
    }
  }
  return list;
}

LineStyle line_style_for_crowding(double cover) {
  if (!(cover > CROWDED_LINE_COVER)) {
    return {};
  }
  // At 1 pixel the ink is about half of that at the nominal widths (violators are 2).
  const double alpha = 255.0 * CROWDED_LINE_COVER / (cover / 2.0);
  return {.crowded = true,
          .alpha = static_cast<std::uint8_t>(
              std::clamp(alpha, static_cast<double>(CROWDED_LINE_MIN_ALPHA), 255.0))};
}

std::size_t estimated_item_count(const DisplayRequest& request) {
  if (request.data == nullptr) {
    return 0;
  }
  std::size_t items = 1;
  if (request.parts != DisplayParts::Overlays) {
    const std::size_t fts = request.data->feedthroughs.size();
    items += 3 * fts;
    if (request.show.cells) {
      items += request.data->components.size();
    }
    if (request.show.pinlabels) {
      items += 2 * fts;
    }
  }
  if (request.parts != DisplayParts::Picture) {
    items += 6 + request.tcl_selection.size();
  }
  return items;
}

// Maps list coordinates to current screen coordinates as k * v + offset. With drawn scale 1 and ox
// 10, current scale 2 and ox 30, k is 2 and the offset 10: world x 5 was stored at 15 and now
// appears at 40. The y axis takes the same form because both views flip it. drawn.scale must not
// be zero.
ViewMapping view_mapping(const ViewTransform& drawn, const ViewTransform& current) {
  const double k = current.scale / drawn.scale;
  return {k, current.ox - drawn.ox * k, current.oy - drawn.oy * k};
}

PickGrid::PickGrid(const DisplayList& list) { rebuild(list); }

// Builds one flat array of item indices, in which grid cell g owns the range start_[g] to start_[g
// + 1]. A first pass counts the entries of each grid cell and a second fills them in, so both must
// visit exactly the same grid cells.
void PickGrid::rebuild(const DisplayList& list) {
  // Resetting first means the early return below leaves an empty grid, which candidates recognises
  // by cols_ being 0.
  cols_ = 0;
  rows_ = 0;
  start_.clear();
  ids_.clear();
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = x0;
  double x1 = -x0;
  double y1 = -x0;
  for (const DisplayItem& item : list.items) {
    if (is_pickable(item)) {
      x0 = std::min(x0, item.x0);
      y0 = std::min(y0, item.y0);
      x1 = std::max(x1, item.x1);
      y1 = std::max(y1, item.y1);
    }
  }
  // With no pickable items the bounds are still inverted, which the first test catches; infinite
  // bounds would give no usable cell size.
  if (!(x0 <= x1) || !std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) ||
      !std::isfinite(y1)) {
    return;
  }
  left_ = x0 - GRID_PAD_PX;
  top_ = y0 - GRID_PAD_PX;
  const double width = x1 - x0 + 2 * GRID_PAD_PX;
  const double height = y1 - y0 + 2 * GRID_PAD_PX;
  // Coordinates are pixels of the whole design at the drawn zoom, so a deep zoom could ask for an
  // enormous grid. An extent of 100000 x 100000 pixels gives cells of about 48.8 pixels instead of
  // 16.
  cell_ = std::max(GRID_MIN_CELL_PX, std::sqrt(width * height / GRID_MAX_CELLS));

  // Calls fn(grid cell) for every grid cell an item reaches (a pick looks far enough
  // around its point for the items' widths).
  const auto cover = [&](const DisplayItem& item, auto&& fn) {
    // Clamping comes before the cast because converting a negative or oversized double to an
    // unsigned integer is undefined. cols_, rows_ and cell_ are read at call time, so the same
    // lambda works for each grid size tried below.
    const auto col_of = [&](double x) {
      return static_cast<std::size_t>(
          std::clamp((x - left_) / cell_, 0.0, static_cast<double>(cols_ - 1)));
    };
    const auto row_of = [&](double y) {
      return static_cast<std::size_t>(
          std::clamp((y - top_) / cell_, 0.0, static_cast<double>(rows_ - 1)));
    };
    const auto box = [&](double bx0, double by0, double bx1, double by1) {
      for (std::size_t r = row_of(by0); r <= row_of(by1); ++r) {
        for (std::size_t c = col_of(bx0); c <= col_of(bx1); ++c) {
          fn(r * cols_ + c);
        }
      }
    };
    if (item.shape != ItemShape::Line) {
      box(item.x0, item.y0, item.x1, item.y1);
      return;
    }
    const std::span<const RealPoint> pts = list.points_of(item);
    // Lines are walked column by column, entering just the rows they cross. A diagonal over 100 x
    // 100 grid cells then takes about 200 entries, where its bounding box would take 10000.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      // Ordering the ends by x keeps the column range ascending.
      const RealPoint a = pts[i].x <= pts[i + 1].x ? pts[i] : pts[i + 1];
      const RealPoint b = pts[i].x <= pts[i + 1].x ? pts[i + 1] : pts[i];
      const std::size_t c0 = col_of(a.x);
      const std::size_t c1 = col_of(b.x);
      for (std::size_t c = c0; c <= c1; ++c) {
        // The part of the segment within this column.
        const double cx0 = std::max(a.x, left_ + static_cast<double>(c) * cell_);
        const double cx1 = std::min(b.x, left_ + static_cast<double>(c + 1) * cell_);
        double ya = a.y;
        double yb = b.y;
        // A vertical segment would divide by zero here; it keeps its full y range instead.
        if (b.x > a.x) {
          const double slope = (b.y - a.y) / (b.x - a.x);
          // The clamp keeps rounding at a column border from extrapolating beyond the segment's
          // ends.
          ya = a.y + (std::clamp(cx0, a.x, b.x) - a.x) * slope;
          yb = a.y + (std::clamp(cx1, a.x, b.x) - a.x) * slope;
        }
        for (std::size_t r = row_of(std::min(ya, yb)); r <= row_of(std::max(ya, yb));
             ++r) {
          fn(r * cols_ + c);
        }
      }
    }
    if (pts.size() == 1) {
      box(pts[0].x, pts[0].y, pts[0].x, pts[0].y);
    }
  };

  // One member buffer serves first as the counters and later as the fill positions, and is reused
  // across rebuilds.
  std::vector<std::uint32_t>& counts = fill_;
  while (true) {
    // One spare column and row lie beyond the far edge: a width of 100 with 16-pixel cells gives 7
    // + 1 = 8 columns.
    cols_ = static_cast<std::size_t>(std::ceil(width / cell_)) + 1;
    rows_ = static_cast<std::size_t>(std::ceil(height / cell_)) + 1;
    reserve_huge(counts, cols_ * rows_ + 1);
    // The extra slot becomes the closing entry of start_, so start_[g + 1] is valid for the last
    // grid cell too.
    counts.assign(cols_ * rows_ + 1, 0);
    std::size_t total = 0;
    for (const DisplayItem& item : list.items) {
      if (is_pickable(item)) {
        cover(item, [&](std::size_t g) {
          ++counts[g];
          ++total;
        });
      }
    }
    // Counting before allocating ids_ keeps its size bounded, and the total accepted here also
    // fits the 32-bit positions. Otherwise larger cells are tried and the items counted afresh.
    if (total <= GRID_MAX_ENTRIES) {
      break;
    }
    cell_ *= 2.0;
  }
  reserve_huge(start_, counts.size());
  start_.resize(counts.size());
  std::uint32_t running = 0;
  // Running sum of the counts: 2, 0, 3 give starts 0, 2, 2 and a closing value of 5.
  for (std::size_t g = 0; g + 1 < counts.size(); ++g) {
    start_[g] = running;
    running += counts[g];
    counts[g] = start_[g];  // from here on: the next free position of each grid cell
  }
  start_.back() = running;
  reserve_huge(ids_, running);
  ids_.resize(running);
  std::vector<std::uint32_t>& fill = counts;
  // Visiting items in list order leaves the indices within each grid cell ascending.
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (is_pickable(list.items[i])) {
      cover(list.items[i],
            [&](std::size_t g) { ids_[fill[g]++] = static_cast<std::uint32_t>(i); });
    }
  }
}

// Returns, in ascending order and without repeats, the items registered in the grid cells that the
// box touches. The box is in list coordinates. The result is a coarse selection that may include
// items outside the box, so callers still test each one.
std::vector<std::uint32_t> PickGrid::candidates(double x0,
                                                double y0,
                                                double x1,
                                                double y1) const {
  std::vector<std::uint32_t> out;
  if (cols_ == 0 || x1 < left_ || y1 < top_ ||
      x0 > left_ + static_cast<double>(cols_) * cell_ ||
      y0 > top_ + static_cast<double>(rows_) * cell_) {
    return out;
  }
  // Must use the same formula as col_of and row_of in rebuild, or a query would look in other grid
  // cells than the items were filed under. A box partly outside the grid is clamped to its edge
  // cells.
  const auto index = [&](double v, double origin, std::size_t count) {
    return static_cast<std::size_t>(
        std::clamp((v - origin) / cell_, 0.0, static_cast<double>(count - 1)));
  };
  const std::size_t c0 = index(x0, left_, cols_);
  const std::size_t c1 = index(x1, left_, cols_);
  const std::size_t r0 = index(y0, top_, rows_);
  const std::size_t r1 = index(y1, top_, rows_);
  for (std::size_t r = r0; r <= r1; ++r) {
    for (std::size_t c = c0; c <= c1; ++c) {
      const std::size_t g = r * cols_ + c;
      out.insert(out.end(), ids_.begin() + start_[g], ids_.begin() + start_[g + 1]);
    }
  }
  // An item spanning several grid cells is collected several times; sorting brings the copies
  // together for unique and restores list order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Returns the hits topmost first. The query is moved into list coordinates rather than the items
// into the current view, so the list and grid keep working while the user pans or zooms.
std::vector<std::uint32_t> items_overlapping(const DisplayList& list,
                                             const PickGrid& grid,
                                             const ViewTransform& current,
                                             double sx,
                                             double sy,
                                             double reach) {
  const ViewMapping mapping = view_mapping(list.view, current);
  const RealPoint q = mapping.invert({sx, sy});
  // `reach` is in current pixels, so it shrinks in list coordinates as the view zooms in: 6 pixels
  // at k = 2 become 3.
  const double r = reach / mapping.k;
  // The grid files lines by their centre line, so without this margin a pick just across a grid
  // cell border from a line could miss it.
  const double pad = PICKABLE_HALF_WIDTH_PX / mapping.k;
  std::vector<std::uint32_t> hits;
  std::vector<std::uint32_t> found =
      grid.candidates(q.x - r - pad, q.y - r - pad, q.x + r + pad, q.y + r + pad);
  // Candidates come in ascending list order, so walking backwards puts the item drawn last first.
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    const DisplayItem& item = list.items[*it];
    if (item_overlaps(list, item, q.x - r, q.y - r, q.x + r, q.y + r,
                      item.width / 2.0 / mapping.k)) {
      hits.push_back(*it);
    }
  }
  return hits;
}

// A feedthrough within reach wins over a cell, whatever their order; the cell is reported when no
// feedthrough is hit.
PickResult pick_at(const DisplayList& list,
                   const PickGrid& grid,
                   const ViewTransform& current,
                   double sx,
                   double sy) {
  PickResult result;
  for (std::uint32_t index :
       items_overlapping(list, grid, current, sx, sy, PICK_REACH_PX)) {
    const DisplayItem& item = list.items[index];
    if (item.ft() >= 0) {
      result.ft = item.ft();
      return result;
    }
    // Keeps the first cell met, which is the topmost, and goes on looking for a feedthrough.
    if (item.cell() >= 0 && result.cell < 0) {
      result.cell = item.cell();
    }
  }
  return result;
}

std::string nearest_port_or_ft_ref(const ViewerFeedthrough& ft,
                                   const ViewTransform& view,
                                   double sx,
                                   double sy) {
  // 12 pixels squared, compared with squared distances to avoid square roots. A point 13 pixels
  // from both pins gives 169 and yields the feedthrough reference.
  constexpr double REACH_SQUARED = 144.0;
  const RealPoint a = screen_of(ft.in_xy, view);
  const RealPoint b = screen_of(ft.out_xy, view);
  const double da = (a.x - sx) * (a.x - sx) + (a.y - sy) * (a.y - sy);
  const double db = (b.x - sx) * (b.x - sx) + (b.y - sy) * (b.y - sy);
  // When both pins are equally close, the entry pin wins.
  if (da <= REACH_SQUARED && da <= db) {
    return make_port_ref(ft.in_pin);
  }
  if (db <= REACH_SQUARED && db <= da) {
    return make_port_ref(ft.out_pin);
  }
  return make_ft_ref(ft.id);
}

}  // namespace tavrin
