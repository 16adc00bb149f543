#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

// A hash map from names to values, built once per design load and then only read.
// Keys are views: they refer to the names held by the loaded records, so the records
// must outlive the map and stay unchanged. Entries are kept in first-insertion order (a
// key inserted again keeps its place and takes the new value), so iteration is
// deterministic. Look-ups probe an open-addressing table of entry indexes: no allocation
// per entry, which keeps building a map over a million cells cheap.
template <typename V>
class NameMap {
 public:
  using value_type = std::pair<std::string_view, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  NameMap() = default;

  // Prepares room for `count` entries without rehashing.
  void reserve(std::size_t count) {
    entries_.reserve(count);
    if (table_capacity_for(count) > slots_.size()) {
      rehash(table_capacity_for(count));
    }
  }

  // Inserts `key` -> `value`, or replaces the value of an existing key in its place.
  void insert_or_assign(std::string_view key, V value) {
    if (table_capacity_for(entries_.size() + 1) > slots_.size()) {
      rehash(table_capacity_for(entries_.size() + 1));
    }
    const std::size_t hash = std::hash<std::string_view>{}(key);
    const std::uint64_t tag = tag_of(hash);
    std::size_t slot = hash & (slots_.size() - 1);
    while (slots_[slot] != 0) {
      if ((slots_[slot] & TAG_MASK) == tag) {
        const std::size_t index = index_in(slots_[slot]);
        if (entries_[index].first == key) {
          entries_[index].second = std::move(value);
          return;
        }
      }
      slot = (slot + 1) & (slots_.size() - 1);
    }
    entries_.emplace_back(key, std::move(value));
    slots_[slot] = tag | entries_.size();
  }

  // The entry of `key`, or end().
  const_iterator find(std::string_view key) const {
    const std::size_t index = index_of(key);
    return index == NOT_FOUND ? entries_.end()
                              : entries_.begin() + static_cast<std::ptrdiff_t>(index);
  }

  bool contains(std::string_view key) const { return index_of(key) != NOT_FOUND; }

  // The value of `key`; throws std::out_of_range when absent.
  const V& at(std::string_view key) const {
    const std::size_t index = index_of(key);
    if (index == NOT_FOUND) {
      throw std::out_of_range("no entry named '" + std::string(key) + "'");
    }
    return entries_[index].second;
  }

  // The value of `key`, or nullptr when absent.
  const V* get(std::string_view key) const {
    const std::size_t index = index_of(key);
    return index == NOT_FOUND ? nullptr : &entries_[index].second;
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  static constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(-1);
  // A slot holds the upper 32 bits of the key's hash above the entry index + 1, so most
  // probes are decided without touching the entry.
  static constexpr std::uint64_t TAG_MASK = 0xFFFFFFFF00000000ull;

  static std::uint64_t tag_of(std::size_t hash) {
    return static_cast<std::uint64_t>(hash) & TAG_MASK;
  }
  static std::size_t index_in(std::uint64_t slot) {
    return static_cast<std::size_t>(slot & ~TAG_MASK) - 1;
  }

  // A power of two at least twice the entry count (load factor at most 1/2).
  static std::size_t table_capacity_for(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < 2 * count) {
      capacity *= 2;
    }
    return capacity;
  }

  void rehash(std::size_t capacity) {
    slots_.assign(capacity, 0);
    for (std::size_t index = 0; index < entries_.size(); ++index) {
      const std::size_t hash = std::hash<std::string_view>{}(entries_[index].first);
      std::size_t slot = hash & (capacity - 1);
      while (slots_[slot] != 0) {
        slot = (slot + 1) & (capacity - 1);
      }
      slots_[slot] = tag_of(hash) | (index + 1);
    }
  }

  std::size_t index_of(std::string_view key) const {
    if (entries_.empty()) {
      return NOT_FOUND;
    }
    const std::size_t hash = std::hash<std::string_view>{}(key);
    std::size_t slot = hash & (slots_.size() - 1);
    const std::uint64_t tag = tag_of(hash);
    while (slots_[slot] != 0) {
      if ((slots_[slot] & TAG_MASK) == tag) {
        const std::size_t index = index_in(slots_[slot]);
        if (entries_[index].first == key) {
          return index;
        }
      }
      slot = (slot + 1) & (slots_.size() - 1);
    }
    return NOT_FOUND;
  }

  std::vector<value_type> entries_{};
  std::vector<std::uint64_t> slots_{};  // 0 = empty, else tag | (entry index + 1)
};

}  // namespace tavrin
