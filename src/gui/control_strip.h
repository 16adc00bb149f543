#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstddef>
#include <vector>

#include "viewer/strip_texts.h"
#include "viewer/viewer_data.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tavrin::gui {

class CollapsibleSection;
class DefCanvas;

// The viewer's control strip, four collapsible sections left to right: DESIGN (the
// statistics of the loaded design), SEARCH FEEDTHROUGH (by id or pin name, on every key
// release), HIGHLIGHT PROBLEMS (the three violation toggles with their counts and the
// check limits) and DISPLAY (what else is drawn, and the cell colour mode). It drives
// the canvas only through its public operations and refreshes itself after every load.
// Made by DefCanvas::build_top_controls; it lives inside the frame it was built into.
class ControlStrip : public QWidget {
  Q_OBJECT

 public:
  // The most search results listed.
  static constexpr std::size_t SEARCH_LIMIT = 25;

  ControlStrip(QWidget* parent, DefCanvas& canvas);

  // Stacks the four sections top to bottom (a side column) instead of left to right;
  // the highlight counts go on a line of their own and the limits line wraps.
  void stack_vertically();

  // Refreshes the DESIGN values, the highlight button texts and the limits line from the
  // canvas's data (the texts before a load without it).
  void update_stats_panel();
  // After a load: the highlight buttons follow the canvas's flags (all on again), the
  // search field, its result list and the results behind it are emptied, and the
  // statistics refreshed.
  void reset_after_load();

  // Handlers of the controls, also callable directly.
  void toggle_highlight(Highlight highlight);
  void on_display_toggle(std::size_t option, bool ticked);
  void on_color_mode_change(int index);
  void on_search_change();
  void on_search_enter();
  void on_search_pick(int row);

  // Parts, for tests.
  CollapsibleSection* section(std::size_t index) const { return sections_[index]; }
  QLabel* stat_caption(std::size_t row) const { return stat_captions_[row]; }
  QLabel* stat_value(std::size_t row) const { return stat_values_[row]; }
  QLineEdit* search_field() const { return search_field_; }
  QListWidget* search_list() const { return search_list_; }
  const std::vector<const ViewerFeedthrough*>& search_results() const {
    return search_results_;
  }
  QPushButton* highlight_button(Highlight highlight) const {
    return highlight_buttons_[static_cast<std::size_t>(highlight)];
  }
  QLabel* limits_label() const { return limits_; }
  QCheckBox* display_box(std::size_t option) const { return display_boxes_[option]; }
  QComboBox* color_mode_box() const { return color_mode_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CollapsibleSection* add_section(const QString& title);
  void build_design(CollapsibleSection* section);
  void build_search(CollapsibleSection* section);
  void build_highlights(CollapsibleSection* section);
  void build_display(CollapsibleSection* section);
  // Shows the canvas's display flags and colour mode on the controls, silently.
  void sync_from_canvas();

  QPointer<DefCanvas> canvas_;
  std::array<CollapsibleSection*, 4> sections_{};
  std::array<QLabel*, 6> stat_captions_{};
  std::array<QLabel*, 6> stat_values_{};
  QLineEdit* search_field_ = nullptr;
  QListWidget* search_list_ = nullptr;
  std::vector<const ViewerFeedthrough*> search_results_;
  std::array<QPushButton*, 3> highlight_buttons_{};
  QLabel* limits_ = nullptr;
  std::array<QCheckBox*, 4> display_boxes_{};
  QComboBox* color_mode_ = nullptr;
  bool stacked_ = false;
};

}  // namespace tavrin::gui
