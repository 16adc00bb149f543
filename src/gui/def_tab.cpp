/*
 * Runs the def-checks tool from a tab and shows what it finds. The constructor wires the fields,
 * buttons, viewer canvas, console and a TabRun together; on_run checks the fields and starts the
 * run, a step on the worker parses the viewer data, and finish_run moves the parsed design into
 * the canvas. on_dump copies what the last run left behind, so it relies on the reports kept by
 * the TabRun and on last_viewer_file_, which finish_run keeps in step with that run.
 * open_from_command_line either loads a data file directly or fills the fields and goes through
 * on_run.
 */
#include "gui/def_tab.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <any>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include "gui/callback_guard.h"
#include "gui/control_strip.h"
#include "gui/def_canvas.h"
#include "gui/def_viewer_host.h"
#include "viewer/viewer_data.h"

namespace tavrin::gui {

namespace {

constexpr int TAB_MARGIN = 10;
constexpr int ROW_GAP = 6;
constexpr int COLUMN_GAP = 8;
// Bounds for fit_controls_column: content that needs 210 pixels gets 230, 260 stays 260, and 320
// is cut to 280 with the rest reached by scrolling.
constexpr int CONTROL_COLUMN_WIDTH = 230;
constexpr int CONTROL_COLUMN_MAX = 280;
constexpr int THRESHOLD_CHARS = 6;
constexpr int REPORT_WIDTH = 900;
constexpr int REPORT_HEIGHT = 600;
constexpr int REPORT_POINT_SIZE = 9;

// Used both for --out-prefix and for the report names given to the TabRun. The two must agree, or
// the files the tool writes are not the ones looked for.
const QString REPORT_PREFIX = QStringLiteral("def_checks_report");
// A name inside the run directory: on_run passes it to the tool and the worker step looks for it
// in the same place.
const QString VIEWER_FILE = QStringLiteral("def_viewer_data.json");
const QString DEF_FILTERS = QStringLiteral("DEF (*.def *.def.gz);;All files (*.*)");
const QString LEF_FILTERS = QStringLiteral("LEF (*.lef *.lef.gz);;All files (*.*)");
const QString INITIAL_STATUS = QStringLiteral(
    "Pick a placed and/or routed DEF (at least one), then click Run Checks.");

// The viewer data of a successful run, read, parsed and indexed on the worker thread.
struct ParsedViewerData {
  std::filesystem::path file{};  // the data file the run wrote
  // The parsed document with its maps, or null on a failure.
  std::shared_ptr<PreparedDesign> design{};
  std::string error{};  // why reading or parsing failed
};

// Failures of loading and preparing come back as text in `error` with a null `design`, so callers
// test fields instead of catching. It touches no widget, which lets the worker call it as well as
// the UI thread.
ParsedViewerData parse_viewer_file(const std::filesystem::path& file) {
  ParsedViewerData parsed{.file = file};
  try {
    // The result travels in a std::any, which accepts copyable types only; holding the design by
    // shared_ptr keeps the struct copyable and makes a copy cheap.
    parsed.design = std::make_shared<PreparedDesign>(
        prepare_design(load_viewer_data_file(to_arg(file))));
  } catch (const std::exception& e) {
    parsed.error = e.what();
  } catch (...) {
    parsed.error = "unexpected failure";
  }
  return parsed;
}

}  // namespace

// With only a placed DEF /a/p.def, one LEF /a/c.lef and thresholds "10", "" and "10", the list is
// /a/p.def --out-prefix P --viewer-json V --lef /a/c.lef --pct-threshold 10 --deviation-pct 10,
// followed by what syntax_arguments gives.
std::vector<std::string> def_check_arguments(const DefInputs& inputs,
                                             const std::string& report_prefix,
                                             const std::string& viewer_json) {
  std::vector<std::string> args;
  // The placed DEF is the one argument without an option name, so a run on a routed DEF alone
  // starts with --out-prefix.
  if (!inputs.placed.isEmpty()) {
    args.push_back(to_arg(inputs.placed));
  }
  args.insert(args.end(), {"--out-prefix", report_prefix, "--viewer-json", viewer_json});
  if (!inputs.routed.isEmpty()) {
    args.insert(args.end(), {"--routed", to_arg(inputs.routed)});
  }
  for (const QString& lef : inputs.lef) {
    args.insert(args.end(), {"--lef", to_arg(lef)});
  }
  // The table points into `inputs` and so copies no strings; an empty field drops the option name
  // together with its value.
  const std::pair<const char*, const QString*> thresholds[] = {
      {"--pct-threshold", &inputs.pct_threshold},
      {"--abs-threshold-um", &inputs.abs_threshold_um},
      {"--deviation-pct", &inputs.deviation_pct},
  };
  for (const auto& [option, value] : thresholds) {
    if (!value->isEmpty()) {
      args.insert(args.end(), {option, to_arg(*value)});
    }
  }
  for (std::string& arg : syntax_arguments(inputs.full_syntax)) {
    args.push_back(std::move(arg));
  }
  return args;
}

// Qt::Window makes this a top-level window although it has an owner; the owner still deletes it if
// it is alive when the owner goes.
DefReportWindow::DefReportWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  // Closing hides the window and schedules its deletion, so a plain pointer kept elsewhere would
  // dangle. The tab holds a QPointer for that reason.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("DEF Checks Report"));
  resize(REPORT_WIDTH, REPORT_HEIGHT);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  text_ = make_output_area(this, REPORT_POINT_SIZE);
  layout->addWidget(text_);
}

// `dialogs` is kept by reference and must outlive the tab. The order of construction matters: the
// canvas comes before its control strip and the console, and the buttons come before the TabRun
// that is given them.
DefCheckerTab::DefCheckerTab(QWidget* parent, CliRunner runner, Dialogs& dialogs)
    : QWidget(parent), dialogs_(dialogs) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(TAB_MARGIN, TAB_MARGIN, TAB_MARGIN, TAB_MARGIN);

  // 1. RUN CHECKS.
  section_ = new CollapsibleSection(this, QStringLiteral("RUN CHECKS"), true);
  QWidget* body = section_->body();
  auto* body_layout = new QVBoxLayout(body);
  body_layout->setContentsMargins(0, ROW_GAP, 0, ROW_GAP);
  body_layout->setSpacing(ROW_GAP);

  auto* files = new QGridLayout();
  files->setColumnStretch(1, 1);
  placed_ = new QLineEdit(body);
  routed_ = new QLineEdit(body);
  auto* browse_placed = new QPushButton(QStringLiteral("Browse\u2026"), body);
  auto* browse_routed = new QPushButton(QStringLiteral("Browse\u2026"), body);
  files->addWidget(
      new QLabel(QStringLiteral("Placed DEF (optional if routed DEF given)"), body), 0,
      0);
  files->addWidget(placed_, 0, 1);
  files->addWidget(browse_placed, 0, 2);
  files->addWidget(
      new QLabel(QStringLiteral("Routed DEF (optional if placed DEF given)"), body), 1,
      0);
  files->addWidget(routed_, 1, 1);
  files->addWidget(browse_routed, 1, 2);
  lef_ = new QLineEdit(body);
  lef_->setToolTip(QStringLiteral(
      "Cell LEF files (several separated by ';'): the cells are drawn at their "
      "MACRO SIZE; the census and the checks do not change"));
  auto* browse_lef = new QPushButton(QStringLiteral("Browse\u2026"), body);
  files->addWidget(
      new QLabel(QStringLiteral("Cell LEF (optional, for real cell sizes)"), body), 2, 0);
  files->addWidget(lef_, 2, 1);
  files->addWidget(browse_lef, 2, 2);
  connect(browse_lef, &QPushButton::clicked, this, guarded([this] { on_browse_lef(); }));
  body_layout->addLayout(files);

  auto* options = new QHBoxLayout();
  // The fields start with values, so an untouched tab passes all three options; clearing a field
  // leaves its option out.
  pct_ = new QLineEdit(QStringLiteral("10"), body);
  abs_ = new QLineEdit(QStringLiteral("100"), body);
  deviation_ = new QLineEdit(QStringLiteral("10"), body);
  const std::pair<const char*, QLineEdit*> option_fields[] = {
      {"Close-pair % of die", pct_},
      {"Close-pair abs (um)", abs_},
      {"Deviation limit (%)", deviation_},
  };
  // Puts the gap between the label and entry pairs, with none before the first.
  bool first = true;
  for (const auto& [label, entry] : option_fields) {
    if (!first) {
      options->addSpacing(TAB_MARGIN);
    }
    first = false;
    set_width_in_chars(entry, THRESHOLD_CHARS);
    options->addWidget(new QLabel(QString::fromUtf8(label), body));
    options->addWidget(entry);
  }
  options->addSpacing(TAB_MARGIN);
  full_syntax_ = make_full_syntax_box(body);
  options->addWidget(full_syntax_);
  options->addStretch(1);
  body_layout->addLayout(options);

  auto* buttons = new QHBoxLayout();
  run_button_ = new QPushButton(QStringLiteral("Run Checks"), body);
  dump_button_ = new QPushButton(QStringLiteral("Dump Report\u2026"), body);
  // There is nothing to save before a run. No code in this class enables the button; it is handed
  // to the TabRun in the controls below.
  dump_button_->setEnabled(false);
  status_ = new QLabel(INITIAL_STATUS, body);
  buttons->addWidget(run_button_);
  buttons->addWidget(dump_button_);
  buttons->addSpacing(TAB_MARGIN);
  buttons->addWidget(status_, 1);
  body_layout->addLayout(buttons);
  layout->addWidget(section_);

  // 2. The frame of the viewer's control strip; 3. the viewer with its console pane.
  // 2. The viewer's controls in a scrolling column left of the viewer, so the picture
  // keeps the width and height of the window.
  controls_frame_ = new QFrame(this);
  controls_frame_->setObjectName(QStringLiteral("viewerControls"));
  auto* controls_layout = new QVBoxLayout(controls_frame_);
  controls_layout->setContentsMargins(0, 0, COLUMN_GAP, 0);
  canvas_ = new DefCanvas(this);
  // The strip is built with the frame as parent and stacked vertically, because the column is much
  // narrower than the window.
  canvas_->build_top_controls(controls_frame_)->stack_vertically();
  controls_column_ = new QScrollArea(this);
  controls_column_->setObjectName(QStringLiteral("viewerControlColumn"));
  controls_column_->setFrameShape(QFrame::NoFrame);
  // The frame follows the width of the column instead of keeping its own size, and setWidget hands
  // its ownership to the scroll area.
  controls_column_->setWidgetResizable(true);
  controls_column_->setWidget(controls_frame_);
  // Needs the frame filled and placed in the column, since it measures both. The load listener
  // below repeats it, because a load can change the width the controls need.
  fit_controls_column();
  auto* viewer_row = new QHBoxLayout();
  viewer_row->setContentsMargins(0, 0, 0, 0);
  viewer_row->setSpacing(0);
  viewer_row->addWidget(controls_column_);
  viewer_row->addWidget(canvas_, 1);
  layout->addLayout(viewer_row, 1);
  // The console is a child of the canvas and also refers to it. console_ must be set before the
  // first load or context-menu command, because the callbacks below use it without a null test.
  console_ = new DefTclConsole(canvas_, *canvas_);
  canvas_->set_console(console_);
  canvas_->set_on_data_loaded([this] { console_->on_data_loaded(); });
  canvas_->add_load_listener([this] { fit_controls_column(); });
  // Context-menu entries run as if typed at the console's prompt.
  canvas_->set_run_command([this](const std::string& command) {
    console_->run_command(QString::fromStdString(command));
  });

  // on_dump takes the reports by position, the first as JSON and the second as CSV, so the order
  // of report_names must stay as it is.
  TabRunConfig config{
      .tool_name = "def_checks",
      .temp_prefix = QStringLiteral("def_gui_"),
      .report_names = {REPORT_PREFIX + QStringLiteral(".json"),
                       REPORT_PREFIX + QStringLiteral(".csv")},
      .status_ok = {},
      .launch_failure_status = QStringLiteral("Failed to run -- see report window."),
      .exit_failure_status =
          QStringLiteral("Process exited with code %1 -- see report window."),
      .pass_status = QStringLiteral("PASS -- no violations."),
      .findings_status =
          QStringLiteral("Violations found -- see report window and viewer."),
  };
  // The output is a function and not a fixed pointer, because the user may close the report window
  // between runs; asking bring_up_report each time gives a text area that exists.
  TabRunControls controls{
      .run = run_button_,
      .dump = dump_button_,
      .status = status_,
      .output = [this] { return bring_up_report(); },
  };
  // The runner is moved away here, so it must not be used further down in the constructor.
  run_ = new TabRun(this, std::move(config), std::move(controls), std::move(runner));
  run_->set_on_finished([this](const RunOutcome& outcome) { finish_run(outcome); });

  connect(browse_placed, &QPushButton::clicked, this,
          guarded([this] { on_browse_placed(); }));
  connect(browse_routed, &QPushButton::clicked, this,
          guarded([this] { on_browse_routed(); }));
  connect(run_button_, &QPushButton::clicked, this, guarded([this] { on_run(); }));
  connect(dump_button_, &QPushButton::clicked, this, guarded([this] { on_dump(); }));
}

// Deletes the window while the members of the tab still exist, instead of leaving it to the base
// class with the other children. The QPointer is null when there is no window, and deleting null
// does nothing.
DefCheckerTab::~DefCheckerTab() { delete report_window_.data(); }

void DefCheckerTab::fit_controls_column() {
  // The scroll bar is counted even while it is hidden, so that its appearance does not take width
  // from the controls. A hint of 250 with a bar of 16 and no frame gives 266, which is used as it
  // is; a hint of 200 gives 216 and is raised to 230.
  const int content = controls_frame_->minimumSizeHint().width() +
                      controls_column_->style()->pixelMetric(QStyle::PM_ScrollBarExtent,
                                                             nullptr, controls_column_) +
                      2 * controls_column_->frameWidth();
  controls_column_->setFixedWidth(
      std::clamp(content, CONTROL_COLUMN_WIDTH, CONTROL_COLUMN_MAX));
}

QPlainTextEdit* DefCheckerTab::bring_up_report() {
  // A window the user closed is hidden until its deferred deletion: replace it.
  if (report_window_ && !report_window_->isVisible()) {
    // A second deleteLater on a window already waiting for deletion is harmless. Clearing the
    // pointer makes the next test build a new window at once instead of reusing the dying one.
    report_window_->deleteLater();
    report_window_.clear();
  }
  if (!report_window_) {
    report_window_ = new DefReportWindow(this);
  }
  // A minimised window still counts as visible, so it passes the test above and keeps its text; it
  // has to be restored explicitly.
  if (report_window_->isMinimized()) {
    report_window_->showNormal();
  } else {
    report_window_->show();
  }
  report_window_->raise();
  report_window_->activateWindow();
  return report_window_->text_area();
}

// The checks stop at the first problem with one dialog, before anything is started or changed.
// They test that the paths name files, not what the files hold.
void DefCheckerTab::on_run() {
  const QString placed = placed_->text().trimmed();
  const QString routed = routed_->text().trimmed();
  if (placed.isEmpty() && routed.isEmpty()) {
    dialogs_.warning(
        this, QStringLiteral("Missing input"),
        QStringLiteral(
            "Pick a placed DEF and/or a routed DEF -- at least one is required."));
    return;
  }
  // isFile is false for a directory as well as for a missing path, so both end in this message.
  if (!placed.isEmpty() && !QFileInfo(placed).isFile()) {
    dialogs_.error(this, QStringLiteral("Not found"),
                   QStringLiteral("Placed DEF not found:\n") + placed);
    return;
  }
  if (!routed.isEmpty() && !QFileInfo(routed).isFile()) {
    dialogs_.error(this, QStringLiteral("Not found"),
                   QStringLiteral("Routed DEF not found:\n") + routed);
    return;
  }
  QStringList lef;
  // One bad entry stops the whole run, so the tool is not started with a shortened LEF list.
  for (const QString& path : split_path_field(lef_->text())) {
    if (!QFileInfo(path).isFile()) {
      dialogs_.error(this, QStringLiteral("Not found"),
                     QStringLiteral("LEF file not found:\n") + path);
      return;
    }
    lef.append(absolute_path(path));
  }
  // Empty paths stay empty instead of being made absolute, because def_check_arguments decides by
  // isEmpty what to leave out. The thresholds go to the tool as typed, apart from the trimming.
  DefInputs inputs{
      .placed = placed.isEmpty() ? QString() : absolute_path(placed),
      .routed = routed.isEmpty() ? QString() : absolute_path(routed),
      .lef = lef,
      .pct_threshold = pct_->text().trimmed(),
      .abs_threshold_um = abs_->text().trimmed(),
      .deviation_pct = deviation_->text().trimmed(),
      .full_syntax = full_syntax_->isChecked(),
  };
  // The viewer data is read and parsed on the worker, so that the UI thread only swaps
  // the finished model in, also for designs of a million cells.
  AfterChild parse_viewer_data = [](const RunOutcome& outcome) -> std::any {
    if (!outcome.success) {
      return {};
    }
    const std::filesystem::path file = outcome.run_dir / to_path(VIEWER_FILE);
    std::error_code ec;
    // The overload with an error code treats a path that cannot be examined like a missing file
    // instead of throwing.
    if (!std::filesystem::is_regular_file(file, ec)) {
      return {};
    }
    return parse_viewer_file(file);
  };
  // `inputs` is captured by value, because on_run returns while the run is still going. The output
  // paths are built inside the function since the run directory is known only there.
  run_->start(
      [inputs](const std::filesystem::path& run_dir) {
        return def_check_arguments(inputs, to_arg(run_dir / to_path(REPORT_PREFIX)),
                                   to_arg(run_dir / to_path(VIEWER_FILE)));
      },
      std::move(parse_viewer_data));
}

// Sorts out what the worker left in outcome.extra: parsed data, an error text, or nothing.
void DefCheckerTab::finish_run(const RunOutcome& outcome) {
  if (!outcome.launched || !outcome.success) {
    last_viewer_file_.reset();  // the viewer keeps what it showed
    return;
  }
  // Forgetting the earlier file first keeps on_dump from pairing new reports with the viewer data
  // of an older run.
  last_viewer_file_.reset();
  // The pointer form of any_cast gives null on another type instead of throwing, so the cases can
  // be tried in turn.
  const auto* parsed = std::any_cast<ParsedViewerData>(&outcome.extra);
  if (parsed == nullptr) {
    if (const std::string* error = std::any_cast<std::string>(&outcome.extra)) {
      status_->setText(QStringLiteral("Report OK, but the viewer failed to load: ") +
                       QString::fromStdString(*error));
    }
    return;  // no viewer data file: the viewer keeps its previous content
  }
  // Recorded before the load is tried, so on_dump can still copy the file when it could not be
  // parsed or shown.
  last_viewer_file_ = parsed->file;
  QString error = QString::fromStdString(parsed->error);
  if (parsed->design) {
    try {
      // The outcome is const but the design behind the shared_ptr is not, so it can be moved out
      // without a copy. Its content must not be read after this.
      canvas_->load_prepared(std::move(*parsed->design));
    } catch (const std::exception& e) {
      error = QString::fromStdString(e.what());
    }
  }
  // On a failure the section stays open, with the reason in the status line that sits inside it.
  if (!error.isEmpty()) {
    status_->setText(QStringLiteral("Report OK, but the viewer failed to load: ") +
                     error);
    return;
  }
  // The design is on screen: RUN CHECKS folds away to give the picture the room (a
  // click on its title opens it again).
  section_->set_open(false);
}

void DefCheckerTab::on_dump() {
  const std::vector<std::filesystem::path>& reports = run_->last_reports();
  // Both reports are needed, since they are read by index below; without them the click does
  // nothing.
  if (reports.size() != 2) {
    return;
  }
  const QString chosen = dialogs_.save_file(
      this, QStringLiteral("Save report as\u2026"), QStringLiteral(".json"),
      REPORT_PREFIX + QStringLiteral(".json"), QStringLiteral("JSON report (*.json)"));
  if (chosen.isEmpty()) {
    return;
  }
  // The chosen name is a stem for all the files: with the base /out/chk the copies are chk.json,
  // chk.csv and, when present, chk_viewer.json and chk_view.png.
  const QString base = strip_json_suffix(chosen);
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> copies = {
      {reports[0], to_path(base + QStringLiteral(".json"))},
      {reports[1], to_path(base + QStringLiteral(".csv"))},
  };
  if (last_viewer_file_) {
    copies.emplace_back(*last_viewer_file_,
                        to_path(base + QStringLiteral("_viewer.json")));
  }
  // The view as it is on screen (picture, rulers, legend), saved beside the reports.
  if (canvas_->data() != nullptr) {
    const std::filesystem::path view = reports[0].parent_path() / "def_view.png";
    // Must come before the grab, so that the picture is not taken while a frame is still pending.
    canvas_->wait_for_frame();
    // Grabs the parent of the picture widget, which brings in what is drawn around it. The image
    // goes to the run directory first, so it is copied in the same step as the reports; if saving
    // fails, it is left out and the rest is still copied.
    if (canvas_->picture()->parentWidget()->grab().save(to_qstring(view), "PNG")) {
      copies.emplace_back(view, to_path(base + QStringLiteral("_view.png")));
    }
  }
  copy_reports(dialogs_, this, copies);
}

void DefCheckerTab::open_from_command_line(const ViewRequest& request) {
  // Keeps an empty path empty, so that a DEF not named in the request is not taken for a given one
  // in on_run.
  const auto absolute = [](const std::string& path) {
    return path.empty() ? QString() : absolute_path(QString::fromStdString(path));
  };
  // A viewer file takes precedence: the DEF and LEF paths of the request are then not looked at
  // and no run is started.
  if (!request.viewer_file.empty()) {
    const QString file = absolute(request.viewer_file);
    // Parsed on the calling thread, unlike after a run, so the call returns only when the design
    // is shown or has failed. last_viewer_file_ is left alone because no run wrote this file.
    ParsedViewerData parsed = parse_viewer_file(to_path(file));
    QString error = QString::fromStdString(parsed.error);
    if (parsed.design) {
      try {
        canvas_->load_prepared(std::move(*parsed.design));
      } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
      }
    }
    status_->setText(error.isEmpty()
                         ? QStringLiteral("Viewer data loaded from ") + file
                         : QStringLiteral("The viewer failed to load: ") + error);
    return;
  }
  // Both fields are overwritten even with an empty path, so nothing typed earlier mixes into the
  // requested run.
  placed_->setText(absolute(request.placed));
  routed_->setText(absolute(request.routed));
  QStringList lef;
  for (const std::string& path : request.lef) lef.append(absolute(path));
  // Joined with the separator the LEF field uses, for example /a/x.lef;/a/y.lef, so on_run can
  // split it again.
  lef_->setText(lef.join(QLatin1Char(';')));
  full_syntax_->setChecked(request.full_syntax);
  on_run();
}

void DefCheckerTab::on_browse_placed() {
  browse_into(dialogs_, this, placed_, QStringLiteral("Select placed DEF"), DEF_FILTERS);
}

void DefCheckerTab::on_browse_routed() {
  browse_into(dialogs_, this, routed_, QStringLiteral("Select routed DEF"), DEF_FILTERS);
}

// The trailing true is passed for this field alone, the one that on_run splits into several paths.
void DefCheckerTab::on_browse_lef() {
  browse_into(dialogs_, this, lef_, QStringLiteral("Select cell LEF files"), LEF_FILTERS,
              true);
}

}  // namespace tavrin::gui
