// The DEF viewer canvas on generated designs: load, full redraw, pan and zoom frames,
// picking. Frames are painted into an offscreen 1400 x 900 image with every cell shown
// in its type colour and the three highlights on; the full size is 10^6 components and
// 2 * 10^5 feedthroughs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "gui/def_canvas.h"

namespace tavrin::gui {
namespace {

constexpr long long DIE = 20'000'000;
constexpr int PICTURE_WIDTH = 1400;
constexpr int PICTURE_HEIGHT = 900;
constexpr std::array<const char*, 13> CELL_TYPES = {
    "INVX1",  "INVX2",  "BUFX1",  "BUFX2",   "AND2X1", "NAND2X1", "OR2X1",
    "NOR2X1", "XOR2X1", "MUX2X1", "AOI21X1", "DFFX1",  "DFFX2"};
constexpr std::array<const char*, 3> RELAY_TYPES = {"BUFX2", "INVX1", "DFFX1"};

// The application object the canvas needs, made once, on the offscreen platform unless
// another is asked for.
QApplication& application() {
  static int argc = 1;
  static char name[] = "tavrin_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return new QApplication(argc, argv);
  }();
  return *app;
}

// A small deterministic generator (64-bit linear congruential).
struct Random {
  unsigned long long state = 1;
  long long below(long long n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<long long>((state >> 17) % static_cast<unsigned long long>(n));
  }
};

// `n_components` placed cells over a 20 x 20 mm die and n_components / 5 feedthroughs,
// each west to east through three relay cells with a six-point route; one in 50 is a
// close pair, one in 25 deviates, one in 40 backtracks.
ViewerData make_design(long long n_components) {
  Random rng;
  ViewerData data;
  data.die = {.x0 = 0, .y0 = 0, .x1 = DIE, .y1 = DIE, .units = 1000};
  const long long n_ft = n_components / 5;
  data.components.reserve(static_cast<std::size_t>(n_components));
  data.feedthroughs.reserve(static_cast<std::size_t>(n_ft));
  for (long long i = 0; i < n_ft; ++i) {
    ViewerFeedthrough ft;
    ft.id = "ft" + std::to_string(i);
    ft.in_pin = ft.id + "_in";
    ft.out_pin = ft.id + "_out";
    const long long y_in = 1000 + rng.below(DIE - 100'000);
    const bool close = i % 50 == 0;
    ft.in_xy = {0, y_in};
    ft.out_xy =
        close ? DbuPoint{0, y_in + 40'000} : DbuPoint{DIE, 1000 + rng.below(DIE - 2000)};
    ft.entry_side = "W";
    ft.exit_side = close ? "W" : "E";
    ft.close_violation = close;
    ft.dev_violation = i % 25 == 3;
    ft.backtrack_violation = i % 40 == 1;
    ft.route_pts.push_back(ft.in_xy);
    for (int k = 0; k < 3; ++k) {
      const long long x = close ? 0 : (k + 1) * DIE / 4;
      const long long y = y_in + (ft.out_xy.y - y_in) * (k + 1) / 4;
      ft.route_pts.push_back({x, ft.route_pts.back().y});
      ft.route_pts.push_back({x, y});
      ViewerCell cell{.inst = ft.id + "_r" + std::to_string(k),
                      .type = RELAY_TYPES[static_cast<std::size_t>(k)],
                      .x = x,
                      .y = y,
                      .w = 600.0,
                      .h = 2000.0,
                      .flop = k == 2};
      ft.relay_chain.push_back(cell);
      data.components.push_back(std::move(cell));
    }
    ft.route_pts.push_back(ft.out_xy);
    data.feedthroughs.push_back(std::move(ft));
  }
  for (long long i = static_cast<long long>(data.components.size()); i < n_components;
       ++i) {
    const std::size_t type = static_cast<std::size_t>(i) % CELL_TYPES.size();
    data.components.push_back({.inst = "u" + std::to_string(i),
                               .type = CELL_TYPES[type],
                               .x = rng.below(DIE),
                               .y = rng.below(DIE),
                               .w = 400.0 + 200.0 * static_cast<double>(type % 5),
                               .h = 2000.0,
                               .flop = type >= 11});
  }
  return data;
}

// A canvas with a 1400 x 900 picture, all cells shown in type colours, highlights on.
struct Viewer {
  Viewer() {
    canvas.picture()->setFixedSize(PICTURE_WIDTH, PICTURE_HEIGHT);
    canvas.resize(PICTURE_WIDTH + 100, PICTURE_HEIGHT + 400);
    canvas.show();
    QApplication::processEvents();
    DisplayFlags flags;
    flags.cells = true;
    canvas.set_display_flags(flags);
    canvas.set_cell_color_mode("cell_type");
  }

  // One frame as the screen would show it.
  void paint_frame() {
    QPainter painter(&frame);
    canvas.paint_picture(painter, frame.rect());
  }

  QApplication& app = application();  // before any widget
  DefCanvas canvas;
  QImage frame{PICTURE_WIDTH, PICTURE_HEIGHT, QImage::Format_RGB32};
};

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// load_data of a parsed design up to its first exact frame.
void CanvasLoad(benchmark::State& state) {
  const ViewerData design = make_design(state.range(0));
  Viewer viewer;
  for (auto _ : state) {
    state.PauseTiming();
    ViewerData copy = design;
    state.ResumeTiming();
    viewer.canvas.load_data(std::move(copy));
    viewer.canvas.wait_for_frame();
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
  state.counters["items"] =
      static_cast<double>(viewer.canvas.display_list()->items.size());
}
BENCHMARK(CanvasLoad)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// What the window does once a run has written its viewer file, up to the first exact
// frame: the file read from disk (the page cache) and parsed, its maps built (on the
// worker in the window), the design swapped in and drawn. Reported per stage.
void CanvasLoadFromFile(benchmark::State& state) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("tavrin_bench_canvas_" + std::to_string(state.range(0)) + ".json");
  std::ofstream(path, std::ios::binary) << viewer_data_json(make_design(state.range(0)));
  const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  Viewer viewer;
  double parse_s = 0.0;
  double maps_s = 0.0;
  double frame_s = 0.0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    ViewerData data = load_viewer_data_file(path.string());
    const qint64 parsed = clock.nsecsElapsed();
    PreparedDesign design = prepare_design(std::move(data));
    const qint64 prepared = clock.nsecsElapsed();
    viewer.canvas.load_prepared(std::move(design));
    viewer.canvas.wait_for_frame();
    const qint64 shown = clock.nsecsElapsed();
    parse_s += static_cast<double>(parsed) * 1e-9;
    maps_s += static_cast<double>(prepared - parsed) * 1e-9;
    frame_s += static_cast<double>(shown - prepared) * 1e-9;
  }
  std::filesystem::remove(path);
  const double runs = static_cast<double>(state.iterations());
  state.counters["parse_ms"] = 1e3 * parse_s / runs;
  state.counters["maps_ms"] = 1e3 * maps_s / runs;
  state.counters["frame_ms"] = 1e3 * frame_s / runs;
  state.counters["parse_MB_per_s"] = megabytes * runs / parse_s;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(CanvasLoadFromFile)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A full redraw: the display list, its pick grid and the exact frame.
void CanvasRedraw(benchmark::State& state) {
  Viewer viewer;
  viewer.canvas.load_data(make_design(state.range(0)));
  for (auto _ : state) {
    viewer.canvas.full_redraw();
    viewer.canvas.wait_for_frame();
    viewer.paint_frame();
  }
}
BENCHMARK(CanvasRedraw)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// With "Routed nets (all, faint)" on and the highlights off, so that every route is
// drawn: how long the UI thread is held by a redraw (the display list; its grid and
// the frame are made in the background), and separately the time until that frame is
// shown.
void CanvasRedrawRoutes(benchmark::State& state) {
  Viewer viewer;
  viewer.canvas.load_data(make_design(state.range(0)));
  DisplayFlags flags = viewer.canvas.display_flags();
  flags.routes = true;
  flags.close = false;
  flags.dev = false;
  flags.backtrack = false;
  viewer.canvas.set_display_flags(flags);
  viewer.canvas.wait_for_frame();
  double frame_ms = 0.0;
  for (auto _ : state) {
    viewer.canvas.redraw_dynamic();
    viewer.paint_frame();
    state.PauseTiming();
    QElapsedTimer timer;
    timer.start();
    viewer.canvas.wait_for_frame();
    frame_ms += static_cast<double>(timer.nsecsElapsed()) / 1e6;
    state.ResumeTiming();
  }
  state.counters["frame_ms"] =
      benchmark::Counter(frame_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(CanvasRedrawRoutes)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A pan step and its frame: the cached picture moved, the overlays and rulers redrawn.
void CanvasPan(benchmark::State& state) {
  Viewer viewer;
  viewer.canvas.load_data(make_design(state.range(0)));
  viewer.canvas.select_feedthrough(&viewer.canvas.data()->feedthroughs[1]);
  viewer.canvas.wait_for_frame();
  int step = 0;
  for (auto _ : state) {
    const double d = (step++ % 8) < 4 ? 9.0 : -9.0;
    viewer.canvas.pan_by(d, d / 2);
    viewer.paint_frame();
  }
}
BENCHMARK(CanvasPan)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A wheel step and its first frame (the cached picture scaled while the exact one
// renders in the background).
void CanvasZoom(benchmark::State& state) {
  Viewer viewer;
  viewer.canvas.load_data(make_design(state.range(0)));
  viewer.canvas.wait_for_frame();
  int step = 0;
  for (auto _ : state) {
    viewer.canvas.zoom_at(700, 450, (step++ % 2) == 0 ? WHEEL_ZOOM_IN : WHEEL_ZOOM_OUT);
    viewer.paint_frame();
  }
}
BENCHMARK(CanvasZoom)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// What a click picks, at points spread over the picture.
void CanvasPick(benchmark::State& state) {
  Viewer viewer;
  viewer.canvas.load_data(make_design(state.range(0)));
  Random rng;
  long long found = 0;
  for (auto _ : state) {
    const PickResult picked =
        viewer.canvas.pick(static_cast<double>(rng.below(PICTURE_WIDTH)),
                           static_cast<double>(rng.below(PICTURE_HEIGHT)));
    found += picked.ft >= 0 || picked.cell >= 0 ? 1 : 0;
  }
  state.counters["hit_ratio"] =
      benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(CanvasPick)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// The longest the UI thread may be busy with one user action.
constexpr double UI_LIMIT_MS = 30.0;

// CPU time of the calling thread, in milliseconds.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// UI-thread CPU time of a user action, split into slices: each event the action sends
// and each turn of the event loop after it, until the exact frame is on screen. The
// longest slice is what a user would feel as the window being busy.
struct UiTimes {
  double longest_ms = 0.0;
  double total_ms = 0.0;

  void slice(const std::function<void()>& body) {
    const double start = thread_cpu_ms();
    body();
    const double spent = thread_cpu_ms() - start;
    longest_ms = std::max(longest_ms, spent);
    total_ms += spent;
  }
};

// Runs the event loop in slices until the canvas shows its exact frame and a short
// quiet spell has passed (so delayed work after the action is counted too).
void settle(DefCanvas& canvas, UiTimes& times) {
  constexpr int QUIET_MS = 400;
  constexpr int LIMIT_MS = 60000;
  QElapsedTimer timer;
  timer.start();
  QElapsedTimer quiet;
  quiet.start();
  while (timer.elapsed() < LIMIT_MS) {
    times.slice([] { QApplication::processEvents(QEventLoop::AllEvents, 5); });
    if (!canvas.frame_current()) {
      quiet.restart();
    } else if (quiet.elapsed() > QUIET_MS) {
      break;
    }
    QThread::msleep(1);
  }
}

enum class Look { Highlights, Routes, AllCells };

// A 10^6-design viewer at one of three looks: the default highlights; every route with
// the highlights off; every cell in its type colour with the highlights on.
struct ActionViewer {
  explicit ActionViewer(long long n, Look look) {
    canvas.resize(PICTURE_WIDTH + 100, PICTURE_HEIGHT + 400);
    canvas.show();
    QApplication::processEvents();
    canvas.load_data(make_design(n));
    DisplayFlags flags = canvas.display_flags();
    if (look == Look::Routes) {
      flags.routes = true;
      flags.close = flags.dev = flags.backtrack = false;
    } else if (look == Look::AllCells) {
      flags.cells = true;
    }
    canvas.set_display_flags(flags);
    if (look == Look::AllCells) {
      canvas.set_cell_color_mode("cell_type");
    }
    canvas.select_feedthrough(&canvas.data()->feedthroughs[3]);
    canvas.fit_view();
    canvas.full_redraw();
    canvas.wait_for_frame();
  }

  QWidget* picture() const { return canvas.picture(); }

  QApplication& app = application();
  DefCanvas canvas;
};

void send_wheel(QWidget* target, QPointF at, int delta) {
  QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

void send_mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
  const Qt::MouseButton button =
      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// One user action at 10^6 components, timed on the UI thread: a burst of ten wheel
// notches, a drag of twenty steps, a display toggle, a resize of the picture. Reports
// the longest UI-thread slice (the limit is 30 ms) and the total.
void CanvasUiThread(benchmark::State& state) {
  const auto look = static_cast<Look>(state.range(1));
  const auto action = state.range(2);
  ActionViewer viewer(state.range(0), look);
  QWidget* picture = viewer.picture();
  UiTimes times;
  int round = 0;
  for (auto _ : state) {
    const QPointF centre(PICTURE_WIDTH / 2.0, PICTURE_HEIGHT / 2.0);
    if (action == 0) {
      const int delta = round % 2 == 0 ? 120 : -120;
      for (int i = 0; i < 10; ++i) {
        times.slice([&] { send_wheel(picture, centre, delta); });
        times.slice([] { QApplication::processEvents(QEventLoop::AllEvents, 5); });
        QThread::msleep(30);
      }
    } else if (action == 1) {
      const double dir = round % 2 == 0 ? 1.0 : -1.0;
      times.slice(
          [&] { send_mouse(picture, QEvent::MouseButtonPress, centre, Qt::LeftButton); });
      for (int i = 1; i <= 20; ++i) {
        const QPointF at = centre + QPointF(dir * 15.0 * i, dir * 6.0 * i);
        times.slice([&] { send_mouse(picture, QEvent::MouseMove, at, Qt::LeftButton); });
        times.slice([] { QApplication::processEvents(QEventLoop::AllEvents, 5); });
        QThread::msleep(15);
      }
      times.slice([&] {
        send_mouse(picture, QEvent::MouseButtonRelease,
                   centre + QPointF(dir * 300.0, dir * 120.0), Qt::NoButton);
      });
    } else if (action == 2) {
      times.slice([&] {
        DisplayFlags flags = viewer.canvas.display_flags();
        flags.ideal = !flags.ideal;
        flags.pinlabels = !flags.pinlabels;
        viewer.canvas.set_display_flags(flags);
      });
    } else {
      const int grow = round % 2 == 0 ? 60 : 0;
      times.slice([&] {
        viewer.canvas.resize(PICTURE_WIDTH + 100 + grow, PICTURE_HEIGHT + 400 + grow);
      });
    }
    settle(viewer.canvas, times);
    ++round;
  }
  state.counters["ui_longest_ms"] = times.longest_ms;
  // 1 when the longest slice broke the 30 ms limit of a responsive window.
  state.counters["over_30ms"] = times.longest_ms > UI_LIMIT_MS ? 1.0 : 0.0;
  state.counters["ui_total_ms"] =
      benchmark::Counter(times.total_ms, benchmark::Counter::kAvgIterations);
}
// Arguments: components, look (0 highlights, 1 routes, 2 all cells), action (0 wheel
// burst, 1 drag, 2 toggle, 3 resize).
BENCHMARK(CanvasUiThread)
    ->ArgsProduct({{10'000, 1'000'000}, {0, 1, 2}, {0, 1, 2, 3}})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin::gui
