#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/widgets.h"
#include "viewer/view_command.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace tavrin::gui {

class DefCanvas;
class DefTclConsole;

// The DEF tab's field values for one run, trimmed.
struct DefInputs {
  QString placed{};
  QString routed{};
  QStringList lef{};  // cell LEF files, each passed as --lef
  QString pct_threshold{};
  QString abs_threshold_um{};
  QString deviation_pct{};
  bool full_syntax = false;
};

// The def-checks arguments for `inputs`: the placed DEF when given, --out-prefix and
// `report_prefix`, --viewer-json and `viewer_json`, --routed and the routed DEF when
// given, --lef and each cell LEF file, then --pct-threshold, --abs-threshold-um and
// --deviation-pct, each only when its field is not empty (so the tool's default applies),
// and --syntax full when `full_syntax`.
std::vector<std::string> def_check_arguments(const DefInputs& inputs,
                                             const std::string& report_prefix,
                                             const std::string& viewer_json);

// The separate window "DEF Checks Report" (900 x 600): the text report of the DEF tab's
// runs in a read-only area without line wrapping, in the text font. Deleted when the
// user closes it.
class DefReportWindow : public QWidget {
 public:
  explicit DefReportWindow(QWidget* owner);

  QPlainTextEdit* text_area() const { return text_; }

 private:
  QPlainTextEdit* text_ = nullptr;
};

// The "DEF Feedthrough Checker" tab: runs def-checks on a placed and/or routed DEF in
// the background, shows its text report in the report window, loads the viewer data it
// writes into the viewer below (the data file is read and parsed on the worker thread;
// the UI thread only swaps the finished model in) and saves the JSON and CSV reports
// and the viewer data file. The viewer's lower pane holds the DEF console.
class DefCheckerTab : public QWidget {
 public:
  DefCheckerTab(QWidget* parent, CliRunner runner, Dialogs& dialogs);
  ~DefCheckerTab() override;

  // Run Checks: checks the two path fields, then runs the tool in the background.
  void on_run();
  // Dump Report…: copies the last run's reports (and viewer data) to a chosen name.
  void on_dump();
  // The two Browse… buttons.
  void on_browse_placed();
  void on_browse_routed();
  void on_browse_lef();
  // What `tavrin view` names: a viewer data file is loaded into the viewer as it is (the
  // status line says which, or why it failed); otherwise the DEF fields are filled with
  // the absolute paths, the full-syntax box is ticked as asked, and the checks run as
  // Run Checks runs them.
  void open_from_command_line(const ViewRequest& request);

  // The report window, made when absent (or closed by the user), restored when
  // minimised and raised above other windows; returns its text area.
  QPlainTextEdit* bring_up_report();

  CollapsibleSection* run_section() const { return section_; }
  QLineEdit* placed_entry() const { return placed_; }
  QLineEdit* routed_entry() const { return routed_; }
  QLineEdit* lef_entry() const { return lef_; }
  QLineEdit* pct_entry() const { return pct_; }
  QLineEdit* abs_entry() const { return abs_; }
  QLineEdit* deviation_entry() const { return deviation_; }
  QCheckBox* full_syntax_box() const { return full_syntax_; }
  QPushButton* run_button() const { return run_button_; }
  QPushButton* dump_button() const { return dump_button_; }
  QLabel* status_label() const { return status_; }
  // The frame that holds the viewer's control strip, and the scrolling column left of
  // the viewer that holds the frame.
  QFrame* controls_frame() const { return controls_frame_; }
  QScrollArea* controls_column() const { return controls_column_; }
  // Widens the column to its content's minimum width and the room of a vertical scroll
  // bar, from 230 up to 280 pixels (done after every load).
  void fit_controls_column();
  DefCanvas* canvas() const { return canvas_; }
  DefTclConsole* console() const { return console_; }
  // The report window, or nullptr while there is none.
  DefReportWindow* report_window() const { return report_window_.data(); }
  const TabRun& run() const { return *run_; }
  // The viewer data file of the last successful run, when it wrote one.
  const std::optional<std::filesystem::path>& last_viewer_file() const {
    return last_viewer_file_;
  }

 private:
  void finish_run(const RunOutcome& outcome);

  Dialogs& dialogs_;
  CollapsibleSection* section_ = nullptr;
  QLineEdit* placed_ = nullptr;
  QLineEdit* routed_ = nullptr;
  QLineEdit* lef_ = nullptr;
  QLineEdit* pct_ = nullptr;
  QLineEdit* abs_ = nullptr;
  QLineEdit* deviation_ = nullptr;
  QCheckBox* full_syntax_ = nullptr;
  QPushButton* run_button_ = nullptr;
  QPushButton* dump_button_ = nullptr;
  QLabel* status_ = nullptr;
  QFrame* controls_frame_ = nullptr;
  QScrollArea* controls_column_ = nullptr;
  DefCanvas* canvas_ = nullptr;
  DefTclConsole* console_ = nullptr;
  QPointer<DefReportWindow> report_window_;
  TabRun* run_ = nullptr;
  std::optional<std::filesystem::path> last_viewer_file_{};
};

}  // namespace tavrin::gui
