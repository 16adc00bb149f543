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
    if (V* existing = find(key)) {
      *existing = std::move(value);
      return *existing;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (entries_.size() >= INDEX_THRESHOLD) {
      if (!slots_ || entries_.size() * 2 > slots_[0] + 1) {
        build_index();
      } else {
        place(entries_.size() - 1);
      }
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
    if (slots_) {
      const std::uint32_t mask = slots_[0];
      for (std::size_t slot = hash_of(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = slots_[slot + 1];
        if (held == 0)
          return npos;
        if (std::string_view(entries_[held - 1].first) == key)
          return held - 1;
      }
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (std::string_view(entries_[i].first) == key)
        return i;
    }
    return npos;
  }

  // The entry at insertion position `i`.
  const value_type& entry(std::size_t i) const { return entries_[i]; }
  const std::vector<value_type>& entries() const { return entries_; }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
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
  // (0 = empty). The table has at least twice as many slots as entries.
  void build_index() {
    std::size_t size = 16;
    while (size < entries_.size() * 2 + 2) size *= 2;
    slots_ = std::make_unique<std::uint32_t[]>(size + 1);  // zero-filled
    slots_[0] = static_cast<std::uint32_t>(size - 1);
    for (std::size_t i = 0; i < entries_.size(); ++i) place(i);
  }
  void place(std::size_t i) {
    const std::uint32_t mask = slots_[0];
    std::size_t slot = hash_of(std::string_view(entries_[i].first)) & mask;
    while (slots_[slot + 1] != 0) slot = (slot + 1) & mask;
    slots_[slot + 1] = static_cast<std::uint32_t>(i + 1);
  }

  std::vector<value_type> entries_{};
  std::unique_ptr<std::uint32_t[]> slots_{};
};

}  // namespace tavrin
