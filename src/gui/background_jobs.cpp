#include "gui/background_jobs.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <thread>

#include "gui/callback_guard.h"

namespace tavrin::gui {

void post_to_ui(std::function<void()> call, const std::string& context) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    return;  // the application is gone: nothing is left to update
  }
  QMetaObject::invokeMethod(
      app,
      [call = std::move(call), context]() noexcept {
        try {
          call();
        } catch (...) {
          report_callback_failure(context);
        }
      },
      Qt::QueuedConnection);
}

void report_background_failure(std::exception_ptr failure, std::string context) {
  try {
    post_to_ui(
        [failure, context] {
          try {
            std::rethrow_exception(failure);
          } catch (...) {
            report_callback_failure(context);
          }
        },
        context);
  } catch (...) {
    // Queueing the report failed too (out of memory): nothing more can be said.
  }
}

bool run_in_boundary(const std::function<void()>& body,
                     const std::string& context) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    report_background_failure(std::current_exception(), context);
    return false;
  }
}

void run_detached(std::function<void()> body, std::string context) {
  std::thread worker([body = std::move(body), context = std::move(context)] {
    run_in_boundary(body, context);
  });
  worker.detach();  // a background job never holds up closing the window
}

}  // namespace tavrin::gui
