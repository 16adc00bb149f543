// The full-syntax DEF reader: the records of COMPONENTS, PINS and NETS read token by
// token, as DEF writers write them, and the ROW statements for the row height.

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "readers/def_readers.h"

namespace tavrin::def_reading {

namespace {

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
  // The word after the next '+' of the record, or an empty view at its end.
  std::string_view next_attribute() {
    while (true) {
      const std::string_view token = next();
      if (token.empty())
        return {};
      if (token == "+")
        return next();
    }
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
                          PassedText& passed,
                          OnRecord&& on_record) {
  const std::size_t begin = static_cast<std::size_t>(body.data() - s.data());
  DefTokens tokens(s, begin, begin + body.size());
  while (true) {
    const std::string_view token = tokens.next();
    if (token.empty())
      return;
    if (token != "-")
      continue;
    passed.at(token.data());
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
                         DefBuilder& b,
                         FullSkips& skips) {
  ComponentText c;
  c.inst_name = r.next();
  c.cell_type = r.next();
  if (c.inst_name.empty() || c.cell_type.empty() || c.cell_type == "+") {
    ++skips.components_unreadable;
    return;
  }
  bool placed = false;
  for (std::string_view word = r.next_attribute(); !word.empty();
       word = r.next_attribute()) {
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
  b.add_component(c);
}

// - name + NET net { + attribute ... } ;  the direction from + DIRECTION, the position
// from the first PLACED, FIXED or COVER (the first port's, when there are several).
void read_pin_full(RecordTokens& r, std::string_view s, DefBuilder& b, FullSkips& skips) {
  PinText pin;
  pin.name = r.next();
  if (pin.name.empty() || pin.name == "+") {
    ++skips.pins_unreadable;
    return;
  }
  bool has_net = false;
  for (std::string_view word = r.next_attribute(); !word.empty();
       word = r.next_attribute()) {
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
  b.add_pin(pin);
}

// The wiring after + ROUTED, + FIXED, + COVER or + NOSHIELD: wires separated by NEW, each
// a layer and its points; every point after the first gives a segment from the point
// before ('*' repeats that point's coordinate). Via names, TAPER, TAPERRULE, STYLE,
// MASK, RECT and VIRTUAL with their values, and + SHAPE, are passed over; the points of
// a wire after a via inside it are not read (the via changes the layer). Returns the
// word after the '+' that ends the wiring, or an empty view at the end of the record.
std::string_view read_wiring_full(RecordTokens& r,
                                  std::string_view s,
                                  DefBuilder& b,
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
        b.add_segment({.layer = layer, .p1 = *prev, .p2 = at});
      }
      prev = at;
    } else if (prev) {
      after_via = true;  // a via name (and its orientation) at the last point
    }
  }
}

// - name { ( inst pin [+ SYNTHESIZED] ) | ( PIN name ) | MUSTJOIN ( inst pin ) }
//   { + attribute ... } ;  every wiring clause adds its segments to the route.
void read_net_full(RecordTokens& r, std::string_view s, DefBuilder& b, FullSkips& skips) {
  const std::string_view name = r.next();
  if (name.empty() || name == "+" || name == "(") {
    ++skips.nets_unreadable;
    return;
  }
  b.begin_net(name);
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
      b.add_connection({}, second);
    } else {
      b.add_connection(first, second);
    }
  }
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
      word = read_wiring_full(r, s, b, skips);
      continue;
    }
    if (word == "SUBNET" && !counted_subnet) {
      ++skips.subnets;
      counted_subnet = true;
    }
    word = {};
    r.skip_to_plus();
  }
  b.end_net();
  ++skips.nets_read;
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

}  // namespace

void read_full_header(std::string_view s,
                      const Candidates& cand,
                      const std::string& path,
                      DefBuilder& b) {
  const HeaderWords h = find_design_and_units(s, cand);
  // The outline's numbers are read as it is matched: one that does not fit in 64 bits
  // is reported before a missing statement.
  DieArea die{};
  const bool has_die = first_match(
      s, cand.diearea, [&](TextCursor cur) { return match_diearea_full(cur, die, s); });
  if (!(h.has_design && h.has_units && has_die))
    throw_missing_header(path);
  b.set_design(h.design);
  b.set_units(to_int(h.units, s));
  b.set_die_area(die);
}

void read_full_components(std::string_view s,
                          std::string_view body,
                          DefBuilder& b,
                          FullSkips& skips,
                          PassedText& passed) {
  for_each_full_record(s, body, passed,
                       [&](RecordTokens& r) { read_component_full(r, s, b, skips); });
}

void read_full_pins(std::string_view s,
                    std::string_view body,
                    DefBuilder& b,
                    FullSkips& skips,
                    PassedText& passed) {
  for_each_full_record(s, body, passed,
                       [&](RecordTokens& r) { read_pin_full(r, s, b, skips); });
}

void read_full_nets(std::string_view s,
                    std::string_view body,
                    DefBuilder& b,
                    FullSkips& skips,
                    PassedText& passed) {
  for_each_full_record(s, body, passed,
                       [&](RecordTokens& r) { read_net_full(r, s, b, skips); });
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

std::vector<std::string> full_syntax_notes(std::string_view s,
                                           const Candidates& cand,
                                           const std::string& path,
                                           const FullSkips& skips,
                                           std::size_t distinct_nets) {
  const std::vector<std::string_view> sections = other_sections(s, cand);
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

}  // namespace tavrin::def_reading
