#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/netlist_model.h"

namespace tavrin {

// Buses wider than this stay one net, so that a huge declared range cannot blow up the
// index.
inline constexpr unsigned long long MAX_BUS_BITS = 1 << 16;

// The bits that `seg` names in `module`: its select, else the declared range of its net;
// nullopt for a net without a range or one too wide to split.
std::optional<BitRange> bits_of(const NetlistModel& module, const ConnSegment& seg);

// "bus[3]", or "\\bus [3]" for an escaped name: the name the connectivity checks give
// a bit.
std::string bit_net_name(std::string_view net, long long bit);

// Calls `visit` once for each distinct net of `conn`, in no particular order.
template <class Visit>
void for_each_distinct_net(const ConnValue& conn, Visit&& visit) {
  if (const auto net = plain_net(conn)) {
    visit(*net);
    return;
  }
  const ConnSegments* segments = segment_list(conn);
  if (segments == nullptr)
    return;
  for (std::size_t i = 0; i < segments->size(); ++i) {
    const std::string_view net = (*segments)[i].net;
    bool seen = false;
    for (std::size_t j = 0; j < i && !seen; ++j) seen = (*segments)[j].net == net;
    if (!seen)
      visit(net);
  }
}

// Calls visit(name) for each bit of `range`, from msb to lsb.
template <class Visit>
void for_each_bit_of(std::string_view net, const BitRange& range, Visit&& visit) {
  const long long step = range.msb >= range.lsb ? -1 : 1;
  for (long long b = range.msb;; b += step) {
    visit(bit_net_name(net, b));
    if (b == range.lsb)
      break;
  }
}

// The distinct nets of `conn`, each bit of a bus its own net when `bits` is set, in the
// order written: visit(name, of_model), where a name of the model lives as long as the
// model and a bit's name for the call only.
template <class Visit>
void for_each_net_of(const NetlistModel& module,
                     bool bits,
                     const ConnValue& conn,
                     Visit&& visit) {
  if (!bits || module.ranges.empty()) {
    for_each_distinct_net(conn, [&](std::string_view net) { visit(net, true); });
    return;
  }
  if (const auto net = plain_net(conn)) {
    if (!module.ranges.contains(*net)) {
      visit(*net, true);
      return;
    }
  }
  std::vector<std::string> names;
  const auto add = [&](std::string name) {
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  };
  const auto add_segment = [&](const ConnSegment& seg) {
    if (const auto range = bits_of(module, seg)) {
      for_each_bit_of(seg.net, *range, add);
    } else {
      add(std::string(seg.net));
    }
  };
  if (const auto net = plain_net(conn)) {
    add_segment(ConnSegment{.net = *net});
  } else if (const ConnSegments* segments = segment_list(conn)) {
    for (const ConnSegment& seg : *segments) add_segment(seg);
  }
  for (const std::string& name : names) visit(std::string_view(name), false);
}

}  // namespace tavrin
