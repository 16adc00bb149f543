/*
 * Types into the Tcl console the way a user would and compares the output area's text, its
 * colours, the entry and the cursor. A key press on the entry goes through the widget to a
 * ConsoleCore, which evaluates the line and writes back through the widget's output sink. Most
 * tests use ConsoleWindow, a plain engine with a small help list, while the layout and Tab tests
 * use GateTclConsole with its own banner and commands. Tests that rely on focus need the window to
 * be active first. The later tests stop lines that would otherwise run on, using timers that fire
 * while the line is being evaluated.
 */
#include "gui/console_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "console/gate_console_logic.h"
#include "gui/gate_console.h"
#include "gui/widgets.h"
#include "gui_tests.h"

namespace tavrin::gui {

namespace {

// The colour names as QColor, the form text_in_colour() is asked with when a test picks out
// errors, echoed commands or notes.
const QColor ERR(QString::fromLatin1(CONSOLE_ERR_COLOUR));
const QColor CMD(QString::fromLatin1(CONSOLE_CMD_COLOUR));
const QColor INFO(QString::fromLatin1(CONSOLE_INFO_COLOUR));

// At namespace scope, so it outlives the engines that are built from it.
const std::vector<console::HelpEntry> SMALL_HELP{
    {"get_cells", "get_cells  -- cells"},
    {"help", "help  -- this list"},
};

// A console widget over a plain engine with a fixed name pool, shown in a window with a
// second entry after it, so that a focus move would have somewhere to go.
struct ConsoleWindow {
  // The order matters: the engine is built on the console's output sink, so the console has to
  // exist first, and attach() needs the finished engine.
  explicit ConsoleWindow(std::vector<std::string> names = {}) {
    auto* layout = new QVBoxLayout(&window);
    console = new ConsoleWidget(&window);
    other = new QLineEdit(&window);
    layout->addWidget(console);
    layout->addWidget(other);
    core = std::make_unique<console::ConsoleCore>(SMALL_HELP, console->output_sink());
    // The names are captured by value, because the pool is asked long after the constructor's
    // parameter is gone.
    core->set_name_pool([names] { return names; });
    console->attach(*core);
  }

  // Returns false when the window doesn't become active or the entry doesn't get the focus within
  // 2 seconds, so that a test stops there instead of failing later on lost keys.
  bool show_with_focus_in_entry() {
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window)) {
      return false;
    }
    console->entry()->setFocus();
    return QTest::qWaitFor([&] { return console->entry()->hasFocus(); }, 2000);
  }

  QWidget window;
  // Both widgets are children of the window, which deletes them.
  ConsoleWidget* console = nullptr;
  QLineEdit* other = nullptr;
  // Declared last and so destroyed first: the engine writes through the console's sink, and has to
  // go before the window takes the console with it.
  std::unique_ptr<console::ConsoleCore> core;
};

// Blocks are joined with '\n', so a text that ends in a newline shows the empty last block as a
// trailing '\n'.
QString output_text(const ConsoleWidget& console) {
  return console.output()->toPlainText();
}

}  // namespace

void ConsoleWidgetTest::layout_colours_and_banner() {
  GateTclConsole console(nullptr);
  QPlainTextEdit* output = console.output();
  QVERIFY(output->isReadOnly());
  QCOMPARE(output->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  QCOMPARE(output->font().family(), text_font(9).family());
  QCOMPARE(output->font().pointSize(), 9);
  QCOMPARE(output->palette().color(QPalette::Base), QColor(Qt::white));
  QCOMPARE(output->palette().color(QPalette::Text), QColor(QStringLiteral("#1e293b")));
  QCOMPARE(console.prompt()->text(), QStringLiteral("tcl>"));
  QVERIFY(console.prompt()->font().bold());
  QCOMPARE(console.entry()->font().family(), text_font(9).family());
  // Room for at least eight lines of text, measured in the font that is really used.
  QVERIFY(output->minimumHeight() >= 8 * QFontMetrics(output->font()).lineSpacing());

  // The banner is passed with its size, since a view of characters need not end in a null.
  QCOMPARE(output_text(console),
           QString::fromUtf8(console::GATE_CONSOLE_BANNER.data(),
                             console::GATE_CONSOLE_BANNER.size()) +
               QStringLiteral(
                   "[no netlist loaded yet -- run 'Find Repeater Flops' above first]\n"));
  QCOMPARE(text_in_colour(output, INFO),
           QStringLiteral(
               "[no netlist loaded yet -- run 'Find Repeater Flops' above first]\n"));
  // The banner keeps the area's own text colour.
  QVERIFY(!output->document()->begin().begin().fragment().charFormat().hasProperty(
      QTextFormat::ForegroundBrush));
  // A fresh console has echoed no command and reported no error.
  QCOMPARE(text_in_colour(output, CMD), QString());
  QCOMPARE(text_in_colour(output, ERR), QString());
}

// Covers both Return and the keypad's Enter. The history afterwards holds "set a 1" and "nosuch",
// and the arrows walk over these two and one empty line past the newest.
void ConsoleWidgetTest::return_executes_and_arrows_recall_history() {
  ConsoleWindow w;
  QVERIFY(w.show_with_focus_in_entry());
  QLineEdit* entry = w.console->entry();
  QTest::keyClicks(entry, QStringLiteral("set a 1"));
  QTest::keyClick(entry, Qt::Key_Return);
  QCOMPARE(entry->text(), QString());
  // The echo of the line, then its result on a line of its own.
  QCOMPARE(output_text(*w.console), QStringLiteral("tcl> set a 1\n1\n"));
  QCOMPARE(text_in_colour(w.console->output(), CMD), QStringLiteral("tcl> set a 1\n"));
  QTest::keyClicks(entry, QStringLiteral("nosuch"));
  QTest::keyClick(entry, Qt::Key_Enter);
  QCOMPARE(text_in_colour(w.console->output(), ERR),
           QStringLiteral("Error: invalid command name \"nosuch\"\n"));
  QTest::keyClicks(entry, QStringLiteral("   "));
  QTest::keyClick(entry, Qt::Key_Return);  // a blank line only clears the entry
  // The blank line isn't recorded either: the first Up below brings back "nosuch".
  QCOMPARE(entry->text(), QString());

  QTest::keyClick(entry, Qt::Key_Up);
  QCOMPARE(entry->text(), QStringLiteral("nosuch"));
  QCOMPARE(entry->cursorPosition(), 6);
  QTest::keyClick(entry, Qt::Key_Up);
  QCOMPARE(entry->text(), QStringLiteral("set a 1"));
  QTest::keyClick(entry, Qt::Key_Up);  // the oldest entry stays
  QCOMPARE(entry->text(), QStringLiteral("set a 1"));
  // Moved to the front so that the check after Down shows the cursor being put at the end, and not
  // merely left there.
  entry->setCursorPosition(0);
  QTest::keyClick(entry, Qt::Key_Down);
  QCOMPARE(entry->text(), QStringLiteral("nosuch"));
  QCOMPARE(entry->cursorPosition(), 6);
  // One step past the newest entry gives an empty line again.
  QTest::keyClick(entry, Qt::Key_Down);
  QCOMPARE(entry->text(), QString());
  QVERIFY(entry->hasFocus());
}

void ConsoleWidgetTest::tab_completes_and_never_moves_focus() {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto& gate = *new GateTclConsole(&window);
  layout->addWidget(&gate);
  // Somewhere for the focus to go: with a single entry in the window, Tab could leave it focused
  // for the wrong reason.
  layout->addWidget(new QLineEdit(&window));
  window.show();
  QApplication::setActiveWindow(&window);
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QLineEdit* entry = gate.entry();
  entry->setFocus();
  QTRY_VERIFY(entry->hasFocus());
  // Drops the banner, so that the output compared below comes from completion alone.
  gate.output()->clear();

  QTest::keyClicks(entry, QStringLiteral("get_"));
  QTest::keyClick(entry, Qt::Key_Tab);
  QVERIFY(entry->hasFocus());
  // The five candidates share nothing beyond "get_", so the word stays as it is and the candidates
  // are listed instead.
  QCOMPARE(entry->text(), QStringLiteral("get_"));
  QCOMPARE(
      output_text(gate),
      QStringLiteral("get_attribute  get_cells  get_net  get_ports  get_selection\n"));
  QCOMPARE(text_in_colour(gate.output(), INFO), output_text(gate));

  entry->setText(QStringLiteral("all_f"));
  QTest::keyClick(entry, Qt::Key_Tab);
  // The word grows from 5 to 7 characters, as far as the completion can take it, and the cursor
  // follows to its end.
  QCOMPARE(entry->text(), QStringLiteral("all_fan"));
  QCOMPARE(entry->cursorPosition(), 7);
  entry->setText(QStringLiteral("tr"));
  QTest::keyClick(entry, Qt::Key_Tab);
  // Here two letters are enough for the whole name.
  QCOMPARE(entry->text(), QStringLiteral("trace_through_feedthrough"));
  entry->clear();
  QTest::keyClick(entry, Qt::Key_Tab);  // an empty word does nothing, focus stays
  QCOMPARE(entry->text(), QString());
  QVERIFY(entry->hasFocus());
}

// The entry counts the cursor in UTF-16 code units and the engine in UTF-8 bytes, so a position is
// converted on the way in and again on the way out. A mix-up of the two would cut the word in the
// wrong place.
void ConsoleWidgetTest::completion_converts_the_cursor_on_non_ascii_text() {
  ConsoleWindow w({"\u00fcn\u00efcode_cell", "\u00fcn\u00efcode_net", "\u00e9t\u00e9"});
  QLineEdit* entry = w.console->entry();
  // Both cursor positions are in the entry's units, before and after Tab.
  struct Case {
    QString text;
    int cursor;
    QString completed;
    int completed_cursor;
  };
  const Case cases[] = {
      {QStringLiteral("get_cells \u00fcn"), 12,
       QStringLiteral("get_cells \u00fcn\u00efcode_"), 18},
      {QStringLiteral("get_cells \u00fcn x"), 12,
       QStringLiteral("get_cells \u00fcn\u00efcode_ x"), 18},
      {QStringLiteral("set \u00e9 [get_cells \u00e9"), 18,
       QStringLiteral("set \u00e9 [get_cells \u00e9t\u00e9"), 20},
      // Emoji take two code units in the entry and four bytes in the engine.
      {QStringLiteral("puts \U0001F600; get_cells \u00fcn\u00efcode_n"), 28,
       QStringLiteral("puts \U0001F600; get_cells \u00fcn\u00efcode_net"), 30},
  };
  for (const Case& c : cases) {
    entry->setText(c.text);
    entry->setCursorPosition(c.cursor);
    QTest::keyClick(entry, Qt::Key_Tab);
    QCOMPARE(entry->text(), c.completed);
    QCOMPARE(entry->cursorPosition(), c.completed_cursor);
  }
  QCOMPARE(utf8_offset(QStringLiteral("\u00fc\U0001F600x"), 3), 6u);
  QCOMPARE(qstring_offset("\xc3\xbc\xf0\x9f\x98\x80x", 6), 3);
}

// Tests both sides of the limit: 40 items stay on a single line, 41 are split up.
void ConsoleWidgetTest::long_results_are_printed_one_item_per_line() {
  ConsoleWindow w;
  QLineEdit* entry = w.console->entry();
  QTest::keyClicks(entry, QStringLiteral("lrepeat 40 x"));
  QTest::keyClick(entry, Qt::Key_Return);
  // One newline ends the echo and the other the result.
  QCOMPARE(output_text(*w.console).count(QLatin1Char('\n')), 2);
  w.console->output()->clear();

  QTest::keyClicks(entry, QStringLiteral("set r {}; for {set i 0} {$i < 41} {incr i} "
                                         "{lappend r c$i}; set r"));
  QTest::keyClick(entry, Qt::Key_Return);
  const QStringList lines = output_text(*w.console).split(QLatin1Char('\n'));
  QCOMPARE(lines.size(), 44);  // echo, count, 41 items, the empty rest after the end
  QCOMPARE(lines[1], QStringLiteral("(41 items)"));
  QCOMPARE(text_in_colour(w.console->output(), INFO), QStringLiteral("(41 items)\n"));
  for (int i = 0; i < 41; ++i) {
    // Items start at index 2, after the echo and the count.
    QCOMPARE(lines[2 + i], QStringLiteral("c%1").arg(i));
  }
  QCOMPARE(lines[43], QString());
}

// Feeds the same lines to two consoles, by keyboard and by run_command(), and expects no
// difference in text, colours or history. The lines cover outer blanks, output without a newline,
// an error and a blank line.
void ConsoleWidgetTest::run_command_is_the_typed_line() {
  ConsoleWindow typed;
  ConsoleWindow sent;
  const QString lines[] = {QStringLiteral("  set v [list a {b c}]  "),
                           QStringLiteral("puts -nonewline x; puts $v"),
                           QStringLiteral("nosuch"), QStringLiteral("  ")};
  for (const QString& line : lines) {
    typed.console->entry()->setText(line);
    QTest::keyClick(typed.console->entry(), Qt::Key_Return);
    // Text already in the entry must be gone after run_command(), even when the line sent is
    // blank.
    sent.console->entry()->setText(QStringLiteral("left over"));
    sent.console->run_command(line);
    QCOMPARE(sent.console->entry()->text(), QString());
  }
  QCOMPARE(output_text(*sent.console), output_text(*typed.console));
  QCOMPARE(text_in_colour(sent.console->output(), CMD),
           text_in_colour(typed.console->output(), CMD));
  QCOMPARE(text_in_colour(sent.console->output(), ERR),
           text_in_colour(typed.console->output(), ERR));
  QCOMPARE(sent.core->history(), typed.core->history());
  // Four lines were sent; the blank one is not kept.
  QCOMPARE(sent.core->history().size(), 3u);
  QTest::keyClick(sent.console->entry(), Qt::Key_Up);
  QCOMPARE(sent.console->entry()->text(), QStringLiteral("nosuch"));
}

// One change of the document for a whole line keeps long results from being laid out piece by
// piece. The test counts changes and then looks at the scroll bar.
void ConsoleWidgetTest::each_line_is_one_insertion_and_the_view_follows_the_end() {
  ConsoleWindow w;
  w.window.resize(600, 300);
  w.window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w.window));
  int changes = 0;
  // Emitted once for an edit of the document, however many pieces the edit groups together.
  QObject::connect(w.console->output()->document(), &QTextDocument::contentsChange,
                   [&changes](int, int, int) { ++changes; });
  // Several pieces in three colours: the echo, puts lines, an error, a long list.
  w.console->run_command(
      QStringLiteral("puts a; puts b; catch {nosuch} m; puts $m; lrepeat 3000 item"));
  QCOMPARE(changes, 1);
  const QString text = output_text(*w.console);
  QVERIFY(text.startsWith(QStringLiteral("tcl> puts a;")));
  QVERIFY(text.contains(QStringLiteral("\n(3000 items)\nitem\nitem\n")));
  QVERIFY(
      text.endsWith(QStringLiteral("... and 1000 more (not shown here -- the full "
                                   "list is still what [foreach]/[llength]/a "
                                   "captured variable sees)\n")));
  // One line for the echo, two for puts a and b, one for the caught message, one for the count,
  // 2000 items and one for the closing note: 1 + 2 + 1 + 1 + 2000 + 1 = 2006.
  QCOMPARE(text.count(QLatin1Char('\n')), 2006);
  QScrollBar* bar = w.console->output()->verticalScrollBar();
  // Without something to scroll, the next check would compare 0 with 0 and prove nothing.
  QVERIFY(bar->maximum() > 0);
  QCOMPARE(bar->value(), bar->maximum());

  // Printing outside a line (the tab's messages) is one insertion per call.
  changes = 0;
  w.console->print("[console not loaded -- x]\n", console::OutputTag::err);
  QCOMPARE(changes, 1);
  QCOMPARE(bar->value(), bar->maximum());
}

// These commands would end the process or wait for input that can't come; the engine answers them
// with an error instead, and the last lines check that it still evaluates.
void ConsoleWidgetTest::exit_and_standard_input_keep_the_window() {
  ConsoleWindow w;
  QVERIFY(w.show_with_focus_in_entry());
  for (const char* line : {"exit", "gets stdin", "read stdin"}) {
    QTest::keyClicks(w.console->entry(), QString::fromLatin1(line));
    QTest::keyClick(w.console->entry(), Qt::Key_Return);
  }
  QCOMPARE(text_in_colour(w.console->output(), ERR),
           QStringLiteral("Error: ") +
               QString::fromLatin1(console::EXIT_REFUSED_MESSAGE.data(),
                                   console::EXIT_REFUSED_MESSAGE.size()) +
               QStringLiteral("\nError: ") +
               QString::fromLatin1(console::STDIN_REFUSED_MESSAGE.data(),
                                   console::STDIN_REFUSED_MESSAGE.size()) +
               QStringLiteral("\nError: ") +
               QString::fromLatin1(console::STDIN_REFUSED_MESSAGE.data(),
                                   console::STDIN_REFUSED_MESSAGE.size()) +
               QStringLiteral("\n"));
  QVERIFY(w.window.isVisible());
  w.console->run_command(QStringLiteral("expr {6 * 7}"));
  QVERIFY(output_text(*w.console).endsWith(QStringLiteral("tcl> expr {6 * 7}\n42\n")));
}

// Every round starts a line that would not end by itself in the time of the test, types into the
// entry at 100 ms, presses the stop key at 200 ms, and then checks the output, the entry and a
// fresh command.
void ConsoleWidgetTest::esc_or_ctrl_c_stops_a_running_line() {
  ConsoleWindow w;
  QVERIFY(w.show_with_focus_in_entry());
  struct Stop {
    const char* line;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  // Four ways of being busy: a tight loop, a wait for an event, a long sleep, and a loop that has
  // already printed something.
  const Stop stops[] = {
      {"while 1 {}", Qt::Key_Escape, Qt::NoModifier},
      {"vwait forever", Qt::Key_C, Qt::ControlModifier},
      {"after 100000000", Qt::Key_Escape, Qt::NoModifier},
      {"puts started; while 1 {incr i}", Qt::Key_Escape, Qt::NoModifier},
  };
  for (const Stop& stop : stops) {
    const QString line = QString::fromLatin1(stop.line);
    QTest::keyClicks(w.console->entry(), line);
    // The key comes while the line runs: 200 ms in, from a timer the window still
    // serves. Keys typed meanwhile are dropped, and the window goes on painting.
    QElapsedTimer clock;
    // Stays negative if the timer never fires while the line runs, which the check below would
    // catch.
    qint64 pressed_at = -1;
    bool typed_while_running = false;
    QTimer::singleShot(100, w.console, [&] {
      QTest::keyClicks(w.console->entry(), QStringLiteral("xyz"));
      QTest::keyClick(w.console->entry(), Qt::Key_Return);
      typed_while_running = true;
    });
    bool output_shown_while_running = false;
    QTimer::singleShot(200, w.console, [&] {
      // The echo, and "started" for the line that prints, have to be visible already, before the
      // line has ended.
      output_shown_while_running =
          output_text(*w.console)
              .endsWith(QStringLiteral("tcl> ") + line + "\n" +
                        (line.startsWith("puts") ? "started\n" : ""));
      pressed_at = clock.elapsed();
      QTest::keyClick(w.console->entry(), stop.key, stop.modifiers);
    });
    clock.start();
    // Evaluation happens inside this key press, so the call returns only after the line was
    // stopped; the two timers above fire in the meantime.
    QTest::keyClick(w.console->entry(), Qt::Key_Return);
    const qint64 ended_at = clock.elapsed();
    QVERIFY(typed_while_running);
    QVERIFY(output_shown_while_running);
    QVERIFY(pressed_at >= 0);
    // Measures from the stop key to the return of the call: pressed at 200 ms and back at 350 ms
    // gives 150, well inside the limit.
    QVERIFY2(ended_at - pressed_at < 500,
             qPrintable(QString::number(ended_at - pressed_at)));
    const QString text = output_text(*w.console);
    QVERIFY2(text.endsWith(QStringLiteral("interrupted\n")), qPrintable(text));
    QVERIFY(text_in_colour(w.console->output(), ERR)
                .endsWith(QStringLiteral("interrupted\n")));
    QVERIFY(!text.contains(QStringLiteral("xyz")));
    // Neither the dropped keys nor the stopped line are left in the entry.
    QCOMPARE(w.console->entry()->text(), QString());
    // The interpreter goes on as before.
    w.console->run_command(QStringLiteral("expr {6 * 7}"));
    QVERIFY(output_text(*w.console).endsWith(QStringLiteral("tcl> expr {6 * 7}\n42\n")));
  }
  QVERIFY(output_text(*w.console).contains(QStringLiteral("\nstarted\n")));
}

// Input is held back while a line runs, but a modal box has to be exempt, or its button could not
// be clicked and box.exec() would not return. Here the box opens from a timer in the middle of an
// endless loop.
void ConsoleWidgetTest::a_box_opened_while_a_line_runs_takes_its_input() {
  ConsoleWindow w;
  QVERIFY(w.show_with_focus_in_entry());
  // A box comes up while the line runs (as the crash guard's would), is answered with a
  // click, and only then is the line stopped.
  bool answered = false;
  QTimer::singleShot(100, w.console, [&] {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("x"),
                    QMessageBox::Ok, &w.window);
    // Tied to the box, so the click is dropped if the box is gone first. It is served by the box's
    // own event loop.
    QTimer::singleShot(100, &box, [&box] {
      QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
    });
    answered = box.exec() == QMessageBox::Ok;
    QTest::keyClick(w.console->entry(), Qt::Key_Escape);
  });
  // Returns only after the Esc above, so the variables captured by reference are still alive when
  // the timers fire.
  w.console->run_command(QStringLiteral("while 1 {}"));
  QVERIFY(answered);
  QVERIFY(output_text(*w.console).endsWith(QStringLiteral("interrupted\n")));
}

}  // namespace tavrin::gui
