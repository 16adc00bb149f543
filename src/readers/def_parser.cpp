#include "readers/def_parser.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/file_io.h"
#include "readers/read_error.h"
#include "readers/read_file.h"
#include "readers/text_cursor.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrin {

namespace {

// A word character for a word boundary: letters, digits, '_' and any byte of a
// multi-byte UTF-8 sequence (taken as a letter).
inline bool is_boundary_word_char(char c) {
  return is_word_char(c) || static_cast<unsigned char>(c) >= 0x80;
}

// A number in an accepted record that does not fit in 64 bits; `offset` is where its
// text starts.
struct NumberOutOfRange {
  std::size_t offset = 0;
  std::string_view text{};
};

long long to_int(std::string_view text, std::string_view whole) {
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) {
    throw NumberOutOfRange{static_cast<std::size_t>(text.data() - whole.data()), text};
  }
  return value;
}

// (\S+)\s*;  The greedy \S+ gives characters back until a ';' can follow: "N;" is "N".
bool match_word_then_semicolon(TextCursor& cur, std::string_view& word) {
  const std::size_t start = cur.pos();
  if (!cur.match_word(word))
    return false;
  const std::size_t after_word = cur.pos();
  cur.skip_space();
  if (cur.match_char(';'))
    return true;
  cur.rewind(after_word);
  const std::size_t semi = word.rfind(';');
  if (semi == std::string_view::npos || semi == 0) {
    cur.rewind(start);
    return false;
  }
  word = word.substr(0, semi);
  cur.rewind(start + semi + 1);
  return true;
}

// One pass over the text: lone CR becomes LF (CR LF stays; CR is white space), every
// line whose first non-blank character is '#' is blanked, and the first non-blank
// character of every other line is handed to `on_line(line_start, first)`.
template <class OnLine>
void prepare_lines(char* const data, const std::size_t n, const OnLine& on_line) {
  if (n == 0)
    return;  // an empty text may have no storage at all: nothing to search
  for (char* cr = static_cast<char*>(std::memchr(data, '\r', n)); cr != nullptr;) {
    const std::size_t i = static_cast<std::size_t>(cr - data);
    if (i + 1 >= n || data[i + 1] != '\n')
      data[i] = '\n';
    if (i + 1 >= n)
      break;
    cr = static_cast<char*>(std::memchr(data + i + 1, '\r', n - i - 1));
  }
  std::size_t line = 0;
  while (line < n) {
    const char* nl = static_cast<const char*>(std::memchr(data + line, '\n', n - line));
    const std::size_t end = nl == nullptr ? n : static_cast<std::size_t>(nl - data);
    std::size_t first = line;
    while (first < end && is_space_char(data[first])) ++first;
    if (first < end) {
      if (data[first] == '#') {
        std::memset(data + first, ' ', end - first);
      } else {
        on_line(line, first);
      }
    }
    line = end + 1;
  }
}

enum class SectionKind { Components, Pins, Nets };
constexpr std::array<std::pair<std::string_view, SectionKind>, 3> SECTION_WORDS = {{
    {"COMPONENTS", SectionKind::Components},
    {"PINS", SectionKind::Pins},
    {"NETS", SectionKind::Nets},
}};

struct EndLine {
  std::size_t line_start = 0;  // start of the line holding END
  std::size_t after = 0;       // just after the section word
};

struct Candidates {
  std::vector<std::size_t> design{}, units{}, diearea{}, sections{}, rows{};
  std::array<std::vector<EndLine>, 3> ends{};
  // (line start, first non-blank) of lines that begin with END, checked once the
  // comment lines are blanked.
  std::vector<std::pair<std::size_t, std::size_t>> end_lines{};
};

// ^\s*END\s+KIND\s*$ at `first`, the first non-blank character of a line.
void note_end_line(std::string_view s,
                   std::size_t line_start,
                   std::size_t first,
                   Candidates& c) {
  TextCursor cur{s, first};
  if (!cur.match_literal("END") || !cur.match_space())
    return;
  for (const auto& [word, kind] : SECTION_WORDS) {
    TextCursor k = cur;
    if (!k.match_literal(word))
      continue;
    const std::size_t after = k.pos();
    while (!k.at_end() && k.peek() != '\n' && is_space_char(k.peek())) k.step();
    if (k.at_end() || k.peek() == '\n') {
      c.ends[static_cast<int>(kind)].push_back({line_start, after});
    }
    return;
  }
}

// The body of one section.
struct SectionBody {
  bool found = false;
  std::string_view body{};
  std::string_view count{};  // the header's record count, a hint only
};

// ^\s*(COMPONENTS|PINS|NETS)\s+(\d+)\s*;(.*?)^\s*END\s+\1\s*$ applied repeatedly; the
// last section of each kind wins. A section without its END line is passed over, or,
// with `missing_end_fails`, throws ReadError.
std::array<SectionBody, 3> find_sections(std::string_view s,
                                         const Candidates& c,
                                         const std::string& path,
                                         bool missing_end_fails) {
  std::array<SectionBody, 3> bodies{};
  std::array<std::size_t, 3> next_end{};
  std::size_t resume = 0;
  for (const std::size_t first : c.sections) {
    if (first < resume)
      continue;
    for (const auto& [word, kind] : SECTION_WORDS) {
      TextCursor cur{s, first};
      if (!cur.match_literal(word))
        continue;
      if (!cur.match_space())
        break;
      std::string_view count;
      if (!cur.match_digits(count))
        break;
      if (!(cur.skip_space() && cur.match_char(';')))
        break;
      const std::size_t body_start = cur.pos();
      const int k = static_cast<int>(kind);
      const std::vector<EndLine>& ends = c.ends[k];
      while (next_end[k] < ends.size() && ends[next_end[k]].line_start < body_start) {
        ++next_end[k];
      }
      if (next_end[k] == ends.size()) {
        if (missing_end_fails) {
          throw ReadError(path + ": file ends inside the " + std::string(word) +
                          " section (no END " + std::string(word) + " line)");
        }
        break;
      }
      const EndLine& end = ends[next_end[k]];
      bodies[k] = {true, s.substr(body_start, end.line_start - body_start), count};
      resume = end.after;
      break;
    }
  }
  return bodies;
}

// ^\s*DESIGN\s+(\S+)\s*;
bool match_design(TextCursor cur, std::string_view& name) {
  return cur.match_literal("DESIGN") && cur.match_space() &&
         match_word_then_semicolon(cur, name);
}

// ^\s*UNITS\s+DISTANCE\s+MICRONS\s+(\d+)\s*;
bool match_units(TextCursor cur, std::string_view& number) {
  if (!(cur.match_literal("UNITS") && cur.match_space() &&
        cur.match_literal("DISTANCE") && cur.match_space() &&
        cur.match_literal("MICRONS") && cur.match_space())) {
    return false;
  }
  if (!cur.match_digits(number))
    return false;
  return cur.skip_space() && cur.match_char(';');
}

// \(\s*(-?\d+)\s+(-?\d+)\s*\)
bool match_point(TextCursor& cur, std::string_view& x, std::string_view& y) {
  return cur.match_char('(') && cur.skip_space() && cur.match_int(x) &&
         cur.match_space() && cur.match_int(y) && cur.skip_space() && cur.match_char(')');
}

// ^\s*DIEAREA\s*\(\s*(-?\d+)\s+(-?\d+)\s*\)\s*\(\s*(-?\d+)\s+(-?\d+)\s*\)\s*;
bool match_diearea(TextCursor cur, std::array<std::string_view, 4>& v) {
  return cur.match_literal("DIEAREA") && cur.skip_space() &&
         match_point(cur, v[0], v[1]) && cur.skip_space() &&
         match_point(cur, v[2], v[3]) && cur.skip_space() && cur.match_char(';');
}

// DIEAREA pt pt { pt } ;  Two points as written; the bounding box of a rectilinear
// outline of more.
bool match_diearea_full(TextCursor cur, DieArea& die, std::string_view s) {
  if (!(cur.match_literal("DIEAREA") && cur.skip_space()))
    return false;
  std::vector<DefPoint> points;
  std::string_view x, y;
  while (match_point(cur, x, y)) {
    points.push_back({to_int(x, s), to_int(y, s)});
    cur.skip_space();
  }
  if (points.size() < 2 || !cur.match_char(';'))
    return false;
  if (points.size() == 2) {
    die = {points[0].x, points[0].y, points[1].x, points[1].y};
    return true;
  }
  die = {points[0].x, points[0].y, points[0].x, points[0].y};
  for (const DefPoint& p : points) {
    die[0] = std::min(die[0], p.x);
    die[1] = std::min(die[1], p.y);
    die[2] = std::max(die[2], p.x);
    die[3] = std::max(die[3], p.y);
  }
  return true;
}

// -\s+(\S+)\s+(\S+)\s+\+\s+PLACED\s*\(\s*(-?\d+)\s+(-?\d+)\s*\)\s+(\S+)\s*;
bool match_component(TextCursor& cur, Component& c) {
  std::string_view x, y;
  const bool ok =
      cur.match_char('-') && cur.match_space() && cur.match_word(c.inst_name) &&
      cur.match_space() && cur.match_word(c.cell_type) && cur.match_space() &&
      cur.match_char('+') && cur.match_space() && cur.match_literal("PLACED") &&
      cur.skip_space() && match_point(cur, x, y) && cur.match_space() &&
      match_word_then_semicolon(cur, c.orient);
  if (!ok)
    return false;
  c.x = to_int(x, cur.text());
  c.y = to_int(y, cur.text());
  return true;
}

void read_components(std::string_view s, std::string_view body, DefMap<Component>& out) {
  const std::size_t begin = static_cast<std::size_t>(body.data() - s.data());
  const std::size_t end = begin + body.size();
  std::size_t pos = begin;
  while (pos < end) {
    const void* dash = std::memchr(s.data() + pos, '-', end - pos);
    if (dash == nullptr)
      break;
    const std::size_t at =
        static_cast<std::size_t>(static_cast<const char*>(dash) - s.data());
    TextCursor cur{s.substr(0, end), at};
    Component c;
    if (match_component(cur, c)) {
      out.insert_or_assign(c);
      pos = cur.pos();
    } else {
      pos = at + 1;
    }
  }
}

// Record texts of a PINS or NETS body: a record starts at every '-' that is the first
// character of a line (or of the body) and is followed by white space; it runs to the
// next start or the end of the body and is trimmed. Text before the first start is
// ignored; empty records are dropped.
template <class OnRecord>
void split_records(std::string_view body, const OnRecord& on_record) {
  const auto starts_record = [&](std::size_t i) {
    return i + 1 < body.size() && body[i] == '-' && is_space_char(body[i + 1]);
  };
  std::size_t current = std::string_view::npos;
  const auto emit = [&](std::size_t end) {
    if (current == std::string_view::npos)
      return;
    std::size_t last = end;
    while (last > current && is_space_char(body[last - 1])) --last;
    if (last > current)
      on_record(body.substr(current, last - current));
  };
  std::size_t line = 0;
  while (line < body.size()) {
    if (starts_record(line)) {
      emit(line);
      current = line;
    }
    const void* nl = std::memchr(body.data() + line, '\n', body.size() - line);
    if (nl == nullptr)
      break;
    line = static_cast<std::size_t>(static_cast<const char*>(nl) - body.data()) + 1;
  }
  emit(body.size());
}

// (\S+)\b: the longest start of the word at the cursor that ends at a word boundary.
bool match_word_to_boundary(TextCursor& cur, std::string_view& word) {
  const std::size_t start = cur.pos();
  std::string_view run;
  if (!cur.match_word(run))
    return false;
  for (std::size_t k = run.size(); k >= 1; --k) {
    const bool before = is_boundary_word_char(run[k - 1]);
    const bool after = k < run.size() && is_boundary_word_char(run[k]);
    if (before != after) {
      word = run.substr(0, k);
      cur.rewind(start + k);
      return true;
    }
  }
  cur.rewind(start);
  return false;
}

// -\s+(\S+)\s+\+\s+NET\s+(\S+)\s+\+\s+DIRECTION\s+(\S+)\b at the cursor.
bool match_pin_header(TextCursor cur, Pin& pin) {
  return cur.match_char('-') && cur.match_space() && cur.match_word(pin.name) &&
         cur.match_space() && cur.match_char('+') && cur.match_space() &&
         cur.match_literal("NET") && cur.match_space() && cur.match_word(pin.net) &&
         cur.match_space() && cur.match_char('+') && cur.match_space() &&
         cur.match_literal("DIRECTION") && cur.match_space() &&
         match_word_to_boundary(cur, pin.direction);
}

// \+\s+PLACED\s*\(\s*(-?\d+)\s+(-?\d+)\s*\) at the cursor.
bool match_placed(TextCursor cur, std::string_view& x, std::string_view& y) {
  return cur.match_char('+') && cur.match_space() && cur.match_literal("PLACED") &&
         cur.skip_space() && match_point(cur, x, y);
}

// Calls `try_at(cursor)` at every occurrence of `c` in `text` (a view into `s`) until
// it returns true; returns whether one did.
template <class TryAt>
bool search_char(std::string_view s, std::string_view text, char c, const TryAt& try_at) {
  const std::size_t begin = static_cast<std::size_t>(text.data() - s.data());
  const std::size_t end = begin + text.size();
  const std::string_view bounded = s.substr(0, end);
  std::size_t pos = begin;
  while (pos < end) {
    const void* hit = std::memchr(s.data() + pos, c, end - pos);
    if (hit == nullptr)
      return false;
    const std::size_t at =
        static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    if (try_at(TextCursor{bounded, at}))
      return true;
    pos = at + 1;
  }
  return false;
}

void read_pin_record(std::string_view s, std::string_view record, DefMap<Pin>& out) {
  Pin pin;
  const bool has_header = search_char(
      s, record, '-', [&](TextCursor cur) { return match_pin_header(cur, pin); });
  if (!has_header)
    return;
  std::string_view x, y;
  if (search_char(s, record, '+',
                  [&](TextCursor cur) { return match_placed(cur, x, y); })) {
    pin.position = DefPoint{to_int(x, s), to_int(y, s)};
  }
  out.insert_or_assign(pin);
}

// Connections in `text`: every \(\s*(PIN\s+\S+|\S+\s+\S+)\s*\), in order.
void read_connections(std::string_view s,
                      std::string_view text,
                      LargeVector<Connection>& out) {
  const std::size_t begin = static_cast<std::size_t>(text.data() - s.data());
  const std::size_t end = begin + text.size();
  const std::string_view bounded = s.substr(0, end);
  // A '(' inside a long run of non-blank characters would otherwise rescan that run and
  // the one after it for every '(' it holds: remember the last runs measured.
  std::size_t run_begin = 0, run_end = 0;
  const auto end_of_run = [&](std::size_t from) {
    if (from >= run_begin && from < run_end)
      return run_end;
    std::size_t e = from;
    while (e < end && !is_space_char(s[e])) ++e;
    run_begin = from;
    run_end = e;
    return e;
  };
  std::size_t second_start = std::string_view::npos, second_close = 0;
  bool second_whole = false;
  std::size_t pos = begin;
  while (pos < end) {
    const void* hit = std::memchr(s.data() + pos, '(', end - pos);
    if (hit == nullptr)
      return;
    const std::size_t at =
        static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    pos = at + 1;
    TextCursor cur{bounded, at + 1};
    cur.skip_space();
    const std::size_t first_start = cur.pos();
    if (cur.at_end())
      continue;
    const std::size_t first_end = end_of_run(first_start);
    cur.rewind(first_end);
    if (!cur.match_space() || cur.at_end())
      continue;
    const std::size_t second = cur.pos();
    if (second != second_start) {
      // The second token is its whole run when blanks and ')' follow, else its longest
      // start that ')' follows directly.
      second_start = second;
      std::size_t e = second;
      while (e < end && !is_space_char(s[e])) ++e;
      TextCursor after{bounded, e};
      after.skip_space();
      second_whole = after.match_char(')');
      if (second_whole) {
        second_close = e;
      } else {
        second_close = std::string_view::npos;
        for (std::size_t k = e; k > second + 1; --k) {
          if (s[k - 1] == ')') {
            second_close = k - 1;
            break;
          }
        }
      }
    }
    if (second_close == std::string_view::npos)
      continue;
    const std::string_view first_tok = s.substr(first_start, first_end - first_start);
    const std::string_view second_tok = s.substr(second, second_close - second);
    if (first_tok == "PIN") {
      out.push_back({.inst = {}, .pin = second_tok});
    } else {
      out.push_back({.inst = first_tok, .pin = second_tok});
    }
    if (second_whole) {
      TextCursor after{bounded, second_close};
      after.skip_space();
      after.match_char(')');
      pos = after.pos();
    } else {
      pos = second_close + 1;
    }
  }
}

// One wire's segment, read at its very start:
// (\S+)\s*\(\s*(-?\d+)\s+(-?\d+)\s*\)\s*\(\s*(-?\d+)\s+(-?\d+)\s*\)
bool match_wire_start(TextCursor cur, RouteSeg& seg) {
  const std::size_t start = cur.pos();
  std::string_view layer_run;
  if (!cur.match_word(layer_run))
    return false;
  const auto try_layer = [&](std::size_t layer_len, std::size_t rest) {
    TextCursor c{cur.text(), rest};
    std::string_view x1, y1, x2, y2;
    if (!(c.skip_space() && match_point(c, x1, y1) && c.skip_space() &&
          match_point(c, x2, y2))) {
      return false;
    }
    seg.layer = cur.text().substr(start, layer_len);
    seg.p1 = {to_int(x1, cur.text()), to_int(y1, cur.text())};
    seg.p2 = {to_int(x2, cur.text()), to_int(y2, cur.text())};
    return true;
  };
  if (try_layer(layer_run.size(), cur.pos()))
    return true;
  for (std::size_t k = layer_run.size() - 1; k >= 1; --k) {
    if (layer_run[k] == '(' && try_layer(k, start + k))
      return true;
  }
  return false;
}

// The route text after `+ ROUTED`: split into wires at every NEW word; each wire gives
// at most one segment, read at its start. Further points, '*' points and via names are
// passed over.
void read_route(std::string_view s, std::string_view text, LargeVector<RouteSeg>& out) {
  const std::size_t begin = static_cast<std::size_t>(text.data() - s.data());
  const std::size_t end = begin + text.size();
  const std::string_view bounded = s.substr(0, end);
  TextCursor cur{bounded, begin};
  bool wire_start = true;
  while (true) {
    cur.skip_space();
    if (cur.at_end())
      return;
    const std::size_t token = cur.pos();
    std::string_view word;
    cur.match_word(word);
    if (word == "NEW") {
      wire_start = true;
      continue;
    }
    if (wire_start) {
      RouteSeg seg;
      if (match_wire_start(TextCursor{bounded, token}, seg))
        out.push_back(seg);
      wire_start = false;
    }
  }
}

void read_net_record(std::string_view s, std::string_view record, DefFile& d) {
  // ^-\s+(\S+)\s+(.*)$
  const std::size_t begin = static_cast<std::size_t>(record.data() - s.data());
  const std::string_view bounded = s.substr(0, begin + record.size());
  TextCursor cur{bounded, begin};
  Net net;
  if (!(cur.match_char('-') && cur.match_space() && cur.match_word(net.name) &&
        cur.match_space())) {
    return;
  }
  const std::string_view rest = bounded.substr(cur.pos());
  // Cut at the first \+\s+ROUTED\s+.
  std::string_view conn_text = rest;
  std::string_view route_text{};
  search_char(s, rest, '+', [&](TextCursor c) {
    const std::size_t plus = c.pos();
    if (!(c.match_char('+') && c.match_space() && c.match_literal("ROUTED") &&
          c.match_space())) {
      return false;
    }
    conn_text = bounded.substr(cur.pos(), plus - cur.pos());
    route_text = bounded.substr(c.pos());
    return true;
  });
  net.conn_begin = static_cast<std::uint32_t>(d.connection_pool.size());
  read_connections(s, conn_text, d.connection_pool);
  net.conn_count = static_cast<std::uint32_t>(d.connection_pool.size() - net.conn_begin);
  net.route_begin = static_cast<std::uint32_t>(d.route_pool.size());
  if (!route_text.empty())
    read_route(s, route_text, d.route_pool);
  net.route_count = static_cast<std::uint32_t>(d.route_pool.size() - net.route_begin);
  if (d.connection_pool.size() > UINT32_MAX || d.route_pool.size() > UINT32_MAX) {
    throw std::length_error("too many connections or route segments");
  }
  d.nets.insert_or_assign(net);
}

// Room to reserve for a section's records: its header count, trusted only as far as the
// body could hold that many records.
std::size_t reserve_hint(const SectionBody& b) {
  constexpr std::size_t MIN_RECORD_BYTES = 8;
  std::size_t count = 0;
  std::from_chars(b.count.data(), b.count.data() + b.count.size(), count);
  return std::min(count, b.body.size() / MIN_RECORD_BYTES);
}

std::size_t line_of(std::string_view s, std::size_t offset) {
  return 1 + count_char(s.substr(0, offset), '\n');
}

LargeText read_def_text(const std::string& path) {
  using Kind = FileReadFailure::Kind;
  LargeText text;
  const FileReadFailure failed = read_whole_file(path, text);
  switch (failed.kind) {
    case Kind::None:
      return text;
    case Kind::Directory:
      throw ReadError(path + ": is a directory, not a DEF file");
    case Kind::Device:
      throw ReadError(path + ": is a device, not a DEF file");
    case Kind::TooLong:
      throw ReadError(path + ": " + too_long_text());
    case Kind::Corrupt:
      throw ReadError(path + ": " + corrupt_compressed_text());
    case Kind::Missing:
    case Kind::CannotOpen:
      throw ReadError(path + ": cannot open: " + failed.reason());
    case Kind::CannotRead:
      break;
  }
  throw ReadError(path + ": cannot read: " + failed.reason());
}

// ---------------------------------------------------------------------------------------
// Full syntax: the records of COMPONENTS, PINS and NETS read token by token, as DEF
// writers write them.

// Tokens of a section body: runs of non-blank characters; a double-quoted string is one
// token (blanks, ';' and '#' inside it included); a token starting with '#' comments out
// the rest of its line. '(' and ')' are tokens of their own where a run starts with one,
// and a ')' ends a run that holds no '(' ("200)" is "200" and ")"; a bus bit "a(1)"
// stays whole); a ';' at the end of a longer run is a token of its own.
class DefTokens {
 public:
  DefTokens(std::string_view s, std::size_t begin, std::size_t end)
      : s_(s.substr(0, end)), pos_(begin) {}

  // The next token, or an empty view at the end.
  std::string_view peek() {
    if (!peeked_) {
      next_ = scan();
      peeked_ = true;
    }
    return next_;
  }
  std::string_view next() {
    const std::string_view token = peek();
    peeked_ = false;
    return token;
  }

 private:
  std::string_view scan() {
    while (true) {
      while (pos_ < s_.size() && is_space_char(s_[pos_])) ++pos_;
      if (pos_ >= s_.size())
        return {};
      if (s_[pos_] != '#')
        break;
      while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
    }
    const std::size_t begin = pos_;
    if (s_[pos_] == '"') {
      ++pos_;
      while (pos_ < s_.size() && s_[pos_] != '"') {
        if (s_[pos_] == '\\' && pos_ + 1 < s_.size())
          ++pos_;
        ++pos_;
      }
      if (pos_ < s_.size())
        ++pos_;
      return s_.substr(begin, pos_ - begin);
    }
    if (s_[pos_] == '(' || s_[pos_] == ')')
      return s_.substr(pos_++, 1);
    bool open = false;
    while (pos_ < s_.size() && !is_space_char(s_[pos_])) {
      if (s_[pos_] == ')' && !open)
        break;
      open = open || s_[pos_] == '(';
      ++pos_;
    }
    if (pos_ - begin > 1 && s_[pos_ - 1] == ';')
      --pos_;
    return s_.substr(begin, pos_ - begin);
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string_view next_{};
  bool peeked_ = false;
};

// The tokens of one record: from after its '-' to its ';' (consumed), or to a '-' token
// that starts the next record, or to the end of the body (neither consumed).
class RecordTokens {
 public:
  explicit RecordTokens(DefTokens& tokens) : tokens_(tokens) {}

  // The next token of the record, or an empty view at its end.
  std::string_view peek() {
    if (done_)
      return {};
    const std::string_view token = tokens_.peek();
    if (token.empty() || token == "-")
      return {};
    if (token == ";")
      return {};
    return token;
  }
  std::string_view next() {
    const std::string_view token = peek();
    if (token.empty()) {
      if (!done_ && tokens_.peek() == ";")
        tokens_.next();
      done_ = true;
      return {};
    }
    return tokens_.next();
  }
  // Passes over the tokens up to the next '+' of the record (not consumed).
  void skip_to_plus() {
    while (!peek().empty() && peek() != "+") next();
  }
  void skip_rest() {
    while (!next().empty()) {
    }
  }

 private:
  DefTokens& tokens_;
  bool done_ = false;
};

// Calls `on_record(tokens)` for every record of a section body, at the token after its
// '-'; whatever `on_record` leaves of the record is passed over.
template <class OnRecord>
void for_each_full_record(std::string_view s,
                          std::string_view body,
                          OnRecord&& on_record) {
  const std::size_t begin = static_cast<std::size_t>(body.data() - s.data());
  DefTokens tokens(s, begin, begin + body.size());
  while (true) {
    const std::string_view token = tokens.next();
    if (token.empty())
      return;
    if (token != "-")
      continue;
    RecordTokens record(tokens);
    on_record(record);
    record.skip_rest();
  }
}

// A coordinate token: an integer, or '*' (`star` set) where `allow_star`.
enum class Coord { number, star, bad };

Coord read_coord(std::string_view token, std::string_view s, long long& value) {
  if (token == "*")
    return Coord::star;
  if (token.empty())
    return Coord::bad;
  const char* first = token.data();
  const char* last = token.data() + token.size();
  if (*first == '+')
    return Coord::bad;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ptr != last || ec == std::errc::invalid_argument)
    return Coord::bad;
  if (ec == std::errc::result_out_of_range)
    throw NumberOutOfRange{static_cast<std::size_t>(token.data() - s.data()), token};
  return Coord::number;
}

// A parenthesised point after its '(' has been read: ( x y [ext] ). Each coordinate may
// be '*' (taken from `prev`, when given). False for anything else; the tokens up to the
// ')' are consumed either way.
bool read_full_point(RecordTokens& r,
                     std::string_view s,
                     const std::optional<DefPoint>& prev,
                     bool allow_ext,
                     DefPoint& point) {
  std::array<long long, 2> xy{};
  int count = 0;
  bool ok = true;
  while (true) {
    const std::string_view token = r.peek();
    if (token.empty())
      return false;
    r.next();
    if (token == ")")
      break;
    long long value = 0;
    const Coord c = read_coord(token, s, value);
    if (count < 2) {
      if (c == Coord::number) {
        xy[count] = value;
      } else if (c == Coord::star && prev) {
        xy[count] = count == 0 ? prev->x : prev->y;
      } else {
        ok = false;
      }
    } else if (count > 2 || !allow_ext || c != Coord::number) {
      ok = false;
    }
    ++count;
  }
  if (!ok || count < 2)
    return false;
  point = {xy[0], xy[1]};
  return true;
}

// Passes over a parenthesised group whose '(' is the next token.
void skip_group(RecordTokens& r) {
  if (r.peek() != "(")
    return;
  while (true) {
    const std::string_view token = r.next();
    if (token.empty() || token == ")")
      return;
  }
}

bool is_placement_word(std::string_view word) {
  return word == "PLACED" || word == "FIXED" || word == "COVER";
}

// What the full-syntax reading passed over in one file, by kind.
struct FullSkips {
  long long components_unplaced = 0;
  long long components_unreadable = 0;
  long long pins_without_net = 0;
  long long pins_unreadable = 0;
  long long nets_unreadable = 0;
  long long connections_not_read = 0;  // MUSTJOIN ( c p ) and ( * p )
  long long subnets = 0;
  long long wires_after_via = 0;
  long long nets_read = 0;  // NETS records taken into the model, repeated names included

  void add(const FullSkips& o) {
    components_unplaced += o.components_unplaced;
    components_unreadable += o.components_unreadable;
    pins_without_net += o.pins_without_net;
    pins_unreadable += o.pins_unreadable;
    nets_unreadable += o.nets_unreadable;
    connections_not_read += o.connections_not_read;
    subnets += o.subnets;
    wires_after_via += o.wires_after_via;
    nets_read += o.nets_read;
  }
};

// ( x y ) orient after a placement word, at the '('. False when it is not one.
bool read_placement(RecordTokens& r,
                    std::string_view s,
                    DefPoint& point,
                    std::string_view& orient) {
  if (r.next() != "(")
    return false;
  if (!read_full_point(r, s, std::nullopt, false, point))
    return false;
  const std::string_view o = r.peek();
  if (!o.empty() && o != "+")
    orient = r.next();
  return true;
}

// - name model { + attribute ... } ;  placed by PLACED, FIXED or COVER wherever that
// stands among the attributes.
void read_component_full(RecordTokens& r,
                         std::string_view s,
                         DefMap<Component>& out,
                         FullSkips& skips) {
  Component c;
  c.inst_name = r.next();
  c.cell_type = r.next();
  if (c.inst_name.empty() || c.cell_type.empty() || c.cell_type == "+") {
    ++skips.components_unreadable;
    return;
  }
  bool placed = false;
  while (true) {
    const std::string_view token = r.next();
    if (token.empty())
      break;
    if (token != "+")
      continue;
    const std::string_view word = r.next();
    if (is_placement_word(word) && !placed) {
      DefPoint at;
      if (!read_placement(r, s, at, c.orient)) {
        ++skips.components_unreadable;
        return;
      }
      c.x = at.x;
      c.y = at.y;
      placed = true;
    }
    r.skip_to_plus();
  }
  if (!placed) {
    ++skips.components_unplaced;
    return;
  }
  out.insert_or_assign(c);
}

// - name + NET net { + attribute ... } ;  the direction from + DIRECTION, the position
// from the first PLACED, FIXED or COVER (the first port's, when there are several).
void read_pin_full(RecordTokens& r,
                   std::string_view s,
                   DefMap<Pin>& out,
                   FullSkips& skips) {
  Pin pin;
  pin.name = r.next();
  if (pin.name.empty() || pin.name == "+") {
    ++skips.pins_unreadable;
    return;
  }
  bool has_net = false;
  while (true) {
    const std::string_view token = r.next();
    if (token.empty())
      break;
    if (token != "+")
      continue;
    const std::string_view word = r.next();
    if (word == "NET" && !has_net) {
      pin.net = r.next();
      has_net = !pin.net.empty() && pin.net != "+";
    } else if (word == "DIRECTION" && pin.direction.empty()) {
      pin.direction = r.next();
    } else if (is_placement_word(word) && !pin.position) {
      DefPoint at;
      std::string_view orient;
      if (!read_placement(r, s, at, orient)) {
        ++skips.pins_unreadable;
        return;
      }
      pin.position = at;
    }
    r.skip_to_plus();
  }
  if (!has_net) {
    ++skips.pins_without_net;
    return;
  }
  out.insert_or_assign(pin);
}

// The wiring after + ROUTED, + FIXED, + COVER or + NOSHIELD: wires separated by NEW, each
// a layer and its points; every point after the first gives a segment from the point
// before ('*' repeats that point's coordinate). Via names, TAPER, TAPERRULE, STYLE,
// MASK, RECT and VIRTUAL with their values, and + SHAPE, are passed over; the points of
// a wire after a via inside it are not read (the via changes the layer). Returns the
// word after the '+' that ends the wiring, or an empty view at the end of the record.
std::string_view read_wiring_full(RecordTokens& r,
                                  std::string_view s,
                                  LargeVector<RouteSeg>& out,
                                  FullSkips& skips) {
  std::string_view layer = r.next();
  std::optional<DefPoint> prev;
  bool after_via = false;
  bool counted_via = false;
  while (true) {
    const std::string_view token = r.next();
    if (token.empty())
      return {};
    if (token == "+") {
      const std::string_view word = r.next();
      if (word != "SHAPE")
        return word;
      r.next();
    } else if (token == "NEW") {
      layer = r.next();
      prev.reset();
      after_via = false;
      counted_via = false;
    } else if (token == "TAPER") {
    } else if (token == "TAPERRULE" || token == "STYLE" || token == "MASK") {
      r.next();
    } else if (token == "RECT") {
      skip_group(r);
    } else if (token == "VIRTUAL") {
      // A virtual point has no wire to it; the next point starts from it.
      if (r.next() != "(")
        continue;
      DefPoint at;
      if (read_full_point(r, s, prev, true, at) && !after_via)
        prev = at;
    } else if (token == "(") {
      DefPoint at;
      if (!read_full_point(r, s, prev, true, at) || after_via) {
        if (after_via && !counted_via) {
          ++skips.wires_after_via;
          counted_via = true;
        }
        continue;
      }
      if (prev) {
        out.push_back({.layer = layer, .p1 = *prev, .p2 = at});
      }
      prev = at;
    } else if (prev) {
      after_via = true;  // a via name (and its orientation) at the last point
    }
  }
}

// - name { ( inst pin [+ SYNTHESIZED] ) | ( PIN name ) | MUSTJOIN ( inst pin ) }
//   { + attribute ... } ;  every wiring clause adds its segments to the route.
void read_net_full(RecordTokens& r, std::string_view s, DefFile& d, FullSkips& skips) {
  Net net;
  net.name = r.next();
  if (net.name.empty() || net.name == "+" || net.name == "(") {
    ++skips.nets_unreadable;
    return;
  }
  net.conn_begin = static_cast<std::uint32_t>(d.connection_pool.size());
  while (r.peek() == "(" || r.peek() == "MUSTJOIN") {
    if (r.next() == "MUSTJOIN") {
      ++skips.connections_not_read;
      skip_group(r);
      continue;
    }
    const std::string_view first = r.next();
    const std::string_view second = first == ")" ? std::string_view{} : r.next();
    bool closed = first == ")" || second == ")";
    while (!closed) {
      const std::string_view token = r.next();
      if (token.empty())
        break;
      closed = token == ")";
    }
    if (first == ")" || first == "(" || second.empty() || second == ")" ||
        second == "(") {
      continue;
    }
    if (first == "*") {
      ++skips.connections_not_read;
    } else if (first == "PIN") {
      d.connection_pool.push_back({.inst = {}, .pin = second});
    } else {
      d.connection_pool.push_back({.inst = first, .pin = second});
    }
  }
  net.conn_count = static_cast<std::uint32_t>(d.connection_pool.size() - net.conn_begin);
  net.route_begin = static_cast<std::uint32_t>(d.route_pool.size());
  std::string_view word;
  bool counted_subnet = false;
  while (true) {
    if (word.empty()) {
      const std::string_view token = r.next();
      if (token.empty())
        break;
      if (token != "+")
        continue;
      word = r.next();
    }
    if (word == "ROUTED" || word == "FIXED" || word == "COVER" || word == "NOSHIELD") {
      word = read_wiring_full(r, s, d.route_pool, skips);
      continue;
    }
    if (word == "SUBNET" && !counted_subnet) {
      ++skips.subnets;
      counted_subnet = true;
    }
    word = {};
    r.skip_to_plus();
  }
  net.route_count = static_cast<std::uint32_t>(d.route_pool.size() - net.route_begin);
  if (d.connection_pool.size() > UINT32_MAX || d.route_pool.size() > UINT32_MAX) {
    throw std::length_error("too many connections or route segments");
  }
  d.nets.insert_or_assign(net);
  ++skips.nets_read;
}

}  // namespace

namespace {

// The file text: writable memory (comment lines are blanked in place) and its owner.
struct TextBuffer {
  char* data = nullptr;
  std::size_t size = 0;
  std::shared_ptr<void> owner{};
};

TextBuffer own_text(LargeText text) {
  auto holder = std::make_shared<LargeText>(std::move(text));
  return {holder->data(), holder->size(), holder};
}

// Blanks the comment lines of the text and notes the lines that may start a statement.
Candidates collect_candidates(char* data, std::size_t size) {
  Candidates cand;
  // Candidates hold offsets, so the blanking pass may run while they are collected.
  const std::string_view s(data, size);
  prepare_lines(data, size, [&](std::size_t line_start, std::size_t first) {
    switch (s[first]) {
      case 'D':
        if (s.compare(first, 6, "DESIGN") == 0)
          cand.design.push_back(first);
        if (s.compare(first, 7, "DIEAREA") == 0)
          cand.diearea.push_back(first);
        break;
      case 'U':
        if (s.compare(first, 5, "UNITS") == 0)
          cand.units.push_back(first);
        break;
      case 'R':
        if (s.compare(first, 3, "ROW") == 0)
          cand.rows.push_back(first);
        break;
      case 'C':
      case 'P':
      case 'N':
        for (const auto& [word, kind] : SECTION_WORDS) {
          if (s.compare(first, word.size(), word) == 0)
            cand.sections.push_back(first);
        }
        break;
      case 'E':
        if (s.compare(first, 3, "END") == 0)
          cand.end_lines.emplace_back(line_start, first);
        break;
      default:
        break;
    }
  });
  for (const auto& [line_start, first] : cand.end_lines) {
    note_end_line(s, line_start, first, cand);
  }
  return cand;
}

// The first candidate at which `match(cursor)` holds.
template <class Match>
bool first_match(std::string_view s,
                 const std::vector<std::size_t>& candidates,
                 const Match& match) {
  for (const std::size_t p : candidates) {
    if (match(TextCursor{s, p}))
      return true;
  }
  return false;
}

// DESIGN, UNITS and DIEAREA: the first statement of each kind that matches.
void read_header(std::string_view s,
                 const Candidates& cand,
                 const std::string& path,
                 Syntax syntax,
                 DefFile& d) {
  std::string_view units_text;
  std::array<std::string_view, 4> die_text;
  const bool has_design = first_match(
      s, cand.design, [&](TextCursor cur) { return match_design(cur, d.design_name); });
  const bool has_units = first_match(
      s, cand.units, [&](TextCursor cur) { return match_units(cur, units_text); });
  const bool has_die =
      syntax == Syntax::full
          ? first_match(
                s, cand.diearea,
                [&](TextCursor cur) { return match_diearea_full(cur, d.die_area, s); })
          : first_match(s, cand.diearea,
                        [&](TextCursor cur) { return match_diearea(cur, die_text); });
  if (!(has_design && has_units && has_die)) {
    throw ReadError(path + ": missing DESIGN/UNITS/DIEAREA statement(s)");
  }
  d.units = to_int(units_text, s);
  if (syntax != Syntax::full) {
    for (int i = 0; i < 4; ++i) d.die_area[i] = to_int(die_text[i], s);
  }
}

// The row pitch of the ROW statements: ROW name site x y orient [DO nx BY ny [STEP sx
// sy]]. The smallest distance between the y origins of two rows, or the y step of a row
// statement that repeats vertically; 0 without either.
long long row_pitch(std::string_view s, const std::vector<std::size_t>& rows) {
  std::vector<long long> ys;
  long long pitch = 0;
  const auto take = [&pitch](long long p) {
    if (p > 0 && (pitch == 0 || p < pitch))
      pitch = p;
  };
  for (const std::size_t at : rows) {
    TextCursor cur{s, at};
    std::string_view name, site, orient;
    long long x = 0, y = 0;
    if (!(cur.match_literal("ROW") && cur.match_space() && cur.match_word(name) &&
          cur.match_space() && cur.match_word(site) && cur.match_space() &&
          cur.match_int(x) && cur.match_space() && cur.match_int(y) &&
          cur.match_space() && cur.match_word(orient)))
      continue;
    ys.push_back(y);
    long long nx = 0, ny = 0, sx = 0, sy = 0;
    if (cur.match_space() && cur.match_literal("DO") && cur.match_space() &&
        cur.match_int(nx) && cur.match_space() && cur.match_literal("BY") &&
        cur.match_space() && cur.match_int(ny) && cur.match_space() &&
        cur.match_literal("STEP") && cur.match_space() && cur.match_int(sx) &&
        cur.match_space() && cur.match_int(sy) && ny > 1)
      take(sy < 0 && sy != std::numeric_limits<long long>::min() ? -sy : sy);
  }
  std::sort(ys.begin(), ys.end());
  for (std::size_t i = 1; i < ys.size(); ++i) {
    const unsigned long long gap = static_cast<unsigned long long>(ys[i]) -
                                   static_cast<unsigned long long>(ys[i - 1]);
    if (gap <= static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
      take(static_cast<long long>(gap));
  }
  return pitch;
}

// COMPONENTS and PINS, which fill only `d.components` and `d.pins`.
void read_components_and_pins(std::string_view s,
                              const SectionBody& components,
                              const SectionBody& pins,
                              Syntax syntax,
                              FullSkips& skips,
                              DefFile& d) {
  const bool full = syntax == Syntax::full;
  if (components.found) {
    d.components.reserve(reserve_hint(components));
    if (full) {
      for_each_full_record(s, components.body, [&](RecordTokens& r) {
        read_component_full(r, s, d.components, skips);
      });
    } else {
      read_components(s, components.body, d.components);
    }
  }
  if (pins.found) {
    d.pins.reserve(reserve_hint(pins));
    if (full) {
      for_each_full_record(s, pins.body,
                           [&](RecordTokens& r) { read_pin_full(r, s, d.pins, skips); });
    } else {
      split_records(pins.body,
                    [&](std::string_view r) { read_pin_record(s, r, d.pins); });
    }
  }
}

// NETS, which fills only the net tables and pools.
void read_nets(std::string_view s,
               const SectionBody& nets,
               Syntax syntax,
               FullSkips& skips,
               DefFile& d) {
  d.nets.reserve(reserve_hint(nets));
  // Every connection holds a '(' and every segment two: reserving that much address
  // space keeps the pools from being copied as they grow (untouched pages cost nothing).
  const std::size_t parens = count_char(nets.body, '(');
  d.connection_pool.reserve(parens);
  d.route_pool.reserve(parens / 2);
  if (syntax == Syntax::full) {
    for_each_full_record(s, nets.body,
                         [&](RecordTokens& r) { read_net_full(r, s, d, skips); });
  } else {
    split_records(nets.body, [&](std::string_view r) { read_net_record(s, r, d); });
  }
}

// The three sections. In a large file COMPONENTS and PINS are read on a second thread
// while NETS is read; a failure in COMPONENTS or PINS is reported before one in NETS,
// as when the sections are read in file order.
void read_sections(std::string_view s,
                   const Candidates& cand,
                   const std::string& path,
                   Syntax syntax,
                   FullSkips& skips,
                   DefFile& d) {
  const std::array<SectionBody, 3> bodies =
      find_sections(s, cand, path, syntax == Syntax::full);
  FullSkips first_skips;
  const SectionBody& components = bodies[static_cast<int>(SectionKind::Components)];
  const SectionBody& pins = bodies[static_cast<int>(SectionKind::Pins)];
  const SectionBody& nets = bodies[static_cast<int>(SectionKind::Nets)];
  std::exception_ptr first_error, nets_error;
  const auto read_first = [&s, &components, &pins, syntax, &first_skips, &d,
                           &first_error] {
    try {
      read_components_and_pins(s, components, pins, syntax, first_skips, d);
    } catch (...) {
      first_error = std::current_exception();
    }
  };
  constexpr std::size_t THREAD_MIN_BYTES = std::size_t{1} << 22;
  std::thread first_thread;
  if (nets.found && components.body.size() + pins.body.size() >= THREAD_MIN_BYTES) {
    try {
      first_thread = std::thread(read_first);
    } catch (const std::system_error&) {
      // No thread to be had: the sections are read here.
    }
  }
  if (!first_thread.joinable())
    read_first();
  try {
    if (nets.found && !(first_error && !first_thread.joinable()))
      read_nets(s, nets, syntax, skips, d);
  } catch (...) {
    nets_error = std::current_exception();
  }
  if (first_thread.joinable())
    first_thread.join();
  if (first_error)
    std::rethrow_exception(first_error);
  if (nets_error)
    std::rethrow_exception(nets_error);
  skips.add(first_skips);
}

// The sections other than COMPONENTS, PINS and NETS, by their END lines, in file order.
std::vector<std::string_view> other_sections(std::string_view s, const Candidates& cand) {
  std::vector<std::string_view> names;
  for (const auto& [line_start, first] : cand.end_lines) {
    TextCursor cur{s, first};
    std::string_view word;
    if (!(cur.match_literal("END") && cur.match_space() && cur.match_ident(word)))
      continue;
    if (word == "DESIGN" || word == "COMPONENTS" || word == "PINS" || word == "NETS")
      continue;
    if (std::find(names.begin(), names.end(), word) == names.end())
      names.push_back(word);
  }
  return names;
}

// One note per kind of thing the full-syntax reading passed over.
std::vector<std::string> full_syntax_notes(const std::string& path,
                                           const FullSkips& skips,
                                           const std::vector<std::string_view>& sections,
                                           std::size_t distinct_nets) {
  std::vector<std::string> notes;
  const auto add = [&](long long count, std::string_view what) {
    if (count > 0)
      notes.push_back("note: " + path + ": " + std::to_string(count) + " " +
                      std::string(what));
  };
  add(skips.components_unplaced,
      "COMPONENTS records skipped: not placed (UNPLACED or no placement)");
  add(skips.components_unreadable, "COMPONENTS records skipped: unreadable");
  add(skips.pins_without_net, "PINS records skipped: no + NET");
  add(skips.pins_unreadable, "PINS records skipped: unreadable");
  add(skips.nets_unreadable, "NETS records skipped: unreadable");
  add(skips.connections_not_read,
      "NETS connections not read: MUSTJOIN ( inst pin ) or ( * pin )");
  add(skips.subnets, "NETS records with + SUBNET: the subnets are not read");
  add(skips.wires_after_via,
      "routed wires go on after a via: their points after the via are not read");
  if (!sections.empty()) {
    std::string names;
    for (const std::string_view name : sections) {
      if (!names.empty())
        names += ", ";
      names += name;
    }
    notes.push_back("note: " + path + ": sections not read: " + names);
  }
  const long long repeated = skips.nets_read - static_cast<long long>(distinct_nets);
  if (repeated > 0)
    notes.push_back("note: " + path + ": " + group_thousands(repeated) +
                    " NETS records repeat an earlier net name; the later record is kept");
  return notes;
}

// Whether a line of `body` starts a record ('-' and white space) after leading blanks.
bool has_indented_record(std::string_view body) {
  std::size_t line = 0;
  while (line < body.size()) {
    std::size_t first = line;
    while (first < body.size() && (body[first] == ' ' || body[first] == '\t')) ++first;
    if (first > line && first + 1 < body.size() && body[first] == '-' &&
        is_space_char(body[first + 1]))
      return true;
    const std::size_t nl = body.find('\n', first);
    if (nl == std::string_view::npos)
      break;
    line = nl + 1;
  }
  return false;
}

// Whether a COMPONENTS or PINS body gives a record an attribute the default syntax does
// not accept beside its placement.
bool has_other_attribute(std::string_view body) {
  constexpr std::array<std::string_view, 7> WORDS = {
      "+ SOURCE", "+ WEIGHT", "+ HALO", "+ PROPERTY", "+ REGION", "+ EEQMASTER", "+ USE"};
  return std::any_of(WORDS.begin(), WORDS.end(), [&](std::string_view word) {
    return body.find(word) != std::string_view::npos;
  });
}

// What the default syntax passed over that full syntax reads: the COMPONENTS, PINS and
// NETS sections of which it read no record although their header declares some. The
// file is then read again in full syntax; the records only that reading finds, in every
// section, are named in one note, with the forms that kept them out, and a section of
// which neither reading finds a record gets a note of its own. A file of which the
// default syntax read records of every section raises no note: records the subset does
// not accept are passed over by design.
std::vector<std::string> default_syntax_notes(std::string_view s,
                                              const Candidates& cand,
                                              const std::string& path,
                                              const DefFile& d) {
  const std::array<std::size_t, 3> read = {d.components.size(), d.pins.size(),
                                           d.nets.size()};
  if (read[0] > 0 && read[1] > 0 && read[2] > 0)
    return {};
  const std::array<SectionBody, 3> bodies = find_sections(s, cand, path, false);
  std::array<long long, 3> declared{};
  bool unread = false;
  for (int k = 0; k < 3; ++k) {
    const std::string_view count = bodies[k].count;
    std::from_chars(count.data(), count.data() + count.size(), declared[k]);
    if (bodies[k].found && read[k] == 0 && declared[k] > 0)
      unread = true;
  }
  if (!unread)
    return {};
  DefFile full;
  FullSkips skips;
  try {
    read_sections(s, cand, path, Syntax::full, skips, full);
  } catch (...) {
    return {};  // full syntax cannot read the file either
  }
  const std::array<std::size_t, 3> full_read = {full.components.size(), full.pins.size(),
                                                full.nets.size()};
  std::vector<std::string> what;
  std::vector<std::string> neither;
  bool indented = false;
  bool placement = false;
  bool attributes = false;
  bool other = false;
  for (int k = 0; k < 3; ++k) {
    if (!bodies[k].found)
      continue;
    const std::string word(SECTION_WORDS[k].first);
    if (read[k] == 0 && full_read[k] == 0 && declared[k] > 0) {
      neither.push_back("note: " + path + ": the " + word + " section declares " +
                        std::to_string(declared[k]) + " records; none could be read");
      continue;
    }
    if (full_read[k] <= read[k])
      continue;
    what.push_back(std::to_string(full_read[k] - read[k]) + " of " +
                   std::to_string(full_read[k]) + " " + word + " records");
    const std::string_view body = bodies[k].body;
    // Indented records are passed over whatever they hold.
    if (k != static_cast<int>(SectionKind::Components) && has_indented_record(body)) {
      indented = true;
      continue;
    }
    const bool nets = k == static_cast<int>(SectionKind::Nets);
    const bool placed_otherwise =
        !nets && (body.find("FIXED") != std::string_view::npos ||
                  body.find("COVER") != std::string_view::npos);
    const bool attributed = !nets && has_other_attribute(body);
    placement = placement || placed_otherwise;
    attributes = attributes || attributed;
    other = other || !(placed_otherwise || attributed);
  }
  std::vector<std::string> notes;
  if (!what.empty()) {
    std::vector<std::string> why;
    if (indented)
      why.emplace_back("indented records");
    if (placement)
      why.emplace_back("FIXED or COVER placements");
    if (attributes)
      why.emplace_back("attributes beside the placement");
    if (other)
      why.emplace_back("records in other forms");
    notes.push_back(
        default_syntax_note(path, what, why, "files from place-and-route tools"));
  }
  notes.insert(notes.end(), neither.begin(), neither.end());
  return notes;
}

DefFile parse_buffer(TextBuffer buffer, const std::string& path, Syntax syntax) {
  const Candidates cand = collect_candidates(buffer.data, buffer.size);
  const std::string_view s(buffer.data, buffer.size);
  DefFile d;
  FullSkips skips;
  try {
    read_header(s, cand, path, syntax, d);
    read_sections(s, cand, path, syntax, skips, d);
  } catch (const NumberOutOfRange& e) {
    constexpr std::size_t SHOWN_DIGITS = 40;
    std::string shown(e.text.substr(0, SHOWN_DIGITS));
    if (e.text.size() > SHOWN_DIGITS)
      shown += "...";
    throw ReadError(path + ": line " + std::to_string(line_of(s, e.offset)) +
                    ": number does not fit in 64 bits: '" + shown + "'");
  } catch (const std::length_error&) {
    throw ReadError(path + ": file too large: too many connections or route segments");
  }
  if (syntax == Syntax::full)
    d.row_height = row_pitch(s, cand.rows);
  if (syntax == Syntax::full)
    d.notes = full_syntax_notes(path, skips, other_sections(s, cand), d.nets.size());
  else
    d.notes = default_syntax_notes(s, cand, path, d);
  d.text = std::move(buffer.owner);
  return d;
}

}  // namespace

DefFile parse_def_text(std::string text, const std::string& path, Syntax syntax) {
  return parse_buffer(own_text(LargeText(text.begin(), text.end())), path, syntax);
}

// The file is read, not mapped: a mapped file cut short by another process would end
// the run with SIGBUS.
DefFile parse_def_file(const std::string& path, Syntax syntax) {
  return parse_buffer(own_text(read_def_text(path)), path, syntax);
}

}  // namespace tavrin
