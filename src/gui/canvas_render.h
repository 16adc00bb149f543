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
#include <thread>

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

// One background thread that builds pick grids and renders pictures, the latest request
// first: a request replaces one of its kind still waiting, a waiting grid goes before a
// waiting picture, and a render overtaken by a newer request stops early and delivers
// nothing. `deliver` and `deliver_grid` are called on the worker thread.
class RenderWorker {
 public:
  struct Job {
    std::shared_ptr<const DisplayList> list{};
    std::uint64_t list_id = 0;
    ViewTransform view{};
    QRect area{};
  };

  RenderWorker(std::function<void(RenderedFrame)> deliver,
               std::function<void(BuiltGrid)> deliver_grid);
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
  // Whether a job is waiting or under way.
  bool busy() const;

 private:
  void run();

  struct GridJob {
    std::shared_ptr<const DisplayList> list{};
    std::uint64_t list_id = 0;
    std::unique_ptr<PickGrid> grid{};
  };

  std::function<void(RenderedFrame)> deliver_;
  std::function<void(BuiltGrid)> deliver_grid_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> pending_;
  std::optional<GridJob> pending_grid_;
  bool rendering_ = false;
  bool stop_ = false;
  std::atomic<std::uint64_t> latest_{0};
  std::thread thread_;
};

}  // namespace tavrin::gui
