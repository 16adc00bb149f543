#pragma once

#include <cstddef>
#include <string>

#include "common/large_block.h"

namespace tavrin {

// The whole content of the file at `path`, read in one go. Throws ReadError
// ("{path}: ...") when the path is missing, is a directory, or cannot be read.
std::string read_file(const std::string& path);

}  // namespace tavrin
