#include "readers/read_file.h"

#include <sys/stat.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cerrno>
#include <cstdint>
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

void advise_huge_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
  if (bytes < 2 * HUGE_PAGE)
    return;
  const auto begin =
      (reinterpret_cast<std::uintptr_t>(data) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(HUGE_PAGE - 1);
  if (end > begin) {
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

std::string read_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    fail(path, errno == ENOENT ? "no such file" : std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode))
    fail(path, "is a directory, not a file");
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file)
    fail(path, std::string("cannot open: ") + std::strerror(errno));
  std::string text;
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    text.reserve(static_cast<std::size_t>(info.st_size));
    advise_huge_pages(text.data(), text.capacity());
    text.resize(static_cast<std::size_t>(info.st_size));
    const std::size_t got = std::fread(text.data(), 1, text.size(), file.get());
    if (got < text.size()) {
      if (std::ferror(file.get()))
        fail(path, "read error");
      text.resize(got);  // the file shrank while being read
    }
  }
  // Anything beyond the size seen (a growing file, a pipe or device) is read in chunks.
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
    text.append(chunk, got);
  if (std::ferror(file.get()))
    fail(path, "read error");
  return text;
}

}  // namespace tavrin
