#pragma once

#include <array>
#include <cstddef>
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
  std::string_view shared(std::string_view word) {
    std::string_view& seen = recent_[slot_of(word)];
    if (seen != word)
      seen = copy(word);
    return seen;
  }
  // The value with every net name it holds copied.
  ConnValue copy_value(const ConnValue& value);

  // Hands every block to `storage`, which then keeps the copies alive; for when the
  // copying is done.
  void move_blocks_to(std::vector<std::shared_ptr<const void>>& storage);

 private:
  static std::size_t slot_of(std::string_view word) {
    std::size_t h = word.size();
    for (char c : word) h = h * 31 + static_cast<unsigned char>(c);
    return h % RECENT;
  }
  void add_block(std::size_t at_least);

  static constexpr std::size_t RECENT = 256;
  static constexpr std::size_t MIN_BLOCK = std::size_t{1} << 16;
  std::size_t next_block_;
  std::size_t allocated_ = 0;
  std::vector<std::shared_ptr<char[]>> blocks_{};
  char* at_ = nullptr;
  char* end_ = nullptr;
  std::array<std::string_view, RECENT> recent_{};
};

}  // namespace tavrin
