#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/name_index.h"

namespace tavrin {

// A map that keeps its keys in insertion order. Inserting a key that is already present
// replaces its value and keeps the key's first position ("later definition wins, first
// position kept"). Keys are names: std::string or std::string_view; look-ups take a
// std::string_view. Small maps are searched linearly; from INDEX_THRESHOLD entries on, a
// NameIndex gives O(1) look-ups. Iteration yields std::pair<K, V> in insertion order.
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

  // Adds `key` at the end, or replaces the value of an existing key in place.
  // Returns the stored value.
  V& insert_or_assign(K key, V value) {
    const std::string_view view(key);
    std::size_t i = npos;
    if (indexed_) {
      const auto next = static_cast<std::uint32_t>(entries_.size());
      const std::uint32_t found = index_.find_or_insert(view, next, key_at());
      i = found == NameIndex::NOT_FOUND ? npos : found;
    } else {
      i = linear_position(view);
    }
    if (i != npos) {
      entries_[i].second = std::move(value);
      return entries_[i].second;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (!indexed_ && entries_.size() >= INDEX_THRESHOLD)
      build_index(entries_.size());
    return entries_.back().second;
  }

  // The value stored under `key`, or nullptr.
  // Calls insert_or_assign(key, value) for every pair of `items` in order (same
  // result). The index slots of the keys a little ahead are fetched into the cache while
  // the current one is stored, so the stores of a long run overlap their memory waits.
  void insert_or_assign_all(std::span<std::pair<K, V>> items) {
    constexpr std::size_t AHEAD = 8;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!indexed_) {
        insert_or_assign(std::move(items[i].first), std::move(items[i].second));
        continue;
      }
      if (i + AHEAD < items.size())
        index_.prefetch_slot(
            NameIndex::hash_of(std::string_view(items[i + AHEAD].first)));
      const std::string_view view(items[i].first);
      const auto next = static_cast<std::uint32_t>(entries_.size());
      const std::uint32_t found = index_.find_or_insert(view, next, key_at());
      if (found != NameIndex::NOT_FOUND) {
        entries_[found].second = std::move(items[i].second);
      } else {
        entries_.emplace_back(std::move(items[i].first), std::move(items[i].second));
      }
    }
  }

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
    if (!indexed_)
      return linear_position(key);
    const std::uint32_t i = index_.find(key, key_at());
    return i == NameIndex::NOT_FOUND ? npos : i;
  }

  // The entry at insertion position `i`.
  const value_type& entry(std::size_t i) const { return entries_[i]; }
  const std::vector<value_type>& entries() const { return entries_; }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) {
    entries_.reserve(n);
    if (n >= INDEX_THRESHOLD)
      build_index(n);
  }
  void clear() {
    entries_.clear();
    index_.clear();
    indexed_ = false;
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  auto key_at() const {
    return [this](std::uint32_t i) { return std::string_view(entries_[i].first); };
  }

  std::size_t linear_position(std::string_view key) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (same_name(entries_[i].first, key))
        return i;
    }
    return npos;
  }

  // Indexes the current entries, with room for `capacity` of them.
  void build_index(std::size_t capacity) {
    index_.reserve(capacity, key_at());
    if (indexed_)
      return;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      index_.find_or_insert(entries_[i].first, static_cast<std::uint32_t>(i), key_at());
    }
    indexed_ = true;
  }

  std::vector<value_type> entries_{};
  NameIndex index_{};
  bool indexed_ = false;
};

}  // namespace tavrin
