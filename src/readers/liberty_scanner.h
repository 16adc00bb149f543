#pragma once

// The scanning both Liberty readers share: groups and attributes found in a text
// (internal to src/readers).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ordered_map.h"

namespace tavrin::detail {

// One group `keyword (params) { body }` as found in a text.
struct LibGroup {
  std::string_view keyword{};
  std::string_view params{};  // trimmed
  std::string_view body{};    // strictly between the braces
  std::size_t start = 0;      // offset of the keyword in the text searched
  std::size_t end = 0;        // offset just after the closing brace
};

// How a text that ends inside a group fails: "{path}: unbalanced braces in .lib file",
// and with `open_groups` the groups left open after it (" (the file ends inside
// library (x) > cell (y))").
enum class BraceMessage { plain, open_groups };

// Every group header (\w+)\s*\(([^)]*)\)\s*\{ at the top level of `text`, each followed
// by its body; the search goes on after the body's closing brace. Double quotes toggle
// a string in which braces do not count (there is no escape character). Throws
// ReadError on a group whose brace is not closed.
std::vector<LibGroup> top_level_groups(std::string_view text,
                                       std::string_view path,
                                       BraceMessage message);

// The first group of `groups` whose keyword is `library`; throws ReadError ("{path}: no
// top-level 'library (NAME) { ... }' block found") when there is none.
const LibGroup& first_library(const std::vector<LibGroup>& groups, std::string_view path);

// Every attribute (\w+)\s*:\s*(".*?"|\S+?)\s*; of `body`, nested groups included; a
// later attribute of a name replaces an earlier one. Quoted values lose their quotes.
// The views point into `body`.
OrderedMap<std::string_view, std::string_view> scan_attributes(std::string_view body);

// The value of attribute `name`, or nullopt.
inline std::optional<std::string_view> attribute(
    const OrderedMap<std::string_view, std::string_view>& attrs, std::string_view name) {
  if (const std::string_view* v = attrs.find(name))
    return *v;
  return std::nullopt;
}

}  // namespace tavrin::detail
