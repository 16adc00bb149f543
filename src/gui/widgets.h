#pragma once

#include <QAbstractSpinBox>
#include <QFrame>
#include <QObject>
#include <QString>
#include <QStringList>
#include <any>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/run_cli.h"

class QCheckBox;
class QFont;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace tavrin::gui {

// Colour of failed output: the whole text of an output area after a failed run.
inline constexpr const char* ERROR_COLOUR = "#b30000";

// The label/button font ("Segoe UI" when installed, else the system's sans-serif font)
// at `point_size`. The stand-in is chosen once, on first use.
QFont label_font(int point_size, bool bold = false);

// The text-area font ("Consolas" when installed, else the system's fixed-pitch font)
// at `point_size`.
QFont text_font(int point_size);

// Message boxes and file dialogs, behind an interface so tests can stand in for the
// user. `filters` use Qt's form: "Verilog (*.v);;All files (*.*)".
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual void information(QWidget* parent,
                           const QString& title,
                           const QString& text) = 0;
  // The chosen file, or an empty string when cancelled.
  virtual QString open_file(QWidget* parent,
                            const QString& title,
                            const QString& filters) = 0;
  // The chosen files, or an empty list when cancelled.
  virtual QStringList open_files(QWidget* parent,
                                 const QString& title,
                                 const QString& filters) = 0;
  // The chosen file, or an empty string when cancelled. `default_suffix` is written with
  // its dot (".json") and is added when the typed name has no suffix.
  virtual QString save_file(QWidget* parent,
                            const QString& title,
                            const QString& default_suffix,
                            const QString& initial_name,
                            const QString& filters) = 0;
};

// The real dialogs (QMessageBox, QFileDialog); one instance for the whole program.
Dialogs& qt_dialogs();

// Asks for one file to open (or several, with several_files) and writes its path (their
// paths, joined with ';') into `field`; a cancel leaves the field as it is.
void browse_into(Dialogs& dialogs,
                 QWidget* parent,
                 QLineEdit* field,
                 const QString& title,
                 const QString& filters,
                 bool several_files = false);

// How a tab runs a tool: tool name and arguments in, the child's result out; throws
// LaunchError when the child cannot be started.
using CliRunner = std::function<CliResult(const std::string& tool_name,
                                          const std::vector<std::string>& args)>;

// The runner of the window: `run_cli` on the running executable.
CliRunner default_cli_runner();

// Paths between Qt text and the file system, and as UTF-8 tool arguments.
std::filesystem::path to_path(const QString& text);
QString to_qstring(const std::filesystem::path& path);
std::string to_arg(const QString& text);
std::string to_arg(const std::filesystem::path& path);

// The non-empty pieces of a ";"-separated path field, each trimmed, in order.
QStringList split_path_field(const QString& field);

// `path` without a final ".json" in any letter case ("a.JSON" -> "a", "a.txt" kept).
QString strip_json_suffix(const QString& path);

// A path typed by hand is taken relative to the window's working directory, which is
// where the tab checked it; the child runs elsewhere, so it gets the absolute form.
QString absolute_path(const QString& path);

// Standard output, followed by a line end and standard error when that is not empty.
QString combined_output(const CliResult& result);

// A read-only output area without line wrapping, in the text font at `point_size`, with
// both scroll bars.
QPlainTextEdit* make_output_area(QWidget* parent, int point_size);

// Writes `text` at the top of `area`, in the error colour when `as_error`.
void write_at_top(QPlainTextEdit* area, const QString& text, bool as_error);

// Turns the lines of `area` that are default-syntax notes (is_default_syntax_note) to
// the error colour; returns whether there was one.
bool colour_syntax_notes(QPlainTextEdit* area);

// Added to a run's status when its output holds a default-syntax note.
inline constexpr const char* SYNTAX_NOTE_STATUS =
    " Not all of the input was read -- see the note in red.";

// Turns the whole text of `area` to the error colour.
void colour_as_error(QPlainTextEdit* area);

// The label of each tab's full-syntax check box.
inline constexpr const char* FULL_SYNTAX_LABEL =
    "Read full syntax (files from synthesis and place-and-route tools)";

// A tab's full-syntax check box, unticked.
QCheckBox* make_full_syntax_box(QWidget* parent);

// The tool arguments for the syntax the box asks for: {"--syntax", "full"} when
// `full_syntax`, none otherwise.
std::vector<std::string> syntax_arguments(bool full_syntax);

// Sets `widget`'s width to hold `chars` average characters of its font.
void set_width_in_chars(QWidget* widget, int chars);

// A titled section whose body can be shown and hidden: a flat arrow button ("▾" open,
// "▸" closed) and a bold title, either of which toggles it. Callers build their
// contents into body() and place the section themselves.
class CollapsibleSection : public QFrame {
  Q_OBJECT

 public:
  CollapsibleSection(QWidget* parent, const QString& title, bool start_open = true);

  // Flips the open flag.
  void toggle();
  // Shows (true) or hides the body.
  void set_open(bool is_open);
  bool is_open() const { return open_; }
  QWidget* body() const { return body_; }
  QToolButton* toggle_button() const { return button_; }
  QLabel* title_label() const { return title_; }

 signals:
  void toggled(bool is_open);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool open_ = true;
  QToolButton* button_ = nullptr;
  QLabel* title_ = nullptr;
  QWidget* body_ = nullptr;
};

// A spin box over whole numbers from `minimum` to `maximum` whose text is free: anything
// may be typed (or cleared), and it is read back as text, so the tool judges the value.
// The arrows step from the number shown, or from the minimum when the text is none.
class TextSpinBox : public QAbstractSpinBox {
 public:
  TextSpinBox(QWidget* parent, int minimum, int maximum, const QString& initial);

  // The text as typed.
  QString value_text() const;
  void set_value_text(const QString& text);
  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;

 protected:
  StepEnabled stepEnabled() const override;

 private:
  int minimum_ = 0;
  int maximum_ = 0;
};

// The widgets a tab run drives.
struct TabRunControls {
  QPushButton* run = nullptr;
  QPushButton* dump = nullptr;
  QLabel* status = nullptr;
  // The output area the texts of a run go to (a tab may make it on demand).
  std::function<QPlainTextEdit*()> output{};
};

// What is particular to one tab's runs of one tool.
struct TabRunConfig {
  std::string tool_name{};     // "run_checks"
  QString temp_prefix{};       // name prefix of each run's temporary directory;
                               // empty: the run gets no directory
  QStringList report_names{};  // files the run must leave in that directory
  // Which exit statuses count as a run that ended normally; empty means 0 and 1.
  std::function<bool(int)> status_ok{};
  QString launch_failure_status{};  // status after a child that could not start
  QString exit_failure_status{};    // status after a failed run; %1 is the exit status
  QString pass_status{};            // status after a successful run with status 0
  QString findings_status{};        // status after a successful run with status 1
};

// One finished background run, as handed to the UI thread.
struct RunOutcome {
  bool launched = false;
  QString launch_error{};  // why the child (or its directory) could not be made
  CliResult result{};
  std::filesystem::path run_dir{};  // the run's temporary directory (empty if none)
  bool success = false;             // status accepted and every report present
  std::any extra{};                 // what the tab's after-child step made on the worker
};

// Builds a run's arguments from its new temporary directory; called on the worker.
using ArgsBuilder = std::function<std::vector<std::string>(const std::filesystem::path&)>;

// Further work of a tab on the worker once the child has ended (the Block tab builds
// its console host here); its result reaches the UI thread as RunOutcome::extra. A
// failure escaping it arrives there as its message (a std::string).
using AfterChild = std::function<std::any(const RunOutcome&)>;

// The one way a tab runs a tool in the background. start() disables the buttons, shows
// "Running…", clears the output and starts a worker thread, which makes the temporary
// directory, builds the arguments and calls the runner; the outcome comes back to the UI
// thread by a queued call, which writes the output, judges success (an accepted exit
// status, by default 0 or 1, and every report file present), sets the status and
// enables Dump on success. Widgets are only touched on the UI thread.
class TabRun : public QObject {
 public:
  TabRun(QObject* parent, TabRunConfig config, TabRunControls controls, CliRunner runner);

  // Starts a run; the caller has checked its inputs already.
  void start(ArgsBuilder build_args, AfterChild after_child = {});
  bool running() const { return running_; }
  // The report files of the last successful run, in `report_names` order; empty after
  // a failed run and before the first success.
  const std::vector<std::filesystem::path>& last_reports() const { return last_reports_; }
  // Called on the UI thread after each completed or failed run, once the tab state is
  // updated (the DEF tab hands its viewer data on from here).
  void set_on_finished(std::function<void(const RunOutcome&)> on_finished);

 private:
  void finish(const RunOutcome& outcome);

  TabRunConfig config_;
  TabRunControls controls_;
  CliRunner runner_;
  bool running_ = false;
  std::vector<std::filesystem::path> last_reports_;
  std::function<void(const RunOutcome&)> on_finished_;
};

// Copies each (source, target) pair in order, replacing targets. The first failure shows
// "Could not save" with the system's error text and stops; after all copies a "Saved"
// box lists "Wrote:" and every target, one per line. Returns whether all were written.
bool copy_reports(
    Dialogs& dialogs,
    QWidget* parent,
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& copies);

}  // namespace tavrin::gui
