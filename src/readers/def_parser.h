#pragma once

#include <string>
#include <string_view>

#include "readers/def_model.h"

namespace tavrin {

// Reads the DEF file at `path` whole and returns its model: the DESIGN name, UNITS
// DISTANCE MICRONS, the two DIEAREA points and the COMPONENTS, PINS and NETS sections.
// Everything else is passed over, and a record that does not have the accepted form is
// absent from the model. Throws ReadError ("{path}: ...") when the file cannot be read,
// when DESIGN, UNITS or DIEAREA is missing, or when a number in an accepted record does
// not fit in 64 bits.
DefFile parse_def_file(const std::string& path);

// The same for DEF text already in memory; `path` only names the source in messages.
DefFile parse_def_text(std::string text, const std::string& path);

}  // namespace tavrin
