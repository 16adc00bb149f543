#pragma once

#include <cstddef>
#include <string>

#include "common/large_block.h"

namespace tavrin {

// The message for a pipe or FIFO input longer than the stream limit of
// read_whole_file, without the leading "{path}: ".
std::string too_long_text();

// The whole content of the file at `path`, read in one go. Throws ReadError
// ("{path}: ...") when the path is missing, is a directory or a device, is a pipe
// beyond the stream limit, or cannot be read.
std::string read_file(const std::string& path);
// The same, into a buffer that is not zero-filled before the read (large inputs).
LargeText read_large_file(const std::string& path);

}  // namespace tavrin
