/*
 * Turns the arguments of the view command into a ViewRequest or an exit status, without touching a
 * display. The option table from view_cli drives the parsing, then the file name's ending decides
 * between the viewer-data form and the DEF form. Rules on combining options are checked before the
 * file system, so a wrong combination gives a usage error even if the files are missing too.
 */
#include "viewer/view_command.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/cli_options.h"
#include "common/syntax_mode.h"

namespace tavrin {

namespace {

// Must stay lower case: is_viewer_data_path folds only the path's letters before comparing.
constexpr std::string_view VIEWER_DATA_SUFFIX = ".json";

// The option names here are also the keys parse_view_arguments looks up, so a rename has to be
// made in both places.
CliSpec view_cli() {
  return CliSpec{
      .prog = "tavrin view",
      .description =
          "Open the window on the DEF Feedthrough Checker tab with a design: a "
          "placed and/or routed DEF is checked at once, a viewer data file is "
          "shown as it is",
      .options = {
          {.name = "file",
           .kind = OptionKind::Positional,
           .help = "placed DEF, or a viewer data file (.json, as def-checks "
                   "--viewer-json writes it). Optional if --routed is given"},
          {.name = "--routed",
           .metavar = "FILE",
           .help = "routed DEF of the same design; alone it serves every check"},
          {.name = "--lef",
           .kind = OptionKind::Append,
           .metavar = "FILE",
           .help = "cell LEF file (repeatable): the cells are drawn at their MACRO SIZE"},
          syntax_option(),
      }};
}

// An argument given as an empty string counts as not given, so an empty --routed alone still leads
// to the "at least one" usage error.
std::optional<std::string> non_empty(const ParsedArgs& args, std::string_view name) {
  std::optional<std::string> value = args.get(name);
  if (value && value->empty()) {
    value.reset();
  }
  return value;
}

// The error_code overload reports failure by returning false instead of throwing. Directories also
// give false.
bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

bool is_viewer_data_path(std::string_view path) {
  // Without this check the subtraction below would wrap around for a path shorter than the suffix.
  if (path.size() < VIEWER_DATA_SUFFIX.size()) {
    return false;
  }
  const std::string_view tail = path.substr(path.size() - VIEWER_DATA_SUFFIX.size());
  return std::equal(
      tail.begin(), tail.end(), VIEWER_DATA_SUFFIX.begin(), [](char a, char b) {
        // Folds ASCII letters only, independent of the locale: "top.JSON" matches, "top.json.gz"
        // does not.
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
      });
}

std::variant<ViewRequest, int> parse_view_arguments(std::span<const std::string> args,
                                                    std::ostream& out,
                                                    std::ostream& err) {
  const CliSpec spec = view_cli();
  ParsedArgs parsed;
  // A status here means the parser has already settled the outcome, such as help or a usage error,
  // so the parsed values are not read.
  if (const std::optional<int> status = parse_cli_or_exit(spec, args, out, err, parsed)) {
    return *status;
  }
  const std::optional<std::string> file = non_empty(parsed, "file");
  const std::optional<std::string> routed = non_empty(parsed, "--routed");
  if (!file && !routed) {
    return report_usage_error(
        spec, "give a placed DEF, a viewer data file (.json) or --routed -- at least one",
        err);
  }
  ViewRequest request;
  if (file && is_viewer_data_path(*file)) {
    if (routed) {
      return report_usage_error(
          spec, "--routed goes with a placed DEF, not with a viewer data file", err);
    }
    if (!parsed.get_all("--lef").empty()) {
      return report_usage_error(
          spec, "--lef goes with a DEF, not with a viewer data file", err);
    }
    request.viewer_file = *file;
  } else {
    // An empty string marks a DEF that was not given; the existence check below skips such
    // entries.
    request.placed = file.value_or("");
    request.routed = routed.value_or("");
    request.lef = parsed.get_all("--lef");
  }
  request.full_syntax = syntax_of(parsed) == Syntax::full;
  std::vector<std::string> paths = {request.placed, request.routed, request.viewer_file};
  paths.insert(paths.end(), request.lef.begin(), request.lef.end());
  // Stops at the first missing file, in the order placed, routed, viewer file, then the LEF files
  // as listed.
  for (const std::string& path : paths) {
    if (!path.empty() && !is_file(path)) {
      err << spec.prog << ": " << path << ": no such file\n";
      return 1;
    }
  }
  return request;
}

}  // namespace tavrin
