#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/file_io.h"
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

// One file's text, mapped for a process that must not end when the file is cut short
// (the window): read() maps a regular uncompressed file whatever allow_mapped_reads says
// (anything else is read as read_whole_file reads it), and a page the file loses while
// it is mapped reads as zeros instead. parse() then tells a text made of such zeros from
// a bad file.
class CheckedMapping {
 public:
  // As read_whole_file(path, text()).
  FileReadFailure read(const std::string& path);
  LargeText& text() { return text_; }
  // Whether the file lost a page of the text since read().
  bool cut_short() const;
  // Runs `use(text())` and returns what it returns. When the file was cut short
  // meanwhile, throws Error(cut_short_message(path)) instead, also where `use` threw.
  template <class Error, class Use>
  auto parse(const std::string& path, Use&& use) {
    try {
      auto result = use(text_);
      if (cut_short())
        throw Error(cut_short_message(path));
      return result;
    } catch (...) {
      if (cut_short())
        throw Error(cut_short_message(path));
      throw;
    }
  }

 private:
  LargeText text_{};
};

namespace detail {
// True on a thread while CheckedMapping::read reads.
bool checked_mapping_here();
}  // namespace detail

}  // namespace tavrin
