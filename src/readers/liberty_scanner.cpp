#include "readers/liberty_scanner.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "readers/read_error.h"
#include "readers/text_cursor.h"

namespace tavrin::detail {

namespace {

constexpr std::size_t NPOS = std::string_view::npos;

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
// which braces do not count (there is no escape character). The failure names the
// groups left open when `message_kind` asks for it.
// The position of the first '"', '{' or '}' at or after `i`, or the text's size. Groups
// are matched at every level of nesting, so a library's text is searched several
// times over: eight bytes are tested at once (each of the three masks marks its byte
// exactly at its lowest set bit, so the lowest bit of their union is the first hit).
std::size_t next_quote_or_brace(std::string_view text, std::size_t i) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    const auto zero_bytes = [](std::uint64_t v) { return (v - ONES) & ~v & HIGHS; };
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, 8);
      const std::uint64_t hits = zero_bytes(word ^ (ONES * '"')) |
                                 zero_bytes(word ^ (ONES * '{')) |
                                 zero_bytes(word ^ (ONES * '}'));
      if (hits != 0)
        return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
    }
  }
  while (i < text.size() && text[i] != '"' && text[i] != '{' && text[i] != '}') ++i;
  return i;
}

std::size_t find_matching_brace(std::string_view text,
                                std::size_t open,
                                std::string_view path,
                                BraceMessage message_kind) {
  long long depth = 0;
  bool in_string = false;
  for (std::size_t i = next_quote_or_brace(text, open); i < text.size();
       i = next_quote_or_brace(text, i + 1)) {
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
  if (message_kind == BraceMessage::open_groups)
    message += open_groups_note(text, open);
  throw ReadError(message);
}

}  // namespace

std::vector<LibGroup> top_level_groups(std::string_view text,
                                       std::string_view path,
                                       BraceMessage message) {
  std::vector<LibGroup> groups;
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
    const std::size_t end = find_matching_brace(text, brace, path, message);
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

const LibGroup& first_library(const std::vector<LibGroup>& groups,
                              std::string_view path) {
  for (const LibGroup& g : groups) {
    if (g.keyword == "library")
      return g;
  }
  throw ReadError(std::string(path) +
                  ": no top-level 'library (NAME) { ... }' block found");
}

namespace {

// Finds the attributes of scan_attributes in one left-to-right pass.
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

}  // namespace

OrderedMap<std::string_view, std::string_view> scan_attributes(std::string_view body) {
  return AttrScanner(body).scan();
}

}  // namespace tavrin::detail
