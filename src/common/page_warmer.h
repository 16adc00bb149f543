#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace tavrin {

// Fresh memory costs most where it is first written: the kernel clears each new page
// then, on the thread that writes it (with huge pages, two megabytes at a time). A
// PageWarmer has a thread of its own fault in the pages of a few large buffers a little
// ahead of where they are being filled, so that the clearing happens beside the filling
// instead of inside it. Faulting a page in never changes what it holds, so the warmer
// may run ahead of, behind or alongside the writer: at worst it makes AHEAD bytes of a
// buffer resident before they are filled. With one job, or where the system cannot
// fault pages in on request, it starts no thread and does nothing.
class PageWarmer {
 public:
  // Buffers followed at once.
  static constexpr std::size_t SLOTS = 4;
  // How far ahead of the writer pages are faulted in.
  static constexpr std::size_t AHEAD = std::size_t{2} << 20;

  explicit PageWarmer(unsigned jobs);
  PageWarmer(const PageWarmer&) = delete;
  PageWarmer& operator=(const PageWarmer&) = delete;
  ~PageWarmer();

  // Whether a thread warms pages.
  bool active() const { return thread_.joinable(); }
  // The buffer followed in `slot` is being filled at `at` and has room up to `end`
  // (another buffer may take the slot at any time).
  void filling(std::size_t slot, const void* at, const void* end) {
    if (!active())
      return;
    slots_[slot].at.store(reinterpret_cast<std::uintptr_t>(at),
                          std::memory_order_relaxed);
    slots_[slot].end.store(reinterpret_cast<std::uintptr_t>(end),
                           std::memory_order_relaxed);
    news_.fetch_add(1, std::memory_order_release);
    news_.notify_one();
  }

 private:
  struct Slot {
    std::atomic<std::uintptr_t> at{0};
    std::atomic<std::uintptr_t> end{0};
  };
  void run();

  std::array<Slot, SLOTS> slots_{};
  std::atomic<std::uint32_t> news_{0};  // counts calls of filling(), and the stop
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: started once the rest is made
};

}  // namespace tavrin
