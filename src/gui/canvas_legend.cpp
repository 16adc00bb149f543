/*
 * Builds a small fixed grid of labels once and refills it for each design. The constructor makes
 * five rows, and row i of the swatch, meaning and count arrays belongs to legend entry i.
 * show_design writes the entries into those labels, and row_texts reads the label texts back.
 */
#include "gui/canvas_legend.h"

#include <QGridLayout>
#include <QLabel>

#include "gui/canvas_render.h"
#include "gui/widgets.h"
#include "viewer/legend.h"

namespace tavrin::gui {

namespace {

constexpr int SWATCH_PX = 10;
constexpr int LEGEND_FONT = 8;
constexpr int LEGEND_MARGIN = 6;
constexpr int LEGEND_GAP = 6;

}  // namespace

CanvasLegend::CanvasLegend(QWidget* parent) : QFrame(parent) {
  // The style rule selects by this name, so the frame gets the border and its labels do not.
  setObjectName(QStringLiteral("canvasLegend"));
  setStyleSheet(QStringLiteral(
      "#canvasLegend { background: rgba(255, 255, 255, 225); border: 1px solid #cbd5e1; }"
      "QLabel { color: #334155; background: transparent; }"));
  // Clicks and wheel turns over the legend go to the widget under it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(LEGEND_MARGIN, LEGEND_MARGIN - 2, LEGEND_MARGIN,
                           LEGEND_MARGIN - 2);
  grid->setHorizontalSpacing(LEGEND_GAP);
  grid->setVerticalSpacing(1);
  for (std::size_t i = 0; i < swatches_.size(); ++i) {
    const int row = static_cast<int>(i);
    swatches_[i] = new QLabel(this);
    swatches_[i]->setFixedSize(SWATCH_PX, SWATCH_PX);
    meanings_[i] = new QLabel(this);
    counts_[i] = new QLabel(this);
    meanings_[i]->setFont(label_font(LEGEND_FONT));
    counts_[i]->setFont(label_font(LEGEND_FONT, true));
    counts_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(swatches_[i], row, 0);
    grid->addWidget(meanings_[i], row, 1);
    grid->addWidget(counts_[i], row, 2);
  }
  hide();
}

void CanvasLegend::show_design(const ViewerData* data) {
  if (data == nullptr) {
    hide();
    return;
  }
  const std::array<LegendEntry, 5> entries = legend_entries(data);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    swatches_[i]->setStyleSheet(QStringLiteral("background: %1; border: none;")
                                    .arg(to_qcolor(entries[i].colour).name()));
    // The length is passed along, so the text needs no terminating null.
    meanings_[i]->setText(QString::fromUtf8(
        entries[i].meaning.data(), static_cast<qsizetype>(entries[i].meaning.size())));
    counts_[i]->setText(QString::number(entries[i].count));
  }
  // Sized after the texts are in, since their widths can differ between designs; raise puts the
  // legend above sibling widgets.
  adjustSize();
  show();
  raise();
}

std::vector<QString> CanvasLegend::row_texts() const {
  std::vector<QString> rows;
  for (std::size_t i = 0; i < meanings_.size(); ++i) {
    rows.push_back(meanings_[i]->text() + QStringLiteral("  ") + counts_[i]->text());
  }
  return rows;
}

}  // namespace tavrin::gui
