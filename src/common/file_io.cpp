#include "common/file_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "common/large_block.h"

namespace tavrin {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

FileReadFailure failure(FileReadFailure::Kind kind, int error) {
  return {.kind = kind, .error = error};
}

}  // namespace

std::string FileReadFailure::reason() const { return std::strerror(error); }

template <class Text>
FileReadFailure read_whole_file(const std::string& path, Text& text) {
  using Kind = FileReadFailure::Kind;
  text.clear();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return failure(errno == ENOENT ? Kind::Missing : Kind::CannotOpen, errno);
  if (S_ISDIR(info.st_mode))
    return failure(Kind::Directory, EISDIR);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file)
    return failure(Kind::CannotOpen, errno);
  // Read straight into the text: one copy, sized from the file when it can be.
  std::size_t used = 0;
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    text.reserve(static_cast<std::size_t>(info.st_size) + 1);
    advise_huge_pages(text.data(), text.capacity());
    text.resize(static_cast<std::size_t>(info.st_size) + 1);
  }
  constexpr std::size_t MIN_ROOM = std::size_t{1} << 16;
  while (true) {
    if (used == text.size())
      text.resize(std::max(text.size() * 2, MIN_ROOM));
    const std::size_t got =
        std::fread(text.data() + used, 1, text.size() - used, file.get());
    used += got;
    if (got == 0)
      break;
  }
  text.resize(used);
  if (std::ferror(file.get()))
    return failure(Kind::CannotRead, errno);
  return {};
}

template FileReadFailure read_whole_file(const std::string&, std::string&);
template FileReadFailure read_whole_file(const std::string&, LargeText&);

AtomicFile::AtomicFile(std::string path, std::string_view noun, bool make_parents)
    : path_(std::move(path)), noun_(noun) {
  if (make_parents) {
    const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    std::error_code ec;
    if (!parent.empty())
      std::filesystem::create_directories(parent, ec);
  }
  // A name no user file is likely to have, so that none is overwritten or removed.
  std::random_device random;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", random());
  temp_ = path_ + suffix;
  file_ = std::fopen(temp_.c_str(), "wb");
  if (file_ == nullptr)
    fail(std::strerror(errno));
}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
    std::remove(temp_.c_str());
  }
}

void AtomicFile::fail(const std::string& reason) const {
  throw FileWriteError(path_ + ": cannot write" + noun_ + ": " + reason);
}

void AtomicFile::write(std::string_view chunk) {
  if (std::fwrite(chunk.data(), 1, chunk.size(), file_) != chunk.size())
    fail(std::strerror(errno));
}

void AtomicFile::commit() {
  const bool flushed = std::fflush(file_) == 0;
  const int error = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) {
    std::remove(temp_.c_str());
    fail(std::strerror(flushed ? errno : error));
  }
  std::error_code ec;
  std::filesystem::rename(temp_, path_, ec);
  if (ec) {
    std::remove(temp_.c_str());
    fail(ec.message());
  }
}

void commit_together(std::span<AtomicFile* const> files) {
  std::size_t done = 0;
  try {
    for (; done < files.size(); ++done) files[done]->commit();
  } catch (const FileWriteError&) {
    for (std::size_t i = 0; i < done; ++i) std::remove(files[i]->path().c_str());
    throw;
  }
}

void write_file_atomically(const std::string& path,
                           std::string_view text,
                           std::string_view noun) {
  AtomicFile file(path, noun);
  file.write(text);
  file.commit();
}

}  // namespace tavrin
