#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin {

// A regular expression typed by a user (Perl-compatible syntax), searched anywhere in
// a text. UTF-8 mode is on when the pattern is valid UTF-8, so '.' and classes take
// whole characters; texts that are not valid UTF-8 are still searched.
class UserRegex {
 public:
  // Compiles `pattern`. Throws UserRegexError with the engine's reason and the offset
  // of the fault ("missing closing parenthesis at offset 3").
  explicit UserRegex(std::string_view pattern);
  ~UserRegex();
  UserRegex(UserRegex&&) noexcept;
  UserRegex& operator=(UserRegex&&) noexcept;
  UserRegex(const UserRegex&) = delete;
  UserRegex& operator=(const UserRegex&) = delete;

  // Whether the pattern matches somewhere in `text` (not anchored).
  bool search(std::string_view text) const;

  const std::string& pattern() const { return pattern_; }

 private:
  struct Impl;
  std::string pattern_{};
  std::unique_ptr<Impl> impl_{};
};

// A pattern that does not compile; what() is the reason.
struct UserRegexError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tavrin
