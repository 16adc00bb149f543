/*
 * Turns argument strings into checked text values keyed by option name, and renders usage, help
 * and error text from the same CliSpec. parse_cli walks the arguments once, resolves long names
 * through find_long_option and passes each value it takes to check_typed_value before storing it.
 * It signals trouble or a help request by throwing, which parse_cli_or_exit turns into output and
 * an exit status. Values stay text in ParsedArgs, and get_int and get_float read them again with
 * the readers that checked them.
 */
#include "common/cli_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

#include "common/close_match.h"

namespace tavrin {
namespace {

constexpr std::string_view HELP_OPTION = "--help";
constexpr std::size_t HELP_WIDTH = 78;
constexpr std::size_t HELP_COLUMN = 24;

bool is_positional(const OptionSpec& option) {
  return option.kind == OptionKind::Positional;
}

// Tries the explicit metavar, a positional's own name, the choices, then the option name without
// its first two characters: "--max-depth" gives "MAX_DEPTH". That last case needs a name of at
// least two characters, as substr(2) throws std::out_of_range on a shorter one.
std::string metavar_of(const OptionSpec& option) {
  if (!option.metavar.empty()) {
    return option.metavar;
  }
  if (is_positional(option)) {
    return option.name;
  }
  std::string text;
  if (!option.choices.empty()) {
    text += '{';
    for (const std::string& choice : option.choices) {
      if (text.size() > 1)
        text += ',';
      text += choice;
    }
    text += '}';
    return text;
  }
  for (const char c : std::string_view(option.name).substr(2)) {
    text +=
        c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

// What the option looks like in usage: "--top TOP", "--all", "netlist".
std::string invocation(const OptionSpec& option) {
  if (is_positional(option)) {
    return metavar_of(option);
  }
  if (option.kind == OptionKind::Flag) {
    return option.name;
  }
  return option.name + " " + metavar_of(option);
}

// A word that the parser reads as a negative number rather than an option.
std::string bracketed(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '[';
  out += text;
  out += ']';
  return out;
}

// "-5", "-1.5" and "-.5" pass; "-5." and "-1e3" do not, and so count as options. This lets a plain
// negative number be a positional or follow an option as its value.
bool looks_negative_number(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') {
    return false;
  }
  std::string_view rest = arg.substr(1);
  const std::size_t dot = rest.find('.');
  const auto all_digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c));
    });
  };
  if (dot == std::string_view::npos) {
    return all_digits(rest);
  }
  return all_digits(rest.substr(0, dot)) && dot + 1 < rest.size() &&
         all_digits(rest.substr(dot + 1));
}

// A lone "-" and an empty string are too short to be options and are taken as plain values. "--"
// does count as one, so an option before it cannot swallow it as its value.
bool looks_like_option(std::string_view arg) {
  return arg.size() >= 2 && arg[0] == '-' && !looks_negative_number(arg);
}

// Drops white space around the text and underscores between digits; nullopt when an
// underscore stands anywhere else.
std::optional<std::string> normalise_number(std::string_view text) {
  const auto space = [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
  };
  while (!text.empty() && space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && space(text.back())) {
    text.remove_suffix(1);
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both neighbours have to be digits: "1_000" gives "1000", while "_1", "1_" and "1__0" are
    // refused.
    if (text[i] == '_') {
      const bool between_digits = i > 0 && i + 1 < text.size() &&
                                  std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
                                  std::isdigit(static_cast<unsigned char>(text[i + 1]));
      if (!between_digits) {
        return std::nullopt;
      }
      continue;
    }
    out += text[i];
  }
  // Text of nothing but white space comes out as an empty string, not nullopt, so the number
  // readers test for both.
  return out;
}

// Throws UsageError for the first rule broken: type, then integer range, then choices. The type
// check has to come first, because the range check dereferences the result of parse_int_value
// without testing it.
void check_typed_value(const OptionSpec& option, const std::string& value) {
  const char* type_name = nullptr;
  if (option.type == ValueType::Int && !parse_int_value(value)) {
    type_name = "int";
  } else if (option.type == ValueType::Float && !parse_float_value(value)) {
    type_name = "float";
  }
  if (type_name != nullptr) {
    throw UsageError("argument " + option.name + ": invalid " + type_name + " value: '" +
                     value + "'");
  }
  if (option.type == ValueType::Int && (option.min_int || option.max_int)) {
    const long long number = *parse_int_value(value);
    if ((option.min_int && number < *option.min_int) ||
        (option.max_int && number > *option.max_int)) {
      std::string range;
      if (option.min_int && option.max_int) {
        range = "from " + std::to_string(*option.min_int) + " to " +
                std::to_string(*option.max_int);
      } else if (option.min_int) {
        range = "at least " + std::to_string(*option.min_int);
      } else {
        range = "at most " + std::to_string(*option.max_int);
      }
      throw UsageError("argument " + option.name + ": invalid value: '" + value +
                       "' (must be " + range + ")");
    }
  }
  // Choices are compared with the text as typed, not with its number: if the only choice is "10",
  // "+10" is refused.
  if (!option.choices.empty() && std::find(option.choices.begin(), option.choices.end(),
                                           value) == option.choices.end()) {
    std::string allowed;
    for (const std::string& choice : option.choices) {
      if (!allowed.empty())
        allowed += ", ";
      allowed += "'" + choice + "'";
    }
    throw UsageError("argument " + option.name + ": invalid choice: '" + value +
                     "' (choose from " + allowed + ")");
  }
}

// Appends the text word by word. `first_used` is the number of columns already filled on the
// current line; later lines start after `indent` blanks. Runs of spaces shrink to one, and only '
// ' separates words, so a line end inside the text is copied and counted as part of a word.
void append_wrapped(std::string& out,
                    std::string_view text,
                    std::size_t first_used,
                    std::size_t indent) {
  std::size_t used = first_used;
  bool line_start = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') {
      ++pos;
    }
    if (pos >= text.size()) {
      break;
    }
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view word = text.substr(pos, end - pos);
    // The 1 is the joining space: with 70 columns used, a 7-letter word fits and an 8-letter one
    // moves down. The first word of a line is not moved, so one that is too long runs over the
    // width.
    if (!line_start && used + 1 + word.size() > HELP_WIDTH) {
      out += '\n';
      out.append(indent, ' ');
      used = indent;
      line_start = true;
    }
    if (!line_start) {
      out += ' ';
      ++used;
    }
    out += word;
    used += word.size();
    line_start = false;
    pos = end;
  }
}

void append_help_entry(std::string& out,
                       const std::string& label,
                       const std::string& help) {
  out += "  " + label;
  std::size_t used = 2 + label.size();
  // Keeps at least two blanks between label and help: a 20-character label gets exactly two, a
  // 21-character one pushes the help to the next line.
  if (used + 2 > HELP_COLUMN) {
    out += '\n';
    out.append(HELP_COLUMN, ' ');
  } else {
    out.append(HELP_COLUMN - used, ' ');
  }
  append_wrapped(out, help, HELP_COLUMN, HELP_COLUMN);
  out += '\n';
}

// Looks for an exact name first, then for a unique prefix. Help is reported through `is_help` with
// a null result, so the caller must test that flag before taking null to mean unknown. The pointer
// returned leads into `spec.options` and is good only while that vector stays unchanged.
const OptionSpec* find_long_option(const CliSpec& spec,
                                   std::string_view name,
                                   std::string_view whole_arg,
                                   bool& is_help) {
  is_help = false;
  if (name == HELP_OPTION) {
    is_help = true;
    return nullptr;
  }
  for (const OptionSpec& option : spec.options) {
    if (!is_positional(option) && option.name == name) {
      return &option;
    }
  }
  std::vector<std::string_view> matches;
  const OptionSpec* found = nullptr;
  // Help competes with the spec's own options: "--he" alone means help, but is ambiguous once
  // there is a "--height".
  if (name.size() > 2 && HELP_OPTION.substr(0, name.size()) == name) {
    matches.push_back(HELP_OPTION);
  }
  for (const OptionSpec& option : spec.options) {
    if (!is_positional(option) && option.name.size() > name.size() &&
        option.name.compare(0, name.size(), name) == 0) {
      matches.push_back(option.name);
      found = &option;
    }
  }
  if (matches.size() > 1) {
    std::string list;
    for (const std::string_view match : matches) {
      list += list.empty() ? "" : ", ";
      list += match;
    }
    throw UsageError("ambiguous option: " + std::string(whole_arg) + " could match " +
                     list);
  }
  if (matches.size() == 1 && found == nullptr) {
    is_help = true;
  }
  return found;
}

// A "did you mean" line for the first unknown long option close to a known one.
std::string option_hint(const CliSpec& spec, std::span<const std::string> unknown) {
  std::vector<std::string> pool{std::string(HELP_OPTION)};
  for (const OptionSpec& option : spec.options) {
    if (!is_positional(option)) {
      pool.push_back(option.name);
    }
  }
  for (const std::string& arg : unknown) {
    const std::string hint = did_you_mean(
        close_matches(std::string_view(arg).substr(0, arg.find('=')), pool, 1));
    if (!hint.empty()) {
      return '\n' + hint;
    }
  }
  return {};
}

}  // namespace

bool ParsedArgs::has(std::string_view name) const {
  return values.find(name) != values.end();
}

// A flag given on the command line is stored with an empty list, so this returns nullopt for it
// although has() is true.
std::optional<std::string> ParsedArgs::get(std::string_view name) const {
  const auto it = values.find(name);
  if (it == values.end() || it->second.empty()) {
    return std::nullopt;
  }
  return it->second.back();
}

std::vector<std::string> ParsedArgs::get_all(std::string_view name) const {
  const auto it = values.find(name);
  return it == values.end() ? std::vector<std::string>{} : it->second;
}

// Throws std::bad_optional_access when the option has no value or its text is not an integer.
long long ParsedArgs::get_int(std::string_view name) const {
  return parse_int_value(get(name).value()).value();
}

double ParsedArgs::get_float(std::string_view name) const {
  return parse_float_value(get(name).value()).value();
}

bool ParsedArgs::flag(std::string_view name) const { return has(name); }

// Reads the digits as an unsigned magnitude and applies the sign last, so that the lowest long
// long, whose magnitude is one above the highest, can be read too.
std::optional<long long> parse_int_value(std::string_view text) {
  const std::optional<std::string> digits = normalise_number(text);
  if (!digits || digits->empty()) {
    return std::nullopt;
  }
  std::string_view body = *digits;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty() || !std::isdigit(static_cast<unsigned char>(body[0]))) {
    return std::nullopt;
  }
  unsigned long long magnitude = 0;
  const auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), magnitude);
  // from_chars stops at the first character that is no digit, so the end is compared as well;
  // otherwise "12a" would read as 12.
  if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  constexpr unsigned long long LIMIT = 1ULL << 63;
  if (magnitude > LIMIT || (!negative && magnitude == LIMIT)) {
    return std::nullopt;
  }
  if (negative) {
    // Negating 2^63 as a long long would overflow. Instead -(LIMIT - 1) wraps to 2^63 + 1, which
    // converts to -9223372036854775807, and subtracting 1 gives the minimum.
    return magnitude == LIMIT ? static_cast<long long>(-(LIMIT - 1)) - 1
                              : -static_cast<long long>(magnitude);
  }
  return static_cast<long long>(magnitude);
}

// The sign is taken off by hand because from_chars refuses a leading '+'. The words for infinity
// and NaN are matched whole, in any letter case.
std::optional<double> parse_float_value(std::string_view text) {
  const std::optional<std::string> normal = normalise_number(text);
  if (!normal || normal->empty()) {
    return std::nullopt;
  }
  std::string_view body = *normal;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  std::string lower;
  for (const char c : body) {
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  double value = 0.0;
  if (lower == "inf" || lower == "infinity") {
    value = HUGE_VAL;
  } else if (lower == "nan") {
    value = std::nan("");
  } else {
    // Keeps from_chars from seeing forms it would accept itself, such as the second minus sign of
    // "--5" or "nan(x)".
    if (body.empty() ||
        !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.')) {
      return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // Comes before the range check because from_chars reports where the number's pattern ended
    // even when the value does not fit: "1e999x" is refused, not taken as infinity.
    if (end != body.data() + body.size()) {
      return std::nullopt;
    }
    if (ec == std::errc::result_out_of_range) {
      // Python rounds an overlong exponent to infinity or zero instead of failing.
      value = body.find_first_of("eE") != std::string_view::npos &&
                      body.find("e-") == std::string_view::npos &&
                      body.find("E-") == std::string_view::npos
                  ? HUGE_VAL
                  : 0.0;
    } else if (ec != std::errc()) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

// A bad or missing value and an ambiguous name throw at once, while unrecognized arguments are
// gathered and reported together after the loop. Help throws at once too, so "-h" after an
// unrecognized word still shows the help, but "-h" after a bad value is not reached.
ParsedArgs parse_cli(const CliSpec& spec, std::span<const std::string> args) {
  ParsedArgs parsed;
  std::vector<const OptionSpec*> positionals;
  for (const OptionSpec& option : spec.options) {
    if (is_positional(option)) {
      positionals.push_back(&option);
    }
  }
  std::size_t next_positional = 0;
  std::vector<std::string> unrecognized;
  std::vector<std::string> unknown_options;  // the unrecognized ones in option form
  bool options_ended = false;

  const auto take_positional = [&](const std::string& arg) {
    if (next_positional < positionals.size()) {
      const OptionSpec& option = *positionals[next_positional++];
      check_typed_value(option, arg);
      parsed.values[option.name] = {arg};
    } else {
      unrecognized.push_back(arg);
    }
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--" each argument is positional, even a second "--".
    if (options_ended || !looks_like_option(arg)) {
      take_positional(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "-h") {
      throw HelpRequested{};
    }
    // Other single-dash words get no spelling hint, and the word after one is handled on its own:
    // in "-x 5" the 5 goes to the next free positional.
    if (arg.compare(0, 2, "--") != 0) {
      unrecognized.push_back(arg);
      continue;
    }
    // Cuts at the first '=' only, so "--name=a=b" has the value "a=b", and "--name=" has an empty
    // value rather than none.
    const std::size_t eq = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, eq);
    std::optional<std::string> explicit_value;
    if (eq != std::string::npos) {
      explicit_value = arg.substr(eq + 1);
    }
    bool is_help = false;
    const OptionSpec* option = find_long_option(spec, name, arg, is_help);
    if (is_help) {
      if (explicit_value) {
        throw UsageError("argument -h/--help: ignored explicit argument '" +
                         *explicit_value + "'");
      }
      throw HelpRequested{};
    }
    if (option == nullptr) {
      unrecognized.push_back(arg);
      unknown_options.push_back(arg);
      continue;
    }
    if (option->kind == OptionKind::Flag) {
      if (explicit_value) {
        throw UsageError("argument " + option->name + ": ignored explicit argument '" +
                         *explicit_value + "'");
      }
      // The empty list marks the flag as given; flag() tests only for the key.
      parsed.values[option->name] = {};
      continue;
    }
    std::string value;
    if (explicit_value) {
      // "--top -5" takes "-5", whereas "--top -x" fails and has to be written "--top=-x".
      // Advancing `i` keeps the loop from reading the value again as an argument.
      value = *explicit_value;
    } else if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
      value = args[++i];
    } else {
      throw UsageError("argument " + option->name + ": expected one argument");
    }
    check_typed_value(*option, value);
    // Filed under the spec's full name, so a value given under a prefix is found by the full name.
    std::vector<std::string>& slot = parsed.values[option->name];
    if (option->kind == OptionKind::Append) {
      slot.push_back(value);
    } else {
      slot = {value};
    }
  }
  if (!unrecognized.empty()) {
    std::string list;
    for (const std::string& arg : unrecognized) {
      list += list.empty() ? "" : " ";
      list += arg;
    }
    throw UsageError("unrecognized arguments: " + list +
                     option_hint(spec, unknown_options));
  }
  // Filled in last, so that an option given on the command line replaces its default, for Append
  // too, instead of adding to it. Defaults do not pass through check_typed_value, so the spec must
  // supply text that get_int or get_float can read.
  for (const OptionSpec& option : spec.options) {
    if (option.default_value && !parsed.has(option.name)) {
      parsed.values[option.name] = {*option.default_value};
    }
  }
  return parsed;
}

// Lists options before positionals whatever their order in the spec. Each bracketed part is kept
// whole, so a line break cannot fall between an option and its metavar.
std::string format_usage(const CliSpec& spec) {
  std::vector<std::string> parts{"[-h]"};
  for (const OptionSpec& option : spec.options) {
    if (!is_positional(option)) {
      parts.push_back(bracketed(invocation(option)));
    }
  }
  for (const OptionSpec& option : spec.options) {
    if (is_positional(option)) {
      parts.push_back(bracketed(invocation(option)));
    }
  }
  std::string out = "usage: " + spec.prog;
  const std::size_t indent = out.size() + 1;
  std::size_t used = out.size();
  for (const std::string& part : parts) {
    // `used` is indent - 1 at the start of a line, so the first part there stays put however long
    // it is. After "usage: prog", 11 columns, a continued line gets 11 blanks, and the joining
    // space then lines its part up under "[-h]".
    if (used + 1 + part.size() > HELP_WIDTH && used > indent) {
      out += '\n';
      out.append(indent - 1, ' ');
      used = indent - 1;
    }
    out += ' ';
    out += part;
    used += 1 + part.size();
  }
  out += '\n';
  return out;
}

std::string format_help(const CliSpec& spec) {
  std::string out = format_usage(spec);
  if (!spec.description.empty()) {
    out += '\n';
    append_wrapped(out, spec.description, 0, 0);
    out += '\n';
  }
  // The positional heading is left out when there is nothing to list. The options section needs no
  // such test, because the help entry is written even for an empty spec.
  const bool any_positional =
      std::any_of(spec.options.begin(), spec.options.end(), is_positional);
  if (any_positional) {
    out += "\npositional arguments:\n";
    for (const OptionSpec& option : spec.options) {
      if (is_positional(option)) {
        append_help_entry(out, invocation(option), option.help);
      }
    }
  }
  out += "\noptions:\n";
  append_help_entry(out, "-h, --help", "show this help message and exit");
  for (const OptionSpec& option : spec.options) {
    if (!is_positional(option)) {
      append_help_entry(out, invocation(option), option.help);
    }
  }
  out += '\n' + help_epilogue() + '\n';
  return out;
}

std::string help_epilogue() {
  return "tavrin " + std::string(program_version()) +
         " -- exit statuses and report files: man tavrin";
}

int report_usage_error(const CliSpec& spec, std::string_view message, std::ostream& err) {
  err << format_usage(spec) << spec.prog << ": error: " << message << '\n';
  err.flush();
  return 2;
}

// `parsed` is assigned only after parse_cli returns, so help or a usage error leaves its old
// contents in place. HelpRequested has no base class and needs a handler of its own; exceptions of
// other types pass on to the caller.
std::optional<int> parse_cli_or_exit(const CliSpec& spec,
                                     std::span<const std::string> args,
                                     std::ostream& out,
                                     std::ostream& err,
                                     ParsedArgs& parsed) {
  try {
    parsed = parse_cli(spec, args);
  } catch (const HelpRequested&) {
    out << format_help(spec);
    out.flush();
    return 0;
  } catch (const UsageError& e) {
    return report_usage_error(spec, e.what(), err);
  }
  return std::nullopt;
}

}  // namespace tavrin
