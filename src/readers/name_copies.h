#pragma once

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
//
// Nothing is allocated before it is needed, and what is allocated is sized to the text:
// reading a small text (a test, a fuzzer's input) costs little more than its names.
class NameCopies {
 public:
  // `expected` sizes the first block and the tables of recent names: about the total
  // length of the names to come (only the part of a block that is used is ever
  // touched).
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
  // Recent names are kept in a table of RECENT slots, or fewer for a short text (one
  // slot per RECENT_BYTES of it, a power of two of at least MIN_RECENT).
  static constexpr std::size_t RECENT = 1024;
  static constexpr std::size_t MIN_RECENT = 64;
  static constexpr std::size_t RECENT_BYTES = 64;

  // A name's length and two words of its characters: the first and last eight, or all
  // of a shorter name in the first. Equal keys of names of up to sixteen characters
  // are equal names, and a long name costs no more to key than a short one.
  struct Key {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::size_t size = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  static Key key_of(std::string_view name) {
    Key key{.size = name.size()};
    if (name.size() >= 8) {
      std::memcpy(&key.head, name.data(), 8);
      std::memcpy(&key.tail, name.data() + name.size() - 8, 8);
    } else {
      for (std::size_t i = 0; i < name.size(); ++i)
        key.head |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    }
    return key;
  }
  struct Seen {
    Key key{};
    std::string_view copy{};
  };
  // On the heap: a reader keeps its copies in a local object.
  using Recent = std::vector<Seen>;

  std::string_view kept(Recent& recent, std::string_view name) {
    if (recent.empty())
      recent.resize(recent_slots_);
    const Key key = key_of(name);
    const std::uint64_t h = (key.head * 0x9E3779B97F4A7C15ULL) ^
                            (key.tail * 0xC2B2AE3D27D4EB4FULL) ^ key.size;
    Seen& seen = recent[static_cast<std::size_t>(h >> 40) & (recent_slots_ - 1)];
    if (!(seen.key == key && (key.size <= 16 || seen.copy == name))) {
      seen.key = key;
      seen.copy = copy(name);
    }
    return seen.copy;
  }
  void add_block(std::size_t at_least);

  // Blocks are at least MIN_BLOCK bytes, or as large as a shorter text (at least
  // SMALL_BLOCK).
  static constexpr std::size_t MIN_BLOCK = std::size_t{1} << 16;
  static constexpr std::size_t SMALL_BLOCK = 256;
  std::size_t min_block_;
  std::size_t next_block_;
  std::size_t allocated_ = 0;
  std::vector<std::shared_ptr<char[]>> blocks_{};
  char* at_ = nullptr;
  char* end_ = nullptr;
  std::size_t recent_slots_;
  // Made at their first use.
  Recent recent_words_{};
  Recent recent_nets_{};
};

}  // namespace tavrin
