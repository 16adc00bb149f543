#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/cli_options.h"

namespace tavrin {

// Which syntax the readers accept. `subset` is the default: the small, line-anchored
// forms every reader documents. `full` also reads what real flows write (indented DEF
// records, escaped Verilog names, quoted Liberty group names, ...); a tool's main picks
// it from its --syntax option and passes it to every reader it calls.
enum class Syntax { subset, full };

// The --syntax option every reading tool takes: "subset" (the default) or "full".
OptionSpec syntax_option();

// The syntax chosen by the --syntax option in `args` (subset when absent).
Syntax syntax_of(const ParsedArgs& args);

// The name of a syntax as the option spells it: "subset" or "full".
std::string_view syntax_name(Syntax syntax);

// The line a tool writes first on standard error when full syntax is on.
inline constexpr std::string_view FULL_SYNTAX_NOTE =
    "note: full syntax on (--syntax full)";

// The line that heads a tool's text report when full syntax is on.
inline constexpr std::string_view FULL_SYNTAX_HEADER = "Syntax: full";

// The end of every note that says what the default syntax did not read of a file:
// "note: {file}: {what} not read in the default syntax ({why}) -- {whose} files need
// --syntax full".
inline constexpr std::string_view DEFAULT_SYNTAX_NOTE_END = " need --syntax full";

// That note: `what` and `why` are lists joined as "a", "a and b", "a, b and c"; `whose`
// says which files ("files from place-and-route tools").
std::string default_syntax_note(std::string_view path,
                                const std::vector<std::string>& what,
                                const std::vector<std::string>& why,
                                std::string_view whose);

// Appends "{count} {one}" or "{count} {many}" to `what` when `count` is not 0.
void add_counted(std::vector<std::string>& what,
                 long long count,
                 std::string_view one,
                 std::string_view many);

// The items joined as "a", "a and b", "a, b and c" ("" for none).
std::string join_with_and(const std::vector<std::string>& items);

// Whether `line` (without its line end) is such a note.
bool is_default_syntax_note(std::string_view line);

// Writes FULL_SYNTAX_NOTE to `err` and FULL_SYNTAX_HEADER to `out` (each with a line
// end) when `syntax` is full; nothing otherwise.
void announce_syntax(Syntax syntax, std::ostream& out, std::ostream& err);

}  // namespace tavrin
