#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "gui/widgets.h"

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

  void warning(QWidget* parent, const QString& title, const QString& text) override;
  void error(QWidget* parent, const QString& title, const QString& text) override;
  void information(QWidget* parent, const QString& title, const QString& text) override;
  QString open_file(QWidget* parent,
                    const QString& title,
                    const QString& filters) override;
  QStringList open_files(QWidget* parent,
                         const QString& title,
                         const QString& filters) override;
  QString save_file(QWidget* parent,
                    const QString& title,
                    const QString& default_suffix,
                    const QString& initial_name,
                    const QString& filters) override;

  std::vector<Box> boxes{};
  QStringList answers{};               // for open_file and save_file, in order
  QList<QStringList> multi_answers{};  // for open_files, in order
  QStringList dialog_calls{};  // "title|default suffix|initial name|filters" per dialog
};

// Whether every character of `area` has the error colour, or none has.
bool all_in_error_colour(const QPlainTextEdit* area);
bool none_in_error_colour(const QPlainTextEdit* area);

// run_cli on the built tavrin (the test program is not tavrin itself).
CliRunner built_tavrin_runner();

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
  void screenshot_after_run();
};

class AppTest : public QObject {
  Q_OBJECT

 private slots:
  void main_window_title_size_and_tabs();
  void closing_the_window_ends_the_event_loop_during_a_run();
  void crash_guard_reports_once_and_window_keeps_working();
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
  void right_click_menu_runs_console_commands();
  void console_drives_the_selection_through_the_canvas();
  void side_panel_walks_the_relay_chain();
  void screenshot();
};

}  // namespace tavrin::gui
