#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/large_block.h"

namespace tavrin {

// Whether whole-file reads into a LargeText may map a regular file instead of copying
// it into fresh memory (read_whole_file). Off unless turned on: the command-line tools
// turn it on, the window does not (a mapped file cut short ends the process, see below).
void allow_mapped_reads(bool allowed);
bool mapped_reads_allowed();

// The regular file open as `fd`, of `size` bytes (not 0), mapped privately as a text:
// its bytes are the page cache's own until written (a write stays in this process),
// and at least one writable byte follows them (zero), so a NUL can end the text in
// place. nullopt when the file cannot be mapped; the caller then reads it.
//
// A file is mapped only while every page of it is readable. When another process cuts
// the file short meanwhile, reading a page it no longer has would end the process by
// SIGBUS; instead the files guarded by RemoveOnSignal are removed, standard error gets
// "{path}: the file was cut short while it was read -- another process changed it"
// (control characters escaped), and the process ends with status 1, as for any input
// that cannot be read.
std::optional<LargeText> map_file_text(int fd, std::size_t size, const std::string& path);

// The line the process ends with when the mapped file at `path` is cut short (without
// the line end).
std::string cut_short_message(const std::string& path);

}  // namespace tavrin
