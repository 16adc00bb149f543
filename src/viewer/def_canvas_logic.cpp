/*
 * Holds the calculations behind the canvas: world and pixel mapping, ruler steps and ticks,
 * colours, filtering and searching of feedthroughs, and walks along relay chains. World y grows
 * upward and pixel y downward, so the mappings flip y. Name hashing and case folding share one
 * UTF-8 decoder, which passes malformed bytes through one at a time. The only state kept between
 * calls is the colour cache in type_color, guarded by a mutex. Filter, search and sequence results
 * point into the caller's feedthroughs and must not outlive them.
 */
#include "viewer/def_canvas_logic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "common/text.h"

namespace tavrin {

namespace {

// Hash for the colour cache, accepting std::string_view keys in look-ups.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

// Bounds the work and memory of ruler_tick_values when the step is tiny compared with the range.
constexpr std::size_t MAX_RULER_TICKS = 10000;
// A fraction of one step, not an absolute distance. It keeps a last tick that repeated addition
// has pushed just past the end of the range.
constexpr double TICK_TOLERANCE = 1e-9;

constexpr std::string_view COLOR_CLOSE_AND_DEV = "#9333ea";
constexpr std::string_view COLOR_CLOSE = "#dc2626";
constexpr std::string_view COLOR_DEV = "#ea580c";
constexpr std::string_view COLOR_BACKTRACK = "#0d9488";
constexpr std::string_view COLOR_CLEAN = "#64748b";

constexpr std::string_view FILL_FLOP = "#d97706";
constexpr std::string_view FILL_COMBO = "#2563eb";
constexpr std::string_view FILL_UNIFORM = "#94a3b8";

// Lightness and saturation are the same for every type, so type colours differ in hue alone and
// their channel bytes stay between 42 and 171.
constexpr double TYPE_LIGHTNESS = 0.42;
constexpr double TYPE_SATURATION = 0.6;

// `value` rounded to `digits` decimals, correctly rounded on its exact binary value
// (ties to even), as a decimal printer would round it.
double round_decimals(double value, int digits) {
  // The bound also keeps the printed form within the buffer: below 2^52 there are at most 16
  // digits before the point.
  if (!std::isfinite(value) || std::fabs(value) >= 0x1p52) {
    return value;  // no fraction left to round
  }
  char buffer[64];
  const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value,
                                     std::chars_format::fixed, digits);
  if (printed.ec != std::errc()) {
    return value;
  }
  double rounded = value;
  std::from_chars(buffer, printed.ptr, rounded);
  return rounded;
}

// The code point that starts at `text[i]` and its length in bytes. A byte that does not
// start a valid, shortest-form UTF-8 sequence stands for itself, one byte long.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text, std::size_t i) {
  // Plain char may be signed, so the byte is widened as unsigned before it is masked and compared.
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t want = 0;
  char32_t cp = b0;
  char32_t min_cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    want = 2;
    cp = b0 & 0x1F;
    min_cp = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    want = 3;
    cp = b0 & 0x0F;
    min_cp = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    want = 4;
    cp = b0 & 0x07;
    min_cp = 0x10000;
  }
  if (want == 0 || i + want > text.size()) {
    return {b0, 1};
  }
  for (std::size_t k = 1; k < want; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      return {b0, 1};
    }
    // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 would decode to 0, below the minimum 0x80), surrogates and
  // values past the end of Unicode.
  if (cp < min_cp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {b0, 1};
  }
  return {cp, want};
}

// Inverse of next_code_point for valid code points. The limits match the minimums checked there,
// so the shortest form is written: 0xE9 becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// 31-based hash of the code points of a name, modulo 2^32.
std::uint32_t code_point_hash(std::string_view text) {
  std::uint32_t h = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, len] = next_code_point(text, i);
    // For "AB" the hash is 65, then 65 * 31 + 66 = 2081.
    h = h * 31u + static_cast<std::uint32_t>(cp);  // unsigned arithmetic wraps
    i += len;
  }
  return h;
}

// Lower case of one code point for the Latin, Greek and Cyrillic capitals; other code
// points are returned unchanged.
char32_t lower_code_point(char32_t c) {
  // The two exclusions are the multiplication sign (0xD7) and an unassigned position (0x3A2),
  // which sit inside ranges of capitals.
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
      (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
    return c + 0x20;
  }
  if (c >= 0x400 && c <= 0x40F) {
    return c + 0x50;
  }
  // In these blocks a capital is even and its small letter follows it. The blocks in the next test
  // are the other way round, with capitals on odd values.
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) ||
      (c >= 0x14A && c <= 0x177) || (c >= 0x460 && c <= 0x481) ||
      (c >= 0x48A && c <= 0x4BF)) {
    return (c % 2 == 0) ? c + 1 : c;
  }
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
    return (c % 2 == 1) ? c + 1 : c;
  }
  if (c == 0x178) {
    return 0xFF;
  }
  return c;
}

// One channel of the HLS to RGB conversion.
double hls_channel(double m1, double m2, double hue) {
  constexpr double one_sixth = 1.0 / 6.0;
  constexpr double two_thirds = 2.0 / 3.0;
  hue = std::fmod(hue, 1.0);
  // fmod keeps the sign of its argument, and the blue channel passes hue - 1/3, which can be
  // negative; adding 1 brings it back onto the colour circle.
  if (hue < 0.0) {
    hue += 1.0;
  }
  if (hue < one_sixth) {
    return m1 + (m2 - m1) * hue * 6.0;
  }
  if (hue < 0.5) {
    return m2;
  }
  if (hue < two_thirds) {
    return m1 + (m2 - m1) * (two_thirds - hue) * 6.0;
  }
  return m1;
}

// The colour depends on the name alone, so it is the same in every run. "A" hashes to 65, a hue of
// 65 degrees, and the channels 0.63, 0.672 and 0.168 become bytes 160, 171 and 42, giving
// "#a0ab2a".
std::string compute_type_color(std::string_view type_name) {
  constexpr double one_third = 1.0 / 3.0;
  const double hue = static_cast<double>(code_point_hash(type_name) % 360u) / 360.0;
  const double m2 = TYPE_LIGHTNESS * (1.0 + TYPE_SATURATION);
  const double m1 = 2.0 * TYPE_LIGHTNESS - m2;
  const double channels[3] = {hls_channel(m1, m2, hue + one_third),
                              hls_channel(m1, m2, hue),
                              hls_channel(m1, m2, hue - one_third)};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string color = "#";
  for (double channel : channels) {
    const int byte = static_cast<int>(channel * 255.0);  // truncation toward zero
    color += HEX[(byte >> 4) & 0xF];
    color += HEX[byte & 0xF];
  }
  return color;
}

bool has_active_flag(const ViewerFeedthrough& ft, bool close, bool dev, bool backtrack) {
  return (close && ft.close_violation) || (dev && ft.dev_violation) ||
         (backtrack && ft.backtrack_violation);
}

// `text` with its letters lower-cased (ASCII fast path; Latin, Greek and Cyrillic
// capitals otherwise).
std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a')
                                    : static_cast<char>(b);
      ++i;
      continue;
    }
    const auto [cp, len] = next_code_point(text, i);
    // ASCII was handled above, so length 1 can only mean a malformed byte. Passing it to
    // append_utf8 would turn it into two bytes.
    if (len == 1) {
      out += static_cast<char>(b);  // not UTF-8: kept as it is
    } else {
      append_utf8(out, lower_code_point(cp));
    }
    i += len;
  }
  return out;
}

// Whether `needle` (already lower-case) occurs in `text` ignoring letter case.
bool contains_folded(std::string_view text, std::string_view needle) {
  // Comparing sizes before folding is valid because lower_code_point maps one-byte letters to one
  // byte and two-byte letters to two, so folding never changes the length.
  if (needle.size() > text.size()) {
    return false;
  }
  return lower_text(text).find(needle) != std::string::npos;
}

}  // namespace

// The offsets are the pixel position of the world origin. With scale 2, ox 10 and oy 100, the
// point (5, 20) lands on (20, 60).
RealPoint w2s(double x, double y, double scale, double ox, double oy) {
  return {x * scale + ox, oy - y * scale};
}

RealPoint w2s(double x, double y, const ViewTransform& view) {
  return w2s(x, y, view.scale, view.ox, view.oy);
}

// Exact inverse of w2s up to rounding; the scale must not be 0.
RealPoint s2w(double sx, double sy, double scale, double ox, double oy) {
  return {(sx - ox) / scale, (oy - sy) / scale};
}

RealPoint s2w(double sx, double sy, const ViewTransform& view) {
  return s2w(sx, sy, view.scale, view.ox, view.oy);
}

ViewTransform fit_scale_offset(double x0,
                               double y0,
                               double x1,
                               double y1,
                               double canvas_width,
                               double canvas_height,
                               double pad) {
  // A box without width or height counts as one unit, which avoids a division by zero.
  const double bw = std::max(x1 - x0, 1.0);
  const double bh = std::max(y1 - y0, 1.0);
  double scale =
      std::min((canvas_width - 2.0 * pad) / bw, (canvas_height - 2.0 * pad) / bh);
  // A canvas smaller than its padding gives a zero or negative scale, which would collapse or
  // mirror the view. The negated test catches NaN too.
  if (!(scale > 0.0)) {
    scale = 1.0;
  }
  const double cx = (x0 + x1) / 2.0;
  const double cy = (y0 + y1) / 2.0;
  // Solves w2s for the offsets that put the box centre on the canvas centre. A 100 x 50 box at the
  // origin on a 280 x 180 canvas with padding 40 gives scale 2, ox 140 - 100 = 40 and oy 90 + 50 =
  // 140.
  return {scale, canvas_width / 2.0 - cx * scale, canvas_height / 2.0 + cy * scale};
}

// Rounds the raw step up to 1, 2, 5 or 10 times a power of ten, so the span holds about `target`
// steps or fewer. Span 1200 with target 8 gives raw 150, normalized 1.5, step 200.
double nice_ruler_step(double span, int target) {
  if (!(span > 0.0) || target <= 0 || !std::isfinite(span)) {
    return 1.0;
  }
  const double raw = span / target;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double normalized = raw / magnitude;
  double nice = 10.0;
  if (normalized <= 1.0) {
    nice = 1.0;
  } else if (normalized <= 2.0) {
    nice = 2.0;
  } else if (normalized <= 5.0) {
    nice = 5.0;
  }
  return nice * magnitude;
}

std::vector<double> ruler_tick_values(double lo, double hi, double step) {
  std::vector<double> ticks;
  if (!(step > 0.0) || hi < lo || !std::isfinite(lo) || !std::isfinite(hi)) {
    return ticks;
  }
  const double limit = hi + step * TICK_TOLERANCE;
  // Starts at the first multiple of the step not below lo: lo -30 with step 20 gives -20, then 0
  // and 20.
  double v = std::ceil(lo / step) * step;
  while (v <= limit && ticks.size() < MAX_RULER_TICKS) {
    // Only the stored copy is rounded; v itself runs on unrounded.
    ticks.push_back(round_decimals(v, 6));
    const double next = v + step;
    if (next == v) {
      break;  // the step is below the resolution of v: no further value can appear
    }
    v = next;
  }
  return ticks;
}

// The combined case must be tested first, or the single close test would hide it. Backtracking
// shows only when neither other flag is set.
std::string_view status_color(const ViewerFeedthrough& ft) {
  if (ft.close_violation && ft.dev_violation) {
    return COLOR_CLOSE_AND_DEV;
  }
  if (ft.close_violation) {
    return COLOR_CLOSE;
  }
  if (ft.dev_violation) {
    return COLOR_DEV;
  }
  if (ft.backtrack_violation) {
    return COLOR_BACKTRACK;
  }
  return COLOR_CLEAN;
}

std::string_view type_color(std::string_view type_name) {
  // The cache is only ever grown; node-based storage keeps every returned view valid.
  static std::mutex cache_mutex;
  static std::unordered_map<std::string, std::string, StringHash, std::equal_to<>> cache;
  const std::lock_guard<std::mutex> lock(cache_mutex);
  auto it = cache.find(type_name);
  // The colour is computed while the lock is held, so two threads asking for a new type cannot
  // both insert it.
  if (it == cache.end()) {
    it = cache.emplace(std::string(type_name), compute_type_color(type_name)).first;
  }
  return it->second;
}

// The returned view refers to a constant or to the colour cache, never to `cell`, so it outlives
// the cell. An unknown mode gets the uniform fill.
std::string_view cell_fill(const ViewerCell& cell, std::string_view mode) {
  if (mode == "combo_vs_flop") {
    return cell.flop ? FILL_FLOP : FILL_COMBO;
  }
  if (mode == "cell_type") {
    return type_color(cell.type);
  }
  return FILL_UNIFORM;
}

std::vector<const ViewerFeedthrough*> visible_feedthroughs(
    const std::vector<ViewerFeedthrough>& feedthroughs,
    bool show_close,
    bool show_dev,
    bool show_backtrack,
    bool show_routes,
    const ViewerFeedthrough* selected) {
  std::vector<const ViewerFeedthrough*> kept;
  if (!show_routes && !show_close && !show_dev && !show_backtrack) {
    if (selected != nullptr) {
      kept.push_back(selected);
    }
    return kept;
  }
  // With no key on, routes alone keep everything. As soon as one key is on, only feedthroughs with
  // a matching flag pass, even if show_routes is set.
  const bool any_key = show_close || show_dev || show_backtrack;
  bool selected_kept = false;
  for (const ViewerFeedthrough& ft : feedthroughs) {
    if (!any_key || has_active_flag(ft, show_close, show_dev, show_backtrack)) {
      kept.push_back(&ft);
      // The selection counts as listed when this very entry or an equal one is kept.
      if (selected != nullptr && !selected_kept && (&ft == selected || ft == *selected)) {
        selected_kept = true;
      }
    }
  }
  // A selection that failed the filter is still returned, at the end of the list.
  if (selected != nullptr && !selected_kept) {
    kept.push_back(selected);
  }
  return kept;
}

std::vector<const ViewerFeedthrough*> search_matches(
    const std::vector<ViewerFeedthrough>& feedthroughs,
    std::string_view query,
    std::size_t limit) {
  std::vector<const ViewerFeedthrough*> matches;
  std::size_t begin = 0;
  std::size_t end = query.size();
  while (begin < end && is_space_char(query[begin])) {
    ++begin;
  }
  while (end > begin && is_space_char(query[end - 1])) {
    --end;
  }
  const std::string q = lower_text(query.substr(begin, end - begin));
  // A blank query must stop here, because an empty needle occurs in every text and would match all
  // feedthroughs.
  if (q.empty() || limit == 0) {
    return matches;
  }
  for (const ViewerFeedthrough& ft : feedthroughs) {
    if (contains_folded(ft.id, q) || contains_folded(ft.in_pin, q) ||
        contains_folded(ft.out_pin, q)) {
      matches.push_back(&ft);
      if (matches.size() >= limit) {
        break;
      }
    }
  }
  return matches;
}

// For n relay cells the sequence has n + 2 items: In at 0, cell i at i + 1 and Out at n + 1. `idx`
// holds the position in the chain, not in the sequence.
std::vector<ChainSeqItem> ft_seq(const ViewerFeedthrough& ft) {
  std::vector<ChainSeqItem> seq;
  seq.reserve(ft.relay_chain.size() + 2);
  seq.push_back({.role = ChainRole::In});
  for (std::size_t i = 0; i < ft.relay_chain.size(); ++i) {
    seq.push_back({.role = ChainRole::Cell, .cell = &ft.relay_chain[i], .idx = i});
  }
  seq.push_back({.role = ChainRole::Out});
  return seq;
}

std::optional<std::size_t> next_flop_index(const ViewerFeedthrough& ft,
                                           std::size_t start) {
  // Sequence index k (1 <= k <= n) is relay cell k - 1; IN and OUT are never flops.
  const std::size_t n = ft.relay_chain.size();
  // The search begins after `start`, so passing in the last result finds the next flop. With flops
  // at chain cells 0 and 2 of 3, start 0 gives 1, start 1 gives 3 and start 3 gives nothing.
  for (std::size_t k = start + 1; k >= 1 && k <= n; ++k) {
    if (ft.relay_chain[k - 1].flop) {
      return k;
    }
  }
  return std::nullopt;
}

CellToChain build_cell_to_chain(const std::vector<ViewerFeedthrough>& feedthroughs) {
  CellToChain map;
  // Counting first lets the map reserve its room once instead of rehashing as it grows.
  std::size_t n_cells = 0;
  for (const ViewerFeedthrough& ft : feedthroughs) {
    n_cells += ft.relay_chain.size();
  }
  map.reserve(n_cells);
  for (const ViewerFeedthrough& ft : feedthroughs) {
    for (std::size_t hop = 0; hop < ft.relay_chain.size(); ++hop) {
      // An instance that occurs in several chains keeps the last position written. `hop` counts
      // from 0 along the chain, one less than the index in ft_seq.
      map.insert_or_assign(ft.relay_chain[hop].inst,
                           ChainPosition{.ft_id = ft.id, .hop = hop});
    }
  }
  return map;
}

}  // namespace tavrin
