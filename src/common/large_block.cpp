/*
 * Gets and frees large memory blocks, moves the bytes of a growable text between them, and passes
 * page ranges to the kernel. On Linux a block comes from aligned_alloc and must go back through
 * free; elsewhere operator new and delete pair up. Growth runs through reserve(), which relies on
 * drop() to hand the old memory back the way it was obtained.
 */
#include "common/large_block.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif
#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavrin {

void* allocate_large_block(std::size_t bytes) {
#ifdef __linux__
  constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
  // Rounds up to whole 2 MiB pages, so 3 MiB becomes 4 MiB.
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

void LargeText::reserve(std::size_t capacity) {
  if (capacity <= capacity_)
    return;
  char* const bigger = LargeBlockAllocator<char>().allocate(capacity);
  // Saved because drop() zeroes size_. Allocation comes first, so a throw leaves the text
  // unchanged.
  const std::size_t size = size_;
  if (size > 0)
    std::memcpy(bigger, data_, size);
  drop();
  data_ = bigger;
  size_ = size;
  capacity_ = capacity;
}

void LargeText::resize(std::size_t size, char fill) {
  const std::size_t old = size_;
  // May move the text, so data_ is read only afterwards; shrinking fills nothing.
  resize(size);
  if (size > old)
    std::memset(data_ + old, fill, size - old);
}

void LargeText::open_gap(std::size_t offset, std::size_t count) {
  if (size_ + count > capacity_)
    reserve(grown(size_ + count));
  // The ranges can overlap: with size 10, offset 4 and count 3, bytes 4-9 move to 7-12. The gap
  // keeps stale bytes until the caller writes it.
  if (offset < size_)
    std::memmove(data_ + offset + count, data_ + offset, size_ - offset);
  size_ += count;
}

void LargeText::drop() noexcept {
  if (data_ == nullptr)
    return;
  if (release_ != nullptr)
    release_(data_, capacity_);
  else
    LargeBlockAllocator<char>().deallocate(data_, capacity_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  // Cleared so that a block reserve() installs next is freed by the allocator, not by the old
  // release function.
  release_ = nullptr;
}

namespace {

constexpr std::uintptr_t HUGE_PAGE_BYTES = std::uintptr_t{2} << 20;

// The whole large pages inside [data, data + bytes), as addresses [begin, end); empty
// (end <= begin) when there are none.
struct PageRange {
  std::uintptr_t begin;
  std::uintptr_t end;
};
[[maybe_unused]] PageRange huge_pages_inside(const void* data, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Start rounds up, end rounds down: 6 MiB starting at address 3 MiB gives [4 MiB, 8 MiB).
  return {(start + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1),
          (start + bytes) & ~(HUGE_PAGE_BYTES - 1)};
}

}  // namespace

void advise_huge_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes < 2 * HUGE_PAGE_BYTES)
    return;
  const PageRange pages = huge_pages_inside(data, bytes);
  if (pages.end > pages.begin) {
    ::madvise(reinterpret_cast<void*>(pages.begin), pages.end - pages.begin,
              MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

std::size_t give_back_pages(const void* data, std::size_t bytes) {
#ifdef __linux__
  const PageRange pages = huge_pages_inside(data, bytes);
  if (pages.end <= pages.begin)
    return 0;
  ::madvise(reinterpret_cast<void*>(pages.begin), pages.end - pages.begin, MADV_DONTNEED);
  // Counts the untouched head before the first whole page too: in that example 5 MiB, though 4 MiB
  // were released.
  return pages.end - reinterpret_cast<std::uintptr_t>(data);
#else
  (void)data;
  (void)bytes;
  return 0;
#endif
}

void give_back_free_memory() {
#if defined(__linux__) && defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace tavrin
