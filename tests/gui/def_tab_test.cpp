/*
 * Drives the DEF checker tab the way a user would, through its fields, buttons, console and
 * context menu, and checks what appears on screen and on disk. A test builds a tab from a runner
 * and a FakeDialogs object. The runner stands between the tab and the command-line tool, so a test
 * can use the real tool, record its calls or replace it, while FakeDialogs supplies the file
 * choices and collects the message boxes. Runs finish in the background, so the event loop has to
 * turn before results are read. Reports and viewer data land in a run directory that must outlive
 * every check reading from it.
 */
#include "gui/def_tab.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "gui/app.h"
#include "gui/control_strip.h"
#include "gui/def_canvas.h"
#include "gui/def_viewer_host.h"
#include "gui_tests.h"
#include "viewer/def_canvas_logic.h"
#include "viewer/display_list.h"
#include "viewer/strip_texts.h"

namespace tavrin::gui {

namespace {

// These file-level strings are initialised from top to bottom, so EXAMPLES has to stay above the
// two paths built from it.
const QString EXAMPLES = QStringLiteral(TAVRIN_SOURCE_DIR "/examples/");
const QString PLACED = EXAMPLES + QStringLiteral("placed.def");
const QString ROUTED = EXAMPLES + QStringLiteral("routed.def");
// An upper bound only: the waits that use it end as soon as the run does, so a generous value
// costs time only when a run hangs.
constexpr int RUN_TIMEOUT_MS = 60000;

const QString INITIAL_STATUS = QStringLiteral(
    "Pick a placed and/or routed DEF (at least one), then click Run Checks.");
const QString PASS_STATUS = QStringLiteral("PASS -- no violations.");
const QString FINDINGS_STATUS =
    QStringLiteral("Violations found -- see report window and viewer.");
// Only the start of the message. The file name and the reason follow it, so it is compared with
// startsWith, while the other status texts are compared whole.
const QString VIEWER_FAILURE =
    QStringLiteral("Report OK, but the viewer failed to load: ");

// Reads in binary so that line endings are compared byte for byte. A file that can't be opened
// yields an empty string, so two missing files would compare as equal; a caller comparing files
// should also check that one of them is not empty.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete on disk before the caller goes on. Binary mode keeps "\n" as one byte on every
// platform.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Waiting turns the event loop, which lets the tab take in the result. True means only that no run
// is going on: it is also returned after a failed run, or when the input check refused to start
// one, so callers still have to check the status or the reports. False means the time limit
// passed.
bool run_and_wait(DefCheckerTab& tab) {
  tab.run_button()->click();
  return QTest::qWaitFor([&] { return !tab.run().running(); }, RUN_TIMEOUT_MS);
}

// Gives an empty string both for a missing window and for an empty one; tests that need to tell
// them apart check report_window() first.
QString report_text(const DefCheckerTab& tab) {
  return tab.report_window() != nullptr ? tab.report_window()->text_area()->toPlainText()
                                        : QString();
}

QString console_text(const DefCheckerTab& tab) {
  return tab.console()->output()->toPlainText();
}

// Sends real key events to the entry field instead of calling run_command(), so the field's own
// handling of Return is tested too.
void type_into_console(DefCheckerTab& tab, const QString& line) {
  QLineEdit* entry = tab.console()->entry();
  QTest::keyClicks(entry, line);
  QTest::keyClick(entry, Qt::Key_Return);
}

// Counts items in the list the canvas draws from, so a test can check an overlay without looking
// at pixels. A canvas that has no list yet counts as 0.
std::size_t drawn(const DefCanvas& canvas, ItemKind kind) {
  const DisplayList* list = canvas.display_list();
  if (list == nullptr) {
    return 0;
  }
  return static_cast<std::size_t>(
      std::count_if(list->items.begin(), list->items.end(),
                    [kind](const DisplayItem& item) { return item.kind == kind; }));
}

// The value after `option` in a recorded argument list.
std::string option_value(const std::vector<std::string>& args,
                         const std::string& option) {
  // Finds the first occurrence only: for "--lef a --lef b" the result is "a". An absent option and
  // one that ends the list without a value both give an empty string.
  const auto it = std::find(args.begin(), args.end(), option);
  return it != args.end() && it + 1 != args.end() ? *(it + 1) : std::string();
}

// A runner that records each call (tool name first) and hands it on to `next`.
struct RecordingRunner {
  // Shared, so that copies of the runner held by the tab append to the same list the test reads.
  // The tests look at it only when no run is going on.
  std::shared_ptr<std::vector<std::vector<std::string>>> calls =
      std::make_shared<std::vector<std::vector<std::string>>>();
  CliRunner next = built_tavrin_runner();

  CliRunner runner() const {
    // Captures both members by value, so the runner stays usable even if this struct is gone
    // before the tab that holds it.
    return [calls = calls, next = next](const std::string& tool,
                                        const std::vector<std::string>& args) {
      std::vector<std::string> call = args;
      call.insert(call.begin(), tool);
      // Recorded before the call is handed on, so a call that fails or throws in the next runner
      // is still in the list.
      calls->push_back(call);
      return next(tool, args);
    };
  }
};

// A stand-in for def-checks that writes both reports and, when `viewer` is given, that
// text as the viewer data file; it ends with status 1.
CliRunner fake_tool(std::optional<std::string> viewer) {
  // The paths are taken from the arguments, so the files land in the run directory the tab chose.
  // Status 1 together with report files counts as "violations found"; status 1 without them counts
  // as a failure, as the broken DEF in bad_threshold_fails_in_red_and_keeps_the_earlier_design
  // shows.
  return [viewer](const std::string&, const std::vector<std::string>& args) {
    const std::string prefix = option_value(args, "--out-prefix");
    write_file(prefix + ".json", "{}\n");
    write_file(prefix + ".csv", "check\n");
    if (viewer) {
      write_file(option_value(args, "--viewer-json"), *viewer);
    }
    return CliResult{.status = 1, .out = "fake report\n", .err = ""};
  };
}

// Removes the run directory of the last successful run.
void remove_run_dir(const DefCheckerTab& tab) {
  // A failed run leaves the list of reports empty, so there is nothing to find the directory by.
  // For the same reason this has to be called before the next run, which replaces the list. The
  // viewer file lies in the same directory and goes with it.
  if (!tab.run().last_reports().empty()) {
    std::filesystem::remove_all(tab.run().last_reports().front().parent_path());
  }
}

}  // namespace

// Pins down the state before any run: the layout, the texts, the default thresholds, which buttons
// work, and a console that already answers although no design is loaded.
void DefTabTest::starts_with_layout_and_defaults() {
  FakeDialogs dialogs;
  DefCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  QCOMPARE(tab.run_section()->title_label()->text(), QStringLiteral("RUN CHECKS"));
  QVERIFY(tab.run_section()->is_open());
  // Top to bottom: the section, then the viewer taking the rest, with the control-strip
  // frame in a scrolling column at its left.
  auto* layout = qobject_cast<QVBoxLayout*>(tab.layout());
  QVERIFY(layout != nullptr);
  QCOMPARE(layout->count(), 2);
  QCOMPARE(layout->itemAt(0)->widget(), tab.run_section());
  QCOMPARE(layout->stretch(1), 1);
  auto* row = qobject_cast<QHBoxLayout*>(layout->itemAt(1)->layout());
  QVERIFY(row != nullptr);
  QCOMPARE(row->itemAt(0)->widget(), static_cast<QWidget*>(tab.controls_column()));
  QCOMPARE(tab.controls_column()->widget(), static_cast<QWidget*>(tab.controls_frame()));
  QCOMPARE(row->itemAt(1)->widget(), static_cast<QWidget*>(tab.canvas()));
  QCOMPARE(row->stretch(1), 1);
  QCOMPARE(layout->contentsMargins(), QMargins(10, 10, 10, 10));

  QStringList labels;
  // The list is compared in order and as a whole, so adding, removing or moving a label in the
  // section means changing the expected list too. The status line counts as a label and comes
  // last.
  for (const QLabel* label : tab.run_section()->body()->findChildren<QLabel*>()) {
    labels.append(label->text());
  }
  QCOMPARE(labels,
           QStringList({QStringLiteral("Placed DEF (optional if routed DEF given)"),
                        QStringLiteral("Routed DEF (optional if placed DEF given)"),
                        QStringLiteral("Cell LEF (optional, for real cell sizes)"),
                        QStringLiteral("Close-pair % of die"),
                        QStringLiteral("Close-pair abs (um)"),
                        QStringLiteral("Deviation limit (%)"), INITIAL_STATUS}));
  QStringList buttons;
  for (const QPushButton* button :
       tab.run_section()->body()->findChildren<QPushButton*>()) {
    buttons.append(button->text());
  }
  QCOMPARE(buttons,
           QStringList({QStringLiteral("Browse\u2026"), QStringLiteral("Browse\u2026"),
                        QStringLiteral("Browse\u2026"), QStringLiteral("Run Checks"),
                        QStringLiteral("Dump Report\u2026")}));
  QCOMPARE(tab.placed_entry()->text(), QString());
  QCOMPARE(tab.routed_entry()->text(), QString());
  QCOMPARE(tab.lef_entry()->text(), QString());
  QCOMPARE(tab.pct_entry()->text(), QStringLiteral("10"));
  QCOMPARE(tab.abs_entry()->text(), QStringLiteral("100"));
  QCOMPARE(tab.deviation_entry()->text(), QStringLiteral("10"));
  QCOMPARE(tab.pct_entry()->width(), tab.abs_entry()->width());
  QVERIFY(tab.pct_entry()->width() < tab.placed_entry()->sizeHint().width());
  QVERIFY(tab.run_button()->isEnabled());
  QVERIFY(!tab.dump_button()->isEnabled());
  QCOMPARE(tab.status_label()->text(), INITIAL_STATUS);
  QCOMPARE(tab.report_window(), nullptr);
  QVERIFY(!tab.last_viewer_file());

  // The DEF console fills the viewer's lower pane, in an interpreter of its own.
  QCOMPARE(tab.canvas()->console_pane(), static_cast<QWidget*>(tab.console()));
  QCOMPARE(tab.canvas()->data(), nullptr);
  QVERIFY(console_text(tab).startsWith(QStringLiteral("Tcl console -- real Tcl")));
  // A second tab alongside the first shows that the interpreters are separate: if two tabs shared
  // one, variables and procedures set in one console would show up in the other.
  FakeDialogs other_dialogs;
  DefCheckerTab other(nullptr, built_tavrin_runner(), other_dialogs);
  QVERIFY(tab.console()->engine().core().interp() !=
          other.console()->engine().core().interp());
  type_into_console(tab, QStringLiteral("get_cells"));
  QVERIFY(console_text(tab).endsWith(
      QStringLiteral("Error: no design loaded -- run a DEF check first\n")));
}

// Checks the argument list on its own, without a tab or a run. The placed DEF is the only
// positional argument and comes first; the output options follow, then the routed DEF, the LEF
// files and the thresholds. An empty field adds neither its option nor an empty value, which
// leaves the tool's own default in force.
void DefTabTest::arguments_follow_the_fields() {
  struct Case {
    const char* name;
    DefInputs inputs;
    std::vector<std::string> expected;
  };
  // Members not named in an initialiser stay empty, which stands for a cleared field. The "abc"
  // case shows that threshold texts are passed on unparsed: judging them is left to the tool,
  // which reports a bad one itself.
  const std::vector<Case> cases = {
      {"both files, every threshold",
       {.placed = QStringLiteral("/d/p.def"),
        .routed = QStringLiteral("/d/r.def"),
        .pct_threshold = QStringLiteral("10"),
        .abs_threshold_um = QStringLiteral("100"),
        .deviation_pct = QStringLiteral("10")},
       {"/d/p.def", "--out-prefix", "/t/rep", "--viewer-json", "/t/v.json", "--routed",
        "/d/r.def", "--pct-threshold", "10", "--abs-threshold-um", "100",
        "--deviation-pct", "10"}},
      {"placed only, thresholds cleared",
       {.placed = QStringLiteral("/d/p.def")},
       {"/d/p.def", "--out-prefix", "/t/rep", "--viewer-json", "/t/v.json"}},
      {"routed only, one threshold",
       {.routed = QStringLiteral("/d/r.def"), .abs_threshold_um = QStringLiteral("abc")},
       {"--out-prefix", "/t/rep", "--viewer-json", "/t/v.json", "--routed", "/d/r.def",
        "--abs-threshold-um", "abc"}},
      {"LEF files after the routed DEF",
       {.placed = QStringLiteral("/d/p.def"),
        .routed = QStringLiteral("/d/r.def"),
        .lef = {QStringLiteral("/l/tech.lef"), QStringLiteral("/l/cells.lef.gz")}},
       {"/d/p.def", "--out-prefix", "/t/rep", "--viewer-json", "/t/v.json", "--routed",
        "/d/r.def", "--lef", "/l/tech.lef", "--lef", "/l/cells.lef.gz"}},
      {"deviation only",
       {.placed = QStringLiteral("/d/p.def"), .deviation_pct = QStringLiteral("2.5")},
       {"/d/p.def", "--out-prefix", "/t/rep", "--viewer-json", "/t/v.json",
        "--deviation-pct", "2.5"}},
  };
  for (const Case& c : cases) {
    // QVERIFY2 is used so that a failure prints the name of the case, which a plain comparison
    // inside a loop would not show.
    QVERIFY2(def_check_arguments(c.inputs, "/t/rep", "/t/v.json") == c.expected, c.name);
  }
}

// Input is checked before anything starts, and the first problem found ends the check. The fields
// are trimmed first, so blanks alone count as empty, and the placed DEF is looked at before the
// routed one.
void DefTabTest::input_checks_show_boxes_and_start_nothing() {
  QTemporaryDir dir;
  struct Case {
    QString placed;
    QString routed;
    QString kind;
    QString title;
    QString text;
  };
  const QString missing = QStringLiteral(
      "Pick a placed DEF and/or a routed DEF -- at least one is required.");
  // In the third case both files are missing, yet only the placed one is named, so exactly one box
  // appears. The cases with dir.path() use a path that exists but is a directory: existing is not
  // enough, it has to be a file.
  const Case cases[] = {
      {QString(), QString(), QStringLiteral("warning"), QStringLiteral("Missing input"),
       missing},
      {QStringLiteral("  "), QStringLiteral(" "), QStringLiteral("warning"),
       QStringLiteral("Missing input"), missing},
      {QStringLiteral(" /no/p.def "), QStringLiteral("/no/r.def"),
       QStringLiteral("error"), QStringLiteral("Not found"),
       QStringLiteral("Placed DEF not found:\n/no/p.def")},
      {dir.path(), ROUTED, QStringLiteral("error"), QStringLiteral("Not found"),
       QStringLiteral("Placed DEF not found:\n") + dir.path()},
      {PLACED, QStringLiteral("/no/r.def "), QStringLiteral("error"),
       QStringLiteral("Not found"), QStringLiteral("Routed DEF not found:\n/no/r.def")},
      {QString(), dir.path(), QStringLiteral("error"), QStringLiteral("Not found"),
       QStringLiteral("Routed DEF not found:\n") + dir.path()},
  };
  for (const Case& c : cases) {
    FakeDialogs dialogs;
    RecordingRunner recording;
    DefCheckerTab tab(nullptr, recording.runner(), dialogs);
    tab.placed_entry()->setText(c.placed);
    tab.routed_entry()->setText(c.routed);
    tab.run_button()->click();
    QCOMPARE(dialogs.boxes.size(), 1u);
    QCOMPARE(dialogs.boxes[0].kind, c.kind);
    QCOMPARE(dialogs.boxes[0].title, c.title);
    QCOMPARE(dialogs.boxes[0].text, c.text);
    QVERIFY(!tab.run().running());
    QCOMPARE(tab.status_label()->text(), INITIAL_STATUS);
    QCOMPARE(tab.report_window(), nullptr);
    // Turns the event loop for a moment, so that a run queued by the click would get the chance to
    // reach the recorder before the list is checked for being empty.
    QTest::qWait(20);
    QVERIFY(recording.calls->empty());
  }
}

void DefTabTest::pickers_fill_the_fields() {
  FakeDialogs dialogs;
  DefCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  dialogs.answers = {QStringLiteral("/p/a.def"), QStringLiteral("/p/b.def"), QString(),
                     QString()};
  // The answers are used up in order: the first round takes a.def and b.def, the second takes the
  // two empty strings. An empty answer means the dialog was cancelled and must leave the field's
  // text alone.
  for (int i = 0; i < 2; ++i) {  // the second answer of each cancels
    tab.on_browse_placed();
    tab.on_browse_routed();
  }
  QCOMPARE(tab.placed_entry()->text(), QStringLiteral("/p/a.def"));
  QCOMPARE(tab.routed_entry()->text(), QStringLiteral("/p/b.def"));
  const QStringList calls = {
      QStringLiteral("Select placed DEF|||DEF (*.def *.def.gz);;All files (*.*)"),
      QStringLiteral("Select routed DEF|||DEF (*.def *.def.gz);;All files (*.*)"),
  };
  // The two dialogs were opened twice with the same titles and filters, so the recorded calls are
  // the pair repeated; the cancelled round counts as well.
  QCOMPARE(dialogs.dialog_calls, calls + calls);
}

// The LEF field beside the DEF fields: files separated by ';', each checked and passed
// as --lef; a missing one stops the run with a box.
void DefTabTest::lef_field_passes_each_file_to_the_run() {
  const QString lef = QStringLiteral(TAVRIN_SOURCE_DIR "/tests/data/viewer_cells.lef");
  {
    FakeDialogs dialogs;
    RecordingRunner recording;
    DefCheckerTab tab(nullptr, recording.runner(), dialogs);
    tab.placed_entry()->setText(PLACED);
    // The first file exists and the second does not, so the box has to name the second. The blanks
    // around ";" must be trimmed from both parts: with them left in, the first path would not be
    // found and the message would show a leading space.
    tab.lef_entry()->setText(lef + QStringLiteral(" ; /no/cells.lef"));
    tab.run_button()->click();
    QCOMPARE(dialogs.boxes.size(), 1u);
    QCOMPARE(dialogs.boxes[0].title, QStringLiteral("Not found"));
    QCOMPARE(dialogs.boxes[0].text, QStringLiteral("LEF file not found:\n/no/cells.lef"));
    QTest::qWait(20);
    QVERIFY(recording.calls->empty());
  }
  FakeDialogs dialogs;
  RecordingRunner recording;
  DefCheckerTab tab(nullptr, recording.runner(), dialogs);
  // One answer holding the same file twice. Duplicates are kept on the way from the dialog to the
  // field and from there to the command line, hence two "--lef" options below.
  dialogs.multi_answers = {QStringList{lef, lef}};
  tab.on_browse_lef();
  QCOMPARE(tab.lef_entry()->text(), lef + QStringLiteral(";") + lef);
  QCOMPARE(dialogs.dialog_calls,
           QStringList{QStringLiteral(
               "Select cell LEF files|||LEF (*.lef *.lef.gz);;All files (*.*)")});
  tab.placed_entry()->setText(PLACED);
  tab.run_button()->click();
  QTRY_VERIFY_WITH_TIMEOUT(!tab.run().running(), RUN_TIMEOUT_MS);
  QCOMPARE(recording.calls->size(), 1u);
  const std::vector<std::string>& call = recording.calls->front();
  QCOMPARE(std::count(call.begin(), call.end(), std::string("--lef")), 2);
  QCOMPARE(option_value(call, "--lef"), to_arg(lef));
}

// Follows one run from the click to the loaded design and checks the tab both while the tool is
// working and after it has ended.
void DefTabTest::routed_only_run_loads_the_viewer_and_console() {
  FakeDialogs dialogs;
  RecordingRunner recording;
  DefCheckerTab tab(nullptr, recording.runner(), dialogs);
  // The blanks around the path are there on purpose: the expected argument list further down holds
  // the path without them.
  tab.routed_entry()->setText(QStringLiteral(" ") + ROUTED + QStringLiteral(" "));
  tab.run_button()->click();
  // Started: buttons off, "Running…", the report window up and empty.
  QVERIFY(tab.run().running());
  QVERIFY(!tab.run_button()->isEnabled());
  QVERIFY(!tab.dump_button()->isEnabled());
  QCOMPARE(tab.status_label()->text(), QStringLiteral("Running\u2026"));
  DefReportWindow* window = tab.report_window();
  QVERIFY(window != nullptr);
  QVERIFY(window->isVisible());
  QVERIFY(window->isWindow());
  QCOMPARE(window->windowTitle(), QStringLiteral("DEF Checks Report"));
  QCOMPARE(window->size(), QSize(900, 600));
  QCOMPARE(window->text_area()->lineWrapMode(), QPlainTextEdit::NoWrap);
  QVERIFY(window->text_area()->isReadOnly());
  QVERIFY(window->text_area()->font().fixedPitch());
  QCOMPARE(window->text_area()->font().pointSize(), 9);
  QCOMPARE(report_text(tab), QString());
  QTRY_VERIFY_WITH_TIMEOUT(!tab.run().running(), RUN_TIMEOUT_MS);

  QCOMPARE(recording.calls->size(), 1u);
  const std::vector<std::string>& call = recording.calls->front();
  // The directory name is only partly fixed, so the real paths are read back from the recorded
  // call and then used to build the expected list.
  const std::filesystem::path prefix = option_value(call, "--out-prefix");
  const std::filesystem::path viewer = option_value(call, "--viewer-json");
  QVERIFY(QFileInfo(to_qstring(prefix.parent_path()))
              .fileName()
              .startsWith(QStringLiteral("def_gui_")));
  QCOMPARE(prefix.filename().string(), std::string("def_checks_report"));
  // Keeping the viewer file beside the reports is what lets remove_run_dir clean up after a run by
  // deleting one directory.
  QCOMPARE(viewer, prefix.parent_path() / "def_viewer_data.json");
  // With no placed DEF the first option follows the tool name directly. The thresholds appear
  // although the test never set them, because the fields start out filled with 10, 100 and 10.
  const std::vector<std::string> expected = {"def_checks",
                                             "--out-prefix",
                                             prefix.string(),
                                             "--viewer-json",
                                             viewer.string(),
                                             "--routed",
                                             to_arg(ROUTED),
                                             "--pct-threshold",
                                             "10",
                                             "--abs-threshold-um",
                                             "100",
                                             "--deviation-pct",
                                             "10"};
  QCOMPARE(call, expected);

  QCOMPARE(tab.report_window(), window);  // the same window, still up
  const QString report = report_text(tab);
  QVERIFY2(report.contains(QStringLiteral("Parsing '") + ROUTED), qPrintable(report));
  // Violations are a normal result of the checks, not a failure of the tool, so the report must
  // not be shown in the error colour.
  QVERIFY(none_in_error_colour(window->text_area()));
  QCOMPARE(tab.status_label()->text(), FINDINGS_STATUS);
  QVERIFY(tab.run_button()->isEnabled());
  QVERIFY(tab.dump_button()->isEnabled());
  QCOMPARE(tab.run().last_reports().size(), 2u);
  QVERIFY(tab.last_viewer_file().has_value());
  QCOMPARE(*tab.last_viewer_file(), viewer);

  const ViewerData* data = tab.canvas()->data();
  QVERIFY(data != nullptr);
  QCOMPARE(data->feedthroughs.size(), 5u);
  QCOMPARE(data->components.size(), 17u);
  // With the design on screen, RUN CHECKS folds away for the picture.
  QVERIFY(!tab.run_section()->is_open());
  QVERIFY(console_text(tab).endsWith(
      QStringLiteral("[design loaded: 5 feedthroughs, 17 cells]\n")));
  QVERIFY(dialogs.boxes.empty());
  remove_run_dir(tab);
}

// Makes two runs on one tab: the first with empty threshold fields, where the report has to show
// the tool's own limits, and the second with limits loose enough for a pass.
void DefTabTest::cleared_thresholds_let_the_tool_defaults_apply() {
  FakeDialogs dialogs;
  RecordingRunner recording;
  DefCheckerTab tab(nullptr, recording.runner(), dialogs);
  tab.placed_entry()->setText(PLACED);
  tab.routed_entry()->setText(ROUTED);
  // A field holding only blanks has to act like an empty one and add no option; otherwise the call
  // would have more than the 8 entries counted below.
  tab.pct_entry()->setText(QStringLiteral("  "));
  tab.abs_entry()->clear();
  tab.deviation_entry()->clear();
  QVERIFY(run_and_wait(tab));
  const std::vector<std::string>& call = recording.calls->front();
  QCOMPARE(call.size(), 8u);  // tool, placed, two options with values, --routed, routed
  QCOMPARE(call[1], to_arg(PLACED));
  QCOMPARE(call[6], std::string("--routed"));
  QCOMPARE(call[7], to_arg(ROUTED));
  const QString report = report_text(tab);
  // The limit is the larger of the two thresholds. Here 10% of the smaller die side is 150 um, so
  // that side is 1500 um, and 150 um wins over the absolute 100 um.
  QVERIFY2(report.contains(QStringLiteral(
               "limit: max(10% of min die dim = 150.0um, abs 100.0um) = 150.0um")),
           qPrintable(report));
  QVERIFY(report.contains(QStringLiteral("(limit: +10%)")));
  QCOMPARE(tab.status_label()->text(), FINDINGS_STATUS);
  remove_run_dir(tab);

  // Thresholds that let everything pass: status 0, the pass text.
  tab.pct_entry()->setText(QStringLiteral("1"));
  // Both close-pair thresholds have to be lowered: the larger one sets the limit, so lowering only
  // one would leave the other in force. The deviation limit works the other way round and is
  // raised.
  tab.abs_entry()->setText(QStringLiteral("1"));
  tab.deviation_entry()->setText(QStringLiteral("1000"));
  tab.routed_entry()->clear();
  QVERIFY(run_and_wait(tab));
  // The two paths are taken from the call itself, so this compares the order and the remaining
  // values. The form of the paths is checked in routed_only_run_loads_the_viewer_and_console.
  QCOMPARE(recording.calls->back(),
           std::vector<std::string>(
               {"def_checks", to_arg(PLACED), "--out-prefix",
                option_value(recording.calls->back(), "--out-prefix"), "--viewer-json",
                option_value(recording.calls->back(), "--viewer-json"), "--pct-threshold",
                "1", "--abs-threshold-um", "1", "--deviation-pct", "1000"}));
  QCOMPARE(tab.status_label()->text(), PASS_STATUS);
  QVERIFY(tab.dump_button()->isEnabled());
  remove_run_dir(tab);
}

// One good run is followed by two that fail in different ways. A failure must clear what belongs
// to the last run, namely its reports, its viewer file and the dump button, but leave the design
// on screen.
void DefTabTest::bad_threshold_fails_in_red_and_keeps_the_earlier_design() {
  FakeDialogs dialogs;
  DefCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  tab.placed_entry()->setText(PLACED);
  QVERIFY(run_and_wait(tab));
  QVERIFY(tab.dump_button()->isEnabled());
  // The address is kept, not a copy, so the comparisons after the failed runs prove that the
  // canvas still holds the very same object and did not reload an equal one.
  const ViewerData* design = tab.canvas()->data();
  QVERIFY(design != nullptr);
  // Has to happen before the failing run, which empties the list of reports the directory is found
  // by.
  remove_run_dir(tab);

  tab.pct_entry()->setText(QStringLiteral(" abc "));
  QVERIFY(run_and_wait(tab));
  QCOMPARE(tab.status_label()->text(),
           QStringLiteral("Process exited with code 2 -- see report window."));
  const QString report = report_text(tab);
  QVERIFY2(
      report.contains(QStringLiteral(
          "def_checks: error: argument --pct-threshold: invalid float value: 'abc'")),
      qPrintable(report));
  QVERIFY(all_in_error_colour(tab.report_window()->text_area()));
  QVERIFY(!tab.dump_button()->isEnabled());
  QVERIFY(tab.run_button()->isEnabled());
  QVERIFY(tab.run().last_reports().empty());
  QVERIFY(!tab.last_viewer_file());
  QCOMPARE(tab.canvas()->data(), design);  // the viewer keeps the earlier design
  // The last console line is still the one from the first run, so the failed run printed nothing
  // there.
  QVERIFY(console_text(tab).endsWith(
      QStringLiteral("[design loaded: 5 feedthroughs, 17 cells]\n")));
  tab.on_dump();  // nothing remembered: no dialog
  QVERIFY(dialogs.dialog_calls.isEmpty());

  // A DEF without DESIGN/UNITS/DIEAREA: status 1 but no reports, so a failure too.
  QTemporaryDir dir;
  const QString broken = dir.filePath(QStringLiteral("broken.def"));
  write_file(to_path(broken), "VERSION 5.8 ;\n");
  // The threshold is valid again, so the failure that follows can only come from the DEF file.
  tab.pct_entry()->setText(QStringLiteral("10"));
  tab.placed_entry()->setText(broken);
  QVERIFY(run_and_wait(tab));
  QCOMPARE(tab.status_label()->text(),
           QStringLiteral("Process exited with code 1 -- see report window."));
  QVERIFY(all_in_error_colour(tab.report_window()->text_area()));
  QVERIFY(!tab.dump_button()->isEnabled());
  QCOMPARE(tab.canvas()->data(), design);
}

void DefTabTest::launch_failure_shows_in_the_report_window() {
  FakeDialogs dialogs;
  // The runner throws in place of returning a result. The error has to end up as text in the
  // report window, and the run has to end properly, or run_and_wait would time out. The return
  // type is written out because a lambda that only throws would otherwise return void.
  DefCheckerTab tab(
      nullptr,
      [](const std::string&, const std::vector<std::string>&) -> CliResult {
        throw LaunchError("no such program");
      },
      dialogs);
  tab.placed_entry()->setText(PLACED);
  QVERIFY(run_and_wait(tab));
  QVERIFY(tab.report_window() != nullptr);
  QVERIFY(tab.report_window()->isVisible());
  QCOMPARE(report_text(tab),
           QStringLiteral("Failed to launch def_checks:\nno such program\n"));
  QVERIFY(all_in_error_colour(tab.report_window()->text_area()));
  QCOMPARE(tab.status_label()->text(),
           QStringLiteral("Failed to run -- see report window."));
  QVERIFY(tab.run_button()->isEnabled());
  QVERIFY(!tab.dump_button()->isEnabled());
  QCOMPARE(tab.canvas()->data(), nullptr);
}

void DefTabTest::report_window_closed_during_a_run_is_made_again() {
  FakeDialogs dialogs;
  DefCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  tab.placed_entry()->setText(PLACED);
  tab.routed_entry()->setText(ROUTED);
  tab.run_button()->click();
  // A QPointer turns null by itself when the window is deleted, so the test can watch for that
  // without touching a dangling pointer. The deletion may come only when the event loop turns,
  // which is why the check further down is a retrying one.
  QPointer<DefReportWindow> first = tab.report_window();
  QVERIFY(first != nullptr);
  first->close();  // the user closes it while the tool runs
  QTRY_VERIFY_WITH_TIMEOUT(!tab.run().running(), RUN_TIMEOUT_MS);
  QTRY_VERIFY(first.isNull());
  DefReportWindow* second = tab.report_window();
  QVERIFY(second != nullptr);
  QVERIFY(second->isVisible());
  const QString report = report_text(tab);
  // The new window must hold the whole report, from its first line to the closing "Wrote" lines,
  // and not just the output that arrived after the first window was closed.
  QVERIFY2(report.startsWith(QStringLiteral("Parsing '") + PLACED), qPrintable(report));
  QVERIFY(report.contains(QStringLiteral("CHECK 5")));
  QVERIFY(report.contains(QStringLiteral("Wrote ")));

  // Minimised: the next run restores the same window and clears it first.
  second->showMinimized();
  // Leftover text that must be gone straight after the click; without it, the check for an empty
  // window would not prove that clearing took place.
  second->text_area()->setPlainText(QStringLiteral("old text"));
  tab.run_button()->click();
  QCOMPARE(tab.report_window(), second);
  QVERIFY(!second->isMinimized());
  QCOMPARE(report_text(tab), QString());
  QTRY_VERIFY_WITH_TIMEOUT(!tab.run().running(), RUN_TIMEOUT_MS);
  QVERIFY(report_text(tab).startsWith(QStringLiteral("Parsing '") + PLACED));
  QVERIFY(report_text(tab).contains(QStringLiteral("CHECK 5")));
  remove_run_dir(tab);
}

// A run whose reports are fine counts as a success even when the viewer data can't be used: the
// reports stay available for dumping, and only the status line tells of the trouble.
void DefTabTest::viewer_load_failure_keeps_the_reports() {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> viewer;
    bool remembered;
    QString status;
  };
  // The first two cases write a file that can't be loaded, one for its syntax and one for its
  // missing die. The file is remembered all the same, so a dump saves it too. In the last case no
  // file is written, which is no error: the status is the ordinary one and the dump leaves that
  // file out.
  const Case cases[] = {
      {"bad JSON", std::string("{not json"), true, VIEWER_FAILURE},
      {"missing die", std::string(R"({"components": [], "feedthroughs": []})"), true,
       VIEWER_FAILURE},
      {"no viewer file", std::nullopt, false, FINDINGS_STATUS},
  };
  for (const Case& c : cases) {
    FakeDialogs dialogs;
    DefCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
    // First a real run, so that there is an earlier design to keep.
    tab.placed_entry()->setText(PLACED);
    QVERIFY(run_and_wait(tab));
    const ViewerData* design = tab.canvas()->data();
    QVERIFY(design != nullptr);
    remove_run_dir(tab);

    DefCheckerTab fake(nullptr, fake_tool(c.viewer), dialogs);
    fake.placed_entry()->setText(PLACED);
    QVERIFY(run_and_wait(fake));
    const QString status = fake.status_label()->text();
    QVERIFY2(status.startsWith(c.status), c.name);
    if (c.status == VIEWER_FAILURE) {
      QVERIFY2(status.contains(QStringLiteral("def_viewer_data.json: ")),
               qPrintable(status));
    }
    QVERIFY2(fake.dump_button()->isEnabled(), c.name);
    QCOMPARE(fake.last_viewer_file().has_value(), c.remembered);
    QCOMPARE(fake.canvas()->data(), nullptr);
    QCOMPARE(report_text(fake), QStringLiteral("fake report\n"));

    // The cases share one directory, so the base name comes from the case name, with "bad JSON"
    // giving "bad_JSON". With a common name, the check for a viewer file could find the one saved
    // by an earlier case.
    const QString base = dir.filePath(QString::fromUtf8(c.name).replace(' ', '_'));
    dialogs.answers = {base + QStringLiteral(".json")};
    fake.on_dump();
    QCOMPARE(dialogs.boxes.back().title, QStringLiteral("Saved"));
    QCOMPARE(QFileInfo::exists(base + QStringLiteral("_viewer.json")), c.remembered);
    remove_run_dir(fake);
  }
}

// Dumps three times from a single run: cancelled, saved, and failed.
void DefTabTest::dump_writes_the_reports_and_the_view() {
  QTemporaryDir dir;
  FakeDialogs dialogs;
  DefCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  tab.placed_entry()->setText(PLACED);
  tab.routed_entry()->setText(ROUTED);
  QVERIFY(run_and_wait(tab));
  // A copy of the paths, used after the dump to compare the saved files with the originals.
  const std::vector<std::filesystem::path> reports = tab.run().last_reports();
  QCOMPARE(reports.size(), 2u);
  const std::filesystem::path viewer = *tab.last_viewer_file();
  // The dump includes a picture of the view as it is on screen, so the tab is given a size and
  // shown, and the event loop gets time to lay it out.
  tab.resize(1000, 700);
  tab.show();
  QTest::qWait(20);

  // One answer for each click, in order: cancel, a good name, and a name in a directory that does
  // not exist. The upper-case ending checks that the extension is removed whatever its case:
  // "out.JSON" gives the base "out", from which the four file names are built.
  dialogs.answers = {QString(), dir.filePath(QStringLiteral("out.JSON")),
                     dir.filePath(QStringLiteral("no/such/dir/x.json"))};
  tab.dump_button()->click();  // cancelled: nothing written, no box
  QVERIFY(dialogs.boxes.empty());
  QCOMPARE(
      dialogs.dialog_calls,
      QStringList({QStringLiteral(
          "Save report as\u2026|.json|def_checks_report.json|JSON report (*.json)")}));

  tab.dump_button()->click();
  const QString base = dir.filePath(QStringLiteral("out"));
  QCOMPARE(dialogs.boxes.size(), 1u);
  QCOMPARE(dialogs.boxes[0].kind, QStringLiteral("information"));
  QCOMPARE(dialogs.boxes[0].title, QStringLiteral("Saved"));
  QCOMPARE(dialogs.boxes[0].text,
           QStringLiteral("Wrote:\n") + base + QStringLiteral(".json\n") + base +
               QStringLiteral(".csv\n") + base + QStringLiteral("_viewer.json\n") + base +
               QStringLiteral("_view.png"));
  // The view as on screen: the picture with its rulers, as a PNG of the same size.
  const QImage view(base + QStringLiteral("_view.png"));
  QCOMPARE(view.size() / view.devicePixelRatio(),
           tab.canvas()->picture()->parentWidget()->size());
  QCOMPARE(file_text(to_path(base + QStringLiteral(".json"))), file_text(reports[0]));
  QCOMPARE(file_text(to_path(base + QStringLiteral(".csv"))), file_text(reports[1]));
  QCOMPARE(file_text(to_path(base + QStringLiteral("_viewer.json"))), file_text(viewer));
  // file_text returns an empty string for a file it can't read, so without this check the
  // comparison above would also hold if both files were missing.
  QVERIFY(!file_text(viewer).empty());

  tab.dump_button()->click();
  QCOMPARE(dialogs.boxes.size(), 2u);
  QCOMPARE(dialogs.boxes[1].kind, QStringLiteral("error"));
  QCOMPARE(dialogs.boxes[1].title, QStringLiteral("Could not save"));
  // Comes last because the comparisons above read the original files in the run directory.
  remove_run_dir(tab);
}

// The console and the canvas have to agree on two separate selections: the references set by Tcl
// commands, and the one selected feedthrough. The steps build on each other, so their order
// matters.
void DefTabTest::console_commands_change_what_the_canvas_draws() {
  FakeDialogs dialogs;
  DefCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  tab.resize(1200, 900);
  tab.show();
  tab.placed_entry()->setText(PLACED);
  tab.routed_entry()->setText(ROUTED);
  QVERIFY(run_and_wait(tab));
  DefCanvas& canvas = *tab.canvas();
  QVERIFY(canvas.data() != nullptr);
  QCOMPARE(drawn(canvas, ItemKind::TclSel), 0u);

  type_into_console(tab,
                    QStringLiteral("change_selection [all_fanout {port:ft_0001_in}]"));
  QCOMPARE(canvas.tcl_selection(), std::vector<std::string>({"cell:ft_0001_r0"}));
  QCOMPARE(drawn(canvas, ItemKind::TclSel), 1u);
  QVERIFY(console_text(tab).endsWith(
      QStringLiteral("tcl> change_selection [all_fanout {port:ft_0001_in}]\n"
                     "cell:ft_0001_r0\n")));
  // change_selection sets only the Tcl references; the selected feedthrough must stay unset until
  // the trace below.
  QCOMPARE(canvas.selected(), nullptr);

  type_into_console(tab, QStringLiteral("trace_through_feedthrough ft_0002_out"));
  QVERIFY(canvas.selected() != nullptr);
  QCOMPARE(canvas.selected()->id, std::string("ft_0002"));
  // The trace selects the whole path in signal order: the input port, two relay cells and the
  // output port. These 4 references give the 4 drawn items checked next, and the feedthrough
  // itself is selected as well.
  QCOMPARE(canvas.tcl_selection(),
           std::vector<std::string>({"port:ft_0002_in", "cell:ft_0002_r0",
                                     "cell:ft_0002_r1", "port:ft_0002_out"}));
  QCOMPARE(drawn(canvas, ItemKind::TclSel), 4u);
  QVERIFY(drawn(canvas, ItemKind::SelFt) > 0);
  QVERIFY(console_text(tab).contains(
      QStringLiteral("ft_0002: IN -> OUT path (2 relay cells)\n")));

  // The host keeps the first of repeated references; get_selection reads them back.
  tab.console()->host().set_tcl_selection(
      {"cell:ft_0001_r0", "ft:ft_0003", "cell:ft_0001_r0"});
  QCOMPARE(canvas.tcl_selection(),
           std::vector<std::string>({"cell:ft_0001_r0", "ft:ft_0003"}));
  // Runs the command without the entry field; it must still be echoed and added to the history
  // like a typed one.
  tab.console()->run_command(QStringLiteral("get_selection"));
  QVERIFY(console_text(tab).endsWith(
      QStringLiteral("tcl> get_selection\ncell:ft_0001_r0 ft:ft_0003\n")));
  QCOMPARE(tab.console()->engine().core().history().back(), std::string("get_selection"));

  // Emptied: the overlay goes and get_selection falls back to the clicked feedthrough.
  type_into_console(tab, QStringLiteral("change_selection"));
  QCOMPARE(drawn(canvas, ItemKind::TclSel), 0u);
  // The feedthrough selected by the earlier trace is still ft_0002, as neither of the commands
  // since then changed it.
  QCOMPARE(tab.console()->host().get_tcl_selection(),
           std::vector<std::string>({"ft:ft_0002"}));

  // A reference on no feedthrough selects nothing new.
  tab.console()->host().select_feedthrough_by_ref("cell:nosuch");
  QCOMPARE(canvas.selected()->id, std::string("ft_0002"));
  remove_run_dir(tab);
}

void DefTabTest::context_menu_entries_run_in_the_console() {
  FakeDialogs dialogs;
  DefCheckerTab tab(nullptr, built_tavrin_runner(), dialogs);
  tab.resize(1200, 900);
  tab.show();
  tab.placed_entry()->setText(PLACED);
  tab.routed_entry()->setText(ROUTED);
  QVERIFY(run_and_wait(tab));
  DefCanvas& canvas = *tab.canvas();
  // ft_0002 is flagged, so it is drawn while the highlights are on.
  const ViewerFeedthrough* const* ft = canvas.maps().ft_by_id.get("ft_0002");
  QVERIFY(ft != nullptr);
  const RealPoint pin = w2s(static_cast<double>((*ft)->in_xy.x),
                            static_cast<double>((*ft)->in_xy.y), canvas.view());
  // A little off the pin's exact screen position, so the test also needs the canvas to accept a
  // click close to a pin.
  const QPointF at(pin.x + 2, pin.y + 1);
  QMouseEvent press(QEvent::MouseButtonPress, at, canvas.picture()->mapToGlobal(at),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  // sendEvent delivers the event before it returns, so the menu already exists on the next line.
  QApplication::sendEvent(canvas.picture(), &press);
  QMenu* menu = canvas.context_menu();
  QVERIFY(menu != nullptr);
  QCOMPARE(menu->actions().front()->text(), QStringLiteral("port:ft_0002_in"));
  // Picked by position, so its text is checked before it is triggered; a new entry placed above it
  // fails the check instead of running another command.
  QAction* attributes = menu->actions()[2];
  QCOMPARE(attributes->text(), QStringLiteral("Attributes"));
  attributes->trigger();
  menu->close();
  QVERIFY(console_text(tab).contains(
      QStringLiteral("tcl> get_attribute {port:ft_0002_in}\n")));

  // The command is in the console's history, as if it had been typed.
  QLineEdit* entry = tab.console()->entry();
  QTest::keyClick(entry, Qt::Key_Up);
  QCOMPARE(entry->text(), QStringLiteral("get_attribute {port:ft_0002_in}"));
  remove_run_dir(tab);
}

// Parsing and preparing are separate from loading, so the canvas only has to take over a finished
// design along with its lookup maps.
void DefTabTest::prepared_design_is_swapped_in() {
  const std::string json =
      R"({"die": {"x0": 0, "y0": 0, "x1": 1000, "y1": 1000, "units": 1000},
          "components": [{"inst": "u1", "type": "BUFX2", "x": 1, "y": 2, "w": 3, "h": 4}],
          "feedthroughs": []})";
  PreparedDesign first = prepare_design(parse_viewer_data(json));
  // Read before the move, which empties `first`. Finding the same address in the canvas afterwards
  // shows that the data was handed over and not copied, so pointers into it stay valid.
  const ViewerData* first_data = first.data.get();
  QVERIFY(first.maps.cells_by_inst.get("u1") != nullptr);
  QCOMPARE(first.types.type_of.size(), 1u);
  DefCanvas canvas;
  canvas.load_prepared(std::move(first));
  QCOMPARE(canvas.data(), first_data);
  QVERIFY(canvas.maps().cells_by_inst.get("u1") != nullptr);
  // The second design is built while the canvas still holds the first, so the two can't share an
  // address, and a different pointer proves the swap.
  canvas.load_prepared(prepare_design(parse_viewer_data(json)));
  QVERIFY(canvas.data() != nullptr);
  QVERIFY(canvas.data() != first_data);
}

void DefTabTest::main_window_holds_the_tab_third() {
  FakeDialogs dialogs;
  MainWindow window(built_tavrin_runner(), dialogs);
  QCOMPARE(window.tabs()->count(), 3);
  QCOMPARE(window.tabs()->tabText(2), QStringLiteral("DEF Feedthrough Checker"));
  auto* tab = dynamic_cast<DefCheckerTab*>(window.tabs()->widget(2));
  QVERIFY(tab != nullptr);
  QCOMPARE(tab->status_label()->text(), INITIAL_STATUS);
}

namespace {

// A design whose census and highlight counts reach 10^7.
ViewerData ten_million_design() {
  // The census figures are set by hand and only one feedthrough is listed, so the labels get their
  // longest numbers without ten million objects in memory. The figures add up: 7384620 + 2615380
  // make the 10000000 cells, and 4000000 + 2000000 the 6000000 relay cells. At 1000 units per
  // micron the die side is 200000 um, and the close limit is 10% of that.
  ViewerData data;
  data.die = {.x0 = 0, .y0 = 0, .x1 = 200000000, .y1 = 200000000, .units = 1000};
  data.close_limit_um = 20000.0;
  data.deviation_pct_threshold = 10.0;
  data.census = ViewerCensus{.n_feedthroughs = 10000000,
                             .n_stdcells_total = 10000000,
                             .n_stdcells_combo = 7384620,
                             .n_stdcells_flop = 2615380,
                             .n_relay_cells = 6000000,
                             .n_repeater_flops = 2000000,
                             .n_relay_combo = 4000000};
  data.feedthroughs = {{.id = "ft_0001",
                        .in_pin = "a",
                        .out_pin = "b",
                        .in_xy = {0, 1000},
                        .out_xy = {200000000, 1000},
                        .entry_side = "W",
                        .exit_side = "E"}};
  return data;
}

// Every control inside the column lies within its viewport at no less than the width
// that shows its text whole (wrapped where it wraps).
void expect_column_shows_everything_whole(const DefCheckerTab& tab) {
  // A failed QVERIFY returns only from this function. The test is then marked as failed, but the
  // caller carries on with its next size.
  const QWidget* viewport = tab.controls_column()->viewport();
  QVERIFY(!tab.controls_column()->horizontalScrollBar()->isVisible());
  QVERIFY(tab.controls_frame()->width() <= viewport->width());
  int checked = 0;
  for (const QWidget* w : tab.controls_frame()->findChildren<QWidget*>()) {
    const bool text_widget = qobject_cast<const QLabel*>(w) != nullptr ||
                             qobject_cast<const QAbstractButton*>(w) != nullptr ||
                             qobject_cast<const QLineEdit*>(w) != nullptr ||
                             qobject_cast<const QComboBox*>(w) != nullptr ||
                             qobject_cast<const QListWidget*>(w) != nullptr;
    // Containers and hidden controls have no text to cut off. isVisible() also needs the window
    // itself to be shown, so the caller has to show it and select the tab first.
    if (!text_widget || !w->isVisible()) {
      continue;
    }
    ++checked;
    // Positions are mapped to the viewport because a control may sit inside nested widgets.
    // QRect::right() is the last pixel inside: at x 10 with a width of 260 it is 269, which just
    // fits a viewport 270 wide. Only the sides are checked, as the column may scroll up and down.
    const QRect inside(w->mapTo(viewport, QPoint(0, 0)), w->size());
    const QString name = w->metaObject()->className() + QStringLiteral(" ") +
                         (qobject_cast<const QLabel*>(w) != nullptr
                              ? qobject_cast<const QLabel*>(w)->text()
                          : qobject_cast<const QAbstractButton*>(w) != nullptr
                              ? qobject_cast<const QAbstractButton*>(w)->text()
                              : QString());
    QVERIFY2(inside.left() >= 0 && inside.right() < viewport->width(), qPrintable(name));
    const auto* label = qobject_cast<const QLabel*>(w);
    // A wrapping label may be narrower than its text on one line, so what counts is that it is
    // tall enough for the lines it needs at its present width.
    if (label != nullptr && label->wordWrap()) {
      QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(name));
      QVERIFY2(w->height() >= label->heightForWidth(w->width()), qPrintable(name));
    } else if (label != nullptr || qobject_cast<const QAbstractButton*>(w) != nullptr) {
      QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(name));
      QVERIFY2(w->height() >= w->sizeHint().height(), qPrintable(name));
    } else {  // fields and lists: at least the width they ask for
      QVERIFY2(w->width() >= std::max(w->minimumSizeHint().width(), w->minimumWidth()),
               qPrintable(name));
    }
  }
  // Guards against a pass with nothing tested, for example when the tab is hidden and the loop
  // skips every control.
  QVERIFY(checked >= 20);
}

}  // namespace

void DefTabTest::control_column_shows_counts_up_to_ten_million_whole() {
  FakeDialogs dialogs;
  MainWindow window(built_tavrin_runner(), dialogs);
  window.show();
  window.tabs()->setCurrentIndex(2);
  auto* tab = static_cast<DefCheckerTab*>(window.tabs()->widget(2));
  tab->run_section()->set_open(false);  // as after a run
  tab->canvas()->load_data(ten_million_design());
  ControlStrip* strip = tab->canvas()->control_strip();
  QCOMPARE(strip->stat_value(5)->text(),
           QStringLiteral("6000000 (4000000 combo / 2000000 repeater flop)"));
  // The counts of 10^7 feedthroughs, with the column refitted as after their load.
  const HighlightCounts counts{
      .close = 4000000, .dev = 8000000, .backtrack = 5000000, .total = 10000000};
  for (const Highlight highlight : HIGHLIGHTS) {
    strip->highlight_button(highlight)->setText(
        QString::fromStdString(highlight_button_text(highlight, counts)));
  }
  QCOMPARE(strip->highlight_button(Highlight::Close)->text(),
           QStringLiteral("\u25cf Close-pair violations   4000000 / 10000000"));
  // The new button texts are longer than those the column was last fitted to, so it has to be
  // measured again before the checks.
  tab->fit_controls_column();
  // The small size has to come last: the check for the vertical scroll bar after the loop relies
  // on the window still being 900 x 600.
  for (const QSize size : {QSize(1440, 900), QSize(900, 600)}) {
    window.resize(size);
    // Resizing only takes full effect once the layouts have run, so the event loop turns before
    // anything is measured.
    QTest::qWait(50);
    expect_column_shows_everything_whole(*tab);
    QVERIFY(tab->controls_column()->width() <= 280);
  }
  // At 900 x 600 the column scrolls up and down only.
  QVERIFY(tab->controls_column()->verticalScrollBar()->isVisible());
}

}  // namespace tavrin::gui
