/*
 * Drives a live canvas widget through synthetic mouse, wheel and button input and compares the
 * resulting view, display list, rulers, selection and console commands with hand-computed values.
 * The shared harness pins the picture to 900 x 700 pixels, so a fitted die lands on known pixels
 * and the tests can work with literal coordinates. Tests load a design first, then act, then read
 * state back from the canvas. Work left to the event loop or to the worker has to be awaited with
 * a QTRY macro or wait_for_frame() before it is checked. The file's own test data and an in-memory
 * design with relay chains supply the input.
 */
#include "gui/def_canvas.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>
#include <fstream>

#include "console/console_core.h"
#include "console/def_commands.h"
#include "gui/def_viewer_host.h"
#include "gui_tests.h"

namespace tavrin::gui {

namespace {

// Compared character by character, so the run of spaces matters. It is expected before a load and
// again once the pointer leaves the picture.
const QString NO_READOUT_TEXT = QStringLiteral("X: --          Y: --");

// The viewer data file of the tests: a 100 x 50 um die at 2000 DBU per micron with two
// feedthroughs, one of them routed.
std::string small_viewer_file() {
  return std::string(TAVRIN_TEST_DATA) + "/viewer_small.json";
}

// A canvas whose picture is exactly 900 x 700 pixels, shown.
struct CanvasHarness {
  // The canvas is made larger than the picture so that rulers, splitters and console fit around
  // it. Changing 900 x 700 would invalidate the literal positions below: the small die is 200000
  // DBU wide and fits at 820 / 200000 = 0.0041 pixels per DBU.
  CanvasHarness() {
    canvas.picture()->setFixedSize(900, 700);
    canvas.resize(1100, 1100);
    canvas.show();
    QTest::qWait(20);  // lets the layout settle
  }

  // `button` is the button that caused the event and `buttons` the set held down after it. A press
  // therefore carries the left button in both, a move has no causing button, and a release reports
  // none still held. sendEvent() delivers synchronously, so the effect on the canvas can be
  // checked on the next line.
  void mouse(QEvent::Type type,
             QPointF at,
             Qt::MouseButton button,
             Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, canvas.picture()->mapToGlobal(at), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(canvas.picture(), &event);
  }
  void press(QPointF at) {
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  }
  // Differs from hover() only in the held button, which is what makes a move pan the view instead
  // of just updating the readout.
  void drag_to(QPointF at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
  void hover(QPointF at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
  void release(QPointF at) {
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  }
  // `delta` is Qt's angle delta in eighths of a degree, so 120 is one notch of an ordinary wheel.
  // The pixel delta stays null, as with a plain mouse.
  void wheel(QPointF at, int delta) {
    QWheelEvent event(at, canvas.picture()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas.picture(), &event);
  }

  // Owned by value: references and pointers a test takes from the canvas are good only while its
  // harness is in scope.
  DefCanvas canvas;
};

}  // namespace

void DefCanvasTest::layout_of_the_canvas() {
  CanvasHarness h;
  DefCanvas& c = h.canvas;
  QCOMPARE(c.vertical_splitter()->orientation(), Qt::Vertical);
  QCOMPARE(c.vertical_splitter()->count(), 2);
  QCOMPARE(c.vertical_splitter()->widget(1), c.console_pane());
  // With nothing selected the horizontal splitter holds one widget. Mounting the side panel
  // inserts it at index 0.
  QCOMPARE(c.horizontal_splitter()->count(), 1);
  QVERIFY(!c.side_panel_mounted());
  QCOMPARE(c.horizontal_ruler()->height(), 22);
  QCOMPARE(c.vertical_ruler()->width(), 54);
  QCOMPARE(c.zoom_in_button()->text(), QStringLiteral("+"));
  QCOMPARE(c.zoom_out_button()->text(), QStringLiteral("\u2212"));
  QCOMPARE(c.fit_button()->text(), QStringLiteral("Fit"));
  QCOMPARE(c.zoom_label_widget()->text(), QStringLiteral("--"));
  QCOMPARE(c.readout()->text(), NO_READOUT_TEXT);
  QCOMPARE(c.readout()->pos(), QPoint(4, 4));
  // The zoom box sits 14 pixels in from the bottom-right corner of the canvas frame.
  QWidget* frame = c.zoom_box()->parentWidget();
  // QRect::bottomRight() is the last pixel inside the rectangle, one short of x + width, hence the
  // added (1, 1). In a frame 900 wide the box's right() is 885, and 885 + 1 equals 900 - 14.
  QCOMPARE(c.zoom_box()->geometry().bottomRight() + QPoint(1, 1),
           QPoint(frame->width() - 14, frame->height() - 14));
  // The console placeholder gives way to the console widget.
  auto* console = new QLabel(QStringLiteral("console"));
  c.set_console(console);
  QCOMPARE(c.vertical_splitter()->widget(1), console);
  QCOMPARE(c.console_pane(), console);
}

// Runs each kind of input against a canvas without data: wheel, drag, click, hover and the zoom
// and fit buttons. None may move the view, create ticks or change the texts, because there is no
// die to give coordinates a meaning.
void DefCanvasTest::everything_is_inert_before_the_first_load() {
  CanvasHarness h;
  DefCanvas& c = h.canvas;
  const ViewTransform before = c.view();
  h.wheel({100, 100}, 120);
  h.press({100, 100});
  h.drag_to({150, 150});
  h.release({150, 150});
  h.press({200, 200});
  h.release({200, 200});
  h.hover({300, 300});
  QTest::mouseClick(c.zoom_in_button(), Qt::LeftButton);
  QTest::mouseClick(c.fit_button(), Qt::LeftButton);
  QCOMPARE(c.view().scale, before.scale);
  QCOMPARE(c.view().ox, before.ox);
  QVERIFY(c.display_list() == nullptr);
  QVERIFY(c.horizontal_ruler()->ticks().empty());
  QVERIFY(c.vertical_ruler()->ticks().empty());
  QVERIFY(!c.horizontal_ruler()->cursor().has_value());
  QCOMPARE(c.readout()->text(), NO_READOUT_TEXT);
  QCOMPARE(c.zoom_label_widget()->text(), QStringLiteral("--"));
}

void DefCanvasTest::load_fits_the_die_and_draws() {
  CanvasHarness h;
  DefCanvas& c = h.canvas;
  int loaded = 0;
  int signalled = 0;
  // The plain callback and the Qt signal are counted separately, since each has to fire exactly
  // once for a load.
  c.set_on_data_loaded([&loaded] { ++loaded; });
  QObject::connect(&c, &DefCanvas::data_loaded, [&signalled] { ++signalled; });
  c.load_data_file(small_viewer_file());
  QCOMPARE(loaded, 1);
  QCOMPARE(signalled, 1);
  QCOMPARE(c.zoom_label_widget()->text(), QStringLiteral("100%"));
  const DisplayList* list = c.display_list();
  QVERIFY(list != nullptr);
  const DisplayItem& die = list->items.front();
  QCOMPARE(die.kind, ItemKind::Die);
  // The die is 200000 x 100000 DBU. At 0.0041 pixels per DBU it covers 820 x 410 pixels, and
  // centring that in 900 x 700 leaves 40 pixels left and right and 145 above and below.
  QCOMPARE(die.x0, 40.0);
  QCOMPARE(die.y0, 145.0);
  QCOMPARE(die.x1, 860.0);
  QCOMPARE(die.y1, 555.0);
  std::vector<std::string> labels;
  for (const RulerTick& tick : c.horizontal_ruler()->ticks()) {
    labels.push_back(tick.label);
  }
  // One micron is 8.2 pixels here, so labels 20 um apart stand 164 pixels apart. The 40-pixel
  // margins are too narrow to show another tick at -20 or 120.
  QCOMPARE(labels, (std::vector<std::string>{"0", "20", "40", "60", "80", "100"}));
  QVERIFY(c.display_flags().close && c.display_flags().dev &&
          c.display_flags().backtrack);
  c.wait_for_frame();
  QVERIFY(c.frame_current());
  // The picture shows the die outline at its place.
  const QImage shot = c.picture()->grab().toImage();
  // Samples the middle of the die's edge at y = 145, the y0 checked above. wait_for_frame() has to
  // come first, or the grab could show an older frame.
  QCOMPARE(shot.pixelColor(450, 145).name(), QStringLiteral("#334155"));

  // A second load keeps the display flags but switches the highlights on again.
  DisplayFlags flags = c.display_flags();
  flags.cells = true;
  flags.close = false;
  c.set_display_flags(flags);
  c.set_cell_color_mode("cell_type");
  c.load_data_file(small_viewer_file());
  QCOMPARE(loaded, 2);
  QVERIFY(c.display_flags().cells);
  QVERIFY(c.display_flags().close);
  QCOMPARE(c.cell_color_mode(), std::string("cell_type"));
}

void DefCanvasTest::failed_load_keeps_the_previous_design() {
  CanvasHarness h;
  DefCanvas& c = h.canvas;
  c.load_data_file(small_viewer_file());
  // Addresses are kept, not copies: equal pointers after the failure show that the old data and
  // list were left in place rather than rebuilt.
  const ViewerData* before = c.data();
  const DisplayList* list = c.display_list();
  QTemporaryDir dir;
  const std::string bad = dir.filePath(QStringLiteral("bad.json")).toStdString();
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // load below reads a complete file. The feedthrough leaves out just `in_xy`, which lets the test
  // check that the message names that field.
  std::ofstream(bad)
      << R"({"die": {"x0": 0, "y0": 0, "x1": 10, "y1": 10}, "components": [],)"
      << R"( "feedthroughs": [{"id": "a", "in_pin": "a_in", "out_pin": "a_out",)"
      << R"( "out_xy": [1, 1], "entry_side": "W", "exit_side": "E"}]})";
  // Records that the exception was thrown. Without it, a load that returned normally would skip
  // the message check unnoticed.
  bool failed = false;
  try {
    c.load_data_file(bad);
  } catch (const ViewerDataError& e) {
    failed = true;
    QVERIFY(std::string(e.what()).find("missing field 'in_xy'") != std::string::npos);
  }
  QVERIFY(failed);
  QCOMPARE(c.data(), before);
  QCOMPARE(c.display_list(), list);
  QCOMPARE(c.data()->feedthroughs.size(), std::size_t{2});
}

void DefCanvasTest::wheel_and_buttons_zoom() {
  CanvasHarness h;
  DefCanvas& c = h.canvas;
  c.load_data_file(small_viewer_file());
  const std::size_t builds = c.list_builds();
  const double base = c.view().scale;
  // The world point under the pointer before the zoom. It must map to the same pixel afterwards,
  // which means the offset changes along with the scale.
  const RealPoint world = s2w(300, 200, c.view());
  h.wheel({300, 200}, 120);
  QCOMPARE(c.view().scale, base * 1.12);
  RealPoint after = s2w(300, 200, c.view());
  QVERIFY(std::abs(after.x - world.x) < 1e-6 && std::abs(after.y - world.y) < 1e-6);
  QCOMPARE(c.zoom_label_widget()->text(), QStringLiteral("112%"));
  h.wheel({300, 200}, -120);
  // A notch up multiplies by 1.12 and a notch down by 0.89, so the pair gives 0.9968 and not 1.
  // Wheel steps do not undo each other exactly, unlike the buttons tested below.
  QVERIFY(std::abs(c.view().scale / base - 0.9968) < 1e-12);
  QCOMPARE(c.list_builds(), builds);  // zooming draws nothing new

  // Removes the 0.9968 left over from the wheel, so that the button checks start from `base`. The
  // buttons zoom about (450, 350), the middle of the picture.
  c.fit_view();
  const RealPoint centre = s2w(450, 350, c.view());
  QTest::mouseClick(c.zoom_in_button(), Qt::LeftButton);
  QCOMPARE(c.view().scale, base * 1.25);
  after = s2w(450, 350, c.view());
  QVERIFY(std::abs(after.x - centre.x) < 1e-6 && std::abs(after.y - centre.y) < 1e-6);
  QTest::mouseClick(c.zoom_out_button(), Qt::LeftButton);
  QCOMPARE(c.view().scale, base);
  QCOMPARE(c.zoom_label_widget()->text(), QStringLiteral("100%"));

  // Fit clears both selections and returns to the die.
  c.set_tcl_selection({"cell:u1"});
  // An unknown id returns false and selects nothing. The known id that follows also changes the
  // scale, which gives the fit button something to undo.
  QVERIFY(!c.select_feedthrough_by_id("ft_9999"));
  QVERIFY(c.selected() == nullptr);
  QVERIFY(c.select_feedthrough_by_id("ft_0002"));
  QCOMPARE(c.selected(), &c.data()->feedthroughs[1]);
  QVERIFY(c.view().scale != base);
  QTest::mouseClick(c.fit_button(), Qt::LeftButton);
  QCOMPARE(c.view().scale, base);
  QVERIFY(c.selected() == nullptr);
  QVERIFY(c.tcl_selection().empty());
  QVERIFY(!c.side_panel_mounted());
}

void DefCanvasTest::drag_pans_and_short_steps_still_click() {
  CanvasHarness h;
  DefCanvas& c = h.canvas;
  c.load_data_file(small_viewer_file());
  const ViewTransform start = c.view();
  const std::size_t builds = c.list_builds();

  // Steps of 5 pixels: a drag that pans and selects nothing.
  h.press({500, 400});
  h.drag_to({505, 400});
  h.drag_to({510, 403});
  h.release({510, 403});
  // The offset moves by the total pointer travel, 5 + 5 pixels right and 0 + 3 down. The display
  // list is not rebuilt, as a pan only shifts what was already drawn.
  QCOMPARE(c.view().ox, start.ox + 10);
  QCOMPARE(c.view().oy, start.oy + 3);
  QVERIFY(c.selected() == nullptr);
  QCOMPARE(c.list_builds(), builds);

  // ft_0001's route runs along y = 6000 DBU; press on it, creep along in 1-pixel steps:
  // the view pans and the release still clicks.
  const RealPoint on_route = w2s(100000, 6000, c.view());
  h.press({on_route.x, on_route.y});
  for (int i = 1; i <= 4; ++i) {
    h.drag_to({on_route.x + i, on_route.y});
  }
  // The release at 464 still hits the route. The view panned 4 pixels with the pointer, so the
  // world point under it has not changed.
  h.release({on_route.x + 4, on_route.y});
  QVERIFY(c.selected() != nullptr);
  QCOMPARE(c.selected()->id, std::string("ft_0001"));
  QVERIFY(c.side_panel_mounted());
  QCOMPARE(c.horizontal_splitter()->widget(0), c.side_panel());

  // Clearing unmounts the side panel.
  c.clear_selection();
  QVERIFY(!c.side_panel_mounted());
  QCOMPARE(c.horizontal_splitter()->count(), 1);
}

void DefCanvasTest::pointer_readout_rulers_and_resize() {
  CanvasHarness h;
  DefCanvas& c = h.canvas;
  c.load_data_file(small_viewer_file());
  h.hover({250, 300});
  // Compares with the shared formatting function to check the wiring: view, pointer position and
  // the file's 2000 units per micron. The literal text further down checks the formatting itself.
  QCOMPARE(c.readout()->text().toStdString(), cursor_readout(c.view(), 250, 300, 2000));
  QCOMPARE(c.horizontal_ruler()->cursor(), std::optional<double>(250.0));
  QCOMPARE(c.vertical_ruler()->cursor(), std::optional<double>(300.0));
  // World x = 3000 DBU (1.5 um at 2000 DBU per micron).
  const RealPoint at = w2s(3000, 0, c.view());
  h.hover({at.x, at.y});
  QVERIFY(c.readout()->text().startsWith(QStringLiteral("X:     1.500 um   Y:")));

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(c.picture(), &leave);
  QCOMPARE(c.readout()->text(), NO_READOUT_TEXT);
  QVERIFY(!c.horizontal_ruler()->cursor().has_value());
  QVERIFY(!c.vertical_ruler()->cursor().has_value());

  // While the die is fitted, a size change fits it again into the new size.
  QVERIFY(c.fitted());
  c.picture()->setFixedSize(700, 500);
  // Resize events arrive through the event loop, so the new scale is polled for. The label remains
  // at 100% because the percentage is relative to the fitted scale, not to an absolute one.
  QTRY_COMPARE(c.view().scale, fit_view_to_die(c.data()->die, {700, 500}).scale);
  QVERIFY(c.fitted());
  QCOMPARE(c.zoom_label_widget()->text(), QStringLiteral("100%"));

  // After a pan, a size change redraws the rulers and nothing else.
  c.pan_by(10, 0);
  QVERIFY(!c.fitted());
  const ViewTransform view = c.view();
  const std::size_t builds = c.list_builds();
  // The redraw counter is the only thing here that shows the resize was handled, since view and
  // list must stay as they are. Waiting on it keeps the checks below from passing before the event
  // has arrived.
  const std::size_t rulers = c.ruler_redraws();
  c.picture()->setFixedSize(650, 450);
  QTRY_VERIFY(c.ruler_redraws() > rulers);
  QCOMPARE(c.list_builds(), builds);
  QCOMPARE(c.view().ox, view.ox);
  QCOMPARE(c.view().oy, view.oy);
  QCOMPARE(c.view().scale, view.scale);
}

void DefCanvasTest::background_rendering_delivers_frames() {
  CanvasHarness h;
  DefCanvas& c = h.canvas;
  // A threshold of 0 sends even this tiny design to the worker, so the background path runs
  // without a large test file.
  c.set_background_render_threshold(0);
  c.load_data_file(small_viewer_file());
  // The pick grid comes from the worker too; a pick before it arrives builds its own.
  const RealPoint on_route = w2s(100000, 6000, c.view());
  // `ft` is an index into the feedthroughs, so 0 is the first one, ft_0001. It is checked before
  // and after the frame arrives because the answer must not depend on which pick grid is in use.
  QCOMPARE(c.pick(on_route.x, on_route.y).ft, 0);
  c.wait_for_frame();
  QVERIFY(c.frame_current());
  QTRY_COMPARE(c.pick(on_route.x, on_route.y).ft, 0);
  // A short pan stays within the cached margin; a zoom needs a new frame.
  c.pan_by(30, -20);
  QVERIFY(c.frame_current());
  c.zoom_at(100, 100, 2.0);
  QVERIFY(!c.frame_current());
  c.wait_for_frame();
  QVERIFY(c.frame_current());
  const QImage shot = c.picture()->grab().toImage();
  // grab() returns device pixels, so this equality holds at a device pixel ratio of 1.
  QCOMPARE(shot.size(), QSize(900, 700));
}

void DefCanvasTest::big_redraws_build_in_the_background_and_overlays_follow_the_view() {
  CanvasHarness h;
  DefCanvas& c = h.canvas;
  // Building the list and rendering it have separate thresholds. With both at 0, neither step runs
  // on the GUI thread, and the frame is not current right after the load.
  c.set_background_build_threshold(0);
  c.set_background_render_threshold(0);
  c.load_data_file(small_viewer_file());
  QVERIFY(!c.frame_current());  // the list is being built on the worker
  c.wait_for_frame();
  QVERIFY(c.frame_current());
  const DisplayList* list = c.display_list();
  QVERIFY(list != nullptr);
  QCOMPARE(list->items.front().kind, ItemKind::Die);
  QCOMPARE(list->items.front().x0, 40.0);
  // In a list built on the worker no items follow `overlay_begin`; selection outlines are read
  // from overlay_list() instead. The console test below covers the other case, where they sit at
  // the end of the list.
  QCOMPARE(list->overlay_begin, list->items.size());  // overlays come apart
  // A right click finds the routed feedthrough in the list built on the worker.
  const RealPoint on_route = w2s(100000, 6000, c.view());
  QCOMPARE(c.pick(on_route.x, on_route.y).ft, 0);

  // The selected cell's outline follows a zoom at once, at its drawn size: the cell
  // grown by 2 pixels, not the grown outline scaled.
  DisplayFlags flags = c.display_flags();
  flags.cells = true;
  c.set_display_flags(flags);
  // Turning cells on needs a new list. It has to be finished before `builds` is read, or its late
  // arrival would look like a rebuild caused by the zoom.
  c.wait_for_frame();
  c.select_cell(&c.data()->components[1]);
  const std::size_t builds = c.list_builds();
  c.zoom_at(450, 350, 2.0);
  QCOMPARE(c.list_builds(), builds);
  const ViewerCell& cell = c.data()->components[1];
  const RealPoint corner =
      w2s(static_cast<double>(cell.x), static_cast<double>(cell.y), c.view());
  const DisplayList& overlays = c.overlay_list();
  QCOMPARE(overlays.items.size(), std::size_t{2});
  QCOMPARE(overlays.items[0].kind, ItemKind::SelCell);
  // The corner is taken from the zoomed view and then moved out by 2 pixels. Scaling the old
  // outline by 2.0 would have put it 4 pixels out.
  QCOMPARE(overlays.items[0].x0, corner.x - 2.0);
  // Once the zoom settles, the picture is built afresh at the new scale.
  QTRY_VERIFY(c.list_builds() > builds);
  c.wait_for_frame();
  QCOMPARE(c.display_list()->view.scale, c.view().scale);
}

void DefCanvasTest::right_click_menu_runs_console_commands() {
  CanvasHarness h;
  DefCanvas& c = h.canvas;
  std::vector<std::string> commands;
  c.set_run_command(
      [&commands](const std::string& command) { commands.push_back(command); });
  QStringList signalled;
  QObject::connect(&c, &DefCanvas::command_requested,
                   [&signalled](const QString& command) { signalled.append(command); });
  // The menu opens on the press, so no release is sent. The same pixel is used before and after
  // the load to tell the missing design apart from empty space.
  h.mouse(QEvent::MouseButtonPress, {600, 300}, Qt::RightButton, Qt::RightButton);
  QVERIFY(c.context_menu() == nullptr);  // nothing before a load
  c.load_data_file(small_viewer_file());
  h.mouse(QEvent::MouseButtonPress, {600, 300}, Qt::RightButton, Qt::RightButton);
  QVERIFY(c.context_menu() == nullptr);  // empty space

  // Near ft_0001's entry pin (0, 5000 DBU).
  const RealPoint pin = w2s(0, 5000, c.view());
  // Aimed 3 pixels right and 2 down, about 3.6 pixels from the pin, so the test also covers the
  // tolerance of the pick.
  h.mouse(QEvent::MouseButtonPress, {pin.x + 3, pin.y + 2}, Qt::RightButton,
          Qt::RightButton);
  QMenu* menu = c.context_menu();
  QVERIFY(menu != nullptr);
  QStringList texts;
  for (QAction* action : menu->actions()) {
    texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  QCOMPARE(texts, (QStringList{"port:ft_0001_in", "-", "Attributes", "All Connected",
                               "All Fanin", "All Fanout", "-",
                               "Trace Through Feedthrough", "Find Repeater Flops"}));
  QVERIFY(!menu->actions().front()->isEnabled());
  // actions() counts separators too: index 2 is "Attributes" and index 7 is "Trace Through
  // Feedthrough". Inserting a menu entry shifts these numbers. The braces in the resulting
  // commands make the reference a single Tcl word, free of substitution.
  menu->actions()[2]->trigger();
  menu->actions()[7]->trigger();
  QCOMPARE(commands,
           (std::vector<std::string>{"get_attribute {port:ft_0001_in}",
                                     "trace_through_feedthrough {port:ft_0001_in}"}));
  QCOMPARE(signalled, (QStringList{"get_attribute {port:ft_0001_in}",
                                   "trace_through_feedthrough {port:ft_0001_in}"}));
  menu->close();
}

void DefCanvasTest::console_drives_the_selection_through_the_canvas() {
  CanvasHarness h;
  DefCanvas& c = h.canvas;
  console::init_tcl_library(nullptr);
  std::string output;
  // Ties the two directions together: the canvas tells the console about loads and passes it menu
  // commands, while console commands reach the canvas through this host.
  DefViewerHost host(c);
  console::DefConsole console(host, [&output](std::string_view text, console::OutputTag) {
    output.append(text);
  });
  // Set before the load, or the console would miss the event that prints the summary. Both
  // callbacks refer to `console`, a local declared after the harness and so destroyed before it;
  // they may run only while it lives.
  c.set_on_data_loaded([&console] { console.on_data_loaded(); });
  c.set_run_command(
      [&console](const std::string& command) { console.run_command(command); });
  c.load_data_file(small_viewer_file());
  QVERIFY(output.find("[design loaded: 2 feedthroughs, 3 cells]") != std::string::npos);

  console.run_command("change_selection {cell:u1 ft:ft_0002 cell:u1}");
  // The repeated cell:u1 is dropped and the order of first appearance is kept. Two references
  // remain, which gives the two overlay items counted below.
  QCOMPARE(c.tcl_selection(), (std::vector<std::string>{"cell:u1", "ft:ft_0002"}));
  const DisplayList* list = c.display_list();
  QCOMPARE(list->items.size() - list->overlay_begin, std::size_t{2});
  QCOMPARE(list->items.back().kind, ItemKind::TclSel);

  // A bare pin name is enough here, without the "port:" prefix that the menu puts in. Tracing
  // selects the feedthrough that owns the pin.
  console.run_command("trace_through_feedthrough ft_0001_out");
  QVERIFY(c.selected() != nullptr);
  QCOMPARE(c.selected()->id, std::string("ft_0001"));
  QVERIFY(c.side_panel_mounted());
}

namespace {

// ft_0002 relays through u1 (BUFX2), u2 (DFFX1) and u3 (INVX1); ft_0003 through u9.
ViewerData chain_design() {
  ViewerData data;
  data.die = {.x0 = 0, .y0 = 0, .x1 = 1000000, .y1 = 500000, .units = 1000};
  const auto cell = [](const char* inst, const char* type, long long x, bool flop) {
    return ViewerCell{.inst = inst,
                      .type = type,
                      .x = x,
                      .y = 200000,
                      .w = 800.0,
                      .h = 2000.0,
                      .flop = flop};
  };
  data.components = {
      cell("u1", "BUFX2", 250000, false), cell("u2", "DFFX1", 500000, true),
      cell("u3", "INVX1", 750000, false), cell("u9", "BUFX1", 400000, false)};
  ViewerFeedthrough a;
  a.id = "ft_0002";
  a.in_pin = "ft_0002_in";
  a.out_pin = "ft_0002_out";
  a.in_xy = {0, 200000};
  a.out_xy = {1000000, 200000};
  a.relay_chain = {data.components[0], data.components[1], data.components[2]};
  ViewerFeedthrough b = a;
  b.id = "ft_0003";
  b.in_pin = "ft_0003_in";
  b.out_pin = "ft_0003_out";
  b.relay_chain = {data.components[3]};
  data.feedthroughs = {a, b};
  return data;
}

// Marks the checked chip with "*", so one list comparison covers texts, order and current
// position. Chips are fetched from the canvas on each call because their number changes with the
// selected feedthrough.
QStringList chip_texts(const DefCanvas& c) {
  QStringList texts;
  for (const QPushButton* chip : c.chain_chips()) {
    texts.append(chip->text() + (chip->isChecked() ? QStringLiteral("*") : QString()));
  }
  return texts;
}

}  // namespace

void DefCanvasTest::new_design_fits_without_the_old_side_panel() {
  // The picture is not of fixed size here: it narrows while the side panel is mounted.
  DefCanvas c;
  c.resize(1200, 800);
  c.show();
  QTest::qWait(20);
  c.load_data_file(small_viewer_file());
  const ViewTransform fitted = c.view();
  QVERIFY(c.select_feedthrough_by_id("ft_0001"));
  QVERIFY(c.side_panel_mounted());
  // The old panel has to be unmounted before the die is fitted. Fitting first would use the
  // narrowed picture and give a different scale and offset from the first load.
  c.load_data_file(small_viewer_file());
  QVERIFY(!c.side_panel_mounted());
  QCOMPARE(c.view().scale, fitted.scale);
  QCOMPARE(c.view().ox, fitted.ox);
  QCOMPARE(c.view().oy, fitted.oy);
}

void DefCanvasTest::side_panel_walks_the_relay_chain() {
  CanvasHarness h;
  DefCanvas& c = h.canvas;
  c.load_data(chain_design());
  const double fit_scale = c.view().scale;
  c.select_feedthrough(&c.data()->feedthroughs[0]);
  QApplication::processEvents();
  QVERIFY(c.feedthrough_section()->isVisible());
  QVERIFY(!c.cell_section()->isVisible());
  QCOMPARE(c.feedthrough_lines()[0]->text(), QStringLiteral("ft_0002"));
  QCOMPARE(c.feedthrough_lines()[6]->text(), QStringLiteral("Relay chain (3 cells)"));
  // Chain positions count the pins: 0 is IN, 1 to 3 are the relay cells and 4 is OUT. Selecting a
  // feedthrough starts at 0, so there is no previous step.
  QCOMPARE(chip_texts(c), (QStringList{"IN*", "BUFX2", "DFFX1", "INVX1", "OUT"}));
  QVERIFY(!c.prev_button()->isEnabled());
  QVERIFY(c.next_flop_button()->isEnabled());
  QVERIFY(c.next_button()->isEnabled());

  // Skips the buffer at position 1 and stops at u2, position 2. INVX1 behind it is no flop, so the
  // button is disabled afterwards.
  QTest::mouseClick(c.next_flop_button(), Qt::LeftButton);
  QCOMPARE(c.chain_index(), std::size_t{2});
  QCOMPARE(chip_texts(c), (QStringList{"IN", "BUFX2", "DFFX1*", "INVX1", "OUT"}));
  QVERIFY(c.selected_cell() != nullptr);
  QCOMPARE(c.selected_cell()->inst, std::string("u2"));
  QVERIFY(c.cell_section()->isVisible());
  QCOMPARE(c.cell_lines()[1]->text(), QStringLiteral("Type   DFFX1"));
  QVERIFY(!c.next_flop_button()->isEnabled());
  // Centred on the cell, zoomed in to at least 12 % of the die width.
  QVERIFY(c.view().scale >= c.canvas_size().width / (0.12 * 1000000) - 1e-12);
  QVERIFY(c.view().scale > fit_scale);
  // The centre of u2: 500000 + 800 / 2 and 200000 + 2000 / 2.
  const RealPoint centre = w2s(500400, 201000, c.view());
  QVERIFY(std::abs(centre.x - c.canvas_size().width / 2) < 1e-6);

  // OUT is a pin, so moving there drops the selected cell and hides its section, and nothing
  // follows it in the chain.
  QTest::mouseClick(c.chain_chips()[4], Qt::LeftButton);
  QCOMPARE(c.chain_index(), std::size_t{4});
  QVERIFY(!c.next_button()->isEnabled());
  QVERIFY(c.selected_cell() == nullptr);
  QVERIFY(!c.cell_section()->isVisible());
  QTest::mouseClick(c.prev_button(), Qt::LeftButton);
  QCOMPARE(c.chain_index(), std::size_t{3});

  // A relay cell of another feedthrough leaves the chips; its chain line opens its own.
  c.select_cell(&c.data()->components[3]);
  QCOMPARE(chip_texts(c), (QStringList{"IN", "BUFX2", "DFFX1", "INVX1*", "OUT"}));
  QCOMPARE(c.cell_lines()[5]->text(),
           QStringLiteral("Relay hop 1 on ft_0003  (click to open)"));
  QTest::mouseClick(c.cell_lines()[5], Qt::LeftButton);
  QCOMPARE(c.selected()->id, std::string("ft_0003"));
  // Hop 1 in the line's text is chain position 1, since IN takes position 0. The click opens
  // ft_0003 at the cell, not at its start.
  QCOMPARE(c.chain_index(), std::size_t{1});
  QCOMPARE(chip_texts(c), (QStringList{"IN", "BUFX1*", "OUT"}));

  // A filler line does nothing; "Clear selection" unmounts the panel.
  QTest::mouseClick(c.clear_button(), Qt::LeftButton);
  QVERIFY(c.selected() == nullptr);
  QVERIFY(!c.side_panel_mounted());
  QVERIFY(c.chain_chips().empty());
}

void DefCanvasTest::screenshot() {
  // Writes a picture for a person to look at and is skipped unless a target path is set, so
  // ordinary runs leave no file behind.
  const QString target = qEnvironmentVariable("TAVRIN_CANVAS_SCREENSHOT");
  if (target.isEmpty()) {
    QSKIP(
        "set TAVRIN_CANVAS_SCREENSHOT to a .png path (and TAVRIN_CANVAS_DATA to a viewer "
        "data file) to write the canvas's picture");
  }
  DefCanvas canvas;
  canvas.resize(1200, 850);
  canvas.show();
  QTest::qWait(20);
  canvas.load_data_file(qEnvironmentVariable("TAVRIN_CANVAS_DATA",
                                             QString::fromStdString(small_viewer_file()))
                            .toStdString());
  DisplayFlags flags = canvas.display_flags();
  flags.cells = true;
  // Only the presence of the variable counts, so setting it to 0 turns the labels on as well. The
  // same goes for the routes.
  flags.pinlabels = qEnvironmentVariableIsSet("TAVRIN_CANVAS_PINLABELS");
  flags.routes = qEnvironmentVariableIsSet("TAVRIN_CANVAS_ROUTES");
  flags.ideal = true;
  canvas.set_display_flags(flags);
  canvas.set_cell_color_mode("cell_type");
  const QString select = qEnvironmentVariable("TAVRIN_CANVAS_SELECT");
  if (!select.isEmpty()) {
    canvas.select_feedthrough_by_ref(select.toStdString());
  }
  canvas.wait_for_frame();
  QTest::qWait(50);
  // Grabbing the horizontal splitter includes the side panel when something is selected but leaves
  // out the console, which sits in the vertical splitter. save() picks the image format from the
  // file suffix and returns false on failure, which fails the test.
  QVERIFY(canvas.horizontal_splitter()->grab().save(target));
}

}  // namespace tavrin::gui
