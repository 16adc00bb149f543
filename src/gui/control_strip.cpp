/*
 * Builds the strip of four collapsible sections that shows a canvas's design figures and steers
 * its search, highlights and display. The canvas holds the state: a handler copies the display
 * flags, changes the copy and hands it back, while sync_from_canvas() and update_stats_panel()
 * carry state the other way into the widgets. The constructor builds the sections before it first
 * fills them, and a load listener repeats the filling after each load. Search results are kept as
 * pointers whose order matches the rows of the list.
 */
#include "gui/control_strip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "gui/callback_guard.h"
#include "gui/canvas_render.h"
#include "gui/def_canvas.h"
#include "gui/widgets.h"
#include "viewer/def_canvas_logic.h"
#include "viewer/legend.h"

namespace tavrin::gui {

namespace {

constexpr int SECTION_GAP = 10;
constexpr int STAT_GAP = 8;
constexpr int SEARCH_FIELD_CHARS = 22;
constexpr int SEARCH_LIST_CHARS = 26;
constexpr int SEARCH_LIST_LINES = 4;
constexpr int SEARCH_GAP = 2;
constexpr int HIGHLIGHT_GAP = 1;
constexpr int LIMITS_GAP = 2;
// Widest the limits line may get, in pixels, before it wraps.
constexpr int LIMITS_WRAP = 220;
constexpr int COLOR_MODE_GAP = 6;
constexpr int COLOR_MODE_CHARS = 16;
constexpr int BODY_TOP = 4;

// Captions reach 4.5:1 contrast on the window background.
const char* const CAPTION_STYLE = "color: #5b6472;";
// Raised while the flag is off, sunken while it is on; text on the left.
const char* const HIGHLIGHT_STYLE =
    "QPushButton { text-align: left; padding: 3px 8px; background: #f8fafc;"
    " border: 2px outset #cbd5e1; }"
    "QPushButton:checked { background: #e2e8f0; border: 2px inset #cbd5e1; }"
    "QPushButton:hover { background: #eef2f6; }"
    "QPushButton:checked:hover { background: #dde3ea; }";

// Passes the length along, so the view need not end in a null character.
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Installs the column as the layout of the section's body. A widget takes only one layout, so this
// is called once for a section.
QVBoxLayout* body_column(CollapsibleSection* section, int spacing) {
  auto* column = new QVBoxLayout(section->body());
  column->setContentsMargins(0, BODY_TOP, 0, 0);
  column->setSpacing(spacing);
  return column;
}

}  // namespace

// Uses the frame's layout if it has one and otherwise gives it a plain one without margins. The
// frame owns the strip as its Qt parent, and the canvas keeps a pointer to it in strip_.
ControlStrip* DefCanvas::build_top_controls(QWidget* frame) {
  auto* strip = new ControlStrip(frame, *this);
  strip_ = strip;
  if (frame->layout() != nullptr) {
    frame->layout()->addWidget(strip);
  } else {
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(strip);
  }
  return strip;
}

ControlStrip::ControlStrip(QWidget* parent, DefCanvas& canvas)
    : QWidget(parent), canvas_(&canvas) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(SECTION_GAP);
  build_design(add_section(QStringLiteral("DESIGN")));
  build_search(add_section(QStringLiteral("SEARCH FEEDTHROUGH")));
  build_highlights(add_section(QStringLiteral("HIGHLIGHT PROBLEMS")));
  build_display(add_section(QStringLiteral("DISPLAY")));
  row->addStretch(1);

  // These two calls reach into widgets of all four sections, so they come after the building.
  sync_from_canvas();
  update_stats_panel();
  // The listener is stored with the canvas and may be called after the strip has been deleted. The
  // QPointer turns null in that case and the call does nothing.
  canvas.add_load_listener([strip = QPointer<ControlStrip>(this)] {
    if (strip) {
      strip->reset_after_load();
    }
  });
}

CollapsibleSection* ControlStrip::add_section(const QString& title) {
  auto* section = new CollapsibleSection(this, title, true);
  // The number of items already in the layout is the index of the new section: with two in place,
  // the third gets 2. A stretch would count as an item too, so the constructor adds its own after
  // the last section.
  const auto index = static_cast<std::size_t>(layout()->count());
  sections_[index] = section;
  layout()->addWidget(section);
  return section;
}

void ControlStrip::build_design(CollapsibleSection* section) {
  auto* column = body_column(section, 0);
  auto* grid = new QGridLayout();
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(STAT_GAP);
  grid->setVerticalSpacing(1);
  grid->setColumnStretch(1, 1);  // the captions keep their width, the values wrap
  // Row i pairs caption i with value i, and update_stats_panel() later fills the values by the
  // same index. The order of DESIGN_CAPTIONS therefore has to match that of design_values().
  for (std::size_t i = 0; i < DESIGN_CAPTIONS.size(); ++i) {
    auto* caption = new QLabel(qs(DESIGN_CAPTIONS[i]), section->body());
    caption->setFont(label_font(8));
    caption->setStyleSheet(QString::fromLatin1(CAPTION_STYLE));
    auto* value = new QLabel(section->body());
    value->setFont(label_font(8, true));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);  // long values wrap in a narrow side column
    grid->addWidget(caption, static_cast<int>(i), 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(value, static_cast<int>(i), 1);
    stat_captions_[i] = caption;
    stat_values_[i] = value;
  }
  column->addLayout(grid);
  column->addStretch(1);
}

void ControlStrip::build_search(CollapsibleSection* section) {
  auto* column = body_column(section, SEARCH_GAP);
  search_field_ = new QLineEdit(section->body());
  search_field_->setMinimumWidth(
      QFontMetrics(search_field_->font()).horizontalAdvance(QLatin1Char('0')) *
      SEARCH_FIELD_CHARS);
  // The filter starts a search on key releases in the field, while the connection below handles
  // Return.
  search_field_->installEventFilter(this);
  connect(search_field_, &QLineEdit::returnPressed, this,
          guarded([this] { on_search_enter(); }));

  search_list_ = new QListWidget(section->body());
  search_list_->setFont(label_font(8));
  search_list_->setUniformItemSizes(true);
  search_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The lines get 26 characters beside the scroll bar; a longer line ends in an
  // ellipsis and shows whole as its tool tip.
  const int frame = 2 * search_list_->frameWidth();
  search_list_->setFixedWidth(
      QFontMetrics(search_list_->font()).horizontalAdvance(QLatin1Char('0')) *
          SEARCH_LIST_CHARS +
      search_list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + frame);
  // A row's height can only be asked for while a row exists, so an item is added for the
  // measurement and removed again. With rows of 15 pixels and a frame of 1 pixel on each side, the
  // list becomes 15 * 4 + 2 = 62 pixels high.
  search_list_->addItem(QStringLiteral("0"));
  const int line = search_list_->sizeHintForRow(0);
  search_list_->clear();
  search_list_->setFixedHeight(line * SEARCH_LIST_LINES + frame);
  search_list_->installEventFilter(this);
  connect(search_list_, &QListWidget::itemClicked, this,
          guarded([this](QListWidgetItem* item) {
            on_search_pick(search_list_->row(item));
          }));

  column->addWidget(search_field_);
  column->addWidget(search_list_);
  column->addStretch(1);
}

namespace {

// A highlight toggle whose bullet is painted as a dot in its highlight's colour (the
// text keeps its bullet character). Stacked (in a narrow side column), a text with a
// count shows the count on a second line, right-aligned under the title.
class BulletButton : public QPushButton {
 public:
  BulletButton(QWidget* parent, Colour colour) : QPushButton(parent), colour_(colour) {}

  void set_stacked(bool stacked) {
    stacked_ = stacked;
    // The size hint depends on the stacking, so the layout has to ask for it again; a repaint
    // alone would leave the old height.
    updateGeometry();
    update();
  }

  // Stacked, the text needs the wider of its two lines and twice the line height, and the style
  // adds its padding to that. A title of 90 pixels with a count of 30 gives max(10 + 4 + 90, 30) =
  // 104. In other cases the usual hint applies.
  QSize sizeHint() const override {
    const std::optional<std::pair<QString, QString>> lines = two_lines();
    if (!lines) {
      return QPushButton::sizeHint();
    }
    QStyleOptionButton option;
    initStyleOption(&option);
    const QFontMetrics metrics = fontMetrics();
    const QSize text(std::max(DOT_PX + DOT_GAP + metrics.horizontalAdvance(lines->first),
                              metrics.horizontalAdvance(lines->second)),
                     2 * metrics.height());
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this);
  }
  // The minimum equals the hint, so a layout that respects it does not squeeze the text.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    run_guarded([&] {
      QStylePainter painter(this);
      QStyleOptionButton option;
      initStyleOption(&option);
      if (const std::optional<std::pair<QString, QString>> lines = two_lines()) {
        paint_two_lines(painter, option, *lines);
        return;
      }
      // On a single line the dot takes the place of the bullet as the button's icon. Only the copy
      // in the style option is changed; text() keeps its bullet, which two_lines() looks for. A
      // text without a bullet is drawn as it is.
      if (option.text.startsWith(bullet())) {
        option.text = option.text.mid(bullet().size());
        option.icon = dot_icon();
        option.iconSize = QSize(DOT_PX, DOT_PX);
      }
      painter.drawControl(QStyle::CE_PushButton, option);
    });
  }

 private:
  static constexpr int DOT_PX = 10;
  static constexpr int DOT_GAP = 4;

  static QString bullet() { return QStringLiteral("\u25cf "); }

  // Stacked, "● {title}{gap}{count}" as the title without its bullet and the count.
  std::optional<std::pair<QString, QString>> two_lines() const {
    const QString whole = text();
    const QString gap = qs(HIGHLIGHT_COUNT_GAP);
    const qsizetype at = whole.indexOf(gap);
    if (!stacked_ || !whole.startsWith(bullet()) || at < 0) {
      return std::nullopt;
    }
    // The gap's position counts from the start of the whole text, so the bullet's length comes off
    // the title's. For a title of 5 characters after the 2 of the bullet, the gap is at 7 and the
    // title is mid(2, 5).
    return std::pair(whole.mid(bullet().size(), at - bullet().size()),
                     whole.mid(at + gap.size()));
  }

  void paint_two_lines(QStylePainter& painter,
                       QStyleOptionButton& option,
                       const std::pair<QString, QString>& lines) const {
    // The bevel draws the button's background and border, and the two lines are then painted by
    // hand over it.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    const QRect area =
        style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int line = fontMetrics().height();
    // Centres the pair of lines in the contents: 40 pixels of height with lines of 15 leave (40 -
    // 30) / 2 = 5 above the first, and the second starts 15 lower.
    const QRect first(area.left(), area.top() + (area.height() - 2 * line) / 2,
                      area.width(), line);
    const QRect second = first.translated(0, line);
    painter.drawPixmap(first.left(), first.center().y() - DOT_PX / 2 + 1,
                       dot_icon().pixmap(DOT_PX, DOT_PX));
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(first.adjusted(DOT_PX + DOT_GAP, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter, lines.first);
    painter.drawText(second, Qt::AlignRight | Qt::AlignVCenter, lines.second);
  }

  QIcon dot_icon() const {
    QPixmap dot(DOT_PX, DOT_PX);
    // A new pixmap has undefined contents, so it is cleared before drawing. The circle keeps 1
    // pixel from each edge to leave room for its smoothed outline.
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(to_qcolor(colour_));
    painter.drawEllipse(QRectF(1, 1, DOT_PX - 2, DOT_PX - 2));
    return QIcon(dot);
  }

  Colour colour_;
  bool stacked_ = false;
};

}  // namespace

void ControlStrip::stack_vertically() {
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
    box->setDirection(QBoxLayout::TopToBottom);
  }
  // Also read by update_stats_panel(), which then no longer gives the limits line a minimum width.
  // Without that, the next load would undo the reset at the end of this method.
  stacked_ = true;
  for (QPushButton* button : highlight_buttons_) {
    // The cast relies on build_highlights() having filled the array with BulletButton objects
    // only.
    static_cast<BulletButton*>(button)->set_stacked(true);
  }
  // In the column the limits line wraps at its width.
  limits_->setMinimumWidth(0);
}

void ControlStrip::build_highlights(CollapsibleSection* section) {
  auto* column = body_column(section, HIGHLIGHT_GAP);
  for (const Highlight highlight : HIGHLIGHTS) {
    auto* button = new BulletButton(section->body(), highlight_colour(highlight));
    button->setCheckable(true);
    // A click on a highlight leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QString::fromLatin1(HIGHLIGHT_STYLE));
    // The signal clicked is not emitted by setChecked(), so sync_from_canvas() can set these
    // buttons without calling the handler.
    connect(button, &QPushButton::clicked, this,
            guarded([this, highlight] { toggle_highlight(highlight); }));
    highlight_buttons_[static_cast<std::size_t>(highlight)] = button;
    column->addWidget(button);
  }
  // The column already puts HIGHLIGHT_GAP between its widgets, so only the difference is added: 2
  // - 1 = 1 pixel, for a gap of 2 in all.
  column->addSpacing(LIMITS_GAP - HIGHLIGHT_GAP);
  limits_ = new QLabel(section->body());
  limits_->setFont(label_font(7));
  limits_->setStyleSheet(QString::fromLatin1(CAPTION_STYLE));
  limits_->setWordWrap(true);
  limits_->setMaximumWidth(LIMITS_WRAP);
  column->addWidget(limits_);
  column->addStretch(1);
}

void ControlStrip::build_display(CollapsibleSection* section) {
  auto* column = body_column(section, 0);
  for (std::size_t i = 0; i < DISPLAY_OPTIONS.size(); ++i) {
    auto* box = new QCheckBox(qs(DISPLAY_OPTIONS[i].label), section->body());
    // The signal toggled also fires when code changes the box, which is why the places that call
    // setChecked() on these boxes block signals first.
    connect(box, &QCheckBox::toggled, this,
            guarded([this, i](bool ticked) { on_display_toggle(i, ticked); }));
    display_boxes_[i] = box;
    column->addWidget(box, 0, Qt::AlignLeft);
  }
  column->addSpacing(COLOR_MODE_GAP);
  auto* caption = new QLabel(qs(COLOR_MODE_CAPTION), section->body());
  caption->setFont(label_font(8));
  column->addWidget(caption);
  color_mode_ = new QComboBox(section->body());
  for (const std::string_view mode : COLOR_MODES) {
    color_mode_->addItem(qs(mode));
  }
  color_mode_->setMinimumWidth(
      QFontMetrics(color_mode_->font()).horizontalAdvance(QLatin1Char('0')) *
      COLOR_MODE_CHARS);
  // The signal activated is sent for a choice by the user and not for setCurrentIndex(), so
  // syncing the box does not set the mode again.
  connect(color_mode_, &QComboBox::activated, this,
          guarded([this](int index) { on_color_mode_change(index); }));
  column->addWidget(color_mode_);
  column->addStretch(1);
}

void ControlStrip::sync_from_canvas() {
  if (!canvas_) {
    return;
  }
  const DisplayFlags& flags = canvas_->display_flags();
  for (const Highlight highlight : HIGHLIGHTS) {
    highlight_button(highlight)->setChecked(flags.*highlight_flag(highlight));
  }
  for (std::size_t i = 0; i < DISPLAY_OPTIONS.size(); ++i) {
    // Unblocked, a changed box would call on_display_toggle() and hand the canvas its own flags
    // back.
    const QSignalBlocker blocker(display_boxes_[i]);
    display_boxes_[i]->setChecked(flags.*DISPLAY_OPTIONS[i].flag);
  }
  const int mode = color_mode_->findText(qs(canvas_->cell_color_mode()));
  // findText() gives -1 for a mode that is not in the list, and the first entry is shown then.
  color_mode_->setCurrentIndex(mode < 0 ? 0 : mode);
}

// Also works with no design loaded: data is then null, and the helpers for the values, the button
// texts and the limits line get a null pointer.
void ControlStrip::update_stats_panel() {
  const ViewerData* data = canvas_ ? canvas_->data() : nullptr;
  const std::array<std::string, 6> values = design_values(data);
  for (std::size_t i = 0; i < values.size(); ++i) {
    stat_values_[i]->setText(QString::fromStdString(values[i]));
  }
  const std::optional<HighlightCounts> counts =
      data != nullptr ? std::optional(highlight_counts(data->feedthroughs))
                      : std::nullopt;
  for (const Highlight highlight : HIGHLIGHTS) {
    const std::string text = counts ? highlight_button_text(highlight, *counts)
                                    : highlight_button_text(highlight, nullptr);
    highlight_button(highlight)->setText(QString::fromStdString(text));
  }
  // In a row the line takes its natural width and wraps only beyond the wrap width.
  const QString limits = QString::fromStdString(limits_line(data));
  limits_->setText(limits);
  if (!stacked_) {
    // A line of 150 pixels gets a minimum width of 151, and one of 400 gets 220, which is also the
    // label's maximum, so it wraps.
    limits_->setMinimumWidth(std::min(
        QFontMetrics(limits_->font()).horizontalAdvance(limits) + 1, LIMITS_WRAP));
  }
}

void ControlStrip::reset_after_load() {
  sync_from_canvas();
  search_field_->clear();
  search_list_->clear();
  // The results are pointers to feedthroughs and not copies, so those found before the load are
  // dropped with their rows. Clearing the field sends no key release, so no new search does this.
  search_results_.clear();
  update_stats_panel();
}

void ControlStrip::toggle_highlight(Highlight highlight) {
  QPushButton* button = highlight_button(highlight);
  if (!canvas_) {
    return;
  }
  // The new state comes from the canvas's flag and not from the button, which Qt has already
  // flipped by the time of the click. Setting the button afterwards makes the two agree.
  DisplayFlags flags = canvas_->display_flags();
  bool& flag = flags.*highlight_flag(highlight);
  flag = !flag;
  button->setChecked(flag);
  canvas_->set_display_flags(flags);
}

void ControlStrip::on_display_toggle(std::size_t option, bool ticked) {
  if (!canvas_) {
    return;
  }
  // Starts from the canvas's current flags, so the other options and the highlights keep their
  // values.
  DisplayFlags flags = canvas_->display_flags();
  flags.*DISPLAY_OPTIONS[option].flag = ticked;
  canvas_->set_display_flags(flags);
}

void ControlStrip::on_color_mode_change(int index) {
  if (!canvas_ || index < 0 || static_cast<std::size_t>(index) >= COLOR_MODES.size()) {
    return;
  }
  const std::string_view mode = COLOR_MODES[static_cast<std::size_t>(index)];
  // While the cells are hidden this redraw leaves them out, so only the redraw that
  // shows them draws every cell.
  canvas_->set_cell_color_mode(std::string(mode));
  const DisplayFlags flags = canvas_->display_flags();
  const DisplayFlags wanted = flags_for_color_mode(flags, mode);
  // A mode may need other display flags than the current ones. The boxes are set with their
  // signals blocked, so the canvas gets one call with all the changes instead of one for each box.
  if (wanted != flags) {
    for (std::size_t i = 0; i < DISPLAY_OPTIONS.size(); ++i) {
      const QSignalBlocker blocker(display_boxes_[i]);
      display_boxes_[i]->setChecked(wanted.*DISPLAY_OPTIONS[i].flag);
    }
    canvas_->set_display_flags(wanted);
  }
}

// Row i of the list shows search_results_[i]; on_search_pick() depends on this, so the two are
// refilled together.
void ControlStrip::on_search_change() {
  const ViewerData* data = canvas_ ? canvas_->data() : nullptr;
  if (data == nullptr) {
    return;
  }
  search_results_ = search_matches(data->feedthroughs,
                                   search_field_->text().toStdString(), SEARCH_LIMIT);
  search_list_->clear();
  for (const ViewerFeedthrough* ft : search_results_) {
    auto* item = new QListWidgetItem(QString::fromStdString(search_result_label(*ft)));
    item->setToolTip(item->text());
    search_list_->addItem(item);
  }
}

// Return in the search field selects the first match, whichever row is current in the list.
void ControlStrip::on_search_enter() {
  if (canvas_ && !search_results_.empty()) {
    canvas_->select_feedthrough(search_results_.front());
  }
}

void ControlStrip::on_search_pick(int row) {
  // The list reports row -1 when it has no current row, so the index is checked at both ends.
  if (canvas_ && row >= 0 && static_cast<std::size_t>(row) < search_results_.size()) {
    canvas_->select_feedthrough(search_results_[static_cast<std::size_t>(row)]);
  }
}

bool ControlStrip::eventFilter(QObject* watched, QEvent* event) {
  return run_guarded_or(true, [&]() -> bool {
    // By the time a key is released the field already holds the changed text; at the press it
    // would still be the old one. The event is passed on afterwards.
    if (watched == search_field_ && event->type() == QEvent::KeyRelease) {
      on_search_change();
    } else if (watched == search_list_ && event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        on_search_pick(search_list_->currentRow());
        // Return in the list is used up here, while its other keys, such as the arrows, keep their
        // usual effect.
        return true;
      }
    }
    return QWidget::eventFilter(watched, event);
  });
}

}  // namespace tavrin::gui
