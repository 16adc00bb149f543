#pragma once

#include <string_view>

#include "readers/netlist_builder.h"

// The two syntaxes of the netlist reader, each reading text and building the model
// through a NetlistBuilder. Internal to the readers: callers go through
// readers/netlist_parser.h, which picks one by the syntax it is given.
namespace tavrin::detail {

// Reads every module of the comment-free netlist `text` in the default syntax (module
// blocks, one-name port and wire declarations, instances with named connections,
// `assign a = b;`), and adds one note naming what full syntax would have read. With
// `give_back`, the memory of the text is given back to the system as it is read (a
// large buffer of the caller's own). The text is read on one thread (reading a body in
// parts beside the builder was measured slower, the builder being the longer half); the
// builder may use threads of its own. Throws ReadError ("{path}: ...") for a bit number
// out of range.
void read_modules_subset(std::string_view text,
                         std::string_view path,
                         bool give_back,
                         NetlistBuilder& builder);

// Reads every module of the comment-free netlist `text` with full Verilog syntax, and
// adds one note per module in which statements were passed over; `give_back` as above.
// Throws ReadError ("{path}: ...") when the text ends inside a module.
void read_modules_full(std::string_view text,
                       std::string_view path,
                       bool give_back,
                       NetlistBuilder& builder);

}  // namespace tavrin::detail
