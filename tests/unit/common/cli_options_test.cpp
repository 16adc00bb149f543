/*
 * Checks the command line parser against a sample specification and tables of arguments with their
 * expected outcome. Each outcome, whether parsed values or a usage error, is turned into one
 * string, so a table row is just arguments and text. Further tests cover the wrapper that prints
 * help or errors and returns an exit status, and the two number converters that follow Python's
 * rules.
 */
#include "common/cli_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavrin {
namespace {

// The names are chosen to collide: --in is a full option and also a prefix of --in-prefix. The
// positional has a default, so it may be left out, while --in, --lib and --pct-threshold have none
// and stay absent unless given.
CliSpec sample_spec() {
  return CliSpec{
      .prog = "tool",
      .description = "A sample tool",
      .options =
          {
              {.name = "netlist",
               .kind = OptionKind::Positional,
               .help = "input",
               .default_value = "soc_top.v"},
              {.name = "--in", .help = "input port"},
              {.name = "--in-prefix", .help = "input prefix", .default_value = "ft_in_"},
              {.name = "--max-fanout",
               .type = ValueType::Int,
               .help = "limit",
               .default_value = "1"},
              {.name = "--pct-threshold", .type = ValueType::Float, .help = "pct"},
              {.name = "--lib", .kind = OptionKind::Append, .help = "library"},
              {.name = "--all", .kind = OptionKind::Flag, .help = "all pairs"},
          },
  };
}

struct ParseCase {
  std::vector<std::string> args{};
  std::string expect{};  // "key=value;..." of parsed values, or "error: message"
};

// The expected strings list names in sorted order, with options before netlist because a dash
// sorts before letters. A flag that was given shows as "--all=;", the same form as an option with
// an empty value, so this text cannot tell the two apart.
std::string describe(const ParsedArgs& parsed) {
  std::string text;
  for (const auto& [name, values] : parsed.values) {
    text += name + "=";
    for (std::size_t i = 0; i < values.size(); ++i) {
      text += (i ? "," : "") + values[i];
    }
    text += ";";
  }
  return text;
}

// Parses each case's arguments with `spec` and compares the outcome.
void expect_parses(const CliSpec& spec, std::span<const ParseCase> cases) {
  for (const ParseCase& c : cases) {
    std::string joined;
    // Brackets keep empty arguments and surrounding blanks visible in a failure message.
    for (const std::string& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    std::string got;
    try {
      got = describe(parse_cli(spec, c.args));
    } catch (const UsageError& e) {
      got = std::string("error: ") + e.what();
    }
    EXPECT_EQ(got, c.expect);
  }
}

TEST(CliOptionsTest, ParsesLikeArgparse) {
  // An abbreviation works if it fits one option: --in-p means --in-prefix, --i is ambiguous, and
  // --in is an exact match that wins over the longer name. A repeated option keeps its last value,
  // while --lib collects them all. Values are validated but stored as typed, so " 1_0 " keeps its
  // blanks. After "--" everything is positional, and a surplus argument there gets no suggestion
  // even if it resembles an option.
  const ParseCase cases[] = {
      {{}, "--in-prefix=ft_in_;--max-fanout=1;netlist=soc_top.v;"},
      {{"a.v", "--in", "x"}, "--in=x;--in-prefix=ft_in_;--max-fanout=1;netlist=a.v;"},
      {{"--in=x", "--in-p", "y"},
       "--in=x;--in-prefix=y;--max-fanout=1;netlist=soc_top.v;"},
      {{"--max-f", "3", "--max-fanout=4"},
       "--in-prefix=ft_in_;--max-fanout=4;netlist=soc_top.v;"},
      {{"--max-fanout", "-2"}, "--in-prefix=ft_in_;--max-fanout=-2;netlist=soc_top.v;"},
      {{"--max-fanout", " 1_0 "},
       "--in-prefix=ft_in_;--max-fanout= 1_0 ;netlist=soc_top.v;"},
      {{"--lib", "a", "--li=b", "--a"},
       "--all=;--in-prefix=ft_in_;--lib=a,b;--max-fanout=1;netlist=soc_top.v;"},
      {{"--in", ""}, "--in=;--in-prefix=ft_in_;--max-fanout=1;netlist=soc_top.v;"},
      {{"--", "--all"}, "--in-prefix=ft_in_;--max-fanout=1;netlist=--all;"},
      {{"--i", "x"}, "error: ambiguous option: --i could match --in, --in-prefix"},
      {{"--i=x"}, "error: ambiguous option: --i=x could match --in, --in-prefix"},
      {{"--max-fanout", "2.5"}, "error: argument --max-fanout: invalid int value: '2.5'"},
      {{"--pct", "abc"}, "error: argument --pct-threshold: invalid float value: 'abc'"},
      {{"--in"}, "error: argument --in: expected one argument"},
      {{"--in", "--all"}, "error: argument --in: expected one argument"},
      {{"--all=1"}, "error: argument --all: ignored explicit argument '1'"},
      {{"a.v", "b.v"}, "error: unrecognized arguments: b.v"},
      {{"--bogus", "a.v", "-x"}, "error: unrecognized arguments: --bogus -x"},
      // A mistyped long option is answered with the closest known one.
      {{"--max-fanuot", "3"},
       "error: unrecognized arguments: --max-fanuot\ndid you mean '--max-fanout'?"},
      {{"--lbi=a"}, "error: unrecognized arguments: --lbi=a\ndid you mean '--lib'?"},
      {{"--hepl"}, "error: unrecognized arguments: --hepl\ndid you mean '--help'?"},
      {{"-x", "--zzz", "--al1"},
       "error: unrecognized arguments: -x --zzz --al1\ndid you mean '--all'?"},
      {{"--", "a.v", "--alll"}, "error: unrecognized arguments: --alll"},
  };
  expect_parses(sample_spec(), cases);
}

TEST(CliOptionsTest, BoundedIntsRefuseValuesOutOfRange) {
  // Covers both limits, only a lower one and only an upper one, since the wording of the error
  // depends on which are set.
  const CliSpec spec{
      .prog = "tool",
      .options = {{.name = "--both", .type = ValueType::Int, .min_int = 1, .max_int = 8},
                  {.name = "--low", .type = ValueType::Int, .min_int = 0},
                  {.name = "--high", .type = ValueType::Int, .max_int = 9}},
  };
  // Limits are inclusive: 1 and 8 pass for --both, 0 and 9 do not. The converted number is
  // compared, so "1_0" counts as 10 and exceeds 9, yet the message quotes it as typed. Text that
  // is no integer gets the conversion error instead of the range error.
  const ParseCase cases[] = {
      {{"--both", "1", "--low", "0", "--high", "-5"}, "--both=1;--high=-5;--low=0;"},
      {{"--both", " 8 "}, "--both= 8 ;"},
      {{"--both", "0"},
       "error: argument --both: invalid value: '0' (must be from 1 to 8)"},
      {{"--both=9"}, "error: argument --both: invalid value: '9' (must be from 1 to 8)"},
      {{"--low", "-1"},
       "error: argument --low: invalid value: '-1' (must be at least 0)"},
      {{"--high", "1_0"},
       "error: argument --high: invalid value: '1_0' (must be at most 9)"},
      {{"--both", "x"}, "error: argument --both: invalid int value: 'x'"},
  };
  expect_parses(spec, cases);
}

TEST(CliOptionsTest, HelpWinsAndPrintsEveryOption) {
  std::ostringstream out;
  std::ostringstream err;
  ParsedArgs parsed;
  // Help can be abbreviated like other options, since nothing else in the sample starts with --he.
  const std::vector<std::string> args{"--he"};
  EXPECT_EQ(parse_cli_or_exit(sample_spec(), args, out, err, parsed), 0);
  EXPECT_EQ(err.str(), "");
  const std::string help = out.str();
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(help.rfind("usage: tool [-h]", 0), 0u) << help;
  // The value placeholder is derived from the option name: --max-fanout becomes MAX_FANOUT.
  for (const char* text :
       {"A sample tool", "positional arguments:", "  netlist ", "--max-fanout MAX_FANOUT",
        "--lib LIB", "--all ", "-h, --help"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
  }
}

TEST(CliOptionsTest, HelpEndsWithTheVersionEpilogue) {
  const std::string epilogue = "tavrin " + std::string(program_version()) +
                               " -- exit statuses and report files: man tavrin";
  EXPECT_EQ(help_epilogue(), epilogue);
  const std::string help = format_help(sample_spec());
  // The flag --all is the last option of the sample, so its line comes directly before the blank
  // line and the epilogue. Adding an option after it in the sample means changing this text.
  const std::string tail = "\n  --all                 all pairs\n\n" + epilogue + "\n";
  // Must stop the test on failure, because the unsigned subtraction below would wrap around for a
  // shorter help text.
  ASSERT_GE(help.size(), tail.size());
  EXPECT_EQ(help.substr(help.size() - tail.size()), tail) << help;
}

TEST(CliOptionsTest, UsageErrorHasNoEpilogue) {
  std::ostringstream out;
  std::ostringstream err;
  ParsedArgs parsed;
  const std::vector<std::string> args{"--nope"};
  EXPECT_EQ(parse_cli_or_exit(sample_spec(), args, out, err, parsed), 2);
  // The epilogue begins with this word, while the sample program is called tool, so finding it
  // would mean that the epilogue was printed.
  EXPECT_EQ(err.str().find("tavrin "), std::string::npos) << err.str();
}

TEST(CliOptionsTest, UsageErrorWritesUsageAndProgPrefixedMessage) {
  std::ostringstream out;
  std::ostringstream err;
  ParsedArgs parsed;
  const std::vector<std::string> args{"--max-fanout", "x"};
  EXPECT_EQ(parse_cli_or_exit(sample_spec(), args, out, err, parsed), 2);
  EXPECT_EQ(out.str(), "");
  const std::string text = err.str();
  EXPECT_EQ(text.rfind("usage: tool ", 0), 0u);
  // The leading newline in the pattern requires the message to start on its own line, after the
  // usage text.
  EXPECT_NE(text.find("\ntool: error: argument --max-fanout: invalid int value: 'x'\n"),
            std::string::npos)
      << text;
}

TEST(CliOptionsTest, NumbersFollowPythonConversions) {
  // Surrounding blanks and a plus sign are accepted, and underscores may stand only between
  // digits.
  EXPECT_EQ(parse_int_value(" +7 "), 7);
  EXPECT_EQ(parse_int_value("1_000"), 1000);
  EXPECT_EQ(parse_int_value("-9223372036854775808"),
            std::numeric_limits<long long>::min());
  // One above the largest long long. Python integers have no such limit, but here the result is
  // empty instead of a wrapped value.
  EXPECT_EQ(parse_int_value("9223372036854775808"), std::nullopt);
  for (const char* bad : {"", "1_", "_1", "1__0", "0x10", "1.0", "+", "- 1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_int_value(bad), std::nullopt);
  }
  EXPECT_EQ(parse_float_value("2.5"), 2.5);
  EXPECT_EQ(parse_float_value(".5"), 0.5);
  EXPECT_EQ(parse_float_value("5."), 5.0);
  EXPECT_EQ(parse_float_value("-1e3"), -1000.0);
  EXPECT_EQ(parse_float_value("inf"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_float_value("-Infinity"), -std::numeric_limits<double>::infinity());
  // Unlike the integer case, a float that is too large is accepted and becomes infinity.
  EXPECT_EQ(parse_float_value("1e999"), std::numeric_limits<double>::infinity());
  // The whole text must form a number: "1e" lacks the exponent digits, "e5" lacks the digits
  // before it, and "infx" has a character left over.
  for (const char* bad : {"", "abc", "1e", "e5", "1.2.3", "infx"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_float_value(bad), std::nullopt);
  }
}

}  // namespace
}  // namespace tavrin
