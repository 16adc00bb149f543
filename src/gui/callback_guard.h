#pragma once

#include <string>
#include <type_traits>
#include <utility>

namespace tavrin::gui {

// Hands the exception being handled to the application's crash guard (standard error,
// then one "Unexpected error" box) when the application is the guarded one; otherwise
// writes it to standard error. Call only inside a catch block.
void report_callback_failure(const std::string& context = {});

// Runs `body`, handing any exception it throws to the crash guard. Every entry point the
// toolkit calls (slots, queued calls, event handlers and filters) runs its body this way,
// so no exception ever unwinds through the toolkit's own frames: they are built without
// exception cleanups, and an exception crossing them leaks the event being delivered
// and may leave the toolkit's state half changed.
template <class Body>
void run_guarded(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    report_callback_failure();
  }
}

// The value of `body`, or `fallback` when it throws (the exception goes to the crash
// guard); for event filters and handlers that answer whether they took the event.
template <class T, class Body>
T run_guarded_or(T fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    report_callback_failure();
    return fallback;
  }
}

// Calls `callback` with `args` when it takes them, and without otherwise.
template <class Callback, class... Args>
void call_with_args_it_takes(Callback& callback, Args&&... args) {
  if constexpr (std::is_invocable_v<Callback&, Args...>) {
    callback(std::forward<Args>(args)...);
  } else {
    callback();
  }
}

// `callback` wrapped for a signal connection or a queued call: it runs under
// run_guarded, with the signal's arguments when it takes them and without otherwise.
template <class Callback>
auto guarded(Callback callback) {
  return [callback = std::move(callback)](auto&&... args) mutable noexcept {
    run_guarded([&] {
      call_with_args_it_takes(callback, std::forward<decltype(args)>(args)...);
    });
  };
}

}  // namespace tavrin::gui
