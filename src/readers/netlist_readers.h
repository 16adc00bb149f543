#pragma once

#include <string_view>

#include "readers/netlist_model.h"

namespace tavrin::detail {

// Reads every module of the comment-free netlist `text` with full Verilog syntax into
// `nf.modules`, and appends to `nf.notes` one line per module in which statements were
// passed over. The model keeps copies of its names (in `nf.storage`, the wires' in
// `nf.wire_storage`) and none of `text`; with `give_back`, the memory of the text is
// given back to the system as it is read (a large buffer of the caller's own). Throws
// ReadError ("{path}: ...") when the text ends inside a module.
void read_modules_full(std::string_view text,
                       std::string_view path,
                       NetlistFile& nf,
                       bool give_back);

}  // namespace tavrin::detail
