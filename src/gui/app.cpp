/*
 * Starts the program's window and keeps it running when a callback throws. run_gui sets up Tcl,
 * the guarded application, the look and the main window in that order, enters the event loop and
 * then ends the process. Failures from guarded callbacks, event delivery and Tcl panics meet in
 * report_current_exception, which reads the exception being handled, writes it to standard error
 * and shows a box. It works only while an exception is being handled, so the callers here reach it
 * from a catch block.
 */
#include "gui/app.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <typeinfo>

#include "console/console_core.h"
#include "gui/callback_guard.h"
#include "gui/def_tab.h"
#include "gui/gate_tab.h"
#include "gui/soc_tab.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace tavrin::gui {

namespace {

constexpr int WINDOW_WIDTH = 1440;
constexpr int WINDOW_HEIGHT = 900;
constexpr int WINDOW_MIN_WIDTH = 900;
constexpr int WINDOW_MIN_HEIGHT = 600;
constexpr int APP_POINT_SIZE = 9;

// Turns the compiler's mangled name into a readable one where the C++ ABI offers that. The
// demangled text is allocated with malloc, so it is copied and released with free; if demangling
// fails, the raw name is returned.
std::string readable_type_name(const std::type_info* type) {
  if (type == nullptr) {
    return "unknown exception";
  }
#if defined(__GNUG__)
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  if (status == 0 && demangled != nullptr) {
    std::string name = demangled;
    std::free(demangled);
    return name;
  }
#endif
  return type->name();
}

}  // namespace

// Rethrows the current exception to reach its message, since catch (...) gives no object to ask.
// With the GNU ABI the type is read first, which also names things not derived from
// std::exception: for `throw 5` the kind is "int" and the message stays empty.
FailureText describe_current_exception() {
  FailureText text;
#if defined(__GNUG__)
  text.kind = readable_type_name(abi::__cxa_current_exception_type());
#endif
  try {
    throw;
  } catch (const std::exception& e) {
#if !defined(__GNUG__)
    text.kind = readable_type_name(&typeid(e));
#endif
    text.message = e.what();
  } catch (...) {
    if (text.kind.empty()) {
      text.kind = "unknown exception";
    }
  }
  return text;
}

// Lets nothing escape, because run_guarded and post_to_ui call it from noexcept code, where a
// second exception would end the process.
void report_callback_failure(const std::string& context) {
  try {
    if (auto* app = dynamic_cast<GuardedApplication*>(QCoreApplication::instance())) {
      app->report_current_exception(context);
      return;
    }
    const FailureText failure = describe_current_exception();
    std::cerr << "Unexpected error in a window callback: " << failure.kind << ": "
              << failure.message << '\n';
  } catch (...) {
    // Reporting failed too (out of memory): nothing more can be said.
  }
}

// The reporter keeps a reference to `app`, so `app` must outlive any panic.
void report_tcl_panics_in(GuardedApplication& app) {
  console::set_panic_reporter([&app](const std::string& message) {
    try {
      // Thrown only to be caught at once: report_current_exception reads the exception being
      // handled, and a panic arrives as a plain message.
      throw console::TclPanic(message + " -- Tcl cannot go on, so the window closes");
    } catch (...) {
      app.report_current_exception("in a Tcl console");
    }
  });
}

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv), dialogs_(&qt_dialogs()) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    report_current_exception("while delivering event " +
                             std::to_string(static_cast<int>(event->type())) + " to " +
                             receiver->metaObject()->className());
    return false;
  }
}

void GuardedApplication::report_current_exception(const std::string& context) {
  const FailureText failure = describe_current_exception();
  std::cerr << "Unexpected error in a window callback: " << failure.kind << ": "
            << failure.message << '\n';
  if (!context.empty()) {
    std::cerr << "  (" << context << ")\n";
  }
  std::cerr.flush();
  if (reporting_) {
    return;  // a failure while the box of an earlier one is up: standard error only
  }
  reporting_ = true;
  try {
    dialogs_->error(nullptr, QStringLiteral("Unexpected error"),
                    QString::fromStdString(failure.kind + ": " + failure.message));
  } catch (...) {
    // The box itself failed: the diagnostic on standard error is all there is.
  }
  // Reached after a failed box too, so the next failure gets a box again.
  reporting_ = false;
}

MainWindow::MainWindow(CliRunner runner, Dialogs& dialogs) {
  setWindowTitle(QStringLiteral("SoC / DEF Feedthrough Checker"));
  resize(WINDOW_WIDTH, WINDOW_HEIGHT);
  setMinimumSize(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
  tabs_ = new QTabWidget(this);
  setCentralWidget(tabs_);
  soc_tab_ = new SocCheckerTab(tabs_, runner, dialogs);
  tabs_->addTab(soc_tab_, QStringLiteral("SoC Netlist Checker"));
  gate_tab_ = new GateCheckerTab(tabs_, runner, dialogs);
  tabs_->addTab(gate_tab_, QStringLiteral("Block Netlist Checker"));
  // Moves the runner away, so this tab has to be built after the two that still read it.
  def_tab_ = new DefCheckerTab(tabs_, std::move(runner), dialogs);
  tabs_->addTab(def_tab_, QStringLiteral("DEF Feedthrough Checker"));
  tabs_->setCurrentIndex(0);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  run_guarded([&] {
    event->accept();
    QCoreApplication::quit();  // other top-level windows (report windows) close with it
  });
}

void apply_look(QApplication& app) {
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
    app.setStyle(style);
  }
  app.setFont(label_font(APP_POINT_SIZE));
}

void open_in_window(MainWindow& window, const ViewRequest& request) {
  window.tabs()->setCurrentWidget(window.def_tab());
  window.def_tab()->open_from_command_line(request);
}

void run_gui(int argc, char** argv, const ViewRequest* open) {
  console::init_tcl_library(argc > 0 ? argv[0] : nullptr);
  GuardedApplication app(argc, argv);
  report_tcl_panics_in(app);
  apply_look(app);
  // Matches the installed desktop entry and icon, so desktops group the window under it.
  QGuiApplication::setDesktopFileName(QStringLiteral("tavrin"));
  QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tavrin")));
  MainWindow window(default_cli_runner(), qt_dialogs());
  if (open != nullptr) {
    open_in_window(window, *open);
  }
  window.show();
  const int status = app.exec();
  // std::_Exit runs no destructors or exit handlers and need not flush streams, so buffered output
  // is written by hand first.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Ends here without unwinding: worker threads still waiting on a child must not hold
  // the process open, and nothing is saved on exit.
  std::_Exit(status);
}

}  // namespace tavrin::gui
