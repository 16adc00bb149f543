#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "readers/netlist_model.h"

namespace tavrin {

// Copies of the names a model keeps, packed one after another in large blocks that never
// move, so the text they were read from need not outlive the read. The blocks are handed
// to a NetlistFile's storage. Short words that recur (cell types, pin names) can be kept
// once: `shared` returns the copy of an equal word seen recently.
class NameCopies {
 public:
  // `expected` sizes the first block: about the total length of the names to come
  // (only the part of a block that is used is ever touched).
  explicit NameCopies(std::size_t expected);

  // A copy of `name`.
  std::string_view copy(std::string_view name) {
    if (name.size() > static_cast<std::size_t>(end_ - at_))
      add_block(name.size());
    char* const start = at_;
    if (!name.empty())
      std::memcpy(start, name.data(), name.size());
    at_ += name.size();
    return {start, name.size()};
  }
  // The copy of a word equal to `word` kept by an earlier call, or a new copy.
  std::string_view shared(std::string_view word) { return kept(recent_words_, word); }
  // The value with every net name it holds copied, or the copy of an equal net name
  // kept recently (a net is named again where it is read, often close by).
  ConnValue copy_value(const ConnValue& value);

  // Hands every block to `storage`, which then keeps the copies alive; for when the
  // copying is done.
  void move_blocks_to(std::vector<std::shared_ptr<const void>>& storage);

 private:
  static constexpr std::size_t RECENT = 1024;
  using Recent = std::array<std::string_view, RECENT>;

  // Where a name may have been kept: from its length and its first and last eight
  // characters, so that long names cost no more than short ones.
  static std::size_t slot_of(std::string_view name) {
    if (name.empty())
      return 0;
    const std::size_t n = std::min<std::size_t>(name.size(), 8);
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, name.data(), n);
    std::memcpy(&tail, name.data() + name.size() - n, n);
    const std::uint64_t h =
        (head * 0x9E3779B97F4A7C15ULL) ^ (tail * 0xC2B2AE3D27D4EB4FULL) ^ name.size();
    return static_cast<std::size_t>(h >> 40) % RECENT;
  }
  std::string_view kept(Recent& recent, std::string_view name) {
    std::string_view& seen = recent[slot_of(name)];
    if (seen != name)
      seen = copy(name);
    return seen;
  }
  void add_block(std::size_t at_least);

  static constexpr std::size_t MIN_BLOCK = std::size_t{1} << 16;
  std::size_t next_block_;
  std::size_t allocated_ = 0;
  std::vector<std::shared_ptr<char[]>> blocks_{};
  char* at_ = nullptr;
  char* end_ = nullptr;
  Recent recent_words_{};
  Recent recent_nets_{};
};

}  // namespace tavrin
