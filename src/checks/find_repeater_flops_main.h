#pragma once

#include <ostream>
#include <span>
#include <string>

namespace tavrin {

// Repeater-flop count on every feedthrough path: the command-line tool. `args` are the
// arguments after the subcommand. Writes the report to `out` and messages to `err`;
// returns the exit status (usage errors 2). Failures that escape (unreadable input) are
// thrown as exceptions whose what() is the message for the user.
int find_repeater_flops_main(std::span<const std::string> args,
                             std::ostream& out,
                             std::ostream& err);

}  // namespace tavrin
