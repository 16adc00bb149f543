#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
//   std::monostate  floating: written with empty parentheses, `.rst_n()`;
//   string_view     a plain net name, `.A(net_a)`;
//   ConnSegments    a select or a concatenation, `.A(bus[3])`, `.A({a[5:3], b})`,
//   `.A({})`.
using ConnValue = std::variant<std::monostate, std::string_view, ConnSegments>;

// True for a pin written with empty parentheses.
inline bool is_floating(const ConnValue& v) {
  return std::holds_alternative<std::monostate>(v);
}
// The net name of a plain connection, or nullptr for the other two shapes.
inline const std::string_view* plain_net(const ConnValue& v) {
  return std::get_if<std::string_view>(&v);
}
// The segments of a select/concatenation connection, or nullptr for the other shapes.
inline const ConnSegments* segment_list(const ConnValue& v) {
  return std::get_if<ConnSegments>(&v);
}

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
  OrderedMap<std::string_view, ConnValue> connections{};
  int line = 0;
};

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
  // What the full-syntax reader passed over, one line each ("note: ...").
  std::vector<std::string> notes{};
  // Owners of the characters the names view into (file text, library data).
  std::vector<std::shared_ptr<const void>> storage{};

  // The module stored under `top_name`; throws std::out_of_range when it is missing.
  const NetlistModel& top() const { return modules.at(top_name); }
};

}  // namespace tavrin
