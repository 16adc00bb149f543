#pragma once

#include <QScrollArea>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "viewer/object_refs.h"
#include "viewer/viewer_data.h"

class QLabel;
class QPushButton;

namespace tavrin::gui {

class CollapsibleSection;

// The viewer's inspection side panel: SELECTED FEEDTHROUGH (title, pins, distance,
// deviation, reversals, the relay chain as a row of chips, Prev / Next flop / Next and
// Clear selection) and SELECTED CELL (title, type, role, position, size and the line
// that opens the cell's chain), each shown only while it has content. It shows what it
// is given and hands every button to `actions`; the selection itself lives in the
// canvas. Scrolls when the window is too low for its lines.
class InspectionPanel : public QScrollArea {
 public:
  // What the panel's buttons and links ask the canvas to do.
  struct Actions {
    std::function<void(std::size_t)> go_to{};  // a chip: that chain item
    std::function<void()> prev{};
    std::function<void()> next_flop{};
    std::function<void()> next{};
    std::function<void()> clear{};
    std::function<void()> open_cell_chain{};  // the SELECTED CELL chain line
  };

  InspectionPanel(QWidget* parent, Actions actions);

  // Fills and shows SELECTED FEEDTHROUGH; hiding it also removes the chips.
  void show_feedthrough(const ViewerFeedthrough& ft, long long units);
  void hide_feedthrough();
  // Fills and shows SELECTED CELL; its chain line offers the cell's feedthrough (see
  // cell_of_owner) when the cell is on a relay chain.
  void show_cell(const ViewerCell& cell,
                 const CellToChain& cell_to_chain,
                 long long units);
  void hide_cell();
  // One chip per chain item of `selected` (none without), the one at `chain_index`
  // marked; then the navigation buttons' states.
  void rebuild_chain_row(const ViewerFeedthrough* selected, std::size_t chain_index);
  // The feedthrough id the SELECTED CELL chain line opens, if any.
  const std::optional<std::string>& cell_of_owner() const { return cell_of_owner_; }

  CollapsibleSection* feedthrough_section() const { return ft_section_; }
  CollapsibleSection* cell_section() const { return cell_section_; }
  const std::vector<QLabel*>& feedthrough_lines() const { return ft_lines_; }
  const std::vector<QLabel*>& cell_lines() const { return cell_lines_; }
  const std::vector<QPushButton*>& chain_chips() const { return chips_; }
  QPushButton* prev_button() const { return prev_; }
  QPushButton* next_flop_button() const { return next_flop_; }
  QPushButton* next_button() const { return next_; }
  QPushButton* clear_button() const { return clear_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void update_nav_buttons(const ViewerFeedthrough* selected, std::size_t chain_index);

  Actions actions_;
  QWidget* body_ = nullptr;
  CollapsibleSection* ft_section_ = nullptr;
  CollapsibleSection* cell_section_ = nullptr;
  std::vector<QLabel*> ft_lines_;
  std::vector<QLabel*> cell_lines_;
  QWidget* chip_row_ = nullptr;
  std::vector<QPushButton*> chips_;
  QPushButton* prev_ = nullptr;
  QPushButton* next_flop_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* clear_ = nullptr;
  std::optional<std::string> cell_of_owner_{};
};

}  // namespace tavrin::gui
