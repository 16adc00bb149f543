#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin {

// ASCII character classes of the reader patterns: \s, \w and \d.
inline bool is_space_char(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
inline bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_';
}
inline bool is_digit_char(char c) { return c >= '0' && c <= '9'; }

// `text` without leading and trailing \s characters.
std::string_view trim_space(std::string_view text);

// Normalises line ends (CR LF and lone CR become LF) and removes comments in one
// left-to-right pass: at each position, whichever of `//` and `/*` starts there is
// removed. A `//` comment runs to its line end, which stays; a `/*` comment runs to the
// first `*/` after it and is replaced by the line ends it held (keep_block_line_ends)
// or by nothing. A `/*` without a later `*/` is ordinary text.
void strip_comments_in_place(std::string& text, bool keep_block_line_ends);

// A position in a text with one primitive per pattern atom. Each match_* either
// consumes and returns true, or returns false and leaves pos() unchanged, so matchers
// chain with && and rewind on failure.
class TextCursor {
 public:
  explicit TextCursor(std::string_view text, std::size_t pos = 0)
      : text_(text), pos_(pos) {}

  std::string_view text() const { return text_; }
  std::size_t pos() const { return pos_; }
  void rewind(std::size_t pos) { pos_ = pos; }
  void step() { ++pos_; }
  bool at_end() const { return pos_ >= text_.size(); }
  // The character at pos(), or '\0' at the end.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  // The text from pos() to the end.
  std::string_view rest() const { return text_.substr(pos_); }

  // \s*  Always succeeds.
  bool skip_space();
  // \s+
  bool match_space();
  // A literal text.
  bool match_literal(std::string_view literal);
  // One given character.
  bool match_char(char c);
  // \w+  (greedy; ASCII letters, digits, underscore)
  bool match_ident(std::string_view& out);
  // \S+  (greedy)
  bool match_word(std::string_view& out);
  // \d+  as a non-negative number; values beyond the range of long long saturate.
  bool match_digits(long long& out);
  // -?\d+  as a number (std::from_chars); fails when the value is out of range.
  bool match_int(long long& out);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace tavrin
