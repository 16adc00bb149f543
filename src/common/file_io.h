#pragma once

#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin {

// Why a whole-file read failed; `error` is the errno value where one applies.
struct FileReadFailure {
  enum class Kind { None, Missing, Directory, CannotOpen, CannotRead };
  Kind kind = Kind::None;
  int error = 0;

  explicit operator bool() const { return kind != Kind::None; }
  // The system's text for `error` ("No such file or directory", ...).
  std::string reason() const;
};

// Reads the whole file at `path` into `text` (std::string or LargeText), sized from the
// file where it can be and read in chunks beyond that (pipes, growing files). Each
// reader turns a failure into its own message.
template <class Text>
FileReadFailure read_whole_file(const std::string& path, Text& text);

// A file that cannot be written: what() is "{path}: cannot write{noun}: {reason}".
class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes a file whole: the text goes to a temporary file beside `path`, which then
// replaces `path` on commit(), so a failed run never leaves a file that looks complete;
// a file never committed leaves nothing behind. `noun` names the file in messages
// ("" gives "{path}: cannot write: ...", " file" gives "{path}: cannot write file:
// ..."). With `make_parents`, missing parent folders are made first.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path,
                      std::string_view noun = "",
                      bool make_parents = false);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& path() const { return path_; }
  // Appends `chunk`; throws FileWriteError.
  void write(std::string_view chunk);
  // Puts the file in place; throws FileWriteError.
  void commit();
  // Throws FileWriteError for this file with `reason`.
  [[noreturn]] void fail(const std::string& reason) const;

 private:
  std::string path_{};
  std::string noun_{};
  std::string temp_{};
  std::FILE* file_ = nullptr;
};

// Puts `files` in place together: when one cannot be, those already in place are
// removed again, so a failed run leaves none of them. Throws FileWriteError.
void commit_together(std::span<AtomicFile* const> files);

// Writes `text` to `path` as one AtomicFile. Throws FileWriteError.
void write_file_atomically(const std::string& path,
                           std::string_view text,
                           std::string_view noun = "");

}  // namespace tavrin
