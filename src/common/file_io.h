#pragma once

#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/interrupt_cleanup.h"

namespace tavrin {

// Why a whole-file read failed; `error` is the errno value where one applies.
struct FileReadFailure {
  // Device: a character or block device (a terminal, /dev/zero, ...), never read.
  // TooLong: a pipe or FIFO that gave more than the limit of read_whole_file.
  // Corrupt: a compressed file whose data is damaged or ends before its last member.
  enum class Kind {
    None,
    Missing,
    Directory,
    Device,
    CannotOpen,
    CannotRead,
    TooLong,
    Corrupt
  };
  Kind kind = Kind::None;
  int error = 0;

  explicit operator bool() const { return kind != Kind::None; }
  // The system's text for `error` ("No such file or directory", ...).
  std::string reason() const;
};

// The most a pipe or FIFO given as an input may hold (a regular file has no limit).
inline constexpr std::size_t MAX_STREAM_BYTES = std::size_t{4} << 30;

// Reads the whole file at `path` into `text` (std::string or LargeText), sized from the
// file where it can be and read in blocks beyond that (pipes, growing files). A file
// that starts with the gzip magic bytes, whatever its name, is inflated as it is read:
// the text is then what it holds (all of its members, one after the other). The file
// is read, never mapped, so a plain file cut short by another process only ends the text
// early. Devices are refused (their text need not end: /dev/zero, a terminal); from a
// pipe or FIFO at most `max_stream_bytes` are taken (inflated, for a compressed one),
// and memory is never taken for more. Each reader turns a failure into its own message.
template <class Text>
FileReadFailure read_whole_file(const std::string& path,
                                Text& text,
                                std::size_t max_stream_bytes = MAX_STREAM_BYTES);

// A file that cannot be written: what() is "{path}: cannot write{noun}: {reason}".
class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes a file whole: the text goes to a temporary file beside the file, which then
// replaces it on commit(), so a failed run never leaves a file that looks complete; a
// file never committed leaves nothing behind. A symbolic link is followed and its
// target written that way (the link stays). A target that exists but is not a regular
// file (a device, a FIFO) is written in place instead, never replaced; /dev/stdout,
// /dev/stderr and /dev/fd/N are written through that open descriptor. A missing folder
// is never made: the file then cannot be written. `noun` names the file in messages
// ("" gives "{path}: cannot write: ...", " file" gives "{path}: cannot write file:
// ..."), always with `path` as given. The temporary file is removed when the process is
// stopped by SIGINT, SIGTERM or SIGHUP (RemoveOnSignal).
class AtomicFile {
 public:
  explicit AtomicFile(std::string path, std::string_view noun = "");
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& path() const { return path_; }
  // The file written: `path` with symbolic links followed.
  const std::string& target() const { return target_; }
  // True when the target is written in place (a device, a FIFO): the text reaches it as
  // it is written, and commit() only flushes it.
  bool in_place() const { return temp_.empty(); }
  // Appends `chunk`; throws FileWriteError.
  void write(std::string_view chunk);
  // Puts the file in place; throws FileWriteError.
  void commit();
  // Completes the temporary file (flushes and closes it) without putting it in place;
  // does nothing the second time. Throws FileWriteError (the temporary file is gone).
  void finish();
  // Throws FileWriteError for this file with `reason`.
  [[noreturn]] void fail(const std::string& reason) const;

 private:
  std::string path_{};
  std::string noun_{};
  std::string target_{};  // `path_` with symbolic links followed
  std::string temp_{};    // empty when written in place
  std::FILE* file_ = nullptr;
  bool temp_exists_ = false;  // `temp_` is on disk and not yet in place
  RemoveOnSignal cleanup_{};  // guards `temp_` while it exists

  // Removes the temporary file.
  void drop_temp();
  // Notes that the temporary file is now the file itself.
  void placed();

  friend void commit_together(std::span<AtomicFile* const> files, unsigned jobs);
};

// `path` with its symbolic links followed as far as they lead (a dangling link gives the
// path of the missing file it names).
std::string followed_path(const std::string& path);

// True when `path` names an existing file that is not a regular file, after following
// symbolic links: such a file is written in place by AtomicFile.
bool is_written_in_place(const std::string& path);

// Puts `files` in place together: every one is finished first, and when one cannot be
// put in place, those already put in place are undone: a file that existed before is
// restored as it was (through a symbolic link too), one that did not is removed again.
// Files written in place are left as they are. A stopping signal meanwhile waits until
// all are in place (SignalsDeferred). With `jobs` 2 or more, the files replaced are
// removed at the end on up to that many threads side by side. Throws FileWriteError.
void commit_together(std::span<AtomicFile* const> files, unsigned jobs = 1);

// Writes `text` to `path` as one AtomicFile. Throws FileWriteError.
void write_file_atomically(const std::string& path,
                           std::string_view text,
                           std::string_view noun = "");

}  // namespace tavrin
