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

namespace tavrin {

// Allocator for the large arrays of a model: blocks of 1 MiB and more are aligned to and
// advised as transparent huge pages, which cuts the page faults of filling a model of
// several hundred megabytes by a factor of hundreds. Smaller blocks use operator new.
void* allocate_large_block(std::size_t bytes);
void free_large_block(void* p, std::size_t bytes) noexcept;

template <class T>
struct LargeBlockAllocator {
  using value_type = T;
  static constexpr std::size_t LARGE_BYTES = std::size_t{1} << 20;

  LargeBlockAllocator() = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < LARGE_BYTES)
      return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(allocate_large_block(bytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < LARGE_BYTES) {
      ::operator delete(p);
    } else {
      free_large_block(p, bytes);
    }
  }
  // Elements made without a value are default-initialised: a text buffer is not
  // zero-filled before the file is read into it.
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const LargeBlockAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using LargeVector = std::vector<T, LargeBlockAllocator<T>>;
using LargeText = LargeVector<char>;

// A point in database units (DBU).
struct DefPoint {
  long long x = 0;
  long long y = 0;

  bool operator==(const DefPoint&) const = default;
};

// The DIEAREA rectangle as written: x0, y0, x1, y1 in DBU.
using DieArea = std::array<long long, 4>;

// A placed cell instance. Names are views into the text held by the owning DefFile.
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

// Hash index from names to positions in a vector, with open addressing: no allocation
// per entry. Keys are views that must outlive the index.
class NameIndex {
 public:
  static constexpr std::uint32_t NOT_FOUND = UINT32_MAX;

  void clear() {
    slots_.clear();
    size_ = 0;
  }
  std::size_t size() const { return size_; }
  // Makes room for `count` keys; only while the index is empty (later it grows itself).
  void reserve(std::size_t count) {
    if (size_ == 0 && capacity_for(count) > slots_.size()) {
      slots_.assign(capacity_for(count), Slot{});
    }
  }

  // The index stored for `key`, or NOT_FOUND. `key_at(i)` gives the key of index i.
  template <class KeyAt>
  std::uint32_t find(std::string_view key, const KeyAt& key_at) const {
    if (slots_.empty())
      return NOT_FOUND;
    const std::uint64_t hash = hash_of(key);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const Slot& s = slots_[slot];
      if (s.index == NOT_FOUND)
        return NOT_FOUND;
      if (s.tag == tag && key_at(s.index) == key)
        return s.index;
    }
  }

  // Looks `key` up; when absent stores `new_index` for it. Returns the index found, or
  // NOT_FOUND when `new_index` was stored.
  template <class KeyAt>
  std::uint32_t find_or_insert(std::string_view key,
                               std::uint32_t new_index,
                               const KeyAt& key_at) {
    if (capacity_for(size_ + 1) > slots_.size())
      rehash(capacity_for(size_ + 1), key_at);
    const std::uint64_t hash = hash_of(key);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      Slot& s = slots_[slot];
      if (s.index == NOT_FOUND) {
        s = {tag, new_index};
        ++size_;
        return NOT_FOUND;
      }
      if (s.tag == tag && key_at(s.index) == key)
        return s.index;
    }
  }

  static std::uint64_t hash_of(std::string_view key) {
    return std::hash<std::string_view>{}(key);
  }

 private:
  // The high half of the key's hash (its low bits pick the slot) and the index.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t index = NOT_FOUND;
  };

  static std::size_t capacity_for(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    return capacity;
  }
  // Slots keep only part of each hash, so rehashing hashes every key again.
  template <class KeyAt>
  void rehash(std::size_t capacity, const KeyAt& key_at) {
    LargeVector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    const std::size_t mask = capacity - 1;
    for (const Slot& s : old) {
      if (s.index == NOT_FOUND)
        continue;
      std::size_t slot = hash_of(key_at(s.index)) & mask;
      while (slots_[slot].index != NOT_FOUND) slot = (slot + 1) & mask;
      slots_[slot] = s;
    }
  }

  LargeVector<Slot> slots_{};
  std::size_t size_ = 0;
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

  void insert_or_assign(T record) {
    const auto key_at = [this](std::uint32_t i) { return record_name(records_[i]); };
    const auto next = static_cast<std::uint32_t>(records_.size());
    const std::uint32_t found = index_.find_or_insert(record_name(record), next, key_at);
    if (found == NameIndex::NOT_FOUND) {
      records_.push_back(std::move(record));
    } else {
      records_[found] = std::move(record);
    }
  }
  // The record named `name`, or nullptr.
  const T* find(std::string_view name) const {
    const auto key_at = [this](std::uint32_t i) { return record_name(records_[i]); };
    const std::uint32_t i = index_.find(name, key_at);
    return i == NameIndex::NOT_FOUND ? nullptr : &records_[i];
  }
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // Makes room for `count` records; only while the map is empty.
  void reserve(std::size_t count) {
    if (!records_.empty())
      return;
    records_.reserve(count);
    index_.reserve(count);
  }
  void clear() {
    records_.clear();
    index_.clear();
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

// One parsed DEF file. Every name in it is a view into its file text (or into
// `owned_names` for models built in memory), so a DefFile is move-only and keeps its text
// alive.
struct DefFile {
  std::shared_ptr<const void> text{};  // keeps the file text the views point into alive
  std::string_view design_name{};
  long long units = 0;
  DieArea die_area{};
  DefMap<Component> components{};
  DefMap<Pin> pins{};
  DefMap<Net> nets{};
  LargeVector<Connection> connection_pool{};
  LargeVector<RouteSeg> route_pool{};
  std::deque<std::string> owned_names{};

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

  // Keeps a copy of `name` for the life of the model and returns a view of it (for
  // models built in memory).
  std::string_view intern(std::string name) {
    owned_names.push_back(std::move(name));
    return owned_names.back();
  }
  // Adds (or replaces) a net with the given connections and route (for models built in
  // memory; the reader fills the pools directly).
  void add_net(std::string_view name,
               std::span<const Connection> connections,
               std::span<const RouteSeg> route) {
    Net net{.name = name,
            .conn_begin = static_cast<std::uint32_t>(connection_pool.size()),
            .conn_count = static_cast<std::uint32_t>(connections.size()),
            .route_begin = static_cast<std::uint32_t>(route_pool.size()),
            .route_count = static_cast<std::uint32_t>(route.size())};
    connection_pool.insert(connection_pool.end(), connections.begin(), connections.end());
    route_pool.insert(route_pool.end(), route.begin(), route.end());
    nets.insert_or_assign(net);
  }
};

}  // namespace tavrin
