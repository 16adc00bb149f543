#include "common/page_warmer.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tavrin {

namespace {

#if defined(__linux__)
// Faults in the pages of [begin, end) for writing, keeping what they hold (Linux 5.14
// and later). Returns false where the system does not know the request.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
bool fault_in(std::uintptr_t begin, std::uintptr_t end) {
  if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0)
    return true;
  // A page of the range no longer mapped (the buffer moved or went) is no fault.
  return errno != EINVAL;
}
constexpr bool CAN_FAULT_IN = true;
#else
bool fault_in(std::uintptr_t, std::uintptr_t) { return false; }
constexpr bool CAN_FAULT_IN = false;
#endif

// At least this much is faulted in at once, so the thread wakes rarely.
constexpr std::uintptr_t STEP = std::uintptr_t{1} << 20;
constexpr std::uintptr_t PAGE = 4096;

}  // namespace

PageWarmer::PageWarmer(unsigned jobs) {
  if (jobs < 2 || !CAN_FAULT_IN)
    return;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the writer faults its pages in itself.
  }
}

PageWarmer::~PageWarmer() {
  if (!active())
    return;
  stop_.store(true, std::memory_order_relaxed);
  news_.fetch_add(1, std::memory_order_release);
  news_.notify_one();
  thread_.join();
}

void PageWarmer::run() {
  // Per slot, the buffer last seen (its end) and how far its pages are faulted in.
  std::array<std::uintptr_t, SLOTS> seen_end{};
  std::array<std::uintptr_t, SLOTS> warm_to{};
  std::uint32_t news = 0;
  while (!stop_.load(std::memory_order_relaxed)) {
    bool worked = false;
    for (std::size_t s = 0; s < SLOTS; ++s) {
      const std::uintptr_t at = slots_[s].at.load(std::memory_order_relaxed);
      const std::uintptr_t end = slots_[s].end.load(std::memory_order_relaxed);
      if (end != seen_end[s] || warm_to[s] < at) {
        seen_end[s] = end;  // another buffer, or the writer went past the warm part
        warm_to[s] = at & ~(PAGE - 1);
      }
      const std::uintptr_t goal = std::min(at + AHEAD, end) & ~(PAGE - 1);
      if (goal < warm_to[s] + STEP && goal != (end & ~(PAGE - 1)))
        continue;
      if (goal <= warm_to[s])
        continue;
      if (!fault_in(warm_to[s], goal))
        return;  // the system cannot do it: stop warming
      warm_to[s] = goal;
      worked = true;
      if (stop_.load(std::memory_order_relaxed))
        return;
    }
    if (!worked) {
      news_.wait(news, std::memory_order_acquire);
      news = news_.load(std::memory_order_acquire);
    }
  }
}

}  // namespace tavrin
