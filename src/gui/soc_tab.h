#pragma once

#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

#include "gui/widgets.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavrin::gui {

// The SoC tab's field values for one run, trimmed; `libraries` holds the non-empty
// pieces of the library field.
struct SocInputs {
  QString netlist{};
  QStringList libraries{};
  QString top{};
  QString max_fanout{};
  QString feedthrough_pattern{};
  bool full_syntax = false;
};

// The run-checks arguments for `inputs` with the reports at `report_prefix`: the
// netlist, --out-prefix, --top and --max-fanout when not empty, --feedthrough-pattern
// always (an empty pattern turns the loop check off), one --lib per library, and
// --syntax full when `full_syntax`.
std::vector<std::string> soc_check_arguments(const SocInputs& inputs,
                                             const std::string& report_prefix);

// The "SoC Netlist Checker" tab: runs `run-checks` on a structural netlist (with
// optional Liberty libraries), shows its report and saves its JSON and CSV reports.
class SocCheckerTab : public QWidget {
 public:
  SocCheckerTab(QWidget* parent, CliRunner runner, Dialogs& dialogs);

  // Run Checks: checks the netlist field, then runs the tool in the background.
  void on_run();
  // Dump Report…: copies the last run's reports to a name the user picks.
  void on_dump();
  // The two Browse… buttons.
  void on_browse_netlist();
  void on_browse_libraries();

  QLineEdit* netlist_entry() const { return netlist_; }
  QLineEdit* library_entry() const { return libraries_; }
  QLineEdit* top_entry() const { return top_; }
  TextSpinBox* max_fanout_box() const { return max_fanout_; }
  QLineEdit* pattern_entry() const { return pattern_; }
  QCheckBox* full_syntax_box() const { return full_syntax_; }
  QPushButton* run_button() const { return run_button_; }
  QPushButton* dump_button() const { return dump_button_; }
  QLabel* status_label() const { return status_; }
  QPlainTextEdit* output_area() const { return output_; }
  const TabRun& run() const { return *run_; }

 private:
  Dialogs& dialogs_;
  QLineEdit* netlist_ = nullptr;
  QLineEdit* libraries_ = nullptr;
  QLineEdit* top_ = nullptr;
  TextSpinBox* max_fanout_ = nullptr;
  QLineEdit* pattern_ = nullptr;
  QCheckBox* full_syntax_ = nullptr;
  QPushButton* run_button_ = nullptr;
  QPushButton* dump_button_ = nullptr;
  QLabel* status_ = nullptr;
  QPlainTextEdit* output_ = nullptr;
  TabRun* run_ = nullptr;
};

}  // namespace tavrin::gui
