/*
 * Paints display lists into images and runs that work on a background thread. render_picture
 * splits a list into runs: plain filled rectangles are written straight into the pixels,
 * everything else goes through QPainter, and the runs keep their list order. RenderWorker holds
 * one slot each for a picture, a grid and a build, plus a queue of tasks, all under one mutex. Its
 * thread takes work from them, runs it without the lock and calls the matching deliver function on
 * that same thread. A counter, latest_, tells a render that it has been overtaken.
 */
#include "gui/canvas_render.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "gui/background_jobs.h"
#include "gui/widgets.h"
#include "viewer/coverage_raster.h"
#include "viewer/huge_pages.h"

namespace tavrin::gui {

namespace {

// How often a long render looks whether it has been overtaken.
constexpr std::size_t CANCEL_CHECK_INTERVAL = 4096;
// A generous bound on the width of a label, in pixels per character and point.
constexpr double TEXT_WIDTH_PER_CHAR_AND_POINT = 1.2;
constexpr double TEXT_HALF_HEIGHT_PX = 20.0;
constexpr double PIXEL_CENTRE = 0.5;

bool is_plain_fill(const DisplayItem& item) {
  return item.shape == ItemShape::Rect && item.filled && item.width == 0;
}

// Keeps the painter's pen and brush, changing them only when an item needs others.
class PenCache {
 public:
  explicit PenCache(QPainter& painter) : painter_(painter) {}

  // `colour` may carry an opacity in its top byte (0 counts as opaque).
  void stroke(std::uint32_t colour,
              std::uint8_t width,
              std::uint8_t dash_on,
              std::uint8_t dash_off) {
    if (has_pen_ && colour == colour_ && width == width_ && dash_on == dash_on_ &&
        dash_off == dash_off_) {
      return;
    }
    // The top byte is the opacity: 0x80ff0000 gives a half-transparent red, while 0x00ff0000 has 0
    // there and becomes fully opaque.
    const std::uint32_t alpha = colour >> 24;
    QPen pen(QColor::fromRgba(static_cast<QRgb>((alpha == 0 ? 0xff000000u : alpha << 24) |
                                                (colour & 0xffffffu))),
             std::max<int>(1, width));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    if (dash_on > 0) {
      // Qt counts dashes in pen widths, so pixels are divided by the width: a 6 pixel dash with a
      // 2 pixel pen becomes 3.
      const double w = pen.widthF();
      pen.setDashPattern({dash_on / w, dash_off / w});
    }
    painter_.setPen(pen);
    has_pen_ = true;
    colour_ = colour;
    width_ = width;
    dash_on_ = dash_on;
    dash_off_ = dash_off;
  }

  // After someone else set the pen: the next stroke sets it again.
  void forget() {
    // With has_pen_ true a following no_pen still acts, and no 8-bit width equals -1, so a
    // following stroke cannot match the cache.
    has_pen_ = true;
    width_ = -1;
  }

  void no_pen() {
    if (has_pen_) {
      painter_.setPen(Qt::NoPen);
      has_pen_ = false;
    }
  }

  void fill(std::optional<Colour> colour) {
    if (colour == brush_) {
      return;
    }
    painter_.setBrush(colour ? QBrush(to_qcolor(*colour)) : QBrush(Qt::NoBrush));
    brush_ = colour;
  }

 private:
  QPainter& painter_;
  bool has_pen_ = true;  // unknown at first: the first stroke sets it
  std::uint32_t colour_ = 0xffffffffu;
  int width_ = -1;
  std::uint8_t dash_on_ = 0;
  std::uint8_t dash_off_ = 0;
  std::optional<Colour> brush_ = Colour{0xffffffffu};
};

// With an ascent of 10 and a descent of 4 the baseline lies 3 pixels below the anchor, so the text
// reaches from 7 above it to 7 below.
void paint_text(QPainter& painter,
                const DisplayList& list,
                const DisplayItem& item,
                RealPoint at) {
  const QFont font = label_font(item.font_size);
  painter.setFont(font);
  painter.setPen(to_qcolor(item.colour));
  const QFontMetricsF metrics(font);
  // Anchored at the left middle: the text's vertical centre on the anchor point.
  const double baseline = at.y + (metrics.ascent() - metrics.descent()) / 2.0;
  painter.drawText(QPointF(at.x, baseline), QString::fromStdString(list.text_of(item)));
}

// Writes filled rectangles straight into the image (origin at `area`'s top-left).
void fill_rect_pixels(
    QImage& image, const QRect& area, RealPoint a, RealPoint b, Colour colour) {
  const double w = image.width();
  const double h = image.height();
  const double x0 = a.x - area.left();
  const double x1 = b.x - area.left();
  const double y0 = a.y - area.top();
  const double y1 = b.y - area.top();
  if (x1 < 0.0 || y1 < 0.0 || x0 >= w || y0 >= h) {
    return;
  }
  // Clamped before the conversion, because coordinates at high zoom can exceed the range of int.
  // In an image 100 wide, a right edge at 1e12 becomes 101 here and 100 after the later cut.
  int ix0 = static_cast<int>(std::lround(std::clamp(x0, -1.0, w + 1.0)));
  int ix1 = static_cast<int>(std::lround(std::clamp(x1, -1.0, w + 1.0)));
  int iy0 = static_cast<int>(std::lround(std::clamp(y0, -1.0, h + 1.0)));
  int iy1 = static_cast<int>(std::lround(std::clamp(y1, -1.0, h + 1.0)));
  // From 10.2 to 10.4 both edges round to 10, so the right one moves to 11 and pixel 10 is filled.
  if (ix1 <= ix0) {
    ix1 = ix0 + 1;  // narrower than a pixel: one pixel
  }
  if (iy1 <= iy0) {
    iy1 = iy0 + 1;
  }
  ix0 = std::max(ix0, 0);
  iy0 = std::max(iy0, 0);
  ix1 = std::min(ix1, image.width());
  iy1 = std::min(iy1, image.height());
  const QRgb pixel = 0xff000000u | colour;
  for (int y = iy0; y < iy1; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::fill(row + ix0, row + ix1, pixel);
  }
}

}  // namespace

QColor to_qcolor(Colour colour) {
  return QColor::fromRgb(static_cast<QRgb>(0xff000000u | colour));
}

// Paints items [begin, end) in list order and returns false if cancelled part way, leaving the
// earlier items painted. `clip` is in the coordinates the mapping yields, and the visibility tests
// expect corner a to lie left of and above b.
bool paint_display_items(QPainter& painter,
                         const DisplayList& list,
                         std::size_t begin,
                         std::size_t end,
                         const ViewMapping& mapping,
                         const QRectF& clip,
                         const std::function<bool()>& cancelled) {
  PenCache pens(painter);
  QPolygonF polygon;
  bool smoothing = painter.testRenderHint(QPainter::Antialiasing);
  for (std::size_t i = begin; i < end; ++i) {
    // The first check comes at the 4096th item (i - begin = 4095), so shorter ranges are painted
    // without asking.
    if (cancelled && (i - begin) % CANCEL_CHECK_INTERVAL == CANCEL_CHECK_INTERVAL - 1 &&
        cancelled()) {
      return false;
    }
    const DisplayItem& item = list.items[i];
    const RealPoint a = mapping.apply({item.x0, item.y0});
    const RealPoint b = mapping.apply({item.x1, item.y1});
    const double reach = item.width;
    if (item.shape == ItemShape::Text) {
      // An estimate that needs no font metrics: 8 characters at 10 points count as 96 pixels.
      const double text_width = TEXT_WIDTH_PER_CHAR_AND_POINT * item.font_size *
                                static_cast<double>(list.text_of(item).size());
      if (a.x > clip.right() || a.x + text_width < clip.left() ||
          a.y < clip.top() - TEXT_HALF_HEIGHT_PX ||
          a.y > clip.bottom() + TEXT_HALF_HEIGHT_PX) {
        continue;
      }
      paint_text(painter, list, item, a);
      pens.forget();  // the text changed the pen
      continue;
    }
    if (b.x < clip.left() - reach || a.x > clip.right() + reach ||
        b.y < clip.top() - reach || a.y > clip.bottom() + reach) {
      continue;
    }
    // Lines and rectangles stay crisp; dots are smoothed.
    const bool smooth = item.shape == ItemShape::Oval;
    if (smooth != smoothing) {
      painter.setRenderHint(QPainter::Antialiasing, smooth);
      smoothing = smooth;
    }
    switch (item.shape) {
      case ItemShape::Rect: {
        QRectF rect(QPointF(a.x, a.y), QPointF(b.x, b.y));
        if (item.filled) {
          rect.setWidth(std::max(rect.width(), 1.0));
          rect.setHeight(std::max(rect.height(), 1.0));
          painter.fillRect(rect, to_qcolor(item.colour));
        }
        if (item.width > 0) {
          pens.stroke(item.colour, item.width, item.dash_on, item.dash_off);
          pens.fill(std::nullopt);
          // Aliased strokes cover the pixels whose centres they pass through.
          painter.drawRect(rect.translated(PIXEL_CENTRE, PIXEL_CENTRE));
        }
        break;
      }
      case ItemShape::Oval: {
        const QRectF rect(QPointF(a.x, a.y), QPointF(b.x, b.y));
        if (rect.width() < 1.0) {
          painter.fillRect(QRectF(rect.center() - QPointF(0.5, 0.5), QSizeF(1.0, 1.0)),
                           to_qcolor(item.colour));
          break;
        }
        if (item.width > 0) {
          pens.stroke(item.colour, item.width, item.dash_on, item.dash_off);
        } else {
          pens.no_pen();
        }
        pens.fill(item.filled ? std::optional<Colour>(item.colour) : std::nullopt);
        painter.drawEllipse(rect);
        break;
      }
      case ItemShape::Line: {
        polygon.clear();
        for (const RealPoint& p : list.points_of(item)) {
          const RealPoint q = mapping.apply(p);
          polygon.append(QPointF(q.x + PIXEL_CENTRE, q.y + PIXEL_CENTRE));
        }
        // Puts the item's opacity in the top byte, where stroke reads it; an alpha of 0 means
        // opaque.
        pens.stroke(static_cast<std::uint32_t>(item.alpha) << 24 | item.colour,
                    item.width, item.dash_on, item.dash_off);
        pens.fill(std::nullopt);
        painter.drawPolyline(polygon);
        break;
      }
      case ItemShape::Text:
        break;
    }
  }
  return true;
}

namespace {

// Qt's raster engine hands every primitive that spans more than about a hundred scan
// lines to its global thread pool in segments and waits for them, unless it already runs
// on a thread of that pool. For the 10^5 translucent feedthrough lines of a big design
// the hand-offs cost far more than the drawing (5 * 10^4 long polylines: 8.8 s painted
// on a thread of our own, 0.63 s on a pool thread). So pictures are painted on a thread
// of the pool, where each primitive is drawn in place; the caller waits for it.
QImage painted_on_pool_thread(const std::function<QImage()>& paint) {
  QThreadPool* pool = QThreadPool::globalInstance();
  // Already on a pool thread: queueing and waiting here could block for ever if every pool thread
  // did the same.
  if (pool->contains(QThread::currentThread())) {
    return paint();
  }
  QImage image;
  std::exception_ptr failure;
  QSemaphore done;
  // Capturing locals by reference works because the caller waits on the semaphore. It is released
  // after a failure too, and the exception is rethrown on the calling thread.
  pool->start([&] {
    try {
      image = paint();
    } catch (...) {
      failure = std::current_exception();
    }
    done.release();
  });
  done.acquire();
  if (failure) {
    std::rethrow_exception(failure);
  }
  return image;
}

QImage render_picture_here(const DisplayList& list,
                           const ViewTransform& current,
                           const QRect& area,
                           const std::function<bool()>& cancelled) {
  QImage image(area.size(), QImage::Format_RGB32);
  advise_huge_pages(image.constBits(), static_cast<std::size_t>(image.sizeInBytes()));
  image.fill(Qt::white);
  const ViewMapping mapping = view_mapping(list.view, current);
  const QRectF clip(area);
  const std::size_t end = std::min(list.overlay_begin, list.items.size());
  CoverageRaster specks(area.width(), area.height());
  std::size_t i = 0;
  // Each pass handles one run and moves i past it. With F for a plain fill and L for a line, F F L
  // L F is done as [0, 2), [2, 4) and [4, 5).
  while (i < end) {
    // A run of plain filled rectangles goes straight into the pixels; those smaller
    // than a pixel are shaded by how much of each pixel they cover.
    std::size_t run = i;
    while (run < end && is_plain_fill(list.items[run])) {
      if (cancelled && (run - i) % CANCEL_CHECK_INTERVAL == CANCEL_CHECK_INTERVAL - 1 &&
          cancelled()) {
        return {};
      }
      const DisplayItem& item = list.items[run];
      const RealPoint a = mapping.apply({item.x0, item.y0});
      const RealPoint b = mapping.apply({item.x1, item.y1});
      if (b.x - a.x < 1.0 && b.y - a.y < 1.0) {
        specks.add(a.x - area.left(), a.y - area.top(), b.x - area.left(),
                   b.y - area.top(), item.colour);
      } else {
        fill_rect_pixels(image, area, a, b, item.colour);
      }
      ++run;
    }
    // Specks are blended when the run ends, before any later item is painted. Within a run they
    // therefore land on top of the larger rectangles, whatever their order in the list.
    if (!specks.empty()) {
      specks.blend_onto(reinterpret_cast<std::uint32_t*>(image.bits()),
                        static_cast<std::size_t>(image.bytesPerLine()) / sizeof(QRgb));
    }
    if (run > i) {
      i = run;
      continue;
    }
    while (run < end && !is_plain_fill(list.items[run])) {
      ++run;
    }
    // Lives for this run only: the painter must be finished before the next run writes into the
    // image's memory directly.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-area.left(), -area.top());
    if (!paint_display_items(painter, list, i, run, mapping, clip, cancelled)) {
      return {};
    }
    i = run;
  }
  return image;
}

}  // namespace

// Blocks until the picture is done. A cancelled render gives a null image, and an exception from
// the painting is rethrown here.
QImage render_picture(const DisplayList& list,
                      const ViewTransform& current,
                      const QRect& area,
                      const std::function<bool()>& cancelled) {
  return painted_on_pool_thread(
      [&] { return render_picture_here(list, current, area, cancelled); });
}

// The thread starts inside the initialiser list and uses `this`, so the members run() touches must
// be constructed before thread_, and the object must stay at its address.
RenderWorker::RenderWorker(std::function<void(RenderedFrame)> deliver,
                           std::function<void(BuiltGrid)> deliver_grid,
                           std::function<void(BuiltList)> deliver_list)
    : deliver_(std::move(deliver)),
      deliver_grid_(std::move(deliver_grid)),
      deliver_list_(std::move(deliver_list)),
      thread_([this] {
        run_in_boundary([this] { run(); }, "in the viewer's render thread");
      }) {}

// Waits for the step in progress; work still queued is not run. A render notices latest_ and can
// give up early, but a list or grid build runs to its end.
RenderWorker::~RenderWorker() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    latest_ = 0;  // overtakes whatever is being rendered
  }
  wake_.notify_one();
  thread_.join();
}

// Replaces a waiting job, so of several only the newest is rendered. With `overtake` latest_ goes,
// say, from 4 to 5, and a render holding ticket 4 is not delivered; without it that render can
// still finish and be delivered.
void RenderWorker::submit(Job job, bool overtake) {
  {
    const std::lock_guard lock(mutex_);
    if (overtake) {
      latest_ = latest_ + 1;
    }
    pending_ = std::move(job);
  }
  wake_.notify_one();
}

void RenderWorker::submit_grid(std::shared_ptr<const DisplayList> list,
                               std::uint64_t list_id,
                               std::unique_ptr<PickGrid> grid) {
  {
    const std::lock_guard lock(mutex_);
    pending_grid_ = GridJob{std::move(list), list_id, std::move(grid)};
  }
  wake_.notify_one();
}

void RenderWorker::submit_build(BuildJob job) {
  {
    const std::lock_guard lock(mutex_);
    pending_build_ = std::move(job);
  }
  wake_.notify_one();
}

// Releases `garbage` on the worker thread, after the step it is on; the object is freed there if
// this was the last reference. A waiting build is dropped under the same lock, so it cannot start
// after this call.
void RenderWorker::dispose(std::shared_ptr<void> garbage) {
  {
    const std::lock_guard lock(mutex_);
    pending_build_.reset();
    tasks_.push_back([garbage = std::move(garbage)]() mutable { garbage.reset(); });
  }
  wake_.notify_one();
}

void RenderWorker::post(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

// Stays true from submission until delivery has returned: rendering_ is set in the same locked
// section that empties a slot, so no gap shows between them.
bool RenderWorker::busy() const {
  const std::lock_guard lock(mutex_);
  return pending_.has_value() || pending_grid_.has_value() ||
         pending_build_.has_value() || !tasks_.empty() || rendering_;
}

void RenderWorker::run() {
  while (run_next()) {
  }
}

// Runs one step: all waiting tasks, or else one build, one grid or one picture, in that order of
// precedence. Sleeps while there is nothing to do and returns false only when stopping.
bool RenderWorker::run_next() {
  std::vector<std::function<void()>> tasks;
  std::optional<BuildJob> build;
  std::optional<GridJob> grid_job;
  std::optional<Job> job;
  std::uint64_t ticket = 0;
  {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] {
      return stop_ || pending_.has_value() || pending_grid_.has_value() ||
             pending_build_.has_value() || !tasks_.empty();
    });
    if (stop_) {
      return false;
    }
    rendering_ = true;
    if (!tasks_.empty()) {
      tasks.swap(tasks_);
    } else if (pending_build_) {
      build = std::move(pending_build_);
      // A moved-from optional still holds a value, so without the reset the emptied job would be
      // taken again.
      pending_build_.reset();
    } else if (pending_grid_) {
      grid_job = std::move(pending_grid_);
      pending_grid_.reset();
    } else {
      job = std::move(pending_);
      pending_.reset();
      // Read under the lock that hands over the job, so any later change of latest_ means this
      // render was overtaken.
      ticket = latest_;
    }
  }
  for (std::function<void()>& task : tasks) {
    run_in_boundary(task, "in the viewer's render thread");
    task = nullptr;  // lets go of what it holds here, on this thread
  }
  run_in_boundary(
      [&] {
        if (build) {
          build->request.colour_mode = build->colour_mode;
          build->request.tcl_selection = build->tcl_selection;
          auto list = std::make_shared<DisplayList>(build_display_list(build->request));
          auto grid = std::make_unique<PickGrid>(*list);
          if (deliver_list_) {
            deliver_list_({std::move(list), std::move(grid), build->list_id});
          }
        } else if (grid_job) {
          if (!grid_job->grid) {
            grid_job->grid = std::make_unique<PickGrid>();
          }
          grid_job->grid->rebuild(*grid_job->list);
          grid_job->list.reset();  // before delivery, so the UI thread may reuse the list
          deliver_grid_({std::move(grid_job->grid), grid_job->list_id});
        } else if (job) {
          QImage image = render_picture(*job->list, job->view, job->area,
                                        [this, ticket] { return latest_ != ticket; });
          job->list.reset();  // before delivery, so the UI thread may reuse the list
          // Checked again because a short list is painted without a cancel check, and an
          // overtaking job can arrive after the last one.
          if (!image.isNull() && latest_ == ticket) {
            deliver_({std::move(image), job->view, job->area, job->list_id});
          }
        }
      },
      "in the viewer's render thread");
  // Reached after a failure as well, as run_in_boundary lets none through; otherwise busy() would
  // stay true.
  const std::lock_guard lock(mutex_);
  rendering_ = false;
  return true;
}

}  // namespace tavrin::gui
