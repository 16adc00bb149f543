#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "readers/liberty_model.h"

namespace tavrin {

// What a reader found for one pin, as views into its text; the builder copies them.
struct LibPinFields {
  std::optional<std::string_view> direction{};
  std::optional<std::string_view> function{};
  std::optional<std::string_view> clock{};  // the `clock` attribute as written
  std::optional<std::string_view> three_state{};
  long long width = 1;
};

// The state group of a cell (`ff` or `latch`) as read: its state names, its data
// expression (next_state or data_in) and its clock (clocked_on or enable).
struct LibStateFields {
  std::string_view group{};  // "ff" or "latch"
  std::vector<std::string_view> state_names{};
  std::optional<std::string_view> data{};
  std::optional<std::string_view> clock{};
};

// The one way to build a Library: both Liberty readers call it as they read, and it
// owns the copies of the names and values, the rules both syntaxes share (a later cell
// or pin of a name replaces the earlier one in its place, what makes a pin a clock,
// a library without cells is an error) and how a state group relays its data.
class LibertyBuilder {
 public:
  // `path` names the file in messages.
  explicit LibertyBuilder(std::string_view path) : path_(path) {}

  void set_library_name(std::string_view name) { lib_.name = std::string(name); }

  // Starts the cell `name`; its pins and state groups follow, then end_cell().
  void begin_cell(std::string_view name);
  void add_pin(std::string_view name, const LibPinFields& fields);
  // The cell's `ff` record, as the default syntax reads it. The last one counts.
  void set_ff(FfRecord ff) { cell_.ff = std::move(ff); }
  // The cell's state group, from which end_cell() works out its StateRelay (full
  // syntax). An `ff` group also gives the cell's ff record. The last one counts.
  void set_state_group(const LibStateFields& state);
  void end_cell();

  // One line of what the reader passed over, without "note: ".
  void add_note(std::string note) { lib_.notes.push_back(std::move(note)); }

  // The library read. Throws ReadError ("{path}: library '{name}' declares no cells")
  // when no cell was read.
  Library finish();

 private:
  std::string path_;
  Library lib_{};
  LibCell cell_{};
  std::optional<LibStateFields> state_{};  // views stay valid until end_cell()
};

}  // namespace tavrin
