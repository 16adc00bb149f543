#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "common/name_index.h"

namespace tavrin {

// One MACRO of a LEF library: what the DEF viewer needs of a cell.
struct LefMacro {
  std::string name{};
  std::string
      cell_class{};  // the CLASS words as written ("CORE", "CORE TIEHIGH"); may be empty
  double width_um = 0.0;  // SIZE width BY height, microns
  double height_um = 0.0;
  bool has_size = false;  // whether the MACRO has a SIZE statement
};

// The macros of one or more LEF files by name, in the order first read. A macro read
// again (a later file, or twice in one) replaces the earlier one and keeps its place.
class LefLibrary {
  auto key_at() const {
    return [this](std::uint32_t i) { return std::string_view(macros_[i].name); };
  }

 public:
  void add(LefMacro macro) {
    const auto next = static_cast<std::uint32_t>(macros_.size());
    const std::uint32_t found = index_.find_or_insert(macro.name, next, key_at());
    if (found == NameIndex::NOT_FOUND) {
      macros_.push_back(std::move(macro));
    } else {
      macros_[found] = std::move(macro);
    }
  }
  // The macro named `name` (exact, case-sensitive), or nullptr.
  const LefMacro* find(std::string_view name) const {
    const std::uint32_t i = index_.find(name, key_at());
    return i == NameIndex::NOT_FOUND ? nullptr : &macros_[i];
  }
  std::size_t size() const { return macros_.size(); }
  bool empty() const { return macros_.empty(); }
  auto begin() const { return macros_.begin(); }
  auto end() const { return macros_.end(); }

 private:
  std::deque<LefMacro> macros_{};
  NameIndex index_{};
};

}  // namespace tavrin
