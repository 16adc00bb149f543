#include "readers/netlist_builder.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/large_block.h"

namespace tavrin {

namespace {

using WireDecl = std::pair<std::string_view, long long>;
using WireMap = OrderedMap<std::string_view, long long>;

}  // namespace

// A thread that stores blocks of wire declarations into a wire map, in the order they
// were handed over. The names handed over are copies that outlive the builder.
class NetlistBuilder::WireWorker {
 public:
  // Throws std::system_error when no thread can be started.
  WireWorker() : thread_([this] { run(); }) {}
  WireWorker(const WireWorker&) = delete;
  WireWorker& operator=(const WireWorker&) = delete;
  ~WireWorker() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  // Gives the worker, while it is idle, the map the next blocks go into.
  void start(WireMap map) {
    const std::lock_guard lock(mutex_);
    map_ = std::move(map);
  }
  // Queues `block` and leaves it empty for the next one. Waits while many blocks are
  // queued, so the queue holds little memory however far the worker falls behind.
  void add(std::vector<WireDecl>& block) {
    std::vector<WireDecl> next;
    {
      std::unique_lock lock(mutex_);
      idle_.wait(lock, [&] { return queue_.size() < MAX_QUEUED; });
      queue_.push_back(std::move(block));
      if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    wake_.notify_one();
    block = std::move(next);
    block.reserve(HANDED_WIRES);
  }
  // Waits until every block handed over is stored; returns the map and leaves the
  // worker idle. Rethrows what storing threw.
  WireMap finish() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
    WireMap map = std::move(map_);
    map_ = WireMap{};
    if (error_) {
      const std::exception_ptr error = error_;
      error_ = nullptr;
      std::rethrow_exception(error);
    }
    return map;
  }

 private:
  static constexpr std::size_t MAX_QUEUED = 16;

  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty())
        return;
      std::vector<WireDecl> block = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      const bool failed = error_ != nullptr;
      lock.unlock();
      std::exception_ptr error;
      if (!failed) {
        try {
          map_.insert_or_assign_all(block);
        } catch (...) {
          error = std::current_exception();
        }
      }
      block.clear();
      lock.lock();
      if (error)
        error_ = error;
      spare_.push_back(std::move(block));
      busy_ = false;
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // a block was queued, or the worker is to stop
  std::condition_variable idle_;  // a block was stored
  std::deque<std::vector<WireDecl>> queue_;
  std::vector<std::vector<WireDecl>> spare_;  // stored blocks, for reuse
  bool busy_ = false;
  bool stop_ = false;
  WireMap map_;  // written by the worker alone while blocks are queued or stored
  std::exception_ptr error_;
  std::thread thread_;  // last: started once the rest is made
};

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
  pool_ = std::make_shared<std::vector<PinConnection>>();
  pool_base_ = pool_->data();
  first_pin_ = 0;
  wires_handed_ = false;
  return name;
}

void NetlistBuilder::reserve_module(std::size_t instances,
                                    std::size_t pins,
                                    std::size_t wires) {
  module_.instances.reserve(instances);
  advise_huge_pages(module_.instances.data(),
                    module_.instances.capacity() * sizeof(Instance));
  pool_->reserve(pins);
  pool_base_ = pool_->data();
  module_.wires.reserve(wires);
  pending_wires_.reserve(jobs_ >= 2 ? HANDED_WIRES : WIRE_BLOCK);
  if (jobs_ >= 2 && !warmer_ &&
      instances * sizeof(Instance) + pins * sizeof(PinConnection) >= WARMED_BYTES) {
    warmer_ = std::make_unique<PageWarmer>(jobs_);
  }
}

void NetlistBuilder::warm_ahead() {
  const std::vector<Instance>& instances = module_.instances;
  warmer_->filling(0, instances.data() + instances.size(),
                   instances.data() + instances.capacity());
  warmer_->filling(1, pool_->data() + pool_->size(), pool_->data() + pool_->capacity());
  warmer_->filling(2, names_.room_begin(), names_.room_end());
  warmer_->filling(3, wire_names_.room_begin(), wire_names_.room_end());
}

// Gives back the pages the warmer may have faulted in past what the module filled (the
// stores are sized by bounds that a body rarely reaches).
void NetlistBuilder::give_back_room() {
  const std::vector<Instance>& instances = module_.instances;
  give_back_pages(instances.data() + instances.size(),
                  (instances.capacity() - instances.size()) * sizeof(Instance));
  give_back_pages(pool_->data() + pool_->size(),
                  (pool_->capacity() - pool_->size()) * sizeof(PinConnection));
  for (const NameCopies* names : {&names_, &wire_names_}) {
    give_back_pages(names->room_begin(),
                    static_cast<std::size_t>(names->room_end() - names->room_begin()));
  }
}

void NetlistBuilder::end_module() {
  close_instance();
  if (warmer_ && warmer_->active())
    give_back_room();
  store_wires();
  if (wires_handed_) {
    module_.wires = wire_worker_->finish();
    wires_handed_ = false;
  }
  // The pool is sized for every pin of the body, so it rarely moves. Where it did, the
  // instances' stretches follow each other in order: view them again from there.
  if (pool_->data() != pool_base_) {
    std::size_t at = 0;
    for (Instance& inst : module_.instances) {
      const std::size_t count = inst.connections.size();
      inst.connections = PinConnections::view(pool_->data() + at, count);
      at += count;
    }
  }
  if (!pool_->empty())
    nf_.storage.push_back(std::move(pool_));
  pool_.reset();
  const std::string_view name = module_.module_name;
  nf_.modules.insert_or_assign(name, std::move(module_));
  module_ = NetlistModel{};
  in_module_ = false;
}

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
  pending_wires_.emplace_back(wire_names_.copy(name), width_of(range));
  if (pending_wires_.size() >= (jobs_ >= 2 ? HANDED_WIRES : WIRE_BLOCK))
    store_wires();
  if (range && nf_.syntax == Syntax::full)
    keep_range(names_.copy(name), range);  // outlives the wires
}

void NetlistBuilder::store_wires() {
  // A module's first full handed block moves its map to the worker; from then on every
  // block goes there, so the declarations are stored in order.
  if (!wires_handed_ && jobs_ >= 2 && pending_wires_.size() >= HANDED_WIRES) {
    if (!wire_worker_) {
      try {
        wire_worker_ = std::make_unique<WireWorker>();
      } catch (const std::system_error&) {
        jobs_ = 1;  // no thread to be had: the map is filled here
      }
    }
    if (wire_worker_) {
      wire_worker_->start(std::move(module_.wires));
      module_.wires = WireMap{};
      wires_handed_ = true;
    }
  }
  if (wires_handed_) {
    if (!pending_wires_.empty())
      wire_worker_->add(pending_wires_);
    return;
  }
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
  module_.assigns.push_back({.lhs = net,
                             .rhs = rhs,
                             .line = line,
                             .lhs_segments = {ConnSegment{.net = net}},
                             .rhs_segments = std::move(rhs_terms)});
}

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
  close_instance();
  module_.instances.push_back(Instance{
      .inst_type = names_.shared(type), .inst_name = names_.copy(name), .line = line});
  first_pin_ = pool_->size();
  if (warmer_ && module_.instances.size() % WARM_EVERY == 0)
    warm_ahead();
  if (!pin_index_.empty())
    pin_index_.clear();
  in_instance_ = true;
}

void NetlistBuilder::add_pin(std::string_view pin, const ConnValue& value) {
  pin = names_.shared(pin);
  ConnValue copy = names_.copy_value(value);
  std::vector<PinConnection>& pins = *pool_;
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
    const auto [it, added] = pin_index_.emplace(pin, pins.size());
    if (!added) {
      pins[it->second].value() = std::move(copy);
      return;
    }
  }
  pins.emplace_back(pin, std::move(copy));
}

NetlistFile NetlistBuilder::finish() && {
  names_.move_blocks_to(nf_.storage);
  wire_names_.move_blocks_to(nf_.wire_storage);
  return std::move(nf_);
}

}  // namespace tavrin
