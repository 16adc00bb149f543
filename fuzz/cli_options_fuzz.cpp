// Option parser: the input is a list of arguments separated by NUL bytes, parsed
// against a spec with every kind of option and value type the tools use.
#include <sstream>

#include "common/cli_options.h"
#include "fuzz/fuzz_input.h"

namespace {

const tavrin::CliSpec& spec() {
  using tavrin::OptionKind;
  using tavrin::ValueType;
  // A function-local static: the spec is built on the first call and reused for each later input.
  static const tavrin::CliSpec cli{
      .prog = "fuzz",
      .description = "Every kind of option.",
      .options = {
          {.name = "netlist", .kind = OptionKind::Positional},
          {.name = "--top", .kind = OptionKind::Value},
          {.name = "--top-n",
           .kind = OptionKind::Value,
           .type = ValueType::Int,
           .default_value = "20"},
          {.name = "--max-fanout", .kind = OptionKind::Value, .type = ValueType::Int},
          {.name = "--deviation", .kind = OptionKind::Value, .type = ValueType::Float},
          {.name = "--lib", .kind = OptionKind::Append},
          {.name = "--all", .kind = OptionKind::Flag},
          {.name = "--out-prefix", .kind = OptionKind::Value},
      }};
  return cli;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // split_at_nul gives at least one part, an empty string for empty input, so args[0] below
  // exists.
  const std::vector<std::string> args =
      tavrin::fuzz::split_at_nul(tavrin::fuzz::as_text(data, size));
  std::ostringstream out;
  std::ostringstream err;
  tavrin::ParsedArgs parsed;
  // The typed reads run only when the parser returns false, the result on which a tool would go on
  // with `parsed`.
  if (!tavrin::parse_cli_or_exit(spec(), args, out, err, parsed)) {
    // The has test comes first because --max-fanout declares no default and may be missing from
    // the input.
    for (const char* name : {"--top-n", "--max-fanout"}) {
      if (parsed.has(name)) {
        (void)parsed.get_int(name);
      }
    }
    if (parsed.has("--deviation")) {
      (void)parsed.get_float("--deviation");
    }
    (void)parsed.get_all("--lib");
  }
  (void)tavrin::parse_int_value(args[0]);
  (void)tavrin::parse_float_value(args[0]);
  return 0;
}
