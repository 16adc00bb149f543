/*
 * Asks Linux to back the whole 2 MiB pages inside a block of at least 4 MiB with huge pages;
 * elsewhere it does nothing.
 */
#include "viewer/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tavrin {

void advise_huge_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
  constexpr std::size_t MIN_BYTES = std::size_t{4} << 20;
  if (data == nullptr || bytes < MIN_BYTES) {
    return;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Rounds the start up and the end down, so the advice never touches memory outside the block.
  const std::uintptr_t begin = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t end = (start + bytes) & ~(HUGE_PAGE - 1);
  if (end > begin) {
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace tavrin
