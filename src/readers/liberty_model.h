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
};

// One cell: its pins in file order and, for a flip-flop, its ff record.
struct LibCell {
  std::string name{};
  OrderedMap<std::string, LibPin> pins{};
  std::optional<FfRecord> ff{};
};

// A library: its name (the parameter text of the `library` group, quotes kept) and its
// cells in file order. Callers may build one by hand from several parsed libraries.
struct Library {
  std::string name{};
  OrderedMap<std::string, LibCell> cells{};
};

}  // namespace tavrin
