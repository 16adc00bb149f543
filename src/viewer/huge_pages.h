#pragma once

#include <cstddef>
#include <vector>

namespace tavrin {

// Asks the system to back the whole 2 MB pages inside [data, data + bytes) with huge
// pages when they are first touched, so filling a big buffer costs a few hundred page
// faults instead of tens of thousands. Only a hint: does nothing where unsupported, for
// buffers below 4 MB, or when the system declines.
void advise_huge_pages(const void* data, std::size_t bytes);

// Reserves room for `count` elements; storage that had to grow is advised as above
// before anything is written to it.
template <typename T>
void reserve_huge(std::vector<T>& v, std::size_t count) {
  if (count > v.capacity()) {
    v.reserve(count);
    advise_huge_pages(v.data(), v.capacity() * sizeof(T));
  }
}

}  // namespace tavrin
