#pragma once

#include <string_view>

#include "readers/netlist_model.h"

namespace tavrin::detail {

// Reads every module of the comment-free netlist `text` with full Verilog syntax into
// `nf.modules` (names view into `text`), and appends to `nf.notes` one line per module
// in which statements were passed over. Throws ReadError ("{path}: ...") when the text
// ends inside a module.
void read_modules_full(std::string_view text, std::string_view path, NetlistFile& nf);

}  // namespace tavrin::detail
