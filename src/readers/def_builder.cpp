#include "readers/def_builder.h"

#include <cstdint>
#include <stdexcept>

namespace tavrin {

std::string_view DefBuilder::copy_name(std::string name) {
  model_.owned_names.push_back(std::move(name));
  return model_.owned_names.back();
}

void DefBuilder::reserve_nets(std::size_t nets,
                              std::size_t connections,
                              std::size_t segments) {
  model_.nets.reserve(nets);
  model_.connection_pool.reserve(connections);
  model_.route_pool.reserve(segments);
}

void DefBuilder::begin_net(std::string_view name) {
  net_ = {.name = name,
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
  pending_nets_.add(model_.nets, net_);
}

void DefBuilder::add_net(std::string_view name,
                         std::span<const Connection> connections,
                         std::span<const RouteSeg> route) {
  begin_net(name);
  model_.connection_pool.insert(model_.connection_pool.end(), connections.begin(),
                                connections.end());
  model_.route_pool.insert(model_.route_pool.end(), route.begin(), route.end());
  end_net();
}

DefFile DefBuilder::finish() {
  pending_components_.drain(model_.components);
  pending_pins_.drain(model_.pins);
  pending_nets_.drain(model_.nets);
  return std::move(model_);
}

}  // namespace tavrin
