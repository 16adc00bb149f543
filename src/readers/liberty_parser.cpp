#include "readers/liberty_parser.h"

#include <cstddef>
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
};

// Index of the `}` that closes the `{` at `open`. Double quotes toggle a string in
// which braces do not count (there is no escape character).
std::size_t find_matching_brace(std::string_view text,
                                std::size_t open,
                                std::string_view path) {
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
  throw ReadError(std::string(path) + ": unbalanced braces in .lib file");
}

// Every group header (\w+)\s*\(([^)]*)\)\s*\{ at this level, each followed by its body;
// the search goes on after the body's closing brace.
std::vector<Group> top_level_groups(std::string_view text, std::string_view path) {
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
    const std::size_t end = find_matching_brace(text, brace, path);
    groups.push_back({.keyword = text.substr(k, word_end - k),
                      .params = trim_space(text.substr(c + 1, close - c - 1)),
                      .body = text.substr(brace + 1, end - brace - 1)});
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

LibCell parse_cell(std::string_view name, std::string_view body, std::string_view path) {
  LibCell cell{.name = std::string(name)};
  for (const Group& g : top_level_groups(body, path)) {
    if (g.keyword == "pin") {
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

}  // namespace

std::string strip_liberty_comments(std::string_view text) {
  std::string out(text);
  strip_comments_in_place(out, false);
  return out;
}

Library parse_liberty_text(std::string_view raw, std::string_view path) {
  const std::string text = strip_liberty_comments(raw);
  const std::vector<Group> groups = top_level_groups(text, path);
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
  Library lib{.name = std::string(library->params)};
  for (const Group& g : top_level_groups(library->body, path)) {
    if (g.keyword == "cell") {
      lib.cells.insert_or_assign(std::string(g.params),
                                 parse_cell(g.params, g.body, path));
    }
  }
  if (lib.cells.empty()) {
    throw ReadError(std::string(path) + ": library '" + lib.name + "' declares no cells");
  }
  return lib;
}

Library parse_liberty_file(const std::string& path) {
  return parse_liberty_text(read_file(path), path);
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
              pin_name, Port{.name = pin_name, .direction = dir, .width = 1});
        }
      }
    }
    modules.insert_or_assign(name, std::move(model));
  }
  return modules;
}

}  // namespace tavrin
