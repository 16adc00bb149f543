#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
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

// The text of a whole input file: a growable byte buffer like std::vector<char> whose
// bytes are not zero-filled before they are written. Its memory is either a block of
// its own (LargeBlockAllocator) or memory it was given with a function that gives it
// back (a mapped file: the page cache's pages are read where they are, no fresh page is
// touched); bytes written into it stay private to the process. Growing beyond its
// capacity moves the text into a block of its own.
class LargeText {
 public:
  using value_type = char;
  using size_type = std::size_t;
  using iterator = char*;
  using const_iterator = const char*;
  // Gives back memory handed over with adopt().
  using Release = void (*)(char* data, std::size_t capacity) noexcept;

  LargeText() = default;
  template <class It>
  LargeText(It first, It last) {
    assign(first, last);
  }
  LargeText(const LargeText& other) { assign(other.begin(), other.end()); }
  LargeText(LargeText&& other) noexcept { swap(other); }
  LargeText& operator=(const LargeText& other) {
    if (this != &other)
      assign(other.begin(), other.end());
    return *this;
  }
  LargeText& operator=(LargeText&& other) noexcept {
    LargeText gone(std::move(*this));
    swap(other);
    return *this;
  }
  ~LargeText() { drop(); }

  // A text of `size` bytes at `data`, with room for `capacity` bytes there (writable),
  // given back by `release` when the text no longer needs it.
  static LargeText adopt(char* data,
                         std::size_t size,
                         std::size_t capacity,
                         Release release) noexcept {
    LargeText text;
    text.data_ = data;
    text.size_ = size;
    text.capacity_ = capacity;
    text.release_ = release;
    return text;
  }

  // Whether the memory was handed over with adopt() (a mapped file): pages of it given
  // back read as the file's bytes again, not as zeros.
  bool adopted() const noexcept { return release_ != nullptr; }
  char* data() noexcept { return data_; }
  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  const_iterator cbegin() const noexcept { return data_; }
  const_iterator cend() const noexcept { return data_ + size_; }
  char& operator[](std::size_t i) noexcept { return data_[i]; }
  const char& operator[](std::size_t i) const noexcept { return data_[i]; }
  char& front() noexcept { return data_[0]; }
  char& back() noexcept { return data_[size_ - 1]; }

  void clear() noexcept { size_ = 0; }
  void reserve(std::size_t capacity);
  // New bytes are left as they are (not zero-filled), as LargeVector<char> leaves them.
  void resize(std::size_t size) {
    reserve(size);
    size_ = size;
  }
  void resize(std::size_t size, char fill);
  void push_back(char c) {
    if (size_ == capacity_)
      reserve(grown(size_ + 1));
    data_[size_++] = c;
  }
  void pop_back() noexcept { --size_; }
  // Inserts [first, last) before `at`; returns where the first inserted byte is.
  template <class It>
  iterator insert(const_iterator at, It first, It last) {
    const std::size_t offset = static_cast<std::size_t>(at - data_);
    const std::size_t count = static_cast<std::size_t>(std::distance(first, last));
    if (count == 0)
      return data_ + offset;
    open_gap(offset, count);
    std::copy(first, last, data_ + offset);
    return data_ + offset;
  }
  template <class It>
  void assign(It first, It last) {
    clear();
    insert(end(), first, last);
  }
  void shrink_to_fit() noexcept {}
  void swap(LargeText& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(release_, other.release_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  Release release_ = nullptr;  // null: a block of LargeBlockAllocator (or none)

  // A capacity for at least `needed` bytes that grows geometrically.
  std::size_t grown(std::size_t needed) const noexcept {
    return std::max(needed, capacity_ + capacity_ / 2);
  }
  // Makes room for `count` bytes at `offset`, moving what follows.
  void open_gap(std::size_t offset, std::size_t count);
  void drop() noexcept;
};

}  // namespace tavrin
