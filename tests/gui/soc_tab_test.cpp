/*
 * Tests the SoC checker tab from outside: it fills the fields, presses the buttons, and checks the
 * arguments handed to the runner, the status text, the output colour and the dumped files. Some
 * tests inject a small runner that records its call or returns a fixed result; the others run the
 * built tool on the example netlist. A run ends through the event loop, so a test waits on
 * running() before it reads results. Dialogs and captured variables are declared before the tab,
 * so they outlive it. The QtTest macros return from the slot on failure, so cleanup has to come
 * before them.
 */
#include "gui/soc_tab.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <sstream>

#include "gui/app.h"
#include "gui_tests.h"

namespace tavrin::gui {

namespace {

// An absolute path, set when the tests are built. It is also compared with the tool's "Parsing
// '...'" line, so the spelling matters and not just the file it leads to.
const QString EXAMPLE_NETLIST = QStringLiteral(TAVRIN_SOURCE_DIR "/examples/soc_top.v");
// An upper limit, not a delay: the waits return as soon as the run ends, so the full minute is
// spent only on a run that hangs.
constexpr int RUN_TIMEOUT_MS = 60000;

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string and no error.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Presses Run Checks and waits until the run has ended.
bool run_and_wait(SocCheckerTab& tab) {
  // True means that no run is active, not that the run succeeded. If the tab refuses the input,
  // running() is already false and the wait returns true at once, so callers check the status or
  // the output as well.
  tab.run_button()->click();
  return QTest::qWaitFor([&] { return !tab.run().running(); }, RUN_TIMEOUT_MS);
}

// findChildren walks the whole object tree, so buttons inside nested widgets count too. The order
// is that of the tree, not of positions on the screen.
QStringList texts_of_buttons(const QWidget& parent) {
  QStringList texts;
  for (const QPushButton* button : parent.findChildren<QPushButton*>()) {
    texts.append(button->text());
  }
  return texts;
}

QStringList texts_of_labels(const QWidget& parent) {
  QStringList texts;
  for (const QLabel* label : parent.findChildren<QLabel*>()) {
    texts.append(label->text());
  }
  return texts;
}

}  // namespace

void SocTabTest::starts_with_defaults() {
  FakeDialogs dialogs;
  SocCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  QCOMPARE(tab.netlist_entry()->text(), QString());
  QCOMPARE(tab.library_entry()->text(), QString());
  QCOMPARE(tab.top_entry()->text(), QString());
  // The fan-out is compared as text because the box keeps free text; other tests here put "2.5"
  // and a blank into it.
  QCOMPARE(tab.max_fanout_box()->value_text(), QStringLiteral("1"));
  QCOMPARE(tab.pattern_entry()->text(), QStringLiteral("rtl_feedthrough"));
  QVERIFY(tab.run_button()->isEnabled());
  QVERIFY(!tab.dump_button()->isEnabled());
  QCOMPARE(tab.status_label()->text(),
           QStringLiteral("Pick a netlist and click Run Checks."));
  QCOMPARE(
      texts_of_buttons(tab),
      QStringList({QStringLiteral("Browse\u2026"), QStringLiteral("Browse\u2026"),
                   QStringLiteral("Run Checks"), QStringLiteral("Dump Report\u2026")}));
  // Searched with contains, not compared as a whole, so further labels in the tab do not break the
  // test.
  const QStringList labels = texts_of_labels(tab);
  for (const char* label :
       {"Netlist (.v)", "Library .lib (optional)", "Top module (optional)", "Max fanout",
        "Feedthrough pattern"}) {
    QVERIFY2(labels.contains(QString::fromUtf8(label)), label);
  }
}

// Covers the argument list twice: first soc_check_arguments alone on prepared inputs, then the
// whole path from the widgets to the runner, which adds the trimming and splitting of the field
// texts.
void SocTabTest::arguments_follow_the_fields() {
  struct Case {
    const char* name;
    SocInputs inputs;
    std::vector<std::string> expected;
  };
  // Fields left out of an initializer keep their defaults. The "empty options" case shows the
  // difference between the options: empty top, fan-out and libraries add nothing, while an empty
  // pattern still gives the option followed by an empty argument.
  const std::vector<Case> cases = {
      {"every field",
       {.netlist = QStringLiteral("/d/n.v"),
        .libraries = {QStringLiteral("/l/a.lib"), QStringLiteral("/l/b.lib")},
        .top = QStringLiteral("soc"),
        .max_fanout = QStringLiteral("3"),
        .feedthrough_pattern = QStringLiteral("ft")},
       {"/d/n.v", "--out-prefix", "/t/checks_report", "--top", "soc", "--max-fanout", "3",
        "--feedthrough-pattern", "ft", "--lib", "/l/a.lib", "--lib", "/l/b.lib"}},
      {"empty options",
       {.netlist = QStringLiteral("/d/n.v")},
       {"/d/n.v", "--out-prefix", "/t/checks_report", "--feedthrough-pattern", ""}},
      {"text passed unchecked",
       {.netlist = QStringLiteral("/d/n.v"), .max_fanout = QStringLiteral("2.5")},
       {"/d/n.v", "--out-prefix", "/t/checks_report", "--max-fanout", "2.5",
        "--feedthrough-pattern", ""}},
  };
  for (const Case& c : cases) {
    // The case name is the failure message, since QVERIFY2 does not print the two lists.
    QVERIFY2(soc_check_arguments(c.inputs, "/t/checks_report") == c.expected, c.name);
  }

  // From the fields: trimmed values, blank library pieces dropped, empty max fanout
  // omitted, an empty pattern still passed.
  FakeDialogs dialogs;
  std::vector<std::string> seen;
  SocCheckerTab tab(
      nullptr,
      [&seen](const std::string& tool, const std::vector<std::string>& args) {
        seen = args;
        // The tool name goes in front and shifts the arguments by one: seen[1] is the netlist,
        // seen[2] "--out-prefix" and seen[3] its value.
        seen.insert(seen.begin(), tool);
        return CliResult{.status = 2, .out = "", .err = "usage\n"};
      },
      dialogs);
  tab.netlist_entry()->setText(QStringLiteral("  ") + EXAMPLE_NETLIST +
                               QStringLiteral(" "));
  // Splits at the semicolons into four pieces, two of them blank. Those are dropped, which leaves
  // exactly two --lib options.
  tab.library_entry()->setText(QStringLiteral(" /l/a.lib; ;/l/b.lib; "));
  tab.top_entry()->setText(QStringLiteral(" soc_top "));
  tab.max_fanout_box()->set_value_text(QStringLiteral(" "));
  tab.pattern_entry()->setText(QString());
  QVERIFY(run_and_wait(tab));
  // Twelve is the tool, the netlist, two entries each for prefix, top and pattern, and four for
  // the libraries. The check stands before seen[3] is read, so a shorter list fails here and is
  // not indexed past its end.
  QCOMPARE(seen.size(), 12u);
  // The folder's full name is not known beforehand, so only its beginning and the file name are
  // checked; the expected list below takes the path from seen[3] itself.
  const std::filesystem::path prefix(seen[3]);
  QCOMPARE(prefix.filename().string(), std::string("checks_report"));
  QVERIFY(prefix.parent_path().filename().string().starts_with("tavrin_"));
  const std::vector<std::string> expected = {"run_checks",
                                             to_arg(EXAMPLE_NETLIST),
                                             "--out-prefix",
                                             seen[3],
                                             "--top",
                                             "soc_top",
                                             "--feedthrough-pattern",
                                             "",
                                             "--lib",
                                             "/l/a.lib",
                                             "--lib",
                                             "/l/b.lib"};
  QVERIFY(seen == expected);
}

void SocTabTest::input_checks_show_boxes_and_start_nothing() {
  QTemporaryDir dir;
  struct Case {
    QString netlist;
    QString kind;
    QString title;
    QString text;
  };
  // Blanks alone count as no input, and a path is trimmed before it is looked up and shown. The
  // last case is a folder that does exist: it is refused because a netlist has to be a file.
  const Case cases[] = {
      {QString(), QStringLiteral("warning"), QStringLiteral("Missing input"),
       QStringLiteral("Pick a netlist file first.")},
      {QStringLiteral("   "), QStringLiteral("warning"), QStringLiteral("Missing input"),
       QStringLiteral("Pick a netlist file first.")},
      {QStringLiteral(" /no/such/file.v "), QStringLiteral("error"),
       QStringLiteral("Not found"),
       QStringLiteral("Netlist file not found:\n/no/such/file.v")},
      {dir.path(), QStringLiteral("error"), QStringLiteral("Not found"),
       QStringLiteral("Netlist file not found:\n") + dir.path()},
  };
  for (const Case& c : cases) {
    // Fresh dialogs for each case, so one recorded box is the box of this case.
    FakeDialogs dialogs;
    bool ran = false;
    SocCheckerTab tab(
        nullptr,
        [&ran](const std::string&, const std::vector<std::string>&) {
          ran = true;
          return CliResult{};
        },
        dialogs);
    tab.netlist_entry()->setText(c.netlist);
    tab.run_button()->click();
    QCOMPARE(dialogs.boxes.size(), 1u);
    QCOMPARE(dialogs.boxes[0].kind, c.kind);
    QCOMPARE(dialogs.boxes[0].title, c.title);
    QCOMPARE(dialogs.boxes[0].text, c.text);
    QVERIFY(!tab.run().running());
    QVERIFY(tab.run_button()->isEnabled());
    // A refused run leaves the starting text in place; it must not pass through "Running…".
    QCOMPARE(tab.status_label()->text(),
             QStringLiteral("Pick a netlist and click Run Checks."));
    // Handles events for a moment, so that a run started by mistake gets the chance to reach the
    // runner and set `ran` before the check.
    QTest::qWait(50);
    QVERIFY(!ran);
  }
}

void SocTabTest::pickers_fill_the_fields() {
  FakeDialogs dialogs;
  SocCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  // One answer for two calls: the first takes it, the second finds the list empty and counts as
  // cancelled, which must leave the field as it was.
  dialogs.answers = {QStringLiteral("/p/soc.v")};
  tab.on_browse_netlist();
  QCOMPARE(tab.netlist_entry()->text(), QStringLiteral("/p/soc.v"));
  tab.on_browse_netlist();  // cancelled
  QCOMPARE(tab.netlist_entry()->text(), QStringLiteral("/p/soc.v"));

  // The outer braces are the list of answers, the inner ones a single answer of two files. They
  // are joined with the semicolon at which a run splits the field again.
  dialogs.multi_answers = {{QStringLiteral("/p/a.lib"), QStringLiteral("/p/b.lib")}};
  tab.on_browse_libraries();
  QCOMPARE(tab.library_entry()->text(), QStringLiteral("/p/a.lib;/p/b.lib"));
  tab.on_browse_libraries();  // cancelled
  QCOMPARE(tab.library_entry()->text(), QStringLiteral("/p/a.lib;/p/b.lib"));

  // Four entries, because the cancelled dialogs were opened too.
  QCOMPARE(dialogs.dialog_calls,
           QStringList({QStringLiteral("Select netlist|||Verilog (*.v *.v.gz);;All files "
                                       "(*.*)"),
                        QStringLiteral("Select netlist|||Verilog (*.v *.v.gz);;All files "
                                       "(*.*)"),
                        QStringLiteral("Select Liberty library file(s)|||Liberty (*.lib "
                                       "*.lib.gz);;All files (*.*)"),
                        QStringLiteral("Select Liberty library file(s)|||Liberty (*.lib "
                                       "*.lib.gz);;All files (*.*)")}));
}

void SocTabTest::run_on_example_reports_findings_and_enables_dump() {
  FakeDialogs dialogs;
  SocCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  tab.netlist_entry()->setText(EXAMPLE_NETLIST);
  // Old text put there so that the empty output after the click proves the area was cleared.
  tab.output_area()->setPlainText(QStringLiteral("previous run"));
  tab.run_button()->click();
  // No events are handled between the click and these four checks, so they see the state set by
  // the click itself, however fast the tool is.
  QCOMPARE(tab.status_label()->text(), QStringLiteral("Running\u2026"));
  QVERIFY(!tab.run_button()->isEnabled());
  QVERIFY(!tab.dump_button()->isEnabled());
  QCOMPARE(tab.output_area()->toPlainText(), QString());

  QTRY_VERIFY_WITH_TIMEOUT(!tab.run().running(), RUN_TIMEOUT_MS);
  const QString output = tab.output_area()->toPlainText();
  // Findings are a completed run, not a failure: the text stays out of the error colour, the
  // reports are kept and the dump is enabled.
  QCOMPARE(tab.status_label()->text(),
           QStringLiteral("Findings reported -- see output above."));
  QVERIFY(tab.run_button()->isEnabled());
  QVERIFY(tab.dump_button()->isEnabled());
  QVERIFY2(output.startsWith(QStringLiteral("Parsing '") + EXAMPLE_NETLIST +
                             QStringLiteral("' ...\n")),
           qPrintable(output));
  QVERIFY(output.contains(QStringLiteral("floating_input_ports")));
  // The leading line break ties the verdict to the start of a line.
  QVERIFY(output.contains(QStringLiteral("\nFAIL: ")));
  QVERIFY(none_in_error_colour(tab.output_area()));
  QCOMPARE(tab.run().last_reports().size(), 2u);
  QVERIFY(dialogs.boxes.empty());
}

void SocTabTest::bad_max_fanout_fails_with_code_two_in_red() {
  FakeDialogs dialogs;
  SocCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  tab.netlist_entry()->setText(EXAMPLE_NETLIST);
  // The tab passes this text on unchecked; the tool is the one that rejects it, so the message and
  // code 2 come from a real run.
  tab.max_fanout_box()->set_value_text(QStringLiteral("2.5"));
  QVERIFY(run_and_wait(tab));
  QCOMPARE(tab.status_label()->text(),
           QStringLiteral("Process exited with code 2 -- see output above."));
  const QString output = tab.output_area()->toPlainText();
  QVERIFY2(output.contains(QStringLiteral(
               "run_checks: error: argument --max-fanout: invalid int value: "
               "'2.5'")),
           qPrintable(output));
  // The whole area turns to the error colour, not just the line with the message.
  QVERIFY(all_in_error_colour(tab.output_area()));
  QVERIFY(!tab.dump_button()->isEnabled());
  QVERIFY(tab.run().last_reports().empty());
}

void SocTabTest::dump_writes_both_reports_under_the_chosen_base() {
  FakeDialogs dialogs;
  SocCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  tab.netlist_entry()->setText(EXAMPLE_NETLIST);
  QVERIFY(run_and_wait(tab));
  QVERIFY(tab.dump_button()->isEnabled());
  // A copy of the paths, in the order JSON, CSV, which the comparisons below rely on.
  const std::vector<std::filesystem::path> reports = tab.run().last_reports();

  QTemporaryDir out;
  struct Case {
    QString chosen;
    QString base;
  };
  // A .json ending is cut off whatever its case, so "report.JSON" gives report.json and
  // report.csv. Other endings belong to the name: "report.txt" gives report.txt.json and
  // report.txt.csv.
  const Case cases[] = {
      {out.path() + QStringLiteral("/report.JSON"),
       out.path() + QStringLiteral("/report")},
      {out.path() + QStringLiteral("/report.txt"),
       out.path() + QStringLiteral("/report.txt")},
      {out.path() + QStringLiteral("/plain"), out.path() + QStringLiteral("/plain")},
  };
  for (const Case& c : cases) {
    // The dialogs serve all cases, so the box of the previous case has to go before this one is
    // counted.
    dialogs.boxes.clear();
    dialogs.answers = {c.chosen};
    tab.dump_button()->click();
    QCOMPARE(dialogs.dialog_calls.last(),
             QStringLiteral(
                 "Save report as\u2026|.json|checks_report.json|JSON report (*.json)"));
    QCOMPARE(dialogs.boxes.size(), 1u);
    QCOMPARE(dialogs.boxes[0].title, QStringLiteral("Saved"));
    QCOMPARE(dialogs.boxes[0].text, QStringLiteral("Wrote:\n") + c.base +
                                        QStringLiteral(".json\n") + c.base +
                                        QStringLiteral(".csv"));
    // Compared with the run's own report files, so the dump has to copy them unchanged and leave
    // them in place.
    QCOMPARE(file_text(to_path(c.base + QStringLiteral(".json"))), file_text(reports[0]));
    QCOMPARE(file_text(to_path(c.base + QStringLiteral(".csv"))), file_text(reports[1]));
  }
  // Two unreadable files would compare equal as empty strings; this makes sure that the JSON
  // comparison had content.
  QVERIFY(!file_text(reports[0]).empty());

  // Cancelling the dialog writes nothing.
  dialogs.boxes.clear();
  // Each case used up its answer, so the next dialog is cancelled. The count shows that the dialog
  // was opened all the same.
  const qsizetype calls = dialogs.dialog_calls.size();
  tab.dump_button()->click();
  QCOMPARE(dialogs.dialog_calls.size(), calls + 1);
  QVERIFY(dialogs.boxes.empty());
}

void SocTabTest::failed_run_after_success_disables_dump() {
  FakeDialogs dialogs;
  SocCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  tab.netlist_entry()->setText(EXAMPLE_NETLIST);
  QVERIFY(run_and_wait(tab));
  QVERIFY(tab.dump_button()->isEnabled());

  // A second run on the same tab, so that there are reports and an enabled button to withdraw. A
  // library that cannot be found ends with code 1, unlike the bad argument above with code 2.
  tab.library_entry()->setText(QStringLiteral("/no/such/library.lib"));
  QVERIFY(run_and_wait(tab));
  QCOMPARE(tab.status_label()->text(),
           QStringLiteral("Process exited with code 1 -- see output above."));
  QVERIFY(!tab.dump_button()->isEnabled());
  QVERIFY(tab.run().last_reports().empty());
  QVERIFY(all_in_error_colour(tab.output_area()));
  // Called directly because a click on a disabled button does nothing; without reports the handler
  // itself must stop before it opens a dialog.
  tab.on_dump();
  QVERIFY(dialogs.dialog_calls.isEmpty());
}

void SocTabTest::relative_netlist_is_taken_from_working_directory() {
  // The working directory belongs to the whole process, so it is saved here for the tests that
  // follow.
  const QString previous = QDir::currentPath();
  QVERIFY(QDir::setCurrent(QStringLiteral(TAVRIN_SOURCE_DIR "/examples")));
  FakeDialogs dialogs;
  SocCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  tab.netlist_entry()->setText(QStringLiteral("soc_top.v"));
  // Kept in a variable, not checked on the spot: a failing QVERIFY would return before the
  // directory is restored.
  const bool finished = run_and_wait(tab);
  QDir::setCurrent(previous);
  QVERIFY(finished);
  QCOMPARE(tab.status_label()->text(),
           QStringLiteral("Findings reported -- see output above."));
  // The field held just "soc_top.v", yet the output must name the absolute path, so the tab or the
  // tool has resolved it against the working directory.
  QVERIFY(tab.output_area()->toPlainText().startsWith(
      QStringLiteral("Parsing '") + EXAMPLE_NETLIST + QStringLiteral("' ...\n")));
}

void SocTabTest::screenshot_after_run() {
  const QString target = qEnvironmentVariable("TAVRIN_SCREENSHOT");
  if (target.isEmpty()) {
    // QSKIP leaves the slot, so nothing below runs without a target.
    QSKIP("set TAVRIN_SCREENSHOT to a .png path to write the window's picture");
  }
  FakeDialogs dialogs;
  MainWindow window(built_tavrin_runner(), dialogs);
  window.show();
  // The example serves as the default when the second variable is unset; if it is set but empty,
  // the empty text is used.
  window.soc_tab()->netlist_entry()->setText(
      qEnvironmentVariable("TAVRIN_SCREENSHOT_NETLIST", EXAMPLE_NETLIST));
  QVERIFY(run_and_wait(*window.soc_tab()));
  // Gives the shown window time to handle pending layout and paint events before the picture is
  // taken.
  QTest::qWait(100);
  // The suffix of the target picks the image format. save returns false for an unknown format or
  // an unwritable path, and the test then fails.
  QVERIFY(window.grab().save(target));
}

}  // namespace tavrin::gui
