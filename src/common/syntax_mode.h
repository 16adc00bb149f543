#pragma once

#include <string_view>

namespace tavrin {

// Which syntax the readers accept. `subset` is the default: the small, line-anchored
// forms every reader documents. `full` also reads what real flows write (indented DEF
// records, escaped Verilog names, quoted Liberty group names, ...); it is turned on for a
// whole run by the environment variable TAVRIN_FULL_SYNTAX.
enum class Syntax { subset, full };

// The line a tool writes first on standard error when full syntax is on.
inline constexpr std::string_view FULL_SYNTAX_NOTE =
    "note: full syntax on (TAVRIN_FULL_SYNTAX)";

// The syntax asked for by the value of TAVRIN_FULL_SYNTAX: `full` for any value but an
// empty one, "0", "false", "no" or "off" (in any letter case); `subset` when unset.
Syntax syntax_from_value(const char* value);

// syntax_from_value(getenv("TAVRIN_FULL_SYNTAX")).
Syntax syntax_from_environment();

}  // namespace tavrin
