#pragma once

#include <cstddef>
#include <vector>

#include "common/large_block.h"

namespace tavrin {

// Reserves room for `count` elements; storage that had to grow is advised to use huge
// pages (advise_huge_pages) before anything is written to it.
template <typename T>
void reserve_huge(std::vector<T>& v, std::size_t count) {
  if (count > v.capacity()) {
    v.reserve(count);
    advise_huge_pages(v.data(), v.capacity() * sizeof(T));
  }
}

}  // namespace tavrin
