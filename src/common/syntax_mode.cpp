/*
 * Turns the --syntax option into a Syntax value and words the messages that depend on it.
 * Specification, parsing and naming share one pair of spellings, so they cannot drift apart. A
 * note about unread input is built in steps: add_counted can fill the lists, join_with_and makes
 * each a phrase, and default_syntax_note frames them with the ending is_default_syntax_note looks
 * for.
 */
#include "common/syntax_mode.h"

namespace tavrin {

namespace {

constexpr std::string_view SUBSET_NAME = "subset";
constexpr std::string_view FULL_NAME = "full";
constexpr std::string_view SYNTAX_OPTION = "--syntax";

}  // namespace

OptionSpec syntax_option() {
  return OptionSpec{
      .name = std::string(SYNTAX_OPTION),
      .help =
          "which syntax to read: 'subset' (default) reads the documented subsets "
          "only; 'full' also reads what synthesis and place-and-route tools write "
          "(escaped and several names per declaration, ANSI headers, attributes, "
          "indented DEF records, FIXED placements, quoted Liberty names, ff/latch "
          "groups)",
      .default_value = std::string(SUBSET_NAME),
      .choices = {std::string(SUBSET_NAME), std::string(FULL_NAME)},
  };
}

Syntax syntax_of(const ParsedArgs& args) {
  // Only an exact "full" selects full syntax; a missing or different value falls back to subset
  // without an error.
  return args.get(SYNTAX_OPTION).value_or("") == FULL_NAME ? Syntax::full
                                                           : Syntax::subset;
}

std::string_view syntax_name(Syntax syntax) {
  return syntax == Syntax::full ? FULL_NAME : SUBSET_NAME;
}

void add_counted(std::vector<std::string>& what,
                 long long count,
                 std::string_view one,
                 std::string_view many) {
  // Only a count of exactly 1 takes the singular; a negative count is written too, with the
  // plural.
  if (count != 0)
    what.push_back(std::to_string(count) + " " + std::string(count == 1 ? one : many));
}

std::string join_with_and(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

std::string default_syntax_note(std::string_view path,
                                const std::vector<std::string>& what,
                                const std::vector<std::string>& why,
                                std::string_view whose) {
  std::string note = "note: ";
  note += path;
  note += ": ";
  note += join_with_and(what);
  note += " not read in the default syntax";
  if (!why.empty()) {
    note += " (";
    note += join_with_and(why);
    note += ')';
  }
  note += " -- ";
  note += whose;
  note += DEFAULT_SYNTAX_NOTE_END;
  return note;
}

bool is_default_syntax_note(std::string_view line) {
  // Checks the two ends only. The "note: " prefix is spelled out here and in default_syntax_note,
  // so both must change together.
  return line.starts_with("note: ") && line.ends_with(DEFAULT_SYNTAX_NOTE_END);
}

void announce_syntax(Syntax syntax, std::ostream& out, std::ostream& err) {
  if (syntax != Syntax::full)
    return;
  err << FULL_SYNTAX_NOTE << '\n';
  // Flushed before the header is written, so a buffering `err` does not hold the note back behind
  // it.
  err.flush();
  out << FULL_SYNTAX_HEADER << '\n';
}

}  // namespace tavrin
