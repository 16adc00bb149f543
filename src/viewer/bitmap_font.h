#pragma once

#include <cstdint>
#include <string_view>

namespace tavrin {

// A small built-in bitmap font, so pictures of a design can be written with their text
// on machines without fonts or a display. Glyphs are 5 x 7 font pixels with two more
// rows for descenders, on an advance of 6; every printable ASCII character and a few
// others the viewer's texts use ("●", "·", "→", "−", "…", "µ", "×"); anything else is
// drawn as "?".

inline constexpr int GLYPH_COLUMNS = 5;
inline constexpr int GLYPH_ROWS = 9;         // 7 above the baseline, 2 below
inline constexpr int GLYPH_ASCENT = 7;       // rows above the baseline
inline constexpr int GLYPH_ADVANCE = 6;      // font pixels from one character to the next
inline constexpr int GLYPH_LINE_PITCH = 11;  // font pixels from one line to the next

// The rows of a code point's glyph, top first; bit 4 of a row is its leftmost column.
struct GlyphRows {
  std::uint8_t rows[GLYPH_ROWS] = {};
};
const GlyphRows& glyph_for(char32_t code_point);

// Calls fn(code point) for each character of UTF-8 text; a malformed byte counts as
// U+FFFD.
template <class Fn>
void for_each_code_point(std::string_view text, Fn&& fn);

// The number of characters of UTF-8 text.
int code_point_count(std::string_view text);

// Width in font pixels of one line of text: the advance of every character but the
// last, which counts only its 5 columns; 0 for empty text.
int text_width_px(std::string_view text);

template <class Fn>
void for_each_code_point(std::string_view text, Fn&& fn) {
  constexpr char32_t REPLACEMENT = 0xfffd;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = lead;
    if (lead >= 0xf0 && lead < 0xf8) {
      extra = 3;
      cp = lead & 0x07u;
    } else if (lead >= 0xe0) {
      extra = lead < 0xf0 ? 2 : -1;
      cp = lead & 0x0fu;
    } else if (lead >= 0xc0) {
      extra = 1;
      cp = lead & 0x1fu;
    } else if (lead >= 0x80) {
      extra = -1;
    }
    ++i;
    if (extra < 0) {
      fn(REPLACEMENT);
      continue;
    }
    bool ok = true;
    for (int k = 0; k < extra; ++k) {
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xc0u) != 0x80u) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3fu);
      ++i;
    }
    fn(ok ? cp : REPLACEMENT);
  }
}

}  // namespace tavrin
