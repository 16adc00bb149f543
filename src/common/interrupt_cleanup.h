#pragma once

#include <string>

namespace tavrin {

// Files removed when the process is stopped by SIGINT, SIGTERM or SIGHUP. The first
// guard installs a handler for each of those signals that the process has not set
// otherwise (an ignored SIGHUP under nohup stays ignored); the handler removes every
// file still guarded and then ends the process by that signal, so the exit status is
// the signal's. Up to 64 paths of up to 4095 bytes are guarded at once; a longer path
// or one beyond that number is simply not removed.
class RemoveOnSignal {
 public:
  RemoveOnSignal() = default;
  // Guards `path` (the file need not exist yet).
  explicit RemoveOnSignal(const std::string& path);
  ~RemoveOnSignal() { release(); }
  RemoveOnSignal(RemoveOnSignal&& other) noexcept : slot_(other.slot_) {
    other.slot_ = -1;
  }
  RemoveOnSignal& operator=(RemoveOnSignal&& other) noexcept;
  RemoveOnSignal(const RemoveOnSignal&) = delete;
  RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

  // Stops guarding: the file is left alone from now on.
  void release();

 private:
  int slot_ = -1;
};

// Removes every file guarded now. Safe in a signal handler: for a handler that ends the
// process another way than by a stopping signal.
void remove_guarded_files_now() noexcept;

// While one of these lives (in any thread), a stopping signal only takes note: the
// process ends by it when the last one ends, after removing the guarded files. Used
// around putting a set of files in place, so that a signal never leaves part of a set.
class SignalsDeferred {
 public:
  SignalsDeferred();
  ~SignalsDeferred();
  SignalsDeferred(const SignalsDeferred&) = delete;
  SignalsDeferred& operator=(const SignalsDeferred&) = delete;
};

}  // namespace tavrin
