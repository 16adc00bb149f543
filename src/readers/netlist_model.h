#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/large_block.h"
#include "common/ordered_map.h"
#include "common/syntax_mode.h"

namespace tavrin {

// The netlist model: plain records built once by the netlist reader and never changed.
//
// Every name in the model is a std::string_view. A model returned by the reader views
// into text buffers that its NetlistFile owns (`NetlistFile::storage`), so the model
// stays valid for as long as the NetlistFile (or a copy of it) lives. A model built by
// hand must keep the viewed characters alive itself (string literals always are).

// One term of a pin connection: a net with an optional bit range. hi and lo are both
// set (`bus[3]` gives 3/3, `bus[5:0]` gives 5/0) or both absent (the whole net).
struct ConnSegment {
  std::string_view net{};
  std::optional<long long> hi{};
  std::optional<long long> lo{};

  friend bool operator==(const ConnSegment&, const ConnSegment&) = default;
};

using ConnSegments = std::vector<ConnSegment>;

// A pin connection value, exactly one of:
//   floating       written with empty parentheses, `.rst_n()` (also std::monostate);
//   a net name     a plain net, `.A(net_a)`;
//   ConnSegments   a select or a concatenation, `.A(bus[3])`, `.A({a[5:3], b})`,
//                  `.A({})`.
// Sixteen bytes, of which the last four are left free for a type that holds a ConnValue
// (PinConnection keeps its pin name's length there): a net name is viewed (its
// characters must outlive the value; at most MAX_NET_NAME characters), a segment list
// is owned and copied with the value.
class ConnValue {
 public:
  static constexpr std::size_t MAX_NET_NAME = (std::size_t{1} << 30) - 1;

  ConnValue() = default;
  ConnValue(std::monostate) {}
  ConnValue(std::string_view net)
      : ref_(net.data()), size_kind_(plain_size(net.size())) {}
  ConnValue(const char* net) : ConnValue(std::string_view(net)) {}
  ConnValue(ConnSegments segments);
  ConnValue(const ConnValue& other) : ref_(other.ref_), size_kind_(other.size_kind_) {
    if (kind() == SEGMENTS)
      copy_segments();
  }
  ConnValue(ConnValue&& other) noexcept : ref_(other.ref_), size_kind_(other.size_kind_) {
    other.ref_ = nullptr;
    other.size_kind_ = 0;
  }
  ConnValue& operator=(ConnValue other) noexcept {
    std::swap(ref_, other.ref_);
    std::swap(size_kind_, other.size_kind_);
    return *this;
  }
  ~ConnValue() {
    if (kind() == SEGMENTS)
      delete_segments();
  }

  bool floating() const { return kind() == FLOATING; }
  // The net name of a plain connection, or nullopt for the other two shapes.
  std::optional<std::string_view> net() const {
    if (kind() != PLAIN)
      return std::nullopt;
    return std::string_view(static_cast<const char*>(ref_), size_kind_ & MAX_NET_NAME);
  }
  // The segments of a select/concatenation connection, or nullptr for the other shapes.
  const ConnSegments* segments() const {
    return kind() == SEGMENTS ? static_cast<const ConnSegments*>(ref_) : nullptr;
  }

  friend bool operator==(const ConnValue& a, const ConnValue& b) {
    if (a.kind() != b.kind())
      return false;
    if (a.kind() == SEGMENTS)
      return *a.segments() == *b.segments();
    return a.net() == b.net();
  }
  friend void PrintTo(const ConnValue& v, std::ostream* os);

 private:
  // The shape sits in the top two bits of size_kind_, a plain name's length below it.
  static constexpr std::uint32_t FLOATING = 0;
  static constexpr std::uint32_t PLAIN = 1;
  static constexpr std::uint32_t SEGMENTS = 2;
  static constexpr int KIND_SHIFT = 30;
  static std::uint32_t plain_size(std::size_t size) {
    if (size > MAX_NET_NAME)
      refuse_long_name(size);
    return static_cast<std::uint32_t>(size) | (PLAIN << KIND_SHIFT);
  }
  [[noreturn]] static void refuse_long_name(std::size_t size);
  void copy_segments();
  void delete_segments();
  std::uint32_t kind() const { return size_kind_ >> KIND_SHIFT; }

  const void* ref_ = nullptr;    // the name's characters, or the owned segments
  std::uint32_t size_kind_ = 0;  // see KIND_SHIFT
};

// True for a pin written with empty parentheses.
inline bool is_floating(const ConnValue& v) { return v.floating(); }
// The net name of a plain connection, or nullopt for the other two shapes.
inline std::optional<std::string_view> plain_net(const ConnValue& v) { return v.net(); }
// The segments of a select/concatenation connection, or nullptr for the other shapes.
inline const ConnSegments* segment_list(const ConnValue& v) { return v.segments(); }

// One named connection: a pin name and the value connected to it. Twenty-four bytes:
// the pin name's length sits in the room the value leaves free. Reads as a pair:
// `const auto& [pin, value] = connection`.
class PinConnection {
 public:
  PinConnection(std::string_view pin, ConnValue value)
      : value_(std::move(value)), pin_size_(pin_size(pin)), pin_(pin.data()) {}

  std::string_view pin() const { return {pin_, pin_size_}; }
  const ConnValue& value() const { return value_; }
  ConnValue& value() { return value_; }

  template <std::size_t I>
  decltype(auto) get() const {
    static_assert(I < 2);
    if constexpr (I == 0) {
      return pin();
    } else {
      return (value_);
    }
  }

  friend bool operator==(const PinConnection& a, const PinConnection& b) {
    return a.pin() == b.pin() && a.value() == b.value();
  }
  friend void PrintTo(const PinConnection& c, std::ostream* os);

 private:
  static std::uint32_t pin_size(std::string_view pin) {
    if (pin.size() > UINT32_MAX)
      refuse_long_pin(pin.size());
    return static_cast<std::uint32_t>(pin.size());
  }
  [[noreturn]] static void refuse_long_pin(std::size_t size);

  [[no_unique_address]] ConnValue value_;
  std::uint32_t pin_size_;  // in the last four bytes of value_
  const char* pin_;
};

// The named connections of one instance: (pin name, value) pairs in the order written
// (a pin named twice keeps its first position and the later value), looked up by pin
// name. A view of a stretch of pairs that the model's storage owns: the builder keeps
// the pairs of all instances of a module in one pooled block, and each instance views
// its own stretch of it; a copy views the same pairs. Look-ups are linear: instances
// have few pins.
class PinConnections {
 public:
  using value_type = PinConnection;
  using const_iterator = const value_type*;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  PinConnections() = default;
  // Views `count` pairs at `data`, which must stay alive as long as this view.
  static PinConnections view(const value_type* data, std::size_t count) {
    PinConnections c;
    c.data_ = data;
    c.size_ = static_cast<std::uint32_t>(count);
    return c;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  const value_type& entry(std::size_t i) const { return data_[i]; }

  // Position of `pin`, or npos.
  std::size_t position(std::string_view pin) const {
    for (std::size_t i = 0; i < size_; ++i) {
      if (data_[i].pin() == pin)
        return i;
    }
    return npos;
  }
  bool contains(std::string_view pin) const { return position(pin) != npos; }
  // The value connected to `pin`, or nullptr.
  const ConnValue* find(std::string_view pin) const {
    const std::size_t i = position(pin);
    return i == npos ? nullptr : &data_[i].value();
  }
  // The value connected to `pin`; throws std::out_of_range when there is none.
  const ConnValue& at(std::string_view pin) const;

 private:
  // Twelve bytes of data: an Instance keeps its line in the rest.
  const value_type* data_ = nullptr;
  std::uint32_t size_ = 0;
};

// A module port declaration. `direction` is "input", "output" or "inout".
struct Port {
  std::string_view name{};
  std::string_view direction{};
  long long width = 1;  // |hi - lo| + 1 for a declared [hi:lo] range, else 1
};

// One instance statement with its named connections in the order written (a pin named
// twice keeps its first position and the later value). `line` is the 1-based line of the
// statement's type word; 0 means no line.
struct Instance {
  std::string_view inst_type{};
  std::string_view inst_name{};
  [[no_unique_address]] PinConnections connections{};
  int line = 0;  // in the last four bytes of `connections`
};
static_assert(sizeof(PinConnection) == 24 && sizeof(Instance) == 48,
              "a large block holds millions of these");

// `assign lhs = rhs;` between two plain names; `line` is the line of the word `assign`.
// Read with full syntax, either side may be any expression: `lhs` and `rhs` are then its
// text as written, and the segment lists hold every net term of each side in the order
// written (constants such as `1'b0` name no net and are left out).
struct Assign {
  std::string_view lhs{};
  std::string_view rhs{};
  int line = 0;
  ConnSegments lhs_segments{};  // full syntax only
  ConnSegments rhs_segments{};  // full syntax only
};

// A declared bit range `[msb:lsb]`.
struct BitRange {
  long long msb = 0;
  long long lsb = 0;
};

// One module: its declarations and statements in file order.
struct NetlistModel {
  std::string_view module_name{};
  OrderedMap<std::string_view, Port> ports{};
  OrderedMap<std::string_view, long long> wires{};  // wire name -> width
  std::vector<Instance> instances{};
  std::vector<Assign> assigns{};
  // Declared ranges of the ports and wires that have one (full syntax only).
  OrderedMap<std::string_view, BitRange> ranges{};

  // Width of the port named `name`, else of the wire named `name`, else nullopt.
  std::optional<long long> net_width(std::string_view name) const {
    if (const Port* p = ports.find(name))
      return p->width;
    if (const long long* w = wires.find(name))
      return *w;
    return std::nullopt;
  }
};

// A whole parsed netlist: every module of the file in file order, then the merged
// library cells (as port-only leaf modules) in library order.
struct NetlistFile {
  OrderedMap<std::string_view, NetlistModel> modules{};
  std::string_view top_name{};  // always a key of `modules` in a reader result
  // The syntax the file was read with. A full-syntax model is checked bit by bit: each
  // bit of a declared bus is a net of its own.
  Syntax syntax = Syntax::subset;
  // The size of the netlist text read, in bytes (0 for a model built otherwise): bounds
  // how many bit nets a full-syntax model may expand to.
  std::uint64_t text_bytes = 0;
  // What the full-syntax reader passed over, one line each ("note: ...").
  std::vector<std::string> notes{};
  // Owners of the characters the names view into (file text, name copies, library
  // data); the names of wire declarations may have owners of their own.
  std::vector<std::shared_ptr<const void>> storage{};
  std::vector<std::shared_ptr<const void>> wire_storage{};

  // The module stored under `top_name`; throws std::out_of_range when it is missing.
  const NetlistModel& top() const { return modules.at(top_name); }
  // Gives back the memory of every module's wire declarations, for a tool that is done
  // with them (they are a sixth of the model of a large block), and returns the freed
  // memory to the system.
  void drop_wires() {
    for (auto& [name, model] : modules) model.wires = {};
    wire_storage.clear();
    give_back_free_memory();
  }
};

}  // namespace tavrin

template <>
struct std::tuple_size<tavrin::PinConnection> : std::integral_constant<std::size_t, 2> {};
template <>
struct std::tuple_element<0, tavrin::PinConnection> {
  using type = std::string_view;
};
template <>
struct std::tuple_element<1, tavrin::PinConnection> {
  using type = const tavrin::ConnValue;
};
