#include <algorithm>
#include <unordered_set>

#include "checks/def_cell_lib.h"

namespace tavrin {
namespace {

// Compares two digit strings by the number they make.
int compare_numbers(std::string_view a, std::string_view b) {
  const auto strip = [](std::string_view s) {
    const std::size_t nz = s.find_first_not_of('0');
    return nz == std::string_view::npos ? std::string_view{} : s.substr(nz);
  };
  a = strip(a);
  b = strip(b);
  if (a.size() != b.size())
    return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// Splits a hop net name `<id>_h<digits>` into id and digits; false for other names.
bool split_hop_name(std::string_view name,
                    std::string_view& id,
                    std::string_view& digits) {
  std::size_t k = name.size();
  while (k > 0 && name[k - 1] >= '0' && name[k - 1] <= '9') --k;
  if (k == name.size() || k < 2 || name[k - 1] != 'h' || name[k - 2] != '_')
    return false;
  id = name.substr(0, k - 2);
  digits = name.substr(k);
  return true;
}

}  // namespace

FeedthroughSet discover_feedthroughs(const DefFile& d, const UserRegex* filter) {
  struct Roles {
    std::string_view id{};
    std::string_view in_pin{};
    std::string_view out_pin{};
    const Pin* in_record = nullptr;
    const Pin* out_record = nullptr;
  };
  // At most one id per pin: reserved once, the lists are never copied as they grow.
  LargeVector<Roles> roles;
  roles.reserve(d.pins.size());
  NameIndex index;
  const auto key_at = [&](std::uint32_t i) { return roles[i].id; };
  index.reserve(d.pins.size(), key_at);
  std::uint32_t last = NameIndex::NOT_FOUND;
  for (const Pin& pin : d.pins) {
    const std::string_view name = pin.name;
    std::string_view id;
    bool is_out = false;
    if (name.ends_with("_out")) {
      id = name.substr(0, name.size() - 4);
      is_out = true;
    } else if (name.ends_with("_in")) {
      id = name.substr(0, name.size() - 3);
    } else {
      continue;
    }
    if (filter != nullptr && !filter->search(id))
      continue;
    // The two pins of a feedthrough are usually written one after the other: the id of
    // the previous pin is tried before the index.
    std::uint32_t at = last;
    if (at == NameIndex::NOT_FOUND || roles[at].id != id) {
      at = index.find_or_insert(id, static_cast<std::uint32_t>(roles.size()), key_at);
      if (at == NameIndex::NOT_FOUND) {
        at = static_cast<std::uint32_t>(roles.size());
        roles.push_back({.id = id});
      }
      last = at;
    }
    if (is_out) {
      roles[at].out_pin = name;
      roles[at].out_record = &pin;
    } else {
      roles[at].in_pin = name;
      roles[at].in_record = &pin;
    }
  }
  std::sort(roles.begin(), roles.end(),
            [](const Roles& a, const Roles& b) { return a.id < b.id; });
  FeedthroughSet result;
  result.feedthroughs.reserve(roles.size());
  for (const Roles& r : roles) {
    if (!r.in_pin.empty() && !r.out_pin.empty()) {
      result.feedthroughs.push_back({.id = r.id,
                                     .in_pin = r.in_pin,
                                     .out_pin = r.out_pin,
                                     .in_record = r.in_record,
                                     .out_record = r.out_record});
    } else if (!r.in_pin.empty()) {
      result.only_in.push_back(r.id);
    } else {
      result.only_out.push_back(r.id);
    }
  }
  return result;
}

HopNetIndex::HopNetIndex(const DefFile& d) {
  // The group of every net in map order (NOT_FOUND for nets that are no hop), then the
  // nets placed group by group and each group sorted: a few bytes per net.
  LargeVector<std::uint32_t> net_groups;
  net_groups.reserve(d.nets.size());
  // At most one group per net (address space only: untouched room costs no memory).
  groups_.reserve(d.nets.size());
  const auto key_at = [this](std::uint32_t i) { return groups_[i].id; };
  // The hops of one feedthrough are usually written one after another: the group of the
  // previous net is tried before the index.
  std::uint32_t last = NameIndex::NOT_FOUND;
  std::size_t n_hops = 0;
  for (const Net& net : d.nets) {
    std::string_view id, digits;
    if (!split_hop_name(net.name, id, digits)) {
      net_groups.push_back(NameIndex::NOT_FOUND);
      continue;
    }
    std::uint32_t g = last;
    if (g == NameIndex::NOT_FOUND || groups_[g].id != id) {
      g = index_.find_or_insert(id, static_cast<std::uint32_t>(groups_.size()), key_at);
      if (g == NameIndex::NOT_FOUND) {
        g = static_cast<std::uint32_t>(groups_.size());
        groups_.push_back({.id = id});
      }
      last = g;
    }
    ++groups_[g].count;
    ++n_hops;
    net_groups.push_back(g);
  }
  std::uint32_t offset = 0;
  for (Group& g : groups_) {
    g.begin = offset;
    offset += g.count;
  }
  std::vector<std::uint32_t> fill(groups_.size(), 0);
  nets_.resize(n_hops);
  std::size_t k = 0;
  for (const Net& net : d.nets) {
    const std::uint32_t g = net_groups[k++];
    if (g != NameIndex::NOT_FOUND)
      nets_[groups_[g].begin + fill[g]++] = &net;
  }
  // Hop order: by the number the digits make, equal numbers by name (names are unique,
  // so the order is total).
  const auto digits_of = [](std::string_view name) {
    std::size_t k = name.size();
    while (k > 0 && name[k - 1] >= '0' && name[k - 1] <= '9') --k;
    return name.substr(k);
  };
  for (const Group& g : groups_) {
    const auto first = nets_.begin() + g.begin;
    std::sort(first, first + g.count, [&](const Net* a, const Net* b) {
      const int by_number = compare_numbers(digits_of(a->name), digits_of(b->name));
      return by_number != 0 ? by_number < 0 : a->name < b->name;
    });
  }
}

std::uint32_t HopNetIndex::group_of(std::string_view id) const {
  const auto key_at = [this](std::uint32_t i) { return groups_[i].id; };
  return index_.find(id, key_at);
}

std::vector<std::string_view> HopNetIndex::find(std::string_view id) const {
  std::vector<std::string_view> names;
  for (const Net* net : find_nets(id)) names.push_back(net->name);
  return names;
}

std::span<const Net* const> HopNetIndex::find_nets(std::string_view id) const {
  const std::uint32_t g = group_of(id);
  if (g == NameIndex::NOT_FOUND)
    return {};
  return {nets_.data() + groups_[g].begin, groups_[g].count};
}

std::vector<std::string_view> find_hop_nets(const DefFile& d, std::string_view id) {
  return HopNetIndex(d).find(id);
}

}  // namespace tavrin
