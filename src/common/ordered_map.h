#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

// A map that keeps its keys in insertion order. Inserting a key that is already present
// replaces its value and keeps the key's first position ("later definition wins, first
// position kept"). Keys are names: std::string or std::string_view; look-ups take a
// std::string_view. Small maps are searched linearly; from INDEX_THRESHOLD entries on, a
// hash index gives O(1) look-ups. Iteration yields std::pair<K, V> in insertion order.
template <class K, class V>
class OrderedMap {
 public:
  using value_type = std::pair<K, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  static constexpr std::size_t INDEX_THRESHOLD = 8;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> items) {
    for (const value_type& item : items) insert_or_assign(item.first, item.second);
  }
  OrderedMap(const OrderedMap& other) : entries_(other.entries_) {
    if (other.slots_) {
      const std::size_t n = other.slots_[0] + 2;
      slots_ = std::make_unique<std::uint32_t[]>(n);
      std::copy(other.slots_.get(), other.slots_.get() + n, slots_.get());
    }
  }
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other)
      *this = OrderedMap(other);
    return *this;
  }
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(OrderedMap&&) noexcept = default;

  // Adds `key` at the end, or replaces the value of an existing key in place.
  // Returns the stored value.
  V& insert_or_assign(K key, V value) {
    const std::string_view view(key);
    const std::size_t hash = slots_ ? hash_of(view) : 0;
    if (const std::size_t i = position(view, hash); i != npos) {
      entries_[i].second = std::move(value);
      return entries_[i].second;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (slots_ && entries_.size() * 2 <= std::size_t{slots_[0]} + 1) {
      place(entries_.size() - 1, hash);
    } else if (entries_.size() >= INDEX_THRESHOLD) {
      build_index(entries_.size());
    }
    return entries_.back().second;
  }

  // The value stored under `key`, or nullptr.
  const V* find(std::string_view key) const {
    const std::size_t i = position(key);
    return i == npos ? nullptr : &entries_[i].second;
  }
  V* find(std::string_view key) {
    const std::size_t i = position(key);
    return i == npos ? nullptr : &entries_[i].second;
  }
  bool contains(std::string_view key) const { return position(key) != npos; }

  // The value stored under `key`; throws std::out_of_range when absent.
  const V& at(std::string_view key) const {
    if (const V* v = find(key))
      return *v;
    throw std::out_of_range("OrderedMap::at: no entry '" + std::string(key) + "'");
  }

  // Insertion position of `key`, or npos.
  std::size_t position(std::string_view key) const {
    return position(key, slots_ ? hash_of(key) : 0);
  }

  // The entry at insertion position `i`.
  const value_type& entry(std::size_t i) const { return entries_[i]; }
  const std::vector<value_type>& entries() const { return entries_; }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) {
    entries_.reserve(n);
    if (n >= INDEX_THRESHOLD && (!slots_ || n * 2 > std::size_t{slots_[0]} + 1))
      build_index(n);
  }
  void clear() {
    entries_.clear();
    slots_.reset();
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  static std::size_t hash_of(std::string_view key) {
    return std::hash<std::string_view>{}(key);
  }

  // Open addressing: slots_[0] holds the slot mask, slots_[1 + s] an entry index + 1
  // in the bits of the mask (0 = empty) and, above them, the top bits of the key's hash,
  // so most probes that meet another key are told apart without reading its entry. The
  // table has at least twice as many slots as entries, so index + 1 fits the mask.
  static std::uint32_t tag_of(std::size_t hash, std::uint32_t mask) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32) & ~mask;
  }

  std::size_t position(std::string_view key, std::size_t hash) const {
    if (slots_) {
      const std::uint32_t mask = slots_[0];
      const std::uint32_t tag = tag_of(hash, mask);
      for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = slots_[slot + 1];
        if (held == 0)
          return npos;
        if ((held & ~mask) == tag) {
          const std::size_t i = (held & mask) - 1;
          if (same_key(entries_[i].first, key))
            return i;
        }
      }
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (same_key(entries_[i].first, key))
        return i;
    }
    return npos;
  }

  // Key equality; names are short, so a plain loop beats a library compare call.
  static bool same_key(std::string_view a, std::string_view b) {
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

  // Sizes the index for `capacity` entries (at least the current ones) and fills it.
  void build_index(std::size_t capacity) {
    std::size_t size = 16;
    const std::size_t wanted = std::max(capacity, entries_.size()) * 2 + 2;
    while (size < wanted) size *= 2;
    slots_ = std::make_unique<std::uint32_t[]>(size + 1);  // zero-filled
    slots_[0] = static_cast<std::uint32_t>(size - 1);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      place(i, hash_of(std::string_view(entries_[i].first)));
    }
  }
  void place(std::size_t i, std::size_t hash) {
    const std::uint32_t mask = slots_[0];
    std::size_t slot = hash & mask;
    while (slots_[slot + 1] != 0) slot = (slot + 1) & mask;
    slots_[slot + 1] = tag_of(hash, mask) | static_cast<std::uint32_t>(i + 1);
  }

  std::vector<value_type> entries_{};
  std::unique_ptr<std::uint32_t[]> slots_{};
};

}  // namespace tavrin
