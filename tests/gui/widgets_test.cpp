/*
 * Drives the building blocks of the GUI tabs with simulated input and compares the widget state
 * that results. The TabRun tests pass a lambda as the process launcher, so the test itself chooses
 * exit status, output and report files. Such a test builds a harness of widgets, a config and a
 * TabRun, calls start() with a function that turns the run directory into arguments, and polls
 * running() while events are processed. The final buttons, status text and output are compared
 * once running() is false.
 */
#include "gui/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolButton>
#include <QtTest>
#include <fstream>

#include "gui_tests.h"

namespace tavrin::gui {

namespace {

// The widgets of a minimal tab for driving TabRun directly.
struct RunHarness {
  // tab comes first because the initialisers below run in declaration order and take its address.
  // The buttons and the label are its children, so they need no delete.
  QWidget tab{};
  QPushButton* run = new QPushButton(&tab);
  QPushButton* dump = new QPushButton(&tab);
  QLabel* status = new QLabel(&tab);
  QPlainTextEdit* output = make_output_area(&tab, 10);

  // The output area is handed over as a callable that captures this, so the harness must stay at
  // the same address for as long as a TabRun may call it.
  TabRunControls controls() {
    return {
        .run = run, .dump = dump, .status = status, .output = [this] { return output; }};
  }
};

// Leaves status_ok unset, so the built-in rule applies: status 0 or 1 counts as success when the
// reports exist. The %1 is replaced by the exit code.
TabRunConfig test_config() {
  return {
      .tool_name = "run_checks",
      .temp_prefix = QStringLiteral("tavrin_test_"),
      .report_names = {QStringLiteral("r.json"), QStringLiteral("r.csv")},
      .launch_failure_status = QStringLiteral("Failed to run -- see output above."),
      .exit_failure_status =
          QStringLiteral("Process exited with code %1 -- see output above."),
      .pass_status = QStringLiteral("PASS"),
      .findings_status = QStringLiteral("FINDINGS"),
  };
}

// Builds the arguments as the files a fake tool should write into the run directory.
std::vector<std::string> report_paths_as_args(const std::filesystem::path& dir) {
  return {(dir / "r.json").string(), (dir / "r.csv").string()};
}

}  // namespace

void WidgetsTest::collapsible_section_toggles_by_button_and_title() {
  QWidget window;
  auto* section = new CollapsibleSection(&window, QStringLiteral("RUN CHECKS"));
  auto* field = new QLineEdit(section->body());
  field->setText(QStringLiteral("kept"));
  auto* closed = new CollapsibleSection(&window, QStringLiteral("CLOSED"), false);
  // isVisible() is true only when the ancestors are shown too, so the window has to be shown
  // before the checks. isHidden() below asks for the widget's own state.
  window.show();
  QVERIFY(section->is_open());
  QCOMPARE(section->toggle_button()->text(), QStringLiteral("\u25BE"));
  QVERIFY(section->body()->isVisible());

  QTest::mouseClick(section->toggle_button(), Qt::LeftButton);
  QVERIFY(!section->is_open());
  QCOMPARE(section->toggle_button()->text(), QStringLiteral("\u25B8"));
  QVERIFY(section->body()->isHidden());

  QTest::mouseClick(section->title_label(), Qt::LeftButton);
  QVERIFY(section->is_open());
  QVERIFY(section->body()->isVisible());
  QCOMPARE(field->text(), QStringLiteral("kept"));

  QTest::mouseClick(section->title_label(), Qt::RightButton);
  QVERIFY(section->is_open());

  QVERIFY(!closed->is_open());
  QVERIFY(closed->body()->isHidden());
  QCOMPARE(closed->toggle_button()->text(), QStringLiteral("\u25B8"));
  closed->set_open(true);
  QVERIFY(closed->body()->isVisible());
}

void WidgetsTest::text_spin_box_keeps_free_text_and_steps_within_range() {
  // The range is 1 to 999. Steps are clamped, not refused: 2 - 5 = -3 becomes 1, and 998 + 3 =
  // 1001 becomes 999.
  TextSpinBox box(nullptr, 1, 999, QStringLiteral("1"));
  QCOMPARE(box.value_text(), QStringLiteral("1"));
  box.stepBy(1);
  QCOMPARE(box.value_text(), QStringLiteral("2"));
  box.stepBy(-5);
  QCOMPARE(box.value_text(), QStringLiteral("1"));
  box.set_value_text(QStringLiteral("998"));
  box.stepBy(3);
  QCOMPARE(box.value_text(), QStringLiteral("999"));

  box.set_value_text(QString());
  QTest::keyClicks(&box, QStringLiteral("2.5x"));
  QCOMPARE(box.value_text(), QStringLiteral("2.5x"));
  // A step from text that is not a whole number gives 1, not 3, so the leading 2 is not used as a
  // base.
  box.stepBy(1);
  QCOMPARE(box.value_text(), QStringLiteral("1"));
  box.set_value_text(QString());
  QCOMPARE(box.value_text(), QString());
}

void WidgetsTest::path_field_and_suffix_helpers() {
  // Splitting at semicolons gives four pieces, and the two blank ones are dropped. Pieces are
  // trimmed at the ends only, so the space inside /x y/a.lib survives.
  QCOMPARE(split_path_field(QStringLiteral("a.lib; ;b.lib;")),
           QStringList({QStringLiteral("a.lib"), QStringLiteral("b.lib")}));
  QCOMPARE(split_path_field(QStringLiteral("  ")), QStringList());
  QCOMPARE(split_path_field(QStringLiteral(" /x y/a.lib ")),
           QStringList({QStringLiteral("/x y/a.lib")}));

  QCOMPARE(strip_json_suffix(QStringLiteral("/d/report.JSON")),
           QStringLiteral("/d/report"));
  QCOMPARE(strip_json_suffix(QStringLiteral("/d/report.json")),
           QStringLiteral("/d/report"));
  QCOMPARE(strip_json_suffix(QStringLiteral("/d/report.txt")),
           QStringLiteral("/d/report.txt"));
  QCOMPARE(strip_json_suffix(QStringLiteral("/d/report")), QStringLiteral("/d/report"));

  // A newline goes between the two streams only when err has text, so with an empty out the result
  // starts with a blank line.
  QCOMPARE(combined_output({.status = 0, .out = "out\n", .err = ""}),
           QStringLiteral("out\n"));
  QCOMPARE(combined_output({.status = 2, .out = "", .err = "bad\n"}),
           QStringLiteral("\nbad\n"));
  QCOMPARE(combined_output({.status = 1, .out = "o", .err = "e"}),
           QStringLiteral("o\ne"));
}

void WidgetsTest::output_area_colours_whole_text_on_error() {
  QWidget tab;
  QPlainTextEdit* area = make_output_area(&tab, 10);
  QVERIFY(area->isReadOnly());
  QCOMPARE(area->lineWrapMode(), QPlainTextEdit::NoWrap);
  write_at_top(area, QStringLiteral("second\n"), false);
  write_at_top(area, QStringLiteral("first\n"), false);
  QCOMPARE(area->toPlainText(), QStringLiteral("first\nsecond\n"));
  QVERIFY(none_in_error_colour(area));
  colour_as_error(area);
  QVERIFY(all_in_error_colour(area));
}

void WidgetsTest::tab_run_launch_failure_shows_message_in_error_colour() {
  RunHarness harness;
  harness.output->setPlainText(QStringLiteral("old text"));
  TabRun run(&harness.tab, test_config(), harness.controls(),
             [](const std::string&, const std::vector<std::string>&) -> CliResult {
               throw LaunchError("cannot start '/x/tavrin': No such file or directory");
             });
  run.start(report_paths_as_args);
  // Looked at before the test lets events through, while the run still counts as active: both
  // buttons are disabled and the old text is gone.
  QVERIFY(run.running());
  QVERIFY(!harness.run->isEnabled());
  QVERIFY(!harness.dump->isEnabled());
  QCOMPARE(harness.status->text(), QStringLiteral("Running\u2026"));
  QCOMPARE(harness.output->toPlainText(), QString());

  // The macro processes events while it polls, for up to 30 seconds, so the run can finish and
  // update the widgets.
  QTRY_VERIFY_WITH_TIMEOUT(!run.running(), 30000);
  QVERIFY(harness.run->isEnabled());
  QVERIFY(!harness.dump->isEnabled());
  QCOMPARE(harness.status->text(), QStringLiteral("Failed to run -- see output above."));
  QCOMPARE(
      harness.output->toPlainText(),
      QStringLiteral("Failed to launch run_checks:\ncannot start '/x/tavrin': No such "
                     "file or directory\n"));
  QVERIFY(all_in_error_colour(harness.output));
  QVERIFY(run.last_reports().empty());
}

void WidgetsTest::tab_run_judges_success_by_status_and_reports() {
  struct Case {
    const char* name;
    int status;
    bool write_reports;
    bool success;
    QString status_text;
  };
  // Success needs both a status of 0 or 1 and the reports. Status 1 without reports is a failure,
  // and status 2 fails even though its reports were written.
  const Case cases[] = {
      {"clean", 0, true, true, QStringLiteral("PASS")},
      {"findings", 1, true, true, QStringLiteral("FINDINGS")},
      {"failed before reports", 1, false, false,
       QStringLiteral("Process exited with code 1 -- see output above.")},
      {"usage error", 2, true, false,
       QStringLiteral("Process exited with code 2 -- see output above.")},
      {"killed", -9, false, false,
       QStringLiteral("Process exited with code -9 -- see output above.")},
  };
  for (const Case& c : cases) {
    RunHarness harness;
    // Declared after the harness, so it is destroyed before the widgets it works on.
    TabRun run(&harness.tab, test_config(), harness.controls(),
               [&c](const std::string& tool, const std::vector<std::string>& args) {
                 if (c.write_reports) {
                   for (const std::string& path : args) {
                     std::ofstream(path) << "{}";
                   }
                 }
                 // The tool name is echoed so that the expected output also proves that tool_name
                 // reached the launcher.
                 return CliResult{
                     .status = c.status, .out = tool + " out\n", .err = "err\n"};
               });
    bool success_seen = false;
    run.set_on_finished(
        [&](const RunOutcome& outcome) { success_seen = outcome.success; });
    run.start(report_paths_as_args);
    QTRY_VERIFY_WITH_TIMEOUT(!run.running(), 30000);
    QVERIFY2(success_seen == c.success, c.name);
    QVERIFY2(harness.run->isEnabled(), c.name);
    QVERIFY2(harness.dump->isEnabled() == c.success, c.name);
    QCOMPARE(harness.status->text(), c.status_text);
    QCOMPARE(harness.output->toPlainText(), QStringLiteral("run_checks out\n\nerr\n"));
    QVERIFY2(c.success ? none_in_error_colour(harness.output)
                       : all_in_error_colour(harness.output),
             c.name);
    QVERIFY2(run.last_reports().size() == (c.success ? 2u : 0u), c.name);
    if (c.success) {
      QCOMPARE(run.last_reports()[0].filename().string(), std::string("r.json"));
      QVERIFY(run.last_reports()[0].parent_path().filename().string().starts_with(
          "tavrin_test_"));
    }
  }
}

void WidgetsTest::tab_run_custom_status_rule_and_after_child_step() {
  RunHarness harness;
  TabRunConfig config = test_config();
  // With no report names the verdict rests on the status alone, and status_ok makes 1 a failure
  // where the default can accept it. The failure text has no %1 and is shown as it is.
  config.temp_prefix.clear();
  config.report_names.clear();
  config.status_ok = [](int status) { return status == 0; };
  config.exit_failure_status = QStringLiteral("One or more traces failed");
  TabRun run(&harness.tab, config, harness.controls(),
             [](const std::string&, const std::vector<std::string>& args) {
               return CliResult{.status = std::stoi(args.at(0)), .out = "o\n", .err = ""};
             });
  std::any extra;
  // Starts as the opposite of what the first run should deliver, so a callback that is not called
  // is noticed.
  bool success = true;
  run.set_on_finished([&](const RunOutcome& outcome) {
    extra = outcome.extra;
    success = outcome.success;
  });
  run.start(
      [](const std::filesystem::path& dir) {
        return std::vector<std::string>{"1", dir.string()};
      },
      [](const RunOutcome& outcome) -> std::any { return outcome.result.status * 10; });
  QTRY_VERIFY_WITH_TIMEOUT(!run.running(), 30000);
  QVERIFY(!success);
  // The step after the child also runs when the status is a failure, and its value arrives as
  // extra: 1 * 10 = 10.
  QCOMPARE(std::any_cast<int>(extra), 10);
  QCOMPARE(harness.status->text(), QStringLiteral("One or more traces failed"));

  // The same TabRun is started again. An exception from the after-child step is caught and its
  // text becomes extra, while the verdict still follows status 0.
  run.start(
      [](const std::filesystem::path& dir) {
        return std::vector<std::string>{"0", dir.string()};
      },
      [](const RunOutcome&) -> std::any { throw std::runtime_error("no host"); });
  QTRY_VERIFY_WITH_TIMEOUT(!run.running(), 30000);
  QVERIFY(success);
  QCOMPARE(std::any_cast<std::string>(extra), std::string("no host"));
  QCOMPARE(harness.status->text(), QStringLiteral("PASS"));
}

void WidgetsTest::copy_reports_reports_failure_and_success() {
  QTemporaryDir dir;
  const std::filesystem::path root = to_path(dir.path());
  std::ofstream(root / "a.json") << "A";
  std::ofstream(root / "a.csv") << "C";
  // An existing target has to be overwritten; reading A back below proves it.
  std::ofstream(root / "out.json") << "old";
  FakeDialogs dialogs;
  QVERIFY(copy_reports(
      dialogs, nullptr,
      {{root / "a.json", root / "out.json"}, {root / "a.csv", root / "out.csv"}}));
  QCOMPARE(dialogs.boxes.size(), 1u);
  QCOMPARE(dialogs.boxes[0].title, QStringLiteral("Saved"));
  QCOMPARE(dialogs.boxes[0].text, QStringLiteral("Wrote:\n") + dir.path() +
                                      QStringLiteral("/out.json\n") + dir.path() +
                                      QStringLiteral("/out.csv"));
  std::ifstream copied(root / "out.json");
  std::string content;
  copied >> content;
  QCOMPARE(content, std::string("A"));

  dialogs.boxes.clear();
  // The first target's directory is missing, so that copy fails and the copying stops there: x.csv
  // is not made, and one error box carries the system's message.
  QVERIFY(!copy_reports(dialogs, nullptr,
                        {{root / "a.json", root / "no_such_dir" / "x.json"},
                         {root / "a.csv", root / "x.csv"}}));
  QCOMPARE(dialogs.boxes.size(), 1u);
  QCOMPARE(dialogs.boxes[0].kind, QStringLiteral("error"));
  QCOMPARE(dialogs.boxes[0].title, QStringLiteral("Could not save"));
  QVERIFY(dialogs.boxes[0].text.contains(QStringLiteral("No such file or directory")));
  QVERIFY(!std::filesystem::exists(root / "x.csv"));
}

}  // namespace tavrin::gui
