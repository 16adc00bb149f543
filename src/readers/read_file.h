#pragma once

#include <cstddef>
#include <string>

namespace tavrin {

// The whole content of the file at `path`, read in one go. Throws ReadError
// ("{path}: ...") when the path is missing, is a directory, or cannot be read.
std::string read_file(const std::string& path);

// Asks the system to back the not yet touched memory [data, data + bytes) with large
// pages where it can (fewer page faults when filling big buffers); a hint only, without
// effect where unsupported.
void advise_huge_pages(const void* data, std::size_t bytes);

}  // namespace tavrin
