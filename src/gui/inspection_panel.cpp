/*
 * Builds the side panel's widgets once, then only refills, shows or hides them as the selection
 * changes. Two collapsible sections hold fixed rows of labels, and the show methods write
 * formatted text into those rows by position. The chain chips are the exception, being thrown away
 * and rebuilt for each selection. Clicks leave through the stored actions, while the panel keeps
 * just the owner id of the displayed cell.
 */
#include "gui/inspection_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/callback_guard.h"
#include "gui/widgets.h"
#include "viewer/selection_panel.h"

namespace tavrin::gui {

namespace {

// The fixed width less both margins leaves 300 - 2 * 8 = 284 pixels, so labels capped at 280 fit
// while no vertical scroll bar takes space. Change the three values together, because horizontal
// scrolling is switched off.
constexpr int SIDE_PANEL_WIDTH = 300;
constexpr int SIDE_PANEL_MARGIN = 8;
constexpr int PANEL_WRAP_PX = 280;
// Titles and captions reach 4.5:1 contrast on the window background.
const char* const PANEL_TITLE_COLOUR = "#1e66c8";
const char* const PANEL_CAPTION_COLOUR = "#5b6472";

// Word wrap needs the width cap to break long text inside the panel. A null `colour` leaves the
// label without a style sheet, so it keeps the inherited text colour.
QLabel* panel_label(QWidget* parent, const QFont& font, const char* colour = nullptr) {
  auto* label = new QLabel(parent);
  label->setFont(font);
  label->setWordWrap(true);
  label->setMaximumWidth(PANEL_WRAP_PX);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (colour != nullptr) {
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
  }
  return label;
}

}  // namespace

InspectionPanel::InspectionPanel(QWidget* parent, Actions actions)
    : QScrollArea(parent), actions_(std::move(actions)) {
  // The panel scrolls when the window is too low for its lines.
  setFrameShape(QFrame::NoFrame);
  // Lets the scroll area resize the body as sections appear and disappear. The body is still empty
  // at setWidget(), since build() adds its layout afterwards.
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFixedWidth(SIDE_PANEL_WIDTH);
  body_ = new QWidget(this);
  setWidget(body_);
  build();
}

// Creates the label rows in the order in which show_feedthrough() and show_cell() fill them. The
// button handlers call their actions without testing for an empty std::function, so prev,
// next_flop, next and clear must be set.
void InspectionPanel::build() {
  auto* layout = new QVBoxLayout(body_);
  layout->setContentsMargins(SIDE_PANEL_MARGIN, SIDE_PANEL_MARGIN, SIDE_PANEL_MARGIN,
                             SIDE_PANEL_MARGIN);
  ft_section_ = new CollapsibleSection(body_, QStringLiteral("SELECTED FEEDTHROUGH"));
  cell_section_ = new CollapsibleSection(body_, QStringLiteral("SELECTED CELL"));
  layout->addWidget(ft_section_);
  layout->addWidget(cell_section_);
  layout->addStretch(1);

  auto* ft_body = new QVBoxLayout(ft_section_->body());
  ft_body->setContentsMargins(0, 0, 0, 0);
  ft_body->setSpacing(0);
  ft_lines_.push_back(
      panel_label(ft_section_->body(), label_font(9, true), PANEL_TITLE_COLOUR));
  // Title, these five and the caption make seven labels, one for each entry of the `lines` array
  // in show_feedthrough().
  for (int i = 0; i < 5; ++i) {
    ft_lines_.push_back(panel_label(ft_section_->body(), label_font(8)));
  }
  ft_lines_.push_back(
      panel_label(ft_section_->body(), label_font(7), PANEL_CAPTION_COLOUR));
  ft_lines_.back()->setContentsMargins(0, 6, 0, 2);
  for (QLabel* label : ft_lines_) {
    ft_body->addWidget(label);
  }
  chip_row_ = new QWidget(ft_section_->body());
  auto* chips = new QHBoxLayout(chip_row_);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(0);
  // The trailing stretch keeps the chips at the left; rebuild_chain_row() inserts them in front of
  // it.
  chips->addStretch(1);
  ft_body->addWidget(chip_row_);
  auto* nav = new QHBoxLayout();
  nav->setContentsMargins(0, 6, 0, 0);
  nav->setSpacing(2);
  prev_ = new QPushButton(QStringLiteral("← Prev"), ft_section_->body());
  next_flop_ = new QPushButton(QStringLiteral("Next flop »"), ft_section_->body());
  next_ = new QPushButton(QStringLiteral("Next →"), ft_section_->body());
  for (QPushButton* button : {prev_, next_flop_, next_}) {
    nav->addWidget(button, 1);
  }
  ft_body->addLayout(nav);
  clear_ = new QPushButton(QStringLiteral("Clear selection"), ft_section_->body());
  ft_body->addSpacing(6);
  ft_body->addWidget(clear_);
  connect(prev_, &QPushButton::clicked, this, guarded([this] { actions_.prev(); }));
  connect(next_flop_, &QPushButton::clicked, this,
          guarded([this] { actions_.next_flop(); }));
  connect(next_, &QPushButton::clicked, this, guarded([this] { actions_.next(); }));
  connect(clear_, &QPushButton::clicked, this, guarded([this] { actions_.clear(); }));

  auto* cell_body = new QVBoxLayout(cell_section_->body());
  cell_body->setContentsMargins(0, 0, 0, 0);
  cell_body->setSpacing(0);
  cell_lines_.push_back(
      panel_label(cell_section_->body(), label_font(9, true), PANEL_TITLE_COLOUR));
  // Title plus five gives six labels, matching the array in show_cell(). The last one is the chain
  // line, which other methods reach through back(), so nothing may be appended after it.
  for (int i = 0; i < 5; ++i) {
    cell_lines_.push_back(panel_label(cell_section_->body(), label_font(8)));
  }
  cell_lines_.back()->setContentsMargins(0, 4, 0, 0);
  // A QLabel has no clicked signal, so presses on the chain line are caught in eventFilter().
  cell_lines_.back()->installEventFilter(this);
  for (QLabel* label : cell_lines_) {
    cell_body->addWidget(label);
  }
  ft_section_->hide();
  cell_section_->hide();
}

void InspectionPanel::show_feedthrough(const ViewerFeedthrough& ft, long long units) {
  const FeedthroughPanelText text = feedthrough_panel_text(ft, units);
  const std::string* lines[] = {&text.title,        &text.in_line,   &text.out_line,
                                &text.distance,     &text.deviation, &text.reversals,
                                &text.chain_caption};
  // The label count sets the loop bound, so the array must have at least as many entries as
  // build() made labels, in the same order.
  for (std::size_t i = 0; i < ft_lines_.size(); ++i) {
    ft_lines_[i]->setText(QString::fromStdString(*lines[i]));
  }
  ft_section_->show();
}

void InspectionPanel::hide_feedthrough() {
  ft_section_->hide();
  // Uses deleteLater() because hiding may be triggered from a chip's own click, and deleting the
  // sender at once would destroy it while its signal is still being delivered.
  for (QPushButton* chip : chips_) {
    chip->deleteLater();
  }
  chips_.clear();
}

void InspectionPanel::show_cell(const ViewerCell& cell,
                                const CellToChain& cell_to_chain,
                                long long units) {
  const CellPanelText text = cell_panel_text(cell, cell_to_chain, units);
  const std::string* lines[] = {&text.title,    &text.type_line, &text.role_line,
                                &text.pos_line, &text.size_line, &text.chain_line};
  for (std::size_t i = 0; i < cell_lines_.size(); ++i) {
    cell_lines_[i]->setText(QString::fromStdString(*lines[i]));
  }
  cell_of_owner_ = text.owner;
  // Colour and cursor are set on every call because the label is reused. A cell with an owner gets
  // the link look, and a later one without must lose it again.
  QLabel* chain = cell_lines_.back();
  chain->setStyleSheet(
      QStringLiteral("color: %1;")
          .arg(QLatin1String(text.owner ? PANEL_TITLE_COLOUR : PANEL_CAPTION_COLOUR)));
  chain->setCursor(text.owner ? Qt::PointingHandCursor : Qt::ArrowCursor);
  cell_section_->show();
}

void InspectionPanel::hide_cell() {
  cell_section_->hide();
  // Drops the id with the section, so cell_of_owner() does not report a cell that is no longer
  // displayed.
  cell_of_owner_.reset();
}

void InspectionPanel::rebuild_chain_row(const ViewerFeedthrough* selected,
                                        std::size_t chain_index) {
  // Old chips stay in the layout until the event loop deletes them, but clearing the vector at
  // once keeps chain_chips() limited to the new ones.
  for (QPushButton* chip : chips_) {
    chip->deleteLater();
  }
  chips_.clear();
  if (selected != nullptr) {
    // The cast holds because build() gave chip_row_ a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(chip_row_->layout());
    // The qualification is needed: inside the class, the plain name finds the member accessor
    // chain_chips(), which hides the free function.
    const std::vector<ChainChip> chips = tavrin::chain_chips(*selected);
    for (std::size_t i = 0; i < chips.size(); ++i) {
      auto* chip = new QPushButton(QString::fromStdString(chips[i].text), chip_row_);
      chip->setCheckable(true);
      chip->setChecked(i == chain_index);
      // The current chip is sunken inside a 2-pixel outline in the pick colour, bold.
      const bool current = i == chain_index;
      chip->setFont(label_font(7, current));
      chip->setStyleSheet(
          QStringLiteral(
              "QPushButton { color: #ffffff; background: %1; padding: 1px 3px; "
              "margin: 1px; border: %2; }")
              .arg(QString::fromStdString(chips[i].background),
                   current ? QStringLiteral("2px solid #d97706")
                           : QStringLiteral("1px outset #64748b")));
      connect(chip, &QPushButton::clicked, this,
              guarded([this, i] { actions_.go_to(i); }));
      // Inserting at index i puts new chips ahead of the stretch and of old chips awaiting
      // deletion. With three old and two new, the order is new 0, new 1, the old three, then the
      // stretch.
      row->insertWidget(static_cast<int>(i), chip);
      chips_.push_back(chip);
    }
  }
  // Runs without a selection too, so the buttons do not keep the state of the previous chain.
  update_nav_buttons(selected, chain_index);
}

void InspectionPanel::update_nav_buttons(const ViewerFeedthrough* selected,
                                         std::size_t chain_index) {
  const ChainNavigation nav =
      selected != nullptr ? chain_navigation(*selected, chain_index) : ChainNavigation{};
  prev_->setEnabled(nav.prev);
  next_flop_->setEnabled(nav.next_flop);
  next_->setEnabled(nav.next);
}

// QScrollArea filters its own widget's events through this method, so it can run during build()
// while cell_lines_ is still empty; hence the test before back(). Other events must reach the base
// class, which uses them to track the body's size. A left press on the chain line is consumed and
// calls open_cell_chain even when the cell has no owner, so the receiver has to consult
// cell_of_owner().
bool InspectionPanel::eventFilter(QObject* watched, QEvent* event) {
  return run_guarded_or(true, [&]() -> bool {
    if (!cell_lines_.empty() && watched == cell_lines_.back() &&
        event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      if (actions_.open_cell_chain) {
        actions_.open_cell_chain();
      }
      return true;
    }
    return QScrollArea::eventFilter(watched, event);
  });
}

}  // namespace tavrin::gui
