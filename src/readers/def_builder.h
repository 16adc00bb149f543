#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "readers/def_model.h"

namespace tavrin {

// Records as a reader finds them, given to DefBuilder: names are views into any text
// (the builder copies them into the model).
struct ComponentText {
  std::string_view inst_name{};
  std::string_view cell_type{};
  long long x = 0;
  long long y = 0;
  std::string_view orient = "N";
};
struct PinText {
  std::string_view name{};
  std::string_view net{};
  std::string_view direction{};
  std::optional<DefPoint> position{};
};
// `( PIN name )` is an empty `inst`.
struct ConnectionText {
  std::string_view inst{};
  std::string_view pin{};
};
struct RouteSegText {
  std::string_view layer{};
  DefPoint p1{};
  DefPoint p2{};
};

// The one way to build a DefFile: both DEF readers, and code that makes a model in
// memory, hand it the records they find and take the model from finish().
//
// The builder owns what both syntaxes share: a record name given again replaces the
// earlier record and keeps its first position; a net's connections and route segments
// go to the model's pools, of which each may hold at most 2^32 - 1 entries; the names
// of the records given are copied into storage the model owns, so the model does not
// point into the text it was read from (a reader may give that text back as it goes).
//
// The COMPONENTS calls (add_component, reserve_components), the PINS calls and the NETS
// calls each touch storage of their own, so a reader may make them from three threads
// at once (a large file's sections are read side by side); the counts and finish() come
// after all of them.
class DefBuilder {
  // Copies of names in blocks that never move (the records hold views into them), for
  // one part of the builder (one thread). Words that come again and again (cell types,
  // orientations, directions, layers, cell pin names) are copied once while they keep
  // coming: a small cache of recent words is looked at first. Nothing is freed before
  // the model, so the copies never take more than the names given.
  class NameCopies {
   public:
    NameCopies() = default;
    // Blocks of at most `max_block_bytes`.
    explicit NameCopies(std::size_t max_block_bytes)
        : max_block_bytes_(max_block_bytes) {}
    NameCopies(const NameCopies&) = delete;
    NameCopies& operator=(const NameCopies&) = delete;
    ~NameCopies();

    // The copy keeps its length before its bytes, as DefName reads it.
    DefName copy(std::string_view name) {
      if (name.empty())
        return {};
      const std::size_t prefix = name.size() < DefName::LONG ? 1 : 5;
      if (static_cast<std::size_t>(end_ - next_) < prefix + name.size())
        new_block(prefix + name.size());
      char* at = next_ + prefix;
      if (prefix == 1) {
        at[-1] = static_cast<char>(name.size());
      } else {
        const auto size = static_cast<std::uint32_t>(name.size());
        std::memcpy(at - 5, &size, sizeof size);
        at[-1] = static_cast<char>(DefName::LONG);
      }
      std::memcpy(at, name.data(), name.size());
      next_ = at + name.size();
      return DefName::at(at);
    }
    // A copy of a word that is likely to have been given lately.
    DefName copy_repeated(std::string_view word) { return copy_recent(word, recent_); }
    // A copy of an instance name of a connection: the nets of an instance are often
    // written near each other (a chain's hops one after another), so a name is copied
    // again only when its last copy is no longer among the recent ones.
    DefName copy_instance(std::string_view name) {
      return copy_recent(name, recent_instances_);
    }

   private:
    struct Recent;
    static constexpr std::size_t RECENT_SLOTS = 64;
    DefName copy_recent(std::string_view word, std::array<Recent, RECENT_SLOTS>& recent) {
      if (word.empty())
        return {};
      const Key key = key_of(word);
      Recent& r = recent[slot_of(key)];
      // A word of up to 16 bytes is its key; a longer one is compared whole.
      if (r.key == key && (word.size() <= 16 ||
                           std::memcmp(r.name.data(), word.data(), word.size()) == 0))
        return r.name;
      r = {copy(word), key};
      return r.name;
    }

    // The length and the first and last eight bytes (overlapping, or zero-padded, for
    // shorter words).
    struct Key {
      std::uint64_t first = 0;
      std::uint64_t last = 0;
      std::size_t size = 0;
      bool operator==(const Key&) const = default;
    };
    struct Recent {
      DefName name{};
      Key key{};  // size 0: none yet
    };
    static Key key_of(std::string_view w) {
      Key k;
      const std::size_t n = w.size() < 8 ? w.size() : 8;
      std::memcpy(&k.first, w.data(), n);
      std::memcpy(&k.last, w.data() + w.size() - n, n);
      k.size = w.size();
      return k;
    }
    // A cheap mix of the key (not a good hash, but the words are few and a miss costs
    // only a copy).
    static std::size_t slot_of(const Key& k) {
      const std::uint64_t mixed =
          (k.first ^ (k.last * 0x9E3779B97F4A7C15ULL) ^ k.size) * 0xBF58476D1CE4E5B9ULL;
      return static_cast<std::size_t>(mixed >> 58);
    }
    void new_block(std::size_t at_least);

    std::vector<std::pair<char*, std::size_t>> blocks_{};
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t next_block_bytes_ = 4096;
    std::size_t max_block_bytes_ = std::size_t{4} << 20;
    std::array<Recent, RECENT_SLOTS> recent_{};
    std::array<Recent, RECENT_SLOTS> recent_instances_{};
  };
  // The copies of each part, kept by the model, with those of the builders its nets
  // were read into in pieces.
  struct Names {
    Names() = default;
    explicit Names(std::size_t max_block_bytes)
        : header(max_block_bytes),
          components(max_block_bytes),
          pins(max_block_bytes),
          nets(max_block_bytes) {}
    NameCopies header, components, pins, nets;
    std::vector<std::shared_ptr<const Names>> pieces{};
    std::mutex pieces_mutex{};  // sections read side by side add their pieces at once
  };

  // Records on their way into one of the model's maps: each is hashed and its index
  // slot asked for when it is given, and inserted a few records later, in the order
  // given (so the model is the one immediate inserts make). A slot of an index of
  // megabytes is a cache miss; the fetch overlaps the reading of the records between.
  template <class T>
  class PendingInserts {
   public:
    void add(DefMap<T>& map, const T& record) {
      const std::size_t hash = NameIndex::hash_of(record_name(record));
      map.prefetch(hash);
      if (count_ == DEPTH) {
        map.insert_or_assign_hashed(ring_[head_].first, ring_[head_].second);
        ring_[head_] = {record, hash};
        head_ = (head_ + 1) % DEPTH;
      } else {
        ring_[(head_ + count_) % DEPTH] = {record, hash};
        ++count_;
      }
    }
    void drain(DefMap<T>& map) {
      for (; count_ > 0; --count_, head_ = (head_ + 1) % DEPTH)
        map.insert_or_assign_hashed(ring_[head_].first, ring_[head_].second);
      head_ = 0;
    }

   private:
    static constexpr std::size_t DEPTH = 8;
    std::array<std::pair<T, std::size_t>, DEPTH> ring_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
  };

 public:
  DefBuilder() = default;
  DefBuilder(const DefBuilder&) = delete;
  DefBuilder& operator=(const DefBuilder&) = delete;

  // A copy of `name` that lives as long as the model.
  std::string_view copy_name(std::string_view name) { return names_->header.copy(name); }

  void set_design(std::string_view name) { model_.design_name = copy_name(name); }
  void set_units(long long units) { model_.units = units; }
  void set_die_area(const DieArea& die) { model_.die_area = die; }
  // The height of a cell row in DBU (0: the file gives none).
  void set_row_height(long long height) { model_.row_height = height; }

  // Room for the records a section header announces; a hint only.
  void reserve_components(std::size_t count) { model_.components.reserve(count); }
  void reserve_pins(std::size_t count) { model_.pins.reserve(count); }
  void reserve_nets(std::size_t nets, std::size_t connections, std::size_t segments);

  void add_component(const ComponentText& component);
  void add_pin(const PinText& pin);

  // A net is given as begin_net, its connections and segments in the order written,
  // then end_net. Throws std::length_error when a pool would pass 2^32 - 1 entries.
  void begin_net(std::string_view name);
  // `( inst pin )`; `( PIN name )` is an empty `inst`.
  void add_connection(std::string_view inst, std::string_view pin) {
    NameCopies& n = names_->nets;
    // A cell pin name repeats; a boundary pin's name, `( PIN name )`, does not.
    model_.connection_pool.push_back(
        inst.empty()
            ? Connection{.inst = {}, .pin = n.copy(pin)}
            : Connection{.inst = n.copy_instance(inst), .pin = n.copy_repeated(pin)});
  }
  void add_segment(const RouteSegText& segment) {
    model_.route_pool.push_back({.layer = names_->nets.copy_repeated(segment.layer),
                                 .p1 = segment.p1,
                                 .p2 = segment.p2});
  }
  void end_net();
  // A whole net at once.
  void add_net(std::string_view name,
               std::span<const ConnectionText> connections,
               std::span<const RouteSegText> route);

  // A large section body may be read in pieces on several threads: each piece into a
  // builder of its own made by piece(), whose records are then added with add_piece in
  // file order, so the model is the one reading in turn builds. The piece builder is
  // left empty for the next piece (its memory is used again).
  static std::unique_ptr<DefBuilder> piece();
  // Throws std::length_error when a pool would pass 2^32 - 1 entries.
  void add_piece(DefBuilder& piece);

  // A line for the caller to show on standard error ("note: {path}: ...").
  void add_note(std::string note) { model_.notes.push_back(std::move(note)); }

  // The distinct records given so far (names given again counted once).
  std::size_t component_count() {
    pending_components_.drain(model_.components);
    return model_.components.size();
  }
  std::size_t pin_count() {
    pending_pins_.drain(model_.pins);
    return model_.pins.size();
  }
  std::size_t net_count() {
    pending_nets_.drain(model_.nets);
    return model_.nets.size();
  }

  // The model; the builder is left empty.
  DefFile finish();

 private:
  DefFile model_{};
  std::shared_ptr<Names> names_ = std::make_shared<Names>();
  Net net_{};           // the net between begin_net and end_net
  bool piece_ = false;  // made by piece(): the records go to the lists below
  LargeVector<Component> piece_components_{};
  LargeVector<Pin> piece_pins_{};
  LargeVector<Net> piece_nets_{};
  PendingInserts<Component> pending_components_{};
  PendingInserts<Pin> pending_pins_{};
  PendingInserts<Net> pending_nets_{};
};

}  // namespace tavrin
