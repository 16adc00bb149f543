#include "common/output_set.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "common/interrupt_cleanup.h"
#include "common/utf8_path.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrin {

namespace {

namespace fs = std::filesystem;

// How a path names its file for comparison: the file itself when it exists, else its
// absolute path with links resolved.
struct FileIdentity {
  std::string path{};
  bool exists = false;
  bool regular = false;
  std::string resolved{};
};

FileIdentity identify(const std::string& path) {
  FileIdentity id{.path = path};
  std::error_code ec;
  const fs::file_status status = fs::status(path_from_utf8(path), ec);
  id.exists = !ec && fs::exists(status);
  id.regular = id.exists && fs::is_regular_file(status);
  if (!id.exists) {
    const fs::path followed = fs::absolute(path_from_utf8(followed_path(path)), ec);
    id.resolved = path_to_utf8(fs::weakly_canonical(followed, ec));
    if (ec)
      id.resolved = path_to_utf8(followed.lexically_normal());
  }
  return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists != b.exists)
    return false;
  if (!a.exists)
    return a.resolved == b.resolved;
  std::error_code ec;
  return fs::equivalent(path_from_utf8(a.path), path_from_utf8(b.path), ec);
}

#ifndef _WIN32
// The first line of a lock file, which tells it from a user's file of that name.
constexpr std::string_view LOCK_MARK =
    "tavrin: a run is writing the reports of this prefix\n";

// Whether the file open at `fd` holds exactly LOCK_MARK.
bool is_lock_file(int fd) {
  char text[LOCK_MARK.size() + 1];
  const ssize_t got = ::pread(fd, text, sizeof text, 0);
  return got == static_cast<ssize_t>(LOCK_MARK.size()) &&
         std::string_view(text, LOCK_MARK.size()) == LOCK_MARK;
}
#endif

// The lock "{prefix}.lock", held while it lives (none when it cannot be had: a missing
// folder, a read-only one). A run that made the lock file removes it again; one that
// finds a lock file made by another run waits for it, and when that run has removed it
// meanwhile, starts again with a new one, so that two runs never hold two different
// files. A lock file left by a run that was killed is taken over and removed; a file of
// that name that is no lock file is only locked, never removed.
class PrefixLock {
 public:
  explicit PrefixLock(const std::string& prefix) {
#ifndef _WIN32
    if (prefix.empty())
      return;
    path_ = prefix + ".lock";
    constexpr int ATTEMPTS = 100;
    for (int i = 0; i < ATTEMPTS; ++i) {
      bool made = true;
      int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
          continue;  // removed by its run meanwhile
      }
      if (fd < 0)
        return;
      if (made) {
        guard_ = RemoveOnSignal(path_);
        (void)!::write(fd, LOCK_MARK.data(), LOCK_MARK.size());
      }
      int locked = 0;
      do {
        locked = ::flock(fd, LOCK_EX);
      } while (locked != 0 && errno == EINTR);
      struct stat held {};
      struct stat named {};
      if (locked == 0 && ::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        fd_ = fd;
        made_ = made || is_lock_file(fd);
        if (made_ && !made)
          guard_ = RemoveOnSignal(path_);
        return;
      }
      ::close(fd);
      guard_.release();
      if (locked != 0)
        return;
    }
#else
    (void)prefix;
#endif
  }
  ~PrefixLock() {
#ifndef _WIN32
    if (fd_ < 0)
      return;
    if (made_)
      ::unlink(path_.c_str());  // before unlocking: a waiting run then starts again
    guard_.release();
    ::close(fd_);
#endif
  }
  PrefixLock(const PrefixLock&) = delete;
  PrefixLock& operator=(const PrefixLock&) = delete;

 private:
  std::string path_{};
  int fd_ = -1;
  bool made_ = false;
  RemoveOnSignal guard_{};
};

}  // namespace

OutputSet::OutputSet(std::string lock_prefix) : lock_prefix_(std::move(lock_prefix)) {}

void OutputSet::add_input(std::string path, std::string role) {
  inputs_.push_back({.path = std::move(path), .role = std::move(role)});
}

std::size_t OutputSet::add_output(std::string path, std::string role, std::string noun) {
  outputs_.push_back(
      {.path = std::move(path), .role = std::move(role), .noun = std::move(noun)});
  opened_.emplace_back();
  return outputs_.size() - 1;
}

std::optional<std::string> OutputSet::find_clash() const {
  std::vector<FileIdentity> inputs;
  for (const Declared& input : inputs_) inputs.push_back(identify(input.path));
  std::vector<FileIdentity> outputs;
  for (const Declared& output : outputs_) outputs.push_back(identify(output.path));
  const auto clash = [](const Declared& output, const Declared& other) {
    return output.path + ": is also " + other.role + " of this run -- not overwritten";
  };
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].exists && !outputs[i].regular)
      continue;
    for (std::size_t j = 0; j < inputs.size(); ++j) {
      if (same_file(outputs[i], inputs[j]))
        return clash(outputs_[i], inputs_[j]);
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (same_file(outputs[i], outputs[j]))
        return clash(outputs_[i], outputs_[j]);
    }
  }
  return std::nullopt;
}

AtomicFile& OutputSet::open(std::size_t index) {
  opened_[index] =
      std::make_unique<AtomicFile>(outputs_[index].path, outputs_[index].noun);
  return *opened_[index];
}

void OutputSet::commit(unsigned jobs) {
  std::vector<AtomicFile*> files;
  for (const std::unique_ptr<AtomicFile>& file : opened_) {
    if (file)
      files.push_back(file.get());
  }
  {
    // A stopping signal waits until the lock file is both made and guarded, so that a run
    // stopped just then never leaves the lock file behind.
    const SignalsDeferred deferred;
    const PrefixLock lock(lock_prefix_);
    commit_together(files, jobs);
  }
  for (std::unique_ptr<AtomicFile>& file : opened_) file.reset();
}

}  // namespace tavrin
