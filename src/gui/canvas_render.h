#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "viewer/display_list.h"

class QPainter;

namespace tavrin::gui {

// QColor of a 0xRRGGBB colour.
QColor to_qcolor(Colour colour);

// Paints items [begin, end) of `list`, mapped from the list's view by `mapping`, with
// the painter's coordinates in current-view pixels. Items wholly outside `clip` are
// skipped; shapes smaller than a pixel are painted as one pixel. Returns false when
// `cancelled` said so part-way.
bool paint_display_items(QPainter& painter,
                         const DisplayList& list,
                         std::size_t begin,
                         std::size_t end,
                         const ViewMapping& mapping,
                         const QRectF& clip,
                         const std::function<bool()>& cancelled = {});

// The picture proper of `list` (the items before its overlays) as shown at `current`,
// for `area` in current-view pixels, on white. Filled cells are written straight into
// the image; everything else goes through QPainter. A null image when cancelled.
QImage render_picture(const DisplayList& list,
                      const ViewTransform& current,
                      const QRect& area,
                      const std::function<bool()>& cancelled = {});

// A rendered picture: the image of `area` (current-view pixels at `view`) of the list
// numbered `list_id`.
struct RenderedFrame {
  QImage image{};
  ViewTransform view{};
  QRect area{};
  std::uint64_t list_id = 0;
};

// A pick grid built for the list numbered `list_id`.
struct BuiltGrid {
  std::unique_ptr<PickGrid> grid{};
  std::uint64_t list_id = 0;
};

// A display list built on the render thread, with its pick grid.
struct BuiltList {
  std::shared_ptr<DisplayList> list{};
  std::unique_ptr<PickGrid> grid{};
  std::uint64_t list_id = 0;
};

// One background thread that builds display lists and pick grids and renders
// pictures, the latest request first: a request replaces one of its kind still
// waiting; waiting tasks and freeing go first, then a list, then a grid, then a
// picture; a render overtaken by a newer request stops early and delivers nothing.
// Every job runs inside the window's error boundary (background_jobs.h): a failure is
// reported through the crash guard and the thread goes on with the next job. The
// `deliver*` functions are called on the worker thread.
class RenderWorker {
 public:
  struct Job {
    std::shared_ptr<const DisplayList> list{};
    std::uint64_t list_id = 0;
    ViewTransform view{};
    QRect area{};
  };
  // A redraw to build. The request's views (colour mode, console selection) are set to
  // the job's own copies when it runs; its pointers stay valid until dispose().
  struct BuildJob {
    DisplayRequest request{};
    std::string colour_mode{};
    std::vector<std::string> tcl_selection{};
    std::uint64_t list_id = 0;
  };

  RenderWorker(std::function<void(RenderedFrame)> deliver,
               std::function<void(BuiltGrid)> deliver_grid,
               std::function<void(BuiltList)> deliver_list = {});
  ~RenderWorker();
  RenderWorker(const RenderWorker&) = delete;
  RenderWorker& operator=(const RenderWorker&) = delete;

  // Queues a job in place of any waiting one. With `overtake` the render under way (if
  // any) stops and delivers nothing; without, it finishes first (a pan keeps showing
  // frames during a long drag).
  void submit(Job job, bool overtake = true);
  // Builds the pick grid of a list into `grid` (whose storage it reuses).
  void submit_grid(std::shared_ptr<const DisplayList> list,
                   std::uint64_t list_id,
                   std::unique_ptr<PickGrid> grid);
  // Builds a display list and its grid, in place of any waiting build.
  void submit_build(BuildJob job);
  // Lets go of `garbage` on the worker thread (a replaced design takes a while to free).
  // A waiting build, which may read the design being let go, is dropped.
  void dispose(std::shared_ptr<void> garbage);
  // Runs `task` on the worker thread, after the tasks posted before it.
  void post(std::function<void()> task);
  // Whether a job is waiting or under way.
  bool busy() const;

 private:
  void run();
  // Takes the next job under the lock and runs it outside; false once stopped.
  bool run_next();

  struct GridJob {
    std::shared_ptr<const DisplayList> list{};
    std::uint64_t list_id = 0;
    std::unique_ptr<PickGrid> grid{};
  };

  std::function<void(RenderedFrame)> deliver_;
  std::function<void(BuiltGrid)> deliver_grid_;
  std::function<void(BuiltList)> deliver_list_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> pending_;
  std::optional<GridJob> pending_grid_;
  std::optional<BuildJob> pending_build_;
  std::vector<std::function<void()>> tasks_;
  bool rendering_ = false;
  bool stop_ = false;
  std::atomic<std::uint64_t> latest_{0};
  std::thread thread_;
};

}  // namespace tavrin::gui
