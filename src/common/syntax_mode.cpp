/*
 * Turns the value of one environment variable into the syntax choice: unset or a known "off" word
 * gives subset, anything else full.
 */
#include "common/syntax_mode.h"

#include <array>
#include <cstdlib>

namespace tavrin {

namespace {

// Only `a` is folded to lower case, so `b` must already be lower case: "OFF" matches "off", but
// not the reverse.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != b[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

Syntax syntax_from_value(const char* value) {
  if (value == nullptr) {
    return Syntax::subset;
  }
  constexpr std::array<std::string_view, 5> OFF{"", "0", "false", "no", "off"};
  for (const std::string_view off : OFF) {
    if (equals_ignoring_case(value, off)) {
      return Syntax::subset;
    }
  }
  return Syntax::full;
}

Syntax syntax_from_environment() {
  return syntax_from_value(std::getenv("TAVRIN_FULL_SYNTAX"));
}

}  // namespace tavrin
