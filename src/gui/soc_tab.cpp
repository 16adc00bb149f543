/*
 * Provides a form for running the netlist checks and saving their reports. The constructor lays
 * out the fields and hands the buttons, status label and output area to a TabRun, which is given
 * the command runner. A run checks the netlist field, takes a snapshot of the form and starts the
 * TabRun with a callback that turns the snapshot into arguments. Saving then copies the two
 * reports that the TabRun holds from its last run.
 */
#include "gui/soc_tab.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "gui/callback_guard.h"

namespace tavrin::gui {

namespace {

constexpr int TAB_MARGIN = 10;
constexpr int OUTPUT_POINT_SIZE = 10;
constexpr int TOP_ENTRY_CHARS = 16;
constexpr int MAX_FANOUT_CHARS = 5;
constexpr int PATTERN_ENTRY_CHARS = 22;
constexpr int MAX_FANOUT_LIMIT = 999;

// Shared by the tool's output prefix, the report names expected by the TabRun and the suggested
// save name. The first two must agree, or the reports would be looked for under names the tool was
// not given.
const QString REPORT_PREFIX = QStringLiteral("checks_report");

}  // namespace

// Builds the list in a fixed order. Netlist /a/n.v, top soc, fanout 8, pattern p and library
// /a/c.lib give: /a/n.v --out-prefix PREFIX --top soc --max-fanout 8 --feedthrough-pattern p --lib
// /a/c.lib, followed by whatever syntax_arguments() returns.
std::vector<std::string> soc_check_arguments(const SocInputs& inputs,
                                             const std::string& report_prefix) {
  std::vector<std::string> args = {to_arg(inputs.netlist), "--out-prefix", report_prefix};
  // An empty top or fanout drops the flag together with its value, since a flag left alone would
  // take the next argument as its value.
  if (!inputs.top.isEmpty()) {
    args.insert(args.end(), {"--top", to_arg(inputs.top)});
  }
  if (!inputs.max_fanout.isEmpty()) {
    args.insert(args.end(), {"--max-fanout", to_arg(inputs.max_fanout)});
  }
  // Passed even when the pattern is empty, unlike the two options above.
  args.insert(args.end(), {"--feedthrough-pattern", to_arg(inputs.feedthrough_pattern)});
  // Repeats the flag for each library, so a path containing spaces or separators stays one
  // argument.
  for (const QString& library : inputs.libraries) {
    args.insert(args.end(), {"--lib", to_arg(library)});
  }
  for (std::string& arg : syntax_arguments(inputs.full_syntax)) {
    args.push_back(std::move(arg));
  }
  return args;
}

// `dialogs` is kept by reference and must outlive the tab. `runner` is not stored here but moved
// on into the TabRun.
SocCheckerTab::SocCheckerTab(QWidget* parent, CliRunner runner, Dialogs& dialogs)
    : QWidget(parent), dialogs_(dialogs) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(TAB_MARGIN, TAB_MARGIN, TAB_MARGIN, TAB_MARGIN);

  auto* files = new QGridLayout();
  files->setColumnStretch(1, 1);
  netlist_ = new QLineEdit(this);
  libraries_ = new QLineEdit(this);
  auto* browse_netlist = new QPushButton(QStringLiteral("Browse\u2026"), this);
  auto* browse_libraries = new QPushButton(QStringLiteral("Browse\u2026"), this);
  files->addWidget(new QLabel(QStringLiteral("Netlist (.v)"), this), 0, 0);
  files->addWidget(netlist_, 0, 1);
  files->addWidget(browse_netlist, 0, 2);
  files->addWidget(new QLabel(QStringLiteral("Library .lib (optional)"), this), 1, 0);
  files->addWidget(libraries_, 1, 1);
  files->addWidget(browse_libraries, 1, 2);
  layout->addLayout(files);

  auto* options = new QHBoxLayout();
  top_ = new QLineEdit(this);
  set_width_in_chars(top_, TOP_ENTRY_CHARS);
  // Limits the fanout to 1 through 999 and starts at 1. The value is later read as text, because
  // the command line needs it in that form.
  max_fanout_ = new TextSpinBox(this, 1, MAX_FANOUT_LIMIT, QStringLiteral("1"));
  set_width_in_chars(max_fanout_, MAX_FANOUT_CHARS);
  pattern_ = new QLineEdit(QStringLiteral("rtl_feedthrough"), this);
  set_width_in_chars(pattern_, PATTERN_ENTRY_CHARS);
  options->addWidget(new QLabel(QStringLiteral("Top module (optional)"), this));
  options->addWidget(top_);
  options->addSpacing(TAB_MARGIN);
  options->addWidget(new QLabel(QStringLiteral("Max fanout"), this));
  options->addWidget(max_fanout_);
  options->addSpacing(TAB_MARGIN);
  options->addWidget(new QLabel(QStringLiteral("Feedthrough pattern"), this));
  options->addWidget(pattern_);
  options->addSpacing(TAB_MARGIN);
  full_syntax_ = make_full_syntax_box(this);
  options->addWidget(full_syntax_);
  options->addStretch(1);
  layout->addLayout(options);

  auto* buttons = new QHBoxLayout();
  run_button_ = new QPushButton(QStringLiteral("Run Checks"), this);
  dump_button_ = new QPushButton(QStringLiteral("Dump Report\u2026"), this);
  // There is no report to save yet. This class does not enable the button itself; it passes it to
  // the TabRun below.
  dump_button_->setEnabled(false);
  status_ = new QLabel(QStringLiteral("Pick a netlist and click Run Checks."), this);
  buttons->addWidget(run_button_);
  buttons->addWidget(dump_button_);
  buttons->addSpacing(TAB_MARGIN);
  buttons->addWidget(status_, 1);
  layout->addLayout(buttons);

  output_ = make_output_area(this, OUTPUT_POINT_SIZE);
  layout->addWidget(output_, 1);

  // Keep JSON before CSV in report_names, because on_dump() takes the first report as JSON and the
  // second as CSV. The %1 in the exit status text is the place for the exit code.
  TabRunConfig config{
      .tool_name = "run_checks",
      .temp_prefix = QStringLiteral("tavrin_"),
      .report_names = {REPORT_PREFIX + QStringLiteral(".json"),
                       REPORT_PREFIX + QStringLiteral(".csv")},
      .launch_failure_status = QStringLiteral("Failed to run -- see output above."),
      .exit_failure_status =
          QStringLiteral("Process exited with code %1 -- see output above."),
      .pass_status = QStringLiteral("PASS -- no error-severity findings."),
      .findings_status = QStringLiteral("Findings reported -- see output above."),
  };
  TabRunControls controls{
      .run = run_button_,
      .dump = dump_button_,
      .status = status_,
      .output = [this] { return output_; },
  };
  // Must come after the widgets are created, since `controls` copies the button and label pointers
  // as they are at that moment.
  run_ = new TabRun(this, std::move(config), std::move(controls), std::move(runner));

  connect(browse_netlist, &QPushButton::clicked, this,
          guarded([this] { on_browse_netlist(); }));
  connect(browse_libraries, &QPushButton::clicked, this,
          guarded([this] { on_browse_libraries(); }));
  connect(run_button_, &QPushButton::clicked, this, guarded([this] { on_run(); }));
  connect(dump_button_, &QPushButton::clicked, this, guarded([this] { on_dump(); }));
}

// Checks only the netlist before starting; library paths are passed on without testing that they
// exist.
void SocCheckerTab::on_run() {
  const QString netlist = netlist_->text().trimmed();
  // Tested before the file check so that a blank field gets its own message instead of "not found"
  // with no path.
  if (netlist.isEmpty()) {
    dialogs_.warning(this, QStringLiteral("Missing input"),
                     QStringLiteral("Pick a netlist file first."));
    return;
  }
  // isFile() is also false for a directory, so choosing a folder ends here.
  if (!QFileInfo(netlist).isFile()) {
    dialogs_.error(this, QStringLiteral("Not found"),
                   QStringLiteral("Netlist file not found:\n") + netlist);
    return;
  }
  // A snapshot of the form, so edits made after the start do not affect this run. Absolute paths
  // keep their meaning whatever the child's working directory is.
  SocInputs inputs{
      .netlist = absolute_path(netlist),
      .libraries = {},
      .top = top_->text().trimmed(),
      .max_fanout = max_fanout_->value_text().trimmed(),
      .feedthrough_pattern = pattern_->text().trimmed(),
      .full_syntax = full_syntax_->isChecked(),
  };
  for (const QString& library : split_path_field(libraries_->text())) {
    inputs.libraries.append(absolute_path(library));
  }
  // The arguments are built in a callback because the run directory is only supplied by start().
  // For a run directory /tmp/x the prefix becomes /tmp/x/checks_report. `inputs` is captured by
  // value, so the callback does not depend on this function's locals.
  run_->start([inputs](const std::filesystem::path& run_dir) {
    return soc_check_arguments(inputs, to_arg(run_dir / to_path(REPORT_PREFIX)));
  });
}

void SocCheckerTab::on_dump() {
  const std::vector<std::filesystem::path>& reports = run_->last_reports();
  // Both entries are indexed below, so without exactly two reports there is nothing to do.
  if (reports.size() != 2) {
    return;
  }
  const QString chosen = dialogs_.save_file(
      this, QStringLiteral("Save report as\u2026"), QStringLiteral(".json"),
      REPORT_PREFIX + QStringLiteral(".json"), QStringLiteral("JSON report (*.json)"));
  // An empty name means the dialog was cancelled.
  if (chosen.isEmpty()) {
    return;
  }
  // One chosen name serves both files: /a/out.json is cut to /a/out, giving /a/out.json and
  // /a/out.csv.
  const QString base = strip_json_suffix(chosen);
  copy_reports(dialogs_, this,
               {{reports[0], to_path(base + QStringLiteral(".json"))},
                {reports[1], to_path(base + QStringLiteral(".csv"))}});
}

void SocCheckerTab::on_browse_netlist() {
  browse_into(dialogs_, this, netlist_, QStringLiteral("Select netlist"),
              QStringLiteral("Verilog (*.v *.v.gz);;All files (*.*)"));
}

// Unlike the netlist field, this one can hold several paths, which on_run() separates with
// split_path_field().
void SocCheckerTab::on_browse_libraries() {
  browse_into(dialogs_, this, libraries_,
              QStringLiteral("Select Liberty library file(s)"),
              QStringLiteral("Liberty (*.lib *.lib.gz);;All files (*.*)"), true);
}

}  // namespace tavrin::gui
