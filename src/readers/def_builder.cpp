#include "readers/def_builder.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <stdexcept>

#include "common/large_block.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tavrin {

DefBuilder::NameCopies::~NameCopies() {
  for (const auto& [block, bytes] : blocks_) ::operator delete(block);
}

// Blocks grow from a page to a few megabytes: a small model takes little memory and a
// large one few blocks. They are of ordinary pages, not huge ones: the last block of
// each part is filled only in part, and a huge page is cleared (and kept) whole.
void DefBuilder::NameCopies::new_block(std::size_t at_least) {
  const std::size_t bytes = std::max(at_least, next_block_bytes_);
  blocks_.reserve(blocks_.size() + 1);
  char* block = static_cast<char*>(::operator new(bytes));
  blocks_.emplace_back(block, bytes);
  next_ = block;
  end_ = block + bytes;
  next_block_bytes_ = std::min(next_block_bytes_ * 2, max_block_bytes_);
}

void DefBuilder::add_component(const ComponentText& c) {
  NameCopies& n = names_->components;
  const Component copied{.inst_name = n.copy(c.inst_name),
                         .cell_type = n.copy_repeated(c.cell_type),
                         .x = c.x,
                         .y = c.y,
                         .orient = n.copy_repeated(c.orient)};
  if (piece_)
    piece_components_.push_back(copied);
  else
    pending_components_.add(model_.components, copied);
}

void DefBuilder::add_pin(const PinText& p) {
  NameCopies& n = names_->pins;
  const Pin copied{.name = n.copy(p.name),
                   .net = n.copy(p.net),
                   .direction = n.copy_repeated(p.direction),
                   .position = p.position};
  if (piece_)
    piece_pins_.push_back(copied);
  else
    pending_pins_.add(model_.pins, copied);
}

void DefBuilder::reserve_nets(std::size_t nets,
                              std::size_t connections,
                              std::size_t segments) {
  model_.nets.reserve(nets);
  model_.connection_pool.reserve(connections);
  model_.route_pool.reserve(segments);
}

void DefBuilder::begin_net(std::string_view name) {
  net_ = {.name = names_->nets.copy(name),
          .conn_begin = static_cast<std::uint32_t>(model_.connection_pool.size()),
          .conn_count = 0,
          .route_begin = static_cast<std::uint32_t>(model_.route_pool.size()),
          .route_count = 0};
}

void DefBuilder::end_net() {
  if (model_.connection_pool.size() > UINT32_MAX || model_.route_pool.size() > UINT32_MAX)
    throw std::length_error("too many connections or route segments");
  net_.conn_count =
      static_cast<std::uint32_t>(model_.connection_pool.size() - net_.conn_begin);
  net_.route_count =
      static_cast<std::uint32_t>(model_.route_pool.size() - net_.route_begin);
  if (piece_)
    piece_nets_.push_back(net_);
  else
    pending_nets_.add(model_.nets, net_);
}

std::unique_ptr<DefBuilder> DefBuilder::piece() {
  auto piece = std::make_unique<DefBuilder>();
  piece->piece_ = true;
  // Pieces are many and small: their names take blocks of ordinary pages, so that the
  // unused end of each piece's last block costs no memory.
  constexpr std::size_t PIECE_BLOCK_BYTES = std::size_t{256} << 10;
  piece->names_ = std::make_shared<Names>(PIECE_BLOCK_BYTES);
  return piece;
}

void DefBuilder::add_piece(DefBuilder& piece) {
  for (const Component& c : piece.piece_components_)
    pending_components_.add(model_.components, c);
  for (const Pin& p : piece.piece_pins_) pending_pins_.add(model_.pins, p);
  DefFile& p = piece.model_;
  // The sections are read side by side: only a NETS piece touches the pools.
  if (!piece.piece_nets_.empty() || !p.connection_pool.empty() || !p.route_pool.empty()) {
    if (model_.connection_pool.size() + p.connection_pool.size() > UINT32_MAX ||
        model_.route_pool.size() + p.route_pool.size() > UINT32_MAX)
      throw std::length_error("too many connections or route segments");
    const auto conn_shift = static_cast<std::uint32_t>(model_.connection_pool.size());
    const auto route_shift = static_cast<std::uint32_t>(model_.route_pool.size());
    model_.connection_pool.insert(model_.connection_pool.end(), p.connection_pool.begin(),
                                  p.connection_pool.end());
    model_.route_pool.insert(model_.route_pool.end(), p.route_pool.begin(),
                             p.route_pool.end());
    for (Net net : piece.piece_nets_) {
      net.conn_begin += conn_shift;
      net.route_begin += route_shift;
      pending_nets_.add(model_.nets, net);
    }
  }
  // The piece's names stay where they are, kept by this model from now on (the list is
  // shared by the sections read side by side).
  {
    const std::lock_guard lock(names_->pieces_mutex);
    const bool kept = std::find(names_->pieces.begin(), names_->pieces.end(),
                                piece.names_) != names_->pieces.end();
    if (!kept)
      names_->pieces.push_back(piece.names_);
  }
  p.connection_pool.clear();
  p.route_pool.clear();
  piece.piece_components_.clear();
  piece.piece_pins_.clear();
  piece.piece_nets_.clear();
}

void DefBuilder::add_net(std::string_view name,
                         std::span<const ConnectionText> connections,
                         std::span<const RouteSegText> route) {
  begin_net(name);
  for (const ConnectionText& c : connections) add_connection(c.inst, c.pin);
  for (const RouteSegText& r : route) add_segment(r);
  end_net();
}

namespace {

// Gives back the pages of [begin, end) that no byte before `begin` shares, at the
// system's page size: the unused end of a store whose last huge page was cleared whole
// (a store filled by a few records more than a huge page takes almost two megabytes
// more than it holds).
void give_back_unused(const void* begin, const void* end) {
#ifdef __linux__
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t from =
      (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
  if (to > from)
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
  (void)begin;
  (void)end;
#endif
}

template <class Vector>
void give_back_unused_room(const Vector& v) {
  give_back_unused(v.data() + v.size(), v.data() + v.capacity());
}

}  // namespace

DefFile DefBuilder::finish() {
  pending_components_.drain(model_.components);
  pending_pins_.drain(model_.pins);
  pending_nets_.drain(model_.nets);
  // The stores are reserved by section header counts (the pools by a bound): what is
  // left unfilled holds no data, and no page of it need stay.
  give_back_unused_room(model_.connection_pool);
  give_back_unused_room(model_.route_pool);
  for (const auto& [begin, end] :
       {std::pair{model_.components.room_begin(), model_.components.room_end()},
        std::pair{model_.pins.room_begin(), model_.pins.room_end()},
        std::pair{model_.nets.room_begin(), model_.nets.room_end()}})
    give_back_unused(begin, end);
  model_.names = std::move(names_);
  names_ = std::make_shared<Names>();
  return std::move(model_);
}

}  // namespace tavrin
