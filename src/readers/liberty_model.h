#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/ordered_map.h"

namespace tavrin {

// The functional subset of a Liberty library: plain records owning their text.

// The `ff` group of a clocked state element.
struct FfRecord {
  std::vector<std::string> state_names{};   // e.g. "IQ", "IQN"
  std::optional<std::string> next_state{};  // data input expression, e.g. "D"
  std::optional<std::string> clocked_on{};  // clock pin, e.g. "CK"
};

// One pin of a cell. `direction` is the attribute as written ("input", "output",
// "inout" or anything else); `function` is the boolean function without its quotes.
struct LibPin {
  std::string name{};
  std::optional<std::string> direction{};
  std::optional<std::string> function{};
  bool is_clock = false;  // the `clock` attribute reads "true" in any letter case
  long long width = 1;    // bits of a `bus` pin read in full syntax; 1 otherwise
  // The `three_state` attribute (the enable condition of a tristate output), read in
  // full syntax only.
  std::optional<std::string> three_state{};
};

// One output pin of a flip-flop or latch that shows its stored state, and whether it
// shows the data input inverted.
struct StateOutput {
  std::string pin{};
  bool inverting = false;
};

// How a flip-flop or latch relays its data, worked out in full syntax from its `ff` or
// `latch` group, the group's next_state (or data_in) and the functions of its output
// pins. `data_in` is absent when the data expression names no single input pin (a scan
// or enable flop); `outputs` lists, in pin order, every output pin whose function is a
// state name or its inversion.
struct StateRelay {
  std::string group{};  // "ff" or "latch"
  std::optional<std::string> data_in{};
  std::optional<std::string> clock{};  // clocked_on (ff) or enable (latch)
  std::vector<StateOutput> outputs{};
};

// One cell: its pins in file order and, for a flip-flop, its ff record.
struct LibCell {
  std::string name{};
  OrderedMap<std::string, LibPin> pins{};
  std::optional<FfRecord> ff{};
  std::optional<StateRelay> state{};  // full syntax only
};

// A library: its name (the parameter text of the `library` group, quotes kept) and its
// cells in file order. Callers may build one by hand from several parsed libraries.
struct Library {
  std::string name{};
  OrderedMap<std::string, LibCell> cells{};
  // What full syntax still passed over, one line each ("{path}: 3 statetable group(s)
  // skipped: ..."); always empty in the default syntax.
  std::vector<std::string> notes{};
};

}  // namespace tavrin
