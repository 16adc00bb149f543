/*
 * Turns the outcome that read_whole_file reports into either the filled buffer or a ReadError,
 * through one template shared by the string and the large-buffer reader.
 */
#include "readers/read_file.h"

#include "common/file_io.h"
#include "readers/read_error.h"

namespace tavrin {

std::string too_long_text() {
  // The shift divides by 2^30 and rounds down, so a limit of 4294967296 bytes prints as 4.
  return "more than " + std::to_string(MAX_STREAM_BYTES >> 30) +
         " GiB from a pipe or FIFO -- give a regular file";
}

std::string corrupt_compressed_text() {
  return "compressed data is corrupt or cut short";
}

namespace {

template <class Text>
Text read_text(const std::string& path) {
  using Kind = FileReadFailure::Kind;
  // Local to the call, so a throw below discards whatever was read before the failure.
  Text text;
  const FileReadFailure failed = read_whole_file(path, text);
  switch (failed.kind) {
    case Kind::None:
      return text;
    case Kind::Missing:
      throw ReadError(path + ": no such file");
    case Kind::Directory:
      throw ReadError(path + ": is a directory, not a file");
    case Kind::Device:
      throw ReadError(path + ": is a device, not a file");
    case Kind::TooLong:
      throw ReadError(path + ": " + too_long_text());
    case Kind::Corrupt:
      throw ReadError(path + ": " + corrupt_compressed_text());
    case Kind::CannotOpen:
      throw ReadError(path + ": cannot open: " + failed.reason());
    // Leaves the switch for the throw after it, which also catches a kind without a case here.
    case Kind::CannotRead:
      break;
  }
  throw ReadError(path + ": read error");
}

}  // namespace

std::string read_file(const std::string& path) { return read_text<std::string>(path); }

LargeText read_large_file(const std::string& path) { return read_text<LargeText>(path); }

}  // namespace tavrin
