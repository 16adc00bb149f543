#include "viewer/viewer_data_fast.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/large_block.h"
#include "common/parallel.h"

namespace tavrin::detail {

namespace {

// Why this exists: the general reader spends most of its time on bookkeeping that a file
// def-checks wrote never needs (each token dispatched through a frame stack, every value
// collected into a tagged slot, fields looked up by name). A file in the writer's own
// layout is read here field by field in that order, straight into the model; the two
// long lists are cut at record boundaries and read on several threads. Any departure
// from the layout, valid or not, gives up (the general reader then reads the file), so
// this path never has to word a problem.
//
// Why cutting is safe: a piece is accepted only when it reads as whole records with
// their separators, ending exactly where the next piece starts. JSON has one reading
// only, so when every piece reads that way their records are the records of the list,
// wherever the cut points fell.

// A run of text read from left to right; every read returns false when the text there
// is not what it expects.
struct Cursor {
  const char* p = nullptr;
  const char* end = nullptr;

  void ws() {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
      ++p;
    }
  }
  // The character `c`, after any whitespace.
  bool ch(char c) {
    ws();
    if (p < end && *p == c) {
      ++p;
      return true;
    }
    return false;
  }
  bool peek(char c) {
    ws();
    return p < end && *p == c;
  }
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end - p) < word.size() ||
        std::memcmp(p, word.data(), word.size()) != 0) {
      return false;
    }
    p += word.size();
    return true;
  }
  // `"name"` and its colon.
  bool key(std::string_view quoted_name) {
    ws();
    return literal(quoted_name) && ch(':');
  }
  // A key coming next, without taking it.
  bool next_key_is(std::string_view quoted_name) {
    ws();
    return static_cast<std::size_t>(end - p) >= quoted_name.size() &&
           std::memcmp(p, quoted_name.data(), quoted_name.size()) == 0;
  }
  // The same for a bare `name`.
  bool named_key(std::string_view name) {
    return ch('"') && literal(name) && literal("\"") && ch(':');
  }
  bool next_key_is_named(std::string_view name) {
    ws();
    return static_cast<std::size_t>(end - p) > name.size() + 1 && *p == '"' &&
           std::memcmp(p + 1, name.data(), name.size()) == 0 && p[name.size() + 1] == '"';
  }
  // A string without escapes or control characters.
  bool string(std::string& out) {
    if (!ch('"')) {
      return false;
    }
    const char* q = p;
    while (q < end && *q != '"') {
      if (*q == '\\' || static_cast<unsigned char>(*q) < 0x20) {
        return false;
      }
      ++q;
    }
    if (q == end) {
      return false;
    }
    out.assign(p, q);
    p = q + 1;
    return true;
  }
  // -?(0|[1-9][0-9]{0,17}), not followed by a fraction or an exponent.
  bool integer(long long& out) {
    ws();
    const char* q = p;
    const bool negative = q < end && *q == '-';
    q += negative ? 1 : 0;
    const char* digits = q;
    long long value = 0;
    while (q < end && *q >= '0' && *q <= '9' && q - digits < 18) {
      value = value * 10 + (*q - '0');
      ++q;
    }
    const std::ptrdiff_t n = q - digits;
    if (n == 0 || (n > 1 && *digits == '0') ||
        (q < end && ((*q >= '0' && *q <= '9') || *q == '.' || *q == 'e' || *q == 'E'))) {
      return false;
    }
    out = negative ? -value : value;
    p = q;
    return true;
  }
  // A number as the general reader reads it: a whole number in the range of long long
  // goes through long long, any other through the correctly rounded decimal conversion;
  // NaN, Infinity and -Infinity as written.
  bool real(double& out) {
    ws();
    for (const auto& [word, value] :
         {std::pair<std::string_view, double>{"NaN",
                                              std::numeric_limits<double>::quiet_NaN()},
          {"Infinity", std::numeric_limits<double>::infinity()},
          {"-Infinity", -std::numeric_limits<double>::infinity()}}) {
      if (literal(word)) {
        out = value;
        return true;
      }
    }
    const char* q = p;
    while (q < end && ((*q >= '0' && *q <= '9') || *q == '-' || *q == '+' || *q == '.' ||
                       *q == 'e' || *q == 'E')) {
      ++q;
    }
    const NumberForm form =
        number_form(std::string_view(p, static_cast<std::size_t>(q - p)));
    if (form == NumberForm::Invalid) {
      return false;
    }
    if (form == NumberForm::Integer) {
      long long i = 0;
      if (std::from_chars(p, q, i).ec != std::errc()) {
        return false;
      }
      out = static_cast<double>(i);
    } else if (std::from_chars(p, q, out).ec != std::errc()) {
      return false;
    }
    p = q;
    return true;
  }
  // A real, or null for none.
  bool optional_real(std::optional<double>& out) {
    ws();
    if (literal("null")) {
      out.reset();
      return true;
    }
    double d = 0.0;
    if (!real(d)) {
      return false;
    }
    out = d;
    return true;
  }
  bool boolean(bool& out) {
    ws();
    if (literal("true")) {
      out = true;
      return true;
    }
    if (literal("false")) {
      out = false;
      return true;
    }
    return false;
  }
  // `"name": <integer>` and the separator that follows, in one.
  bool int_member(std::string_view quoted_name, long long& out) {
    return key(quoted_name) && integer(out);
  }
  bool point(DbuPoint& out) {
    return ch('[') && integer(out.x) && ch(',') && integer(out.y) && ch(']');
  }
};

// {"inst": .., "x": .., "y": .., "type": .., "w": .., "h": .., "flop": ..}
bool read_component(Cursor& c, ViewerCell& cell) {
  return c.ch('{') && c.key("\"inst\"") && c.string(cell.inst) && c.ch(',') &&
         c.int_member("\"x\"", cell.x) && c.ch(',') && c.int_member("\"y\"", cell.y) &&
         c.ch(',') && c.key("\"type\"") && c.string(cell.type) && c.ch(',') &&
         c.key("\"w\"") && c.real(cell.w) && c.ch(',') && c.key("\"h\"") &&
         c.real(cell.h) && c.ch(',') && c.key("\"flop\"") && c.boolean(cell.flop) &&
         c.ch('}');
}

// {"inst": .., "type": .., "flop": .., "x": .., "y": .., "w": .., "h": ..}
bool read_relay_cell(Cursor& c, ViewerCell& cell) {
  return c.ch('{') && c.key("\"inst\"") && c.string(cell.inst) && c.ch(',') &&
         c.key("\"type\"") && c.string(cell.type) && c.ch(',') && c.key("\"flop\"") &&
         c.boolean(cell.flop) && c.ch(',') && c.int_member("\"x\"", cell.x) &&
         c.ch(',') && c.int_member("\"y\"", cell.y) && c.ch(',') && c.key("\"w\"") &&
         c.real(cell.w) && c.ch(',') && c.key("\"h\"") && c.real(cell.h) && c.ch('}');
}

// `[` element (`,` element)* `]`, each element read by `read`.
template <class T, class Read>
bool read_list(Cursor& c, std::vector<T>& out, Read read) {
  if (!c.ch('[')) {
    return false;
  }
  if (c.ch(']')) {
    return true;
  }
  do {
    if (!read(c, out.emplace_back())) {
      return false;
    }
  } while (c.ch(','));
  return c.ch(']');
}

bool read_feedthrough(Cursor& c, ViewerFeedthrough& ft) {
  const auto flag = [&c](std::string_view quoted_name, bool& out) {
    return c.ch(',') && c.key(quoted_name) && c.boolean(out);
  };
  const auto optional_real = [&c](std::string_view quoted_name,
                                  std::optional<double>& out) {
    return c.ch(',') && c.key(quoted_name) && c.optional_real(out);
  };
  const auto count = [&c](std::string_view quoted_name, long long& out) {
    return c.ch(',') && c.int_member(quoted_name, out);
  };
  return c.ch('{') && c.key("\"id\"") && c.string(ft.id) && c.ch(',') &&
         c.key("\"in_pin\"") && c.string(ft.in_pin) && c.ch(',') &&
         c.key("\"out_pin\"") && c.string(ft.out_pin) && c.ch(',') &&
         c.key("\"in_xy\"") && c.point(ft.in_xy) && c.ch(',') && c.key("\"out_xy\"") &&
         c.point(ft.out_xy) && c.ch(',') && c.key("\"entry_side\"") &&
         c.string(ft.entry_side) && c.ch(',') && c.key("\"exit_side\"") &&
         c.string(ft.exit_side) && optional_real("\"dist_um\"", ft.dist_um) &&
         flag("\"close_violation\"", ft.close_violation) &&
         optional_real("\"deviation_pct\"", ft.deviation_pct) &&
         flag("\"dev_violation\"", ft.dev_violation) &&
         optional_real("\"ideal_um\"", ft.ideal_um) &&
         optional_real("\"actual_um\"", ft.actual_um) &&
         count("\"n_relay_cells\"", ft.n_relay_cells) &&
         count("\"n_relay_combo\"", ft.n_relay_combo) &&
         count("\"n_repeater_flops\"", ft.n_repeater_flops) &&
         count("\"n_backtracks\"", ft.n_backtracks) && c.ch(',') &&
         c.key("\"backtrack_wasted_um\"") && c.real(ft.backtrack_wasted_um) &&
         flag("\"backtrack_violation\"", ft.backtrack_violation) && c.ch(',') &&
         c.key("\"route_pts\"") &&
         read_list(c, ft.route_pts, [](Cursor& k, DbuPoint& p) { return k.point(p); }) &&
         c.ch(',') && c.key("\"relay_chain\"") &&
         read_list(c, ft.relay_chain, read_relay_cell) && c.ch('}');
}

// The first `needle` in [first, last), or `last`. (std::string_view::find stops at every
// quote of a JSON text for a needle that starts with one.)
const char* find_text(const char* first, const char* last, std::string_view needle) {
  return std::search(first, last,
                     std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
}

// Reserves room for `n` elements, backed by large pages when it is large: filling a list
// of several hundred megabytes then takes few page faults.
template <class T>
void reserve_large(std::vector<T>& v, std::size_t n) {
  v.reserve(n);
  advise_huge_pages(v.data(), v.capacity() * sizeof(T));
}

// A list too short for this is read on one thread: starting threads would cost more.
constexpr std::size_t MIN_PIECE_BYTES = std::size_t{1} << 20;

// Reads the elements of a long list whose `[` `c` has just passed, and its `]`. The text
// from there to about `approx_end` is cut into pieces that start at `start_marker` (the
// text between two records: "}, {" and the first key), each read on a thread of its own.
template <class T, class Read>
bool read_long_list(Cursor& c,
                    const char* approx_end,
                    std::string_view start_marker,
                    std::size_t min_record_bytes,
                    unsigned threads,
                    std::vector<T>& out,
                    Read read) {
  if (c.ch(']')) {
    return true;
  }
  const std::string_view region(
      c.p, static_cast<std::size_t>(std::max(approx_end, c.p) - c.p));
  const std::size_t pieces =
      std::clamp<std::size_t>(region.size() / MIN_PIECE_BYTES, 1, std::max(threads, 1u));
  // Piece i reads from starts[i] up to starts[i + 1]; the last one to the list's end.
  std::vector<const char*> starts{c.p};
  for (std::size_t i = 1; i < pieces; ++i) {
    const std::size_t from = std::max<std::size_t>(
        region.size() * i / pieces, static_cast<std::size_t>(starts.back() - c.p) + 1);
    if (from >= region.size()) {
      break;
    }
    const char* at =
        find_text(region.data() + from, region.data() + region.size(), start_marker);
    if (at == region.data() + region.size()) {
      break;
    }
    starts.push_back(at + 3);  // at the record's '{'
  }
  std::vector<std::vector<T>> parts(starts.size());
  std::vector<char> accepted(starts.size(), 0);
  const char* list_end = nullptr;
  parallel_for(starts.size(), std::max(threads, 1u), [&](std::size_t i) {
    const bool last = i + 1 == starts.size();
    const char* stop = last ? c.end : starts[i + 1];
    Cursor k{starts[i], c.end};
    std::vector<T>& part = parts[i];
    // Room for as many records as the piece could hold, never touched beyond what is
    // filled: the piece's records are not moved again while it grows. The first piece
    // has room for the whole list, which the other pieces then join.
    const char* room_end = last || i == 0 ? region.data() + region.size() : stop;
    reserve_large(part,
                  static_cast<std::size_t>(room_end - starts[i]) / min_record_bytes);
    while (true) {
      if (!read(k, part.emplace_back())) {
        return;
      }
      if (k.ch(',')) {
        k.ws();
        if (k.p == stop) {
          accepted[i] = !last;
          return;
        }
        if (k.p > stop) {
          return;
        }
      } else {
        if (last && k.ch(']')) {
          list_end = k.p;
          accepted[i] = 1;
        }
        return;
      }
    }
  });
  if (!std::all_of(accepted.begin(), accepted.end(), [](char a) { return a != 0; })) {
    return false;
  }
  std::size_t total = 0;
  for (const std::vector<T>& part : parts) {
    total += part.size();
  }
  out = std::move(parts[0]);
  out.reserve(total);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    out.insert(out.end(), std::make_move_iterator(parts[i].begin()),
               std::make_move_iterator(parts[i].end()));
    std::vector<T>().swap(parts[i]);
  }
  c.p = list_end;
  return true;
}

// The shortest records of the two lists, in the writer's layout and with empty names,
// followed by their separator: at most one record per so many bytes of a piece.
constexpr std::size_t MIN_COMPONENT_BYTES = 72;
constexpr std::size_t MIN_FEEDTHROUGH_BYTES = 400;

bool read_die(Cursor& c, ViewerDie& die) {
  return c.key("\"die\"") && c.ch('{') && c.int_member("\"x0\"", die.x0) && c.ch(',') &&
         c.int_member("\"y0\"", die.y0) && c.ch(',') && c.int_member("\"x1\"", die.x1) &&
         c.ch(',') && c.int_member("\"y1\"", die.y1) && c.ch(',') &&
         c.int_member("\"units\"", die.units) && c.ch('}');
}

// "census": {the counts present, in order, "by_type": {...}} and the comma after it.
bool read_census(Cursor& c, ViewerCensus& census) {
  if (!c.key("\"census\"") || !c.ch('{')) {
    return false;
  }
  for (const auto& [name, count] : census_counts(census)) {
    if (c.next_key_is_named(name)) {
      long long n = 0;
      if (!c.named_key(name) || !c.integer(n) || !c.ch(',')) {
        return false;
      }
      *count = n;
    }
  }
  if (!c.key("\"by_type\"") || !c.ch('{')) {
    return false;
  }
  if (!c.ch('}')) {
    // A type given twice would keep its first place with its later count: left to the
    // general reader.
    std::unordered_set<std::string> seen;
    do {
      std::string type;
      long long n = 0;
      if (!c.string(type) || !c.ch(':') || !c.integer(n) || !seen.insert(type).second) {
        return false;
      }
      census.by_type.emplace_back(std::move(type), n);
    } while (c.ch(','));
    if (!c.ch('}')) {
      return false;
    }
  }
  return c.ch('}') && c.ch(',');
}

bool read_unpaired_pin(Cursor& c, ViewerUnpairedPin& pin) {
  return c.ch('{') && c.key("\"pin\"") && c.string(pin.pin) && c.ch(',') &&
         c.int_member("\"x\"", pin.x) && c.ch(',') && c.int_member("\"y\"", pin.y) &&
         c.ch(',') && c.key("\"side\"") && c.string(pin.side) && c.ch('}');
}

bool read_document(Cursor& c, unsigned threads, ViewerData& data) {
  if (!c.ch('{') || !read_die(c, data.die) || !c.ch(',')) {
    return false;
  }
  if (c.next_key_is("\"census\"") && !read_census(c, data.census.emplace())) {
    return false;
  }
  for (const auto& [name, limit] :
       {std::pair<std::string_view, std::optional<double>*>{"\"close_limit_um\"",
                                                            &data.close_limit_um},
        {"\"deviation_pct_threshold\"", &data.deviation_pct_threshold}}) {
    if (c.next_key_is(name)) {
      double d = 0.0;
      if (!c.key(name) || !c.real(d) || !c.ch(',')) {
        return false;
      }
      *limit = d;
    }
  }
  if (!c.key("\"components\"") || !c.ch('[')) {
    return false;
  }
  // The components end where the feedthroughs begin: a guess for cutting only (a wrong
  // one makes a piece fail to read).
  const char* components_end = find_text(c.p, c.end, "\"feedthroughs\"");
  if (!read_long_list(c, components_end, "}, {\"inst\": ", MIN_COMPONENT_BYTES, threads,
                      data.components, read_component) ||
      !c.ch(',') || !c.key("\"feedthroughs\"") || !c.ch('[') ||
      !read_long_list(c, c.end, "}, {\"id\": ", MIN_FEEDTHROUGH_BYTES, threads,
                      data.feedthroughs, read_feedthrough)) {
    return false;
  }
  if (c.ch(',')) {
    ViewerUnpairedPorts& ports = data.unpaired_ports.emplace();
    if (!c.key("\"unpaired_ports\"") || !c.ch('{') || !c.key("\"in\"") ||
        !read_list(c, ports.in, read_unpaired_pin) || !c.ch(',') || !c.key("\"out\"") ||
        !read_list(c, ports.out, read_unpaired_pin) || !c.ch('}')) {
      return false;
    }
  }
  if (!c.ch('}')) {
    return false;
  }
  c.ws();
  return c.p == c.end;
}

}  // namespace

std::optional<ViewerData> read_written_layout(std::string_view text, unsigned threads) {
  Cursor c{text.data(), text.data() + text.size()};
  ViewerData data;
  if (!read_document(c, threads, data)) {
    return std::nullopt;
  }
  return data;
}

unsigned viewer_load_threads() {
  constexpr unsigned MAX_THREADS = 8;
  return std::min(available_cores(), MAX_THREADS);
}

}  // namespace tavrin::detail
