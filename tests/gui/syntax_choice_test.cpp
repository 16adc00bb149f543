// The full-syntax check box of each tab and the default-syntax notes of a run.
#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/def_tab.h"
#include "gui/gate_console.h"
#include "gui/gate_tab.h"
#include "gui/soc_tab.h"
#include "gui_tests.h"

namespace tavrin::gui {

namespace {

constexpr int RUN_TIMEOUT_MS = 60000;
const QString EXAMPLES = QStringLiteral(TAVRIN_SOURCE_DIR "/examples/");
const std::vector<std::string> FULL_SYNTAX_ARGS = {"--syntax", "full"};

// A runner that records each call's arguments and answers with `result`.
struct Recorder {
  std::shared_ptr<std::vector<std::vector<std::string>>> calls =
      std::make_shared<std::vector<std::vector<std::string>>>();
  CliResult result{.status = 2, .out = "", .err = "usage\n"};

  CliRunner runner() const {
    return [calls = calls, result = result](const std::string&,
                                            const std::vector<std::string>& args) {
      calls->push_back(args);
      return result;
    };
  }
};

bool ends_with_full_syntax(const std::vector<std::string>& args) {
  return args.size() >= 2 &&
         std::vector<std::string>(args.end() - 2, args.end()) == FULL_SYNTAX_ARGS;
}

bool mentions_syntax(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.starts_with("--syntax"))
      return true;
  }
  return false;
}

// Runs `tab` once with its box unticked and once ticked; checks the box's label and that
// only the second run's arguments carry --syntax full.
// How one tab is run in the test: the field that takes its input file, the button that
// starts the run, and the run it starts.
template <class Tab>
struct TabParts {
  QLineEdit* (Tab::*input)() const;
  QPushButton* (Tab::*button)() const;
  const TabRun& (Tab::*run)() const;
};

// Runs a new tab on `input` once with its box unticked and once ticked; checks the box's
// label and that only the second run's arguments carry --syntax full.
template <class Tab>
void check_box_reaches_arguments(const TabParts<Tab>& parts, const QString& input) {
  FakeDialogs dialogs;
  Recorder recorder;
  Tab tab(nullptr, recorder.runner(), dialogs);
  (tab.*parts.input)()->setText(input);
  const auto run_and_wait = [&] {
    (tab.*parts.button)()->click();
    return QTest::qWaitFor([&] { return !(tab.*parts.run)().running(); }, RUN_TIMEOUT_MS);
  };
  QCheckBox* box = tab.full_syntax_box();
  QVERIFY(box != nullptr);
  QCOMPARE(box->text(), QString::fromUtf8(FULL_SYNTAX_LABEL));
  QVERIFY(!box->isChecked());
  QVERIFY(run_and_wait());
  box->setChecked(true);
  QVERIFY(run_and_wait());
  QCOMPARE(recorder.calls->size(), 2u);
  QVERIFY(!mentions_syntax(recorder.calls->at(0)));
  QVERIFY(ends_with_full_syntax(recorder.calls->at(1)));
  QVERIFY(dialogs.boxes.empty());
}

std::string write_text(const QTemporaryDir& dir,
                       const char* name,
                       const std::string& text) {
  const std::filesystem::path path = to_path(dir.path()) / name;
  std::ofstream(path, std::ios::binary) << text;
  return to_arg(path);
}

}  // namespace

void SyntaxChoiceTest::each_tab_passes_its_box_to_the_child() {
  check_box_reaches_arguments(
      TabParts<SocCheckerTab>{&SocCheckerTab::netlist_entry, &SocCheckerTab::run_button,
                              &SocCheckerTab::run},
      EXAMPLES + QStringLiteral("soc_top.v"));
  check_box_reaches_arguments(
      TabParts<GateCheckerTab>{&GateCheckerTab::netlist_entry,
                               &GateCheckerTab::trace_button, &GateCheckerTab::trace_run},
      EXAMPLES + QStringLiteral("gate_netlist.v"));
  check_box_reaches_arguments(
      TabParts<DefCheckerTab>{&DefCheckerTab::placed_entry, &DefCheckerTab::run_button,
                              &DefCheckerTab::run},
      EXAMPLES + QStringLiteral("placed.def"));
}

void SyntaxChoiceTest::block_console_reads_in_the_chosen_syntax() {
  // An ANSI module header is read only in full syntax: the console host built in the
  // tab's own process finds the pair only when the box is ticked.
  QTemporaryDir dir;
  const std::string netlist =
      write_text(dir, "ansi.v",
                 "module top (input feedthrough_in_a, output feedthrough_out_a);\n"
                 "  INV_X1 u0 (.A(feedthrough_in_a), .ZN(feedthrough_out_a));\n"
                 "endmodule\n");
  FakeDialogs dialogs;
  Recorder recorder;
  recorder.result = CliResult{.status = 0, .out = "traced\n", .err = ""};
  GateCheckerTab tab(nullptr, recorder.runner(), dialogs);
  tab.netlist_entry()->setText(QString::fromStdString(netlist));
  tab.library_entry()->setText(EXAMPLES + QStringLiteral("stdcells.lib"));
  const QString pair_found = QStringLiteral("1 feedthrough pair(s) found");
  for (const bool full : {false, true}) {
    tab.full_syntax_box()->setChecked(full);
    tab.console()->output()->clear();
    tab.trace_button()->click();
    QVERIFY(QTest::qWaitFor([&] { return !tab.trace_run().running(); }, RUN_TIMEOUT_MS));
    const QString console = tab.console()->output()->toPlainText();
    QVERIFY2(console.contains(QStringLiteral("[netlist loaded: module 'top'")),
             qPrintable(console));
    QCOMPARE(console.contains(pair_found), full);
  }
}

void SyntaxChoiceTest::default_syntax_note_is_red_in_output_and_status() {
  const std::string note =
      "note: b.def: 2 of 2 PINS records not read in the default syntax (indented "
      "records) -- files from place-and-route tools need --syntax full";
  FakeDialogs dialogs;
  // The stand-in writes the two reports, so the run counts as finished with findings.
  CliRunner runner = [note](const std::string&, const std::vector<std::string>& args) {
    const std::string& prefix = args.at(2);
    std::ofstream(prefix + ".json") << "{}";
    std::ofstream(prefix + ".csv") << "";
    return CliResult{.status = 1, .out = "Parsing ...\n", .err = note + "\nother\n"};
  };
  SocCheckerTab tab(nullptr, runner, dialogs);
  tab.netlist_entry()->setText(EXAMPLES + QStringLiteral("soc_top.v"));
  tab.run_button()->click();
  QVERIFY(QTest::qWaitFor([&] { return !tab.run().running(); }, RUN_TIMEOUT_MS));
  QCOMPARE(text_in_colour(tab.output_area(), QColor(QString::fromLatin1(ERROR_COLOUR))),
           QString::fromStdString(note) + QLatin1Char('\n'));
  QCOMPARE(tab.status_label()->text(),
           QStringLiteral("Findings reported -- see output above.") +
               QString::fromUtf8(SYNTAX_NOTE_STATUS));
  QVERIFY(tab.dump_button()->isEnabled());
}

}  // namespace tavrin::gui
