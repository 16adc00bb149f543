#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// A name in a DEF model: read like a std::string_view (it converts to one), but half
// its size, which matters in models of millions of records. It points at the name's
// bytes, which the owning DefFile keeps with their length just before them: one byte,
// or the byte 255 and the length in the four bytes before it. Names are made only by
// DefBuilder (and the few constants below).
class DefName {
 public:
  static constexpr unsigned char LONG = 255;

  constexpr DefName() = default;
  // A name written in the code (a test's record, a constant): kept for the life of the
  // process, each text once. Names read from files are made by DefBuilder instead.
  template <std::size_t N>
  DefName(const char (&literal)[N])  // NOLINT: reads as the literal
      : data_(kept_literal(std::string_view(literal, N - 1))) {}
  // The name whose bytes start at `data`, their length stored before them as above.
  static constexpr DefName at(const char* data) {
    DefName n;
    n.data_ = data;
    return n;
  }

  std::string_view view() const {
    std::size_t n = static_cast<unsigned char>(data_[-1]);
    if (n == LONG) {
      std::uint32_t long_size = 0;
      std::memcpy(&long_size, data_ - 5, sizeof long_size);
      n = long_size;
    }
    return {data_, n};
  }
  operator std::string_view() const { return view(); }  // NOLINT: reads as a view

  const char* data() const { return data_; }
  std::size_t size() const { return view().size(); }
  std::size_t length() const { return size(); }
  bool empty() const { return data_[-1] == 0; }
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size(); }
  char operator[](std::size_t i) const { return data_[i]; }
  char front() const { return data_[0]; }
  char back() const { return data_[size() - 1]; }
  std::string_view substr(std::size_t pos,
                          std::size_t count = std::string_view::npos) const {
    return view().substr(pos, count);
  }
  std::size_t find(std::string_view s, std::size_t pos = 0) const {
    return view().find(s, pos);
  }
  std::size_t find(char c, std::size_t pos = 0) const { return view().find(c, pos); }
  std::size_t rfind(char c, std::size_t pos = std::string_view::npos) const {
    return view().rfind(c, pos);
  }
  bool starts_with(std::string_view s) const { return view().starts_with(s); }
  bool ends_with(std::string_view s) const { return view().ends_with(s); }
  int compare(std::string_view s) const { return view().compare(s); }

  friend bool operator==(DefName a, DefName b) { return a.view() == b.view(); }
  friend bool operator==(DefName a, std::string_view b) { return a.view() == b; }
  template <std::size_t N>
  friend bool operator==(DefName a, const char (&b)[N]) {
    return a.view() == std::string_view(b, N - 1);
  }
  friend std::strong_ordering operator<=>(DefName a, DefName b) {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(DefName a, std::string_view b) {
    return a.view() <=> b;
  }
  template <class Stream>
  friend auto operator<<(Stream& out, DefName n) -> decltype(out << std::string_view{}) {
    return out << n.view();
  }

 private:
  static const char* kept_literal(std::string_view text);

  static constexpr char EMPTY[2] = {0, 0};
  const char* data_ = EMPTY + 1;
};

// The orientation of a component record that gives none.
inline constexpr char NORTH_NAME[3] = {1, 'N', 0};
inline constexpr DefName NORTH = DefName::at(NORTH_NAME + 1);

// A placed cell instance. Names are views into storage held by the owning DefFile.
struct Component {
  DefName inst_name{};
  DefName cell_type{};
  long long x = 0;
  long long y = 0;
  DefName orient = NORTH;
};

// A boundary pin of the design. `position` is empty when the record has no
// `+ PLACED ( x y )`.
struct Pin {
  DefName name{};
  DefName net{};
  DefName direction{};
  std::optional<DefPoint> position{};
};

// One connection of a net: `( PIN name )` gives an empty `inst` and `pin` = name;
// `( inst pin )` gives the instance and its pin (instance names are never empty).
struct Connection {
  DefName inst{};
  DefName pin{};

  // Whether this is a boundary pin connection, `( PIN name )`.
  bool is_pin() const { return inst.empty(); }
  bool operator==(const Connection&) const = default;
};

// One straight two-point piece of routed wire, DBU.
struct RouteSeg {
  DefName layer{};
  DefPoint p1{};
  DefPoint p2{};

  bool operator==(const RouteSeg&) const = default;
};

// A net. Its connections and route segments live in the owning DefFile's pools; read
// them with DefFile::connections_of and DefFile::route_of.
struct Net {
  DefName name{};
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
  // The room reserved after the records (no record is there).
  const void* room_begin() const { return records_.data() + records_.size(); }
  const void* room_end() const { return records_.data() + records_.capacity(); }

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
