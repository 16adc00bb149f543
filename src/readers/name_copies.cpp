#include "readers/name_copies.h"

#include <algorithm>
#include <utility>

#include "common/large_block.h"

namespace tavrin {

namespace {

// The smallest power of two that is at least `n`.
std::size_t power_of_two_at_least(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

NameCopies::NameCopies(std::size_t expected)
    : min_block_(std::clamp(expected, SMALL_BLOCK, MIN_BLOCK)),
      next_block_(std::max(expected, min_block_)),
      recent_slots_(std::clamp(
          power_of_two_at_least(expected / RECENT_BYTES), MIN_RECENT, RECENT)) {}

ConnValue NameCopies::copy_value(const ConnValue& value) {
  if (const auto net = value.net())
    return kept(recent_nets_, *net);
  if (const ConnSegments* segments = value.segments()) {
    ConnSegments copied = *segments;
    for (ConnSegment& s : copied) s.net = kept(recent_nets_, s.net);
    return copied;
  }
  return value;
}

void NameCopies::add_block(std::size_t at_least) {
  const std::size_t size = std::max(next_block_, at_least);
  char* data = LargeBlockAllocator<char>().allocate(size);
  // Owned from here on (the deleter runs if the owner cannot be made).
  std::shared_ptr<char[]> block(
      data, [size](char* p) { LargeBlockAllocator<char>().deallocate(p, size); });
  blocks_.push_back(std::move(block));
  at_ = data;
  end_ = data + size;
  // Past the expected size, each block adds half of what there is: few blocks, and
  // little room unused.
  allocated_ += size;
  next_block_ = std::max(min_block_, allocated_ / 2);
}

void NameCopies::move_blocks_to(std::vector<std::shared_ptr<const void>>& storage) {
  for (std::shared_ptr<char[]>& block : blocks_) storage.push_back(std::move(block));
  blocks_.clear();
  at_ = end_ = nullptr;
}

}  // namespace tavrin
