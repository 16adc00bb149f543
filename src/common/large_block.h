#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrin {

// Asks the system to back the not yet touched memory [data, data + bytes) with large
// pages where it can (fewer page faults when filling big buffers); a hint only, without
// effect where unsupported.
void advise_huge_pages(const void* data, std::size_t bytes);

// Gives the memory of the whole large pages inside [data, data + bytes) back to the
// system, for an owner that will not read those bytes again (they read as zeros after).
// Returns how many bytes from `data` on were passed: up to the end of the last page
// given back (0 when none was).
std::size_t give_back_pages(const void* data, std::size_t bytes);

// Returns the memory of freed blocks to the system where the allocator keeps it for
// reuse (a tool that has dropped a large part of its model before building more).
void give_back_free_memory();

// Allocator for the large arrays of a model: blocks of 1 MiB and more are aligned to and
// advised as transparent huge pages, which cuts the page faults of filling a model of
// several hundred megabytes by a factor of hundreds. Smaller blocks use operator new.
void* allocate_large_block(std::size_t bytes);
void free_large_block(void* p, std::size_t bytes) noexcept;

template <class T>
struct LargeBlockAllocator {
  using value_type = T;
  static constexpr std::size_t LARGE_BYTES = std::size_t{1} << 20;

  LargeBlockAllocator() = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < LARGE_BYTES)
      return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(allocate_large_block(bytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < LARGE_BYTES) {
      ::operator delete(p);
    } else {
      free_large_block(p, bytes);
    }
  }
  // Elements made without a value are default-initialised: a text buffer is not
  // zero-filled before the file is read into it.
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const LargeBlockAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using LargeVector = std::vector<T, LargeBlockAllocator<T>>;
using LargeText = LargeVector<char>;

}  // namespace tavrin
