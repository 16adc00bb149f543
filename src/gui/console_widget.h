#pragma once

#include <QWidget>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console_core.h"

class QEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tavrin::gui {

// Text colour of the console output and of its insertion cursor, on white.
inline constexpr const char* CONSOLE_TEXT_COLOUR = "#1e293b";
// Colours of the output tags err, cmd and info.
inline constexpr const char* CONSOLE_ERR_COLOUR = "#dc2626";
inline constexpr const char* CONSOLE_CMD_COLOUR = "#2563eb";
inline constexpr const char* CONSOLE_INFO_COLOUR = "#475569";

// The widget of a design console: a read-only, word-wrapped output area over a "tcl>"
// prompt and a one-line entry. It shows what a console engine (a ConsoleCore, e.g. the
// core of a GateConsole or DefConsole) prints and forwards the entry's keys to it:
// Return executes the line, Up and Down recall history, Tab completes; none of the
// four reaches Qt's own handling, so Tab never moves the focus.
//
// Use: build the widget, build the engine with output_sink(), then attach() its core.
// Output printed while a line runs (or a Tab lists matches) is collected and shown in
// one insertion when the engine returns; anything printed at other times is shown at
// once. The view follows the end of the output. UI thread only.
//
// A line that runs long keeps the window alive: about every 50 ms the window's events
// are handled (painting, timers, the tabs' finished runs) and the output so far is
// shown. Esc or Ctrl+C anywhere in the application stops the line ("interrupted", in
// the error colour); other keys, clicks and closing a window are ignored until the line
// ends (closing stops it too), so nothing can start a second line meanwhile; a modal
// box that opens meanwhile gets its input as usual.
class ConsoleWidget : public QWidget {
 public:
  explicit ConsoleWidget(QWidget* parent);

  // Where the engine prints: pieces of UTF-8 text with their colour tag.
  console::OutputSink output_sink();

  // The engine core whose interpreter executes lines and whose history and completion
  // answer the keys; must outlive the widget or be attached again.
  void attach(console::ConsoleCore& core);

  // Executes `text` exactly as if it had been typed into the entry and Return pressed:
  // the entry is cleared, the line echoed, added to the history and its result shown.
  void run_command(const QString& text);

  // Appends `text` (UTF-8) to the output with the colour of `tag`.
  void print(std::string_view text, console::OutputTag tag = console::OutputTag::plain);

  QPlainTextEdit* output() const { return output_; }
  QLineEdit* entry() const { return entry_; }
  QLabel* prompt() const { return prompt_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Runs `step` with every piece it prints collected, then shows them in one insertion.
  template <typename Step>
  void batched(Step step);
  void flush();
  void on_return();
  void on_up();
  void on_down();
  void on_tab();
  void set_entry(const console::EntryEdit& edit);
  // The interrupt poll of a running line: handles the window's events, shows the
  // output so far, and tells whether Esc or Ctrl+C was pressed.
  bool poll_running_line();

  class RunningLineFilter;

  console::ConsoleCore* core_ = nullptr;
  RunningLineFilter* running_filter_ = nullptr;
  QPlainTextEdit* output_ = nullptr;
  QLabel* prompt_ = nullptr;
  QLineEdit* entry_ = nullptr;
  std::vector<std::pair<std::string, console::OutputTag>> pending_{};
  int batch_depth_ = 0;
};

// The byte offset into `text`'s UTF-8 form of the character position `position` (in
// QString code units), and back; the engine's cursor is a byte offset.
std::size_t utf8_offset(const QString& text, int position);
int qstring_offset(std::string_view utf8, std::size_t offset);

}  // namespace tavrin::gui
