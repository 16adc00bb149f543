#pragma once

#include <string>
#include <string_view>

#include "readers/def_model.h"

namespace tavrin {

// One MACRO of a LEF library: what the DEF viewer needs of a cell.
struct LefMacro {
  std::string name{};
  // The CLASS words as written ("CORE", "CORE TIEHIGH"); empty without CLASS.
  std::string cell_class{};
  double width_um = 0.0;  // SIZE width BY height, microns
  double height_um = 0.0;
  bool has_size = false;  // whether the MACRO has a SIZE statement
};

inline std::string_view record_name(const LefMacro& m) { return m.name; }

// The macros of one or more LEF files by name, in the order first read. A macro read
// again (a later file, or twice in one) replaces the earlier one and keeps its place.
using LefLibrary = DefMap<LefMacro>;

}  // namespace tavrin
