#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/display_list.h"
#include "viewer/raster_image.h"
#include "viewer/viewer_data.h"

namespace tavrin {

// The picture of a checked design as the viewer shows it right after a run, fitted to
// the die, made without a display: the viewer's own display list (die, violators in
// their status colours with their pin dots) on the left, and on the right a panel with
// the colour legend, the design's counts and the highlight counts. Written as PNG or
// SVG.

enum class ImageFormat { Png, Svg };

// The format a file name asks for by its extension, ".png" or ".svg" in any letter
// case; nullopt for any other name.
std::optional<ImageFormat> image_format_for(std::string_view path);

// An image size in pixels.
struct ImageSize {
  int width = 0;
  int height = 0;

  bool operator==(const ImageSize&) const = default;
};
inline constexpr ImageSize DEFAULT_IMAGE_SIZE{1600, 1200};
inline constexpr int MIN_IMAGE_SIDE = 16;
inline constexpr int MAX_IMAGE_SIDE = 8192;

// "WIDTHxHEIGHT" ("1600x1200"; "X" too), each side a whole number from MIN_IMAGE_SIDE to
// MAX_IMAGE_SIDE; nullopt for anything else.
std::optional<ImageSize> parse_image_size(std::string_view text);

// One line of the side panel: a heading, or a text with an optional colour swatch
// before it and an optional value right-aligned after it.
struct PanelLine {
  std::string text{};
  std::string value{};
  std::optional<Colour> swatch{};
  bool heading = false;

  bool operator==(const PanelLine&) const = default;
};

// The panel's lines: "LEGEND" and one line per status colour with its meaning and
// count; a blank line; "DESIGN" and the viewer's DESIGN rows; a blank line; "HIGHLIGHT"
// and each highlight's "{n} / {total}"; the check-limits line.
std::vector<PanelLine> design_panel_lines(const ViewerData& data);

// Where everything goes in an image of `size`: the panel at the right edge (its font
// scale chosen by the image size, smaller until it fits in half the width and the whole
// height; no panel when even scale 1 does not fit) and the viewer's display list fitted
// to the die in the rest.
struct DesignPicture {
  ImageSize size{};
  int canvas_width = 0;  // the picture takes columns [0, canvas_width)
  DisplayList list{};
  std::vector<PanelLine> panel{};  // empty when there is no room for it
  int panel_scale = 0;             // font pixels to image pixels
};
// With `cells`, the standard cells of `data` are drawn too.
DesignPicture lay_out_design_picture(const ViewerData& data,
                                     ImageSize size,
                                     bool cells = false);

// The picture painted into an image of its size.
RgbImage render_design_picture(const DesignPicture& picture);

// The picture as an SVG document. Shapes that fall on the same pixels as one drawn
// before them in the same colour are left out, and route points closer than a pixel
// to the last kept one are merged.
std::string design_picture_svg(const DesignPicture& picture);

// The file bytes of the picture of `data` in `format`, laid out and rendered. Throws
// std::bad_alloc when the image cannot be had.
std::string design_image_bytes(ImageFormat format,
                               const ViewerData& data,
                               ImageSize size,
                               bool cells = false);

// Writes design_image_bytes to `path`. Throws FileWriteError when the file cannot be
// written, std::bad_alloc when the image cannot be had.
void write_design_image(const std::string& path,
                        ImageFormat format,
                        const ViewerData& data,
                        ImageSize size);

}  // namespace tavrin
