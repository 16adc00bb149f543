/*
 * Shows a loaded design as a picture that can be panned and zoomed, with rulers, and keeps it in
 * step with the selection and the side panel. Events enter through CanvasPicture and become calls
 * on the canvas. Selection and flag changes go through redraw_dynamic, which builds a display list
 * and a pick grid; pans and zooms go through view_changed, which keeps the list until the view
 * settles. request_frame turns the list into a cached image, on the spot or on the worker, and
 * paint_picture draws it under the overlays. Worker results return as queued calls carrying a list
 * id, so stale ones are dropped.
 */
#include "gui/def_canvas.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <unordered_set>
#include <utility>

#include "gui/callback_guard.h"
#include "gui/canvas_legend.h"
#include "gui/control_strip.h"
#include "gui/inspection_panel.h"
#include "gui/widgets.h"
#include "viewer/context_menu.h"
#include "viewer/selection_panel.h"

namespace tavrin::gui {

namespace {

constexpr int ZOOM_BOX_INSET = 14;
constexpr int READOUT_OFFSET = 4;
constexpr int LEGEND_INSET = 8;
// The legend shows only while the frame is at least this many times as wide as the legend: one of
// 150 px needs a frame of 450 px.
constexpr int LEGEND_ROOM_FACTOR = 3;
// Room for "999999%".
constexpr int ZOOM_LABEL_CHARS = 7;
constexpr int EMPTY_TEXT_WIDTH = 420;
const char* const EMPTY_TEXT_COLOUR = "#475569";
// The picture and the console share the height 7 to 1, so 800 px split into 700 and 100.
constexpr int PICTURE_WEIGHT = 7;
constexpr int CONSOLE_WEIGHT = 1;
// The cached picture reaches this fraction of the view's size beyond each edge, so
// that short pans are pure blits.
constexpr int FRAME_MARGIN_DIVISOR = 4;
constexpr int FRAME_WAIT_LIMIT_MS = 60000;

// A horizontal ruler's ticks run from this depth down to its lower edge, which leaves the strip
// above them to the labels.
constexpr double TICK_START_PX = 16.0;
constexpr double VERTICAL_TICK_START_PX = 48.0;
constexpr double LABEL_INSET_PX = 2.0;
constexpr double VERTICAL_LABEL_RIGHT_PX = 50.0;
constexpr double LABEL_BOX_PX = 200.0;
constexpr double CURSOR_WIDTH_PX = 2.0;

const char* const RULER_BACKGROUND = "#f8fafc";
const char* const RULER_BORDER = "#cbd5e1";
const char* const TICK_COLOUR = "#94a3b8";
const char* const TICK_LABEL_COLOUR = "#475569";
const char* const CURSOR_COLOUR = "#2563eb";

QPushButton* zoom_button(QWidget* parent, const QString& text, const QFont& font) {
  auto* button = new QPushButton(text, parent);
  button->setFont(font);
  button->setCursor(Qt::PointingHandCursor);
  // Without this a click on the button would take the keyboard focus from the picture, and the
  // arrow and zoom keys would stop working.
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet(QStringLiteral(
      "QPushButton { background: #f8fafc; border: 1px outset #cbd5e1; padding: 0px; }"
      "QPushButton:hover { background: #e2e8f0; }"));
  set_width_in_chars(button, 3);
  return button;
}

}  // namespace

CanvasPicture::CanvasPicture(DefCanvas& canvas) : canvas_(canvas) {
  // Move events are needed with no button held too, for the coordinate readout and the ruler
  // cursors.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);  // a click gives it the keys
  setToolTip(QString::fromStdString(key_help_text()));
  // Qt no longer clears the background before a paint, so paint_picture has to fill the whole
  // exposed area itself, which it does in white first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(1, 1);
}

void CanvasPicture::paintEvent(QPaintEvent* event) {
  run_guarded([&] {
    QPainter painter(this);
    canvas_.paint_picture(painter, event->rect());
  });
}

void CanvasPicture::mousePressEvent(QMouseEvent* event) {
  run_guarded([&] {
    if (event->button() == Qt::LeftButton) {
      canvas_.on_press(event->position().x(), event->position().y());
    } else if (event->button() == Qt::MiddleButton) {
      canvas_.on_middle_press(event->position().x(), event->position().y());
    } else if (event->button() == Qt::RightButton) {
      canvas_.on_right_click(event->position().x(), event->position().y(),
                             event->globalPosition().toPoint());
    }
  });
}

void CanvasPicture::mouseMoveEvent(QMouseEvent* event) {
  run_guarded([&] {
    if ((event->buttons() & Qt::MiddleButton) != 0) {
      // The pan comes before on_motion, so that the readout below is worked out from the view
      // already moved.
      canvas_.on_middle_motion(event->position().x(), event->position().y());
    }
    // A move event names no single button in button(), so the held ones are read from buttons().
    canvas_.on_motion(event->position().x(), event->position().y(),
                      (event->buttons() & Qt::LeftButton) != 0);
  });
}

void CanvasPicture::mouseReleaseEvent(QMouseEvent* event) {
  run_guarded([&] {
    if (event->button() == Qt::LeftButton) {
      canvas_.on_release(event->position().x(), event->position().y());
    } else if (event->button() == Qt::MiddleButton) {
      canvas_.on_middle_release();
    }
  });
}

void CanvasPicture::wheelEvent(QWheelEvent* event) {
  run_guarded([&] {
    // Only the vertical angle is passed on; a purely sideways turn arrives as 0 and on_wheel
    // ignores it.
    canvas_.on_wheel(event->position().x(), event->position().y(),
                     event->angleDelta().y());
    // Accepted whether or not the view zoomed, so that no parent widget acts on the same turn of
    // the wheel.
    event->accept();
  });
}

void CanvasPicture::keyPressEvent(QKeyEvent* event) {
  run_guarded([&] {
    if (canvas_.on_key(event->key(), event->modifiers())) {
      event->accept();
    } else {
      // The base handler ignores the event, which lets Qt offer the key to the parent widget.
      QWidget::keyPressEvent(event);
    }
  });
}

void CanvasPicture::resizeEvent(QResizeEvent* event) {
  run_guarded([&] {
    QWidget::resizeEvent(event);
    canvas_.on_picture_resized();
  });
}

void CanvasPicture::leaveEvent(QEvent* event) {
  run_guarded([&] {
    QWidget::leaveEvent(event);
    canvas_.on_leave();
  });
}

CanvasRuler::CanvasRuler(QWidget* parent, Qt::Orientation orientation)
    : QWidget(parent), orientation_(orientation) {
  if (orientation == Qt::Horizontal) {
    setFixedHeight(static_cast<int>(RULER_HEIGHT_PX));
  } else {
    setFixedWidth(static_cast<int>(RULER_WIDTH_PX));
  }
}

void CanvasRuler::set_ticks(std::vector<RulerTick> ticks) {
  ticks_ = std::move(ticks);
  update();
}

// Called on every mouse move, so an unchanged position costs no repaint: a purely sideways move
// redraws the horizontal ruler alone. An empty position removes the marker.
void CanvasRuler::set_cursor(std::optional<double> pos) {
  if (pos != cursor_) {
    cursor_ = pos;
    update();
  }
}

void CanvasRuler::paintEvent(QPaintEvent*) {
  run_guarded([&] {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(QString::fromLatin1(RULER_BACKGROUND)));
    painter.setPen(QColor(QString::fromLatin1(RULER_BORDER)));
    // A one pixel outline is drawn one pixel beyond the rectangle's right and bottom edges, hence
    // the shrink by one to keep it inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(label_font(7));
    const QColor tick_colour(QString::fromLatin1(TICK_COLOUR));
    const QColor label_colour(QString::fromLatin1(TICK_LABEL_COLOUR));
    for (const RulerTick& tick : ticks_) {
      const QString label = QString::fromStdString(tick.label);
      if (orientation_ == Qt::Horizontal) {
        painter.setPen(tick_colour);
        // Tick positions are picture coordinates. They need no offset, because the grid layout
        // puts each ruler in the same column or row as the picture.
        painter.drawLine(QPointF(tick.pos, TICK_START_PX),
                         QPointF(tick.pos, RULER_HEIGHT_PX));
        painter.setPen(label_colour);
        painter.drawText(QRectF(tick.pos + LABEL_INSET_PX, LABEL_INSET_PX, LABEL_BOX_PX,
                                RULER_HEIGHT_PX),
                         Qt::AlignLeft | Qt::AlignTop, label);
      } else {
        painter.setPen(tick_colour);
        painter.drawLine(QPointF(VERTICAL_TICK_START_PX, tick.pos),
                         QPointF(RULER_WIDTH_PX, tick.pos));
        painter.setPen(label_colour);
        // The label sits above its tick and ends at a fixed right edge. For a tick at 300 the box
        // spans x from -150 to 50 and y from 98 to 298, and the text goes to its lower right
        // corner, so long labels grow to the left.
        painter.drawText(
            QRectF(VERTICAL_LABEL_RIGHT_PX - LABEL_BOX_PX,
                   tick.pos - LABEL_INSET_PX - LABEL_BOX_PX, LABEL_BOX_PX, LABEL_BOX_PX),
            Qt::AlignRight | Qt::AlignBottom, label);
      }
    }
    // Drawn last, so that the marker stays visible over ticks and labels.
    if (cursor_) {
      painter.setPen(QPen(QColor(QString::fromLatin1(CURSOR_COLOUR)), CURSOR_WIDTH_PX));
      if (orientation_ == Qt::Horizontal) {
        painter.drawLine(QPointF(*cursor_, 0.0), QPointF(*cursor_, RULER_HEIGHT_PX));
      } else {
        painter.drawLine(QPointF(0.0, *cursor_), QPointF(RULER_WIDTH_PX, *cursor_));
      }
    }
  });
}

DefCanvas::DefCanvas(QWidget* parent) : QWidget(parent) {
  // Pick the font stand-ins on this thread before the render thread needs them.
  label_font(7);
  label_font(8);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  vsplit_ = new QSplitter(Qt::Vertical, this);
  layout->addWidget(vsplit_);
  hsplit_ = new QSplitter(Qt::Horizontal, vsplit_);
  vsplit_->addWidget(hsplit_);

  // The panel only reports clicks; the selection and the chain position stay here. It starts
  // hidden as a child of the canvas and enters the splitter when update_side_panel_visibility
  // finds something selected.
  panel_ =
      new InspectionPanel(this, {.go_to = [this](std::size_t i) { apply_seq_index(i); },
                                 .prev = [this] { chain_prev(); },
                                 .next_flop = [this] { chain_next_flop(); },
                                 .next = [this] { chain_next(); },
                                 .clear = [this] { clear_selection(); },
                                 .open_cell_chain = [this] { on_cell_of_click(); }});
  side_panel_ = panel_;
  side_panel_->hide();

  canvas_frame_ = new QWidget(hsplit_);
  hsplit_->addWidget(canvas_frame_);
  hsplit_->setStretchFactor(0, 1);
  auto* grid = new QGridLayout(canvas_frame_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  auto* corner = new QFrame(canvas_frame_);
  corner->setObjectName(QStringLiteral("rulerCorner"));
  corner->setFixedSize(static_cast<int>(RULER_WIDTH_PX),
                       static_cast<int>(RULER_HEIGHT_PX));
  corner->setStyleSheet(
      QStringLiteral("#rulerCorner { background: #f1f5f9; border: 1px solid #cbd5e1; }"));
  hruler_ = new CanvasRuler(canvas_frame_, Qt::Horizontal);
  vruler_ = new CanvasRuler(canvas_frame_, Qt::Vertical);
  picture_ = new CanvasPicture(*this);
  picture_->setParent(canvas_frame_);
  grid->addWidget(corner, 0, 0);
  grid->addWidget(hruler_, 0, 1);
  grid->addWidget(vruler_, 1, 0);
  grid->addWidget(picture_, 1, 1);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(1, 1);

  // The zoom box and the legend are children of the frame but not in its grid, so they float over
  // the picture. No layout moves them; place_floating_boxes does.
  zoom_box_ = new QFrame(canvas_frame_);
  zoom_box_->setObjectName(QStringLiteral("zoomBox"));
  zoom_box_->setStyleSheet(
      QStringLiteral("#zoomBox { background: #ffffff; border: 1px solid #cbd5e1; }"));
  auto* box = new QVBoxLayout(zoom_box_);
  box->setContentsMargins(1, 1, 1, 1);
  box->setSpacing(0);
  zoom_in_ = zoom_button(zoom_box_, QStringLiteral("+"), label_font(13, true));
  zoom_out_ = zoom_button(zoom_box_, QStringLiteral("\u2212"), label_font(13, true));
  zoom_label_ = new QLabel(QStringLiteral("--"), zoom_box_);
  zoom_label_->setFont(label_font(8));
  zoom_label_->setAlignment(Qt::AlignCenter);
  zoom_label_->setStyleSheet(QStringLiteral("color: #64748b; background: #ffffff;"));
  set_width_in_chars(zoom_label_, ZOOM_LABEL_CHARS);
  fit_ = zoom_button(zoom_box_, QStringLiteral("Fit"), label_font(9));
  // The casts give the braced list one element type, which the loop needs since the buttons and
  // the label differ.
  for (QWidget* w : {static_cast<QWidget*>(zoom_in_), static_cast<QWidget*>(zoom_out_),
                     static_cast<QWidget*>(zoom_label_), static_cast<QWidget*>(fit_)}) {
    box->addWidget(w, 0, Qt::AlignHCenter);
  }
  zoom_box_->adjustSize();
  zoom_box_->setToolTip(QString::fromStdString(key_help_text()));
  legend_ = new CanvasLegend(canvas_frame_);
  // Ctrl+F reaches the search from anywhere in the viewer (the console too).
  auto* find = new QShortcut(QKeySequence::Find, this);
  find->setContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QShortcut::activated, this,
          guarded([this] { on_key(Qt::Key_F, Qt::ControlModifier); }));
  connect(zoom_in_, &QPushButton::clicked, this, guarded([this] {
            if (data_) {
              const CanvasSize size = canvas_size();
              zoom_at(size.width / 2.0, size.height / 2.0, BUTTON_ZOOM_IN);
            }
          }));
  connect(zoom_out_, &QPushButton::clicked, this, guarded([this] {
            if (data_) {
              const CanvasSize size = canvas_size();
              zoom_at(size.width / 2.0, size.height / 2.0, BUTTON_ZOOM_OUT);
            }
          }));
  // More than the F key does: the button also drops the selection, while the key only fits the
  // view.
  connect(fit_, &QPushButton::clicked, this, guarded([this] { reset_view(); }));

  readout_ =
      new QLabel(QString::fromUtf8(NO_READOUT.data(), NO_READOUT.size()), picture_);
  readout_->setFont(text_font(9));
  readout_->setStyleSheet(
      QStringLiteral("background: #ffffff; color: #334155; border: 1px solid #cbd5e1; "
                     "padding: 1px 4px;"));
  readout_->move(READOUT_OFFSET, READOUT_OFFSET);
  readout_->adjustSize();

  console_ = new QFrame(vsplit_);
  console_->setObjectName(QStringLiteral("consolePlaceholder"));
  vsplit_->addWidget(console_);
  vsplit_->setStretchFactor(0, PICTURE_WEIGHT);
  vsplit_->setStretchFactor(1, CONSOLE_WEIGHT);

  canvas_frame_->installEventFilter(this);
  // The worker's callbacks do not touch the canvas directly. Each queues a call to this object, so
  // the accept functions run on the UI thread and can change members and widgets without locks.
  worker_ = std::make_unique<RenderWorker>(
      [this](RenderedFrame frame) {
        QMetaObject::invokeMethod(this, guarded([this, frame]() { accept_frame(frame); }),
                                  Qt::QueuedConnection);
      },
      [this](BuiltGrid built) {
        // Held by a shared pointer so that the queued lambda can be copied, although the result
        // inside is meant to be moved out once.
        auto shared = std::make_shared<BuiltGrid>(std::move(built));
        QMetaObject::invokeMethod(
            this, guarded([this, shared]() { accept_grid(std::move(*shared)); }),
            Qt::QueuedConnection);
      },
      [this](BuiltList built) {
        auto shared = std::make_shared<BuiltList>(std::move(built));
        QMetaObject::invokeMethod(
            this, guarded([this, shared]() { accept_list(std::move(*shared)); }),
            Qt::QueuedConnection);
      });
  // Single shot and restarted by every view_changed, so a run of pans or wheel steps ends in one
  // on_settled, SETTLE_MS after the last of them.
  settle_timer_ = new QTimer(this);
  settle_timer_->setSingleShot(true);
  settle_timer_->setInterval(SETTLE_MS);
  connect(settle_timer_, &QTimer::timeout, this, guarded([this] { on_settled(); }));
}

void DefCanvas::post_to_render_thread(std::function<void()> task) {
  worker_->post(std::move(task));
}

DefCanvas::~DefCanvas() {
  worker_.reset();  // no frame arrives once the members are gone
}

// Puts the given widget in the splitter's second place; the splitter takes ownership of it.
void DefCanvas::set_console(QWidget* console) {
  QWidget* old = vsplit_->replaceWidget(1, console);
  console_ = console;
  if (old != nullptr && old != console) {
    // The splitter lets go of the widget it replaced, leaving it without a parent, so it has to be
    // deleted here. Doing so later spares any event handler of it that is still running.
    old->deleteLater();
  }
  // The stretch factor is kept in the widget's own size policy, so the new console needs it set
  // again.
  vsplit_->setStretchFactor(1, CONSOLE_WEIGHT);
}

void DefCanvas::set_on_data_loaded(std::function<void()> on_loaded) {
  on_loaded_ = std::move(on_loaded);
}

// Touches no widget and no canvas state, so the costly part of a load can be done ahead of
// load_prepared.
PreparedDesign prepare_design(ViewerData data) {
  // The data goes to the heap before the maps are built, because the maps hand out pointers to its
  // feedthroughs. Moving the PreparedDesign later moves only the owning pointer, so those
  // addresses stay good.
  PreparedDesign design{.data = std::make_unique<ViewerData>(std::move(data))};
  design.maps = build_viewer_maps(*design.data);
  design.types = build_cell_type_index(design.data->components);
  return design;
}

void DefCanvas::add_load_listener(std::function<void()> listener) {
  load_listeners_.push_back(std::move(listener));
}

void DefCanvas::load_data(ViewerData data) {
  load_prepared(prepare_design(std::move(data)));
}

// Swaps in a new design. Everything that points into the old one, or was built from it, is dropped
// before the old data is given away; the view is fitted and the picture built once the new data is
// in place.
void DefCanvas::load_prepared(PreparedDesign design) {
  // Both selections are raw pointers into the old data and would dangle after the swap.
  selected_ = nullptr;
  selected_cell_ = nullptr;
  chain_index_ = 0;
  tcl_selection_.clear();
  frame_ = {};  // the picture of the previous design
  list_.reset();
  grid_.reset();
  overlays_ = {};
  // Lists still coming for the previous design are older than this and left unshown.
  list_id_ = requested_list_id_ = ++next_list_id_;
  if (data_) {
    // Freed on the render thread, after any render that may still read it, and off
    // the UI thread (a design of a million cells takes a while to free).
    worker_->dispose(std::make_shared<PreparedDesign>(PreparedDesign{
        .data = std::move(data_), .maps = std::move(maps_), .types = std::move(types_)}));
  }
  maps_ = std::move(design.maps);
  types_ = std::move(design.types);
  data_ = std::move(design.data);
  legend_->show_design(data_.get());
  place_floating_boxes();
  // Each load turns these three flags back on; the other display flags keep what the user chose.
  show_.close = true;
  show_.dev = true;
  show_.backtrack = true;
  clear_ft_panel();
  clear_cell_panel();
  // Unmount the side panel of the previous selection first, so the fit uses the width
  // the picture has without it.
  update_side_panel_visibility();
  fit_view();
  full_redraw();
  // Listeners run once the selection, the view and the redraw request belong to the new design, so
  // they can query the canvas. They come in the order they were added, then the single callback,
  // then the signal.
  for (const std::function<void()>& listener : load_listeners_) {
    listener();
  }
  if (on_loaded_) {
    on_loaded_();
  }
  emit data_loaded();
}

void DefCanvas::load_data_file(const std::string& path) {
  load_data(load_viewer_data_file(path));
}

// The redraw comes before the signal, so that whoever answers display_changed finds the flags
// already in force.
void DefCanvas::set_display_flags(const DisplayFlags& flags) {
  show_ = flags;
  redraw_dynamic();
  emit display_changed();
}

void DefCanvas::set_cell_color_mode(const std::string& mode) {
  cell_color_mode_ = mode;
  redraw_dynamic();
  emit display_changed();
}

std::vector<std::string> DefCanvas::get_tcl_selection() const {
  return effective_selection(tcl_selection_, selected_, selected_cell_);
}

// Keeps the first of each repeated name and the order of arrival: a, b, a becomes a, b. The names
// are not checked against the design, and the list can be set before a load.
void DefCanvas::set_tcl_selection(const std::vector<std::string>& refs) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const std::string& ref : refs) {
    if (seen.insert(ref).second) {
      kept.push_back(ref);
    }
  }
  tcl_selection_ = std::move(kept);
  redraw_dynamic();
}

void DefCanvas::update_ft_panel() {
  if (selected_ != nullptr) {
    panel_->show_feedthrough(*selected_, units());
  }
}

void DefCanvas::clear_ft_panel() { panel_->hide_feedthrough(); }

void DefCanvas::update_cell_panel() {
  if (selected_cell_ != nullptr) {
    panel_->show_cell(*selected_cell_, maps_.cell_to_chain, units());
  }
}

void DefCanvas::clear_cell_panel() { panel_->hide_cell(); }

void DefCanvas::rebuild_chain_row() {
  panel_->rebuild_chain_row(selected_, chain_index_);
}

// Selects one stop of the chain, a pin or a relay cell, and centres the view on it. An index past
// the end is cut to the last stop, so chain_next needs no check: with five stops, a step on from
// index 4 asks for 5 and stays at 4.
void DefCanvas::apply_seq_index(std::size_t index) {
  if (!data_ || selected_ == nullptr) {
    return;
  }
  const std::vector<ChainSeqItem> seq = ft_seq(*selected_);
  chain_index_ = std::min(index, seq.size() - 1);
  const ChainSeqItem& item = seq[chain_index_];
  if (item.role == ChainRole::Cell) {
    selected_cell_ = item.cell;
    // The middle of the cell, from its corner and size: x 100 and width 30 give 115.
    center_on_point(static_cast<double>(item.cell->x) + item.cell->w / 2.0,
                    static_cast<double>(item.cell->y) + item.cell->h / 2.0);
    update_cell_panel();
  } else {
    // A pin is not a cell, so the cell picked at the previous stop must not stay highlighted.
    selected_cell_ = nullptr;
    const DbuPoint pin =
        item.role == ChainRole::In ? selected_->in_xy : selected_->out_xy;
    center_on_point(static_cast<double>(pin.x), static_cast<double>(pin.y));
    clear_cell_panel();
  }
  rebuild_chain_row();
  // center_on_point changes the view but draws no picture, so the redraw has to follow it.
  full_redraw();
}

void DefCanvas::chain_prev() {
  if (selected_ != nullptr && chain_index_ > 0) {
    apply_seq_index(chain_index_ - 1);
  }
}

void DefCanvas::chain_next() {
  if (selected_ != nullptr) {
    apply_seq_index(chain_index_ + 1);
  }
}

void DefCanvas::chain_next_flop() {
  if (selected_ != nullptr) {
    if (const std::optional<std::size_t> flop =
            next_flop_index(*selected_, chain_index_)) {
      apply_seq_index(*flop);
    }
  }
}

// Goes from a cell shown in the panel to the feedthrough that owns it, then to the cell's place in
// that chain. If no relay cell matches, the feedthrough stays selected at its first stop.
void DefCanvas::on_cell_of_click() {
  const std::optional<std::string>& cell_of_owner = panel_->cell_of_owner();
  if (!data_ || !cell_of_owner) {
    return;
  }
  const ViewerFeedthrough* const* owner = maps_.ft_by_id.get(*cell_of_owner);
  if (owner == nullptr) {
    return;
  }
  // Copied first, because select_feedthrough clears selected_cell_ and the name is still needed
  // for the search below.
  const std::string inst =
      selected_cell_ != nullptr ? selected_cell_->inst : std::string();
  select_feedthrough(*owner);
  for (std::size_t p = 0; p < (*owner)->relay_chain.size(); ++p) {
    if ((*owner)->relay_chain[p].inst == inst) {
      // Stop 0 is the input pin, so relay cell p is stop p + 1: the third cell, p = 2, is stop 3.
      apply_seq_index(p + 1);
      break;
    }
  }
}

void DefCanvas::set_run_command(std::function<void(const std::string&)> run_command) {
  run_command_ = std::move(run_command);
}

QMenu* DefCanvas::context_menu() const { return context_menu_; }

void DefCanvas::on_right_click(double x, double y, const QPoint& global) {
  if (!data_ || !list_) {
    return;
  }
  // The pick result is not used. The call is there because grid_ may be empty or belong to an
  // earlier list, and the next line dereferences it.
  pick(x, y);  // makes sure the grid is there
  const std::optional<std::string> ref =
      context_ref_at(*list_, *grid_, view_, *data_, x, y);
  if (!ref) {
    return;
  }
  // The menu has to outlive this function, as popup returns at once, so it is a member and the
  // previous one is deleted when the next is made.
  delete context_menu_;
  context_menu_ = new QMenu(this);
  for (const ContextMenuEntry& entry : context_menu_entries(*ref, maps_)) {
    switch (entry.kind) {
      case ContextMenuEntry::Kind::Heading:
        context_menu_->addAction(QString::fromStdString(entry.label))->setEnabled(false);
        break;
      case ContextMenuEntry::Kind::Separator:
        context_menu_->addSeparator();
        break;
      case ContextMenuEntry::Kind::Command:
        context_menu_->addAction(
            QString::fromStdString(entry.label), this,
            guarded([this, command = entry.command] {
              if (run_command_) {
                run_command_(command);
              }
              // Sent whether or not a run command is set, so both ways of listening work side by
              // side.
              emit command_requested(QString::fromStdString(command));
            }));
        break;
    }
  }
  context_menu_->popup(global);
}

void DefCanvas::select_feedthrough_by_ref(std::string_view ref) {
  if (!data_) {
    return;
  }
  if (const ViewerFeedthrough* ft = resolve_feedthrough_for_ref(ref, maps_)) {
    select_feedthrough(ft);
  }
}

// Starts at the chain's first stop with no cell selected, and fits the view to the whole
// feedthrough. A null pointer leaves the current selection as it is.
void DefCanvas::select_feedthrough(const ViewerFeedthrough* ft) {
  if (!data_ || ft == nullptr) {
    return;
  }
  selected_ = ft;
  selected_cell_ = nullptr;
  chain_index_ = 0;
  // Mount the side panel first, so the fit uses the width the picture keeps beside it.
  update_side_panel_visibility();
  fit_to_feedthrough(*ft);
  update_ft_panel();
  clear_cell_panel();
  rebuild_chain_row();
  full_redraw();
}

// False means that no design is loaded or the id is unknown; the selection and the view are then
// unchanged.
bool DefCanvas::select_feedthrough_by_id(std::string_view id) {
  if (!data_) {
    return false;
  }
  const ViewerFeedthrough* const* ft = maps_.ft_by_id.get(id);
  if (ft == nullptr) {
    return false;
  }
  select_feedthrough(*ft);
  return true;
}

// Adds a cell to the selection without moving the view. A selected feedthrough stays selected even
// if the cell is not part of it.
void DefCanvas::select_cell(const ViewerCell* cell) {
  if (!data_ || cell == nullptr) {
    return;
  }
  selected_cell_ = cell;
  if (selected_ != nullptr) {
    const ChainPosition* pos = maps_.cell_to_chain.get(cell->inst);
    if (pos != nullptr && pos->ft_id == selected_->id) {
      // Only a cell of the selected chain moves the chain position. Hops count from the first
      // relay cell and stop 0 is the input pin, so hop 0 becomes stop 1.
      chain_index_ = pos->hop + 1;
      rebuild_chain_row();
    }
  }
  update_cell_panel();
  redraw_dynamic();
}

// Leaves the view and the Tcl selection alone, unlike reset_view. Before a load it is harmless,
// since redraw_dynamic then stops after the side panel.
void DefCanvas::clear_selection() {
  selected_ = nullptr;
  selected_cell_ = nullptr;
  chain_index_ = 0;
  clear_ft_panel();
  clear_cell_panel();
  redraw_dynamic();
}

CanvasSize DefCanvas::canvas_size() const {
  return effective_canvas_size(picture_->width(), picture_->height());
}

long long DefCanvas::units() const { return data_ ? dbu_per_micron(*data_) : 1000; }

// Also sets base_scale_, against which the zoom label is worked out, and fitted_, which makes a
// resize fit again. Like fit_to_feedthrough and center_on_point it updates only the view, the
// label and the rulers, so the caller must redraw the picture.
void DefCanvas::fit_view() {
  if (!data_) {
    return;
  }
  view_ = fit_view_to_die(data_->die, canvas_size());
  base_scale_ = view_.scale;
  fitted_ = true;
  update_zoom_label();
  redraw_rulers();
}

// Leaves base_scale_ alone, so the zoom label still compares with the fit to the die. Clearing
// fitted_ stops a later resize from jumping back to the whole die.
void DefCanvas::fit_to_feedthrough(const ViewerFeedthrough& ft) {
  view_ = fit_view_to_feedthrough(ft, units(), canvas_size());
  fitted_ = false;
  update_zoom_label();
  redraw_rulers();
}

void DefCanvas::center_on_point(double x, double y) {
  if (!data_) {
    return;
  }
  fitted_ = false;
  view_ = center_view_on(view_, x, y, canvas_size(),
                         static_cast<double>(data_->die.x1 - data_->die.x0));
  update_zoom_label();
  redraw_rulers();
}

void DefCanvas::zoom_at(double sx, double sy, double factor) {
  if (!data_) {
    return;
  }
  view_ = zoom_view_at(view_, sx, sy, factor);
  fitted_ = false;
  view_changed();
}

void DefCanvas::pan_by(double dx, double dy) {
  if (!data_) {
    return;
  }
  view_ = pan_view(view_, dx, dy);
  fitted_ = false;
  view_changed();
}

// The quick path for a pan or zoom: the overlays are rebuilt at once, while the display list is
// kept and the last image is drawn shifted or scaled until a fitting frame is there. The timer
// leaves any rebuild of the list to on_settled.
void DefCanvas::view_changed() {
  update_zoom_label();
  redraw_rulers();
  rebuild_overlays();
  request_frame();
  picture_->update();
  settle_timer_->start();
}

// After a plain pan with the pin labels off there is nothing to do, because the list holds for the
// same scale.
void DefCanvas::on_settled() {
  // The picture was drawn at another scale, or its pin labels for another place.
  if (data_ && list_ && (list_->view.scale != view_.scale || show_.pinlabels)) {
    redraw_dynamic();
  }
}

// The data, the maps and the types go in as pointers, so a request does not keep them alive.
DisplayRequest DefCanvas::display_request(DisplayParts parts) const {
  return {.data = data_.get(),
          .maps = &maps_,
          .types = &types_,
          .show = show_,
          .colour_mode = cell_color_mode_,
          .view = view_,
          .canvas = canvas_size(),
          .selected = selected_,
          .selected_cell = selected_cell_,
          .tcl_selection = tcl_selection_,
          .parts = parts};
}

void DefCanvas::rebuild_overlays() {
  if (!data_) {
    overlays_ = {};
    return;
  }
  // The old overlay list is moved in so that its storage can be used again.
  overlays_ =
      build_display_list(display_request(DisplayParts::Overlays), std::move(overlays_));
}

void DefCanvas::reset_view() {
  if (!data_) {
    return;
  }
  selected_ = nullptr;
  selected_cell_ = nullptr;
  chain_index_ = 0;
  tcl_selection_.clear();
  // This fit uses the width beside the side panel if that is still mounted. full_redraw then
  // unmounts it, and as fitted_ is set, the resize that follows fits again at the full width.
  fit_view();
  full_redraw();
  clear_ft_panel();
  clear_cell_panel();
}

void DefCanvas::full_redraw() { redraw_dynamic(); }

// Builds the display list anew for the current view, flags and selection. A small one is built
// here and shown at once; a large one goes to the worker and arrives in accept_list.
void DefCanvas::redraw_dynamic() {
  // Comes first, because mounting or unmounting the panel changes the size of the picture, and the
  // requests below record that size.
  update_side_panel_visibility();
  if (!data_) {
    return;
  }
  ++list_builds_;
  // This build uses the current view, so a rebuild still waiting on the timer would be wasted.
  settle_timer_->stop();
  rebuild_overlays();
  const DisplayRequest picture_request = display_request(DisplayParts::Picture);
  // The estimate is for the picture part alone. The overlays have just been rebuilt above, so a
  // new selection shows even while the worker is busy.
  if (estimated_item_count(picture_request) > build_threshold_) {
    // A big redraw is built on the worker; the last picture stays up meanwhile.
    requested_list_id_ = ++next_list_id_;
    worker_->submit_build({.request = picture_request,
                           .colour_mode = cell_color_mode_,
                           .tcl_selection = {},
                           .list_id = requested_list_id_});
    picture_->update();
    return;
  }
  const DisplayRequest request = display_request(DisplayParts::All);
  // Reuse the storage of the previous list unless the render thread still holds it.
  DisplayList recycled;
  // A count of one means that only the canvas holds the list. With any other holder, moving the
  // contents out would pull them from under a render in progress.
  if (list_ && list_.use_count() == 1) {
    recycled = std::move(*list_);
  }
  list_.reset();
  list_ = std::make_shared<DisplayList>(build_display_list(request, std::move(recycled)));
  // Drawing here settles all earlier requests: a list still on its way has a smaller id and
  // accept_list drops it.
  list_id_ = requested_list_id_ = ++next_list_id_;
  if (list_->draw_cost > static_cast<double>(background_threshold_)) {
    // A big list gets its grid on the worker; a click before it arrives builds one.
    worker_->submit_grid(list_, list_id_, std::move(grid_));
    grid_.reset();
  } else {
    if (!grid_) {
      grid_ = std::make_unique<PickGrid>();
    }
    grid_->rebuild(*list_);
    grid_list_id_ = list_id_;
  }
  request_frame();
  picture_->update();
}

void DefCanvas::accept_list(BuiltList built) {
  // With list 4 shown and builds 5 and 6 requested, 5 is shown when it comes and 6 replaces it. A
  // load that meanwhile moved list_id_ on to 7 turns both away.
  if (built.list_id <= list_id_ || built.list_id > requested_list_id_) {
    return;  // older than the list shown, or of a design since replaced
  }
  list_ = std::move(built.list);
  grid_ = std::move(built.grid);
  // The list and the grid come as a pair, so both ids move together and no click has to build a
  // grid.
  list_id_ = grid_list_id_ = built.list_id;
  request_frame();
  picture_->update();
}

void DefCanvas::redraw_rulers() {
  ++ruler_redraws_;
  if (!data_) {
    hruler_->set_ticks({});
    vruler_->set_ticks({});
    return;
  }
  RulerMarks marks = ruler_marks(view_, canvas_size(), units());
  hruler_->set_ticks(std::move(marks.horizontal));
  vruler_->set_ticks(std::move(marks.vertical));
}

void DefCanvas::update_zoom_label() {
  zoom_label_->setText(QString::fromStdString(zoom_label(view_.scale, base_scale_)));
}

// Mounts the side panel while anything is selected and removes it otherwise. It acts only on a
// change, so calling it on every redraw is cheap.
void DefCanvas::update_side_panel_visibility() {
  const bool wanted = selected_ != nullptr || selected_cell_ != nullptr;
  const bool mounted = side_panel_mounted();
  if (wanted && !mounted) {
    hsplit_->insertWidget(0, side_panel_);
    // The panel now holds place 0 and the canvas frame place 1. These factors give extra width to
    // the picture and leave the panel as it is.
    hsplit_->setStretchFactor(0, 0);
    hsplit_->setStretchFactor(1, 1);
    side_panel_->show();
    settle_layout();
  } else if (!wanted && mounted) {
    side_panel_->hide();
    // The parent is what side_panel_mounted tests, so hiding alone would leave the panel counted
    // as mounted.
    side_panel_->setParent(this);
    settle_layout();
  }
}

// Qt would otherwise lay the widgets out later, and a fit made straight after would use the old
// picture width. A canvas not yet on screen has no layout worth forcing.
void DefCanvas::settle_layout() {
  if (isVisible()) {
    hsplit_->refresh();
    canvas_frame_->layout()->activate();
  }
}

CollapsibleSection* DefCanvas::feedthrough_section() const {
  return panel_->feedthrough_section();
}
CollapsibleSection* DefCanvas::cell_section() const { return panel_->cell_section(); }
const std::vector<QLabel*>& DefCanvas::feedthrough_lines() const {
  return panel_->feedthrough_lines();
}
const std::vector<QLabel*>& DefCanvas::cell_lines() const { return panel_->cell_lines(); }
const std::vector<QPushButton*>& DefCanvas::chain_chips() const {
  return panel_->chain_chips();
}
QPushButton* DefCanvas::prev_button() const { return panel_->prev_button(); }
QPushButton* DefCanvas::next_flop_button() const { return panel_->next_flop_button(); }
QPushButton* DefCanvas::next_button() const { return panel_->next_button(); }
QPushButton* DefCanvas::clear_button() const { return panel_->clear_button(); }

bool DefCanvas::side_panel_mounted() const {
  return side_panel_->parentWidget() == hsplit_;
}

void DefCanvas::on_press(double x, double y) {
  if (data_) {
    gesture_.press(x, y);
  }
}

void DefCanvas::on_motion(double x, double y, bool left_down) {
  if (!data_) {
    return;
  }
  // The gesture decides when a movement counts as a drag and gives the step to pan by; until then
  // the view stays still.
  if (left_down && gesture_.active()) {
    if (const std::optional<RealPoint> step = gesture_.motion(x, y)) {
      pan_by(step->x, step->y);
    }
  }
  // Worked out after the pan, so it shows the design position now under the pointer.
  readout_->setText(QString::fromStdString(cursor_readout(view_, x, y, units())));
  readout_->adjustSize();
  const CanvasSize size = canvas_size();
  // While a button is held, Qt goes on reporting positions outside the picture, even negative
  // ones. The marker is removed for these instead of being drawn at the wrong place.
  hruler_->set_cursor(x >= 0.0 && x <= size.width ? std::optional<double>(x)
                                                  : std::nullopt);
  vruler_->set_cursor(y >= 0.0 && y <= size.height ? std::optional<double>(y)
                                                   : std::nullopt);
}

void DefCanvas::on_release(double x, double y) {
  // release must be called for every press, since it ends the gesture; its result says whether the
  // press counts as a click.
  if (data_ && gesture_.release()) {
    on_click(x, y);
  }
}

PickResult DefCanvas::pick(double x, double y) {
  if (!data_ || !list_) {
    return {};
  }
  // A grid answers only for the list it was built from, and the ids tell whether they match. For a
  // large list the worker's grid may still be on its way, so the click builds one here instead of
  // waiting.
  if (!grid_ || grid_list_id_ != list_id_) {
    grid_ = std::make_unique<PickGrid>(*list_);
    grid_list_id_ = list_id_;
  }
  return pick_at(*list_, *grid_, view_, x, y);
}

void DefCanvas::accept_grid(BuiltGrid built) {
  // If a click has already built the grid for this list, the ids are equal and the worker's copy
  // is dropped. A grid for any other list is dropped too.
  if (built.list_id == list_id_ && grid_list_id_ != list_id_) {
    grid_ = std::move(built.grid);
    grid_list_id_ = built.list_id;
  }
}

// A negative index means no hit. A feedthrough wins over a cell at the same point, cells count
// only while they are shown, and a click on empty ground keeps the selection.
void DefCanvas::on_click(double x, double y) {
  const PickResult picked = pick(x, y);
  if (picked.ft >= 0) {
    select_feedthrough(&data_->feedthroughs[static_cast<std::size_t>(picked.ft)]);
  } else if (picked.cell >= 0 && show_.cells) {
    select_cell(&data_->components[static_cast<std::size_t>(picked.cell)]);
  }
}

void DefCanvas::on_wheel(double x, double y, int delta) {
  if (!data_ || delta == 0) {
    return;
  }
  // Only the sign counts: a delta of 30 zooms by the same factor as one of 120.
  zoom_at(x, y, delta > 0 ? WHEEL_ZOOM_IN : WHEEL_ZOOM_OUT);
}

void DefCanvas::on_leave() {
  readout_->setText(QString::fromUtf8(NO_READOUT.data(), NO_READOUT.size()));
  readout_->adjustSize();
  hruler_->set_cursor(std::nullopt);
  vruler_->set_cursor(std::nullopt);
}

void DefCanvas::on_picture_resized() {
  if (data_ && fitted_) {
    // A fitted view stays fitted: the die fills the new size.
    fit_view();
    redraw_dynamic();
    return;
  }
  // The view itself stays as it was, but a larger picture needs ticks further out and may reach
  // past the edge of the cached image.
  redraw_rulers();
  request_frame();
}

// Tells whether the cached image can be shown as it is: same list, same scale, and large enough to
// cover the picture after any pan since it was drawn.
bool DefCanvas::frame_current() const {
  if (requested_list_id_ != list_id_) {
    return false;  // a list is being built
  }
  if (!list_) {
    // With no list there is nothing to render, so wait_for_frame ends at once.
    return true;
  }
  if (frame_.image.isNull() || frame_.list_id != list_id_ ||
      frame_.view.scale != view_.scale) {
    return false;
  }
  // Moves the rendered area by the pan since the frame. With a width of 800 it spans -200 to 1000:
  // a shift of 150 gives -50 to 1150 and still covers the picture, while 250 gives 50 to 1250 and
  // leaves a gap on the left.
  const QRectF covered =
      QRectF(frame_.area)
          .translated(view_.ox - frame_.view.ox, view_.oy - frame_.view.oy);
  return covered.contains(QRectF(0.0, 0.0, picture_->width(), picture_->height()));
}

void DefCanvas::request_frame() {
  if (!list_ || frame_current()) {
    return;
  }
  const CanvasSize size = canvas_size();
  const int w = static_cast<int>(std::ceil(size.width));
  const int h = static_cast<int>(std::ceil(size.height));
  // A canvas of 800 by 600 gets an area that starts at (-200, -150) and measures 1200 by 900.
  const QRect area(-w / FRAME_MARGIN_DIVISOR, -h / FRAME_MARGIN_DIVISOR,
                   w + 2 * (w / FRAME_MARGIN_DIVISOR),
                   h + 2 * (h / FRAME_MARGIN_DIVISOR));
  // A cheap list is rendered right here, so the next paint already has the exact frame.
  if (list_->draw_cost <= static_cast<double>(background_threshold_)) {
    frame_ = {render_picture(*list_, view_, area), view_, area, list_id_};
    picture_->update();
    return;
  }
  // Compared before the two fields are overwritten. A pan of the same list at the same scale
  // passes false to the worker; a new list or scale passes true.
  const bool same_picture =
      submitted_list_id_ == list_id_ && submitted_scale_ == view_.scale;
  submitted_list_id_ = list_id_;
  submitted_scale_ = view_.scale;
  worker_->submit({list_, list_id_, view_, area}, !same_picture);
}

void DefCanvas::accept_frame(RenderedFrame frame) {
  // A frame of the current list is kept even if the scale has changed since, because paint_picture
  // can stretch it until the exact one arrives.
  if (frame.list_id != list_id_) {
    return;  // drawn from a list that has since been replaced
  }
  frame_ = std::move(frame);
  picture_->update();
  // The view may have moved while the worker was drawing. This asks for another frame if so, and
  // does nothing once the frame fits.
  request_frame();
}

// Runs the event loop until the frame fits the view. It gives up after FRAME_WAIT_LIMIT_MS without
// saying so, so a return alone does not prove that the frame is there.
void DefCanvas::wait_for_frame() {
  QElapsedTimer timer;
  timer.start();
  request_frame();
  while (!frame_current() && timer.elapsed() < FRAME_WAIT_LIMIT_MS) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!frame_current() && !worker_->busy()) {
      // An idle worker may have left its result in the queue. Delivering it first avoids asking
      // again for a frame that has already been drawn.
      QCoreApplication::sendPostedEvents(this);
      request_frame();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void DefCanvas::paint_picture(QPainter& painter, const QRect& exposed) {
  painter.fillRect(exposed, Qt::white);
  if (!data_) {
    // Before the first load the picture says what to do.
    painter.setPen(QColor(QString::fromLatin1(EMPTY_TEXT_COLOUR)));
    painter.setFont(label_font(10));
    // Centred by hand at a fixed width: on a picture 800 px wide the box starts at x 190.
    const QRectF box((picture_->width() - EMPTY_TEXT_WIDTH) / 2.0, 0.0, EMPTY_TEXT_WIDTH,
                     picture_->height());
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap,
                     QString::fromUtf8(EMPTY_CANVAS_TEXT.data(),
                                       static_cast<qsizetype>(EMPTY_CANVAS_TEXT.size())));
    return;
  }
  if (!frame_.image.isNull()) {
    // Maps the view the frame was drawn for to the current one, which makes a pan an offset and a
    // zoom a scale k.
    const ViewMapping mapping = view_mapping(frame_.view, view_);
    const RealPoint corner = mapping.apply({static_cast<double>(frame_.area.left()),
                                            static_cast<double>(frame_.area.top())});
    if (mapping.k == 1.0) {
      // At the same scale the corner is rounded to whole pixels, so the image is copied without
      // being blurred by resampling.
      painter.drawImage(QPointF(std::round(corner.x), std::round(corner.y)),
                        frame_.image);
    } else {
      // A zoom before the exact frame is ready: the cached picture, scaled.
      painter.drawImage(QRectF(corner.x, corner.y, frame_.area.width() * mapping.k,
                               frame_.area.height() * mapping.k),
                        frame_.image);
    }
  }
  // Overlays are not part of the cached image. Painting them afresh each time keeps them sharp and
  // in place while the frame below is still stretched.
  if (!overlays_.items.empty()) {
    painter.setRenderHint(QPainter::Antialiasing);
    paint_display_items(painter, overlays_, overlays_.overlay_begin,
                        overlays_.items.size(), view_mapping(overlays_.view, view_),
                        QRectF(picture_->rect()));
  }
}

// Needed after each change of the frame's size, from eventFilter, and after a load, which can
// change the legend. Positions are in frame coordinates, so the legend is moved down by the
// ruler's height.
void DefCanvas::place_floating_boxes() {
  zoom_box_->adjustSize();
  zoom_box_->move(canvas_frame_->width() - ZOOM_BOX_INSET - zoom_box_->width(),
                  canvas_frame_->height() - ZOOM_BOX_INSET - zoom_box_->height());
  zoom_box_->raise();
  legend_->move(canvas_frame_->width() - LEGEND_INSET - legend_->width(),
                static_cast<int>(RULER_HEIGHT_PX) + LEGEND_INSET);
  // On a narrow picture the legend would hide too much of it.
  legend_->setVisible(data_ != nullptr &&
                      canvas_frame_->width() >= LEGEND_ROOM_FACTOR * legend_->width());
  legend_->raise();
}

// Returns whether the key was used; keyPressEvent passes on the others. Ctrl+F and Escape work
// without a design and are tested before the check that turns away every other Ctrl combination.
bool DefCanvas::on_key(int key, Qt::KeyboardModifiers modifiers) {
  const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
  const bool shift = (modifiers & Qt::ShiftModifier) != 0;
  if (key == Qt::Key_F && ctrl) {
    if (strip_ != nullptr) {
      strip_->search_field()->setFocus(Qt::ShortcutFocusReason);
      strip_->search_field()->selectAll();
    }
    return true;
  }
  if (key == Qt::Key_Escape) {
    clear_selection();
    return true;
  }
  if (!data_ || ctrl) {
    return false;
  }
  const CanvasSize size = canvas_size();
  const double step_x = size.width * ARROW_PAN_SHARE;
  const double step_y = size.height * ARROW_PAN_SHARE;
  switch (key) {
    case Qt::Key_F:
    case Qt::Key_Home:
      // Fits the view but keeps the selection, unlike the Fit button.
      fit_view();
      full_redraw();
      return true;
    case Qt::Key_Left:
      pan_by(step_x, 0.0);  // the view moves left: the picture moves right
      return true;
    case Qt::Key_Right:
      pan_by(-step_x, 0.0);
      return true;
    case Qt::Key_Up:
      pan_by(0.0, step_y);
      return true;
    case Qt::Key_Down:
      pan_by(0.0, -step_y);
      return true;
    case Qt::Key_Z:
      zoom_at(size.width / 2.0, size.height / 2.0,
              shift ? BUTTON_ZOOM_OUT : BUTTON_ZOOM_IN);
      return true;
    case Qt::Key_Plus:
    // On many keyboards plus is Shift with the equals key, so the unshifted key zooms in as well;
    // underscore below likewise stands in for minus.
    case Qt::Key_Equal:
      zoom_at(size.width / 2.0, size.height / 2.0, BUTTON_ZOOM_IN);
      return true;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      zoom_at(size.width / 2.0, size.height / 2.0, BUTTON_ZOOM_OUT);
      return true;
    default:
      return false;
  }
}

void DefCanvas::on_middle_press(double x, double y) { middle_at_ = RealPoint{x, y}; }

void DefCanvas::on_middle_motion(double x, double y) {
  // Without a press on the picture there is no point to measure from, so the motion is ignored.
  if (!middle_at_) {
    return;
  }
  const RealPoint last = *middle_at_;
  middle_at_ = RealPoint{x, y};
  // Each motion pans by the step since the last one, with no minimum distance, so the picture
  // follows the pointer from the first pixel.
  pan_by(x - last.x, y - last.y);
}

void DefCanvas::showEvent(QShowEvent* event) {
  run_guarded([&] {
    QWidget::showEvent(event);
    // Done on the first show only, so that hiding and showing the canvas again keeps a split the
    // user has dragged.
    if (!split_sized_) {
      // The picture takes three parts of the height, the console one.
      split_sized_ = true;
      // The splitter may not have been laid out yet and then reports too small a height, so the
      // larger of the two is used.
      const int total = std::max(vsplit_->height(), height());
      vsplit_->setSizes({total * PICTURE_WEIGHT / (PICTURE_WEIGHT + CONSOLE_WEIGHT),
                         total * CONSOLE_WEIGHT / (PICTURE_WEIGHT + CONSOLE_WEIGHT)});
    }
  });
}

bool DefCanvas::eventFilter(QObject* watched, QEvent* event) {
  return run_guarded_or(true, [&]() -> bool {
    // The frame is watched and not the picture, because the floating boxes are placed by the
    // frame's size. The event still goes on to the base class, so the frame handles its resize as
    // usual.
    if (watched == canvas_frame_ && event->type() == QEvent::Resize) {
      place_floating_boxes();
    }
    return QWidget::eventFilter(watched, event);
  });
}

}  // namespace tavrin::gui
