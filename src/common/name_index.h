#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "common/large_block.h"

namespace tavrin {

// Whether two names are equal; names are short, so a plain loop beats a library compare.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  if (a.size() > 32)
    return a == b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i])
      return false;
  }
  return true;
}

// The first eight bytes of a name (zeros past its end) as a big-endian number: ordering
// names by it agrees with ordering them by plain character codes wherever the numbers
// differ, so a sort compares whole names only where they are equal.
inline std::uint64_t name_prefix(std::string_view name) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    key <<= 8;
    if (i < name.size())
      key |= static_cast<unsigned char>(name[i]);
  }
  return key;
}

// Hash index from names to positions 0, 1, ... in a sequence the caller keeps: the index
// stores no names, only positions, and reads a name back through `key_at(position)`
// (which must return something convertible to std::string_view) when it needs one.
// Open addressing with linear probing over a power-of-two table that stays at most half
// full. A slot is 32 bits: position + 1 in the bits of the slot mask (0 = empty) and,
// above them, the top bits of the name's hash, so most probes that meet another name are
// decided without reading it, and the table stays small enough to be cache-friendly.
// Nothing is allocated per entry.
class NameIndex {
 public:
  static constexpr std::uint32_t NOT_FOUND = UINT32_MAX;

  // Most names are short: one of up to sixteen bytes is hashed from two words of it by
  // one wide multiply, inline (the library hash is a call that reads a byte at a time
  // at the end); a longer one by the library.
  static std::size_t hash_of(std::string_view key) {
    const std::size_t n = key.size();
    if (n > 16)
      return std::hash<std::string_view>{}(key);
    const char* p = key.data();
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (n >= 8) {
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t x = 0;
      std::uint32_t y = 0;
      std::memcpy(&x, p, 4);
      std::memcpy(&y, p + n - 4, 4);
      a = x;
      b = y;
    } else if (n > 0) {
      a = static_cast<unsigned char>(p[0]) |
          std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
          std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
    }
    const unsigned __int128 product =
        static_cast<unsigned __int128>(a ^ 0x9E3779B97F4A7C15ULL) *
        (b ^ 0xC2B2AE3D27D4EB4FULL ^ (std::uint64_t{n} << 56));
    return static_cast<std::size_t>(static_cast<std::uint64_t>(product) ^
                                    static_cast<std::uint64_t>(product >> 64));
  }

  // Number of names stored.
  std::size_t size() const { return size_; }
  // Forgets every name.
  void clear() {
    slots_.clear();
    size_ = 0;
  }
  // Makes room for `count` names without growing again.
  template <class KeyAt>
  void reserve(std::size_t count, const KeyAt& key_at) {
    if (count * 2 > slots_.size())
      rehash(capacity_for(count), key_at);
  }

  // The position stored for `key`, or NOT_FOUND.
  template <class KeyAt>
  std::uint32_t find(std::string_view key, const KeyAt& key_at) const {
    if (slots_.empty())
      return NOT_FOUND;
    const std::size_t hash = hash_of(key);
    const auto mask = static_cast<std::uint32_t>(slots_.size() - 1);
    const std::uint32_t tag = tag_of(hash, mask);
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t held = slots_[slot];
      if (held == 0)
        return NOT_FOUND;
      if ((held & ~mask) == tag && same_name(key_at((held & mask) - 1), key))
        return (held & mask) - 1;
    }
  }

  // Looks `key` up; when absent, stores `new_position` for it. Returns the position
  // found, or NOT_FOUND when `new_position` was stored.
  template <class KeyAt>
  std::uint32_t find_or_insert(std::string_view key,
                               std::uint32_t new_position,
                               const KeyAt& key_at) {
    return find_or_insert_hashed(key, hash_of(key), new_position, key_at);
  }

  // Same as find_or_insert for a key whose hash_of is `hash`.
  template <class KeyAt>
  std::uint32_t find_or_insert_hashed(std::string_view key,
                                      std::size_t hash,
                                      std::uint32_t new_position,
                                      const KeyAt& key_at) {
    if ((size_ + 1) * 2 > slots_.size())
      rehash(capacity_for(size_ + 1), key_at);
    const auto mask = static_cast<std::uint32_t>(slots_.size() - 1);
    const std::uint32_t tag = tag_of(hash, mask);
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t held = slots_[slot];
      if (held == 0) {
        slots_[slot] = tag | (new_position + 1);
        ++size_;
        return NOT_FOUND;
      }
      if ((held & ~mask) == tag && same_name(key_at((held & mask) - 1), key))
        return (held & mask) - 1;
    }
  }

  // Hints that a look-up of a key whose hash_of is `hash` comes soon: asks for its
  // first slot to be fetched into the cache. Changes nothing.
  void prefetch_slot(std::size_t hash) const {
    if (!slots_.empty())
      __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  // The position held in the first slot of `hash`, or NOT_FOUND when that slot is empty
  // (a hint for fetching the key ahead; the key there need not be the one looked for).
  std::uint32_t first_slot_position(std::size_t hash) const {
    if (slots_.empty())
      return NOT_FOUND;
    const auto mask = static_cast<std::uint32_t>(slots_.size() - 1);
    const std::uint32_t held = slots_[hash & mask];
    return held == 0 ? NOT_FOUND : (held & mask) - 1;
  }

 private:
  static std::uint32_t tag_of(std::size_t hash, std::uint32_t mask) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32) & ~mask;
  }
  static std::size_t capacity_for(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    return capacity;
  }
  // Slots keep only part of each hash, so growing hashes every name again.
  template <class KeyAt>
  void rehash(std::size_t capacity, const KeyAt& key_at) {
    LargeVector<std::uint32_t> old = std::move(slots_);
    slots_.assign(capacity, 0);
    const auto mask = static_cast<std::uint32_t>(capacity - 1);
    for (const std::uint32_t held : old) {
      if (held == 0)
        continue;
      const std::uint32_t position = (held & static_cast<std::uint32_t>(old.size() - 1));
      const std::size_t hash = hash_of(key_at(position - 1));
      std::size_t slot = hash & mask;
      while (slots_[slot] != 0) slot = (slot + 1) & mask;
      slots_[slot] = tag_of(hash, mask) | position;
    }
  }

  LargeVector<std::uint32_t> slots_{};
  std::size_t size_ = 0;
};

// Names numbered 0, 1, ... in order of first appearance. Holds views: the names must
// outlive it.
class NameIds {
 public:
  static constexpr std::uint32_t NOT_FOUND = NameIndex::NOT_FOUND;

 private:
  auto key_at() const {
    return [this](std::uint32_t i) { return names_[i]; };
  }

 public:
  // The number of `name`, numbering it when new.
  std::uint32_t intern(std::string_view name) {
    const auto next = static_cast<std::uint32_t>(names_.size());
    const std::uint32_t found = index_.find_or_insert(name, next, key_at());
    if (found != NOT_FOUND)
      return found;
    names_.push_back(name);
    return next;
  }
  // Interns names[i] into out[i] for every i, in order: the same ids as calling intern
  // on each in turn. The table slots and stored names of the names a little ahead are
  // fetched into the cache while the current one is looked up, so that the look-ups of
  // a long list overlap their memory waits instead of taking them one by one.
  void intern_all(std::span<const std::string_view> names, std::uint32_t* out) {
    // A fetch from memory takes as long as dozens of look-ups that hit the cache, so the
    // fetches are started that far ahead (shorter distances left the look-ups waiting).
    constexpr std::size_t AHEAD = 64;  // distance of the slot fetches
    constexpr std::size_t MID = 32;    // of the stored-name fetches
    constexpr std::size_t NEAR = 16;   // of the name-text fetches
    std::size_t hashes[AHEAD];
    const std::size_t n = names.size();
    for (std::size_t i = 0; i < n && i < AHEAD; ++i) {
      hashes[i] = NameIndex::hash_of(names[i]);
      index_.prefetch_slot(hashes[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (i + MID < n) {
        const std::uint32_t ahead = index_.first_slot_position(hashes[(i + MID) % AHEAD]);
        if (ahead != NOT_FOUND && ahead < names_.size())
          __builtin_prefetch(&names_[ahead]);
      }
      if (i + NEAR < n) {
        const std::uint32_t ahead =
            index_.first_slot_position(hashes[(i + NEAR) % AHEAD]);
        if (ahead != NOT_FOUND && ahead < names_.size())
          __builtin_prefetch(names_[ahead].data());
      }
      const std::size_t hash = hashes[i % AHEAD];
      if (i + AHEAD < n) {
        const std::size_t next = NameIndex::hash_of(names[i + AHEAD]);
        hashes[i % AHEAD] = next;
        index_.prefetch_slot(next);
      }
      const auto id = static_cast<std::uint32_t>(names_.size());
      const std::uint32_t found =
          index_.find_or_insert_hashed(names[i], hash, id, key_at());
      if (found != NOT_FOUND) {
        out[i] = found;
      } else {
        names_.push_back(names[i]);
        out[i] = id;
      }
    }
  }
  // The number of `name`, or NOT_FOUND.
  std::uint32_t find(std::string_view name) const { return index_.find(name, key_at()); }
  // Makes room for `count` names.
  void reserve(std::size_t count) {
    names_.reserve(count);
    index_.reserve(count, key_at());
  }
  // Makes room in the list of names alone (the table still grows as names come).
  void reserve_names(std::size_t count) { names_.reserve(count); }
  std::size_t size() const { return names_.size(); }
  std::string_view name(std::uint32_t id) const { return names_[id]; }
  const LargeVector<std::string_view>& names() const { return names_; }
  // Hands the list of names over and empties this.
  LargeVector<std::string_view> take_names() {
    LargeVector<std::string_view> names = std::move(names_);
    *this = NameIds{};
    return names;
  }

 private:
  LargeVector<std::string_view> names_{};
  NameIndex index_{};
};

// Numbers a stream of names through a NameIds a block at a time (so that intern_all
// overlaps the look-ups of a block), appending the number of each name, in order, to
// `out`. Call flush() once the last name is added.
class NameNumbering {
 public:
  NameNumbering(NameIds& ids, std::vector<std::uint32_t>& out) : ids_(ids), out_(out) {}

  void add(std::string_view name) {
    block_[size_++] = name;
    if (size_ == BLOCK)
      flush();
  }
  // Numbers the names added since the last flush.
  void flush() {
    const std::size_t first = out_.size();
    out_.resize(first + size_);
    ids_.intern_all(std::span(block_).first(size_), out_.data() + first);
    size_ = 0;
  }

 private:
  static constexpr std::size_t BLOCK = 4096;
  NameIds& ids_;
  std::vector<std::uint32_t>& out_;
  std::array<std::string_view, BLOCK> block_;
  std::size_t size_ = 0;
};

}  // namespace tavrin
