// `tavrin view`: the window starts on the DEF tab with the design named on the command
// line.
#include "viewer/view_command.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QtTest>
#include <string>

#include "gui/app.h"
#include "gui/def_canvas.h"
#include "gui/def_tab.h"
#include "gui_tests.h"

namespace tavrin::gui {

namespace {

// The wait below stops as soon as the run ends, so this limit matters only for a run that hangs.
constexpr int RUN_TIMEOUT_MS = 60000;
const std::string EXAMPLES = TAVRIN_SOURCE_DIR "/examples/";
const std::string DATA_LEF = TAVRIN_SOURCE_DIR "/tests/data/viewer_cells.lef";

}  // namespace

void AppTest::view_fills_the_def_fields_and_runs_the_checks() {
  FakeDialogs dialogs;
  MainWindow window(built_tavrin_runner(), dialogs);
  // The LEF file is named twice to show that the list reaches the field as given: two entries
  // joined by ';', with no duplicate dropped.
  open_in_window(window, ViewRequest{.placed = EXAMPLES + "placed.def",
                                     .routed = EXAMPLES + "routed.def",
                                     .lef = {DATA_LEF, DATA_LEF},
                                     .full_syntax = true});
  DefCheckerTab* tab = window.def_tab();
  QCOMPARE(window.tabs()->currentWidget(), tab);
  QCOMPARE(tab->placed_entry()->text(), QString::fromStdString(EXAMPLES + "placed.def"));
  QCOMPARE(tab->routed_entry()->text(), QString::fromStdString(EXAMPLES + "routed.def"));
  QCOMPARE(tab->lef_entry()->text(), QString::fromStdString(DATA_LEF + ";" + DATA_LEF));
  QVERIFY(tab->full_syntax_box()->isChecked());
  // No button is clicked here: open_in_window has already started the run when it returns. The
  // wait that follows handles Qt events until the run ends, and the status and canvas are read
  // only after it.
  QVERIFY(tab->run().running());
  QTRY_VERIFY_WITH_TIMEOUT(!tab->run().running(), RUN_TIMEOUT_MS);
  QCOMPARE(tab->status_label()->text(),
           QStringLiteral("Violations found -- see report window and viewer."));
  // QVERIFY leaves the test on failure, so the next line does not follow a null pointer.
  QVERIFY(tab->canvas()->data() != nullptr);
  QCOMPARE(tab->canvas()->data()->feedthroughs.size(), std::size_t{5});
  QVERIFY(dialogs.boxes.empty());
}

void AppTest::view_loads_a_viewer_data_file_as_it_is() {
  FakeDialogs dialogs;
  MainWindow window(built_tavrin_runner(), dialogs);
  const std::string file = std::string(TAVRIN_TEST_DATA) + "/viewer_small.json";
  open_in_window(window, ViewRequest{.viewer_file = file});
  DefCheckerTab* tab = window.def_tab();
  QCOMPARE(window.tabs()->currentWidget(), tab);
  // A viewer file starts no run, and its data is on the canvas without any wait: it is loaded
  // before open_in_window returns.
  QVERIFY(!tab->run().running());
  QVERIFY(tab->canvas()->data() != nullptr);
  QCOMPARE(tab->status_label()->text(),
           QStringLiteral("Viewer data loaded from ") + QString::fromStdString(file));
  QVERIFY(tab->placed_entry()->text().isEmpty());

  // A file that does not load leaves the viewer as it was and says why.
  const std::string bad =
      std::string(TAVRIN_TEST_DATA) + "/viewer_design_placed.def.json";
  // The same window is used again, so the canvas still holds the first file's data. Clearing it
  // before the new file had loaded would fail the last check.
  open_in_window(window, ViewRequest{.viewer_file = bad});
  QVERIFY(tab->status_label()->text().startsWith(
      QStringLiteral("The viewer failed to load: ")));
  QVERIFY(tab->canvas()->data() != nullptr);
}

}  // namespace tavrin::gui
