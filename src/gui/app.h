#pragma once

#include <QApplication>
#include <QMainWindow>
#include <string>

#include "gui/widgets.h"
#include "viewer/view_command.h"

class QTabWidget;

namespace tavrin::gui {

class SocCheckerTab;
class GateCheckerTab;
class DefCheckerTab;

// The kind (the exception's type name) and message of the exception being handled;
// call only inside a catch block.
struct FailureText {
  std::string kind{};
  std::string message{};
};
FailureText describe_current_exception();

class GuardedApplication;

// Makes a Tcl panic show its message in the crash guard's box of `app` (as a
// tavrin::console::TclPanic) before the process ends.
void report_tcl_panics_in(GuardedApplication& app);

// The application object with the crash guard: an exception escaping any UI callback
// (a button, a key or mouse handler, a queued call) is written to standard error and
// shown once in an "Unexpected error" box as "{kind}: {message}"; the event loop goes on.
class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv);

  // The last resort for a failure in a callback that is not guarded itself (see
  // callback_guard.h); every callback of this program is.
  bool notify(QObject* receiver, QEvent* event) override;
  // The dialogs the guard shows its box with (the real ones unless replaced).
  void set_dialogs(Dialogs& dialogs) { dialogs_ = &dialogs; }
  // Reports the exception being handled, with where it happened when known; call only
  // inside a catch block.
  void report_current_exception(const std::string& context = {});

 private:
  Dialogs* dialogs_;
  bool reporting_ = false;
};

// The main window "SoC / DEF Feedthrough Checker": one tab widget with the three checker
// tabs, the first shown at start. Closing it ends the event loop.
class MainWindow : public QMainWindow {
 public:
  MainWindow(CliRunner runner, Dialogs& dialogs);

  QTabWidget* tabs() const { return tabs_; }
  SocCheckerTab* soc_tab() const { return soc_tab_; }
  GateCheckerTab* gate_tab() const { return gate_tab_; }
  DefCheckerTab* def_tab() const { return def_tab_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QTabWidget* tabs_ = nullptr;
  SocCheckerTab* soc_tab_ = nullptr;
  GateCheckerTab* gate_tab_ = nullptr;
  DefCheckerTab* def_tab_ = nullptr;
};

// Applies the Fusion style when available (else keeps the default without a message)
// and the label font as the application font.
void apply_look(QApplication& app);

// Shows the DEF Feedthrough Checker tab and opens `request` in it, as `tavrin view`
// starts the window.
void open_in_window(MainWindow& window, const ViewRequest& request);

// Opens the main window and runs the event loop; when the window closes the process
// ends at once, also while tools still run in the background. With `open` the window
// starts on the DEF Feedthrough Checker tab with that design (`tavrin view`). Does not
// return.
[[noreturn]] void run_gui(int argc, char** argv, const ViewRequest* open = nullptr);

}  // namespace tavrin::gui
