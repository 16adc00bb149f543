#pragma once

#include <cstddef>
#include <string>

#include "common/large_block.h"

namespace tavrin {

// The message for a pipe or FIFO input longer than the stream limit of
// read_whole_file, without the leading "{path}: ".
std::string too_long_text();

// The message for a compressed input whose data is damaged or cut short, without the
// leading "{path}: ".
std::string corrupt_compressed_text();

// The whole content of the file at `path`, read in one go (inflated when the file is
// compressed). Throws ReadError ("{path}: ...") when the path is missing, is a directory
// or a device, is a pipe beyond the stream limit, is compressed data that is corrupt or
// cut short, or cannot be read.
std::string read_file(const std::string& path);
// The same, into a buffer that is not zero-filled before the read (large inputs).
LargeText read_large_file(const std::string& path);

}  // namespace tavrin
