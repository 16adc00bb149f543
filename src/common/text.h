#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin {

namespace detail {

enum CharClass : unsigned char { SPACE = 1, WORD = 2, DIGIT = 4 };

constexpr std::array<unsigned char, 256> make_char_classes() {
  std::array<unsigned char, 256> table{};
  for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
    table[static_cast<unsigned char>(c)] = SPACE;
  }
  for (int c = 0x1C; c <= 0x1F; ++c) table[c] = SPACE;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = WORD;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = WORD;
  for (int c = '0'; c <= '9'; ++c) table[c] = WORD | DIGIT;
  table[static_cast<unsigned char>('_')] = WORD;
  return table;
}

inline constexpr std::array<unsigned char, 256> CHAR_CLASSES = make_char_classes();

}  // namespace detail

// White space as every reader of this program means it (the `\s` of their patterns):
// blank, tab, line feed, vertical tab, form feed, carriage return and the four ASCII
// separators 0x1C-0x1F. Bytes from 0x80 on are never white space: names are taken as
// they stand, whatever their encoding.
inline bool is_space_char(char c) {
  return (detail::CHAR_CLASSES[static_cast<unsigned char>(c)] & detail::SPACE) != 0;
}
// An ASCII letter, digit or underscore (the `\w` of the reader patterns).
inline bool is_word_char(char c) {
  return (detail::CHAR_CLASSES[static_cast<unsigned char>(c)] & detail::WORD) != 0;
}
// An ASCII digit (`\d`).
inline bool is_digit_char(char c) { return c >= '0' && c <= '9'; }

// `text` without leading and trailing white space (is_space_char).
inline std::string_view trim_space(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && is_space_char(text[b])) ++b;
  while (e > b && is_space_char(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// How many times `c` occurs in `text`. Counts in byte-wide lanes, a block at a time
// (a lane holds at most 255 before it is added up), which compiles to vector compares:
// many times the speed of std::count on large texts.
inline std::size_t count_char(std::string_view text, char c) {
  constexpr std::size_t LANES = 32;
  constexpr std::size_t BLOCK = 255 * LANES;
  std::size_t total = 0;
  const char* p = text.data();
  std::size_t n = text.size();
  while (n >= LANES) {
    const std::size_t block = (n < BLOCK ? n : BLOCK) / LANES * LANES;
    std::array<unsigned char, LANES> lanes{};
    for (std::size_t i = 0; i < block; i += LANES) {
      for (std::size_t k = 0; k < LANES; ++k)
        lanes[k] = static_cast<unsigned char>(lanes[k] + (p[i + k] == c ? 1 : 0));
    }
    for (const unsigned char v : lanes) total += v;
    p += block;
    n -= block;
  }
  for (std::size_t i = 0; i < n; ++i) total += p[i] == c ? 1 : 0;
  return total;
}

// The items (strings or string views) with `sep` between them.
template <class Items>
std::string join(const Items& items, std::string_view sep) {
  std::string text;
  bool first = true;
  for (const auto& item : items) {
    if (!first)
      text += sep;
    first = false;
    text += item;
  }
  return text;
}

// `n` in decimal with a comma between groups of three digits ("84,044").
inline std::string group_thousands(long long n) {
  const std::string digits = std::to_string(n);
  const std::size_t first = n < 0 ? 1 : 0;
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > first && (digits.size() - i) % 3 == 0)
      text += ',';
    text += digits[i];
  }
  return text;
}

}  // namespace tavrin
