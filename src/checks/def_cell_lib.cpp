/*
 * Classifies cell types by the fixed table first and by name pattern otherwise, and tallies
 * components per type.
 */
#include "checks/def_cell_lib.h"

#include <string>

namespace tavrin {

const CellInfo* find_cell_info(std::string_view cell_type) {
  for (const CellInfo& cell : CELL_LIB) {
    if (cell.name == cell_type)
      return &cell;
  }
  return nullptr;
}

bool is_flop_cell(std::string_view cell_type) {
  if (const CellInfo* cell = find_cell_info(cell_type))
    return cell->is_flop;
  std::string upper(cell_type);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  // "FF" counts only at the end, so BUFFX2 is no flop, while sdffrx1 matches through "DFF".
  return upper.find("DFF") != std::string::npos || upper.ends_with("FF") ||
         upper.find("FLOP") != std::string::npos;
}

void CellTypeTable::count_components(const DefFile& d) {
  // Counts add to those already held, so a second call would double them.
  for (const Component& c : d.components) ++types_[number(c.cell_type)].components;
}

}  // namespace tavrin
