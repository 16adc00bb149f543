#include "readers/text_cursor.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace tavrin {

bool TextCursor::match_digits(long long& out) {
  std::size_t e = pos_;
  constexpr long long max = std::numeric_limits<long long>::max();
  long long value = 0;
  while (e < text_.size() && is_digit_char(text_[e])) {
    const int d = text_[e] - '0';
    value = value > (max - d) / 10 ? max : value * 10 + d;
    ++e;
  }
  if (e == pos_)
    return false;
  out = value;
  pos_ = e;
  return true;
}

bool TextCursor::match_int(long long& out) {
  const std::size_t start = pos_;
  std::string_view text;
  if (!match_int(text))
    return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || ptr != text.data() + text.size()) {
    pos_ = start;
    return false;
  }
  return true;
}

void strip_comments_in_place(std::string& text, bool keep_block_line_ends) {
  const std::string_view view(text);
  // A "/*" opener with no "*/" at or after its body start is not a comment; knowing
  // where the last "*/" is avoids searching to the end again for every such opener.
  const std::size_t last_close = view.rfind("*/");
  const std::size_t n = text.size();
  std::size_t r = 0;
  std::size_t w = 0;
  // Only `/` and CR start anything to change; the text between them is kept as it is,
  // and needs no copying at all while nothing has been removed yet.
  std::size_t next_slash = 0;
  std::size_t next_cr = 0;
  while (r < n) {
    if (next_slash < r)
      next_slash = r;
    if (next_slash < n && text[next_slash] != '/')
      next_slash = std::min(view.find('/', next_slash), n);
    if (next_cr < r)
      next_cr = r;
    if (next_cr < n && text[next_cr] != '\r')
      next_cr = std::min(view.find('\r', next_cr), n);
    const std::size_t special = std::min(next_slash, next_cr);
    if (special > r) {
      if (w != r)
        std::memmove(text.data() + w, text.data() + r, special - r);
      w += special - r;
      r = special;
      if (r >= n)
        break;
    }
    const char c = text[r];
    if (c == '\r') {
      text[w++] = '\n';
      r += (r + 1 < n && text[r + 1] == '\n') ? 2 : 1;
    } else if (c == '/' && r + 1 < n && text[r + 1] == '/') {
      while (r < n && text[r] != '\n' && text[r] != '\r') ++r;
    } else if (c == '/' && r + 1 < n && text[r + 1] == '*' &&
               last_close != std::string_view::npos && last_close >= r + 2) {
      const std::size_t close = view.find("*/", r + 2);
      for (std::size_t i = r; i < close; ++i) {
        if (!keep_block_line_ends)
          continue;
        if (text[i] == '\n') {
          text[w++] = '\n';
        } else if (text[i] == '\r') {
          text[w++] = '\n';
          if (i + 1 < close && text[i + 1] == '\n')
            ++i;
        }
      }
      r = close + 2;
    } else {
      text[w++] = c;
      ++r;
    }
  }
  text.resize(w);
}

}  // namespace tavrin
