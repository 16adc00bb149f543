/*
 * Declares the scripted dialogs and text colour helpers shared by the window tests, and the QtTest
 * classes that the test program runs. A test queues answers in FakeDialogs, passes it with a
 * CliRunner to the window under test, drives the widgets, then reads back the recorded boxes and
 * dialog calls. The test classes hold no data: QtTest finds their private slots through the
 * meta-object and runs them in the order declared. main makes one object per class and runs them
 * in one process under one application object, so a process-wide change such as the working
 * directory carries over into later tests.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "gui/widgets.h"

class QColor;
class QPlainTextEdit;

namespace tavrin::gui {

// Stands in for the user at message boxes and file dialogs: records every box and
// answers every dialog with the next prepared answer (an empty answer cancels).
class FakeDialogs : public Dialogs {
 public:
  struct Box {
    QString kind{};  // "warning", "error" or "information"
    QString title{};
    QString text{};
  };

  // The three box methods record and return at once, with no event loop, so a test can inspect
  // `boxes` right after the click that raised one. The parent is ignored.
  void warning(QWidget* parent, const QString& title, const QString& text) override;
  void error(QWidget* parent, const QString& title, const QString& text) override;
  void information(QWidget* parent, const QString& title, const QString& text) override;
  // Takes the first entry of `answers`. With none left it returns a null string, so a test cancels
  // simply by queueing nothing.
  QString open_file(QWidget* parent,
                    const QString& title,
                    const QString& filters) override;
  // Draws on `multi_answers` alone; answers queued for the single-file dialogs do not shift its
  // order.
  QStringList open_files(QWidget* parent,
                         const QString& title,
                         const QString& filters) override;
  // Shares `answers` with open_file: a test that opens one file and then saves another queues both
  // in that one list, in call order.
  QString save_file(QWidget* parent,
                    const QString& title,
                    const QString& default_suffix,
                    const QString& initial_name,
                    const QString& filters) override;

  // Grows until the test clears it, so a test that reuses one object for several cases has to
  // clear it before counting again.
  std::vector<Box> boxes{};
  QStringList answers{};               // for open_file and save_file, in order
  QList<QStringList> multi_answers{};  // for open_files, in order
  // The open dialogs have no suffix or initial name, so their entries show three bars in a row, as
  // in "Select netlist|||Verilog (*.v *.v.gz);;All files (*.*)". The call is recorded before an
  // answer is taken, so cancelled dialogs are listed too.
  QStringList dialog_calls{};  // "title|default suffix|initial name|filters" per dialog
};

// Whether every character of `area` has the error colour, or none has.
bool all_in_error_colour(const QPlainTextEdit* area);
// Both checks hold for an empty area, since no fragment contradicts them. A test that needs output
// to be there has to check the text as well.
bool none_in_error_colour(const QPlainTextEdit* area);

// The text of the fragments of `area` whose foreground is `colour`, in order.
QString text_in_colour(const QPlainTextEdit* area, const QColor& colour);

// run_cli on the built tavrin (the test program is not tavrin itself).
CliRunner built_tavrin_runner();

// One object serves all slots of the class, so a field added here would carry its value from one
// slot to the next. Q_OBJECT is required: without it the slots are not found.
class WidgetsTest : public QObject {
  Q_OBJECT

 private slots:
  void collapsible_section_toggles_by_button_and_title();
  void text_spin_box_keeps_free_text_and_steps_within_range();
  void path_field_and_suffix_helpers();
  void output_area_colours_whole_text_on_error();
  void tab_run_launch_failure_shows_message_in_error_colour();
  void tab_run_judges_success_by_status_and_reports();
  void tab_run_custom_status_rule_and_after_child_step();
  void copy_reports_reports_failure_and_success();
};

// The run order of the classes comes from the array in main, not from this header; this class runs
// last there.
class SyntaxChoiceTest : public QObject {
  Q_OBJECT

 private slots:
  void each_tab_passes_its_box_to_the_child();
  void block_console_reads_in_the_chosen_syntax();
  void default_syntax_note_is_red_in_output_and_status();
};

class SocTabTest : public QObject {
  Q_OBJECT

 private slots:
  void starts_with_defaults();
  void arguments_follow_the_fields();
  void input_checks_show_boxes_and_start_nothing();
  void pickers_fill_the_fields();
  void run_on_example_reports_findings_and_enables_dump();
  void bad_max_fanout_fails_with_code_two_in_red();
  void dump_writes_both_reports_under_the_chosen_base();
  void failed_run_after_success_disables_dump();
  void relative_netlist_is_taken_from_working_directory();
  // Skips itself unless TAVRIN_SCREENSHOT is set, so an ordinary run reports it as skipped.
  void screenshot_after_run();
};

class ConsoleWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  void layout_colours_and_banner();
  void return_executes_and_arrows_recall_history();
  void tab_completes_and_never_moves_focus();
  void completion_converts_the_cursor_on_non_ascii_text();
  void long_results_are_printed_one_item_per_line();
  void run_command_is_the_typed_line();
  void each_line_is_one_insertion_and_the_view_follows_the_end();
  void exit_and_standard_input_keep_the_window();
  void esc_or_ctrl_c_stops_a_running_line();
  void a_box_opened_while_a_line_runs_takes_its_input();
};

// To run one slot, name the class first and the slot second, as in "GateTabTest
// trace_launch_failure_builds_no_host". main takes the first argument without a leading dash as
// the class and leaves the rest to QtTest.
class GateTabTest : public QObject {
  Q_OBJECT

 private slots:
  void starts_with_layout_and_defaults();
  void all_pairs_box_enables_the_port_fields();
  void trace_arguments_follow_the_fields();
  void input_checks_show_boxes_and_start_nothing();
  void pickers_fill_the_fields();
  void generate_with_both_paths_empty_fills_the_trace_fields();
  void generate_with_only_the_library_path();
  void generation_failures_leave_the_output_alone();
  void trace_on_generated_files_loads_the_console();
  void broken_chain_is_a_finding_in_red_and_in_the_console();
  void console_host_failure_keeps_the_previous_netlist();
  void trace_launch_failure_builds_no_host();
  void generator_and_trace_run_independently();
  void dump_writes_the_last_report_text();
};

// Runs before four other classes on the same application object, so these slots have to leave it
// usable.
class AppTest : public QObject {
  Q_OBJECT

 private slots:
  void main_window_title_size_and_tabs();
  void closing_the_window_ends_the_event_loop_during_a_run();
  void crash_guard_reports_once_and_window_keeps_working();
  void crash_guard_backstop_catches_an_unguarded_callback();
  void background_failures_reach_the_crash_guard();
  void picture_gets_the_room_of_the_window();
  void view_fills_the_def_fields_and_runs_the_checks();
  void view_loads_a_viewer_data_file_as_it_is();
  void tcl_panic_is_shown_by_the_crash_guard();
};

class DefCanvasTest : public QObject {
  Q_OBJECT

 private slots:
  void layout_of_the_canvas();
  void everything_is_inert_before_the_first_load();
  void load_fits_the_die_and_draws();
  void failed_load_keeps_the_previous_design();
  void wheel_and_buttons_zoom();
  void drag_pans_and_short_steps_still_click();
  void pointer_readout_rulers_and_resize();
  void background_rendering_delivers_frames();
  void big_redraws_build_in_the_background_and_overlays_follow_the_view();
  void right_click_menu_runs_console_commands();
  void console_drives_the_selection_through_the_canvas();
  void side_panel_walks_the_relay_chain();
  void new_design_fits_without_the_old_side_panel();
  void screenshot();
};

class DefTabTest : public QObject {
  Q_OBJECT

 private slots:
  void starts_with_layout_and_defaults();
  void arguments_follow_the_fields();
  void input_checks_show_boxes_and_start_nothing();
  void pickers_fill_the_fields();
  void lef_field_passes_each_file_to_the_run();
  void routed_only_run_loads_the_viewer_and_console();
  void cleared_thresholds_let_the_tool_defaults_apply();
  void bad_threshold_fails_in_red_and_keeps_the_earlier_design();
  void launch_failure_shows_in_the_report_window();
  void report_window_closed_during_a_run_is_made_again();
  void viewer_load_failure_keeps_the_reports();
  void dump_writes_the_reports_and_the_view();
  void console_commands_change_what_the_canvas_draws();
  void context_menu_entries_run_in_the_console();
  void prepared_design_is_swapped_in();
  void main_window_holds_the_tab_third();
  void control_column_shows_counts_up_to_ten_million_whole();
};

// A new class needs an object and an array entry in main besides its declaration. It also has to
// stay in this namespace, because main cuts the length of "tavrin::gui::" off the class name
// before comparing it with the argument.
class ControlStripTest : public QObject {
  Q_OBJECT

 private slots:
  void layout_and_texts_before_a_load();
  void design_rows_and_highlight_texts_after_a_load();
  void search_lists_at_most_25_in_data_order();
  void return_and_list_pick_select_a_result();
  void colour_mode_ticks_the_cells_box();
  void display_boxes_copy_their_ticks();
  void raised_highlights_without_routes_draw_only_the_selection();
  void every_load_resets_toggles_and_search();
  void built_into_a_frame_without_layout();
  void keys_middle_drag_legend_and_coloured_bullets();
  void screenshot();
};

}  // namespace tavrin::gui
