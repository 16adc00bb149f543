#include "common/file_io.h"

#include <sys/stat.h>
#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <type_traits>
#include <vector>

#include "common/large_block.h"
#include "common/mapped_file.h"
#include "common/parallel.h"
#include "common/utf8_path.h"

namespace tavrin {

namespace {

// The file system calls of this unit, on UTF-8 paths: the system's own on POSIX
// systems; on Windows the wide calls, with the POSIX rules where a caller relies on
// them (a rename replaces its target).

// What a path names, the system following symbolic links unless told not to.
struct PathStatus {
  enum class Type { None, Regular, Directory, Device, Other };  // Other: a FIFO, socket
  Type type = Type::None;
  int error = 0;           // errno value when the type is None
  std::uint64_t size = 0;  // bytes of a regular file
};

#ifdef _WIN32

// The errno value closest to a Windows error.
int errno_for(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    default:
      return EIO;
  }
}

// A path under a regular file reads "not found" on Windows; it says why as POSIX
// systems do.
int missing_or_not_folder(const std::string& path, int error) {
  if (error != ENOENT)
    return error;
  const std::filesystem::path parent = path_from_utf8(path).parent_path();
  if (parent.empty())
    return error;
  const DWORD attributes = GetFileAttributesW(parent.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return ENOTDIR;
  return error;
}

// Windows has no links for a caller to tell apart here: both forms follow them.
PathStatus path_status(const std::string& path, bool /*follow_links*/ = true) {
  PathStatus status;
  const HANDLE handle =
      CreateFileW(widen_utf8(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    status.error = missing_or_not_folder(path, errno_for(GetLastError()));
    return status;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      status.type = PathStatus::Type::Device;  // NUL, CON, COM1, ...
      break;
    case FILE_TYPE_DISK:
      if (!GetFileInformationByHandle(handle, &info)) {
        status.error = errno_for(GetLastError());
      } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status.type = PathStatus::Type::Directory;
      } else {
        status.type = PathStatus::Type::Regular;
        status.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
      }
      break;
    default:
      status.type = PathStatus::Type::Other;  // a named pipe
      break;
  }
  CloseHandle(handle);
  return status;
}

std::FILE* open_path(const std::string& path, const wchar_t* mode) {
  std::FILE* file = _wfopen(widen_utf8(path).c_str(), mode);
  if (file == nullptr)
    errno = missing_or_not_folder(path, errno);
  return file;
}

void remove_path(const std::string& path) { _wremove(widen_utf8(path).c_str()); }

// Moves `from` to `to`, replacing a file there in one step. Returns 0 or the errno value.
int rename_path(const std::string& from, const std::string& to) {
  if (MoveFileExW(widen_utf8(from).c_str(), widen_utf8(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return errno_for(GetLastError());
}

// A second name `link` of the file `target`. Returns 0 or the errno value.
int link_path(const std::string& target, const std::string& link) {
  if (CreateHardLinkW(widen_utf8(link).c_str(), widen_utf8(target).c_str(), nullptr))
    return 0;
  return errno_for(GetLastError());
}

#else

PathStatus path_status(const std::string& path, bool follow_links = true) {
  struct stat info {};
  PathStatus status;
  if ((follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
    status.error = errno;
  } else if (S_ISREG(info.st_mode)) {
    status.type = PathStatus::Type::Regular;
    status.size = static_cast<std::uint64_t>(info.st_size);
  } else if (S_ISDIR(info.st_mode)) {
    status.type = PathStatus::Type::Directory;
  } else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    status.type = PathStatus::Type::Device;
  } else {
    status.type = PathStatus::Type::Other;
  }
  return status;
}

std::FILE* open_path(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

void remove_path(const std::string& path) { std::remove(path.c_str()); }

int rename_path(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int link_path(const std::string& target, const std::string& link) {
  return ::link(target.c_str(), link.c_str()) == 0 ? 0 : errno;
}

#endif

// Swaps the files named `a` and `b` in one step, where the system offers it (Linux);
// returns 0 or the errno value (ENOSYS where it is not offered).
int exchange_paths(const std::string& a, const std::string& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0
             ? 0
             : errno;
#else
  (void)a;
  (void)b;
  return ENOSYS;
#endif
}

#ifdef _WIN32
#define TAVRIN_FILE_MODE(text) L##text
#else
#define TAVRIN_FILE_MODE(text) text
#endif

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

FileReadFailure failure(FileReadFailure::Kind kind, int error) {
  return {.kind = kind, .error = error};
}

// Fills a text as a file is read: first the room the text was given (a regular file's
// size, or what a compressed file says it inflates to), then blocks of their own, which
// join the text at the end. The text is never copied to grow it while reading, and at
// no time is room made for more than `limit` + 1 bytes.
template <class Text>
class TextFill {
 public:
  TextFill(Text& text, std::size_t limit)
      : text_(text), room_limit_(limit == SIZE_MAX ? limit : limit + 1) {}

  // Gives the text room for `bytes`, taken up step by step as it fills, so that an
  // expected size costs no memory before it is reached.
  void expect(std::size_t bytes) {
    text_.reserve(std::min(bytes, room_limit_));
    advise_huge_pages(text_.data(), text_.capacity());
  }

  // Where the next bytes go: at least one byte, or none when `limit` + 1 bytes are held.
  std::span<char> room() {
    if (blocks_.empty()) {
      if (used_ == text_.size() && text_.size() < text_.capacity())
        text_.resize(text_.size() + std::min(text_.capacity() - text_.size(), STEP));
      if (used_ < text_.size())
        return {text_.data() + used_, text_.size() - used_};
    } else if (blocks_.back().used < blocks_.back().size) {
      Block& last = blocks_.back();
      return {last.data.get() + last.used, last.size - last.used};
    }
    const std::size_t size =
        std::min(std::clamp(used_, MIN_BLOCK, MAX_BLOCK), room_limit_ - used_);
    if (size == 0)
      return {};
    blocks_.push_back({.data = std::unique_ptr<char[]>(new char[size]), .size = size});
    return {blocks_.back().data.get(), size};
  }

  // True when more than `limit` bytes were written.
  bool over_limit() const { return used_ == room_limit_; }

  // Counts `bytes` written at the start of the room last given.
  void wrote(std::size_t bytes) {
    used_ += bytes;
    if (!blocks_.empty())
      blocks_.back().used += bytes;
  }

  // Makes the text what was written, freeing each block once it is joined.
  void finish() {
    if (blocks_.empty()) {
      text_.resize(used_);
      return;
    }
    text_.reserve(used_);
    for (Block& b : blocks_) {
      text_.insert(text_.end(), b.data.get(), b.data.get() + b.used);
      b.data.reset();
    }
  }

 private:
  static constexpr std::size_t STEP = std::size_t{64} << 20;
  static constexpr std::size_t MIN_BLOCK = std::size_t{64} << 10;
  static constexpr std::size_t MAX_BLOCK = std::size_t{64} << 20;

  struct Block {
    std::unique_ptr<char[]> data{};
    std::size_t size = 0;
    std::size_t used = 0;
  };

  Text& text_;
  std::size_t room_limit_;
  std::size_t used_ = 0;
  std::vector<Block> blocks_{};
};

// The gzip magic bytes a compressed file starts with.
constexpr unsigned char GZIP_MAGIC[2] = {0x1f, 0x8b};
// Deflate turns each input byte into at most this many bytes.
constexpr std::size_t MAX_INFLATE_RATIO = 1032;

// What the compressed regular file of `file_bytes` bytes says it inflates to: the size
// its last member ends with (modulo 2^32, so the smallest such size not below the file's
// own), never more than deflate can make of the file.
std::size_t inflated_size_hint(const std::string& path, std::size_t file_bytes) {
  constexpr std::size_t MIN_GZIP_BYTES = 18;  // header and trailer
  if (file_bytes < MIN_GZIP_BYTES)
    return file_bytes;
  std::ifstream file(path_from_utf8(path), std::ios::binary);
  unsigned char tail[4];
  if (!file.seekg(-4, std::ios::end) || !file.read(reinterpret_cast<char*>(tail), 4))
    return file_bytes;
  std::uint64_t size =
      tail[0] | tail[1] << 8 | tail[2] << 16 | static_cast<std::uint64_t>(tail[3]) << 24;
  while (size < file_bytes) size += std::uint64_t{1} << 32;
  return static_cast<std::size_t>(std::min<std::uint64_t>(
      size, static_cast<std::uint64_t>(file_bytes) * MAX_INFLATE_RATIO));
}

struct Inflater {
  Inflater() : ok(inflateInit2(&z, 16 + MAX_WBITS) == Z_OK) {}
  ~Inflater() {
    if (ok)
      inflateEnd(&z);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  z_stream z{};
  bool ok;
};

// Inflates the gzip members of `file` into `fill`; the first `head_bytes` bytes of the
// file were already read into `head`. Members follow one another (as `gzip -c a b`
// writes them); anything else after a member is corrupt.
template <class Text>
FileReadFailure inflate_file(std::FILE* file,
                             const unsigned char* head,
                             std::size_t head_bytes,
                             TextFill<Text>& fill) {
  using Kind = FileReadFailure::Kind;
  constexpr std::size_t IN_BYTES = std::size_t{1} << 18;
  Inflater inflater;
  if (!inflater.ok)
    throw std::bad_alloc();
  z_stream& z = inflater.z;
  const std::unique_ptr<unsigned char[]> in(new unsigned char[IN_BYTES]);
  std::memcpy(in.get(), head, head_bytes);
  z.next_in = in.get();
  z.avail_in = static_cast<uInt>(head_bytes);
  bool in_member = true;
  while (true) {
    if (z.avail_in == 0) {
      const std::size_t got = std::fread(in.get(), 1, IN_BYTES, file);
      if (got == 0) {
        if (std::ferror(file))
          return failure(Kind::CannotRead, errno);
        return in_member ? failure(Kind::Corrupt, EILSEQ) : FileReadFailure{};
      }
      z.next_in = in.get();
      z.avail_in = static_cast<uInt>(got);
    }
    if (!in_member) {
      inflateReset(&z);
      in_member = true;
    }
    const std::span<char> room = fill.room();
    if (room.empty())
      return failure(Kind::TooLong, EFBIG);
    const uInt out_bytes =
        static_cast<uInt>(std::min<std::size_t>(room.size(), UINT_MAX));
    z.next_out = reinterpret_cast<Bytef*>(room.data());
    z.avail_out = out_bytes;
    const int status = inflate(&z, Z_NO_FLUSH);
    fill.wrote(out_bytes - z.avail_out);
    if (status == Z_STREAM_END) {
      in_member = false;
    } else if (status == Z_MEM_ERROR) {
      throw std::bad_alloc();
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      return failure(Kind::Corrupt, EILSEQ);
    }
  }
}

// Maps the regular file open as `file` into `text` when it can be mapped and is not
// compressed; false (and `text` untouched) otherwise. Mapping instead of reading: the
// text is the page cache's pages, where a read copies them into fresh memory that the
// system must first clear (on large inputs as much time as the reading proper).
bool map_plain_file(std::FILE* file, const std::string& path, LargeText& text) {
#ifdef __linux__
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
    return false;
  std::optional<LargeText> mapped =
      map_file_text(::fileno(file), static_cast<std::size_t>(info.st_size), path);
  if (!mapped || (mapped->size() >= sizeof GZIP_MAGIC &&
                  std::memcmp(mapped->data(), GZIP_MAGIC, sizeof GZIP_MAGIC) == 0))
    return false;
  text = std::move(*mapped);
  return true;
#else
  (void)file;
  (void)path;
  (void)text;
  return false;
#endif
}

}  // namespace

std::string FileReadFailure::reason() const { return std::strerror(error); }

template <class Text>
FileReadFailure read_whole_file(const std::string& path,
                                Text& text,
                                std::size_t max_stream_bytes) {
  using Kind = FileReadFailure::Kind;
  text.clear();
  const PathStatus status = path_status(path);
  using Type = PathStatus::Type;
  if (status.type == Type::None)
    return failure(status.error == ENOENT ? Kind::Missing : Kind::CannotOpen,
                   status.error);
  if (status.type == Type::Directory)
    return failure(Kind::Directory, EISDIR);
  if (status.type == Type::Device)
    return failure(Kind::Device, ENODEV);
  std::unique_ptr<std::FILE, FileCloser> file(open_path(path, TAVRIN_FILE_MODE("rb")));
  if (!file)
    return failure(Kind::CannotOpen, errno);
  const bool regular = status.type == Type::Regular;
  const std::size_t file_bytes = regular ? static_cast<std::size_t>(status.size) : 0;
  if constexpr (std::is_same_v<Text, LargeText>) {
    if (regular && (mapped_reads_allowed() || detail::checked_mapping_here()) &&
        map_plain_file(file.get(), path, text))
      return {};
  }
  TextFill<Text> fill(text, regular ? SIZE_MAX : max_stream_bytes);
  unsigned char head[sizeof GZIP_MAGIC];
  const std::size_t head_bytes = std::fread(head, 1, sizeof head, file.get());
  FileReadFailure failed{};
  if (head_bytes == sizeof head && std::memcmp(head, GZIP_MAGIC, sizeof head) == 0) {
    if (regular)
      fill.expect(inflated_size_hint(path, file_bytes) + 1);
    failed = inflate_file(file.get(), head, head_bytes, fill);
  } else {
    // Read straight into the text: one copy, sized from the file when it can be.
    if (regular && file_bytes > 0)
      fill.expect(file_bytes + 1);
    std::span<char> room = fill.room();
    if (room.size() < head_bytes)
      return failure(Kind::TooLong, EFBIG);
    std::memcpy(room.data(), head, head_bytes);
    fill.wrote(head_bytes);
    while (!std::ferror(file.get()) && !std::feof(file.get())) {
      room = fill.room();
      if (room.empty()) {
        failed = failure(Kind::TooLong, EFBIG);
        break;
      }
      fill.wrote(std::fread(room.data(), 1, room.size(), file.get()));
    }
    if (!failed && std::ferror(file.get()))
      failed = failure(Kind::CannotRead, errno);
  }
  if (!failed && fill.over_limit())
    failed = failure(Kind::TooLong, EFBIG);
  if (failed) {
    text.clear();
    return failed;
  }
  fill.finish();
  return {};
}

template FileReadFailure read_whole_file(const std::string&, std::string&, std::size_t);
template FileReadFailure read_whole_file(const std::string&, LargeText&, std::size_t);

namespace {

// `path` with its symbolic links followed as far as they lead (a dangling link gives the
// missing file it names); `error` is set when the chain does not end.
std::string follow_links(const std::string& path, int& error) {
  constexpr int MAX_LINKS = 40;
  std::filesystem::path current = path_from_utf8(path);
  for (int i = 0; i < MAX_LINKS; ++i) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, ec)))
      return path_to_utf8(current);
    if (current.string().starts_with("/proc/"))
      return path_to_utf8(current);  // followed by the system only (pipe:[...], ...)
    const std::filesystem::path next = std::filesystem::read_symlink(current, ec);
    if (ec) {
      error = ec.value();
      return path_to_utf8(current);
    }
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  error = ELOOP;
  return path_to_utf8(current);
}

// True when `path` is written in place: it exists (the system following every link,
// also those of /proc/self/fd such as /dev/stdout, which may name a pipe) and is not a
// regular file, or the links lead through /proc/ (an open file of some process, which
// a rename would not reach).
bool in_place_target(const std::string& path, const std::string& target) {
  const PathStatus status = path_status(path);
  if (status.type == PathStatus::Type::None)
    return false;
  return status.type != PathStatus::Type::Regular || target.starts_with("/proc/");
}

// A write beyond the file size limit (ulimit -f) then fails with EFBIG and is reported
// like any other write failure, instead of ending the process with a partial file.
void ignore_file_size_signal() {
#ifdef SIGXFSZ
  static const bool done = [] {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
      std::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)done;
#endif
}

// The descriptor a path such as /dev/stdout or /dev/fd/3 names, or -1. Such a file is
// written through a copy of that descriptor, as a shell does, so that it shares its
// offset and is not cut short (opening the path anew would truncate a redirected file).
int named_descriptor(const std::string& path) {
  if (path == "/dev/stdout")
    return 1;
  if (path == "/dev/stderr")
    return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.starts_with(prefix) && path.size() > prefix.size()) {
      int fd = 0;
      const char* digits = path.c_str() + prefix.size();
      const auto [end, ec] = std::from_chars(digits, path.c_str() + path.size(), fd);
      if (ec == std::errc() && end == path.c_str() + path.size())
        return fd;
    }
  }
  return -1;
}

// ".{8 hex digits}.{extension}": a name no user file is likely to have, so that none
// is overwritten or removed.
std::string unique_suffix(std::string_view extension) {
  static std::random_device random;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x.", random());
  return suffix + std::string(extension);
}

// Puts `temp` in the place of `target`, replacing it in one step. Returns 0 or the
// errno value.
int replace_file(const std::string& temp, const std::string& target) {
  return rename_path(temp, target);
}

// The file a target held before it was replaced, kept under `path` until the set it
// belongs to is complete: a second name of it (a hard link), or, on a file system
// without hard links, the file itself moved aside (`moved`). `path` is empty when there
// was no file; `target` names where it goes back.
struct KeptFile {
  std::string path{};
  std::string target{};
  bool moved = false;
};

// Keeps the regular file at `target`, if any; `error` is set when it cannot be kept.
KeptFile keep_old_file(const std::string& target, int& error) {
  if (path_status(target, false).type != PathStatus::Type::Regular)
    return {.target = target};
  constexpr int ATTEMPTS = 8;
  for (int i = 0; i < ATTEMPTS; ++i) {
    std::string kept = target + unique_suffix("old");
    error = link_path(target, kept);
    if (error == 0)
      return {.path = std::move(kept), .target = target};
    if (error == EEXIST)
      continue;
    error = rename_path(target, kept);
    if (error == 0)
      return {.path = std::move(kept), .target = target, .moved = true};
    break;
  }
  return {.target = target};
}

// Undoes keep_old_file when its target was not replaced after all.
void forget_old_file(const KeptFile& old) {
  if (old.path.empty())
    return;
  if (old.moved)
    rename_path(old.path, old.target);
  else
    remove_path(old.path);
}

// Puts the kept file back in the place of what replaced it, or removes what was put
// where there was no file.
void restore_old_file(const KeptFile& old) {
  if (old.path.empty())
    remove_path(old.target);
  else
    rename_path(old.path, old.target);
}

// Puts `temp` in the place of `target` in one step, keeping the file it replaces as
// keep_old_file does; `error` is set when it cannot. Where two names can be swapped in
// one step, the old file simply takes the temporary name. Why: a rename over an
// existing file makes ext4 start writing the new file's data out at once, on the
// calling thread (its safeguard for files replaced by rename), which for reports of
// hundreds of megabytes takes tens of milliseconds; a swap does not.
KeptFile replace_keeping_old(const std::string& temp,
                             const std::string& target,
                             int& error) {
  if (path_status(target, false).type == PathStatus::Type::Regular &&
      exchange_paths(temp, target) == 0) {
    error = 0;
    return {.path = temp, .target = target, .moved = true};
  }
  KeptFile old = keep_old_file(target, error);
  if (error == 0) {
    error = replace_file(temp, target);
    if (error != 0)
      forget_old_file(old);
  }
  return old;
}

}  // namespace

std::string followed_path(const std::string& path) {
  int error = 0;
  return follow_links(path, error);
}

bool is_written_in_place(const std::string& path) {
  int error = 0;
  const std::string target = follow_links(path, error);
  return error == 0 && in_place_target(path, target);
}

AtomicFile::AtomicFile(std::string path, std::string_view noun)
    : path_(std::move(path)), noun_(noun) {
  ignore_file_size_signal();
  int error = 0;
  target_ = follow_links(path_, error);
  if (error != 0)
    fail(std::strerror(error));
  if (in_place_target(path_, target_)) {
    if (path_status(path_).type == PathStatus::Type::Directory)
      fail(std::strerror(EISDIR));
    // A device or FIFO: written in place (a FIFO waits here for its reader).
    const int fd = named_descriptor(path_);
    if (fd >= 0) {
      const int copy = ::dup(fd);
      file_ = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
      if (file_ == nullptr) {
        const int error = errno;
        if (copy >= 0)
          ::close(copy);
        fail(std::strerror(error));
      }
      return;
    }
    file_ = open_path(path_, TAVRIN_FILE_MODE("wb"));
    if (file_ == nullptr)
      fail(std::strerror(errno));
    return;
  }
  temp_ = target_ + unique_suffix("tmp");
  cleanup_ = RemoveOnSignal(temp_);
  file_ = open_path(temp_, TAVRIN_FILE_MODE("wb"));
  if (file_ == nullptr)
    fail(std::strerror(errno));
  temp_exists_ = true;
}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr)
    std::fclose(file_);
  drop_temp();
}

void AtomicFile::drop_temp() {
  if (temp_exists_)
    remove_path(temp_);
  temp_exists_ = false;
  cleanup_.release();
}

void AtomicFile::fail(const std::string& reason) const {
  throw FileWriteError(path_ + ": cannot write" + noun_ + ": " + reason);
}

void AtomicFile::write(std::string_view chunk) {
  if (std::fwrite(chunk.data(), 1, chunk.size(), file_) != chunk.size())
    fail(std::strerror(errno));
}

void AtomicFile::finish() {
  if (file_ == nullptr)
    return;
  const bool flushed = std::fflush(file_) == 0;
  const int error = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) {
    const std::string reason = std::strerror(flushed ? errno : error);
    drop_temp();
    fail(reason);
  }
}

void AtomicFile::commit() {
  finish();
  if (!temp_exists_)
    return;
  const int error = replace_file(temp_, target_);
  if (error != 0)
    drop_temp();
  else
    placed();
  if (error != 0)
    fail(std::strerror(error));
}

void AtomicFile::placed() {
  temp_exists_ = false;
  cleanup_.release();
}

void commit_together(std::span<AtomicFile* const> files, unsigned jobs) {
  for (AtomicFile* file : files) file->finish();
  const SignalsDeferred deferred;
  std::vector<KeptFile> kept;
  kept.reserve(files.size());
  for (AtomicFile* file : files) {
    if (!file->temp_exists_)
      continue;  // written in place
    int error = 0;
    KeptFile old = replace_keeping_old(file->temp_, file->target_, error);
    if (error != 0) {
      file->drop_temp();
      for (std::size_t i = kept.size(); i-- > 0;) restore_old_file(kept[i]);
      file->fail(std::strerror(error));
    }
    file->placed();
    kept.push_back(std::move(old));
  }
  // Removing a replaced report gives its cached pages back: tens of milliseconds for
  // hundreds of megabytes, so with threads the files go side by side.
  parallel_for(kept.size(), jobs, [&](std::size_t i) {
    if (!kept[i].path.empty())
      remove_path(kept[i].path);
  });
}

void write_file_atomically(const std::string& path,
                           std::string_view text,
                           std::string_view noun) {
  AtomicFile file(path, noun);
  file.write(text);
  file.commit();
}

}  // namespace tavrin
