/*
 * Assembles a NetlistFile from statements reported in file order. Names are copied first, so the
 * records view blocks the builder owns. The pins of a module's instances share one vector, and an
 * instance gets its view of it only when the next instance starts or the module ends. Wire
 * declarations gather in blocks that are stored in order, either here or on a worker thread.
 * Finishing passes the name blocks to the model, so it must come after the last module has ended.
 */
#include "readers/netlist_builder.h"

#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include "common/large_block.h"

namespace tavrin {

NetlistBuilder::NetlistBuilder(Syntax syntax, std::size_t text_size, unsigned jobs)
    : names_(text_size), wire_names_(text_size), jobs_(jobs) {
  nf_.syntax = syntax;
  nf_.text_bytes = text_size;
}

NetlistBuilder::~NetlistBuilder() = default;

std::string_view NetlistBuilder::start_module(std::string_view name) {
  name = names_.copy(name);
  module_ = NetlistModel{.module_name = name};
  in_module_ = true;
  in_instance_ = false;
  // A fresh pool for each module, as the previous one may already belong to the model's storage.
  pool_ = std::make_shared<std::vector<PinConnection>>();
  pool_base_ = pool_->data();
  first_pin_ = 0;
  wires_handed_ = false;
  wire_reserve_ = 0;
  return name;
}

void NetlistBuilder::reserve_module(std::size_t instances,
                                    std::size_t pins,
                                    std::size_t wires) {
  module_.instances.reserve(instances);
  advise_huge_pages(module_.instances.data(),
                    module_.instances.capacity() * sizeof(Instance));
  pool_->reserve(pins);
  // Reserving may move the pool; with the old base, end_module would view every instance again for
  // nothing.
  pool_base_ = pool_->data();
  // The wire map is sized where it is first filled (on the worker's thread when the
  // wires go there).
  wire_reserve_ = wires;
  pending_wires_.reserve(jobs_ >= 2 ? HANDED_WIRES : WIRE_BLOCK);
}

void NetlistBuilder::end_module() {
  // No later instance closes the last one, and until it is closed its connections are empty, which
  // would spoil the counts used below.
  close_instance();
  store_wires();
  if (wires_handed_) {
    // The worker may still be filling the map, so it must be idle before the map is taken back.
    wire_worker_->wait();
    module_.wires = std::move(handed_wires_);
    handed_wires_ = {};
    wires_handed_ = false;
  }
  // The pool is sized for every pin of the body, so it rarely moves. Where it did, the
  // instances' stretches follow each other in order: view them again from there.
  if (pool_->data() != pool_base_) {
    // Only the counts of the old views are used. Instances of 3, 0 and 2 pins are viewed again at
    // offsets 0, 3 and 3.
    std::size_t at = 0;
    for (Instance& inst : module_.instances) {
      const std::size_t count = inst.connections.size();
      inst.connections = PinConnections::view(pool_->data() + at, count);
      at += count;
    }
  }
  // Moving the pointer leaves the vector where it is, so the instances' views stay valid.
  if (!pool_->empty())
    nf_.storage.push_back(std::move(pool_));
  pool_.reset();
  const std::string_view name = module_.module_name;
  nf_.modules.insert_or_assign(name, std::move(module_));
  module_ = NetlistModel{};
  in_module_ = false;
}

// Both [7:0] and [0:7] give 7 + 1 = 8. A difference already at the largest long long is returned
// as it is, since adding one would overflow.
long long NetlistBuilder::width_of(const std::optional<BitRange>& range) {
  if (!range)
    return 1;
  const long long diff =
      range->msb > range->lsb ? range->msb - range->lsb : range->lsb - range->msb;
  return diff == std::numeric_limits<long long>::max() ? diff : diff + 1;
}

// `name` is a copy that lives as long as the model.
void NetlistBuilder::keep_range(std::string_view name,
                                const std::optional<BitRange>& range) {
  if (range && nf_.syntax == Syntax::full)
    module_.ranges.insert_or_assign(name, *range);
}

void NetlistBuilder::add_port(std::string_view name,
                              std::string_view direction,
                              const std::optional<BitRange>& range) {
  name = names_.copy(name);
  module_.ports.insert_or_assign(
      name, Port{.name = name, .direction = direction, .width = width_of(range)});
  keep_range(name, range);
}

void NetlistBuilder::add_wire(std::string_view name,
                              const std::optional<BitRange>& range) {
  // Wire names go to blocks of their own, which NetlistFile::drop_wires can free without touching
  // other names.
  pending_wires_.emplace_back(wire_names_.copy(name), width_of(range));
  if (pending_wires_.size() >= (jobs_ >= 2 ? HANDED_WIRES : WIRE_BLOCK))
    store_wires();
  if (range && nf_.syntax == Syntax::full)
    keep_range(names_.copy(name), range);  // outlives the wires
}

// With two jobs, 10000 wires reach the worker as two blocks of 4096 and, from end_module, a last
// one of 1808. A module with fewer than 4096 wires is stored here.
void NetlistBuilder::store_wires() {
  // A module's first full handed block moves its map to the worker; from then on every
  // block goes there, so the declarations are stored in order.
  if (!wires_handed_ && jobs_ >= 2 && pending_wires_.size() >= HANDED_WIRES) {
    if (!wire_worker_) {
      try {
        wire_worker_ = std::make_unique<BlockWorker<std::vector<WireDecl>>>(
            [this](std::vector<WireDecl>& block) {
              // The size is set before the module's first block is queued, so the first block
              // reserves the map and later ones find zero.
              if (handed_reserve_ != 0) {
                handed_wires_.reserve(handed_reserve_);
                handed_reserve_ = 0;
              }
              handed_wires_.insert_or_assign_all(block);
            });
      } catch (const std::system_error&) {
        // This also keeps later calls from trying to start a thread again.
        jobs_ = 1;  // no thread to be had: the map is filled here
      }
    }
    if (wire_worker_) {
      handed_wires_ = std::move(module_.wires);
      module_.wires = {};
      // The reservation moves along with the map, leaving nothing to reserve on this side.
      handed_reserve_ = std::exchange(wire_reserve_, 0);
      wires_handed_ = true;
    }
  }
  if (wires_handed_) {
    if (!pending_wires_.empty()) {
      wire_worker_->add(pending_wires_);
      pending_wires_.reserve(HANDED_WIRES);
    }
    return;
  }
  if (wire_reserve_ != 0 && !pending_wires_.empty())
    module_.wires.reserve(std::exchange(wire_reserve_, 0));
  module_.wires.insert_or_assign_all(pending_wires_);
  pending_wires_.clear();
}

void NetlistBuilder::add_assign(std::string_view lhs, std::string_view rhs, int line) {
  module_.assigns.push_back(
      {.lhs = names_.copy(lhs), .rhs = names_.copy(rhs), .line = line});
}

void NetlistBuilder::add_assign(std::string_view lhs,
                                std::string_view rhs,
                                int line,
                                ConnSegments lhs_terms,
                                ConnSegments rhs_terms) {
  lhs = names_.copy(lhs);
  rhs = names_.copy(rhs);
  // The lists were passed by value, so their terms can be pointed at the copies in place.
  for (ConnSegment& seg : lhs_terms) seg.net = names_.copy(seg.net);
  for (ConnSegment& seg : rhs_terms) seg.net = names_.copy(seg.net);
  module_.assigns.push_back({.lhs = lhs,
                             .rhs = rhs,
                             .line = line,
                             .lhs_segments = std::move(lhs_terms),
                             .rhs_segments = std::move(rhs_terms)});
}

void NetlistBuilder::add_net_assign(std::string_view net,
                                    std::string_view rhs,
                                    int line,
                                    ConnSegments rhs_terms) {
  net = names_.copy(net);
  rhs = names_.copy(rhs);
  for (ConnSegment& seg : rhs_terms) seg.net = names_.copy(seg.net);
  // The left side becomes a single term without hi and lo, which stands for the whole net.
  module_.assigns.push_back({.lhs = net,
                             .rhs = rhs,
                             .line = line,
                             .lhs_segments = {ConnSegment{.net = net}},
                             .rhs_segments = std::move(rhs_terms)});
}

// With first_pin_ at 3 and 5 pins in the pool, the instance views 2 pins from index 3. Does
// nothing when no instance is open.
void NetlistBuilder::close_instance() {
  if (!in_instance_)
    return;
  module_.instances.back().connections =
      PinConnections::view(pool_->data() + first_pin_, pool_->size() - first_pin_);
  in_instance_ = false;
}

void NetlistBuilder::start_instance(std::string_view type,
                                    std::string_view name,
                                    int line) {
  // Must come before the push_back and the new first_pin_, since closing works on the last
  // instance and the old start.
  close_instance();
  module_.instances.push_back(Instance{
      .inst_type = names_.shared(type), .inst_name = names_.copy(name), .line = line});
  first_pin_ = pool_->size();
  // The index holds positions of the previous instance's pins.
  if (!pin_index_.empty())
    pin_index_.clear();
  in_instance_ = true;
}

void NetlistBuilder::add_pin(std::string_view pin, const ConnValue& value) {
  pin = names_.shared(pin);
  ConnValue copy = names_.copy_value(value);
  std::vector<PinConnection>& pins = *pool_;
  // The seventeenth distinct pin finds 16 stored, so it takes the other branch, which first
  // indexes those 16.
  if (pins.size() - first_pin_ < SMALL_PIN_COUNT) {
    for (std::size_t i = first_pin_; i < pins.size(); ++i) {
      if (same_pin(pins[i].pin(), pin)) {
        pins[i].value() = std::move(copy);
        return;
      }
    }
  } else {
    if (pin_index_.empty()) {
      for (std::size_t i = first_pin_; i < pins.size(); ++i)
        pin_index_.emplace(pins[i].pin(), i);
    }
    // The position offered is where the pair will land if the pin is new; otherwise the entry
    // found gives the pin's first position. Positions stay right even when the pool grows.
    const auto [it, added] = pin_index_.emplace(pin, pins.size());
    if (!added) {
      pins[it->second].value() = std::move(copy);
      return;
    }
  }
  pins.emplace_back(pin, std::move(copy));
}

NetlistFile NetlistBuilder::finish() && {
  // The blocks change owner but not address, so every view in the model still holds.
  names_.move_blocks_to(nf_.storage);
  wire_names_.move_blocks_to(nf_.wire_storage);
  return std::move(nf_);
}

}  // namespace tavrin
