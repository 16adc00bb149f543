/*
 * Shows a console engine's output and passes the entry's keys to it, on one thread. print()
 * collects text pieces in pending_, and flush() moves them into the output area, at once or when
 * the outermost batched() call ends. run_command() executes a line inside such a batch, with an
 * event filter on the application and running_filter_ pointing at it. While the line runs, the
 * engine's poll comes back through poll_running_line(), which shows the text so far, handles
 * events and reports whether the filter saw a request to stop.
 */
#include "gui/console_widget.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <algorithm>
#include <optional>

#include "gui/callback_guard.h"
#include "gui/widgets.h"

namespace tavrin::gui {

namespace {

constexpr int CONSOLE_POINT_SIZE = 9;
// Lines of text that still fit when the output area is at its minimum height.
constexpr int OUTPUT_LINES = 8;
constexpr int ROW_GAP = 2;
constexpr int PROMPT_GAP = 4;

using console::OutputTag;

// Plain text gets no foreground of its own, so it is drawn in the Text colour of the output's
// palette.
QTextCharFormat format_for(OutputTag tag) {
  QTextCharFormat format;
  const char* colour = nullptr;
  switch (tag) {
    case OutputTag::err:
      colour = CONSOLE_ERR_COLOUR;
      break;
    case OutputTag::cmd:
      colour = CONSOLE_CMD_COLOUR;
      break;
    case OutputTag::info:
      colour = CONSOLE_INFO_COLOUR;
      break;
    case OutputTag::plain:
      break;
  }
  if (colour != nullptr) {
    format.setForeground(QColor(QString::fromLatin1(colour)));
  }
  return format;
}

}  // namespace

// Installed on the application while a line runs: Esc and Ctrl+C ask the line to stop,
// closing a window asks it too (and is refused), other user input is dropped.
class ConsoleWidget::RunningLineFilter : public QObject {
 public:
  using QObject::QObject;

  // Set by the filter and read by poll_running_line(). It is not reset, because each run has a
  // filter of its own.
  bool stop_requested = false;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    // A box that comes up meanwhile (the crash guard's, say) must be answerable.
    if (QApplication::activeModalWidget() != nullptr) {
      return false;
    }
    switch (event->type()) {
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape ||
            (key->key() == Qt::Key_C && key->modifiers().testFlag(Qt::ControlModifier))) {
          stop_requested = true;
        }
        // Accepting a ShortcutOverride tells Qt that the key is not to be treated as a shortcut.
        // Returning true then keeps the key from the widget it was meant for.
        event->accept();
        return true;
      }
      case QEvent::Close:
        stop_requested = true;
        // A close event that is left ignored makes Qt keep the window open. The request still
        // counts as a stop, so the window can be closed once the line has ended.
        event->ignore();
        return true;
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::DragEnter:
      case QEvent::Drop:
        return true;
      default:
        return false;
    }
  }
};

// Measures the UTF-8 length of the text before the position. With "aé", position 2 gives 3, since
// "é" takes two bytes. Positions outside the text are clamped to its ends, so -1 gives 0.
std::size_t utf8_offset(const QString& text, int position) {
  return static_cast<std::size_t>(
      text.left(std::clamp(position, 0, static_cast<int>(text.size()))).toUtf8().size());
}

// Decodes the bytes before the offset and counts the QString code units. With "aé", offset 3 gives
// 2, and an offset past the end counts as the end.
int qstring_offset(std::string_view utf8, std::size_t offset) {
  offset = std::min(offset, utf8.size());
  return static_cast<int>(
      QString::fromUtf8(utf8.data(), static_cast<qsizetype>(offset)).size());
}

ConsoleWidget::ConsoleWidget(QWidget* parent) : QWidget(parent) {
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setHorizontalSpacing(0);
  layout->setVerticalSpacing(ROW_GAP);

  output_ = new QPlainTextEdit(this);
  output_->setReadOnly(true);
  output_->setUndoRedoEnabled(false);
  output_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  output_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  output_->setFont(text_font(CONSOLE_POINT_SIZE));
  output_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  output_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                   Qt::TextSelectableByKeyboard);
  QPalette palette = output_->palette();
  const QColor text_colour(QString::fromLatin1(CONSOLE_TEXT_COLOUR));
  // Both groups are set so that the output looks the same when its window is not the active one.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Base, Qt::white);
    palette.setColor(group, QPalette::Text, text_colour);
  }
  output_->setPalette(palette);
  const QFontMetrics metrics(output_->font());
  output_->setMinimumHeight(metrics.lineSpacing() * OUTPUT_LINES +
                            2 * output_->frameWidth() +
                            static_cast<int>(2 * output_->document()->documentMargin()));
  layout->addWidget(output_, 0, 0);
  layout->setRowStretch(0, 1);
  layout->setColumnStretch(0, 1);

  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(PROMPT_GAP);
  prompt_ = new QLabel(QStringLiteral("tcl>"), this);
  QFont prompt_font = text_font(CONSOLE_POINT_SIZE);
  prompt_font.setBold(true);
  prompt_->setFont(prompt_font);
  entry_ = new QLineEdit(this);
  entry_->setFont(text_font(CONSOLE_POINT_SIZE));
  entry_->installEventFilter(this);
  row->addWidget(prompt_);
  row->addWidget(entry_, 1);
  layout->addLayout(row, 1, 0);
}

// The sink holds a bare pointer to the widget, so the engine must not print through it once the
// widget is gone.
console::OutputSink ConsoleWidget::output_sink() {
  return [this](std::string_view text, OutputTag tag) { print(text, tag); };
}

void ConsoleWidget::attach(console::ConsoleCore& core) {
  core_ = &core;
  core_->set_interrupt_poll([this] { return poll_running_line(); });
}

// Flushing comes before the event handling, so the repaint in this same call already shows the new
// text. The time limit of half a poll interval hands control back to the line even when events
// keep coming.
bool ConsoleWidget::poll_running_line() {
  if (running_filter_ == nullptr) {
    return false;
  }
  flush();
  QCoreApplication::processEvents(QEventLoop::AllEvents, console::INTERRUPT_POLL_MS / 2);
  return running_filter_->stop_requested;
}

void ConsoleWidget::print(std::string_view text, OutputTag tag) {
  if (text.empty()) {
    return;
  }
  // Joins neighbouring pieces of one tag: "a" and "b" as plain, then "c" as err, leave two
  // entries, "ab" and "c". The order of printing is kept.
  if (!pending_.empty() && pending_.back().second == tag) {
    pending_.back().first += text;
  } else {
    pending_.emplace_back(std::string(text), tag);
  }
  if (batch_depth_ == 0) {
    flush();
  }
}

template <typename Step>
void ConsoleWidget::batched(Step step) {
  // The depth is a count, so a batch inside another leaves the showing to the outer one. When the
  // step throws, what it printed before the failure is shown at once and the exception goes on to
  // the caller.
  ++batch_depth_;
  try {
    step();
  } catch (...) {
    --batch_depth_;
    flush();
    throw;
  }
  --batch_depth_;
  if (batch_depth_ == 0) {
    flush();
  }
}

void ConsoleWidget::flush() {
  if (pending_.empty()) {
    return;
  }
  // This cursor is separate from the one the user sees, so inserting does not replace a selection
  // made in the output. The edit block turns all the insertions into one change of the document.
  QTextCursor cursor(output_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  for (const auto& [text, tag] : pending_) {
    cursor.insertText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                      format_for(tag));
  }
  cursor.endEditBlock();
  pending_.clear();
  QScrollBar* bar = output_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void ConsoleWidget::run_command(const QString& text) {
  // A line started while one runs (a queued call, say) would re-enter the interpreter.
  if (core_ != nullptr && core_->running()) {
    return;
  }
  // Cleared only after the check above, so a line refused because another is running stays in the
  // entry.
  entry_->clear();
  if (core_ == nullptr) {
    return;
  }
  const std::string line = text.toStdString();
  // The filter lives in this stack frame. Both ways out take it off the application and reset
  // running_filter_, which would otherwise point at a destroyed object.
  RunningLineFilter filter;
  running_filter_ = &filter;
  QCoreApplication::instance()->installEventFilter(&filter);
  try {
    batched([&] { core_->execute(line); });
  } catch (...) {
    QCoreApplication::instance()->removeEventFilter(&filter);
    running_filter_ = nullptr;
    throw;
  }
  QCoreApplication::instance()->removeEventFilter(&filter);
  running_filter_ = nullptr;
}

// Returning true ends the handling of the key here, which also happens when no core is attached,
// as the handlers then just return.
bool ConsoleWidget::eventFilter(QObject* watched, QEvent* event) {
  return run_guarded_or(true, [&]() -> bool {
    if (watched == entry_ && event->type() == QEvent::KeyPress) {
      switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
          on_return();
          return true;
        case Qt::Key_Up:
          on_up();
          return true;
        case Qt::Key_Down:
          on_down();
          return true;
        case Qt::Key_Tab:
          on_tab();
          return true;
        default:
          break;
      }
    }
    return QWidget::eventFilter(watched, event);
  });
}

void ConsoleWidget::on_return() { run_command(entry_->text()); }

void ConsoleWidget::on_up() {
  if (core_ == nullptr) {
    return;
  }
  // Without an edit from the history the entry keeps its text. history_down() differs in that it
  // returns an edit every time.
  if (const std::optional<console::EntryEdit> edit = core_->history_up()) {
    set_entry(*edit);
  }
}

void ConsoleWidget::on_down() {
  if (core_ == nullptr) {
    return;
  }
  set_entry(core_->history_down());
}

void ConsoleWidget::on_tab() {
  if (core_ == nullptr) {
    return;
  }
  const QString text = entry_->text();
  const std::string utf8 = text.toStdString();
  const std::size_t cursor = utf8_offset(text, entry_->cursorPosition());
  std::optional<console::EntryEdit> edit;
  // The engine may print matches while completing, so the call is batched. The edit is applied
  // afterwards, and without one the entry stays as it is.
  batched([&] { edit = core_->complete(utf8, cursor); });
  if (edit) {
    set_entry(*edit);
  }
}

void ConsoleWidget::set_entry(const console::EntryEdit& edit) {
  // The text goes in first, because setText() moves the cursor to the end and would undo an
  // earlier placement.
  entry_->setText(QString::fromStdString(edit.text));
  entry_->setCursorPosition(qstring_offset(edit.text, edit.cursor));
}

}  // namespace tavrin::gui
