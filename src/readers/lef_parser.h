#pragma once

#include <string>

#include "readers/lef_model.h"

namespace tavrin {

// Reads the MACRO statements of the LEF file at `path` (compressed files too) into
// `library`: each macro's CLASS and SIZE. Everything else a LEF file holds (technology
// sections, LAYER, VIA, SITE, PIN and OBS geometry, properties, extensions) is passed
// over. Throws ReadError ("{path}: ...") when the file cannot be read, holds no LEF
// statement, has a MACRO without its END line, a SIZE that is not "width BY height" of
// two positive numbers, or a quoted string that does not end.
void read_lef_file(const std::string& path, LefLibrary& library);

// The same for LEF text in memory; `path` only names the source in messages.
void read_lef_text(std::string_view text, const std::string& path, LefLibrary& library);

}  // namespace tavrin
