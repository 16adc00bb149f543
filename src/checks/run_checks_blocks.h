#pragma once

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrin {

// Report text made block by block on several threads and written in block order.
//
// Why: the reports of a large netlist are hundreds of megabytes; formatting them on one
// thread and writing them with that same thread leaves every other core idle. Worker
// threads format blocks into the buffers of a small ring while one thread per output
// stream writes the finished buffers in block order. A block's text depends only on its
// block number, so the bytes written are those of a single-thread run whatever the
// thread count. The ring bounds the memory to a few blocks, and its buffers are cleared,
// never freed, so after the first round the text lands in pages that are already mapped
// (first touches of fresh memory cost the kernel a page zeroing each).
//
// `produce(block, texts)` appends the text of `block` for each stream to texts[k]
// (empty before); `write(k, text)` writes stream k's text of the next block, called for
// blocks 0, 1, ... in order, each stream from one thread. With `workers` 0 everything
// runs on the calling thread, one block after the other; otherwise `workers` threads
// format and the calling thread writes stream 0, a thread of its own each further
// stream. The first exception of `produce` or `write` stops the work and is rethrown.
template <std::size_t Streams, class Produce, class Write>
void write_blocks_in_order(std::size_t blocks,
                           unsigned workers,
                           const Produce& produce,
                           const Write& write) {
  using Texts = std::array<std::string, Streams>;
  const auto in_turn = [&] {
    Texts texts;
    for (std::size_t b = 0; b < blocks; ++b) {
      for (std::string& t : texts) t.clear();
      produce(b, texts);
      for (std::size_t k = 0; k < Streams; ++k) write(k, std::as_const(texts[k]));
    }
  };
  if (workers == 0 || blocks <= 1) {
    in_turn();
    return;
  }
  struct Slot {
    Texts texts{};
    std::size_t ready_block = static_cast<std::size_t>(-1);  // block whose text is here
  };
  // A block for each worker to format and one for the writers to write, and one to
  // spare: every further block would only hold memory.
  std::vector<Slot> ring(std::size_t{workers} + 2);
  std::mutex mutex;
  std::condition_variable block_ready;
  std::condition_variable slot_free;
  std::size_t next_block = 0;
  std::array<std::size_t, Streams> written{};  // blocks written so far, per stream
  std::exception_ptr failure;
  bool stop = false;
  auto fail = [&](std::exception_ptr e) {
    const std::lock_guard lock(mutex);
    if (!failure)
      failure = e;
    stop = true;
    block_ready.notify_all();
    slot_free.notify_all();
  };
  auto format_blocks = [&] {
    try {
      std::unique_lock lock(mutex);
      while (true) {
        // Block b reuses the slot of block b - ring.size(), once every stream wrote it.
        slot_free.wait(lock, [&] {
          return stop || next_block >= blocks ||
                 next_block <
                     *std::min_element(written.begin(), written.end()) + ring.size();
        });
        if (stop || next_block >= blocks)
          return;
        const std::size_t b = next_block++;
        Slot& slot = ring[b % ring.size()];
        lock.unlock();
        for (std::string& t : slot.texts) t.clear();
        produce(b, slot.texts);
        lock.lock();
        slot.ready_block = b;
        block_ready.notify_all();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  };
  auto write_stream = [&](std::size_t k) {
    try {
      for (std::size_t b = 0; b < blocks; ++b) {
        Slot& slot = ring[b % ring.size()];
        {
          std::unique_lock lock(mutex);
          block_ready.wait(lock, [&] { return stop || slot.ready_block == b; });
          if (stop)
            return;
        }
        write(k, std::as_const(slot.texts[k]));
        const std::lock_guard lock(mutex);
        written[k] = b + 1;
        slot_free.notify_all();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  };
  {
    // The writers first, then the workers. Without a thread for each further stream
    // and at least one worker, nothing is formatted or written yet: the threads
    // started are stopped and everything runs here. Fewer workers only take longer.
    std::vector<std::jthread> threads;
    threads.reserve(workers + Streams - 1);
    unsigned started_workers = 0;
    try {
      for (std::size_t k = 1; k < Streams; ++k) threads.emplace_back(write_stream, k);
      for (; started_workers < workers; ++started_workers)
        threads.emplace_back(format_blocks);
    } catch (const std::system_error&) {
    }
    if (started_workers == 0) {
      {
        const std::lock_guard lock(mutex);
        stop = true;
        block_ready.notify_all();
      }
      threads.clear();
      in_turn();
      return;
    }
    write_stream(0);
  }
  if (failure)
    std::rethrow_exception(failure);
}

}  // namespace tavrin
