/*
 * Holds the out-of-line parts of the connection types: owning, copying and deleting a value's
 * segment list, refusing names too long for their length field, printing, and the pin look-up that
 * throws.
 */
#include "readers/netlist_model.h"

#include <stdexcept>
#include <string>

namespace tavrin {

ConnValue::ConnValue(ConnSegments segments)
    : ref_(new ConnSegments(std::move(segments))), size_kind_(SEGMENTS << KIND_SHIFT) {}

// The copy constructor has just taken over the other value's pointer; replacing it with a new list
// gives each value its own to delete.
void ConnValue::copy_segments() { ref_ = new ConnSegments(*segments()); }

void ConnValue::refuse_long_name(std::size_t) {
  throw std::length_error("net name longer than " + std::to_string(MAX_NET_NAME) +
                          " characters");
}

void ConnValue::delete_segments() { delete segments(); }

void PrintTo(const ConnValue& v, std::ostream* os) {
  if (v.floating()) {
    *os << "floating";
  } else if (const auto n = v.net()) {
    *os << "net '" << *n << "'";
  } else {
    *os << "segments (" << v.segments()->size() << ")";
    for (const ConnSegment& s : *v.segments()) {
      *os << " '" << s.net << "'";
      // A single-bit select has equal bounds, so bus[3] prints as 'bus'[3:3].
      if (s.hi && s.lo)
        *os << "[" << *s.hi << ":" << *s.lo << "]";
    }
  }
}

void PinConnection::refuse_long_pin(std::size_t) {
  throw std::length_error("pin name longer than " + std::to_string(UINT32_MAX) +
                          " characters");
}

void PrintTo(const PinConnection& c, std::ostream* os) {
  *os << "pin '" << c.pin() << "' = ";
  PrintTo(c.value(), os);
}

const ConnValue& PinConnections::at(std::string_view pin) const {
  const ConnValue* v = find(pin);
  if (v == nullptr)
    throw std::out_of_range("no connection for pin '" + std::string(pin) + "'");
  return *v;
}

}  // namespace tavrin
