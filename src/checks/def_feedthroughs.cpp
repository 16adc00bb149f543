#include <algorithm>
#include <unordered_set>

#include "checks/def_cell_lib.h"
#include "common/parallel.h"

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
  // In id order: sorted by the first eight bytes of each id as one number, the full ids
  // compared only where those are equal, which spares most of the byte comparisons of
  // sorting the names themselves.
  struct ByPrefix {
    std::uint64_t prefix = 0;
    std::uint32_t at = 0;
  };
  LargeVector<ByPrefix> order;
  order.reserve(roles.size());
  for (std::size_t i = 0; i < roles.size(); ++i)
    order.push_back(
        {.prefix = name_prefix(roles[i].id), .at = static_cast<std::uint32_t>(i)});
  std::sort(order.begin(), order.end(), [&roles](const ByPrefix& a, const ByPrefix& b) {
    if (a.prefix != b.prefix)
      return a.prefix < b.prefix;
    return roles[a.at].id < roles[b.at].id;
  });
  FeedthroughSet result;
  result.feedthroughs.reserve(roles.size());
  for (const ByPrefix& by : order) {
    const Roles& r = roles[by.at];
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

namespace {

// The digits of a hop net name `<id>_h<digits>`.
std::string_view hop_digits(std::string_view name) {
  std::size_t k = name.size();
  while (k > 0 && name[k - 1] >= '0' && name[k - 1] <= '9') --k;
  return name.substr(k);
}

// Hop order: by the number the digits make, equal numbers by name (names are unique, so
// the order is total).
bool hop_before(const Net* a, const Net* b) {
  const int by_number = compare_numbers(hop_digits(a->name), hop_digits(b->name));
  return by_number != 0 ? by_number < 0 : a->name < b->name;
}

// Puts each of the `groups` runs of nets[begin[g], begin[g + 1]) in hop order.
template <class Begin, class Nets>
void sort_hop_groups(const Begin& begin, std::size_t groups, Nets& nets, unsigned jobs) {
  constexpr std::size_t MIN_GROUPS_PER_RUN = 16384;
  detail::for_each_run(groups, MIN_GROUPS_PER_RUN, jobs,
                       [&](std::size_t, std::size_t first_group, std::size_t end) {
                         for (std::size_t g = first_group; g < end; ++g) {
                           const auto first = nets.begin() + begin(g);
                           const auto last = nets.begin() + begin(g + 1);
                           // Hops are usually written in order: checking costs less than
                           // sorting.
                           if (!std::is_sorted(first, last, hop_before))
                             std::sort(first, last, hop_before);
                         }
                       });
}

}  // namespace

FeedthroughIds::FeedthroughIds(std::span<const Feedthrough> feedthroughs)
    : feedthroughs_(feedthroughs) {
  const auto key_at = [this](std::uint32_t i) { return feedthroughs_[i].id; };
  index_.reserve(feedthroughs.size(), key_at);
  for (std::size_t i = 0; i < feedthroughs.size(); ++i)
    index_.find_or_insert(feedthroughs[i].id, static_cast<std::uint32_t>(i), key_at);
}

// Every net is matched to the feedthrough its name gives (a look-up in the run's one id
// index, on `jobs` threads), then the nets are placed feedthrough by feedthrough, in net
// order, and each feedthrough's put in hop order: no index of the model's own hop
// groups, and no per-feedthrough look-up when tracing.
FeedthroughHopNets find_feedthrough_hops(const DefFile& d,
                                         const FeedthroughIds& ids,
                                         unsigned jobs) {
  const std::size_t n_nets = d.nets.size();
  const std::size_t n_ft = ids.feedthroughs().size();
  LargeVector<std::uint32_t> net_ft;
  net_ft.resize(n_nets);
  constexpr std::size_t MIN_NETS_PER_RUN = 16384;
  detail::for_each_run(n_nets, MIN_NETS_PER_RUN, jobs,
                       [&](std::size_t, std::size_t begin, std::size_t end) {
                         // The hops of one feedthrough are usually written one after
                         // another: the id of the previous hop is tried before the index.
                         std::string_view last_id;
                         std::uint32_t last = NameIndex::NOT_FOUND;
                         for (std::size_t i = begin; i < end; ++i) {
                           std::string_view id, digits;
                           if (!split_hop_name(d.nets[i].name, id, digits)) {
                             net_ft[i] = NameIndex::NOT_FOUND;
                             continue;
                           }
                           if (last == NameIndex::NOT_FOUND || id != last_id) {
                             last = ids.find(id);
                             last_id = id;
                           }
                           net_ft[i] = last;
                         }
                       });
  FeedthroughHopNets hops;
  hops.begin.assign(n_ft + 1, 0);
  for (const std::uint32_t f : net_ft) {
    if (f != NameIndex::NOT_FOUND)
      ++hops.begin[f + 1];
  }
  for (std::size_t f = 0; f < n_ft; ++f) hops.begin[f + 1] += hops.begin[f];
  hops.nets.resize(hops.begin[n_ft]);
  // begin[f] is the next free place of feedthrough f while the nets are placed, then
  // the end of its run: moved up one afterwards.
  for (std::size_t i = 0; i < n_nets; ++i) {
    if (net_ft[i] != NameIndex::NOT_FOUND)
      hops.nets[hops.begin[net_ft[i]]++] = &d.nets[i];
  }
  for (std::size_t f = n_ft; f > 0; --f) hops.begin[f] = hops.begin[f - 1];
  hops.begin[0] = 0;
  sort_hop_groups([&](std::size_t g) { return hops.begin[g]; }, n_ft, hops.nets, jobs);
  return hops;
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
  const auto begin_of = [this](std::size_t g) {
    return g < groups_.size() ? groups_[g].begin
                              : static_cast<std::uint32_t>(nets_.size());
  };
  sort_hop_groups(begin_of, groups_.size(), nets_, 1);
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
