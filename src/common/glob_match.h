#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

// Case-sensitive glob-style matching of a whole name. "*" matches any run of characters
// (the empty run included), "?" exactly one character, "[...]" one character of a set
// that may hold ranges such as a-z, "[!...]" one character outside the set. A "]" right
// after "[" or "[!" belongs to the set, "^" is an ordinary character, a reversed range
// such as z-a matches nothing, and a "[" without a closing "]" matches itself. There is
// no escape character: a backslash and "/" are ordinary. Characters are Unicode code
// points of UTF-8 text (a byte that is not valid UTF-8 counts as one character).
// Matching takes at most O(len(name) * len(pattern)) steps, never exponential.
class GlobPattern {
 public:
  explicit GlobPattern(std::string_view pattern);

  bool matches(std::string_view name) const;

  // One element of the compiled pattern.
  struct Token {
    enum class Kind { Literal, AnyChar, Star, Set };
    Kind kind = Kind::Literal;
    char32_t ch = 0;                                      // Literal
    bool negated = false;                                 // Set
    std::vector<std::pair<char32_t, char32_t>> ranges{};  // Set: inclusive ranges
  };

 private:
  std::vector<Token> tokens_{};
  bool ascii_ = true;  // the pattern is pure ASCII
};

// Whether `name` matches `pattern` as a whole (see GlobPattern).
bool glob_match(std::string_view name, std::string_view pattern);

}  // namespace tavrin
