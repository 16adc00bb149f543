#include "readers/liberty_parser.h"

#include <array>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "readers/read_error.h"
#include "readers/read_file.h"
#include "readers/text_cursor.h"

namespace tavrin {

namespace {

constexpr std::size_t NPOS = std::string_view::npos;

struct Group {
  std::string_view keyword{};
  std::string_view params{};  // trimmed
  std::string_view body{};    // strictly between the braces
  std::size_t start = 0;      // offset of the keyword in the text searched
  std::size_t end = 0;        // offset just after the closing brace
};

// "cell (X)": the header of the group whose `{` is at `open`, as written before it.
std::string group_header(std::string_view text, std::size_t open) {
  std::size_t k = open;
  while (k > 0 && is_space_char(text[k - 1])) --k;
  std::size_t head_end = k;
  if (k > 0 && text[k - 1] == ')') {
    const std::size_t paren = text.rfind('(', k - 1);
    if (paren == NPOS)
      return "{";
    k = paren;
    while (k > 0 && is_space_char(text[k - 1])) --k;
  }
  while (k > 0 && is_word_char(text[k - 1])) --k;
  std::string header;
  for (const char c : text.substr(k, head_end - k)) {
    if (is_space_char(c)) {
      if (!header.empty() && header.back() != ' ')
        header += ' ';
    } else {
      header += c;
    }
  }
  return header.empty() ? "{" : header;
}

// " (the file ends inside library (x) > cell (y))": the groups still open at the end of
// `text` when walking from the `{` at `open`, outermost first.
std::string open_groups_note(std::string_view text, std::size_t open) {
  std::vector<std::size_t> stack;
  bool in_string = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      in_string = !in_string;
    } else if (!in_string && c == '{') {
      stack.push_back(i);
    } else if (!in_string && c == '}' && !stack.empty()) {
      stack.pop_back();
    }
  }
  std::string note = " (the file ends inside ";
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i > 0)
      note += " > ";
    note += group_header(text, stack[i]);
  }
  return note + ")";
}

// Index of the `}` that closes the `{` at `open`. Double quotes toggle a string in
// which braces do not count (there is no escape character). In full syntax the failure
// also names the groups left open.
std::size_t find_matching_brace(std::string_view text,
                                std::size_t open,
                                std::string_view path,
                                Syntax syntax) {
  long long depth = 0;
  bool in_string = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      in_string = !in_string;
    } else if (!in_string && c == '{') {
      ++depth;
    } else if (!in_string && c == '}') {
      if (--depth == 0)
        return i;
    }
  }
  std::string message = std::string(path) + ": unbalanced braces in .lib file";
  if (syntax == Syntax::full)
    message += open_groups_note(text, open);
  throw ReadError(message);
}

// Every group header (\w+)\s*\(([^)]*)\)\s*\{ at this level, each followed by its body;
// the search goes on after the body's closing brace.
std::vector<Group> top_level_groups(std::string_view text,
                                    std::string_view path,
                                    Syntax syntax) {
  std::vector<Group> groups;
  std::size_t p = 0;
  std::size_t close = NPOS;  // first `)` after the last `(` tried
  std::size_t c = p;
  while ((c = text.find('(', c)) != NPOS) {
    std::size_t k = c;
    while (k > p && is_space_char(text[k - 1])) --k;
    const std::size_t word_end = k;
    while (k > p && is_word_char(text[k - 1])) --k;
    if (k == word_end) {
      ++c;
      continue;
    }
    if (close == NPOS || close <= c)
      close = text.find(')', c + 1);
    if (close == NPOS)
      break;  // no `)` follows any later `(` either
    std::size_t brace = close + 1;
    while (brace < text.size() && is_space_char(text[brace])) ++brace;
    if (brace >= text.size() || text[brace] != '{') {
      ++c;
      continue;
    }
    const std::size_t end = find_matching_brace(text, brace, path, syntax);
    groups.push_back({.keyword = text.substr(k, word_end - k),
                      .params = trim_space(text.substr(c + 1, close - c - 1)),
                      .body = text.substr(brace + 1, end - brace - 1),
                      .start = k,
                      .end = end + 1});
    p = end + 1;
    c = p;
    close = NPOS;
  }
  return groups;
}

// Every attribute (\w+)\s*:\s*(".*?"|\S+?)\s*; of a body, nested groups included; a
// later attribute of a name replaces an earlier one. Quoted values lose their quotes.
class AttrScanner {
 public:
  explicit AttrScanner(std::string_view text) : text_(text) {}

  OrderedMap<std::string_view, std::string_view> scan() {
    OrderedMap<std::string_view, std::string_view> attrs;
    const std::size_t n = text_.size();
    std::size_t p = 0;
    while (p < n) {
      while (p < n && !is_word_char(text_[p])) ++p;
      if (p >= n)
        break;
      const std::size_t a = p;
      while (p < n && is_word_char(text_[p])) ++p;
      const std::size_t b = p;
      std::size_t v = skip_space(b);
      if (v >= n || text_[v] != ':')
        continue;
      v = skip_space(v + 1);
      std::size_t value_end = NPOS;
      std::size_t match_end = NPOS;
      const bool matched =
          (v < n && text_[v] == '"' && quoted_value(v, value_end, match_end)) ||
          (v < n && !is_space_char(text_[v]) && bare_value(v, value_end, match_end));
      if (!matched)
        continue;
      std::string_view value = text_.substr(v, value_end - v);
      if (value.front() == '"' && value.back() == '"') {
        value =
            value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string_view();
      }
      attrs.insert_or_assign(text_.substr(a, b - a), value);
      p = match_end;
    }
    return attrs;
  }

 private:
  std::size_t skip_space(std::size_t i) const {
    while (i < text_.size() && is_space_char(text_[i])) ++i;
    return i;
  }
  // Position just after `\s*;` at i, or NPOS.
  std::size_t semicolon_at(std::size_t i) const {
    i = skip_space(i);
    return i < text_.size() && text_[i] == ';' ? i + 1 : NPOS;
  }

  // ".*?" then \s*; with the closing quote on the value's line.
  bool quoted_value(std::size_t v, std::size_t& value_end, std::size_t& match_end) {
    // The first quote after v that `\s*;` follows; cached for [good_quote_from_,
    // good_quote_).
    if (!(v >= good_quote_from_ && (good_quote_ == NPOS || v < good_quote_))) {
      good_quote_from_ = v;
      std::size_t q = v;
      while ((q = text_.find('"', q + 1)) != NPOS && semicolon_at(q + 1) == NPOS) {
      }
      good_quote_ = q;
    }
    if (good_quote_ == NPOS)
      return false;
    if (newline_ == NPOS || newline_ <= v) {
      newline_ = text_.find('\n', v);
      if (newline_ == NPOS)
        newline_ = text_.size();
    }
    if (good_quote_ > newline_)
      return false;
    value_end = good_quote_ + 1;
    match_end = semicolon_at(value_end);
    return true;
  }

  // \S+? then \s*;
  bool bare_value(std::size_t v, std::size_t& value_end, std::size_t& match_end) {
    if (run_end_ == NPOS || run_end_ <= v) {
      run_end_ = v;
      while (run_end_ < text_.size() && !is_space_char(text_[run_end_])) ++run_end_;
      run_semicolon_ = run_end_ < text_.size() ? semicolon_at(run_end_) : NPOS;
    }
    if (semicolon_ == NPOS || semicolon_ <= v) {
      semicolon_ = text_.find(';', v + 1);
      if (semicolon_ == NPOS)
        semicolon_ = text_.size();
    }
    if (semicolon_ < run_end_) {
      value_end = semicolon_;
      match_end = semicolon_ + 1;
      return true;
    }
    if (run_semicolon_ == NPOS)
      return false;
    value_end = run_end_;
    match_end = run_semicolon_;
    return true;
  }

  std::string_view text_;
  // Look-ups cached between attempts; attempt positions only increase.
  std::size_t good_quote_from_ = NPOS;
  std::size_t good_quote_ = NPOS;
  std::size_t newline_ = NPOS;
  std::size_t run_end_ = NPOS;
  std::size_t run_semicolon_ = NPOS;
  std::size_t semicolon_ = NPOS;
};

std::optional<std::string> attr(
    const OrderedMap<std::string_view, std::string_view>& attrs, std::string_view name) {
  if (const std::string_view* v = attrs.find(name))
    return std::string(*v);
  return std::nullopt;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// What the default syntax reads wrongly or passes over that full syntax reads.
struct SubsetSkips {
  long long quoted_names = 0;  // cell, pin, bus, ff and latch names in double quotes,
                               // kept with their quotes
  long long pin_lists = 0;     // pin (A, B): one pin named "A, B"
  long long bus_groups = 0;    // passed over: their pins are missing
  long long latch_groups = 0;  // passed over: the cell is no latch
};

bool is_quoted(std::string_view params) { return params.starts_with('"'); }

// The note on what `skips` counts, or nullopt when it counts nothing a library in the
// default syntax would not hold. A pin list alone raises no note: a library written in
// the default syntax may name a pin "A, B" that way; beside the other forms it is named
// too.
std::optional<std::string> subset_note(std::string_view path, const SubsetSkips& skips) {
  if (skips.quoted_names == 0 && skips.bus_groups == 0 && skips.latch_groups == 0)
    return std::nullopt;
  std::vector<std::string> what;
  add_counted(what, skips.quoted_names, "quoted group name", "quoted group names");
  add_counted(what, skips.pin_lists, "pin list", "pin lists");
  add_counted(what, skips.bus_groups, "bus group", "bus groups");
  add_counted(what, skips.latch_groups, "latch group", "latch groups");
  if (what.empty())
    return std::nullopt;
  // Library notes are kept without the "note: " their readers add.
  return default_syntax_note(path, what, {}, "libraries from vendors")
      .substr(std::string_view("note: ").size());
}

LibCell parse_cell(std::string_view name,
                   std::string_view body,
                   std::string_view path,
                   SubsetSkips& skips) {
  LibCell cell{.name = std::string(name)};
  for (const Group& g : top_level_groups(body, path, Syntax::subset)) {
    const bool named = g.keyword == "pin" || g.keyword == "bus" || g.keyword == "ff" ||
                       g.keyword == "latch";
    if (named && is_quoted(g.params))
      ++skips.quoted_names;
    if (g.keyword == "bus") {
      ++skips.bus_groups;
    } else if (g.keyword == "latch") {
      ++skips.latch_groups;
    }
    if (g.keyword == "pin") {
      if (g.params.find(',') != std::string_view::npos)
        ++skips.pin_lists;
      const auto attrs = AttrScanner(g.body).scan();
      const std::string_view* clock = attrs.find("clock");
      cell.pins.insert_or_assign(
          std::string(g.params),
          LibPin{.name = std::string(g.params),
                 .direction = attr(attrs, "direction"),
                 .function = attr(attrs, "function"),
                 .is_clock = clock != nullptr && ascii_lower(*clock) == "true"});
    } else if (g.keyword == "ff") {
      const auto attrs = AttrScanner(g.body).scan();
      FfRecord ff{.next_state = attr(attrs, "next_state"),
                  .clocked_on = attr(attrs, "clocked_on")};
      std::size_t start = 0;
      while (true) {
        const std::size_t comma = g.params.find(',', start);
        const std::string_view part =
            trim_space(g.params.substr(start, comma == NPOS ? NPOS : comma - start));
        if (!part.empty())
          ff.state_names.emplace_back(part);
        if (comma == NPOS)
          break;
        start = comma + 1;
      }
      cell.ff = std::move(ff);
    }
  }
  return cell;
}

// ---- Full syntax ----

// A group name without the double quotes around it: "x" gives x.
std::string_view unquote(std::string_view text) {
  text = trim_space(text);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = trim_space(text.substr(1, text.size() - 2));
  return text;
}

// The names of a group's parameter text split at commas, each unquoted; empty parts
// dropped.
std::vector<std::string> name_list(std::string_view params) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = params.find(',', start);
    const std::string_view part =
        unquote(params.substr(start, comma == NPOS ? NPOS : comma - start));
    if (!part.empty())
      names.emplace_back(part);
    if (comma == NPOS)
      break;
    start = comma + 1;
  }
  return names;
}

// The attributes written in `body` outside its nested groups (`groups`, found in it).
std::map<std::string, std::string, std::less<>> own_attrs(
    std::string_view body, const std::vector<Group>& groups) {
  std::string own;
  std::size_t from = 0;
  for (const Group& g : groups) {
    own.append(body.substr(from, g.start - from));
    own += ";\n";
    from = g.end;
  }
  own.append(body.substr(from));
  std::map<std::string, std::string, std::less<>> attrs;
  for (const auto& [name, value] : AttrScanner(own).scan())
    attrs.insert_or_assign(std::string(name), std::string(value));
  return attrs;
}

// The number of bits a `type` group describes: bit_width, else |bit_from - bit_to| + 1;
// nullopt when neither is written as a number.
std::optional<long long> type_width(std::string_view body) {
  const auto attrs = AttrScanner(body).scan();
  auto number = [&](std::string_view name) -> std::optional<long long> {
    const std::string_view* v = attrs.find(name);
    if (v == nullptr || v->empty())
      return std::nullopt;
    long long value = 0;
    bool negative = false;
    std::size_t i = 0;
    if ((*v)[0] == '-') {
      negative = true;
      i = 1;
    }
    if (i >= v->size())
      return std::nullopt;
    for (; i < v->size(); ++i) {
      if (!is_digit_char((*v)[i]) || value > 1'000'000'000)
        return std::nullopt;
      value = value * 10 + ((*v)[i] - '0');
    }
    return negative ? -value : value;
  };
  if (const auto width = number("bit_width"); width && *width > 0)
    return width;
  const auto from = number("bit_from");
  const auto to = number("bit_to");
  if (from && to)
    return (*from > *to ? *from - *to : *to - *from) + 1;
  return std::nullopt;
}

using TypeWidths = std::map<std::string, long long, std::less<>>;

void read_types(const std::vector<Group>& groups, TypeWidths& types) {
  for (const Group& g : groups) {
    if (g.keyword != "type")
      continue;
    if (const auto width = type_width(g.body))
      types.insert_or_assign(std::string(unquote(g.params)), *width);
  }
}

// Counts of what full syntax still passes over, by kind, in a fixed report order.
struct Skipped {
  static constexpr std::array<std::string_view, 8> KINDS{
      "library", "statetable", "ff_bank", "latch_bank",
      "bundle",  "test_cell",  "bus",     "pin"};
  std::array<std::size_t, KINDS.size()> counts{};

  void add(std::string_view kind) {
    for (std::size_t i = 0; i < KINDS.size(); ++i) {
      if (KINDS[i] == kind)
        ++counts[i];
    }
  }
  std::vector<std::string> notes(std::string_view path) const {
    std::vector<std::string> notes;
    for (std::size_t i = 0; i < KINDS.size(); ++i) {
      if (counts[i] == 0)
        continue;
      const std::string_view kind = KINDS[i];
      std::string text = std::string(path) + ": " + std::to_string(counts[i]) + " ";
      if (kind == "library") {
        text += "further library group(s) skipped: only the first one is read";
      } else if (kind == "bus") {
        text += "bus group(s) without a known bus_type read as one bit";
      } else if (kind == "pin") {
        text += "pin group(s) without a name skipped";
      } else if (kind == "test_cell") {
        text += "test_cell group(s) skipped: unsupported (the cell's own pins are read)";
      } else if (kind == "statetable") {
        text +=
            "statetable group(s) skipped: unsupported (their cells are not read as "
            "flip-flops or latches)";
      } else {
        text += std::string(kind) + " group(s) skipped: unsupported";
      }
      notes.push_back(std::move(text));
    }
    return notes;
  }
};

// A function or data expression that is one name, possibly inverted: "!D", "(D)",
// "D'" and "!(IQ)" qualify; "D&E" does not. Returns the name and whether it is
// inverted.
std::optional<std::pair<std::string_view, bool>> single_literal(std::string_view text) {
  bool inverted = false;
  text = trim_space(text);
  while (!text.empty()) {
    if (text.front() == '!') {
      inverted = !inverted;
      text = trim_space(text.substr(1));
    } else if (text.back() == '\'') {
      inverted = !inverted;
      text = trim_space(text.substr(0, text.size() - 1));
    } else if (text.front() == '(' && text.back() == ')') {
      text = trim_space(text.substr(1, text.size() - 2));
    } else {
      break;
    }
  }
  if (text.empty() || is_digit_char(text.front()))
    return std::nullopt;
  for (const char c : text) {
    if (!is_word_char(c))
      return std::nullopt;
  }
  return std::make_pair(text, inverted);
}

// The state group of a cell as read, before its pins are known.
struct StateGroup {
  std::string group{};
  std::vector<std::string> state_names{};
  std::optional<std::string> data{};
  std::optional<std::string> clock{};
};

StateRelay state_relay(const StateGroup& state, const LibCell& cell) {
  StateRelay relay{.group = state.group, .clock = state.clock};
  bool data_inverted = false;
  if (state.data) {
    if (const auto literal = single_literal(*state.data)) {
      const LibPin* pin = cell.pins.find(std::string(literal->first));
      if (pin != nullptr && pin->direction == "input") {
        relay.data_in = pin->name;
        data_inverted = literal->second;
      }
    }
  }
  for (const auto& [name, pin] : cell.pins) {
    if (pin.direction != "output" || !pin.function)
      continue;
    const auto literal = single_literal(*pin.function);
    if (!literal)
      continue;
    for (std::size_t i = 0; i < state.state_names.size() && i < 2; ++i) {
      if (state.state_names[i] == literal->first) {
        // The first state name holds the data; the second its inversion.
        relay.outputs.push_back(
            {.pin = name, .inverting = (data_inverted != literal->second) != (i == 1)});
        break;
      }
    }
  }
  return relay;
}

LibCell parse_cell_full(std::string name,
                        std::string_view body,
                        std::string_view path,
                        const TypeWidths& library_types,
                        Skipped& skipped) {
  LibCell cell{.name = std::move(name)};
  const std::vector<Group> groups = top_level_groups(body, path, Syntax::full);
  TypeWidths types = library_types;
  read_types(groups, types);
  std::optional<StateGroup> state;
  for (const Group& g : groups) {
    if (g.keyword == "pin") {
      const auto attrs = AttrScanner(g.body).scan();
      const std::string_view* clock = attrs.find("clock");
      const std::vector<std::string> names = name_list(g.params);
      if (names.empty())
        skipped.add("pin");
      for (const std::string& pin_name : names) {
        cell.pins.insert_or_assign(
            pin_name,
            LibPin{.name = pin_name,
                   .direction = attr(attrs, "direction"),
                   .function = attr(attrs, "function"),
                   .is_clock = clock != nullptr && ascii_lower(*clock) == "true",
                   .three_state = attr(attrs, "three_state")});
      }
    } else if (g.keyword == "bus") {
      const auto attrs = own_attrs(g.body, top_level_groups(g.body, path, Syntax::full));
      long long width = 1;
      const auto type = attrs.find("bus_type");
      const auto known = type != attrs.end() ? types.find(type->second) : types.end();
      if (known != types.end()) {
        width = known->second;
      } else {
        skipped.add("bus");
      }
      auto optional_attr = [&](const char* key) -> std::optional<std::string> {
        const auto it = attrs.find(key);
        if (it == attrs.end())
          return std::nullopt;
        return it->second;
      };
      for (const std::string& pin_name : name_list(g.params)) {
        const auto clock = attrs.find("clock");
        cell.pins.insert_or_assign(
            pin_name, LibPin{.name = pin_name,
                             .direction = optional_attr("direction"),
                             .function = optional_attr("function"),
                             .is_clock = clock != attrs.end() &&
                                         ascii_lower(clock->second) == "true",
                             .width = width,
                             .three_state = optional_attr("three_state")});
      }
    } else if (g.keyword == "ff" || g.keyword == "latch") {
      const auto attrs = AttrScanner(g.body).scan();
      const bool ff = g.keyword == "ff";
      state = StateGroup{.group = std::string(g.keyword),
                         .state_names = name_list(g.params),
                         .data = attr(attrs, ff ? "next_state" : "data_in"),
                         .clock = attr(attrs, ff ? "clocked_on" : "enable")};
      if (ff) {
        cell.ff = FfRecord{.state_names = state->state_names,
                           .next_state = state->data,
                           .clocked_on = state->clock};
      }
    } else {
      skipped.add(g.keyword);
    }
  }
  if (state)
    cell.state = state_relay(*state, cell);
  return cell;
}

Library parse_library_full(const std::vector<Group>& groups,
                           const Group& library,
                           std::string_view path) {
  Skipped skipped;
  for (const Group& g : groups) {
    if (g.keyword == "library" && &g != &library)
      skipped.add("library");
  }
  Library lib{.name = std::string(unquote(library.params))};
  const std::vector<Group> body_groups =
      top_level_groups(library.body, path, Syntax::full);
  TypeWidths types;
  read_types(body_groups, types);
  for (const Group& g : body_groups) {
    if (g.keyword != "cell")
      continue;
    std::string name(unquote(g.params));
    LibCell cell = parse_cell_full(name, g.body, path, types, skipped);
    lib.cells.insert_or_assign(std::move(name), std::move(cell));
  }
  lib.notes = skipped.notes(path);
  return lib;
}

}  // namespace

std::string strip_liberty_comments(std::string_view text) {
  std::string out(text);
  strip_comments_in_place(out, false);
  return out;
}

Library parse_liberty_text(std::string_view raw, std::string_view path, Syntax syntax) {
  const std::string text = strip_liberty_comments(raw);
  const std::vector<Group> groups = top_level_groups(text, path, syntax);
  const Group* library = nullptr;
  for (const Group& g : groups) {
    if (g.keyword == "library") {
      library = &g;
      break;
    }
  }
  if (library == nullptr) {
    throw ReadError(std::string(path) +
                    ": no top-level 'library (NAME) { ... }' block found");
  }
  Library lib;
  if (syntax == Syntax::full) {
    lib = parse_library_full(groups, *library, path);
  } else {
    lib.name = std::string(library->params);
    SubsetSkips skips;
    for (const Group& g : top_level_groups(library->body, path, syntax)) {
      if (g.keyword == "cell") {
        if (is_quoted(g.params))
          ++skips.quoted_names;
        lib.cells.insert_or_assign(std::string(g.params),
                                   parse_cell(g.params, g.body, path, skips));
      }
    }
    if (std::optional<std::string> note = subset_note(path, skips))
      lib.notes.push_back(std::move(*note));
  }
  if (lib.cells.empty()) {
    throw ReadError(std::string(path) + ": library '" + lib.name + "' declares no cells");
  }
  return lib;
}

Library parse_liberty_file(const std::string& path, Syntax syntax) {
  return parse_liberty_text(read_file(path), path, syntax);
}

OrderedMap<std::string_view, NetlistModel> liberty_cells_to_modules(const Library& lib) {
  static constexpr std::string_view DIRECTIONS[] = {"input", "output", "inout"};
  OrderedMap<std::string_view, NetlistModel> modules;
  modules.reserve(lib.cells.size());
  for (const auto& [name, cell] : lib.cells) {
    NetlistModel model{.module_name = name};
    for (const auto& [pin_name, pin] : cell.pins) {
      if (!pin.direction)
        continue;
      for (std::string_view dir : DIRECTIONS) {
        if (*pin.direction == dir) {
          model.ports.insert_or_assign(
              pin_name, Port{.name = pin_name, .direction = dir, .width = pin.width});
        }
      }
    }
    modules.insert_or_assign(name, std::move(model));
  }
  return modules;
}

}  // namespace tavrin
