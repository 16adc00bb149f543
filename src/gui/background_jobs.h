#pragma once

#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tavrin::gui {

// Background work of the window: tab runs, the generator, the viewer's render thread
// and the freeing of replaced designs. Every body run here sits inside one error
// boundary: what escapes it is handed to the window's crash guard on the UI thread
// (standard error, then one "Unexpected error" box) and the window goes on.

// Hands `failure` to the crash guard by a call queued on the UI thread. Safe to call
// from any thread; `context` says where it happened.
void report_background_failure(std::exception_ptr failure, std::string context = {});

// Runs `body` on the calling (background) thread; an exception it throws goes to
// report_background_failure. Returns whether `body` finished without one.
bool run_in_boundary(const std::function<void()>& body,
                     const std::string& context = {}) noexcept;

// Runs `body` on a new detached thread inside the boundary. The thread never holds up
// the program's exit.
void run_detached(std::function<void()> body, std::string context = {});

// Queues `call` on the UI thread's event loop, inside the crash guard.
void post_to_ui(std::function<void()> call, const std::string& context = {});

// Runs `work` on a new detached thread and hands its result to `done` on the UI thread,
// unless `receiver` is gone by then. Both run inside the boundary: a failure in `work`
// reaches the crash guard and `done` is not called.
template <class Result>
void run_job(QObject* receiver,
             std::function<Result()> work,
             std::function<void(Result&)> done,
             std::string context = {}) {
  QPointer<QObject> alive(receiver);
  run_detached(
      [alive, work = std::move(work), done = std::move(done), context]() mutable {
        auto result = std::make_shared<Result>(work());
        post_to_ui(
            [alive, done = std::move(done), result]() {
              if (alive) {
                done(*result);
              }
            },
            context);
      },
      context);
}

}  // namespace tavrin::gui
