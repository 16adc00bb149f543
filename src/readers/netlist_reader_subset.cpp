#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/large_block.h"
#include "common/syntax_mode.h"
#include "common/text.h"
#include "readers/netlist_parser.h"
#include "readers/netlist_readers.h"
#include "readers/read_error.h"
#include "readers/text_cursor.h"

namespace tavrin {

namespace {

constexpr std::string_view NOT_INSTANCE_TYPES[] = {"input",  "output", "inout",    "wire",
                                                   "assign", "module", "endmodule"};

constexpr std::size_t NPOS = std::string_view::npos;

bool is_not_instance_type(std::string_view word) {
  // Asked of every instance: most cell types differ from each keyword in length or in
  // their first character, which a library compare does not look at first.
  return std::any_of(std::begin(NOT_INSTANCE_TYPES), std::end(NOT_INSTANCE_TYPES),
                     [&](std::string_view keyword) {
                       return word.size() == keyword.size() && word[0] == keyword[0] &&
                              word == keyword;
                     });
}

// The text as the reader moves through it, once: line numbers are counted on the way
// (the positions asked for never decrease), and where the reader owns a large buffer,
// the memory of the text it has left behind is given back to the system (the names it
// keeps are copies).
class PassedText {
 public:
  PassedText(std::string_view text, bool give_back)
      : text_(text), give_back_(give_back) {}

  int line_at(std::size_t pos) {
    if (pos > pos_) {
      line_ += static_cast<int>(count_char(text_.substr(pos_, pos - pos_), '\n'));
      pos_ = pos;
    }
    return line_;
  }
  // Nothing before `pos` is read again.
  void left_behind(std::size_t pos) {
    if (give_back_ && pos >= given_back_ + GIVE_BACK_STEP)
      give_back_to(pos);
  }
  // Nothing of the text is read again.
  void left_all() {
    if (give_back_)
      give_back_to(text_.size());
  }

 private:
  void give_back_to(std::size_t pos) {
    line_at(pos);
    given_back_ += give_back_pages(text_.data() + given_back_, pos - given_back_);
  }

  static constexpr std::size_t GIVE_BACK_STEP = std::size_t{2} << 20;
  std::string_view text_;
  bool give_back_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::size_t given_back_ = 0;
};

// Finds where the text holds `)\s*;`: the shortest `(.*?)\s*\)\s*;` of the module and
// instance patterns ends at the first such `)` after its start. The positions asked
// from never decrease, so each stretch of text is searched once.
class CloseFinder {
 public:
  explicit CloseFinder(std::string_view text) : text_(text) {}

  // The first such `)` at or after `from`, or NPOS.
  std::size_t at_or_after(std::size_t from) {
    if (searched_ && (found_ == NPOS || found_ >= from))
      return found_;  // the first at or after an earlier `from`
    searched_ = true;
    // Each such `)` is the last non-blank before a `;`, and the other way round, in
    // the same order: the `;` are fewer to find (one a statement, where each named
    // connection has a `)`).
    found_ = NPOS;
    for (std::size_t j = from; (j = text_.find(';', j)) != NPOS; ++j) {
      std::size_t i = j;
      while (i > from && is_space_char(text_[i - 1])) --i;
      if (i > from && text_[i - 1] == ')') {
        found_ = i - 1;
        break;
      }
    }
    return found_;
  }

 private:
  std::string_view text_;
  bool searched_ = false;
  std::size_t found_ = 0;  // the answer to the latest `from`; NPOS for none
};

// Position of the `;` that follows the `)` at `close` after optional white space.
std::size_t semicolon_after(std::string_view text, std::size_t close) {
  std::size_t j = close + 1;
  while (text[j] != ';') ++j;
  return j;
}

// Calls `try_at(w)` for the first non-blank position w reached by `^\s*` from each
// line start of text[begin, end) in turn (multi-line `^`; `begin` counts as a line
// start). `try_at` returns the end of its match, or NPOS. After a match the scan goes
// on at the first line start after it; after a failure, at the first line start after
// w (every line start in between reaches the same w and fails the same way).
//
// Several such scans run side by side in one pass over the line starts: each is tried
// exactly at the line starts it would reach on its own (its own resume point after each
// match or failure), so each gives the result of a pass of its own. `passed` learns of
// every line start reached: no scan reads before it again.
template <class... TryAt>
void scan_line_starts_together(std::string_view text,
                               std::size_t begin,
                               std::size_t end,
                               PassedText& passed,
                               TryAt&... try_at) {
  std::array<std::size_t, sizeof...(TryAt)> next;
  next.fill(begin);
  std::size_t s = begin;
  // The line start after `from`, or NPOS. The line end found last is the first at or
  // after any position from where its search started up to it: the scans that resume
  // on the same line (where one failed, after another's match) share one search.
  std::size_t searched_from = NPOS;
  std::size_t found_nl = NPOS;
  std::size_t last_next = NPOS;
  auto line_after = [&](std::size_t from) {
    if (!(from >= searched_from && from <= found_nl)) {
      found_nl = text.find('\n', from);
      searched_from = from;
      last_next = found_nl == NPOS || found_nl + 1 >= end ? NPOS : found_nl + 1;
    }
    return last_next;
  };
  while (s < end) {
    passed.left_behind(s);
    std::size_t w = s;
    while (w < end && is_space_char(text[w])) ++w;
    if (w >= end)
      return;  // only white space is left: every scan stops here
    std::size_t k = 0;
    std::size_t following = NPOS;
    auto step = [&](auto& try_one) {
      if (next[k] == s) {
        const std::size_t match_end = try_one(w);
        next[k] = line_after(match_end == NPOS ? w : match_end);
      }
      following = std::min(following, next[k]);
      ++k;
    };
    (step(try_at), ...);
    s = following;
  }
}

// \d+  as a bit number; throws BitNumberOutOfRange beyond the range of long long.
bool match_bit_number(TextCursor& cur, long long& out) {
  std::string_view digits;
  if (!cur.match_digits(digits))
    return false;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc())
    throw BitNumberOutOfRange{.digits = std::string(digits)};
  return true;
}

// (?:\[\s*(\d+)\s*:\s*(\d+)\s*\]\s*)?(\w+)\s*;   after a declaration keyword and \s+.
bool match_decl_tail(TextCursor& cur,
                     std::optional<BitRange>& range,
                     std::string_view& name) {
  const std::size_t start = cur.pos();
  long long h = 0;
  long long l = 0;
  if (cur.match_char('[') && cur.skip_space() && match_bit_number(cur, h) &&
      cur.skip_space() && cur.match_char(':') && cur.skip_space() &&
      match_bit_number(cur, l) && cur.skip_space() && cur.match_char(']') &&
      cur.skip_space()) {
    range = BitRange{.msb = h, .lsb = l};
  } else {
    cur.rewind(start);
  }
  return cur.match_ident(name) && cur.skip_space() && cur.match_char(';');
}

// What the default syntax passes over, or reads otherwise, that full syntax reads:
// counted only where a scan has already failed or a name is already at hand.
struct SubsetSkips {
  long long escaped_declarations = 0;  // input/output/inout/wire \name ;
  long long multi_declarations = 0;    // wire a, b;
  long long escaped_connections = 0;   // .A(\name )
  long long parameterised = 0;         // TYPE #( ... ) name ( ... );
  long long several_instances = 0;     // TYPE u1 ( ... ), u2 ( ... );
  long long attributes = 0;            // (* ... *) starting a statement
  long long ansi_headers = 0;          // module m (input a, output b);
};

// Counts the declaration that failed at `cur`, just after its keyword and blank.
void count_failed_declaration(TextCursor cur, std::size_t end, SubsetSkips& skips) {
  const std::string_view text = cur.text();
  std::size_t i = cur.pos();
  if (i < end && text[i] == '[') {
    const std::size_t close = text.find(']', i);
    if (close == std::string_view::npos || close >= end)
      return;
    i = close + 1;
    while (i < end && is_space_char(text[i])) ++i;
  }
  if (i < end && text[i] == '\\') {
    ++skips.escaped_declarations;
    return;
  }
  const std::size_t semi = text.find(';', i);
  const std::size_t comma = text.find(',', i);
  if (semi != std::string_view::npos && semi < end && comma < semi)
    ++skips.multi_declarations;
}

// The note for what `skips` counts in the netlist at `path`, or nullopt when it counts
// nothing a netlist in the default syntax would not hold: ANSI headers and declarations
// of several names alone raise no note (such a netlist may have a few, its ports and
// wires declared again in the body); beside the other forms they are named too.
std::optional<std::string> subset_note(std::string_view path, const SubsetSkips& skips) {
  if (skips.escaped_declarations == 0 && skips.escaped_connections == 0 &&
      skips.parameterised == 0 && skips.several_instances == 0 && skips.attributes == 0)
    return std::nullopt;
  std::vector<std::string> what;
  add_counted(what, skips.escaped_declarations, "declaration of an escaped name",
              "declarations of escaped names");
  add_counted(what, skips.multi_declarations, "declaration of several names",
              "declarations of several names");
  add_counted(what, skips.escaped_connections, "connection to an escaped name",
              "connections to escaped names");
  add_counted(what, skips.parameterised, "parameterised instance",
              "parameterised instances");
  add_counted(what, skips.several_instances, "statement of several instances",
              "statements of several instances");
  add_counted(what, skips.attributes, "statement with attributes",
              "statements with attributes");
  add_counted(what, skips.ansi_headers, "ANSI module header", "ANSI module headers");
  if (what.empty())
    return std::nullopt;
  return default_syntax_note(path, what, {}, "files from synthesis tools");
}

// Bodies are read by four independent scans over the same text, run side by side in
// one pass over its lines.
class ModuleReader {
 public:
  ModuleReader(std::string_view text,
               CloseFinder& closes,
               std::size_t body_begin,
               std::size_t body_end,
               PassedText& passed,
               NetlistBuilder& builder,
               SubsetSkips& skips)
      : text_(text),
        closes_(closes),
        begin_(body_begin),
        end_(body_end),
        passed_(passed),
        builder_(builder),
        skips_(skips) {}

 private:
  TextCursor cursor(std::size_t pos) const {
    return TextCursor(text_.substr(0, end_), pos);
  }

  // ^\s*(input|output|inout)\s+ ... (\w+)\s*;
  auto port_scan() {
    return [this](std::size_t w) -> std::size_t {
      TextCursor cur = cursor(w);
      std::string_view direction;
      for (std::string_view dir : {"input", "output", "inout"}) {
        if (cur.match_literal(dir)) {
          direction = dir;
          break;
        }
      }
      std::optional<BitRange> range;
      std::string_view name;
      if (direction.empty() || !cur.match_space())
        return NPOS;
      const TextCursor tail = cur;
      if (!match_decl_tail(cur, range, name)) {
        count_failed_declaration(tail, end_, skips_);
        return NPOS;
      }
      builder_.add_port(name, direction, range);
      return cur.pos();
    };
  }

  // ^\s*wire\s+ ... (\w+)\s*;
  auto wire_scan() {
    return [this](std::size_t w) -> std::size_t {
      TextCursor cur = cursor(w);
      std::optional<BitRange> range;
      std::string_view name;
      if (!cur.match_literal("wire") || !cur.match_space())
        return NPOS;
      const TextCursor tail = cur;
      if (!match_decl_tail(cur, range, name)) {
        count_failed_declaration(tail, end_, skips_);
        return NPOS;
      }
      builder_.add_wire(name, range);
      return cur.pos();
    };
  }

  // ^\s*(\w+)\s+(\w+)\s*\(\s*(.*?)\s*\)\s*;   (dot-all)
  auto instance_scan() {
    return [this, scratch = std::vector<std::pair<std::string_view, ConnValue>>()](
               std::size_t w) mutable -> std::size_t {
      TextCursor cur = cursor(w);
      std::string_view type;
      std::string_view name;
      if (!cur.match_ident(type)) {
        if (w + 1 < end_ && text_[w] == '(' && text_[w + 1] == '*')
          ++skips_.attributes;
        return NPOS;
      }
      if (!cur.match_space() || !cur.match_ident(name) || !cur.skip_space() ||
          !cur.match_char('(')) {
        if (!cur.at_end() && cur.peek() == '#')
          ++skips_.parameterised;
        return NPOS;
      }
      const std::size_t open = cur.pos();
      const std::size_t close = closes_.at_or_after(open);
      if (close == NPOS || close >= end_)
        return NPOS;
      const std::size_t match_end = semicolon_after(text_, close) + 1;
      if (is_not_instance_type(type))
        return match_end;
      builder_.start_instance(type, name, passed_.line_at(w));
      if (read_connections(trim_space(text_.substr(open, close - open)), scratch))
        ++skips_.several_instances;
      for (const auto& [pin, value] : scratch) {
        if (const std::optional<std::string_view> net = value.net();
            net && net->starts_with('\\'))
          ++skips_.escaped_connections;
        builder_.add_pin(pin, value);
      }
      return match_end;
    };
  }

  // Every \.\s*(\w+)\s*\(\s*(.*?)\s*\) of the connection text (dot-all).
  // Returns whether a connection is followed by a ')': the statement then holds several
  // instances ("INV u1 (...), u2 (...);"), whose connections all went to the first.
  static bool read_connections(std::string_view text,
                               std::vector<std::pair<std::string_view, ConnValue>>& out) {
    out.clear();
    bool several = false;
    std::size_t i = 0;
    while ((i = text.find('.', i)) != NPOS) {
      TextCursor cur(text, i + 1);
      std::string_view pin;
      if (!cur.skip_space() || !cur.match_ident(pin) || !cur.skip_space() ||
          !cur.match_char('(')) {
        ++i;
        continue;
      }
      const std::size_t close = text.find(')', cur.pos());
      if (close == NPOS)
        return several;
      out.emplace_back(
          pin, parse_conn_value(trim_space(text.substr(cur.pos(), close - cur.pos()))));
      i = close + 1;
      std::size_t next = i;
      while (next < text.size() && is_space_char(text[next])) ++next;
      if (next < text.size() && text[next] == ')')
        several = true;
    }
    return several;
  }

  // `scan`, giving a bit number out of range the line it is on.
  template <class Scan>
  auto noting_line(Scan scan) {
    return [this, scan = std::move(scan)](std::size_t w) mutable -> std::size_t {
      try {
        return scan(w);
      } catch (BitNumberOutOfRange& e) {
        e.line = passed_.line_at(w);
        throw;
      }
    };
  }

  // ^\s*assign\s+(\w+)\s*=\s*(\w+)\s*;
  auto assign_scan() {
    return [this](std::size_t w) -> std::size_t {
      TextCursor cur = cursor(w);
      std::string_view lhs;
      std::string_view rhs;
      if (!cur.match_literal("assign") || !cur.match_space() || !cur.match_ident(lhs) ||
          !cur.skip_space() || !cur.match_char('=') || !cur.skip_space() ||
          !cur.match_ident(rhs) || !cur.skip_space() || !cur.match_char(';')) {
        return NPOS;
      }
      builder_.add_assign(lhs, rhs, passed_.line_at(w));
      return cur.pos();
    };
  }

 public:
  void read() {
    // Bounds of what the body holds, to size the model's stores once: every instance
    // statement ends with a `;` of the body, each named connection starts with a '.',
    // and each wire declaration holds the word `wire`.
    const std::string_view body = text_.substr(begin_, end_ - begin_);
    const std::string_view upto_end = text_.substr(0, end_);
    std::size_t wire_words = 0;
    for (std::size_t i = upto_end.find("wire", begin_); i != NPOS;
         i = upto_end.find("wire", i + 4)) {
      ++wire_words;
    }
    builder_.reserve_module(count_char(body, ';'), count_char(body, '.'), wire_words);
    auto ports = noting_line(port_scan());
    auto wires = noting_line(wire_scan());
    auto instances = noting_line(instance_scan());
    auto assigns = assign_scan();
    scan_line_starts_together(text_, begin_, end_, passed_, ports, wires, instances,
                              assigns);
  }

 private:
  std::string_view text_;
  CloseFinder& closes_;
  std::size_t begin_;
  std::size_t end_;
  PassedText& passed_;
  NetlistBuilder& builder_;
  SubsetSkips& skips_;
};

// The first "endmodule" at or after `from`, or NPOS. Found from its `m`, a letter few
// bodies hold elsewhere: a search from its first letter stops at every `e` of a body
// (every "wire" has one).
std::size_t find_endmodule(std::string_view text, std::size_t from) {
  constexpr std::string_view WORD = "endmodule";
  constexpr std::size_t M = 3;  // WORD[M] == 'm'
  for (std::size_t m = from + M; (m = text.find('m', m)) != NPOS; ++m) {
    if (text.substr(m - M, WORD.size()) == WORD)
      return m - M;
  }
  return NPOS;
}

// module\s+(\w+)\s*\((.*?)\)\s*;(.*?)endmodule   (dot-all), applied repeatedly. The
// model keeps copies of the names, and none of `text`.
void read_modules(std::string_view text,
                  PassedText& passed,
                  NetlistBuilder& builder,
                  SubsetSkips& skips) {
  CloseFinder closes(text);
  std::size_t p = 0;
  while (true) {
    passed.left_behind(p);
    const std::size_t s = text.find("module", p);
    if (s == NPOS)
      break;
    TextCursor cur(text, s + 6);
    std::string_view name;
    if (!cur.match_space() || !cur.match_ident(name) || !cur.skip_space() ||
        !cur.match_char('(')) {
      p = s + 1;
      continue;
    }
    const std::size_t close = closes.at_or_after(cur.pos());
    if (close == NPOS)
      break;  // no later module can find its `);` either
    const std::string_view header = text.substr(cur.pos(), close - cur.pos());
    for (const std::string_view direction : {"input", "output", "inout"}) {
      if (header.find(direction) != std::string_view::npos) {
        ++skips.ansi_headers;
        break;
      }
    }
    const std::size_t body_begin = semicolon_after(text, close) + 1;
    const std::size_t body_end = find_endmodule(text, body_begin);
    if (body_end == NPOS)
      break;  // nor its `endmodule`
    builder.start_module(name);
    ModuleReader(text, closes, body_begin, body_end, passed, builder, skips).read();
    builder.end_module();
    p = body_end + 9;
  }
  passed.left_all();
}

}  // namespace

ConnSegment parse_conn_term(std::string_view term) {
  term = trim_space(term);
  // ^(\w+)(?:\[\s*(\d+)\s*(?::\s*(\d+))?\s*\])?$
  TextCursor cur(term);
  std::string_view name;
  if (cur.match_ident(name)) {
    if (cur.at_end())
      return {.net = name};
    long long hi = 0;
    long long lo = 0;
    if (cur.match_char('[') && cur.skip_space() && match_bit_number(cur, hi) &&
        cur.skip_space()) {
      lo = hi;
      const std::size_t before_colon = cur.pos();
      if (!(cur.match_char(':') && cur.skip_space() && match_bit_number(cur, lo))) {
        cur.rewind(before_colon);
        lo = hi;
      }
      if (cur.skip_space() && cur.match_char(']') && cur.at_end()) {
        return {.net = name, .hi = hi, .lo = lo};
      }
    }
  }
  return {.net = term};
}

ConnValue parse_conn_value(std::string_view raw) {
  const std::string_view text = trim_space(raw);
  if (text.empty())
    return std::monostate{};
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    ConnSegments segments;
    const std::string_view inside = text.substr(1, text.size() - 2);
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = inside.find(',', start);
      const std::string_view term =
          inside.substr(start, comma == NPOS ? NPOS : comma - start);
      if (!trim_space(term).empty())
        segments.push_back(parse_conn_term(term));
      if (comma == NPOS)
        break;
      start = comma + 1;
    }
    return segments;
  }
  ConnSegment seg = parse_conn_term(text);
  if (!seg.hi)
    return seg.net;
  return ConnSegments{seg};
}

namespace detail {

void read_modules_subset(std::string_view text,
                         std::string_view path,
                         bool give_back,
                         NetlistBuilder& builder) {
  PassedText passed(text, give_back);
  SubsetSkips skips;
  try {
    read_modules(text, passed, builder, skips);
  } catch (const BitNumberOutOfRange& e) {
    throw ReadError(std::string(path) + ": bit number " + e.digits +
                    " is too large (line " + std::to_string(e.line) + ")");
  }
  if (std::optional<std::string> note = subset_note(path, skips))
    builder.add_note(std::move(*note));
}

}  // namespace detail

}  // namespace tavrin
