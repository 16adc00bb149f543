#include "gui/app.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <future>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "console/console_core.h"
#include "gui/background_jobs.h"
#include "gui/callback_guard.h"
#include "gui/def_canvas.h"
#include "gui/def_tab.h"
#include "gui/gate_tab.h"
#include "gui/soc_tab.h"
#include "gui_tests.h"

namespace tavrin::gui {

namespace {

// Thrown to see how a type of the program's own is named in a report. It sits in an unnamed
// namespace, whose spelling varies between compilers, so the tests compare just the end of the
// text.
struct DesignRuleBroken : std::exception {
  const char* what() const noexcept override { return "rule broken"; }
};

// Sends what is written to std::cerr into a string while it lives.
class CerrCapture {
 public:
  // The one call to rdbuf() both installs the new buffer and returns the old one, which is what
  // previous_ keeps.
  CerrCapture() : previous_(std::cerr.rdbuf(captured_.rdbuf())) {}
  // Two owners of the same previous_ would each put it back, the later one at a moment when
  // another buffer may be in use.
  CerrCapture(const CerrCapture&) = delete;
  CerrCapture& operator=(const CerrCapture&) = delete;
  // Runs before captured_ is destroyed; without it std::cerr would go on writing to a buffer that
  // no longer exists.
  ~CerrCapture() { std::cerr.rdbuf(previous_); }
  std::string text() const { return captured_.str(); }

 private:
  // Has to stay declared before previous_: members are initialised in declaration order, and
  // previous_'s initialiser already uses this stream's buffer.
  std::ostringstream captured_;
  std::streambuf* previous_;
};

}  // namespace

void AppTest::main_window_title_size_and_tabs() {
  FakeDialogs dialogs;
  MainWindow window(built_tavrin_runner(), dialogs);
  QCOMPARE(window.windowTitle(), QStringLiteral("SoC / DEF Feedthrough Checker"));
  QCOMPARE(window.size(), QSize(1440, 900));
  QCOMPARE(window.minimumSize(), QSize(900, 600));
  QTabWidget* tabs = window.tabs();
  QCOMPARE(tabs->count(), 3);
  QCOMPARE(tabs->tabText(0), QStringLiteral("SoC Netlist Checker"));
  QCOMPARE(tabs->tabText(1), QStringLiteral("Block Netlist Checker"));
  QCOMPARE(tabs->tabText(2), QStringLiteral("DEF Feedthrough Checker"));
  QCOMPARE(tabs->currentIndex(), 0);
  // QCOMPARE wants both sides of one type, hence the cast to QWidget*.
  QCOMPARE(tabs->widget(0), static_cast<QWidget*>(window.soc_tab()));
  QCOMPARE(tabs->widget(1), static_cast<QWidget*>(window.gate_tab()));
  QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
}

// The runner blocks on a future that the test fulfils only near its end, so the run is certainly
// unfinished when the window closes and exec() has to return without it.
void AppTest::closing_the_window_ends_the_event_loop_during_a_run() {
  FakeDialogs dialogs;
  std::promise<void> release;
  // A shared_future can be copied, so the lambda that captures it can be copied as well; a plain
  // future would make the lambda move-only.
  std::shared_future<void> released = release.get_future().share();
  MainWindow window(
      [released](const std::string&, const std::vector<std::string>&) {
        released.wait();  // a tool that runs until the test lets it end
        return CliResult{};
      },
      dialogs);
  window.show();
  window.soc_tab()->netlist_entry()->setText(
      QStringLiteral(TAVRIN_SOURCE_DIR "/examples/soc_top.v"));
  window.soc_tab()->run_button()->click();
  QVERIFY(window.soc_tab()->run().running());

  // The timer is armed here but fires only once exec() below serves events.
  QTimer::singleShot(50, &window, &QWidget::close);
  QElapsedTimer clock;
  clock.start();
  QCoreApplication::exec();
  QVERIFY(clock.elapsed() < 10000);
  // Still running here shows that the loop ended because of the close and not because the tool had
  // finished.
  QVERIFY(window.soc_tab()->run().running());

  // Lets the runner return; the wait after it serves events until the run is over, before the
  // window goes out of scope.
  release.set_value();
  QTRY_VERIFY_WITH_TIMEOUT(!window.soc_tab()->run().running(), 30000);
}

// Failures arrive here by a click, a queued call, a signal with an argument and an event handler.
// The growing box count (1, 2, 3, then 4) shows that each failure adds exactly one box and the
// successes between them add none.
void AppTest::crash_guard_reports_once_and_window_keeps_working() {
  auto* app = static_cast<GuardedApplication*>(QCoreApplication::instance());
  FakeDialogs dialogs;
  app->set_dialogs(dialogs);
  CerrCapture cerr;

  QWidget window;
  auto* failing = new QPushButton(QStringLiteral("fail"), &window);
  auto* working = new QPushButton(QStringLiteral("work"), &window);
  working->move(0, 40);
  auto* toggle = new QCheckBox(QStringLiteral("toggle"), &window);
  toggle->move(0, 80);
  int clicks = 0;
  QObject::connect(failing, &QPushButton::clicked,
                   guarded([] { throw std::runtime_error("no such net 'n1'"); }));
  QObject::connect(working, &QPushButton::clicked, guarded([&clicks] { ++clicks; }));
  // A callback that takes the signal's argument is guarded the same way.
  QObject::connect(toggle, &QCheckBox::toggled, guarded([](bool on) {
                     if (on) {
                       throw std::out_of_range("toggled on");
                     }
                   }));
  window.show();

  QTest::mouseClick(failing, Qt::LeftButton);
  QCOMPARE(dialogs.boxes.size(), 1u);
  QCOMPARE(dialogs.boxes[0].kind, QStringLiteral("error"));
  QCOMPARE(dialogs.boxes[0].title, QStringLiteral("Unexpected error"));
  QCOMPARE(dialogs.boxes[0].text, QStringLiteral("std::runtime_error: no such net 'n1'"));

  // A queued call that fails reaches the guard too.
  QMetaObject::invokeMethod(&window, guarded([] { throw DesignRuleBroken(); }),
                            Qt::QueuedConnection);
  // Queued calls are delivered by the event loop, so the box can't be there before this wait.
  QTest::qWait(20);
  QCOMPARE(dialogs.boxes.size(), 2u);
  QVERIFY(
      dialogs.boxes[1].text.endsWith(QStringLiteral("DesignRuleBroken: rule broken")));

  toggle->click();
  QCOMPARE(dialogs.boxes.size(), 3u);
  QCOMPARE(dialogs.boxes[2].text, QStringLiteral("std::out_of_range: toggled on"));
  // The check box changes its state before it emits toggled, so the failing callback doesn't undo
  // the tick.
  QVERIFY(toggle->isChecked());

  QTest::mouseClick(working, Qt::LeftButton);
  QTest::mouseClick(working, Qt::LeftButton);
  QCOMPARE(clicks, 2);
  QCOMPARE(dialogs.boxes.size(), 3u);

  // An event handler answers with its fallback when its body fails.
  QCOMPARE(run_guarded_or(false, []() -> bool { throw DesignRuleBroken(); }), false);
  // The fallback is false and the body returns true, so the result can only have come from the
  // body.
  QCOMPARE(run_guarded_or(false, [] { return true; }), true);
  QCOMPARE(dialogs.boxes.size(), 4u);

  // Kept in a variable because QVERIFY2 below takes a plain char pointer into it.
  const std::string diagnostics = cerr.text();
  QVERIFY2(
      diagnostics.find("Unexpected error in a window callback: std::runtime_error: no "
                       "such net 'n1'") != std::string::npos,
      diagnostics.c_str());
  QVERIFY(diagnostics.find("DesignRuleBroken: rule broken") != std::string::npos);
  app->set_dialogs(qt_dialogs());
}

// The lambda is connected without guarded(), so its exception leaves the signal and travels up to
// the application's own event delivery, which catches it and adds the "while delivering event"
// line.
void AppTest::crash_guard_backstop_catches_an_unguarded_callback() {
#if defined(__SANITIZE_ADDRESS__)
  QSKIP(
      "an exception unwinding through the toolkit's frames leaks the event being "
      "delivered (they have no exception cleanups): the leak checker would report it");
#endif
  auto* app = static_cast<GuardedApplication*>(QCoreApplication::instance());
  FakeDialogs dialogs;
  app->set_dialogs(dialogs);
  CerrCapture cerr;

  QWidget window;
  auto* failing = new QPushButton(QStringLiteral("fail"), &window);
  QObject::connect(failing, &QPushButton::clicked,
                   [] { throw std::runtime_error("unguarded"); });
  window.show();
  QTest::mouseClick(failing, Qt::LeftButton);
  QCOMPARE(dialogs.boxes.size(), 1u);
  QCOMPARE(dialogs.boxes[0].text, QStringLiteral("std::runtime_error: unguarded"));
  QVERIFY(cerr.text().find("while delivering event") != std::string::npos);
  app->set_dialogs(qt_dialogs());
}

// Both halves fail off the UI thread, so the boxes turn up later; the QTRY macros keep serving
// events until they do.
void AppTest::background_failures_reach_the_crash_guard() {
  auto* app = static_cast<GuardedApplication*>(QCoreApplication::instance());
  FakeDialogs dialogs;
  app->set_dialogs(dialogs);
  CerrCapture cerr;

  // A background job that fails: its result is never handed over, the guard reports.
  QObject receiver;
  // Set only by the result callback, so it has to be false still once the failure has been
  // reported.
  bool done = false;
  run_job<int>(
      &receiver, []() -> int { throw std::runtime_error("no room for the grid"); },
      [&done](int&) { done = true; }, "test job");
  QTRY_COMPARE(dialogs.boxes.size(), 1u);
  QCOMPARE(dialogs.boxes[0].title, QStringLiteral("Unexpected error"));
  QCOMPARE(dialogs.boxes[0].text,
           QStringLiteral("std::runtime_error: no room for the grid"));
  QVERIFY(!done);
  // A job that works hands its result to the UI thread.
  int result = 0;
  run_job<int>(
      &receiver, [] { return 42; }, [&result](int& r) { result = r; });
  QTRY_COMPARE(result, 42);

  // A failure on the viewer's render thread: reported, and the thread goes on.
  DefCanvas canvas;
  // The expected text names std::bad_alloc twice: first the type, then its what(), which reads the
  // same.
  canvas.post_to_render_thread([] { throw std::bad_alloc(); });
  QTRY_COMPARE(dialogs.boxes.size(), 2u);
  QCOMPARE(dialogs.boxes[1].text, QStringLiteral("std::bad_alloc: std::bad_alloc"));
  // Atomic because the render thread writes it while this thread polls it.
  std::atomic<bool> ran{false};
  canvas.post_to_render_thread([&ran] { ran = true; });
  QTRY_VERIFY(ran.load());
  QVERIFY(cerr.text().find("in the viewer's render thread") != std::string::npos);
  app->set_dialogs(qt_dialogs());
}

void AppTest::picture_gets_the_room_of_the_window() {
  FakeDialogs dialogs;
  MainWindow window(built_tavrin_runner(), dialogs);
  window.show();
  window.tabs()->setCurrentIndex(2);
  auto* tab = static_cast<DefCheckerTab*>(window.tabs()->widget(2));
  tab->canvas()->load_data_file(std::string(TAVRIN_TEST_DATA) + "/viewer_small.json");
  tab->run_section()->set_open(false);  // as after a run
  QTest::qWait(50);
  // The picture with its rulers takes at least 60 % of a 1440 x 900 window.
  const QWidget* frame = tab->canvas()->picture()->parentWidget();
  // The cast comes first so that the division isn't done in integers. At 1440 x 900 = 1296000
  // pixels, the 0.6 below asks for a frame of at least 777600.
  const double share = static_cast<double>(frame->width()) * frame->height() /
                       (window.width() * window.height());
  QVERIFY2(share >= 0.6, qPrintable(QString::number(share)));
  QVERIFY(tab->canvas()->fitted());

  // At the 900 x 600 minimum the side panel scrolls instead of squeezing its lines.
  window.resize(900, 600);
  QVERIFY(tab->canvas()->select_feedthrough_by_id("ft_0001"));
  // Gives the layout time to follow both the resize and the selection before heights are read.
  QTest::qWait(50);
  for (const QPushButton* button :
       {tab->canvas()->prev_button(), tab->canvas()->clear_button()}) {
    QVERIFY(button->height() >= button->sizeHint().height());
  }
}

// A real panic ends the process, so the installed reporter is called by hand with a panic's text.
void AppTest::tcl_panic_is_shown_by_the_crash_guard() {
  auto* app = static_cast<GuardedApplication*>(QCoreApplication::instance());
  FakeDialogs dialogs;
  app->set_dialogs(dialogs);
  CerrCapture cerr;
  report_tcl_panics_in(*app);
  // What Tcl's panic handler hands on before the process ends.
  console::panic_reporter()("max size for a Tcl value (2147483647 bytes) exceeded");
  // Uninstalled before the checks, so that a failing one can't leave the reporter in place for
  // later tests.
  console::set_panic_reporter({});
  QCOMPARE(dialogs.boxes.size(), std::size_t{1});
  QCOMPARE(dialogs.boxes[0].kind, QStringLiteral("error"));
  QCOMPARE(dialogs.boxes[0].title, QStringLiteral("Unexpected error"));
  QCOMPARE(
      dialogs.boxes[0].text,
      QStringLiteral("tavrin::console::TclPanic: max size for a Tcl value (2147483647 "
                     "bytes) exceeded -- Tcl cannot go on, so the window closes"));
  app->set_dialogs(qt_dialogs());
}

}  // namespace tavrin::gui
