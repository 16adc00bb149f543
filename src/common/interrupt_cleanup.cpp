#include "common/interrupt_cleanup.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <cwchar>

#include "common/utf8_path.h"
#else
#include <unistd.h>
#endif

namespace tavrin {

namespace {

// Fixed storage the handler reads without allocating: a slot is Free, being filled
// (Filling) or Armed (its path is removed on a signal).
enum SlotState : int { Free, Filling, Armed };
constexpr int SLOT_COUNT = 64;
constexpr std::size_t PATH_BYTES = 4096;

struct Slot {
  std::atomic<int> state{Free};
  char path[PATH_BYTES] = {};
};

Slot slots[SLOT_COUNT];
std::atomic<int> deferring{0};
std::atomic<int> pending_signal{0};

constexpr int STOP_SIGNALS[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

void remove_guarded_files() {
  for (Slot& slot : slots) {
    if (slot.state.load() == Armed) {
#ifdef _WIN32
      // The handler runs on a thread of its own there, so it may convert the name.
      _wremove(widen_utf8(slot.path).c_str());
#else
      ::unlink(slot.path);  // async-signal-safe, unlike std::remove
#endif
    }
  }
}

// Ends the process by `sig` with its default action. From a handler the signal is
// blocked until the handler returns, and is delivered then.
void end_by(int sig) {
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void on_stop_signal(int sig) {
  if (deferring.load() > 0) {
    pending_signal.store(sig);
    // Still deferred: the last section takes it up. Otherwise it ended meanwhile,
    // perhaps without seeing the signal, so it is taken up here.
    if (deferring.load() > 0)
      return;
  }
  remove_guarded_files();
  end_by(sig);
}

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int sig : STOP_SIGNALS) {
#ifdef _WIN32
      const auto previous = std::signal(sig, on_stop_signal);
      if (previous != SIG_DFL)
        std::signal(sig, previous);
#else
      struct sigaction current {};
      if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
        continue;
      struct sigaction handler {};
      handler.sa_handler = on_stop_signal;
      sigemptyset(&handler.sa_mask);
      for (const int other : STOP_SIGNALS) sigaddset(&handler.sa_mask, other);
      handler.sa_flags = SA_RESTART;
      ::sigaction(sig, &handler, nullptr);
#endif
    }
  });
}

}  // namespace

void remove_guarded_files_now() noexcept { remove_guarded_files(); }

RemoveOnSignal::RemoveOnSignal(const std::string& path) {
  install_handlers();
  if (path.size() >= PATH_BYTES)
    return;
  for (int i = 0; i < SLOT_COUNT; ++i) {
    int expected = Free;
    if (slots[i].state.compare_exchange_strong(expected, Filling)) {
      std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
      slots[i].state.store(Armed);
      slot_ = i;
      return;
    }
  }
}

RemoveOnSignal& RemoveOnSignal::operator=(RemoveOnSignal&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void RemoveOnSignal::release() {
  if (slot_ >= 0)
    slots[slot_].state.store(Free);
  slot_ = -1;
}

SignalsDeferred::SignalsDeferred() {
  install_handlers();
  deferring.fetch_add(1);
}

SignalsDeferred::~SignalsDeferred() {
  if (deferring.fetch_sub(1) == 1) {
    const int sig = pending_signal.exchange(0);
    if (sig != 0) {
      remove_guarded_files();
      end_by(sig);
    }
  }
}

}  // namespace tavrin
