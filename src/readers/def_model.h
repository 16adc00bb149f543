#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/large_block.h"
#include "common/name_index.h"

namespace tavrin {

// A point in database units (DBU).
struct DefPoint {
  long long x = 0;
  long long y = 0;

  bool operator==(const DefPoint&) const = default;
};

// The DIEAREA rectangle as written: x0, y0, x1, y1 in DBU.
using DieArea = std::array<long long, 4>;

// A placed cell instance. Names are views into storage held by the owning DefFile.
struct Component {
  std::string_view inst_name{};
  std::string_view cell_type{};
  long long x = 0;
  long long y = 0;
  std::string_view orient = "N";
};

// A boundary pin of the design. `position` is empty when the record has no
// `+ PLACED ( x y )`.
struct Pin {
  std::string_view name{};
  std::string_view net{};
  std::string_view direction{};
  std::optional<DefPoint> position{};
};

// One connection of a net: `( PIN name )` gives an empty `inst` and `pin` = name;
// `( inst pin )` gives the instance and its pin (instance names are never empty).
struct Connection {
  std::string_view inst{};
  std::string_view pin{};

  // Whether this is a boundary pin connection, `( PIN name )`.
  bool is_pin() const { return inst.empty(); }
  bool operator==(const Connection&) const = default;
};

// One straight two-point piece of routed wire, DBU.
struct RouteSeg {
  std::string_view layer{};
  DefPoint p1{};
  DefPoint p2{};

  bool operator==(const RouteSeg&) const = default;
};

// A net. Its connections and route segments live in the owning DefFile's pools; read
// them with DefFile::connections_of and DefFile::route_of.
struct Net {
  std::string_view name{};
  std::uint32_t conn_begin = 0;
  std::uint32_t conn_count = 0;
  std::uint32_t route_begin = 0;
  std::uint32_t route_count = 0;
};

// The name of a record, as the maps below key it.
inline std::string_view record_name(const Component& c) { return c.inst_name; }
inline std::string_view record_name(const Pin& p) { return p.name; }
inline std::string_view record_name(const Net& n) { return n.name; }

// Records by name in file order. A name inserted again takes the later record and keeps
// its first position.
template <class T>
class DefMap {
 public:
  using const_iterator = typename LargeVector<T>::const_iterator;

 private:
  auto key_at() const {
    return [this](std::uint32_t i) { return record_name(records_[i]); };
  }

 public:
  // Adds `record`, or replaces the record of its name in place.
  void insert_or_assign(T record) {
    const auto next = static_cast<std::uint32_t>(records_.size());
    const std::uint32_t found =
        index_.find_or_insert(record_name(record), next, key_at());
    if (found == NameIndex::NOT_FOUND) {
      records_.push_back(std::move(record));
    } else {
      records_[found] = std::move(record);
    }
  }
  // insert_or_assign for a record whose name's NameIndex::hash_of is `hash`.
  void insert_or_assign_hashed(T record, std::size_t hash) {
    const auto next = static_cast<std::uint32_t>(records_.size());
    const std::uint32_t found =
        index_.find_or_insert_hashed(record_name(record), hash, next, key_at());
    if (found == NameIndex::NOT_FOUND) {
      records_.push_back(std::move(record));
    } else {
      records_[found] = std::move(record);
    }
  }
  // Asks for the index slot of a name whose hash is `hash` to be fetched (a hint).
  void prefetch(std::size_t hash) const { index_.prefetch_slot(hash); }
  // Makes room for `count` records; only while the map is empty.
  void reserve(std::size_t count) {
    if (!records_.empty())
      return;
    records_.reserve(count);
    index_.reserve(count, key_at());
  }
  // The record named `name`, or nullptr.
  const T* find(std::string_view name) const {
    const std::uint32_t i = index_.find(name, key_at());
    return i == NameIndex::NOT_FOUND ? nullptr : &records_[i];
  }
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // Whether `record` points at one of this map's records.
  bool holds(const T* record) const {
    if (records_.empty())
      return false;
    const std::less_equal<const T*> le;
    return le(records_.data(), record) && !le(records_.data() + records_.size(), record);
  }
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const_iterator begin() const { return records_.begin(); }
  const_iterator end() const { return records_.end(); }
  const T& operator[](std::size_t i) const { return records_[i]; }

 private:
  LargeVector<T> records_{};
  NameIndex index_{};
};

// One parsed DEF file, built by DefBuilder (readers/def_builder.h). Every name in it is a
// view into copies the model owns (not into the file text, which is not kept), so a
// DefFile is move-only and keeps those copies alive.
struct DefFile {
  std::shared_ptr<const void>
      names{};  // keeps the name copies the views point into alive
  std::string_view design_name{};
  long long units = 0;
  DieArea die_area{};
  DefMap<Component> components{};
  DefMap<Pin> pins{};
  DefMap<Net> nets{};
  // The pitch of the ROW statements in DBU (the height of a cell row), or 0 when the
  // file gives none; read in full syntax only.
  long long row_height = 0;
  LargeVector<Connection> connection_pool{};
  LargeVector<RouteSeg> route_pool{};
  // What the read passed over, one line each ("note: {path}: ..."), for the caller to
  // show.
  std::vector<std::string> notes{};

  DefFile() = default;
  DefFile(DefFile&&) = default;
  DefFile& operator=(DefFile&&) = default;
  DefFile(const DefFile&) = delete;
  DefFile& operator=(const DefFile&) = delete;

  // The connections of `net` in the order written.
  std::span<const Connection> connections_of(const Net& net) const {
    return {connection_pool.data() + net.conn_begin, net.conn_count};
  }
  // The route segments of `net` in the order written.
  std::span<const RouteSeg> route_of(const Net& net) const {
    return {route_pool.data() + net.route_begin, net.route_count};
  }
};

}  // namespace tavrin
