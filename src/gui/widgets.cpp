/*
 * Runs a command-line tool in the background for a tab and supplies the widgets, dialogs and path
 * conversions around such a run. TabRun::start locks the buttons and hands copies of its
 * configuration to a worker, where execute_run makes the directory, builds the arguments, calls
 * the runner and judges the result. The finished RunOutcome comes back to TabRun::finish on the UI
 * thread, which fills the output area, sets the status and records the report paths. A later dump
 * can pass those paths to copy_reports. The path helpers keep Qt text, file system paths and UTF-8
 * arguments apart, since their encodings differ by platform.
 */
#include "gui/widgets.h"

#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <system_error>

#include "common/syntax_mode.h"
#include "gui/background_jobs.h"
#include "gui/callback_guard.h"

namespace tavrin::gui {

namespace {

const QString ARROW_OPEN = QStringLiteral("\u25BE");
const QString ARROW_CLOSED = QStringLiteral("\u25B8");

// Extra width of an entry, and of a spin box with its arrows, beyond its characters.
constexpr int ENTRY_FRAME_WIDTH = 12;
constexpr int SPIN_BOX_FRAME_WIDTH = 30;

struct FontFamilies {
  QString label{};
  QString text{};
};

// The font families of the window, chosen once: the named ones when installed, else the
// system's general and fixed-pitch fonts.
const FontFamilies& font_families() {
  // The lambda runs on the first call only, and later calls reuse its result. QFontDatabase needs
  // the application object, so no font may be asked for before that exists.
  static const FontFamilies families = [] {
    const QStringList installed = QFontDatabase::families();
    FontFamilies chosen;
    chosen.label = installed.contains(QStringLiteral("Segoe UI"))
                       ? QStringLiteral("Segoe UI")
                       : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    chosen.text = installed.contains(QStringLiteral("Consolas"))
                      ? QStringLiteral("Consolas")
                      : QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    return chosen;
  }();
  return families;
}

// Each call blocks until the user closes the box. The empty directory argument makes the file
// dialogs start in the working directory, and a cancelled dialog gives an empty result, which
// callers test for.
class QtDialogs final : public Dialogs {
 public:
  void warning(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox::warning(parent, title, text);
  }
  void error(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox::critical(parent, title, text);
  }
  void information(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox::information(parent, title, text);
  }
  QString open_file(QWidget* parent,
                    const QString& title,
                    const QString& filters) override {
    return QFileDialog::getOpenFileName(parent, title, QString(), filters);
  }
  QStringList open_files(QWidget* parent,
                         const QString& title,
                         const QString& filters) override {
    return QFileDialog::getOpenFileNames(parent, title, QString(), filters);
  }
  QString save_file(QWidget* parent,
                    const QString& title,
                    const QString& default_suffix,
                    const QString& initial_name,
                    const QString& filters) override {
    // A dialog object is needed here because the static getSaveFileName takes no default suffix.
    QFileDialog dialog(parent, title, QString(), filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Callers pass the suffix with its dot, so ".json" becomes "json" here; a name typed as "run"
    // then comes back as "run.json".
    dialog.setDefaultSuffix(default_suffix.startsWith(QLatin1Char('.'))
                                ? default_suffix.mid(1)
                                : default_suffix);
    dialog.selectFile(initial_name);
    if (dialog.exec() != QDialog::Accepted) {
      return QString();
    }
    // value(0) gives an empty string for an empty list, so this line cannot index out of range.
    return dialog.selectedFiles().value(0);
  }
};

// Runs one tool on a worker thread: the run's directory, the arguments, the child, then
// the tab's after-child step. Every failure before the child ends is a launch failure.
RunOutcome execute_run(const CliRunner& runner,
                       const TabRunConfig& config,
                       const ArgsBuilder& build_args,
                       const AfterChild& after_child) {
  // Starts with launched and success false, so an early return from either catch block below
  // already describes a failed launch.
  RunOutcome outcome;
  try {
    if (!config.temp_prefix.isEmpty()) {
      // QTemporaryDir replaces the six X characters with random ones, so runs with the same prefix
      // get separate directories.
      QTemporaryDir dir(QDir::tempPath() + QLatin1Char('/') + config.temp_prefix +
                        QStringLiteral("XXXXXX"));
      if (!dir.isValid()) {
        throw LaunchError("cannot make a temporary directory: " +
                          dir.errorString().toStdString());
      }
      // dir is destroyed at the end of this block, before the child starts, so with automatic
      // removal on the child would have no directory to write to.
      dir.setAutoRemove(false);  // the reports stay for Dump
      outcome.run_dir = to_path(dir.path());
    }
    // run_dir is still empty here when the tab has no temp_prefix, so a builder for such a tab
    // cannot rely on it.
    const std::vector<std::string> args = build_args(outcome.run_dir);
    outcome.result = runner(config.tool_name, args);
    // Set only after the runner has returned; an exception from the directory, the builder or the
    // runner skips it, and finish then shows launch_error.
    outcome.launched = true;
  } catch (const std::exception& e) {
    outcome.launch_error = QString::fromStdString(e.what());
    return outcome;
  } catch (...) {
    outcome.launch_error = QStringLiteral("unknown failure");
    return outcome;
  }
  const int status = outcome.result.status;
  // A tab without its own rule accepts 0 and 1, so a status of 2 is a failure although the child
  // was launched.
  outcome.success =
      config.status_ok ? config.status_ok(status) : (status == 0 || status == 1);
  // An accepted status is not enough: a run that ends with 0 but leaves one named report out still
  // counts as failed, so Dump is never offered for an incomplete set.
  for (const QString& name : config.report_names) {
    // The error_code form reports a file that cannot be examined as absent instead of throwing,
    // which matters because this loop is outside the try block.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(outcome.run_dir / to_path(name), ec)) {
      outcome.success = false;
    }
  }
  // Runs after success is settled, and for failed runs too, so the step must look at
  // outcome.success itself if it needs the reports.
  if (after_child) {
    try {
      outcome.extra = after_child(outcome);
    } catch (const std::exception& e) {
      // Stored as a std::string, so a reader of extra has to check which type it holds before
      // casting.
      outcome.extra = std::string(e.what());
    }
  }
  return outcome;
}

}  // namespace

QFont label_font(int point_size, bool bold) {
  QFont font(font_families().label, point_size);
  font.setBold(bold);
  return font;
}

QFont text_font(int point_size) {
  QFont font(font_families().text, point_size);
  // The hint steers Qt to another monospaced font should the family not be matched, which keeps
  // report columns aligned.
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}

Dialogs& qt_dialogs() {
  // Created on first use and kept until the program ends, so tabs may hold the reference.
  static QtDialogs dialogs;
  return dialogs;
}

void browse_into(Dialogs& dialogs,
                 QWidget* parent,
                 QLineEdit* field,
                 const QString& title,
                 const QString& filters,
                 bool several_files) {
  // Joining an empty list gives an empty string, so a cancel looks the same in both modes. Two
  // files become "a.lib;b.lib", the form split_path_field takes apart.
  const QString text =
      several_files ? dialogs.open_files(parent, title, filters).join(QLatin1Char(';'))
                    : dialogs.open_file(parent, title, filters);
  if (!text.isEmpty()) {
    field->setText(text);
  }
}

CliRunner default_cli_runner() {
  return [](const std::string& tool_name, const std::vector<std::string>& args) {
    return run_cli(tool_name, args);
  };
}

std::filesystem::path to_path(const QString& text) {
#ifdef _WIN32
  // Windows paths are wide strings natively; going through a narrow string would lose characters
  // outside the current code page.
  return std::filesystem::path(text.toStdWString());
#else
  // encodeName gives the bytes Qt itself uses for file names, and to_qstring reverses it with
  // decodeName.
  return std::filesystem::path(QFile::encodeName(text).toStdString());
#endif
}

QString to_qstring(const std::filesystem::path& path) {
#ifdef _WIN32
  return QString::fromStdWString(path.wstring());
#else
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

std::string to_arg(const QString& text) { return text.toStdString(); }

std::string to_arg(const std::filesystem::path& path) {
#ifdef _WIN32
  // u8string yields char8_t, which does not convert to std::string, so the bytes are copied one by
  // one and remain UTF-8.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

// Trimming comes before the empty test, so " a.lib ; ;b.lib" gives "a.lib" and "b.lib", and a
// field of blanks gives an empty list.
QStringList split_path_field(const QString& field) {
  QStringList pieces;
  for (const QString& piece : field.split(QLatin1Char(';'))) {
    const QString trimmed = piece.trimmed();
    if (!trimmed.isEmpty()) {
      pieces.append(trimmed);
    }
  }
  return pieces;
}

QString absolute_path(const QString& path) {
  // With the working directory /work, "top.v" becomes "/work/top.v". The file need not exist, and
  // ".." parts are left as typed.
  return QFileInfo(path).isRelative() ? QDir::current().absoluteFilePath(path) : path;
}

QString strip_json_suffix(const QString& path) {
  if (path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)) {
    // The 5 is the length of ".json": "run.JSON" has 8 characters, so the first 3 are kept.
    return path.left(path.size() - 5);
  }
  return path;
}

QString combined_output(const CliResult& result) {
  QString text = QString::fromStdString(result.out);
  if (!result.err.empty()) {
    // The line break lets the first line of standard error start a text block of its own, which
    // colour_syntax_notes needs to recognise a note there.
    text += QLatin1Char('\n');
    text += QString::fromStdString(result.err);
  }
  return text;
}

QPlainTextEdit* make_output_area(QWidget* parent, int point_size) {
  auto* area = new QPlainTextEdit(parent);
  area->setReadOnly(true);
  area->setUndoRedoEnabled(false);
  area->setLineWrapMode(QPlainTextEdit::NoWrap);
  area->setFont(text_font(point_size));
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return area;
}

// Uses a cursor of its own, so the area's visible cursor and selection are not used for the
// insertion. The format is passed explicitly because insertText would otherwise take over the
// colour of text already at that position.
void write_at_top(QPlainTextEdit* area, const QString& text, bool as_error) {
  QTextCursor cursor(area->document());
  cursor.movePosition(QTextCursor::Start);
  QTextCharFormat format;
  if (as_error) {
    format.setForeground(QColor(QString::fromLatin1(ERROR_COLOUR)));
  }
  cursor.insertText(text, format);
}

QCheckBox* make_full_syntax_box(QWidget* parent) {
  return new QCheckBox(QString::fromUtf8(FULL_SYNTAX_LABEL), parent);
}

std::vector<std::string> syntax_arguments(bool full_syntax) {
  if (!full_syntax)
    return {};
  return {"--syntax", "full"};
}

bool colour_syntax_notes(QPlainTextEdit* area) {
  const QString start = QStringLiteral("note: ");
  // The length is passed along with the data, so the conversion does not depend on a terminating
  // zero.
  const QString end =
      QString::fromUtf8(DEFAULT_SYNTAX_NOTE_END.data(),
                        static_cast<qsizetype>(DEFAULT_SYNTAX_NOTE_END.size()));
  QTextCharFormat format;
  format.setForeground(QColor(QString::fromLatin1(ERROR_COLOUR)));
  bool found = false;
  // Each line of the output is one text block, so a note is matched only when its start and its
  // end stand on the same line.
  for (QTextBlock block = area->document()->begin(); block.isValid();
       block = block.next()) {
    const QString text = block.text();
    if (!text.startsWith(start) || !text.endsWith(end))
      continue;
    QTextCursor cursor(block);
    // The cursor starts at the beginning of the block; keeping the anchor there selects the whole
    // line for the format change.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
    found = true;
  }
  return found;
}

void colour_as_error(QPlainTextEdit* area) {
  QTextCursor cursor(area->document());
  cursor.select(QTextCursor::Document);
  QTextCharFormat format;
  format.setForeground(QColor(QString::fromLatin1(ERROR_COLOUR)));
  cursor.mergeCharFormat(format);
}

void set_width_in_chars(QWidget* widget, int chars) {
  const QFontMetrics metrics(widget->font());
  const int frame = qobject_cast<QAbstractSpinBox*>(widget) != nullptr
                        ? SPIN_BOX_FRAME_WIDTH
                        : ENTRY_FRAME_WIDTH;
  // Digits set the measure: if "0" is 7 pixels wide, 8 characters need 7 * 8 + 12 = 68 pixels in
  // an entry and 86 in a spin box.
  widget->setFixedWidth(metrics.horizontalAdvance(QLatin1Char('0')) * chars + frame);
}

CollapsibleSection::CollapsibleSection(QWidget* parent,
                                       const QString& title,
                                       bool start_open)
    : QFrame(parent), open_(start_open) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  button_ = new QToolButton(header);
  button_->setAutoRaise(true);
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setCursor(Qt::PointingHandCursor);
  button_->setFont(label_font(8));
  button_->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
  // Fixed from one arrow, so the title does not shift when the arrow changes; an arrow 10 pixels
  // wide gives 24.
  button_->setFixedWidth(QFontMetrics(button_->font()).horizontalAdvance(ARROW_OPEN) * 2 +
                         4);
  title_ = new QLabel(title, header);
  title_->setFont(label_font(8, true));
  title_->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so its mouse presses are caught in eventFilter.
  title_->installEventFilter(this);
  row->addWidget(button_);
  row->addWidget(title_);
  row->addStretch(1);

  body_ = new QWidget(this);
  layout->addWidget(header);
  layout->addWidget(body_);

  // The first state is applied directly instead of through set_open, so construction emits no
  // toggled signal.
  button_->setText(open_ ? ARROW_OPEN : ARROW_CLOSED);
  body_->setVisible(open_);
  connect(button_, &QToolButton::clicked, this, guarded([this] { toggle(); }));
}

void CollapsibleSection::toggle() { set_open(!open_); }

void CollapsibleSection::set_open(bool is_open) {
  open_ = is_open;
  button_->setText(open_ ? ARROW_OPEN : ARROW_CLOSED);
  body_->setVisible(open_);
  // Emitted even when the state was already is_open, so listeners must cope with a repeated value.
  emit toggled(open_);
}

bool CollapsibleSection::eventFilter(QObject* watched, QEvent* event) {
  return run_guarded_or(true, [&]() -> bool {
    // The type test must come before the cast, since only mouse events may be read as QMouseEvent.
    // Returning true ends the handling of the press; other events go on to the base class.
    if (watched == title_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      toggle();
      return true;
    }
    return QFrame::eventFilter(watched, event);
  });
}

TextSpinBox::TextSpinBox(QWidget* parent,
                         int minimum,
                         int maximum,
                         const QString& initial)
    : QAbstractSpinBox(parent), minimum_(minimum), maximum_(maximum) {
  // The initial text is not compared with the limits; they apply only when stepping.
  lineEdit()->setText(initial);
}

QString TextSpinBox::value_text() const { return lineEdit()->text(); }

void TextSpinBox::set_value_text(const QString& text) { lineEdit()->setText(text); }

void TextSpinBox::stepBy(int steps) {
  bool ok = false;
  const int current = lineEdit()->text().trimmed().toInt(&ok);
  // With limits 1 and 100, one step up from "100" stays at 100, one step down from "500" gives
  // 100, and empty text or "abc" gives 1 whichever way the step goes.
  const int next = ok ? std::clamp(current + steps, minimum_, maximum_) : minimum_;
  lineEdit()->setText(QString::number(next));
}

QValidator::State TextSpinBox::validate(QString& /*input*/, int& /*pos*/) const {
  // Accepting everything keeps the base class from refusing or altering what is typed.
  return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled TextSpinBox::stepEnabled() const {
  // Both arrows stay active even at a limit, because the free text may not be a number at all;
  // stepBy does the clamping.
  return StepUpEnabled | StepDownEnabled;
}

TabRun::TabRun(QObject* parent,
               TabRunConfig config,
               TabRunControls controls,
               CliRunner runner)
    : QObject(parent),
      config_(std::move(config)),
      controls_(std::move(controls)),
      runner_(std::move(runner)) {}

void TabRun::set_on_finished(std::function<void(const RunOutcome&)> on_finished) {
  on_finished_ = std::move(on_finished);
}

// Must be called on the UI thread, as it touches widgets before the worker starts. last_reports_
// keeps the previous run's files until finish, but Dump is disabled in the meantime.
void TabRun::start(ArgsBuilder build_args, AfterChild after_child) {
  running_ = true;
  controls_.run->setEnabled(false);
  controls_.dump->setEnabled(false);
  controls_.status->setText(QStringLiteral("Running\u2026"));
  controls_.output()->clear();

  // The worker owns copies of everything it reads, and reaches the tab only through a
  // call queued on the UI thread, which skips a tab that no longer exists.
  run_job<RunOutcome>(
      this,
      [runner = runner_, config = config_, build_args = std::move(build_args),
       after_child = std::move(after_child)]() {
        return execute_run(runner, config, build_args, after_child);
      },
      [this](RunOutcome& outcome) { finish(outcome); }, "running " + config_.tool_name);
}

// Leaves Dump disabled, as start set it, on both failure paths; only the success branch enables it
// again.
void TabRun::finish(const RunOutcome& outcome) {
  running_ = false;
  controls_.run->setEnabled(true);
  QPlainTextEdit* output = controls_.output();
  if (!outcome.launched) {
    last_reports_.clear();
    write_at_top(output,
                 QStringLiteral("Failed to launch ") +
                     QString::fromStdString(config_.tool_name) + QStringLiteral(":\n") +
                     outcome.launch_error + QLatin1Char('\n'),
                 true);
    controls_.status->setText(config_.launch_failure_status);
  } else {
    write_at_top(output, combined_output(outcome.result), false);
    // The cheap search of standard error comes first, so the output is scanned line by line only
    // when a note can be there. The flag is kept until the status text has been chosen.
    const bool not_all_read =
        outcome.result.err.find(DEFAULT_SYNTAX_NOTE_END) != std::string::npos &&
        colour_syntax_notes(output);
    if (!outcome.success) {
      colour_as_error(output);
      last_reports_.clear();
      const QString& text = config_.exit_failure_status;
      // Text without "%1" is used as it is, because arg() warns when there is no marker to
      // replace. The number shown can be 0, when the run failed only for a missing report.
      controls_.status->setText(
          text.contains(QStringLiteral("%1")) ? text.arg(outcome.result.status) : text);
    } else {
      last_reports_.clear();
      for (const QString& name : config_.report_names) {
        // Built in report_names order, so a caller can pair each path with its target by position.
        last_reports_.push_back(outcome.run_dir / to_path(name));
      }
      controls_.dump->setEnabled(true);
      // Any accepted status other than 0 counts as findings, including extra ones a tab's
      // status_ok lets through.
      controls_.status->setText(outcome.result.status == 0 ? config_.pass_status
                                                           : config_.findings_status);
    }
    if (not_all_read) {
      // Appended last because each branch above replaces the whole status text.
      controls_.status->setText(controls_.status->text() +
                                QString::fromUtf8(SYNTAX_NOTE_STATUS));
    }
  }
  if (on_finished_) {
    // Called last, so the callback already sees running() false and the new last_reports().
    on_finished_(outcome);
  }
}

bool copy_reports(
    Dialogs& dialogs,
    QWidget* parent,
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& copies) {
  QString written = QStringLiteral("Wrote:");
  for (const auto& [source, target] : copies) {
    std::error_code ec;
    // With the error_code argument a failed copy is reported through ec. Copying a file onto
    // itself is an error too, even with overwriting allowed.
    std::filesystem::copy_file(source, target,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      dialogs.error(parent, QStringLiteral("Could not save"),
                    QString::fromStdString(ec.message()) + QStringLiteral(": '") +
                        to_qstring(target) + QLatin1Char('\''));
      // Targets copied before the failure stay on disk; nothing is rolled back.
      return false;
    }
    written += QLatin1Char('\n') + to_qstring(target);
  }
  dialogs.information(parent, QStringLiteral("Saved"), written);
  return true;
}

}  // namespace tavrin::gui
