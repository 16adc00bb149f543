#pragma once

// The two Liberty readers (internal to src/readers; callers use liberty_parser.h). Each
// reads a text without comments and builds the library through `builder`; `path` names
// the file in messages.

#include <string_view>

#include "readers/liberty_builder.h"

namespace tavrin::detail {

// The default syntax: the first top-level `library` group, its `cell` groups, their
// `pin` groups (direction, function, clock) and `ff` groups, names as written. Notes
// what full syntax would read differently.
void read_liberty_subset(std::string_view text,
                         std::string_view path,
                         LibertyBuilder& builder);

// Full syntax: quoted names and name lists, `bus` groups as wide as their `bus_type`,
// `ff` and `latch` groups; notes the groups it still passes over.
void read_liberty_full(std::string_view text,
                       std::string_view path,
                       LibertyBuilder& builder);

}  // namespace tavrin::detail
