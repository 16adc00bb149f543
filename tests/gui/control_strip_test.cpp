/*
 * Works the strip of controls above the DEF canvas with mouse and keyboard, and checks what
 * reaches the canvas and what comes back. StripHarness builds canvas and strip as a pair in one
 * shown window. Input on the strip changes the canvas's display flags, colour mode or selection,
 * from which the display list is rebuilt; a load on the canvas in turn refreshes the strip's
 * figures, button texts and search. Tests read both ends, so a control that changes its looks but
 * not the drawing is caught. Most tests load either the small viewer file or the generated set of
 * 40 feedthroughs.
 */
#include "gui/control_strip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>
#include <string>
#include <vector>

#include "gui/canvas_legend.h"
#include "gui/def_canvas.h"
#include "gui/widgets.h"
#include "gui_tests.h"
#include "viewer/display_list.h"

namespace tavrin::gui {

namespace {

// Heads the highlight texts once data is loaded; before that they are shown without it.
const QString BULLET = QStringLiteral("\u25cf ");

// A document with a census and two feedthroughs, small enough for its figures to be written out in
// the tests.
std::string small_viewer_file() {
  return std::string(TAVRIN_TEST_DATA) + "/viewer_small.json";
}

// 40 feedthroughs across a 1000 x 500 um die, one per 10 um of height; 30 of them (all
// but every fourth) leave through a pin whose name holds "clk". ft_0002 has the
// close-pair and backtrack flags, ft_0003 the deviation flag; no census.
ViewerData forty_feedthroughs() {
  ViewerData data;
  // With 1000 units to the micron, 1000000 x 500000 units make the 1000 x 500 um.
  data.die = {.x0 = 0, .y0 = 0, .x1 = 1000000, .y1 = 500000, .units = 1000};
  // Has decimals on purpose: the strip shows it as 123um.
  data.close_limit_um = 123.456;
  data.deviation_pct_threshold = 10.0;
  data.components = {
      {.inst = "u1", .type = "DFFX1", .x = 1000, .y = 1000, .w = 900, .h = 900},
      {.inst = "u2", .type = "INVX1", .x = 5000, .y = 1000, .w = 900, .h = 900}};
  for (int i = 1; i <= 40; ++i) {
    ViewerFeedthrough ft;
    char id[16];
    std::snprintf(id, sizeof id, "ft_%04d", i);
    ft.id = id;
    ft.in_pin = ft.id + "_in";
    // For i = 4 this gives "ft_0004_out", for i = 5 "clk_ft_0005_out", so a search for "clk"
    // misses 10 of the 40.
    ft.out_pin = i % 4 == 0 ? ft.id + "_out" : "clk_" + ft.id + "_out";
    // The y of the last one is 400000 units, still inside the die.
    ft.in_xy = {0, i * 10000};
    ft.out_xy = {1000000, i * 10000};
    ft.entry_side = "W";
    ft.exit_side = "E";
    ft.close_violation = i == 2;
    ft.backtrack_violation = i == 2;
    ft.dev_violation = i == 3;
    data.feedthroughs.push_back(ft);
  }
  return data;
}

// The tab's arrangement: a frame for the strip above the canvas, in one shown window.
struct StripHarness {
  // Data is not loaded here, so a test can look at the empty state first. The window is shown and
  // given a moment, because positions and sizes are real only after the layout has run.
  StripHarness() {
    auto* layout = new QVBoxLayout(&window);
    frame = new QFrame(&window);
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(0, 0, 0, 0);
    canvas = new DefCanvas(&window);
    layout->addWidget(frame);
    // The stretch of 1 gives spare height to the canvas and leaves the strip at the height it asks
    // for.
    layout->addWidget(canvas, 1);
    strip = canvas->build_top_controls(frame);
    window.resize(1300, 1000);
    window.show();
    QTest::qWait(20);
  }

  QStringList list_lines() const {
    QStringList lines;
    for (int i = 0; i < strip->search_list()->count(); ++i) {
      lines.append(strip->search_list()->item(i)->text());
    }
    return lines;
  }
  // The right-hand column of the DESIGN section, from top to bottom.
  QStringList stat_values() const {
    QStringList values;
    for (std::size_t i = 0; i < DESIGN_CAPTIONS.size(); ++i) {
      values.append(strip->stat_value(i)->text());
    }
    return values;
  }
  QStringList button_texts() const {
    QStringList texts;
    for (const Highlight h : HIGHLIGHTS) {
      texts.append(strip->highlight_button(h)->text());
    }
    return texts;
  }
  bool all_buttons_pressed() const {
    return strip->highlight_button(Highlight::Close)->isChecked() &&
           strip->highlight_button(Highlight::Dev)->isChecked() &&
           strip->highlight_button(Highlight::Backtrack)->isChecked();
  }
  // Adds to what the field already holds, so tests that want a new search clear it first.
  void type(const QString& text) { QTest::keyClicks(strip->search_field(), text); }
  void press_return() { QTest::keyClick(strip->search_field(), Qt::Key_Return); }
  void click_line(int row) {
    QListWidget* list = strip->search_list();
    // Item rectangles are in the coordinates of the viewport, so the click goes there and not to
    // the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(row)).center());
  }
  // Chooses a colour mode the way a user does with the keyboard on the closed list.
  void choose_mode(int index) {
    // Steps one row per key, so modes in between are chosen on the way. The index has to be a row
    // of the box, as the keys stop at its ends and the loop would not.
    QComboBox* box = strip->color_mode_box();
    while (box->currentIndex() < index) {
      QTest::keyClick(box, Qt::Key_Down);
    }
    while (box->currentIndex() > index) {
      QTest::keyClick(box, Qt::Key_Up);
    }
  }
  // Needs a loaded document, since it reads the canvas's display list directly.
  std::size_t count_items(ItemKind kind) const {
    std::size_t n = 0;
    for (const DisplayItem& item : canvas->display_list()->items) {
      n += item.kind == kind ? 1 : 0;
    }
    return n;
  }
  // An empty string stands for no selection.
  QString selected_id() const {
    return canvas->selected() == nullptr ? QString()
                                         : QString::fromStdString(canvas->selected()->id);
  }

  QWidget window;
  // These widgets belong to the window and go with it.
  QFrame* frame = nullptr;
  DefCanvas* canvas = nullptr;
  ControlStrip* strip = nullptr;
};

}  // namespace

// Checks the strip as it is before data arrives: titles, places, captions, dashes for the figures,
// and the starting state of buttons and boxes.
void ControlStripTest::layout_and_texts_before_a_load() {
  StripHarness h;
  ControlStrip* s = h.strip;
  QCOMPARE(s->parentWidget(), h.frame);
  QCOMPARE(h.frame->layout()->indexOf(s), 0);
  const QStringList titles = {
      QStringLiteral("DESIGN"), QStringLiteral("SEARCH FEEDTHROUGH"),
      QStringLiteral("HIGHLIGHT PROBLEMS"), QStringLiteral("DISPLAY")};
  for (std::size_t i = 0; i < 4; ++i) {
    QCOMPARE(s->section(i)->title_label()->text(), titles[static_cast<int>(i)]);
    QVERIFY(s->section(i)->is_open());
    // Sections fill the strip's height, whatever the length of their own content.
    QCOMPARE(s->section(i)->height(), s->height());
  }
  // Left to right, 10 pixels apart.
  for (std::size_t i = 1; i < 4; ++i) {
    // QRect::right() is the last pixel inside, so 1 leads to the first one outside and 10 more
    // make the gap: a section at 0 that is 300 wide has right() 299, and the next starts at 310.
    QCOMPARE(s->section(i)->x(), s->section(i - 1)->geometry().right() + 1 + 10);
  }
  QStringList captions;
  for (std::size_t i = 0; i < DESIGN_CAPTIONS.size(); ++i) {
    captions.append(s->stat_caption(i)->text());
  }
  QCOMPARE(captions, (QStringList{"Die size", "Feedthroughs", "Standard cells",
                                  "  combinational", "  flop", "Relay cells"}));
  QCOMPARE(h.stat_values(), (QStringList{"-", "-", "-", "-", "-", "-"}));
  // The free pixels between caption and value, at least 8. With a caption ending at pixel 99, the
  // value may start at 108 or later.
  QCOMPARE(s->stat_value(0)->x() - s->stat_caption(0)->geometry().right() - 1 >= 8, true);
  QCOMPARE(h.button_texts(), (QStringList{"Close-pair violations", "Routing deviation",
                                          "Backtracking routes"}));
  QVERIFY(h.all_buttons_pressed());
  QCOMPARE(s->limits_label()->text(), QString());
  QStringList boxes;
  for (std::size_t i = 0; i < DISPLAY_OPTIONS.size(); ++i) {
    boxes.append(s->display_box(i)->text());
    // The extras start switched off, unlike the highlights above.
    QVERIFY(!s->display_box(i)->isChecked());
  }
  QCOMPARE(boxes, (QStringList{"Standard cells", "Routed nets (all, faint)",
                               "Ideal Manhattan line (selected)",
                               "Pin name labels (zoomed in)"}));
  QComboBox* modes = s->color_mode_box();
  QCOMPARE(modes->count(), 3);
  QCOMPARE(modes->itemText(0), QStringLiteral("uniform"));
  QCOMPARE(modes->itemText(1), QStringLiteral("combo_vs_flop"));
  QCOMPARE(modes->itemText(2), QStringLiteral("cell_type"));
  QCOMPARE(modes->currentText(), QStringLiteral("uniform"));
  QVERIFY(!modes->isEditable());
  // Without data, typing and Return change nothing.
  h.type(QStringLiteral("ft"));
  h.press_return();
  // The typed text stays in the field, but there is nothing to search.
  QCOMPARE(s->search_list()->count(), 0);
  QVERIFY(s->search_results().empty());
  QVERIFY(h.canvas->selected() == nullptr);
  // A toggle still flips its flag.
  QTest::mouseClick(s->highlight_button(Highlight::Dev), Qt::LeftButton);
  QVERIFY(!s->highlight_button(Highlight::Dev)->isChecked());
  // The flag has to follow in the canvas too, even though there is nothing to draw.
  QVERIFY(!h.canvas->display_flags().dev);
}

namespace {

// Delivered at once and straight to the widget, so it works without an active window or focus.
void send_key(QWidget* target,
              int key,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent event(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &event);
}

// Keeps to Qt's rules for mouse events: a move has no button of its own but the middle one held,
// while a release names the middle button and no longer counts it as held.
void send_middle(QWidget* target, QEvent::Type type, QPointF at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease
                                    ? Qt::MouseButtons(Qt::NoButton)
                                    : Qt::MouseButtons(Qt::MiddleButton);
  QMouseEvent event(type, at, target->mapToGlobal(at),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::MiddleButton, held,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Looks for an exact match of red, green and blue. One pixel is enough, so softened edges of a dot
// don't matter as long as its middle has the pure colour.
bool has_pixel(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y).rgb() == colour.rgb()) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// Goes through the picture's keys in pairs that undo each other, so the view is back at the fitted
// one before the next step.
void ControlStripTest::keys_middle_drag_legend_and_coloured_bullets() {
  StripHarness h;
  DefCanvas& c = *h.canvas;
  QWidget* picture = c.picture();
  QVERIFY(!c.legend()->isVisible());
  QCOMPARE(picture->focusPolicy(), Qt::StrongFocus);
  QVERIFY(picture->toolTip().contains(QStringLiteral("Shift+Z or -: zoom out")));
  c.load_data_file(small_viewer_file());

  // The legend: each status colour, its meaning and its count.
  QVERIFY(c.legend()->isVisible());
  // The counts add up to 2, the number of feedthroughs, as each is counted in one row. The
  // backtracking one therefore appears under its other violation and not under "only".
  QCOMPARE(c.legend()->row_texts(),
           (std::vector<QString>{"Close-pair + routing deviation  0",
                                 "Close-pair violation  1", "Routing deviation  1",
                                 "Backtracking route only  0", "No violation  0"}));
  // The bullets of the highlight buttons are dots in their colours.
  const QImage close = h.strip->highlight_button(Highlight::Close)->grab().toImage();
  QVERIFY(has_pixel(close, QColor(QStringLiteral("#dc2626"))));
  const QImage back = h.strip->highlight_button(Highlight::Backtrack)->grab().toImage();
  QVERIFY(has_pixel(back, QColor(QStringLiteral("#0d9488"))));

  // Taken from the fitted view just after the load, and the reference for the zoom steps below.
  const double base = c.view().scale;
  const CanvasSize size = c.canvas_size();
  send_key(picture, Qt::Key_Z);
  QCOMPARE(c.view().scale, base * 1.25);
  send_key(picture, Qt::Key_Z, Qt::ShiftModifier);
  // Zooming out divides by the same 1.25. QCOMPARE allows doubles a tiny relative difference, so
  // rounding on the way there and back does no harm.
  QCOMPARE(c.view().scale, base);
  send_key(picture, Qt::Key_Plus);
  QCOMPARE(c.view().scale, base * 1.25);
  send_key(picture, Qt::Key_Minus);
  QCOMPARE(c.view().scale, base);
  const ViewTransform before = c.view();
  send_key(picture, Qt::Key_Right);
  // The view moves right, so the drawing's origin goes left, by a tenth of the canvas width: 100
  // pixels on a canvas 1000 wide.
  QCOMPARE(c.view().ox, before.ox - size.width / 10);
  send_key(picture, Qt::Key_Up);
  // Up is the mirror case: the origin goes down by a tenth of the height.
  QCOMPARE(c.view().oy, before.oy + size.height / 10);
  QVERIFY(!c.fitted());
  send_key(picture, Qt::Key_F);
  QVERIFY(c.fitted());
  QCOMPARE(c.view().ox, before.ox);
  // Moves away first, so that Home has something to undo.
  send_key(picture, Qt::Key_Left);
  send_key(picture, Qt::Key_Home);
  QVERIFY(c.fitted());

  // Middle-button drag pans and selects nothing.
  send_middle(picture, QEvent::MouseButtonPress, {100, 100});
  // From (100, 100) to (130, 110) is 30 to the right and 10 down, the two offsets expected below.
  send_middle(picture, QEvent::MouseMove, {130, 110});
  send_middle(picture, QEvent::MouseButtonRelease, {130, 110});
  QCOMPARE(c.view().ox, before.ox + 30);
  QCOMPARE(c.view().oy, before.oy + 10);
  QVERIFY(c.selected() == nullptr);

  // Esc clears the selection; Ctrl+F goes to the search field.
  QVERIFY(c.select_feedthrough_by_id("ft_0002"));
  send_key(picture, Qt::Key_Escape);
  QVERIFY(c.selected() == nullptr);
  // Keyboard focus can only be checked in an active window.
  h.window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&h.window));
  // The picture has to own the focus first, or Ctrl+F would have nothing to take it from.
  QTest::mouseClick(picture, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QVERIFY(picture->hasFocus());
  send_key(picture, Qt::Key_F, Qt::ControlModifier);
  QVERIFY(h.strip->search_field()->hasFocus());
}

void ControlStripTest::design_rows_and_highlight_texts_after_a_load() {
  StripHarness h;
  // The strip is refreshed before the console hears of the load.
  QString feedthroughs_when_told;
  // Stores the text as it stands at the moment of the callback; reading it after the load would
  // not show which came first.
  h.canvas->set_on_data_loaded(
      [&] { feedthroughs_when_told = h.strip->stat_value(1)->text(); });
  h.canvas->load_data_file(small_viewer_file());
  QCOMPARE(feedthroughs_when_told, QStringLiteral("2"));
  // With a census the last rows are filled too, and the relay cells are split by kind.
  QCOMPARE(h.stat_values(), (QStringList{"100 x 50 um", "2", "3", "2", "1",
                                         "2 (1 combo / 1 repeater flop)"}));
  QCOMPARE(h.button_texts(), (QStringList{BULLET + "Close-pair violations   1 / 2",
                                          BULLET + "Routing deviation   1 / 2",
                                          BULLET + "Backtracking routes   1 / 2"}));
  QCOMPARE(h.strip->limits_label()->text(),
           QStringLiteral("close-pair limit: 20um  \u00b7  deviation limit: +10.0%"));

  // Without a census: entry counts, and "-" for the census-only rows.
  ViewerData data = forty_feedthroughs();
  data.die = {.x0 = 0, .y0 = 0, .x1 = 1234567, .y1 = 765432, .units = 1000};
  h.canvas->load_data(std::move(data));
  // 1234567 units are 1234.567 um and round up to 1235, while 765.432 rounds down to 765. The 2
  // standard cells are the two components of the data.
  QCOMPARE(h.stat_values(), (QStringList{"1235 x 765 um", "40", "2", "-", "-", "-"}));
  QCOMPARE(h.button_texts(), (QStringList{BULLET + "Close-pair violations   1 / 40",
                                          BULLET + "Routing deviation   1 / 40",
                                          BULLET + "Backtracking routes   1 / 40"}));
  QCOMPARE(h.strip->limits_label()->text(),
           QStringLiteral("close-pair limit: 123um  \u00b7  deviation limit: +10.0%"));
}

// 30 feedthroughs match, so the limit of 25 really cuts the list off.
void ControlStripTest::search_lists_at_most_25_in_data_order() {
  StripHarness h;
  h.canvas->load_data(forty_feedthroughs());
  // The blanks in front and the capitals are deliberate: neither may keep "clk" from being found.
  h.type(QStringLiteral("  CLK"));
  QStringList expected;
  // Numbers 1 to 31 without the multiples of 4 give 24 names, 32 is left out, and 33 is the
  // twenty-fifth.
  for (int i = 1; expected.size() < 25; ++i) {
    if (i % 4 != 0) {
      expected.append(QStringLiteral("ft_%1 (W\u2192E)").arg(i, 4, 10, QLatin1Char('0')));
    }
  }
  // Index 1 is ft_0002 and index 2 is ft_0003, the ones with flags.
  expected[1] += QStringLiteral("  [close, backtrack]");
  expected[2] += QStringLiteral("  [dev]");
  QCOMPARE(h.list_lines(), expected);
  QCOMPARE(h.strip->search_results().size(), std::size_t{25});
  QCOMPARE(h.strip->search_results().back()->id, std::string("ft_0033"));
  // Every key release searches again: one more character narrows the list.
  h.type(QStringLiteral("_ft_0002"));
  // The field now reads "  CLK_ft_0002", which is found in one pin name only.
  QCOMPARE(h.list_lines(), (QStringList{"ft_0002 (W\u2192E)  [close, backtrack]"}));
  // Clearing the field empties the list.
  h.strip->search_field()->selectAll();
  QTest::keyClick(h.strip->search_field(), Qt::Key_Backspace);
  QCOMPARE(h.list_lines(), QStringList());
}

// Return in the field takes the first result, while a click or Return in the list takes that line.
void ControlStripTest::return_and_list_pick_select_a_result() {
  StripHarness h;
  h.canvas->load_data(forty_feedthroughs());
  // Return right after a load, before any key release, does nothing.
  h.press_return();
  QVERIFY(h.canvas->selected() == nullptr);
  // Return with an empty result list does nothing.
  h.type(QStringLiteral("nothing_matches"));
  QCOMPARE(h.strip->search_list()->count(), 0);
  h.press_return();
  QVERIFY(h.canvas->selected() == nullptr);
  QVERIFY(!h.canvas->side_panel_mounted());

  // Removes the text without a key event, then the typing below starts a search of its own.
  h.strip->search_field()->clear();
  h.type(QStringLiteral("ft_001"));
  // The ids ft_0010 to ft_0019, so row n of the list is ft_001n.
  QCOMPARE(h.list_lines().size(), 10);
  h.press_return();
  QCOMPARE(h.selected_id(), QStringLiteral("ft_0010"));
  h.click_line(3);
  QCOMPARE(h.selected_id(), QStringLiteral("ft_0013"));
  QVERIFY(h.count_items(ItemKind::SelFt) > 0);
  // Return on a list line picks that line too.
  h.strip->search_list()->setCurrentRow(5);
  QTest::keyClick(h.strip->search_list(), Qt::Key_Return);
  QCOMPARE(h.selected_id(), QStringLiteral("ft_0015"));
}

// Picking a colour for cells would show nothing while cells are hidden, so the mode ticks the box
// as well. The test follows the tick, the flag and the drawn cells together.
void ControlStripTest::colour_mode_ticks_the_cells_box() {
  StripHarness h;
  h.canvas->load_data(forty_feedthroughs());
  QCheckBox* cells = h.strip->display_box(0);
  QVERIFY(!cells->isChecked());
  QCOMPARE(h.count_items(ItemKind::Cell), std::size_t{0});
  h.choose_mode(2);
  QCOMPARE(h.canvas->cell_color_mode(), std::string("cell_type"));
  QVERIFY(cells->isChecked());
  QVERIFY(h.canvas->display_flags().cells);
  std::vector<Colour> fills;
  for (const DisplayItem& item : h.canvas->display_list()->items) {
    if (item.kind == ItemKind::Cell) {
      fills.push_back(item.colour);
    }
  }
  // The two components differ in type and so in colour; the comparison fixes their order too.
  QCOMPARE(fills,
           (std::vector<Colour>{parse_colour("#ab8b2a"), parse_colour("#2a8dab")}));
  // "uniform" keeps the cells shown, in grey.
  h.choose_mode(0);
  QCOMPARE(h.canvas->cell_color_mode(), std::string("uniform"));
  QVERIFY(cells->isChecked());
  fills.clear();
  for (const DisplayItem& item : h.canvas->display_list()->items) {
    if (item.kind == ItemKind::Cell) {
      fills.push_back(item.colour);
    }
  }
  QCOMPARE(fills,
           (std::vector<Colour>{parse_colour("#94a3b8"), parse_colour("#94a3b8")}));
  // Unticking the box hides them; "combo_vs_flop" shows them again.
  QTest::mouseClick(cells, Qt::LeftButton);
  // The mode remains chosen while the cells are hidden.
  QVERIFY(!h.canvas->display_flags().cells);
  QCOMPARE(h.count_items(ItemKind::Cell), std::size_t{0});
  // Any change of mode ticks the box again, not only the first one.
  h.choose_mode(1);
  QVERIFY(cells->isChecked());
  QCOMPARE(h.count_items(ItemKind::Cell), std::size_t{2});
}

void ControlStripTest::display_boxes_copy_their_ticks() {
  StripHarness h;
  h.canvas->load_data(forty_feedthroughs());
  // Walks the table of options, so an option added there is tested without a change here.
  for (std::size_t i = 0; i < DISPLAY_OPTIONS.size(); ++i) {
    QCheckBox* box = h.strip->display_box(i);
    QTest::mouseClick(box, Qt::LeftButton);
    // The table holds a pointer to the DisplayFlags member that belongs to the box, and .* reads
    // that member.
    QVERIFY(h.canvas->display_flags().*DISPLAY_OPTIONS[i].flag);
    QTest::mouseClick(box, Qt::LeftButton);
    // The inner brackets are needed, because ! binds tighter than .* does.
    QVERIFY(!(h.canvas->display_flags().*DISPLAY_OPTIONS[i].flag));
  }
  // Routes alone draws every feedthrough.
  QTest::mouseClick(h.strip->display_box(1), Qt::LeftButton);
  // With the highlights off, the routes box is the one thing left that can make feedthroughs
  // visible.
  for (const Highlight hl : HIGHLIGHTS) {
    QTest::mouseClick(h.strip->highlight_button(hl), Qt::LeftButton);
  }
  QCOMPARE(h.canvas->display_list()->visible_fts.size(), std::size_t{40});
}

// visible_fts holds positions in the data, counted from 0: {1, 2} are ft_0002 and ft_0003, and 6
// is ft_0007.
void ControlStripTest::raised_highlights_without_routes_draw_only_the_selection() {
  StripHarness h;
  h.canvas->load_data(forty_feedthroughs());
  // The violators are drawn while the highlights are on.
  QCOMPARE(h.canvas->display_list()->visible_fts, (std::vector<std::int32_t>{1, 2}));
  // ft_0007 has no violation, so only the selection can keep it visible later.
  h.type(QStringLiteral("ft_0007"));
  h.press_return();
  QCOMPARE(h.selected_id(), QStringLiteral("ft_0007"));
  for (const Highlight hl : HIGHLIGHTS) {
    QTest::mouseClick(h.strip->highlight_button(hl), Qt::LeftButton);
    QVERIFY(!h.strip->highlight_button(hl)->isChecked());
  }
  const DisplayFlags flags = h.canvas->display_flags();
  QVERIFY(!flags.close && !flags.dev && !flags.backtrack && !flags.routes);
  QCOMPARE(h.canvas->display_list()->visible_fts, (std::vector<std::int32_t>{6}));
  // Its two pin dots, no line of another feedthrough, and the selection on top.
  QCOMPARE(h.count_items(ItemKind::FtLine), std::size_t{0});
  QCOMPARE(h.count_items(ItemKind::FtPin), std::size_t{2});
  for (const DisplayItem& item : h.canvas->display_list()->items) {
    // Negative for items that belong to no feedthrough, such as the die; these are passed over.
    if (item.ft() >= 0) {
      QCOMPARE(item.ft(), 6);
    }
  }
  QVERIFY(h.count_items(ItemKind::SelFt) > 0);
  // Pressing one again brings its violators back.
  QTest::mouseClick(h.strip->highlight_button(Highlight::Dev), Qt::LeftButton);
  QVERIFY(h.strip->highlight_button(Highlight::Dev)->isChecked());
  QCOMPARE(h.canvas->display_list()->visible_fts, (std::vector<std::int32_t>{2, 6}));
}

// Moves the controls away from their starting state, loads another document, and sorts them into
// those that are reset and those that are kept.
void ControlStripTest::every_load_resets_toggles_and_search() {
  StripHarness h;
  h.canvas->load_data(forty_feedthroughs());
  for (const Highlight hl : HIGHLIGHTS) {
    QTest::mouseClick(h.strip->highlight_button(hl), Qt::LeftButton);
  }
  QTest::mouseClick(h.strip->display_box(0), Qt::LeftButton);
  h.choose_mode(1);
  h.type(QStringLiteral("clk"));
  // Makes sure there was a result list to empty.
  QCOMPARE(h.strip->search_list()->count(), 25);
  h.canvas->load_data_file(small_viewer_file());
  QVERIFY(h.all_buttons_pressed());
  const DisplayFlags flags = h.canvas->display_flags();
  QVERIFY(flags.close && flags.dev && flags.backtrack);
  QCOMPARE(h.strip->search_field()->text(), QString());
  QCOMPARE(h.strip->search_list()->count(), 0);
  // The results point into the old data, so they have to go along with the lines in the list.
  QVERIFY(h.strip->search_results().empty());
  // Check boxes and the colour mode keep their values.
  QVERIFY(h.strip->display_box(0)->isChecked());
  QVERIFY(flags.cells);
  QCOMPARE(h.strip->color_mode_box()->currentText(), QStringLiteral("combo_vs_flop"));
  QCOMPARE(h.canvas->cell_color_mode(), std::string("combo_vs_flop"));
  // Return right after the load does nothing.
  h.press_return();
  QVERIFY(h.canvas->selected() == nullptr);
}

// Covers a frame that has no layout yet, and then both orders in which canvas and strip can be
// destroyed.
void ControlStripTest::built_into_a_frame_without_layout() {
  QWidget frame;
  DefCanvas canvas;
  ControlStrip* strip = canvas.build_top_controls(&frame);
  QCOMPARE(strip->parentWidget(), &frame);
  QVERIFY(frame.layout() != nullptr);
  QCOMPARE(frame.layout()->indexOf(strip), 0);
  // The canvas may outlive the strip, and the strip the canvas.
  delete strip;
  // A load normally refreshes the strip, so this is where a leftover pointer to the deleted one
  // would be used.
  canvas.load_data(forty_feedthroughs());
  QVERIFY(canvas.data() != nullptr);
  QWidget other_frame;
  // On the heap, so that it can be deleted while its strip lives on in the other frame.
  auto* other_canvas = new DefCanvas();
  ControlStrip* orphan = other_canvas->build_top_controls(&other_frame);
  delete other_canvas;
  // The handlers are called directly, as their controls would call them; without a canvas they
  // have to do nothing.
  orphan->toggle_highlight(Highlight::Close);
  orphan->on_display_toggle(0, true);
  orphan->on_color_mode_change(2);
  orphan->on_search_change();
  orphan->on_search_enter();
  orphan->update_stats_panel();
  // Back to the dash that stands for missing data.
  QCOMPARE(orphan->stat_value(0)->text(), QStringLiteral("-"));
}

// Meant to be run by hand: it writes a picture and checks only that saving it worked. Without the
// target variable it is skipped.
void ControlStripTest::screenshot() {
  const QString target = qEnvironmentVariable("TAVRIN_STRIP_SCREENSHOT");
  if (target.isEmpty()) {
    QSKIP(
        "set TAVRIN_STRIP_SCREENSHOT to a .png path (and TAVRIN_CANVAS_DATA to a viewer "
        "data file) to write the strip above its canvas");
  }
  StripHarness h;
  // Falls back to the small viewer file when no other data file is named.
  h.canvas->load_data_file(
      qEnvironmentVariable("TAVRIN_CANVAS_DATA",
                           QString::fromStdString(small_viewer_file()))
          .toStdString());
  h.type(QStringLiteral("ft_"));
  // Picks the first result, so the picture shows a selection as well.
  h.click_line(0);
  QTest::mouseClick(h.strip->highlight_button(Highlight::Dev), Qt::LeftButton);
  h.choose_mode(2);
  // The canvas draws on a thread of its own, so the frame has to be finished first; the short wait
  // after it lets the window paint it before the grab.
  h.canvas->wait_for_frame();
  QTest::qWait(50);
  QVERIFY(h.window.grab().save(target));
}

}  // namespace tavrin::gui
