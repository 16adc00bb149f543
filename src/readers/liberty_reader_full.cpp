/*
 * Reads a library level by level: the groups of the text, those of the first library, then those
 * of each cell, all as views into the caller's text. Bus widths come from `type` groups, which are
 * collected before the groups that refer to them. What is found goes straight to the builder
 * between begin_cell() and end_cell(). One Skipped object counts what is passed over in the whole
 * file and becomes the notes at the end.
 */
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "readers/liberty_readers.h"
#include "readers/liberty_scanner.h"

namespace tavrin::detail {

namespace {

constexpr std::size_t NPOS = std::string_view::npos;

// A group name without the double quotes around it: "x" gives x.
std::string_view unquote(std::string_view text) {
  // Trims outside and inside the quotes, so `" A "` gives A. The size test keeps a lone quote from
  // counting as both ends.
  text = trim_space(text);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = trim_space(text.substr(1, text.size() - 2));
  return text;
}

// The names of a group's parameter text split at commas, each unquoted; empty parts
// dropped.
std::vector<std::string_view> name_list(std::string_view params) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = params.find(',', start);
    const std::string_view part =
        unquote(params.substr(start, comma == NPOS ? NPOS : comma - start));
    // `A, , B` gives A and B, and an empty parameter text gives an empty list.
    if (!part.empty())
      names.push_back(part);
    if (comma == NPOS)
      break;
    start = comma + 1;
  }
  return names;
}

using AttrMap = std::map<std::string, std::string, std::less<>>;

// The attributes written in `body` outside its nested groups (`groups`, found in it).
AttrMap own_attrs(std::string_view body, const std::vector<LibGroup>& groups) {
  std::string own;
  std::size_t from = 0;
  for (const LibGroup& g : groups) {
    own.append(body.substr(from, g.start - from));
    // Ends whatever stood before the group, so it cannot run into the text after it: `x : 4 pin
    // (A) {...} y : 1;` becomes `x : 4 ;` and ` y : 1;` on the next line.
    own += ";\n";
    from = g.end;
  }
  own.append(body.substr(from));
  AttrMap attrs;
  // The scanned views point into `own`, which ends with this call, hence the copies. Of a repeated
  // attribute the last value stays.
  for (const auto& [name, value] : scan_attributes(own))
    attrs.insert_or_assign(std::string(name), std::string(value));
  return attrs;
}

// The result views the string held in `attrs`, so the map must outlive it.
std::optional<std::string_view> own_attribute(const AttrMap& attrs,
                                              std::string_view name) {
  const auto it = attrs.find(name);
  if (it == attrs.end())
    return std::nullopt;
  return it->second;
}

// The number of bits a `type` group describes: bit_width, else |bit_from - bit_to| + 1;
// nullopt when neither is written as a number.
std::optional<long long> type_width(std::string_view body) {
  const auto attrs = scan_attributes(body);
  auto number = [&](std::string_view name) -> std::optional<long long> {
    const std::string_view* v = attrs.find(name);
    if (v == nullptr || v->empty())
      return std::nullopt;
    long long value = 0;
    bool negative = false;
    std::size_t i = 0;
    if ((*v)[0] == '-') {
      negative = true;
      i = 1;
    }
    // A minus sign alone is no number.
    if (i >= v->size())
      return std::nullopt;
    for (; i < v->size(); ++i) {
      // Tested before the multiplication, so the value never exceeds 10'000'000'009 and neither it
      // nor the difference of two such bounds can overflow.
      if (!is_digit_char((*v)[i]) || value > 1'000'000'000)
        return std::nullopt;
      value = value * 10 + ((*v)[i] - '0');
    }
    return negative ? -value : value;
  };
  // A bit_width of zero or less is passed over in favour of the bit range.
  if (const auto width = number("bit_width"); width && *width > 0)
    return width;
  const auto from = number("bit_from");
  const auto to = number("bit_to");
  // The order of the bounds does not matter: 7 to 0 and 0 to 7 both give 8.
  if (from && to)
    return (*from > *to ? *from - *to : *to - *from) + 1;
  return std::nullopt;
}

using TypeWidths = std::map<std::string, long long, std::less<>>;

void read_types(const std::vector<LibGroup>& groups, TypeWidths& types) {
  for (const LibGroup& g : groups) {
    if (g.keyword != "type")
      continue;
    // A type without a readable width adds nothing and leaves an earlier entry of its name in
    // place; otherwise the later one wins.
    if (const auto width = type_width(g.body))
      types.insert_or_assign(std::string(unquote(g.params)), *width);
  }
}

// Counts of what full syntax still passes over, by kind, in a fixed report order.
struct Skipped {
  static constexpr std::array<std::string_view, 8> KINDS{
      "library", "statetable", "ff_bank", "latch_bank",
      "bundle",  "test_cell",  "bus",     "pin"};
  // Parallel to KINDS: counts[i] belongs to KINDS[i].
  std::array<std::size_t, KINDS.size()> counts{};

  // A kind outside KINDS is ignored, so callers can pass any group keyword without testing it
  // first.
  void add(std::string_view kind) {
    for (std::size_t i = 0; i < KINDS.size(); ++i) {
      if (KINDS[i] == kind)
        ++counts[i];
    }
  }
  std::vector<std::string> notes(std::string_view path) const {
    std::vector<std::string> notes;
    for (std::size_t i = 0; i < KINDS.size(); ++i) {
      if (counts[i] == 0)
        continue;
      const std::string_view kind = KINDS[i];
      std::string text = std::string(path) + ": " + std::to_string(counts[i]) + " ";
      if (kind == "library") {
        text += "further library group(s) skipped: only the first one is read";
      } else if (kind == "bus") {
        text += "bus group(s) without a known bus_type read as one bit";
      } else if (kind == "pin") {
        text += "pin group(s) without a name skipped";
      } else if (kind == "test_cell") {
        text += "test_cell group(s) skipped: unsupported (the cell's own pins are read)";
      } else if (kind == "statetable") {
        text +=
            "statetable group(s) skipped: unsupported (their cells are not read as "
            "flip-flops or latches)";
      } else {
        text += std::string(kind) + " group(s) skipped: unsupported";
      }
      notes.push_back(std::move(text));
    }
    return notes;
  }
};

void read_cell(std::string_view body,
               std::string_view path,
               const TypeWidths& library_types,
               LibertyBuilder& builder,
               Skipped& skipped) {
  const std::vector<LibGroup> groups =
      top_level_groups(body, path, BraceMessage::open_groups);
  // Copied per cell: a cell's own type overrides the library's type of that name, but only inside
  // this cell.
  TypeWidths types = library_types;
  read_types(groups, types);
  for (const LibGroup& g : groups) {
    if (g.keyword == "pin") {
      const auto attrs = scan_attributes(g.body);
      const std::vector<std::string_view> names = name_list(g.params);
      if (names.empty())
        skipped.add("pin");
      const LibPinFields fields{.direction = attribute(attrs, "direction"),
                                .function = attribute(attrs, "function"),
                                .clock = attribute(attrs, "clock"),
                                .three_state = attribute(attrs, "three_state")};
      // Each name of a list such as `pin (A, B)` becomes a pin of its own with the same fields.
      for (const std::string_view pin_name : names) builder.add_pin(pin_name, fields);
    } else if (g.keyword == "bus") {
      // Nested groups are cut out first, since the `direction` of a pin inside the bus would
      // otherwise replace the bus's own.
      const AttrMap attrs =
          own_attrs(g.body, top_level_groups(g.body, path, BraceMessage::open_groups));
      long long width = 1;
      const auto type = attrs.find("bus_type");
      // types.end() stands for both a missing bus_type and one that names no known type; either
      // way the bus is counted and stays one bit wide.
      const auto known = type != attrs.end() ? types.find(type->second) : types.end();
      if (known != types.end()) {
        width = known->second;
      } else {
        skipped.add("bus");
      }
      // These views point into `attrs`, which lasts until add_pin() has copied them.
      const LibPinFields fields{.direction = own_attribute(attrs, "direction"),
                                .function = own_attribute(attrs, "function"),
                                .clock = own_attribute(attrs, "clock"),
                                .three_state = own_attribute(attrs, "three_state"),
                                .width = width};
      for (const std::string_view pin_name : name_list(g.params))
        builder.add_pin(pin_name, fields);
    } else if (g.keyword == "ff" || g.keyword == "latch") {
      const auto attrs = scan_attributes(g.body);
      const bool ff = g.keyword == "ff";
      // The builder keeps these views until end_cell(), so they must point into the library text
      // and not into a local copy like the one made for a bus.
      builder.set_state_group({.group = g.keyword,
                               .state_names = name_list(g.params),
                               .data = attribute(attrs, ff ? "next_state" : "data_in"),
                               .clock = attribute(attrs, ff ? "clocked_on" : "enable")});
    } else {
      skipped.add(g.keyword);
    }
  }
}

}  // namespace

void read_liberty_full(std::string_view text,
                       std::string_view path,
                       LibertyBuilder& builder) {
  const std::vector<LibGroup> groups =
      top_level_groups(text, path, BraceMessage::open_groups);
  const LibGroup& library = first_library(groups, path);
  Skipped skipped;
  for (const LibGroup& g : groups) {
    // `library` refers to an element of `groups`, so comparing addresses tells the chosen group
    // from further ones, even of the same name.
    if (g.keyword == "library" && &g != &library)
      skipped.add("library");
  }
  builder.set_library_name(unquote(library.params));
  const std::vector<LibGroup> body_groups =
      top_level_groups(library.body, path, BraceMessage::open_groups);
  TypeWidths types;
  // Done before the first cell, so a cell may use a type written after it.
  read_types(body_groups, types);
  for (const LibGroup& g : body_groups) {
    if (g.keyword != "cell")
      continue;
    builder.begin_cell(unquote(g.params));
    read_cell(g.body, path, types, builder, skipped);
    // Has to follow read_cell(): the state relay is worked out here, once the cell's pins are
    // known.
    builder.end_cell();
  }
  for (std::string& note : skipped.notes(path)) builder.add_note(std::move(note));
}

}  // namespace tavrin::detail
