#include "readers/netlist_model.h"

#include <stdexcept>
#include <string>

namespace tavrin {

ConnValue::ConnValue(ConnSegments segments)
    : ref_(new ConnSegments(std::move(segments))), size_kind_(SEGMENTS << KIND_SHIFT) {}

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

PinConnections::PinConnections(std::initializer_list<value_type> items) {
  for (const value_type& item : items) insert_or_assign(item.pin(), item.value());
}

void PinConnections::copy_owned() {
  auto* mine = new Owned{owned()->items};
  ref_ = reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(mine) | OWNED);
}

void PinConnections::release_owned() { delete owned(); }

std::vector<PinConnections::value_type>& PinConnections::own() {
  if (Owned* o = owned())
    return o->items;
  auto* mine = new Owned{};
  mine->items.assign(data(), data() + size_);
  ref_ = reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(mine) | OWNED);
  return mine->items;
}

const ConnValue& PinConnections::at(std::string_view pin) const {
  const ConnValue* v = find(pin);
  if (v == nullptr)
    throw std::out_of_range("no connection for pin '" + std::string(pin) + "'");
  return *v;
}

ConnValue& PinConnections::insert_or_assign(std::string_view pin, ConnValue value) {
  std::vector<value_type>& items = own();
  const std::size_t i = position(pin);
  if (i != npos) {
    items[i].value() = std::move(value);
    return items[i].value();
  }
  items.emplace_back(pin, std::move(value));
  size_ = static_cast<std::uint32_t>(items.size());
  return items.back().value();
}

void PinConnections::reserve(std::size_t n) { own().reserve(n); }

}  // namespace tavrin
