#pragma once

#include <QFrame>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/canvas_render.h"
#include "viewer/canvas_view.h"
#include "viewer/display_list.h"
#include "viewer/object_refs.h"
#include "viewer/viewer_data.h"

class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTimer;

namespace tavrin::gui {

class CollapsibleSection;

class CanvasLegend;
class InspectionPanel;
class ControlStrip;
class DefCanvas;

// The main picture of the viewer: paints the cached picture and the overlays, and
// passes mouse events to its DefCanvas.
class CanvasPicture : public QWidget {
 public:
  explicit CanvasPicture(DefCanvas& canvas);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  DefCanvas& canvas_;
};

// One ruler: ticks with their labels and the cursor line, in microns.
class CanvasRuler : public QWidget {
 public:
  CanvasRuler(QWidget* parent, Qt::Orientation orientation);

  void set_ticks(std::vector<RulerTick> ticks);
  // The cursor line at this position along the ruler, or none.
  void set_cursor(std::optional<double> pos);
  const std::vector<RulerTick>& ticks() const { return ticks_; }
  std::optional<double> cursor() const { return cursor_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::Orientation orientation_;
  std::vector<RulerTick> ticks_{};
  std::optional<double> cursor_{};
};

// A loaded design with the look-up maps and the cell-type index built over it, ready to
// be swapped into a canvas. The maps point into *data, which therefore must not change.
struct PreparedDesign {
  std::unique_ptr<ViewerData> data{};
  ViewerMaps maps{};
  CellTypeIndex types{};
};

// Builds the maps and the cell-type index of `data`. Touches no widget, so it may run
// on any thread (a big design is prepared on a worker; the UI thread only swaps it in).
PreparedDesign prepare_design(ViewerData data);

// The interactive picture of one placed and/or routed design: die, standard cells,
// feedthroughs with their violations, the selection and the console selection; pan,
// zoom, fit, rulers in microns and the coordinate readout; the console pane below.
// What is drawn comes from a display list built by each redraw; pan and zoom only
// change the view it is shown through. The picture is rendered into a cached image
// (on a background thread for big designs) and overlays are painted over it.
class DefCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit DefCanvas(QWidget* parent = nullptr);
  ~DefCanvas() override;

  // Shows a loaded design: rebuilds the look-up maps, clears both selections, switches
  // the three highlights on, fits the die and redraws. Other display flags and the
  // colour mode are kept.
  void load_data(ViewerData data);
  // As load_data, with the maps already built (see prepare_design); `design.data` must
  // not be null. The design it replaces is freed on the render thread.
  void load_prepared(PreparedDesign design);
  // Reads and loads a viewer data file. Throws ViewerDataError (a missing required
  // field, bad JSON, an unreadable file) before anything changes: the previous design
  // stays on screen.
  void load_data_file(const std::string& path);
  // Puts the console widget into the pane below the picture, in place of the
  // placeholder; the canvas takes ownership.
  void set_console(QWidget* console);
  // Called at the end of each successful load (the console's "design loaded" line),
  // before data_loaded() is emitted.
  void set_on_data_loaded(std::function<void()> on_loaded);
  // How the context menu runs a console command, as if typed at the prompt; called
  // before command_requested() is emitted.
  void set_run_command(std::function<void(const std::string&)> run_command);
  // Adds a function called at the end of each successful load, before the one of
  // set_on_data_loaded; listeners run in the order they were added.
  void add_load_listener(std::function<void()> listener);
  // Builds the control strip (DESIGN, SEARCH FEEDTHROUGH, HIGHLIGHT PROBLEMS, DISPLAY)
  // into `frame` (added to its layout, or given one) and returns it; it lives inside
  // the frame. Call once, before the first load. Defined with ControlStrip.
  ControlStrip* build_top_controls(QWidget* frame);

  // The loaded design and its maps, for the console; null before the first load.
  const ViewerData* data() const { return data_.get(); }
  const ViewerMaps& maps() const { return maps_; }

  // Display state.
  const DisplayFlags& display_flags() const { return show_; }
  void set_display_flags(const DisplayFlags& flags);
  const std::string& cell_color_mode() const { return cell_color_mode_; }
  void set_cell_color_mode(const std::string& mode);

  // Selection.
  const ViewerFeedthrough* selected() const { return selected_; }
  const ViewerCell* selected_cell() const { return selected_cell_; }
  std::size_t chain_index() const { return chain_index_; }
  const std::vector<std::string>& tcl_selection() const { return tcl_selection_; }
  // The console's view of the selection (effective_selection).
  std::vector<std::string> get_tcl_selection() const;
  // Stores the references without repeats, in order, and redraws.
  void set_tcl_selection(const std::vector<std::string>& refs);
  // Selects the feedthrough a reference belongs to, if any.
  void select_feedthrough_by_ref(std::string_view ref);
  // Selects a feedthrough (one of data()'s entries): fits the view to it and redraws.
  void select_feedthrough(const ViewerFeedthrough* ft);
  // Selects the feedthrough with this id; false (and nothing changes) when there is none.
  bool select_feedthrough_by_id(std::string_view id);
  // Selects a cell (a component or relay-chain entry of data()) and redraws.
  void select_cell(const ViewerCell* cell);
  // Clears the click selection (the console selection stays) and redraws.
  void clear_selection();
  // Goes to item `index` of the selected feedthrough's chain (clamped): a relay cell
  // becomes the selected cell and the view centres on it; IN and OUT centre on the pin.
  void apply_seq_index(std::size_t index);
  void chain_prev();
  void chain_next();
  void chain_next_flop();
  // The SELECTED CELL chain line: opens the chain the cell sits on at the cell's chip.
  void on_cell_of_click();

  // View operations.
  const ViewTransform& view() const { return view_; }
  std::optional<double> base_scale() const { return base_scale_; }
  CanvasSize canvas_size() const;
  void fit_view();
  void fit_to_feedthrough(const ViewerFeedthrough& ft);
  void center_on_point(double x, double y);
  void zoom_at(double sx, double sy, double factor);
  void pan_by(double dx, double dy);
  // The "Fit" button: clears both selections, fits the die and redraws.
  void reset_view();
  void full_redraw();
  void redraw_dynamic();
  void redraw_rulers();

  // Mouse handling of the picture, in picture pixels.
  void on_press(double x, double y);
  void on_motion(double x, double y, bool left_down);
  void on_release(double x, double y);
  void on_wheel(double x, double y, int delta);
  void on_leave();
  void on_picture_resized();
  // A key on the picture (see KEY_BINDINGS); false when it is not one of them.
  bool on_key(int key, Qt::KeyboardModifiers modifiers);
  // Middle-button drag: pans, never clicks.
  void on_middle_press(double x, double y);
  void on_middle_motion(double x, double y);
  void on_middle_release() { middle_at_.reset(); }
  void on_click(double x, double y);
  // A right click: the context menu of the object under the point, at `global`.
  void on_right_click(double x, double y, const QPoint& global);
  // What a left click at this picture point would pick.
  PickResult pick(double x, double y);

  // Paints the picture: the cached image through the current view, then the overlays.
  void paint_picture(QPainter& painter, const QRect& exposed);
  // Blocks until the cached picture matches the current view (tests and screenshots).
  void wait_for_frame();
  // Pictures that cost more than this to paint (DisplayList::draw_cost) render on the
  // background thread, and their pick grids are built there.
  void set_background_render_threshold(std::size_t cost) { background_threshold_ = cost; }
  // Redraws estimated to build more items than this (estimated_item_count) build their
  // display list on the background thread; the picture shown meanwhile is the last one,
  // through the current view, with the overlays already up to date.
  void set_background_build_threshold(std::size_t items) { build_threshold_ = items; }
  // How long after the last pan or zoom step the picture is drawn afresh at the new
  // view (pin labels, line widths and dots at their nominal size).
  static constexpr int SETTLE_MS = 180;
  // Runs `task` on the render thread (tests: a failure there reaches the crash guard).
  void post_to_render_thread(std::function<void()> task);

  // Parts, for tests.
  const DisplayList* display_list() const { return list_.get(); }
  // The selection overlays as drawn at the current view.
  const DisplayList& overlay_list() const { return overlays_; }
  // Whether the view is the fit of the whole die (a resize then fits again).
  bool fitted() const { return fitted_; }
  CanvasPicture* picture() const { return picture_; }
  CanvasRuler* horizontal_ruler() const { return hruler_; }
  CanvasRuler* vertical_ruler() const { return vruler_; }
  QLabel* zoom_label_widget() const { return zoom_label_; }
  QLabel* readout() const { return readout_; }
  CanvasLegend* legend() const { return legend_; }
  ControlStrip* control_strip() const { return strip_; }
  QPushButton* zoom_in_button() const { return zoom_in_; }
  QPushButton* zoom_out_button() const { return zoom_out_; }
  QPushButton* fit_button() const { return fit_; }
  QWidget* zoom_box() const { return zoom_box_; }
  QSplitter* vertical_splitter() const { return vsplit_; }
  QSplitter* horizontal_splitter() const { return hsplit_; }
  QFrame* side_panel() const { return side_panel_; }
  InspectionPanel* inspection_panel() const { return panel_; }
  CollapsibleSection* feedthrough_section() const;
  CollapsibleSection* cell_section() const;
  // The SELECTED FEEDTHROUGH lines: title, entry, exit, distance, deviation, reversals,
  // chain caption; and the SELECTED CELL lines: title, type, role, position, size, chain.
  const std::vector<QLabel*>& feedthrough_lines() const;
  const std::vector<QLabel*>& cell_lines() const;
  const std::vector<QPushButton*>& chain_chips() const;
  QPushButton* prev_button() const;
  QPushButton* next_flop_button() const;
  QPushButton* next_button() const;
  QPushButton* clear_button() const;
  bool side_panel_mounted() const;
  QWidget* console_pane() const { return console_; }
  // The context menu last opened, while it exists.
  QMenu* context_menu() const;
  // How many display lists and ruler sets have been built.
  std::size_t list_builds() const { return list_builds_; }
  std::size_t ruler_redraws() const { return ruler_redraws_; }
  bool frame_current() const;

 signals:
  // A design was loaded (the highlights are on again, the selection is empty).
  void data_loaded();
  // A context menu entry asks the console to run this command.
  void command_requested(const QString& command);
  // The display flags or the colour mode changed.
  void display_changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void update_ft_panel();
  void clear_ft_panel();
  void update_cell_panel();
  void clear_cell_panel();
  void rebuild_chain_row();
  void update_side_panel_visibility();
  // Lays the picture out at once after the side panel came or went.
  void settle_layout();
  void update_zoom_label();
  void place_floating_boxes();
  void view_changed();
  void request_frame();
  void accept_frame(RenderedFrame frame);
  void accept_grid(BuiltGrid built);
  void accept_list(BuiltList built);
  DisplayRequest display_request(DisplayParts parts) const;
  void rebuild_overlays();
  void on_settled();
  long long units() const;

  std::unique_ptr<ViewerData> data_;
  ViewerMaps maps_;
  CellTypeIndex types_;
  ViewTransform view_{};
  std::optional<double> base_scale_{};
  DisplayFlags show_{};
  std::string cell_color_mode_ = "uniform";
  const ViewerFeedthrough* selected_ = nullptr;
  const ViewerCell* selected_cell_ = nullptr;
  std::size_t chain_index_ = 0;
  std::vector<std::string> tcl_selection_;
  DragGesture gesture_;
  std::function<void()> on_loaded_;
  std::vector<std::function<void()>> load_listeners_;
  std::function<void(const std::string&)> run_command_;
  QMenu* context_menu_ = nullptr;

  std::shared_ptr<DisplayList> list_;  // shared with the render thread, read-only
  std::unique_ptr<PickGrid> grid_;
  std::uint64_t grid_list_id_ = 0;       // the list the grid was built for
  std::uint64_t list_id_ = 0;            // the list shown (list_)
  std::uint64_t requested_list_id_ = 0;  // the newest list asked for
  std::uint64_t next_list_id_ = 0;
  DisplayList overlays_;
  RenderedFrame frame_;
  std::uint64_t submitted_list_id_ = 0;  // the last job handed to the worker
  double submitted_scale_ = 0.0;
  std::size_t background_threshold_ = 20000;
  std::size_t build_threshold_ = 50000;
  bool fitted_ = false;
  QTimer* settle_timer_ = nullptr;
  std::unique_ptr<RenderWorker> worker_;
  std::size_t list_builds_ = 0;
  std::size_t ruler_redraws_ = 0;

  QSplitter* vsplit_ = nullptr;
  QSplitter* hsplit_ = nullptr;
  QFrame* side_panel_ = nullptr;  // the inspection panel
  InspectionPanel* panel_ = nullptr;
  QWidget* canvas_frame_ = nullptr;
  CanvasPicture* picture_ = nullptr;
  CanvasRuler* hruler_ = nullptr;
  CanvasRuler* vruler_ = nullptr;
  QWidget* zoom_box_ = nullptr;
  QPushButton* zoom_in_ = nullptr;
  QPushButton* zoom_out_ = nullptr;
  QLabel* zoom_label_ = nullptr;
  QPushButton* fit_ = nullptr;
  QLabel* readout_ = nullptr;
  CanvasLegend* legend_ = nullptr;
  ControlStrip* strip_ = nullptr;
  std::optional<RealPoint> middle_at_{};
  QWidget* console_ = nullptr;
  bool split_sized_ = false;
};

}  // namespace tavrin::gui
