#pragma once

#include <QString>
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

class GateTclConsole;

// The trace fields of one Find Repeater Flops run, trimmed; `libraries` holds the
// non-empty pieces of the library field.
struct GateTraceInputs {
  QString netlist{};
  QStringList libraries{};
  QString top{};
  bool all_pairs = true;
  QString in_port{};
  QString out_port{};
  bool full_syntax = false;
};

// The find-repeater-flops arguments for `inputs`: the netlist, --top when not empty,
// one --lib per library, then --all, or --in and --out with the two ports, and
// --syntax full when `full_syntax`.
std::vector<std::string> gate_trace_arguments(const GateTraceInputs& inputs);

// One finished generator run, as handed to the UI thread: the two paths written to,
// and the child's result or why it could not be started.
struct GenerationOutcome {
  bool launched = false;
  QString launch_error{};
  CliResult result{};
  QString verilog{};
  QString library{};
  bool success = false;  // exit status 0 and both files present
};

// The "Block Netlist Checker" tab: writes the reference gate-level netlist and library
// (generate-gate-netlist) and fills the trace fields with them; runs
// find-repeater-flops on a netlist, shows and saves its text report, and after each
// run loads a netlist host built from the same files into the netlist console below.
// The generator and the trace run independently, each on its own worker thread; the
// console's interpreter is only used on the UI thread.
class GateCheckerTab : public QWidget {
 public:
  GateCheckerTab(QWidget* parent, CliRunner runner, Dialogs& dialogs);

  // Generate Reference Netlist: runs the generator in the background; empty output
  // paths go into a new temporary directory "gate_gui_…".
  void on_generate();
  // Find Repeater Flops: checks the trace fields, then runs the tool in the background.
  void on_trace();
  // Dump Report…: writes the text shown after the last completed trace to a file.
  void on_dump();
  // The four Browse… buttons, top to bottom.
  void on_browse_verilog_out();
  void on_browse_library_out();
  void on_browse_netlist();
  void on_browse_libraries();

  QLineEdit* verilog_out_entry() const { return verilog_out_; }
  QLineEdit* library_out_entry() const { return library_out_; }
  QPushButton* generate_button() const { return generate_button_; }
  QLabel* generator_status_label() const { return generator_status_; }
  QLineEdit* netlist_entry() const { return netlist_; }
  QLineEdit* library_entry() const { return libraries_; }
  QLineEdit* top_entry() const { return top_; }
  QCheckBox* all_pairs_box() const { return all_pairs_; }
  QCheckBox* full_syntax_box() const { return full_syntax_; }
  QLineEdit* in_port_entry() const { return in_port_; }
  QLineEdit* out_port_entry() const { return out_port_; }
  QPushButton* trace_button() const { return trace_button_; }
  QPushButton* dump_button() const { return dump_button_; }
  QLabel* trace_status_label() const { return trace_status_; }
  QPlainTextEdit* output_area() const { return output_; }
  GateTclConsole* console() const { return console_; }
  bool generating() const { return generating_; }
  const TabRun& trace_run() const { return *trace_run_; }
  // The text shown by the last completed trace run (empty before the first).
  const QString& last_report_text() const { return last_report_text_; }

 private:
  void finish_generation(const GenerationOutcome& generation);
  void finish_trace(const RunOutcome& outcome);

  CliRunner runner_;
  Dialogs& dialogs_;
  QLineEdit* verilog_out_ = nullptr;
  QLineEdit* library_out_ = nullptr;
  QPushButton* generate_button_ = nullptr;
  QLabel* generator_status_ = nullptr;
  QLineEdit* netlist_ = nullptr;
  QLineEdit* libraries_ = nullptr;
  QLineEdit* top_ = nullptr;
  QCheckBox* all_pairs_ = nullptr;
  QCheckBox* full_syntax_ = nullptr;
  QLineEdit* in_port_ = nullptr;
  QLineEdit* out_port_ = nullptr;
  QPushButton* trace_button_ = nullptr;
  QPushButton* dump_button_ = nullptr;
  QLabel* trace_status_ = nullptr;
  QPlainTextEdit* output_ = nullptr;
  GateTclConsole* console_ = nullptr;
  TabRun* trace_run_ = nullptr;
  bool generating_ = false;
  QString last_report_text_{};
};

}  // namespace tavrin::gui
