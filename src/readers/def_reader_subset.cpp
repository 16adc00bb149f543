// The default-syntax DEF reader: each record in the one form the subset writes it,
// matched as written (the comments give each form as a pattern); a record in any
// other form is passed over.

#include <array>
#include <cstring>
#include <string_view>

#include "readers/def_readers.h"

namespace tavrin::def_reading {

namespace {

// A word character for a word boundary: letters, digits, '_' and any byte of a
// multi-byte UTF-8 sequence (taken as a letter).
inline bool is_boundary_word_char(char c) {
  return is_word_char(c) || static_cast<unsigned char>(c) >= 0x80;
}

// ^\s*DIEAREA\s*\(\s*(-?\d+)\s+(-?\d+)\s*\)\s*\(\s*(-?\d+)\s+(-?\d+)\s*\)\s*;
bool match_diearea(TextCursor cur, std::array<std::string_view, 4>& v) {
  return cur.match_literal("DIEAREA") && cur.skip_space() &&
         match_point(cur, v[0], v[1]) && cur.skip_space() &&
         match_point(cur, v[2], v[3]) && cur.skip_space() && cur.match_char(';');
}

// -\s+(\S+)\s+(\S+)\s+\+\s+PLACED\s*\(\s*(-?\d+)\s+(-?\d+)\s*\)\s+(\S+)\s*;
bool match_component(TextCursor& cur, ComponentText& c) {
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

// Record texts of a PINS or NETS body: a record starts at every '-' that is the first
// character of a line (or of the body) and is followed by white space; it runs to the
// next start or the end of the body and is trimmed. Text before the first start is
// ignored; empty records are dropped. The reading is past each record's start when it
// is read (`passed`).
template <class OnRecord>
void split_records(std::string_view body, PassedText& passed, const OnRecord& on_record) {
  const auto starts_record = [&](std::size_t i) {
    return i + 1 < body.size() && body[i] == '-' && is_space_char(body[i + 1]);
  };
  std::size_t current = std::string_view::npos;
  const auto emit = [&](std::size_t end) {
    if (current == std::string_view::npos)
      return;
    std::size_t last = end;
    while (last > current && is_space_char(body[last - 1])) --last;
    if (last > current) {
      passed.at(body.data() + current);
      on_record(body.substr(current, last - current));
    }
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
bool match_pin_header(TextCursor cur, PinText& pin) {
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

void read_pin_record(std::string_view s, std::string_view record, DefBuilder& b) {
  PinText pin;
  const bool has_header = search_char(
      s, record, '-', [&](TextCursor cur) { return match_pin_header(cur, pin); });
  if (!has_header)
    return;
  std::string_view x, y;
  if (search_char(s, record, '+',
                  [&](TextCursor cur) { return match_placed(cur, x, y); })) {
    pin.position = DefPoint{to_int(x, s), to_int(y, s)};
  }
  b.add_pin(pin);
}

// Connections in `text`: every \(\s*(PIN\s+\S+|\S+\s+\S+)\s*\), in order.
void read_connections(std::string_view s, std::string_view text, DefBuilder& b) {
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
      b.add_connection({}, second_tok);
    } else {
      b.add_connection(first_tok, second_tok);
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
bool match_wire_start(TextCursor cur, RouteSegText& seg) {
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
void read_route(std::string_view s, std::string_view text, DefBuilder& b) {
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
      RouteSegText seg;
      if (match_wire_start(TextCursor{bounded, token}, seg))
        b.add_segment(seg);
      wire_start = false;
    }
  }
}

void read_net_record(std::string_view s, std::string_view record, DefBuilder& b) {
  // ^-\s+(\S+)\s+(.*)$
  const std::size_t begin = static_cast<std::size_t>(record.data() - s.data());
  const std::string_view bounded = s.substr(0, begin + record.size());
  TextCursor cur{bounded, begin};
  std::string_view name;
  if (!(cur.match_char('-') && cur.match_space() && cur.match_word(name) &&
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
  b.begin_net(name);
  read_connections(s, conn_text, b);
  if (!route_text.empty())
    read_route(s, route_text, b);
  b.end_net();
}

}  // namespace

void read_subset_header(std::string_view s,
                        const Candidates& cand,
                        const std::string& path,
                        DefBuilder& b) {
  const HeaderWords h = find_design_and_units(s, cand);
  std::array<std::string_view, 4> die_text;
  const bool has_die = first_match(
      s, cand.diearea, [&](TextCursor cur) { return match_diearea(cur, die_text); });
  if (!(h.has_design && h.has_units && has_die))
    throw_missing_header(path);
  b.set_design(h.design);
  b.set_units(to_int(h.units, s));
  DieArea die{};
  for (int i = 0; i < 4; ++i) die[i] = to_int(die_text[i], s);
  b.set_die_area(die);
}

bool is_whole_component_line(std::string_view line) {
  if (line.empty() || line[0] != '-')
    return false;
  TextCursor cur{line, 0};
  ComponentText c;
  try {
    if (!match_component(cur, c))
      return false;
  } catch (const NumberOutOfRange&) {
    return false;
  }
  cur.skip_space();
  return cur.at_end();
}

void read_subset_components(std::string_view s,
                            std::string_view body,
                            DefBuilder& b,
                            PassedText& passed) {
  const std::size_t begin = static_cast<std::size_t>(body.data() - s.data());
  const std::size_t end = begin + body.size();
  std::size_t pos = begin;
  while (pos < end) {
    const void* dash = std::memchr(s.data() + pos, '-', end - pos);
    if (dash == nullptr)
      break;
    const std::size_t at =
        static_cast<std::size_t>(static_cast<const char*>(dash) - s.data());
    passed.at(s.data() + at);
    TextCursor cur{s.substr(0, end), at};
    ComponentText c;
    if (match_component(cur, c)) {
      b.add_component(c);
      pos = cur.pos();
    } else {
      pos = at + 1;
    }
  }
}

void read_subset_pins(std::string_view s,
                      std::string_view body,
                      DefBuilder& b,
                      PassedText& passed) {
  split_records(body, passed, [&](std::string_view r) { read_pin_record(s, r, b); });
}

void read_subset_nets(std::string_view s,
                      std::string_view body,
                      DefBuilder& b,
                      PassedText& passed) {
  split_records(body, passed, [&](std::string_view r) { read_net_record(s, r, b); });
}

}  // namespace tavrin::def_reading
