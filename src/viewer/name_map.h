#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ordered_map.h"

namespace tavrin {

// A hash map from names to values, built once per design load and then only read.
// Keys are views: they refer to the names held by the loaded records, so the records
// must outlive the map and stay unchanged. Entries are kept in first-insertion order (a
// key inserted again keeps its place and takes the new value), so iteration is
// deterministic. A thin layer over OrderedMap: no allocation per entry, which keeps
// building a map over a million cells cheap.
template <typename V>
class NameMap {
 public:
  using value_type = std::pair<std::string_view, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  NameMap() = default;

  // Prepares room for `count` entries without rehashing.
  void reserve(std::size_t count) { map_.reserve(count); }

  // Inserts `key` -> `value`, or replaces the value of an existing key in its place.
  void insert_or_assign(std::string_view key, V value) {
    map_.insert_or_assign(key, std::move(value));
  }

  // The entry of `key`, or end().
  const_iterator find(std::string_view key) const {
    const std::size_t index = map_.position(key);
    return index == Map::npos ? end() : begin() + static_cast<std::ptrdiff_t>(index);
  }

  bool contains(std::string_view key) const { return map_.contains(key); }

  // The value of `key`; throws std::out_of_range when absent.
  const V& at(std::string_view key) const {
    if (const V* value = map_.find(key))
      return *value;
    throw std::out_of_range("no entry named '" + std::string(key) + "'");
  }

  // The value of `key`, or nullptr when absent.
  const V* get(std::string_view key) const { return map_.find(key); }

  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }

 private:
  using Map = OrderedMap<std::string_view, V>;
  Map map_{};
};

}  // namespace tavrin
