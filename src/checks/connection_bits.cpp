/*
 * Works out which bits a connection segment covers and spells the net name of one bit.
 */
#include "checks/connection_bits.h"

namespace tavrin {

std::optional<BitRange> bits_of(const NetlistModel& module, const ConnSegment& seg) {
  BitRange r;
  if (seg.hi && seg.lo) {
    r = BitRange{.msb = *seg.hi, .lsb = *seg.lo};
  } else if (const BitRange* declared = module.ranges.find(seg.net)) {
    r = *declared;
  } else {
    return std::nullopt;
  }
  const auto hi = static_cast<unsigned long long>(std::max(r.msb, r.lsb));
  const auto lo = static_cast<unsigned long long>(std::min(r.msb, r.lsb));
  // Unsigned subtraction cannot overflow here; [65535:0] differs by 65535 and passes, [65536:0] is
  // refused.
  if (hi - lo >= MAX_BUS_BITS)
    return std::nullopt;
  return r;
}

std::string bit_net_name(std::string_view net, long long bit) {
  std::string name(net);
  // A Verilog escaped name ends at white space; without the space the index would become part of
  // it.
  if (!name.empty() && name.front() == '\\')
    name += ' ';
  name += '[';
  name += std::to_string(bit);
  name += ']';
  return name;
}

}  // namespace tavrin
