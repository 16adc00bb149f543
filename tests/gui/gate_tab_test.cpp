/*
 * Exercises GateCheckerTab through its own widgets: a test fills the fields, clicks a button, lets
 * the event loop turn until the run ends, then reads labels, panes, message boxes and the console.
 * The tab gets its command runner and its dialogs from outside, so a test can pass the real tool
 * runner, a lambda with a fixed answer or one that throws. FakeDialogs supplies file picker
 * answers in call order and records the boxes shown. Generating fills the netlist and library
 * fields, tracing reads those fields, and a finished trace also loads the same files into the Tcl
 * console.
 */
#include "gui/gate_tab.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "console/gate_console_logic.h"
#include "gui/console_widget.h"
#include "gui/gate_console.h"
#include "gui_tests.h"

namespace tavrin::gui {

namespace {

// Ends with a slash, so file names are appended directly. The macro has to expand to a string
// literal, because it is joined to the path at compile time.
const QString EXAMPLES = QStringLiteral(TAVRIN_SOURCE_DIR "/examples/");
// An upper limit, not a delay: the waits return as soon as their condition holds, so only a
// hanging run costs the full minute.
constexpr int RUN_TIMEOUT_MS = 60000;
// Taken from the console widget's own constant, so the colour checks follow a change of that
// colour.
const QColor CONSOLE_ERR(QString::fromLatin1(CONSOLE_ERR_COLOUR));

// Compared exactly, both for a new tab and after a refused input, where it shows that the click
// did not touch the status.
const QString INITIAL_TRACE_STATUS =
    QStringLiteral("Pick a netlist + library and click Find Repeater Flops.");
const QString PASS_STATUS = QStringLiteral("Trace complete -- see output above.");
const QString FINDINGS_STATUS = QStringLiteral(
    "One or more traces failed -- see output above (this is a finding, not a crash).");

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened gives
// an empty string and no error, so check that the file exists first when that matters.
std::string file_text(const QString& path) {
  std::ifstream in(to_path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// text is in the file when the function returns.
void write_file(const QString& path, const std::string& text) {
  std::ofstream(to_path(path), std::ios::binary) << text;
}

// True means that no trace is running any more, not that it succeeded. A click refused by the
// input checks also gives true at once, so callers must check the status or the output afterwards.
bool trace_and_wait(GateCheckerTab& tab) {
  tab.trace_button()->click();
  return QTest::qWaitFor([&] { return !tab.trace_run().running(); }, RUN_TIMEOUT_MS);
}

// The counterpart for the generator. False means the time limit passed with the run still going; a
// failed generation still gives true.
bool generate_and_wait(GateCheckerTab& tab) {
  tab.generate_button()->click();
  return QTest::qWaitFor([&] { return !tab.generating(); }, RUN_TIMEOUT_MS);
}

QString console_text(const GateCheckerTab& tab) {
  return tab.console()->output()->toPlainText();
}

// Types a line into the console entry and presses Return.
void type_into_console(GateCheckerTab& tab, const QString& line) {
  QLineEdit* entry = tab.console()->entry();
  QTest::keyClicks(entry, line);
  // Callers read the console straight after this, so they depend on the line having been evaluated
  // by the time the key press returns.
  QTest::keyClick(entry, Qt::Key_Return);
}

// Sets the current directory for one scope.
class CurrentDir {
 public:
  // The old directory is stored in the initializer, before the body changes it; the other order
  // would save the new path and restore nothing.
  explicit CurrentDir(const QString& path) : previous_(QDir::currentPath()) {
    QDir::setCurrent(path);
  }
  // A copy would restore the directory a second time, at the end of its own scope, so copying is
  // ruled out.
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;
  ~CurrentDir() { QDir::setCurrent(previous_); }

 private:
  QString previous_;
};

// A runner that records each call and answers with a fixed result.
struct RecordingRunner {
  // Shared, because the lambda made by runner() holds its own copy of the pointer: calls made
  // through any copy of the runner land in the list that the test reads.
  std::shared_ptr<std::vector<std::vector<std::string>>> calls =
      std::make_shared<std::vector<std::vector<std::string>>>();
  CliResult answer{};

  CliRunner runner() const {
    // The answer is copied when runner() is called, so set it before that; later changes do not
    // reach a runner already handed out. The tool name goes in front of its arguments, so one
    // entry is a whole command line, such as {"find_repeater_flops", "/d/n.v", "--all"}.
    return [calls = calls, answer = answer](const std::string& tool,
                                            const std::vector<std::string>& args) {
      std::vector<std::string> call = args;
      call.insert(call.begin(), tool);
      calls->push_back(call);
      return answer;
    };
  }
};

}  // namespace

void GateTabTest::starts_with_layout_and_defaults() {
  FakeDialogs dialogs;
  GateCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  QStringList frames;
  for (const QGroupBox* box : tab.findChildren<QGroupBox*>()) {
    frames.append(box->title());
  }
  // Comparing the whole list pins the number and the order of the frames, so an added, lost or
  // moved frame fails here. The buttons below are checked the same way.
  QCOMPARE(frames,
           QStringList({
               QStringLiteral("1. Generate reference gate-level netlist + library"),
               QStringLiteral("2. Find repeater flops for a feedthrough path"),
               QStringLiteral("Tcl console (netlist connectivity)"),
           }));
  QStringList buttons;
  for (const QPushButton* button : tab.findChildren<QPushButton*>()) {
    buttons.append(button->text());
  }
  QCOMPARE(buttons,
           QStringList({QStringLiteral("Browse\u2026"), QStringLiteral("Browse\u2026"),
                        QStringLiteral("Generate Reference Netlist"),
                        QStringLiteral("Browse\u2026"), QStringLiteral("Browse\u2026"),
                        QStringLiteral("Find Repeater Flops"),
                        QStringLiteral("Dump Report\u2026")}));
  QStringList labels;
  for (const QLabel* label : tab.findChildren<QLabel*>()) {
    labels.append(label->text());
  }
  // Labels are only looked up, not compared as a list, so further labels such as the status lines
  // may exist. The missing text is printed on failure.
  for (const char* label :
       {"Output Verilog (.v)", "Output Library (.lib)", "Netlist (.v)", "Library .lib",
        "Top module (optional)", "Feedthrough-in port", "Feedthrough-out port",
        "Leave blank to generate into a temp folder; either way the netlist + library "
        "fields below auto-fill from the result.",
        "Not generated yet.", "tcl>"}) {
    QVERIFY2(labels.contains(QString::fromUtf8(label)), label);
  }
  QCOMPARE(tab.generator_status_label()->text(), QStringLiteral("Not generated yet."));
  QCOMPARE(tab.trace_status_label()->text(), INITIAL_TRACE_STATUS);
  QCOMPARE(tab.all_pairs_box()->text(), QStringLiteral("All feedthrough pairs"));
  // All pairs is the default, so the port fields start disabled and a trace needs no more than a
  // netlist.
  QVERIFY(tab.all_pairs_box()->isChecked());
  QVERIFY(!tab.in_port_entry()->isEnabled());
  QVERIFY(!tab.out_port_entry()->isEnabled());
  QVERIFY(tab.trace_button()->isEnabled());
  // Dump stays disabled until a trace has left a report to save.
  QVERIFY(!tab.dump_button()->isEnabled());
  for (const QLineEdit* entry :
       {tab.verilog_out_entry(), tab.library_out_entry(), tab.netlist_entry(),
        tab.library_entry(), tab.top_entry(), tab.in_port_entry(),
        tab.out_port_entry()}) {
    QCOMPARE(entry->text(), QString());
  }
  QCOMPARE(tab.output_area()->lineWrapMode(), QPlainTextEdit::NoWrap);
  // Only the end is compared, which leaves the text printed before this notice free to change.
  QVERIFY(console_text(tab).endsWith(QStringLiteral(
      "[no netlist loaded yet -- run 'Find Repeater Flops' above first]\n")));
  QCOMPARE(tab.console()->engine().host(), nullptr);
}

// Goes through one full round: unticking opens both port fields, ticking again closes them without
// clearing what was typed.
void GateTabTest::all_pairs_box_enables_the_port_fields() {
  FakeDialogs dialogs;
  GateCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  tab.all_pairs_box()->click();
  QVERIFY(tab.in_port_entry()->isEnabled());
  QVERIFY(tab.out_port_entry()->isEnabled());
  tab.in_port_entry()->setText(QStringLiteral("a"));
  tab.out_port_entry()->setText(QStringLiteral("b"));
  tab.all_pairs_box()->click();
  QVERIFY(!tab.in_port_entry()->isEnabled());
  QVERIFY(!tab.out_port_entry()->isEnabled());
  QCOMPARE(tab.in_port_entry()->text(), QStringLiteral("a"));  // contents stay
  QCOMPARE(tab.out_port_entry()->text(), QStringLiteral("b"));
}

// Checks the argument list twice: first from gate_trace_arguments with plain inputs, then from the
// text typed into a tab, as the runner receives it.
void GateTabTest::trace_arguments_follow_the_fields() {
  struct Case {
    const char* name;
    GateTraceInputs inputs;
    std::vector<std::string> expected;
  };
  // Members left out of an initializer keep their defaults. The first case names only the netlist
  // and still expects --all, so all_pairs has to default to true; the last one shows that ports
  // are dropped while it is true.
  const std::vector<Case> cases = {
      {"all pairs, no library",
       {.netlist = QStringLiteral("/d/n.v")},
       {"/d/n.v", "--all"}},
      {"every field",
       {.netlist = QStringLiteral("/d/n.v"),
        .libraries = {QStringLiteral("/l/a.lib"), QStringLiteral("/l/b.lib")},
        .top = QStringLiteral("blk"),
        .all_pairs = false,
        .in_port = QStringLiteral("feedthrough_in_a"),
        .out_port = QStringLiteral("feedthrough_out_a")},
       {"/d/n.v", "--top", "blk", "--lib", "/l/a.lib", "--lib", "/l/b.lib", "--in",
        "feedthrough_in_a", "--out", "feedthrough_out_a"}},
      {"ports ignored with all pairs",
       {.netlist = QStringLiteral("/d/n.v"),
        .in_port = QStringLiteral("x"),
        .out_port = QStringLiteral("y")},
       {"/d/n.v", "--all"}},
  };
  for (const Case& c : cases) {
    QVERIFY2(gate_trace_arguments(c.inputs) == c.expected, c.name);
  }

  // From the fields, in a directory of their own: trimmed values, the library field
  // split at ";" without blank pieces, relative paths made absolute for the child; the
  // console host reads the same files as typed and names its library after them.
  QTemporaryDir dir;
  // Real copies are needed although the runner is a fake one: the input check wants an existing
  // netlist file, and the console host parses the files itself.
  QVERIFY(QFile::copy(EXAMPLES + QStringLiteral("gate_netlist.v"),
                      dir.filePath(QStringLiteral("n.v"))));
  QVERIFY(QFile::copy(EXAMPLES + QStringLiteral("stdcells.lib"),
                      dir.filePath(QStringLiteral("a.lib"))));
  QVERIFY(QFile::copy(EXAMPLES + QStringLiteral("stdcells.lib"),
                      dir.filePath(QStringLiteral("b.lib"))));
  // Declared after the temporary directory, so it is destroyed first and the process has left the
  // directory before that is removed.
  CurrentDir in_dir(dir.path());
  FakeDialogs dialogs;
  RecordingRunner recording{.answer = {.status = 0, .out = "ok\n", .err = ""}};
  GateCheckerTab tab(nullptr, recording.runner(), dialogs);
  tab.netlist_entry()->setText(QStringLiteral(" n.v "));
  // Splits into "a.lib", a blank piece, "b.lib" and an empty piece after the last separator. Two
  // names remain, and each gets its own --lib below.
  tab.library_entry()->setText(QStringLiteral("a.lib; ;b.lib;"));
  tab.top_entry()->setText(QStringLiteral("  gate_top "));
  tab.all_pairs_box()->setChecked(false);
  tab.in_port_entry()->setText(QStringLiteral(" feedthrough_in_ft1 "));
  tab.out_port_entry()->setText(QStringLiteral("feedthrough_out_ft1"));
  QVERIFY(trace_and_wait(tab));
  QCOMPARE(recording.calls->size(), 1u);
  // " n.v " is trimmed and then joined to the current directory, giving the directory plus "/n.v".
  // The top module and the port names are trimmed too but otherwise passed on unchanged.
  const std::vector<std::string> expected = {"find_repeater_flops",
                                             to_arg(dir.path()) + "/n.v",
                                             "--top",
                                             "gate_top",
                                             "--lib",
                                             to_arg(dir.path()) + "/a.lib",
                                             "--lib",
                                             to_arg(dir.path()) + "/b.lib",
                                             "--in",
                                             "feedthrough_in_ft1",
                                             "--out",
                                             "feedthrough_out_ft1"};
  QCOMPARE(recording.calls->front(), expected);
  const console::NetlistHost* host = tab.console()->engine().host();
  QVERIFY(host != nullptr);
  QCOMPARE(host->lib()->name, std::string("a.lib+b.lib"));
}

void GateTabTest::input_checks_show_boxes_and_start_nothing() {
  QTemporaryDir dir;
  const QString netlist = EXAMPLES + QStringLiteral("gate_netlist.v");
  struct Case {
    QString netlist;
    bool all_pairs;
    QString in_port;
    QString out_port;
    QString kind;
    QString title;
    QString text;
  };
  const QString missing_ports = QStringLiteral(
      "Enter both a feedthrough-in and feedthrough-out port name, or "
      "check 'All feedthrough pairs'.");
  // The netlist is checked before the ports. Empty or blank text is a warning, while a path that
  // is no regular file, a directory included, is an error that shows the trimmed path: "
  // /no/such.v " is reported as "/no/such.v". The last two cases use a real netlist to get as far
  // as the port check, with one port empty and the other blank.
  const Case cases[] = {
      {QString(),
       true,
       {},
       {},
       QStringLiteral("warning"),
       QStringLiteral("Missing input"),
       QStringLiteral("Pick a gate-level netlist first.")},
      {QStringLiteral("  "),
       true,
       {},
       {},
       QStringLiteral("warning"),
       QStringLiteral("Missing input"),
       QStringLiteral("Pick a gate-level netlist first.")},
      {QStringLiteral(" /no/such.v "),
       true,
       {},
       {},
       QStringLiteral("error"),
       QStringLiteral("Not found"),
       QStringLiteral("Netlist file not found:\n/no/such.v")},
      {dir.path(),
       true,
       {},
       {},
       QStringLiteral("error"),
       QStringLiteral("Not found"),
       QStringLiteral("Netlist file not found:\n") + dir.path()},
      {netlist, false, QString(), QStringLiteral("o"), QStringLiteral("warning"),
       QStringLiteral("Missing input"), missing_ports},
      {netlist, false, QStringLiteral("i"), QStringLiteral("  "),
       QStringLiteral("warning"), QStringLiteral("Missing input"), missing_ports},
  };
  for (const Case& c : cases) {
    FakeDialogs dialogs;
    RecordingRunner recording;
    GateCheckerTab tab(nullptr, recording.runner(), dialogs);
    tab.netlist_entry()->setText(c.netlist);
    tab.all_pairs_box()->setChecked(c.all_pairs);
    tab.in_port_entry()->setText(c.in_port);
    tab.out_port_entry()->setText(c.out_port);
    tab.trace_button()->click();
    // Read straight after the click, so the check has to report before the click returns, and with
    // a single box.
    QCOMPARE(dialogs.boxes.size(), 1u);
    QCOMPARE(dialogs.boxes[0].kind, c.kind);
    QCOMPARE(dialogs.boxes[0].title, c.title);
    QCOMPARE(dialogs.boxes[0].text, c.text);
    QVERIFY(!tab.trace_run().running());
    QCOMPARE(tab.trace_status_label()->text(), INITIAL_TRACE_STATUS);
    // Lets the event loop turn for a moment, so that a run started by mistake has a chance to
    // reach the runner before the list is checked.
    QTest::qWait(20);
    QVERIFY(recording.calls->empty());
  }
}

void GateTabTest::pickers_fill_the_fields() {
  FakeDialogs dialogs;
  GateCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  // Used up in call order: the first round takes the three paths, the second the three empty
  // strings, which stand for a cancelled dialog. The library picker returns several files and
  // draws on multi_answers instead, one entry for each round.
  dialogs.answers = {QStringLiteral("/p/out.v"),
                     QStringLiteral("/p/out.lib"),
                     QStringLiteral("/p/blk.v"),
                     QString(),
                     QString(),
                     QString()};
  dialogs.multi_answers = {{QStringLiteral("/p/a.lib"), QStringLiteral("/p/b.lib")}, {}};
  for (int i = 0; i < 2; ++i) {  // the second answer of each cancels
    tab.on_browse_verilog_out();
    tab.on_browse_library_out();
    tab.on_browse_netlist();
    tab.on_browse_libraries();
  }
  QCOMPARE(tab.verilog_out_entry()->text(), QStringLiteral("/p/out.v"));
  QCOMPARE(tab.library_out_entry()->text(), QStringLiteral("/p/out.lib"));
  QCOMPARE(tab.netlist_entry()->text(), QStringLiteral("/p/blk.v"));
  // Several files are joined with ";", the separator at which the trace splits the field again.
  QCOMPARE(tab.library_entry()->text(), QStringLiteral("/p/a.lib;/p/b.lib"));
  // One line for each dialog, with its parts separated by "|". The two open dialogs have empty
  // second and third parts, where the save dialogs carry an extension and a suggested name.
  const QStringList calls = {
      QStringLiteral("Save generated netlist as\u2026|.v|gate_netlist.v|Verilog (*.v)"),
      QStringLiteral("Save generated library as\u2026|.lib|stdcells.lib|Liberty (*.lib)"),
      QStringLiteral("Select gate-level netlist|||Verilog (*.v *.v.gz);;All files (*.*)"),
      QStringLiteral(
          "Select Liberty library file(s)|||Liberty (*.lib *.lib.gz);;All files "
          "(*.*)"),
  };
  // The second round must ask exactly as the first did: a filled field does not change the dialog,
  // and a cancelled one is still recorded.
  QCOMPARE(dialogs.dialog_calls, calls + calls);
}

void GateTabTest::generate_with_both_paths_empty_fills_the_trace_fields() {
  FakeDialogs dialogs;
  GateCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  tab.output_area()->setPlainText(QStringLiteral("earlier"));
  // Blanks only, which has to count as no path at all.
  tab.verilog_out_entry()->setText(QStringLiteral("  "));
  // Clicked directly and not through generate_and_wait, because the state during the run has to be
  // checked before the event loop turns.
  tab.generate_button()->click();
  QVERIFY(tab.generating());
  QVERIFY(!tab.generate_button()->isEnabled());
  QCOMPARE(tab.generator_status_label()->text(), QStringLiteral("Generating\u2026"));
  QCOMPARE(tab.output_area()->toPlainText(), QStringLiteral("earlier"));
  QVERIFY(tab.trace_button()->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(!tab.generating(), RUN_TIMEOUT_MS);

  QVERIFY(tab.generate_button()->isEnabled());
  QCOMPARE(tab.generator_status_label()->text(),
           QStringLiteral("Generated gate_netlist.v + stdcells.lib."));
  const QFileInfo netlist(tab.netlist_entry()->text());
  const QFileInfo library(tab.library_entry()->text());
  QVERIFY(netlist.isAbsolute());
  QCOMPARE(netlist.fileName(), QStringLiteral("gate_netlist.v"));
  QCOMPARE(library.fileName(), QStringLiteral("stdcells.lib"));
  QCOMPARE(netlist.absolutePath(), library.absolutePath());
  // With no paths given, both files go into one new folder whose name starts with this prefix.
  QVERIFY(netlist.dir().dirName().startsWith(QStringLiteral("gate_gui_")));
  QVERIFY(netlist.isFile());
  QVERIFY(library.isFile());
  // Generating is repeatable: the result equals the example netlist in the source tree byte for
  // byte.
  QCOMPARE(file_text(netlist.filePath()), file_text(EXAMPLES + "gate_netlist.v"));
  const QString output = tab.output_area()->toPlainText();
  QVERIFY2(output.startsWith(QStringLiteral("Wrote ")), qPrintable(output));
  QVERIFY(output.contains(QStringLiteral("gate_netlist.v")));
  QVERIFY(dialogs.boxes.empty());
  // The fields still point into this folder after the run, so the tab leaves it in place and the
  // test deletes it.
  QDir(netlist.absolutePath()).removeRecursively();
}

// Each output path is handled on its own: the library goes where the field says, with the leading
// blank trimmed, while the netlist still goes to a temporary folder.
void GateTabTest::generate_with_only_the_library_path() {
  QTemporaryDir dir;
  FakeDialogs dialogs;
  GateCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  const QString library = dir.filePath(QStringLiteral("mine.lib"));
  tab.library_out_entry()->setText(QStringLiteral(" ") + library);
  QVERIFY(generate_and_wait(tab));
  const QFileInfo netlist(tab.netlist_entry()->text());
  QVERIFY(netlist.dir().dirName().startsWith(QStringLiteral("gate_gui_")));
  QVERIFY(netlist.isFile());
  QCOMPARE(tab.library_entry()->text(), library);
  QVERIFY(QFileInfo(library).isFile());
  QCOMPARE(tab.generator_status_label()->text(),
           QStringLiteral("Generated gate_netlist.v + mine.lib."));
  QDir(netlist.absolutePath()).removeRecursively();
}

void GateTabTest::generation_failures_leave_the_output_alone() {
  // A generator that ends with status 1, one that claims success without its files,
  // and one that cannot be started.
  QTemporaryDir dir;
  struct Case {
    const char* name;
    CliRunner runner;
    QString status;
    QString box_text;
  };
  // The box shows the standard output, then a newline and the error text if there is any:
  // "partial\n" and "cannot write x\n" become "partial\n\ncannot write x\n", while "done\n" alone
  // stays as it is. Status 0 does not suffice for success, since both output files must exist as
  // well.
  const Case cases[] = {
      {"exit 1",
       [](const std::string&, const std::vector<std::string>&) {
         return CliResult{.status = 1, .out = "partial\n", .err = "cannot write x\n"};
       },
       QStringLiteral("Generation failed (exit 1) -- see below."),
       QStringLiteral("partial\n\ncannot write x\n")},
      {"no files",
       [](const std::string&, const std::vector<std::string>&) {
         return CliResult{.status = 0, .out = "done\n", .err = ""};
       },
       QStringLiteral("Generation failed (exit 0) -- see below."),
       QStringLiteral("done\n")},
      {"launch",
       [](const std::string&, const std::vector<std::string>&) -> CliResult {
         throw LaunchError("no such program");
       },
       QStringLiteral("Failed to launch generator: no such program"), QString()},
  };
  for (const Case& c : cases) {
    FakeDialogs dialogs;
    GateCheckerTab tab(nullptr, c.runner, dialogs);
    tab.output_area()->setPlainText(QStringLiteral("earlier"));
    // Does not need to exist; it only shows that a failed generation leaves the trace fields as
    // they were.
    tab.netlist_entry()->setText(QStringLiteral("kept.v"));
    tab.verilog_out_entry()->setText(dir.filePath(QStringLiteral("g.v")));
    tab.library_out_entry()->setText(dir.filePath(QStringLiteral("g.lib")));
    QVERIFY2(generate_and_wait(tab), c.name);
    QCOMPARE(tab.generator_status_label()->text(), c.status);
    QVERIFY(tab.generate_button()->isEnabled());
    QCOMPARE(tab.output_area()->toPlainText(), QStringLiteral("earlier"));
    QCOMPARE(tab.netlist_entry()->text(), QStringLiteral("kept.v"));
    // An empty text means that no box is expected: a launch failure is reported in the status
    // label alone.
    if (c.box_text.isEmpty()) {
      QVERIFY2(dialogs.boxes.empty(), c.name);
    } else {
      QCOMPARE(dialogs.boxes.size(), 1u);
      QCOMPARE(dialogs.boxes[0].kind, QStringLiteral("error"));
      QCOMPARE(dialogs.boxes[0].title, QStringLiteral("Generation failed"));
      QCOMPARE(dialogs.boxes[0].text, c.box_text);
    }
  }
}

// Runs the whole chain with the real tools. No field is typed by the test, so the trace works only
// if generating has filled in the netlist and the library.
void GateTabTest::trace_on_generated_files_loads_the_console() {
  FakeDialogs dialogs;
  GateCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  QVERIFY(generate_and_wait(tab));
  QVERIFY(trace_and_wait(tab));
  QCOMPARE(tab.trace_status_label()->text(), PASS_STATUS);
  QVERIFY(tab.trace_button()->isEnabled());
  QVERIFY(tab.dump_button()->isEnabled());
  const QString output = tab.output_area()->toPlainText();
  QVERIFY2(output.contains(QStringLiteral("5 feedthrough pair(s) found on 'gate_top':")),
           qPrintable(output));
  QVERIFY(none_in_error_colour(tab.output_area()));
  QCOMPARE(tab.last_report_text(), output);
  QVERIFY(console_text(tab).contains(
      QStringLiteral("\n[netlist loaded: module 'gate_top', ")));
  QVERIFY(console_text(tab).contains(QStringLiteral("5 feedthrough pair(s) found")));

  tab.console()->output()->clear();
  type_into_console(tab, QStringLiteral("find_repeater_flops -all"));
  const QStringList lines = console_text(tab).split(QLatin1Char('\n'));
  QCOMPARE(lines[0], QStringLiteral("tcl> find_repeater_flops -all"));
  QCOMPARE(lines[1], QStringLiteral("5 feedthrough(s):"));
  const char* expected[] = {
      "feedthrough_in_ft0 -> feedthrough_out_ft0: 0 repeater flops (3 combinational "
      "relays)",
      "feedthrough_in_ft1 -> feedthrough_out_ft1: 1 repeater flop (2 combinational "
      "relays)",
      "feedthrough_in_ft2 -> feedthrough_out_ft2: 2 repeater flops (1 combinational "
      "relay)",
      "feedthrough_in_ft3 -> feedthrough_out_ft3: 2 repeater flops (3 combinational "
      "relays)",
      "feedthrough_in_ft4 -> feedthrough_out_ft4: 0 repeater flops (4 combinational "
      "relays)",
  };
  for (int i = 0; i < 5; ++i) {
    QCOMPARE(lines[2 + i], QString::fromLatin1(expected[i]));
  }
  // The returned value is a list of "in->out" items separated by blanks, apart from the readable
  // lines printed before it.
  QCOMPARE(lines[7], QStringLiteral("feedthrough_in_ft0->feedthrough_out_ft0 "
                                    "feedthrough_in_ft1->feedthrough_out_ft1 "
                                    "feedthrough_in_ft2->feedthrough_out_ft2 "
                                    "feedthrough_in_ft3->feedthrough_out_ft3 "
                                    "feedthrough_in_ft4->feedthrough_out_ft4"));
  QDir(QFileInfo(tab.netlist_entry()->text()).absolutePath()).removeRecursively();
}

void GateTabTest::broken_chain_is_a_finding_in_red_and_in_the_console() {
  FakeDialogs dialogs;
  GateCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  tab.netlist_entry()->setText(EXAMPLES + QStringLiteral("block_broken.v"));
  tab.library_entry()->setText(EXAMPLES + QStringLiteral("stdcells.lib"));
  QVERIFY(trace_and_wait(tab));
  // A failed trace still counts as a completed run: it has its own status text, its report can be
  // dumped and the netlist is loaded into the console.
  QCOMPARE(tab.trace_status_label()->text(), FINDINGS_STATUS);
  QVERIFY(tab.dump_button()->isEnabled());
  const QString output = tab.output_area()->toPlainText();
  QVERIFY2(output.contains(QStringLiteral(
               "feedthrough_in_ft_bad -> feedthrough_out_ft_bad: TRACE FAILED -- ")),
           qPrintable(output));
  QVERIFY(all_in_error_colour(tab.output_area()));
  QVERIFY(
      console_text(tab).contains(QStringLiteral("[netlist loaded: module 'block_top'")));

  // With -all the failure is one line of the normal result. Tracing the single port further down
  // raises a Tcl error instead, which is printed in the error colour.
  type_into_console(tab, QStringLiteral("find_repeater_flops -all"));
  QVERIFY(console_text(tab).contains(
      QStringLiteral("\nfeedthrough_in_ft_bad -> feedthrough_out_ft_bad: TRACE FAILED -- "
                     "instance 'u_bad_1' (NAND2X1) is not a simple")));
  type_into_console(tab,
                    QStringLiteral("trace_through_feedthrough feedthrough_in_ft_bad"));
  // Expecting the coloured text to start with this error also shows that nothing printed earlier
  // in the console, the -all result included, used that colour.
  QVERIFY(text_in_colour(tab.console()->output(), CONSOLE_ERR)
              .startsWith(QStringLiteral("Error: feedthrough_in_ft_bad -> "
                                         "feedthrough_out_ft_bad: trace failed -- ")));
}

void GateTabTest::console_host_failure_keeps_the_previous_netlist() {
  FakeDialogs dialogs;
  GateCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  tab.netlist_entry()->setText(EXAMPLES + QStringLiteral("gate_netlist.v"));
  tab.library_entry()->setText(EXAMPLES + QStringLiteral("stdcells.lib"));
  QVERIFY(trace_and_wait(tab));
  // Kept to compare addresses later: the same pointer after the second trace means that the host
  // was not replaced.
  const console::NetlistHost* first = tab.console()->engine().host();
  QVERIFY(first != nullptr);

  // A "stdcells.lib" without a library block next to the netlist: the child runs
  // without a library (its own directory holds none), the console host cannot be built.
  QTemporaryDir dir;
  const QString netlist = dir.filePath(QStringLiteral("block.v"));
  QVERIFY(QFile::copy(EXAMPLES + QStringLiteral("gate_netlist.v"), netlist));
  write_file(dir.filePath(QStringLiteral("stdcells.lib")), "/* no library here */\n");
  tab.netlist_entry()->setText(netlist);
  tab.library_entry()->clear();
  tab.console()->output()->clear();
  QVERIFY(trace_and_wait(tab));
  const QString output = tab.output_area()->toPlainText();
  QVERIFY2(output.contains(QStringLiteral("5 feedthrough pair(s) found on 'gate_top':")),
           qPrintable(output));
  // The trace result does not depend on the console: the report is stored and can be dumped
  // although loading the host failed.
  QCOMPARE(tab.last_report_text(), output);
  QVERIFY(tab.dump_button()->isEnabled());
  const QString console_output = console_text(tab);
  QVERIFY2(console_output.startsWith(QStringLiteral("[console not loaded -- ")) &&
               console_output.endsWith(QStringLiteral("]\n")) &&
               console_output.contains(dir.filePath(QStringLiteral("stdcells.lib"))),
           qPrintable(console_output));
  // The failure notice is all that the console shows, and all of it is in the error colour.
  QCOMPARE(text_in_colour(tab.console()->output(), CONSOLE_ERR), console_output);
  QCOMPARE(tab.console()->engine().host(), first);
  // Asks the console for a count to show that the earlier netlist still answers. The newline in
  // front of the expected number pins the whole line; without it, a result of 112 would pass for
  // 12.
  type_into_console(tab, QStringLiteral("llength [get_cells]"));
  QVERIFY(console_text(tab).endsWith(QStringLiteral("\n") +
                                     QString::number(first->module().instances.size()) +
                                     QStringLiteral("\n")));
}

void GateTabTest::trace_launch_failure_builds_no_host() {
  FakeDialogs dialogs;
  GateCheckerTab tab(
      nullptr,
      [](const std::string&, const std::vector<std::string>&) -> CliResult {
        throw LaunchError("cannot start");
      },
      dialogs);
  // An existing file, so that the input check passes and the run gets as far as the throwing
  // runner.
  tab.netlist_entry()->setText(EXAMPLES + QStringLiteral("gate_netlist.v"));
  const QString console_before = console_text(tab);
  QVERIFY(trace_and_wait(tab));
  QCOMPARE(tab.output_area()->toPlainText(),
           QStringLiteral("Failed to launch find_repeater_flops:\ncannot start\n"));
  QVERIFY(all_in_error_colour(tab.output_area()));
  QCOMPARE(tab.trace_status_label()->text(),
           QStringLiteral("Failed to run -- see output above."));
  // The launch message is shown in the output pane but is not a report, so there is nothing to
  // dump.
  QVERIFY(!tab.dump_button()->isEnabled());
  QVERIFY(tab.trace_button()->isEnabled());
  // Neither a load notice nor a load failure may appear, since the host is not attempted when the
  // tool did not run.
  QCOMPARE(console_text(tab), console_before);
  QCOMPARE(tab.console()->engine().host(), nullptr);
}

void GateTabTest::generator_and_trace_run_independently() {
  FakeDialogs dialogs;
  std::promise<void> release;
  // Shared, because the lambda that captures it goes into a copyable runner, and a plain future
  // can only be moved.
  std::shared_future<void> released = release.get_future().share();
  QTemporaryDir dir;
  GateCheckerTab tab(
      nullptr,
      [released](const std::string& tool, const std::vector<std::string>&) {
        // Holds back the generator alone; a trace through the same runner returns at once. The
        // click can return while this waits, so the runner must not be called on the GUI thread.
        if (tool == "generate_gate_netlist") {
          released.wait();  // the generator runs until the test lets it end
        }
        return CliResult{.status = 0, .out = tool + "\n", .err = ""};
      },
      dialogs);
  tab.verilog_out_entry()->setText(dir.filePath(QStringLiteral("g.v")));
  tab.library_out_entry()->setText(dir.filePath(QStringLiteral("g.lib")));
  // Real files again, because the console host is built from them whatever the runner answers.
  tab.netlist_entry()->setText(EXAMPLES + QStringLiteral("gate_netlist.v"));
  tab.library_entry()->setText(EXAMPLES + QStringLiteral("stdcells.lib"));
  tab.generate_button()->click();
  QVERIFY(tab.generating());
  QVERIFY(tab.trace_button()->isEnabled());
  QVERIFY(trace_and_wait(tab));  // a whole trace while the generator runs
  QVERIFY(tab.generating());
  QVERIFY(!tab.generate_button()->isEnabled());
  // The pane holds the trace output only, with nothing from the generator.
  QCOMPARE(tab.output_area()->toPlainText(), QStringLiteral("find_repeater_flops\n"));
  QVERIFY(tab.console()->engine().host() != nullptr);
  release.set_value();
  // The runner reports status 0 without writing g.v or g.lib, which counts as a failed generation,
  // so only the end of the run and the button are checked.
  QTRY_VERIFY_WITH_TIMEOUT(!tab.generating(), RUN_TIMEOUT_MS);
  QVERIFY(tab.generate_button()->isEnabled());
}

void GateTabTest::dump_writes_the_last_report_text() {
  FakeDialogs dialogs;
  GateCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  // Called directly, because the button is still disabled and a click on it would do nothing.
  tab.on_dump();  // nothing to save yet: no dialog
  QVERIFY(dialogs.dialog_calls.isEmpty());
  tab.netlist_entry()->setText(EXAMPLES + QStringLiteral("block_broken.v"));
  tab.library_entry()->setText(EXAMPLES + QStringLiteral("stdcells.lib"));
  QVERIFY(trace_and_wait(tab));

  QTemporaryDir out;
  const QString target = out.filePath(QStringLiteral("report.txt"));
  // Long on purpose: if the file were overwritten without being cut, the rest of the x characters
  // would stay behind the report and the comparison would fail.
  write_file(target, std::string(100000, 'x'));  // replaced, not appended to
  // One answer for each of the three clicks below: cancelled, a writable file, and a path whose
  // directory does not exist.
  dialogs.answers = {QString(), target, out.filePath(QStringLiteral("no/such/dir.txt"))};
  tab.dump_button()->click();  // cancelled
  QVERIFY(dialogs.boxes.empty());
  tab.dump_button()->click();
  // Saved as shown in the pane, although the report describes a failed trace.
  QCOMPARE(QString::fromStdString(file_text(target)), tab.output_area()->toPlainText());
  QCOMPARE(dialogs.boxes.size(), 1u);
  QCOMPARE(dialogs.boxes[0].kind, QStringLiteral("information"));
  QCOMPARE(dialogs.boxes[0].title, QStringLiteral("Saved"));
  QCOMPARE(dialogs.boxes[0].text, QStringLiteral("Wrote:\n") + target);
  tab.dump_button()->click();
  // Boxes add up over the test, so the error is the second one, after the "Saved" box.
  QCOMPARE(dialogs.boxes.size(), 2u);
  QCOMPARE(dialogs.boxes[1].kind, QStringLiteral("error"));
  QCOMPARE(dialogs.boxes[1].title, QStringLiteral("Could not save"));
  QVERIFY(!dialogs.boxes[1].text.isEmpty());
  QCOMPARE(
      dialogs.dialog_calls.first(),
      QStringLiteral("Save report as\u2026|.txt|repeater_flop_report.txt|Text report "
                     "(*.txt)"));
}

}  // namespace tavrin::gui
