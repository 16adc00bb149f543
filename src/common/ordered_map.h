#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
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
    if (other.index_) index_ = std::make_unique<Index>(*other.index_);
  }
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) {
      entries_ = other.entries_;
      index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
    }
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
    if (index_) {
      index_->emplace(entries_.back().first, entries_.size() - 1);
    } else if (entries_.size() >= INDEX_THRESHOLD) {
      build_index();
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
    if (const V* v = find(key)) return *v;
    throw std::out_of_range("OrderedMap::at: no entry '" + std::string(key) + "'");
  }

  // Insertion position of `key`, or npos.
  std::size_t position(std::string_view key) const {
    if (index_) {
      const auto it = index_->find(key);
      return it == index_->end() ? npos : it->second;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (std::string_view(entries_[i].first) == key) return i;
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
    index_.reset();
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const {
      return std::hash<std::string_view>{}(s);
    }
  };
  using Index = std::unordered_map<K, std::size_t, NameHash, std::equal_to<>>;

  void build_index() {
    index_ = std::make_unique<Index>();
    index_->reserve(entries_.size() * 2);
    for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
  }

  std::vector<value_type> entries_{};
  std::unique_ptr<Index> index_{};
};

}  // namespace tavrin
