#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "readers/def_model.h"

namespace tavrin {

// The one way to build a DefFile: both DEF readers, and code that makes a model in
// memory, hand it the records they find and take the model from finish().
//
// The builder owns what both syntaxes share: a record name given again replaces the
// earlier record and keeps its first position; a net's connections and route segments
// go to the model's pools, of which each may hold at most 2^32 - 1 entries; names are
// views into a text the model keeps alive (keep_text) or copies it owns (copy_name).
//
// The COMPONENTS calls (add_component, reserve_components), the PINS calls and the NETS
// calls each touch storage of their own, so a reader may make them from three threads
// at once (a large file's sections are read side by side); the counts and finish() come
// after all of them.
class DefBuilder {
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

  // The text the record names are views into, kept alive for the life of the model.
  void keep_text(std::shared_ptr<const void> text) { model_.text = std::move(text); }
  // A copy of `name` that lives as long as the model, for names that are not views
  // into a kept text.
  std::string_view copy_name(std::string name);

  void set_design(std::string_view name) { model_.design_name = name; }
  void set_units(long long units) { model_.units = units; }
  void set_die_area(const DieArea& die) { model_.die_area = die; }
  // The height of a cell row in DBU (0: the file gives none).
  void set_row_height(long long height) { model_.row_height = height; }

  // Room for the records a section header announces; a hint only.
  void reserve_components(std::size_t count) { model_.components.reserve(count); }
  void reserve_pins(std::size_t count) { model_.pins.reserve(count); }
  void reserve_nets(std::size_t nets, std::size_t connections, std::size_t segments);

  void add_component(const Component& component) {
    pending_components_.add(model_.components, component);
  }
  void add_pin(const Pin& pin) { pending_pins_.add(model_.pins, pin); }

  // A net is given as begin_net, its connections and segments in the order written,
  // then end_net. Throws std::length_error when a pool would pass 2^32 - 1 entries.
  void begin_net(std::string_view name);
  // `( inst pin )`; `( PIN name )` is an empty `inst`.
  void add_connection(std::string_view inst, std::string_view pin) {
    model_.connection_pool.push_back({.inst = inst, .pin = pin});
  }
  void add_segment(const RouteSeg& segment) { model_.route_pool.push_back(segment); }
  void end_net();
  // A whole net at once.
  void add_net(std::string_view name,
               std::span<const Connection> connections,
               std::span<const RouteSeg> route);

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
  Net net_{};  // the net between begin_net and end_net
  PendingInserts<Component> pending_components_{};
  PendingInserts<Pin> pending_pins_{};
  PendingInserts<Net> pending_nets_{};
};

}  // namespace tavrin
