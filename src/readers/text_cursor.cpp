#include "readers/text_cursor.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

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

namespace {

// Walks `text` left to right as the comment stripping reads it: keep(b, e) for each run
// of text that stays as it is, newline() for each line end that replaces a CR or CR LF
// or stands for one held by a removed block comment. The walk ends early once
// `stop()` is true after a call. Runs are reported in order and never overlap; every
// byte written in place for a call lies at or before the position being read.
template <class Keep, class Newline, class Stop>
void walk_stripped(std::string_view text,
                   bool keep_block_line_ends,
                   bool whole_names_and_strings,
                   Keep keep,
                   Newline newline,
                   Stop stop) {
  const std::size_t n = text.size();
  // A "/*" opener with no "*/" at or after its body start is not a comment. Once a
  // search for a "*/" from `from` failed, no opener at or after `from` needs one again
  // (a text without "/*" is never searched for "*/" at all).
  std::size_t no_close_from = n + 1;
  auto block_close = [&](std::size_t from) {
    if (from >= no_close_from)
      return std::string_view::npos;
    const std::size_t close = text.find("*/", from);
    if (close == std::string_view::npos)
      no_close_from = from;
    return close;
  };
  std::size_t r = 0;
  // Only `/` and CR start anything to change; the text between them is kept as it is.
  std::size_t next_slash = 0;
  std::size_t next_cr = 0;
  // With whole_names_and_strings, `\` and `"` too.
  std::size_t next_backslash = whole_names_and_strings ? 0 : n;
  std::size_t next_quote = whole_names_and_strings ? 0 : n;
  // The first `c` at or after r, from `next`, the one found before (each character is
  // searched for on its own, at the speed of a one-character search).
  auto next_of = [&](std::size_t& next, char c) {
    if (next < r)
      next = r;
    if (next < n && text[next] != c)
      next = std::min(text.find(c, next), n);
    return next;
  };
  std::size_t run = 0;  // start of the run of kept text not yet reported
  auto flush = [&](std::size_t upto) {
    if (upto > run)
      keep(run, upto);
  };
  while (r < n) {
    if (stop())
      return;
    const std::size_t special =
        std::min({next_of(next_slash, '/'), next_of(next_cr, '\r'),
                  next_of(next_backslash, '\\'), next_of(next_quote, '"')});
    if (special > r) {
      r = special;
      if (r >= n)
        break;
    }
    const char c = text[r];
    // Where the block comment opened here ends, or npos for none.
    const std::size_t close = c == '/' && r + 1 < n && text[r + 1] == '*'
                                  ? block_close(r + 2)
                                  : std::string_view::npos;
    if (c == '\r') {
      flush(r);
      newline();
      r += (r + 1 < n && text[r + 1] == '\n') ? 2 : 1;
      run = r;
    } else if (c == '/' && r + 1 < n && text[r + 1] == '/') {
      flush(r);
      while (r < n && text[r] != '\n' && text[r] != '\r') ++r;
      run = r;
    } else if (close != std::string_view::npos) {
      flush(r);
      if (keep_block_line_ends) {
        for (std::size_t i = r; i < close; ++i) {
          if (text[i] == '\n') {
            newline();
          } else if (text[i] == '\r') {
            newline();
            if (i + 1 < close && text[i + 1] == '\n')
              ++i;
          }
        }
      }
      r = close + 2;
      run = r;
    } else if (c == '\\' && whole_names_and_strings) {
      // An escaped name runs to the next white space.
      ++r;
      while (r < n && !is_space_char(text[r])) ++r;
    } else if (c == '"' && whole_names_and_strings) {
      // A string runs to its closing quote on the same line; a backslash escapes the
      // character after it unless that ends the line. An unclosed quote is just text.
      std::size_t e = r + 1;
      while (e < n && text[e] != '"' && text[e] != '\n' && text[e] != '\r') {
        e += text[e] == '\\' && e + 1 < n && text[e + 1] != '\n' && text[e + 1] != '\r'
                 ? 2
                 : 1;
      }
      r = e < n && text[e] == '"' ? e + 1 : r + 1;
    } else {
      ++r;
    }
  }
  flush(n);
}

// Strips data[0, n) towards its start; returns the stripped length.
std::size_t strip_towards_start(char* data,
                                std::size_t n,
                                bool keep_block_line_ends,
                                bool whole_names_and_strings) {
  std::size_t w = 0;
  walk_stripped(
      std::string_view(data, n), keep_block_line_ends, whole_names_and_strings,
      [&](std::size_t b, std::size_t e) {
        if (w != b)
          std::memmove(data + w, data + b, e - b);
        w += e - b;
      },
      [&] { data[w++] = '\n'; }, [] { return false; });
  return w;
}

}  // namespace

void strip_comments_in_place(std::string& text,
                             bool keep_block_line_ends,
                             bool whole_names_and_strings) {
  text.resize(strip_towards_start(text.data(), text.size(), keep_block_line_ends,
                                  whole_names_and_strings));
}

std::string_view strip_comments_in_buffer(char* data,
                                          std::size_t n,
                                          bool keep_block_line_ends,
                                          bool whole_names_and_strings) {
  // First walk: note the pieces of the result while they are few, without moving
  // anything. A text with many changes is stripped towards its start at once.
  struct Piece {
    std::size_t begin;
    std::size_t end;  // begin == end: a line end
  };
  constexpr std::size_t MAX_PIECES = 256;
  std::vector<Piece> pieces;
  pieces.reserve(MAX_PIECES + 1);
  walk_stripped(
      std::string_view(data, n), keep_block_line_ends, whole_names_and_strings,
      [&](std::size_t b, std::size_t e) {
        pieces.push_back({b, e});
      },
      [&] {
        pieces.push_back({0, 0});
      },
      [&] { return pieces.size() > MAX_PIECES; });
  if (pieces.size() > MAX_PIECES)
    return std::string_view(data, strip_towards_start(data, n, keep_block_line_ends,
                                                      whole_names_and_strings));
  std::size_t total = 0;
  for (const Piece& p : pieces) total += p.begin == p.end ? 1 : p.end - p.begin;
  // Bytes already in place: the text before the first change when stripping towards
  // the start, the text after the last change when stripping towards the end.
  const bool starts_kept = !pieces.empty() && pieces.front().begin == 0 &&
                           pieces.front().end > pieces.front().begin;
  const bool ends_kept = !pieces.empty() && pieces.back().end == n &&
                         pieces.back().end > pieces.back().begin;
  const std::size_t head = starts_kept ? pieces.front().end : 0;
  const std::size_t tail = ends_kept ? n - pieces.back().begin : 0;
  if (tail <= head) {
    std::size_t w = 0;
    for (const Piece& p : pieces) {
      if (p.begin == p.end) {
        data[w++] = '\n';
        continue;
      }
      if (w != p.begin)
        std::memmove(data + w, data + p.begin, p.end - p.begin);
      w += p.end - p.begin;
    }
    return std::string_view(data, w);
  }
  // Towards the end: pieces are placed from the last one back, each at or after its
  // own position, so no piece is overwritten before it has moved.
  std::size_t w = n;
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    if (it->begin == it->end) {
      data[--w] = '\n';
      continue;
    }
    const std::size_t len = it->end - it->begin;
    w -= len;
    if (w != it->begin)
      std::memmove(data + w, data + it->begin, len);
  }
  return std::string_view(data + w, total);
}

}  // namespace tavrin
