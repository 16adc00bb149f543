#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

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
// The COMPONENTS and PINS calls and the NETS calls touch separate storage, so a reader
// may make them from two threads at once (a large file's sections are read side by
// side); any other mix needs the caller's own ordering.
class DefBuilder {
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
    model_.components.insert_or_assign(component);
  }
  void add_pin(const Pin& pin) { model_.pins.insert_or_assign(pin); }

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

  // The records given so far.
  std::size_t component_count() const { return model_.components.size(); }
  std::size_t pin_count() const { return model_.pins.size(); }
  std::size_t net_count() const { return model_.nets.size(); }

  // The model; the builder is left empty.
  DefFile finish() { return std::move(model_); }

 private:
  DefFile model_{};
  Net net_{};  // the net between begin_net and end_net
};

}  // namespace tavrin
