/*
 * Generates a reference netlist with its library, traces repeater flops through a netlist and
 * opens that netlist in a Tcl console. Generation goes from on_generate through run_generator on a
 * worker to finish_generation, which fills the input fields of the trace. A trace goes from
 * on_trace through the TabRun, which runs the tool and then builds the console's netlist host, to
 * finish_trace, which hands the host to the console. The two flows have separate buttons and
 * status lines and meet only in the netlist and library fields and the output area. finish_trace
 * keeps the report text that on_dump later writes.
 */
#include "gui/gate_tab.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <any>
#include <exception>
#include <memory>
#include <utility>

#include "console/gate_console_logic.h"
#include "gui/background_jobs.h"
#include "gui/callback_guard.h"
#include "gui/gate_console.h"

namespace tavrin::gui {

namespace {

constexpr int TAB_MARGIN = 10;
constexpr int FRAME_MARGIN = 8;
constexpr int FRAME_GAP = 10;
constexpr int OUTPUT_GAP = 8;
constexpr int CONSOLE_MARGIN = 4;
constexpr int STATUS_GAP = 12;
constexpr int NOTE_WRAP_WIDTH = 520;
constexpr int NOTE_POINT_SIZE = 8;
constexpr int OUTPUT_POINT_SIZE = 10;
constexpr int OUTPUT_MIN_LINES = 4;
constexpr int TOP_ENTRY_CHARS = 16;
constexpr int PORT_ENTRY_CHARS = 22;

const QString NOTE_COLOUR = QStringLiteral("#8b93a1");
// These two names serve the temporary folder in run_generator and are also the names proposed by
// the save dialogs.
const QString DEFAULT_VERILOG_NAME = QStringLiteral("gate_netlist.v");
const QString DEFAULT_LIBRARY_NAME = QStringLiteral("stdcells.lib");
const QString TRACE_TOOL = QStringLiteral("find_repeater_flops");

QPushButton* browse_button(QWidget* parent) {
  return new QPushButton(QStringLiteral("Browse\u2026"), parent);
}

// Runs the generator on a worker thread: a temporary directory for the empty paths,
// then the child. Every failure before the child ends is a launch failure.
GenerationOutcome run_generator(const CliRunner& runner,
                                QString verilog,
                                QString library) {
  // Filled step by step, so a failure part way still returns what is known so far. The function
  // touches no widget, because it runs off the UI thread.
  GenerationOutcome generation;
  try {
    // One directory serves both paths, and only a blank one is replaced: with a Verilog path given
    // and the library blank, just the library goes into the temporary folder.
    if (verilog.isEmpty() || library.isEmpty()) {
      QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/gate_gui_XXXXXX"));
      // QTemporaryDir reports a failure through isValid and does not throw; throwing here sends it
      // to the same handler as a failed launch.
      if (!dir.isValid()) {
        throw LaunchError("cannot make a temporary directory: " +
                          dir.errorString().toStdString());
      }
      // `dir` is destroyed at the end of this block, before the generator has written anything,
      // and would otherwise take the folder with it.
      dir.setAutoRemove(false);  // the generated files are the user's
      if (verilog.isEmpty()) {
        verilog = dir.filePath(DEFAULT_VERILOG_NAME);
      }
      if (library.isEmpty()) {
        library = dir.filePath(DEFAULT_LIBRARY_NAME);
      }
    }
    // Stored after the blanks are filled in, so finish_generation sees the paths really used and
    // not the empty ones from the fields.
    generation.verilog = verilog;
    generation.library = library;
    generation.result =
        runner("generate_gate_netlist", {to_arg(verilog), to_arg(library)});
    // Reached only when the runner returned without throwing, which separates a tool that ran and
    // failed from one that did not run.
    generation.launched = true;
  } catch (const std::exception& e) {
    generation.launch_error = QString::fromStdString(e.what());
    return generation;
  } catch (...) {
    generation.launch_error = QStringLiteral("unknown failure");
    return generation;
  }
  // An exit status of 0 is not enough: if either file is missing afterwards, the generation counts
  // as failed, so the trace fields are not filled with paths that lead nowhere.
  generation.success = generation.result.status == 0 && QFileInfo(verilog).isFile() &&
                       QFileInfo(library).isFile();
  return generation;
}

}  // namespace

// Netlist /a/n.v, library /a/s.lib, no top and the ports x and y give /a/n.v --lib /a/s.lib --in x
// --out y; with all_pairs the end becomes --all and the ports are ignored. Empty ports are not
// tested here, since on_trace refuses them first.
std::vector<std::string> gate_trace_arguments(const GateTraceInputs& inputs) {
  std::vector<std::string> args = {to_arg(inputs.netlist)};
  if (!inputs.top.isEmpty()) {
    args.insert(args.end(), {"--top", to_arg(inputs.top)});
  }
  for (const QString& library : inputs.libraries) {
    args.insert(args.end(), {"--lib", to_arg(library)});
  }
  if (inputs.all_pairs) {
    args.emplace_back("--all");
  } else {
    args.insert(args.end(),
                {"--in", to_arg(inputs.in_port), "--out", to_arg(inputs.out_port)});
  }
  for (std::string& arg : syntax_arguments(inputs.full_syntax)) {
    args.push_back(std::move(arg));
  }
  return args;
}

// `dialogs` is kept by reference and must outlive the tab. The runner is stored as a member
// because both the trace run and every later generation need it.
GateCheckerTab::GateCheckerTab(QWidget* parent, CliRunner runner, Dialogs& dialogs)
    : QWidget(parent), runner_(std::move(runner)), dialogs_(dialogs) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(TAB_MARGIN, TAB_MARGIN, TAB_MARGIN, TAB_MARGIN);
  layout->setSpacing(0);

  // 1. The generator.
  auto* generator = new QGroupBox(
      QStringLiteral("1. Generate reference gate-level netlist + library"), this);
  auto* generator_grid = new QGridLayout(generator);
  generator_grid->setContentsMargins(FRAME_MARGIN, FRAME_MARGIN, FRAME_MARGIN,
                                     FRAME_MARGIN);
  // Gives the spare width to the path entries, so the labels and the Browse buttons keep their
  // size.
  generator_grid->setColumnStretch(1, 1);
  verilog_out_ = new QLineEdit(generator);
  library_out_ = new QLineEdit(generator);
  auto* browse_verilog_out = browse_button(generator);
  auto* browse_library_out = browse_button(generator);
  generator_grid->addWidget(new QLabel(QStringLiteral("Output Verilog (.v)"), generator),
                            0, 0);
  generator_grid->addWidget(verilog_out_, 0, 1);
  generator_grid->addWidget(browse_verilog_out, 0, 2);
  generator_grid->addWidget(
      new QLabel(QStringLiteral("Output Library (.lib)"), generator), 1, 0);
  generator_grid->addWidget(library_out_, 1, 1);
  generator_grid->addWidget(browse_library_out, 1, 2);
  auto* note = new QLabel(QStringLiteral("Leave blank to generate into a temp folder; "
                                         "either way the netlist + library fields below "
                                         "auto-fill from the result."),
                          generator);
  note->setFont(label_font(NOTE_POINT_SIZE));
  note->setStyleSheet(QStringLiteral("color: ") + NOTE_COLOUR);
  note->setWordWrap(true);
  // A wrapped label gets no height for its width from a grid: give it both.
  note->setFixedWidth(NOTE_WRAP_WIDTH);
  // The height depends on the font, the wrapping and the width, so it is measured after all three
  // are set.
  note->setMinimumHeight(note->heightForWidth(NOTE_WRAP_WIDTH));
  note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  generator_grid->addWidget(note, 2, 0, 1, 3);
  auto* generate_row = new QHBoxLayout();
  generate_button_ =
      new QPushButton(QStringLiteral("Generate Reference Netlist"), generator);
  generator_status_ = new QLabel(QStringLiteral("Not generated yet."), generator);
  generate_row->addWidget(generate_button_);
  generate_row->addSpacing(STATUS_GAP);
  generate_row->addWidget(generator_status_, 1);
  generator_grid->addLayout(generate_row, 3, 0, 1, 3);
  layout->addWidget(generator);
  layout->addSpacing(FRAME_GAP);

  // 2. The trace.
  auto* trace = new QGroupBox(
      QStringLiteral("2. Find repeater flops for a feedthrough path"), this);
  auto* trace_grid = new QGridLayout(trace);
  trace_grid->setContentsMargins(FRAME_MARGIN, FRAME_MARGIN, FRAME_MARGIN, FRAME_MARGIN);
  trace_grid->setColumnStretch(1, 1);
  netlist_ = new QLineEdit(trace);
  libraries_ = new QLineEdit(trace);
  auto* browse_netlist = browse_button(trace);
  auto* browse_libraries = browse_button(trace);
  trace_grid->addWidget(new QLabel(QStringLiteral("Netlist (.v)"), trace), 0, 0);
  trace_grid->addWidget(netlist_, 0, 1);
  trace_grid->addWidget(browse_netlist, 0, 2);
  trace_grid->addWidget(new QLabel(QStringLiteral("Library .lib"), trace), 1, 0);
  trace_grid->addWidget(libraries_, 1, 1);
  trace_grid->addWidget(browse_libraries, 1, 2);

  top_ = new QLineEdit(trace);
  set_width_in_chars(top_, TOP_ENTRY_CHARS);
  all_pairs_ = new QCheckBox(QStringLiteral("All feedthrough pairs"), trace);
  // All pairs is the starting mode, so the port entries below must start disabled. That is done by
  // hand, because the toggled signal is connected only at the end of the constructor.
  all_pairs_->setChecked(true);
  auto* top_row = new QHBoxLayout();
  top_row->addWidget(top_);
  top_row->addSpacing(TAB_MARGIN);
  top_row->addWidget(all_pairs_);
  top_row->addSpacing(TAB_MARGIN);
  full_syntax_ = make_full_syntax_box(trace);
  top_row->addWidget(full_syntax_);
  top_row->addStretch(1);
  trace_grid->addWidget(new QLabel(QStringLiteral("Top module (optional)"), trace), 2, 0);
  trace_grid->addLayout(top_row, 2, 1, 1, 2);

  in_port_ = new QLineEdit(trace);
  out_port_ = new QLineEdit(trace);
  set_width_in_chars(in_port_, PORT_ENTRY_CHARS);
  set_width_in_chars(out_port_, PORT_ENTRY_CHARS);
  in_port_->setEnabled(false);
  out_port_->setEnabled(false);
  auto* port_row = new QHBoxLayout();
  port_row->addWidget(in_port_);
  port_row->addSpacing(TAB_MARGIN);
  port_row->addWidget(new QLabel(QStringLiteral("Feedthrough-out port"), trace));
  port_row->addWidget(out_port_);
  port_row->addStretch(1);
  trace_grid->addWidget(new QLabel(QStringLiteral("Feedthrough-in port"), trace), 3, 0);
  trace_grid->addLayout(port_row, 3, 1, 1, 2);

  auto* trace_row = new QHBoxLayout();
  trace_button_ = new QPushButton(QStringLiteral("Find Repeater Flops"), trace);
  dump_button_ = new QPushButton(QStringLiteral("Dump Report\u2026"), trace);
  // There is no report text before the first trace. No code in this class enables the button; it
  // goes to the TabRun with the other controls.
  dump_button_->setEnabled(false);
  trace_status_ = new QLabel(
      QStringLiteral("Pick a netlist + library and click Find Repeater Flops."), trace);
  trace_row->addWidget(trace_button_);
  trace_row->addWidget(dump_button_);
  trace_row->addSpacing(TAB_MARGIN);
  trace_row->addWidget(trace_status_, 1);
  trace_grid->addLayout(trace_row, 4, 0, 1, 3);
  layout->addWidget(trace);
  layout->addSpacing(OUTPUT_GAP);

  // 3. The output area, taking the height that is left.
  output_ = make_output_area(this, OUTPUT_POINT_SIZE);
  // Based on the line height of the actual font, so about four lines stay visible at other font
  // sizes or display scales too.
  output_->setMinimumHeight(QFontMetrics(output_->font()).lineSpacing() *
                            OUTPUT_MIN_LINES);
  layout->addWidget(output_, 1);
  layout->addSpacing(OUTPUT_GAP);

  // 4. The netlist console at the bottom.
  auto* console_frame =
      new QGroupBox(QStringLiteral("Tcl console (netlist connectivity)"), this);
  auto* console_layout = new QVBoxLayout(console_frame);
  console_layout->setContentsMargins(CONSOLE_MARGIN, CONSOLE_MARGIN, CONSOLE_MARGIN,
                                     CONSOLE_MARGIN);
  // The console exists before the TabRun is made, because finish_trace prints to it and loads
  // hosts into it without a null test.
  console_ = new GateTclConsole(console_frame);
  console_layout->addWidget(console_);
  layout->addWidget(console_frame);

  // There are no report files to collect: the report is the text the tool prints, which on_dump
  // saves itself. The text for a failed exit is empty because status_ok accepts every exit code.
  TabRunConfig config{
      .tool_name = TRACE_TOOL.toStdString(),
      .temp_prefix = {},
      .report_names = {},
      // Every completed run counts: a failed trace is a finding, shown in red below.
      .status_ok = [](int) { return true; },
      .launch_failure_status = QStringLiteral("Failed to run -- see output above."),
      .exit_failure_status = {},
      .pass_status = QStringLiteral("Trace complete -- see output above."),
      .findings_status = QStringLiteral("One or more traces failed -- see output above "
                                        "(this is a finding, not a crash)."),
  };
  // The output area lives as long as the tab, so the same widget is returned for every run.
  TabRunControls controls{
      .run = trace_button_,
      .dump = dump_button_,
      .status = trace_status_,
      .output = [this] { return output_; },
  };
  // runner_ is passed without a move, because on_generate still needs it afterwards.
  trace_run_ = new TabRun(this, std::move(config), std::move(controls), runner_);
  trace_run_->set_on_finished(
      [this](const RunOutcome& outcome) { finish_trace(outcome); });

  connect(browse_verilog_out, &QPushButton::clicked, this,
          guarded([this] { on_browse_verilog_out(); }));
  connect(browse_library_out, &QPushButton::clicked, this,
          guarded([this] { on_browse_library_out(); }));
  connect(browse_netlist, &QPushButton::clicked, this,
          guarded([this] { on_browse_netlist(); }));
  connect(browse_libraries, &QPushButton::clicked, this,
          guarded([this] { on_browse_libraries(); }));
  connect(generate_button_, &QPushButton::clicked, this,
          guarded([this] { on_generate(); }));
  connect(trace_button_, &QPushButton::clicked, this, guarded([this] { on_trace(); }));
  connect(dump_button_, &QPushButton::clicked, this, guarded([this] { on_dump(); }));
  // Only the enabled state changes; typed port names stay in the fields and are there again when
  // the box is cleared.
  connect(all_pairs_, &QCheckBox::toggled, this, guarded([this](bool all) {
            in_port_->setEnabled(!all);
            out_port_->setEnabled(!all);
          }));
}

// Blank fields stay blank here, as that is how run_generator knows to use a temporary folder.
// Typed paths are made absolute, so what is later put into the trace fields is absolute as well.
void GateCheckerTab::on_generate() {
  QString verilog = verilog_out_->text().trimmed();
  QString library = library_out_->text().trimmed();
  if (!verilog.isEmpty()) {
    verilog = absolute_path(verilog);
  }
  if (!library.isEmpty()) {
    library = absolute_path(library);
  }
  // Set before the job starts and undone in finish_generation. With the button disabled, a second
  // click cannot start another generation beside this one.
  generating_ = true;
  generate_button_->setEnabled(false);
  generator_status_->setText(QStringLiteral("Generating\u2026"));

  // The first function holds copies and no `this`, so the worker does not depend on the tab or
  // read its fields. Only the second one, which receives the result, touches widgets.
  run_job<GenerationOutcome>(
      this,
      [runner = runner_, verilog, library]() {
        return run_generator(runner, verilog, library);
      },
      [this](GenerationOutcome& generation) { finish_generation(generation); },
      "running the generator");
}

// Tells three endings apart: the generator did not run, it ran without producing both files, or it
// succeeded. Only success changes the trace fields and the output area.
void GateCheckerTab::finish_generation(const GenerationOutcome& generation) {
  // Done before any of the returns below, so the button is usable again after a failure too.
  generating_ = false;
  generate_button_->setEnabled(true);
  // Without a finished child there is no output to show, so the reason goes into the status line
  // alone.
  if (!generation.launched) {
    generator_status_->setText(QStringLiteral("Failed to launch generator: ") +
                               generation.launch_error);
    return;
  }
  // This also covers an exit status of 0 with a file missing, so the message can read "exit 0";
  // the output in the dialog then helps more than the number.
  if (!generation.success) {
    generator_status_->setText(QStringLiteral("Generation failed (exit %1) -- see below.")
                                   .arg(generation.result.status));
    dialogs_.error(this, QStringLiteral("Generation failed"),
                   combined_output(generation.result));
    return;
  }
  // The form of arg with two strings replaces both places in one pass, so a file name that itself
  // contains %2 is not expanded.
  generator_status_->setText(QStringLiteral("Generated %1 + %2.")
                                 .arg(QFileInfo(generation.verilog).fileName(),
                                      QFileInfo(generation.library).fileName()));
  // Replaces whatever was typed, so Find Repeater Flops can be clicked next without browsing.
  netlist_->setText(generation.verilog);
  libraries_->setText(generation.library);
  // The generator's output replaces the text on screen, but last_report_text_ is not touched: Dump
  // Report still saves the last trace.
  output_->setPlainText(combined_output(generation.result));
}

// Checks the input, then prepares two things from it: arguments for the child process and the data
// for a netlist host for the console. Any failed check returns before a run is started.
void GateCheckerTab::on_trace() {
  const QString netlist = netlist_->text().trimmed();
  if (netlist.isEmpty()) {
    dialogs_.warning(this, QStringLiteral("Missing input"),
                     QStringLiteral("Pick a gate-level netlist first."));
    return;
  }
  if (!QFileInfo(netlist).isFile()) {
    dialogs_.error(this, QStringLiteral("Not found"),
                   QStringLiteral("Netlist file not found:\n") + netlist);
    return;
  }
  GateTraceInputs inputs{
      .netlist = absolute_path(netlist),
      .libraries = {},
      .top = top_->text().trimmed(),
      .all_pairs = all_pairs_->isChecked(),
      .in_port = in_port_->text().trimmed(),
      .out_port = out_port_->text().trimmed(),
      .full_syntax = full_syntax_->isChecked(),
  };
  // Port names matter only when single ports are traced. Both are needed then, as
  // gate_trace_arguments would pass an empty name on as it is.
  if (!inputs.all_pairs && (inputs.in_port.isEmpty() || inputs.out_port.isEmpty())) {
    dialogs_.warning(
        this, QStringLiteral("Missing input"),
        QStringLiteral("Enter both a feedthrough-in and feedthrough-out port "
                       "name, or check 'All feedthrough pairs'."));
    return;
  }
  // The console host reads the files as typed, against the window's working directory
  // (which the worker shares); the child gets them in absolute form.
  const QStringList pieces = split_path_field(libraries_->text());
  // Filled in step with inputs.libraries: the same files in the same order, one list as typed and
  // the other absolute.
  std::vector<std::string> host_libraries;
  for (const QString& piece : pieces) {
    inputs.libraries.append(absolute_path(piece));
    host_libraries.push_back(to_arg(piece));
  }
  // The console host gets the same syntax choice as the child, so both read the netlist by the
  // same rules.
  const Syntax syntax = inputs.full_syntax ? Syntax::full : Syntax::subset;
  // Captures copies, because on_trace has returned by the time this runs. The outcome is ignored
  // on purpose: a trace that ends with a finding still has a netlist worth opening in the console.
  AfterChild build_host = [netlist = to_arg(netlist), top = to_arg(inputs.top),
                           host_libraries, syntax](const RunOutcome&) -> std::any {
    try {
      return console::build_netlist_host(netlist, top, host_libraries, syntax);
    } catch (const std::exception& e) {
      // std::any remembers the exact type. The error must be a std::string, because a bare literal
      // would be stored as const char* and finish_trace would not recognise it.
      return std::string(e.what());
    } catch (...) {
      return std::string("unexpected failure");
    }
  };
  // The run directory is unused, since this tool is not asked to write any files.
  trace_run_->start(
      [inputs](const std::filesystem::path&) { return gate_trace_arguments(inputs); },
      std::move(build_host));
}

// Handles the report and the console separately: the host may fail to build after a good trace,
// and a failed trace may still come with a usable host.
void GateCheckerTab::finish_trace(const RunOutcome& outcome) {
  // last_report_text_ keeps its earlier value, so a failed launch does not lose the previous
  // report for on_dump.
  if (!outcome.launched) {
    return;  // no host was built; the launch failure is shown already
  }
  // Taken before the exit status is looked at, so the report of a failed trace can be saved too.
  last_report_text_ = combined_output(outcome.result);
  if (outcome.result.status != 0) {
    colour_as_error(output_);
  }
  using HostPtr = std::shared_ptr<console::NetlistHost>;
  // Matches only this exact shared_ptr type, so the type returned in build_host and HostPtr must
  // change together. The pointer form gives null on a mismatch instead of throwing.
  if (const HostPtr* host = std::any_cast<HostPtr>(&outcome.extra)) {
    console_->load_host(*host);
  } else if (const std::string* error = std::any_cast<std::string>(&outcome.extra)) {
    // The reason appears in the console, as only the console is affected; the trace report and its
    // status stay as they are.
    console_->print("[console not loaded -- " + *error + "]\n", console::OutputTag::err);
  }
}

void GateCheckerTab::on_dump() {
  // Empty before the first trace, and also when the last one printed nothing; there is nothing to
  // write in either case.
  if (last_report_text_.isEmpty()) {
    return;
  }
  const QString chosen = dialogs_.save_file(
      this, QStringLiteral("Save report as\u2026"), QStringLiteral(".txt"),
      QStringLiteral("repeater_flop_report.txt"), QStringLiteral("Text report (*.txt)"));
  if (chosen.isEmpty()) {
    return;
  }
  QFile file(chosen);
  // Converted once, so the size compared below is in bytes and not in characters: one "é" is a
  // single character but two bytes in UTF-8.
  const QByteArray bytes = last_report_text_.toUtf8();
  // The tests run from left to right and stop at the first failure, so errorString describes that
  // step. The flush matters because write may only fill a buffer, and a full disk would otherwise
  // show up after success was reported.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(bytes) != bytes.size() || !file.flush()) {
    dialogs_.error(this, QStringLiteral("Could not save"), file.errorString());
    return;
  }
  // Closed before the message, so the file is complete and released while the dialog is still
  // open.
  file.close();
  dialogs_.information(this, QStringLiteral("Saved"),
                       QStringLiteral("Wrote:\n") + chosen);
}

void GateCheckerTab::on_browse_verilog_out() {
  const QString path = dialogs_.save_file(
      this, QStringLiteral("Save generated netlist as\u2026"), QStringLiteral(".v"),
      DEFAULT_VERILOG_NAME, QStringLiteral("Verilog (*.v)"));
  // An empty path means that the dialog was cancelled; the field then keeps what it had.
  if (!path.isEmpty()) {
    verilog_out_->setText(path);
  }
}

// Works like the Verilog choice, but each path is set on its own, so one can be chosen and the
// other left blank for the temporary folder.
void GateCheckerTab::on_browse_library_out() {
  const QString path = dialogs_.save_file(
      this, QStringLiteral("Save generated library as\u2026"), QStringLiteral(".lib"),
      DEFAULT_LIBRARY_NAME, QStringLiteral("Liberty (*.lib)"));
  if (!path.isEmpty()) {
    library_out_->setText(path);
  }
}

void GateCheckerTab::on_browse_netlist() {
  browse_into(dialogs_, this, netlist_, QStringLiteral("Select gate-level netlist"),
              QStringLiteral("Verilog (*.v *.v.gz);;All files (*.*)"));
}

// The trailing true is passed here and not for the netlist: this field may hold several paths,
// which on_trace splits and passes as one --lib each.
void GateCheckerTab::on_browse_libraries() {
  browse_into(dialogs_, this, libraries_,
              QStringLiteral("Select Liberty library file(s)"),
              QStringLiteral("Liberty (*.lib *.lib.gz);;All files (*.*)"), true);
}

}  // namespace tavrin::gui
