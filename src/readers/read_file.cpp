#include "readers/read_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "readers/read_error.h"

namespace tavrin {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw ReadError(path + ": " + what);
}

}  // namespace

std::string read_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    fail(path, errno == ENOENT ? "no such file" : std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) fail(path, "is a directory, not a file");
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) fail(path, std::string("cannot open: ") + std::strerror(errno));
  std::string text;
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    text.resize(static_cast<std::size_t>(info.st_size));
    const std::size_t got = std::fread(text.data(), 1, text.size(), file.get());
    if (got < text.size()) {
      if (std::ferror(file.get())) fail(path, "read error");
      text.resize(got);  // the file shrank while being read
    }
  }
  // Anything beyond the size seen (a growing file, a pipe or device) is read in chunks.
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, got);
  if (std::ferror(file.get())) fail(path, "read error");
  return text;
}

}  // namespace tavrin
