#pragma once

#include <string>
#include <string_view>

#include "common/syntax_mode.h"
#include "readers/def_model.h"

namespace tavrin {

// Reads the DEF file at `path` whole and returns its model: the DESIGN name, UNITS
// DISTANCE MICRONS, the two DIEAREA points and the COMPONENTS, PINS and NETS sections.
// Everything else is passed over, and a record that does not have the accepted form is
// absent from the model. Throws ReadError ("{path}: ...") when the file cannot be read,
// when DESIGN, UNITS or DIEAREA is missing, or when a number in an accepted record does
// not fit in 64 bits.
//
// With Syntax::full the records inside those sections are read as a DEF writer may write
// them: indented, with FIXED or COVER placement, with other attributes before or after
// the placement, pins with several ports (the first one's position), routed wires with
// '*' points, further points, vias, masks and rectangles, and a rectilinear DIEAREA (its
// bounding box). Whatever that reading still passes over is counted in `notes`; a
// COMPONENTS, PINS or NETS section without its END line throws ReadError.
//
// The sections of a large file are read on up to `jobs` threads (1: the calling thread
// only); the model is the same for every `jobs`.
DefFile parse_def_file(const std::string& path, Syntax syntax, unsigned jobs);
DefFile parse_def_file(const std::string& path, Syntax syntax = Syntax::subset);

// The same for DEF text already in memory; `path` only names the source in messages.
DefFile parse_def_text(std::string text,
                       const std::string& path,
                       Syntax syntax,
                       unsigned jobs);
DefFile parse_def_text(std::string text,
                       const std::string& path,
                       Syntax syntax = Syntax::subset);

// The threads the forms without `jobs` read on.
inline constexpr unsigned DEFAULT_DEF_READ_JOBS = 2;

}  // namespace tavrin
