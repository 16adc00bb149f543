#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/syntax_mode.h"

namespace tavrin::fuzz {

// The fuzzer's bytes as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every NUL byte: the way one input carries several strings (a pattern
// and a name, or a list of command-line arguments).
inline std::vector<std::string> split_at_nul(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t nul = text.find('\0', start);
    parts.emplace_back(text.substr(start, nul - start));
    if (nul == std::string_view::npos) {
      return parts;
    }
    start = nul + 1;
  }
}

// The syntax a reader target reads an input in: subset for an even length, full for an
// odd one. Each input is read once, and since mutations change the length, every input
// of the corpus is soon tried in both syntaxes.
inline Syntax syntax_of(std::size_t size) {
  return size % 2 == 0 ? Syntax::subset : Syntax::full;
}

}  // namespace tavrin::fuzz
