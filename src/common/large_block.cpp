#include "common/large_block.h"

#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tavrin {

void* allocate_large_block(std::size_t bytes) {
#ifdef __linux__
  constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
  const std::size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  void* p = std::aligned_alloc(HUGE_PAGE, rounded);
  if (p == nullptr)
    throw std::bad_alloc();
  madvise(p, rounded, MADV_HUGEPAGE);  // a hint: failure only costs speed
  return p;
#else
  return ::operator new(bytes);
#endif
}

void free_large_block(void* p, std::size_t /*bytes*/) noexcept {
#ifdef __linux__
  std::free(p);
#else
  ::operator delete(p);
#endif
}

}  // namespace tavrin
