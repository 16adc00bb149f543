#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavrin {

// Groups items numbered 0 .. groups - 1 into one array, keeping their order within each
// group (a counting sort): count() the group of every item, start_placing(), then walk
// the items again in the same order and put each at place(its group). Group g then holds
// positions [offsets[g], offsets[g + 1]) of the offsets take() hands over.
class GroupOffsets {
 public:
  explicit GroupOffsets(std::size_t groups) : offsets_(groups + 1, 0) {}

  void count(std::uint32_t group) { ++offsets_[group + 1]; }
  // Turns the counts into the first position of each group; returns the item count.
  std::size_t start_placing() {
    std::uint32_t total = 0;
    for (std::size_t g = 1; g < offsets_.size(); ++g) {
      const std::uint32_t count = offsets_[g];
      offsets_[g] = total;
      total += count;
    }
    return total;
  }
  // The position of the next item of `group`. ([g + 1] runs from the first position
  // of group g to its end, which is where group g + 1 begins.)
  std::uint32_t place(std::uint32_t group) { return offsets_[group + 1]++; }
  // The offsets, once every item is placed.
  std::vector<std::uint32_t> take() && { return std::move(offsets_); }

 private:
  std::vector<std::uint32_t> offsets_;
};

}  // namespace tavrin
