#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/syntax_mode.h"
#include "common/text.h"
#include "readers/liberty_readers.h"
#include "readers/liberty_scanner.h"

namespace tavrin::detail {

namespace {

constexpr std::size_t NPOS = std::string_view::npos;

// What the default syntax reads wrongly or passes over that full syntax reads.
struct SubsetSkips {
  long long quoted_names = 0;  // cell, pin, bus, ff and latch names in double quotes,
                               // kept with their quotes
  long long pin_lists = 0;     // pin (A, B): one pin named "A, B"
  long long bus_groups = 0;    // passed over: their pins are missing
  long long latch_groups = 0;  // passed over: the cell is no latch
};

bool is_quoted(std::string_view params) { return params.starts_with('"'); }

// The note on what `skips` counts, or nullopt when it counts nothing a library in the
// default syntax would not hold. A pin list alone raises no note: a library written in
// the default syntax may name a pin "A, B" that way; beside the other forms it is named
// too.
std::optional<std::string> subset_note(std::string_view path, const SubsetSkips& skips) {
  if (skips.quoted_names == 0 && skips.bus_groups == 0 && skips.latch_groups == 0)
    return std::nullopt;
  std::vector<std::string> what;
  add_counted(what, skips.quoted_names, "quoted group name", "quoted group names");
  add_counted(what, skips.pin_lists, "pin list", "pin lists");
  add_counted(what, skips.bus_groups, "bus group", "bus groups");
  add_counted(what, skips.latch_groups, "latch group", "latch groups");
  if (what.empty())
    return std::nullopt;
  // Library notes are kept without the "note: " their readers add.
  return default_syntax_note(path, what, {}, "libraries from vendors")
      .substr(std::string_view("note: ").size());
}

// The ff record of an `ff` group; its state names are the parameters split at commas,
// trimmed, quotes kept.
FfRecord ff_record(const LibGroup& g) {
  const auto attrs = scan_attributes(g.body);
  FfRecord ff;
  if (const auto next_state = attribute(attrs, "next_state"))
    ff.next_state = std::string(*next_state);
  if (const auto clocked_on = attribute(attrs, "clocked_on"))
    ff.clocked_on = std::string(*clocked_on);
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = g.params.find(',', start);
    const std::string_view part =
        trim_space(g.params.substr(start, comma == NPOS ? NPOS : comma - start));
    if (!part.empty())
      ff.state_names.emplace_back(part);
    if (comma == NPOS)
      break;
    start = comma + 1;
  }
  return ff;
}

void read_cell(std::string_view body,
               std::string_view path,
               LibertyBuilder& builder,
               SubsetSkips& skips) {
  for (const LibGroup& g : top_level_groups(body, path, BraceMessage::plain)) {
    const bool named = g.keyword == "pin" || g.keyword == "bus" || g.keyword == "ff" ||
                       g.keyword == "latch";
    if (named && is_quoted(g.params))
      ++skips.quoted_names;
    if (g.keyword == "bus") {
      ++skips.bus_groups;
    } else if (g.keyword == "latch") {
      ++skips.latch_groups;
    }
    if (g.keyword == "pin") {
      if (g.params.find(',') != NPOS)
        ++skips.pin_lists;
      const auto attrs = scan_attributes(g.body);
      builder.add_pin(g.params, {.direction = attribute(attrs, "direction"),
                                 .function = attribute(attrs, "function"),
                                 .clock = attribute(attrs, "clock")});
    } else if (g.keyword == "ff") {
      builder.set_ff(ff_record(g));
    }
  }
}

}  // namespace

void read_liberty_subset(std::string_view text,
                         std::string_view path,
                         LibertyBuilder& builder) {
  const std::vector<LibGroup> groups = top_level_groups(text, path, BraceMessage::plain);
  const LibGroup& library = first_library(groups, path);
  builder.set_library_name(library.params);
  SubsetSkips skips;
  for (const LibGroup& g : top_level_groups(library.body, path, BraceMessage::plain)) {
    if (g.keyword != "cell")
      continue;
    if (is_quoted(g.params))
      ++skips.quoted_names;
    builder.begin_cell(g.params);
    read_cell(g.body, path, builder, skips);
    builder.end_cell();
  }
  if (std::optional<std::string> note = subset_note(path, skips))
    builder.add_note(std::move(*note));
}

}  // namespace tavrin::detail
