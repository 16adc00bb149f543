#pragma once

#include <QFrame>
#include <array>
#include <vector>

#include "viewer/viewer_data.h"

class QLabel;

namespace tavrin::gui {

// The viewer's colour legend, floating over the picture: one row per feedthrough
// status, a swatch in its colour, what it means and how many feedthroughs have it.
// Hidden until a design is loaded.
class CanvasLegend : public QFrame {
 public:
  explicit CanvasLegend(QWidget* parent);

  // Fills the rows from the loaded design and shows the legend (hides it without data).
  void show_design(const ViewerData* data);
  // The texts of the rows, "{meaning}  {count}", top to bottom.
  std::vector<QString> row_texts() const;

 private:
  std::array<QLabel*, 5> swatches_{};
  std::array<QLabel*, 5> meanings_{};
  std::array<QLabel*, 5> counts_{};
};

}  // namespace tavrin::gui
