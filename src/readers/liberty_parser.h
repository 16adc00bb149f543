#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ordered_map.h"
#include "common/syntax_mode.h"
#include "readers/liberty_model.h"
#include "readers/netlist_model.h"

namespace tavrin {

// Reads the functional subset of the Liberty file at `path`: the first top-level
// `library` group, its `cell` groups, their `pin` groups (direction, function, clock)
// and `ff` groups. Throws ReadError when the file cannot be read, on unbalanced braces
// ("unbalanced braces in .lib file"), without a top-level library group, or when the
// library declares no cells.
//
// With Syntax::full it also reads what real libraries write: quoted group names
// (`cell ("x")`, `pin ("A")`) and name lists (`pin (A, B)`) give plain names, `bus`
// groups give one pin as wide as their `bus_type` (a `type` group of the library or the
// cell), and `ff` and `latch` groups give each cell's StateRelay. Groups that still
// carry function but are not read (statetable, ff_bank, bundle, test_cell, ...) are
// counted in Library::notes, for the caller to show (each line after "note: "). A file
// that ends inside a group names the groups left open in its failure. Writes nothing.
Library parse_liberty_file(const std::string& path, Syntax syntax = Syntax::subset);

// Reads Liberty files on a thread of its own while the caller does other work (the
// netlist reader reads its netlist meanwhile). take(i) hands over the library of
// `paths[i]` read ahead, or throws what reading it threw; each is handed over once, a
// second take reads the file again. With `jobs` below 2, or no thread to be had, take
// reads the file when called. What a caller sees is what reading at the time of the call
// gives (the file read a little earlier): a failure of a library never taken is never
// seen. The destructor waits for the reading thread.
class LibertyReadAhead {
 public:
  LibertyReadAhead(std::span<const std::string> paths, Syntax syntax, unsigned jobs);
  ~LibertyReadAhead();
  LibertyReadAhead(const LibertyReadAhead&) = delete;
  LibertyReadAhead& operator=(const LibertyReadAhead&) = delete;

  Library take(std::size_t index);

 private:
  struct State;
  std::vector<std::string> paths_;
  Syntax syntax_;
  std::vector<bool> handed_over_;
  std::unique_ptr<State> state_{};
};

// Same as parse_liberty_file for a text already in memory; `path` is used in messages.
Library parse_liberty_text(std::string_view text,
                           std::string_view path,
                           Syntax syntax = Syntax::subset);

// Removes `//` line comments (to the line end, which stays) and `/* */` block comments,
// both replaced by nothing, in one left-to-right pass (whichever opener comes first).
// Quotes are not special: a `//` inside a quoted string starts a comment.
std::string strip_liberty_comments(std::string_view text);

// One port-only leaf module per cell of `lib`, in cell order: a width-1 port for each
// pin whose direction is exactly "input", "output" or "inout". The models view into
// `lib`, which must outlive them.
OrderedMap<std::string_view, NetlistModel> liberty_cells_to_modules(const Library& lib);

}  // namespace tavrin
