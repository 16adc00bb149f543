#include "viewer/design_image.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "common/file_io.h"
#include "common/xml_text.h"
#include "viewer/bitmap_font.h"
#include "viewer/canvas_view.h"
#include "viewer/legend.h"
#include "viewer/object_refs.h"
#include "viewer/png_encoder.h"
#include "viewer/strip_texts.h"

namespace tavrin {

namespace {

// Panel geometry in font pixels (times the panel's scale in the image).
constexpr int PANEL_PAD = 10;
constexpr int SWATCH_SIZE = 7;
constexpr int TEXT_INDENT = SWATCH_SIZE + 4;  // text after the swatch column
constexpr int VALUE_GAP = 3 * GLYPH_ADVANCE;  // least room between a text and its value
// The panel's font scale: one step per this many pixels of width or height.
constexpr int SCALE_STEP_WIDTH = 1000;
constexpr int SCALE_STEP_HEIGHT = 750;
constexpr int MAX_PANEL_SCALE = 4;
// Font size of an SVG panel line per scale step: a monospace font of this many pixels
// advances about GLYPH_ADVANCE pixels per character.
constexpr int SVG_FONT_PX = 10;

constexpr double ALPHA_OPAQUE = 255.0;
constexpr Colour BACKGROUND = 0xffffff;
constexpr Colour PANEL_BACKGROUND = 0xf8fafc;
constexpr Colour PANEL_BORDER = 0xcbd5e1;
constexpr Colour PANEL_HEADING = 0x475569;
constexpr Colour PANEL_TEXT = 0x334155;
constexpr Colour PANEL_VALUE = 0x111827;

// The separator between the two limits of the limits line.
constexpr std::string_view LIMITS_SEPARATOR = "  \u00b7  ";

int line_width(const PanelLine& line) {
  if (line.heading) {
    return text_width_px(line.text);
  }
  int width = TEXT_INDENT + text_width_px(line.text);
  if (!line.value.empty()) {
    width += VALUE_GAP + text_width_px(line.value);
  }
  return width;
}

// The panel's width and height in image pixels at `scale`.
ImageSize panel_size(const std::vector<PanelLine>& lines, int scale) {
  int widest = 0;
  for (const PanelLine& line : lines) {
    widest = std::max(widest, line_width(line));
  }
  return {(widest + 2 * PANEL_PAD) * scale,
          (static_cast<int>(lines.size()) * GLYPH_LINE_PITCH + 2 * PANEL_PAD) * scale};
}

// Where the parts of a panel line go, in image pixels.
struct LinePlace {
  int top = 0;          // the line's first row
  int text_x = 0;       // the text's left edge
  int value_right = 0;  // the value's right edge
  int swatch_x = 0;
};

LinePlace place_line(const DesignPicture& picture, std::size_t index) {
  const int s = picture.panel_scale;
  const int left = picture.canvas_width;
  const PanelLine& line = picture.panel[index];
  return {.top = (PANEL_PAD + static_cast<int>(index) * GLYPH_LINE_PITCH) * s,
          .text_x = left + (PANEL_PAD + (line.heading ? 0 : TEXT_INDENT)) * s,
          .value_right = picture.size.width - PANEL_PAD * s,
          .swatch_x = left + PANEL_PAD * s};
}

std::string hex_colour(Colour colour) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%06x", colour & 0xffffffu);
  return buffer;
}

// A coordinate with one decimal, without a trailing ".0".
void put_number(std::string& out, double v) {
  char buffer[32];
  const double rounded = std::round(v * 10.0) / 10.0;
  if (rounded == std::floor(rounded) && std::abs(rounded) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", rounded == 0.0 ? 0.0 : rounded);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.1f", rounded);
  }
  out += buffer;
}

void put_attr(std::string& out, std::string_view name, double v) {
  out += ' ';
  out += name;
  out += "=\"";
  put_number(out, v);
  out += '"';
}

void put_attr(std::string& out, std::string_view name, std::string_view v) {
  out += ' ';
  out += name;
  out += "=\"";
  out += v;
  out += '"';
}

void put_stroke(std::string& out, const DisplayItem& item) {
  put_attr(out, "stroke", hex_colour(item.colour));
  put_attr(out, "stroke-width", std::max<int>(1, item.width));
  if (item.alpha < ALPHA_OPAQUE) {
    char opacity[16];
    std::snprintf(opacity, sizeof opacity, "%.3g", item.alpha / ALPHA_OPAQUE);
    put_attr(out, "stroke-opacity", opacity);
  }
  if (item.dash_on > 0) {
    out += " stroke-dasharray=\"";
    put_number(out, item.dash_on);
    out += ' ';
    put_number(out, item.dash_off);
    out += '"';
  }
}

// What identifies a shape on the pixel grid, for leaving out repeats.
struct PixelKey {
  long long x0 = 0;
  long long y0 = 0;
  long long x1 = 0;
  long long y1 = 0;
  Colour colour = 0;
  std::uint8_t shape = 0;
  std::uint8_t width = 0;
  bool filled = false;

  bool operator==(const PixelKey&) const = default;
};

struct PixelKeyHash {
  std::size_t operator()(const PixelKey& k) const {
    std::size_t h = std::hash<long long>{}(k.x0);
    for (const long long v :
         {k.y0, k.x1, k.y1,
          static_cast<long long>(k.colour) << 16 | static_cast<long long>(k.shape) << 9 |
              static_cast<long long>(k.width) << 1 | (k.filled ? 1 : 0)}) {
      h = h * 1000003u ^ std::hash<long long>{}(v);
    }
    return h;
  }
};

long long pixel(double v) { return static_cast<long long>(std::floor(v + 0.5)); }

// Whether an item's box, grown by `reach`, meets the canvas part.
bool on_canvas(const DisplayItem& item, double reach, double width, double height) {
  return item.x1 + reach >= 0.0 && item.x0 - reach <= width && item.y1 + reach >= 0.0 &&
         item.y0 - reach <= height;
}

void svg_item(std::string& out,
              const DisplayList& list,
              const DisplayItem& item,
              std::unordered_set<PixelKey, PixelKeyHash>& drawn) {
  if (item.shape != ItemShape::Text && item.shape != ItemShape::Line) {
    const PixelKey key{pixel(item.x0), pixel(item.y0),
                       pixel(item.x1), pixel(item.y1),
                       item.colour,    static_cast<std::uint8_t>(item.shape),
                       item.width,     item.filled};
    if (!drawn.insert(key).second) {
      return;
    }
  }
  switch (item.shape) {
    case ItemShape::Rect: {
      const double x0 = static_cast<double>(std::lround(item.x0));
      const double y0 = static_cast<double>(std::lround(item.y0));
      if (item.filled) {
        out += "<rect";
        put_attr(out, "x", x0);
        put_attr(out, "y", y0);
        put_attr(out, "width", std::max(1.0, std::lround(item.x1) - x0));
        put_attr(out, "height", std::max(1.0, std::lround(item.y1) - y0));
        put_attr(out, "fill", hex_colour(item.colour));
        out += "/>\n";
      }
      if (item.width > 0) {
        // Strokes on the pixel centres, as the viewer's aliased outlines.
        out += "<rect";
        put_attr(out, "x", item.x0 + 0.5);
        put_attr(out, "y", item.y0 + 0.5);
        put_attr(out, "width", item.x1 - item.x0);
        put_attr(out, "height", item.y1 - item.y0);
        put_attr(out, "fill", "none");
        put_stroke(out, item);
        out += "/>\n";
      }
      return;
    }
    case ItemShape::Oval: {
      out += "<circle";
      put_attr(out, "cx", (item.x0 + item.x1) / 2.0);
      put_attr(out, "cy", (item.y0 + item.y1) / 2.0);
      put_attr(out, "r", std::max(0.5, (item.x1 - item.x0) / 2.0));
      put_attr(out, "fill", item.filled ? hex_colour(item.colour) : "none");
      if (item.width > 0) {
        put_stroke(out, item);
      }
      out += "/>\n";
      return;
    }
    case ItemShape::Line: {
      out += "<polyline points=\"";
      bool first = true;
      RealPoint last{};
      const std::span<const RealPoint> pts = list.points_of(item);
      for (std::size_t i = 0; i < pts.size(); ++i) {
        const RealPoint p = pts[i];
        const bool final_point = i + 1 == pts.size();
        if (!first && !final_point && std::abs(p.x - last.x) < 1.0 &&
            std::abs(p.y - last.y) < 1.0) {
          continue;  // within a pixel of the last point kept
        }
        if (!first) {
          out += ' ';
        }
        put_number(out, p.x + 0.5);
        out += ',';
        put_number(out, p.y + 0.5);
        first = false;
        last = p;
      }
      out += "\" fill=\"none\" stroke-linejoin=\"round\"";
      put_stroke(out, item);
      out += "/>\n";
      return;
    }
    case ItemShape::Text: {
      out += "<text";
      put_attr(out, "x", item.x0);
      put_attr(out, "y", item.y0);
      put_attr(out, "font-size", item.font_size * 4.0 / 3.0);
      put_attr(out, "fill", hex_colour(item.colour));
      out += " dominant-baseline=\"central\">";
      append_xml_escaped(out, list.text_of(item));
      out += "</text>\n";
      return;
    }
  }
}

}  // namespace

std::optional<ImageFormat> image_format_for(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.find_last_of("/\\");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::nullopt;
  }
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (ext == ".png") {
    return ImageFormat::Png;
  }
  if (ext == ".svg") {
    return ImageFormat::Svg;
  }
  return std::nullopt;
}

std::optional<ImageSize> parse_image_size(std::string_view text) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) {
    return std::nullopt;
  }
  const auto side = [](std::string_view digits) -> std::optional<int> {
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (value < MIN_IMAGE_SIDE || value > MAX_IMAGE_SIDE) {
      return std::nullopt;
    }
    return value;
  };
  const std::optional<int> w = side(text.substr(0, x));
  const std::optional<int> h = side(text.substr(x + 1));
  if (!w || !h) {
    return std::nullopt;
  }
  return ImageSize{*w, *h};
}

std::vector<PanelLine> design_panel_lines(const ViewerData& data) {
  std::vector<PanelLine> lines;
  lines.push_back({.text = "LEGEND", .heading = true});
  for (const LegendEntry& entry : legend_entries(&data)) {
    lines.push_back({.text = std::string(entry.meaning),
                     .value = std::to_string(entry.count),
                     .swatch = entry.colour});
  }
  lines.push_back({});
  lines.push_back({.text = "DESIGN", .heading = true});
  const std::array<std::string, 6> values = design_values(&data);
  for (std::size_t i = 0; i < DESIGN_CAPTIONS.size(); ++i) {
    lines.push_back({.text = std::string(DESIGN_CAPTIONS[i]), .value = values[i]});
  }
  lines.push_back({});
  lines.push_back({.text = "HIGHLIGHT", .heading = true});
  const HighlightCounts counts = highlight_counts(data.feedthroughs);
  const std::size_t flagged[] = {counts.close, counts.dev, counts.backtrack};
  for (std::size_t i = 0; i < HIGHLIGHTS.size(); ++i) {
    lines.push_back(
        {.text = std::string(highlight_title(HIGHLIGHTS[i])),
         .value = std::to_string(flagged[i]) + " / " + std::to_string(counts.total),
         .swatch = highlight_colour(HIGHLIGHTS[i])});
  }
  // The limits line, one limit per line.
  const std::string limits_text = limits_line(&data);
  std::string_view limits = limits_text;
  while (!limits.empty()) {
    const std::size_t cut = limits.find(LIMITS_SEPARATOR);
    lines.push_back({.text = std::string(limits.substr(0, cut))});
    limits = cut == std::string_view::npos ? std::string_view{}
                                           : limits.substr(cut + LIMITS_SEPARATOR.size());
  }
  return lines;
}

DesignPicture lay_out_design_picture(const ViewerData& data, ImageSize size, bool cells) {
  DesignPicture picture;
  picture.size = size;
  picture.canvas_width = size.width;
  std::vector<PanelLine> lines = design_panel_lines(data);
  int scale =
      std::clamp(std::min(size.width / SCALE_STEP_WIDTH, size.height / SCALE_STEP_HEIGHT),
                 1, MAX_PANEL_SCALE);
  for (; scale >= 1; --scale) {
    const ImageSize panel = panel_size(lines, scale);
    if (panel.width * 2 <= size.width && panel.height <= size.height) {
      picture.canvas_width = size.width - panel.width;
      picture.panel = std::move(lines);
      picture.panel_scale = scale;
      break;
    }
  }
  const CanvasSize canvas{static_cast<double>(picture.canvas_width),
                          static_cast<double>(size.height)};
  const ViewerMaps no_maps;  // the picture after a run has no console selection
  DisplayRequest request{.data = &data,
                         .maps = &no_maps,
                         .show = DisplayFlags{.cells = cells},
                         .colour_mode = cells ? "cell_type" : "uniform",
                         .view = fit_view_to_die(data.die, canvas),
                         .canvas = canvas};
  picture.list = build_display_list(request);
  return picture;
}

RgbImage render_design_picture(const DesignPicture& picture) {
  RgbImage image(picture.size.width, picture.size.height, BACKGROUND);
  // What the picture spills past its part is covered by the panel, painted after it.
  paint_display_list(image, picture.list);
  if (picture.panel.empty()) {
    return image;
  }
  const int s = picture.panel_scale;
  image.fill(picture.canvas_width, 0, picture.size.width, picture.size.height,
             PANEL_BACKGROUND);
  image.fill(picture.canvas_width, 0, picture.canvas_width + 1, picture.size.height,
             PANEL_BORDER);
  for (std::size_t i = 0; i < picture.panel.size(); ++i) {
    const PanelLine& line = picture.panel[i];
    const LinePlace at = place_line(picture, i);
    const double middle = at.top + (GLYPH_ASCENT / 2) * s + s / 2;
    if (line.swatch) {
      image.fill(at.swatch_x, at.top, at.swatch_x + SWATCH_SIZE * s,
                 at.top + SWATCH_SIZE * s, *line.swatch);
    }
    draw_text(image, at.text_x, middle, line.text,
              line.heading ? PANEL_HEADING : PANEL_TEXT, s);
    if (!line.value.empty()) {
      draw_text(image, at.value_right - text_width_px(line.value) * s, middle, line.value,
                PANEL_VALUE, s);
    }
  }
  return image;
}

std::string design_picture_svg(const DesignPicture& picture) {
  const int w = picture.size.width;
  const int h = picture.size.height;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg";
  put_attr(out, "xmlns", "http://www.w3.org/2000/svg");
  put_attr(out, "width", w);
  put_attr(out, "height", h);
  out += " viewBox=\"0 0 " + std::to_string(w) + ' ' + std::to_string(h) + "\"";
  put_attr(out, "font-family", "DejaVu Sans Mono, Consolas, monospace");
  out += ">\n<rect width=\"100%\" height=\"100%\" fill=\"" + hex_colour(BACKGROUND) +
         "\"/>\n";
  out += "<clipPath id=\"canvas\"><rect width=\"" + std::to_string(picture.canvas_width) +
         "\" height=\"" + std::to_string(h) + "\"/></clipPath>\n";
  out += "<g clip-path=\"url(#canvas)\">\n";
  std::unordered_set<PixelKey, PixelKeyHash> drawn;
  const double cw = picture.canvas_width;
  for (const DisplayItem& item : picture.list.items) {
    if (item.shape == ItemShape::Text || on_canvas(item, item.width + 1.0, cw, h)) {
      svg_item(out, picture.list, item, drawn);
    }
  }
  out += "</g>\n";
  if (!picture.panel.empty()) {
    const int s = picture.panel_scale;
    out += "<rect";
    put_attr(out, "x", picture.canvas_width);
    put_attr(out, "y", 0);
    put_attr(out, "width", w - picture.canvas_width);
    put_attr(out, "height", h);
    put_attr(out, "fill", hex_colour(PANEL_BACKGROUND));
    out += "/>\n<rect";
    put_attr(out, "x", picture.canvas_width);
    put_attr(out, "y", 0);
    put_attr(out, "width", 1);
    put_attr(out, "height", h);
    put_attr(out, "fill", hex_colour(PANEL_BORDER));
    out += "/>\n";
    for (std::size_t i = 0; i < picture.panel.size(); ++i) {
      const PanelLine& line = picture.panel[i];
      const LinePlace at = place_line(picture, i);
      const double middle = at.top + GLYPH_ASCENT * s / 2.0;
      if (line.swatch) {
        out += "<rect";
        put_attr(out, "x", at.swatch_x);
        put_attr(out, "y", at.top);
        put_attr(out, "width", SWATCH_SIZE * s);
        put_attr(out, "height", SWATCH_SIZE * s);
        put_attr(out, "fill", hex_colour(*line.swatch));
        out += "/>\n";
      }
      const auto text = [&](double x, std::string_view anchor, std::string_view body,
                            Colour colour) {
        if (body.empty()) {
          return;
        }
        out += "<text";
        put_attr(out, "x", x);
        put_attr(out, "y", middle);
        put_attr(out, "font-size", SVG_FONT_PX * s);
        put_attr(out, "fill", hex_colour(colour));
        put_attr(out, "text-anchor", anchor);
        out += " dominant-baseline=\"central\">";
        append_xml_escaped(out, body);
        out += "</text>\n";
      };
      text(at.text_x, "start", line.text, line.heading ? PANEL_HEADING : PANEL_TEXT);
      text(at.value_right, "end", line.value, PANEL_VALUE);
    }
  }
  out += "</svg>\n";
  return out;
}

std::string design_image_bytes(ImageFormat format,
                               const ViewerData& data,
                               ImageSize size,
                               bool cells) {
  const DesignPicture picture = lay_out_design_picture(data, size, cells);
  return format == ImageFormat::Png ? encode_png(render_design_picture(picture))
                                    : design_picture_svg(picture);
}

void write_design_image(const std::string& path,
                        ImageFormat format,
                        const ViewerData& data,
                        ImageSize size) {
  AtomicFile file(path);
  file.write(design_image_bytes(format, data, size));
  file.commit();
}

}  // namespace tavrin
