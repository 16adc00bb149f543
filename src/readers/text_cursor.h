#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text.h"

namespace tavrin {

// Normalises line ends (CR LF and lone CR become LF) and removes comments in one
// left-to-right pass: at each position, whichever of `//` and `/*` starts there is
// removed. A `//` comment runs to its line end, which stays; a `/*` comment runs to the
// first `*/` after it and is replaced by the line ends it held (keep_block_line_ends)
// or by nothing. A `/*` without a later `*/` is ordinary text.
// With whole_names_and_strings (Verilog read with full syntax), escaped names (`\`
// followed by anything up to white space) and strings (`"` up to the closing `"` on the
// same line) are read whole: a `//` or `/*` inside one starts no comment.
void strip_comments_in_place(std::string& text,
                             bool keep_block_line_ends,
                             bool whole_names_and_strings = false);

// Strips data[0, n) the same way and returns where the result now stands in that
// buffer: at its start, or at its end when that moves fewer bytes (a text that opens
// with a comment header and has few other changes keeps its body where it is).
std::string_view strip_comments_in_buffer(char* data,
                                          std::size_t n,
                                          bool keep_block_line_ends,
                                          bool whole_names_and_strings = false);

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
  bool skip_space() {
    while (pos_ < text_.size() && is_space_char(text_[pos_])) ++pos_;
    return true;
  }
  // \s+
  bool match_space() {
    if (pos_ >= text_.size() || !is_space_char(text_[pos_]))
      return false;
    return skip_space();
  }
  // A literal text. Literals are short keywords: a plain loop beats a library compare.
  bool match_literal(std::string_view literal) {
    if (pos_ > text_.size() || text_.size() - pos_ < literal.size())
      return false;
    const char* at = text_.data() + pos_;
    for (std::size_t i = 0; i < literal.size(); ++i) {
      if (at[i] != literal[i])
        return false;
    }
    pos_ += literal.size();
    return true;
  }
  // One given character.
  bool match_char(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c)
      return false;
    ++pos_;
    return true;
  }
  // \w+  (greedy; ASCII letters, digits, underscore)
  bool match_ident(std::string_view& out) {
    return match_run(out, [](char c) { return is_word_char(c); });
  }
  // \S+  (greedy)
  bool match_word(std::string_view& out) {
    return match_run(out, [](char c) { return !is_space_char(c); });
  }
  // \d+  as its text.
  bool match_digits(std::string_view& out) {
    return match_run(out, [](char c) { return is_digit_char(c); });
  }
  // \d+  as a non-negative number; values beyond the range of long long saturate.
  bool match_digits(long long& out);
  // -?\d+  as its text (converted by the caller once the whole statement matched).
  bool match_int(std::string_view& out) {
    std::size_t e = pos_;
    if (e < text_.size() && text_[e] == '-')
      ++e;
    const std::size_t digits = e;
    while (e < text_.size() && is_digit_char(text_[e])) ++e;
    if (e == digits)
      return false;
    out = text_.substr(pos_, e - pos_);
    pos_ = e;
    return true;
  }
  // -?\d+  as a number (std::from_chars); fails when the value is out of range.
  bool match_int(long long& out);

 private:
  // The longest run of characters for which `in_run` holds, at least one.
  template <class InRun>
  bool match_run(std::string_view& out, const InRun& in_run) {
    std::size_t e = pos_;
    while (e < text_.size() && in_run(text_[e])) ++e;
    if (e == pos_)
      return false;
    out = text_.substr(pos_, e - pos_);
    pos_ = e;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace tavrin
