#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tavrin {

// Work done on a thread of its own a block at a time, in the order the blocks are
// handed over, while the thread that hands them over goes on with its own part. The
// blocks are reused: one handed over comes back empty through a later add(). `Block`
// is a container (clear(), moves cheaply).
//
//   BlockWorker<std::vector<int>> worker([&](std::vector<int>& b) { store(b); });
//   worker.add(block);  // block is now an empty one to fill again
//   worker.wait();      // every block stored; rethrows what store threw
template <class Block>
class BlockWorker {
 public:
  // Throws std::system_error when no thread can be started.
  explicit BlockWorker(std::function<void(Block&)> work)
      : work_(std::move(work)), thread_([this] { run(); }) {}
  BlockWorker(const BlockWorker&) = delete;
  BlockWorker& operator=(const BlockWorker&) = delete;
  ~BlockWorker() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  // Queues `block` and leaves an empty block in its place. Waits while many blocks are
  // queued, so the queue holds little memory however far the worker falls behind.
  void add(Block& block) {
    Block next;
    {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [&] { return queue_.size() < MAX_QUEUED; });
      queue_.push_back(std::move(block));
      if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    wake_.notify_one();
    block = std::move(next);
  }
  // Waits until every block handed over is done. Rethrows the first exception the
  // work threw (the blocks after it are dropped); the worker may then be used again.
  void wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return queue_.empty() && !busy_; });
    if (error_) {
      const std::exception_ptr error = error_;
      error_ = nullptr;
      std::rethrow_exception(error);
    }
  }

 private:
  static constexpr std::size_t MAX_QUEUED = 16;

  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty())
        return;
      Block block = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      const bool failed = error_ != nullptr;
      lock.unlock();
      std::exception_ptr error;
      if (!failed) {
        try {
          work_(block);
        } catch (...) {
          error = std::current_exception();
        }
      }
      block.clear();
      lock.lock();
      if (error)
        error_ = error;
      spare_.push_back(std::move(block));
      busy_ = false;
      done_.notify_all();
    }
  }

  std::function<void(Block&)> work_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a block was queued, or the worker is to stop
  std::condition_variable done_;  // a block was done
  std::deque<Block> queue_;
  std::vector<Block> spare_;  // done blocks, for reuse
  bool busy_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: started once the rest is made
};

}  // namespace tavrin
