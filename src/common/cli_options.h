#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// A command-line option parser with the conventions of the tools: long options written
// `--name value` or `--name=value`, each accepted under any unique prefix (an exact name
// wins over a longer name it prefixes), `-h`/`--help`, optional positional arguments, and
// usage errors reported as the usage line plus "{prog}: error: {message}" with status 2.

enum class OptionKind {
  Value,       // --name VALUE; the last one given wins
  Append,      // --name VALUE, may be repeated; every value kept in order
  Flag,        // --name; no value
  Positional,  // a bare argument; optional, at most one per spec entry
};

enum class ValueType { Text, Int, Float };

struct OptionSpec {
  std::string name{};  // "--top" for options, "netlist" for positionals
  OptionKind kind = OptionKind::Value;
  ValueType type = ValueType::Text;
  std::string metavar{};  // shown in usage/help; default is the name upper-cased
  std::string help{};
  std::optional<std::string> default_value{};  // text form, used when absent
  // The values a Value option accepts; any value when empty. Shown as "{a,b}" in usage
  // and help when there is no metavar.
  std::vector<std::string> choices{};
  // The range an Int option's value must lie in; unbounded on a side left empty.
  std::optional<long long> min_int{};
  std::optional<long long> max_int{};
};

struct CliSpec {
  std::string prog{};
  std::string description{};
  std::vector<OptionSpec> options{};
};

// Parsed values by option name ("--top", "netlist"); only the options that were given
// or have a default appear. Typed values have already been validated.
struct ParsedArgs {
  std::map<std::string, std::vector<std::string>, std::less<>> values{};

  bool has(std::string_view name) const;
  // The last value of a Value/Positional option, or nullopt.
  std::optional<std::string> get(std::string_view name) const;
  // Every value of an Append option, in order (empty when never given).
  std::vector<std::string> get_all(std::string_view name) const;
  long long get_int(std::string_view name) const;  // requires the option present
  double get_float(std::string_view name) const;   // requires the option present
  bool flag(std::string_view name) const;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct HelpRequested {};

// Parses `args` (without the program name). Throws UsageError with the message that
// follows "{prog}: error: ", or HelpRequested for -h/--help. A mistyped long option's
// message ends in a second line, "did you mean '--top'?", when a known one is close.
ParsedArgs parse_cli(const CliSpec& spec, std::span<const std::string> args);

// "usage: prog [-h] [--top TOP] ... [netlist]" (with a final line end).
std::string format_usage(const CliSpec& spec);
// Usage, description, one entry per option, and the epilogue line (help_epilogue).
std::string format_help(const CliSpec& spec);

// The program's version, "major.minor.patch", as the build sets it.
std::string_view program_version();

// The last line of every tool's help: the program's version and where to read more,
// "tavrin 0.1.0 -- exit statuses and report files: man tavrin" (without a line end).
std::string help_epilogue();

// Writes the usage line and "{prog}: error: {message}" to `err`; returns 2.
int report_usage_error(const CliSpec& spec, std::string_view message, std::ostream& err);

// The usual front of a tool main: parses, and on help or a usage error writes the text
// and returns the exit status to end with (0 or 2); otherwise stores the result in
// `parsed` and returns nullopt.
std::optional<int> parse_cli_or_exit(const CliSpec& spec,
                                     std::span<const std::string> args,
                                     std::ostream& out,
                                     std::ostream& err,
                                     ParsedArgs& parsed);

// Python-compatible number reading used for typed options: surrounding white space,
// a sign, and digit-separating underscores are accepted. nullopt when invalid.
std::optional<long long> parse_int_value(std::string_view text);
std::optional<double> parse_float_value(std::string_view text);

}  // namespace tavrin
