#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/block_worker.h"
#include "common/syntax_mode.h"
#include "readers/name_copies.h"
#include "readers/netlist_model.h"

namespace tavrin {

// The one way the netlist readers build a NetlistFile: a reader finds the statements of
// its syntax and hands their parts here, module by module, in file order. The builder
// keeps copies of every name it is given (the text read may go once the builder is done
// with it), pools the pins of each module's instances, applies the rule for a pin named
// twice, keeps the declared bit ranges a full-syntax model is checked by, and owns the
// storage the finished model views into.
//
//   NetlistBuilder b(syntax, text.size());
//   b.start_module("top");
//   b.add_port("a", "input", std::nullopt);
//   b.start_instance("INV", "u1", 3);
//   b.add_pin("A", std::string_view("a"));
//   b.end_module();
//   NetlistFile nf = std::move(b).finish();
class NetlistBuilder {
 public:
  // An instance with at most this many distinct pins is searched linearly; a larger one
  // gets an index, so an instance of n pins costs O(n) however large it is.
  static constexpr std::size_t SMALL_PIN_COUNT = 16;

  // `text_size` is the size of the netlist text read, in bytes: it sizes the blocks the
  // names are copied into, and the model keeps it (NetlistFile::text_bytes). `jobs` is
  // the number of threads the builder may use; the model is the same whatever it is.
  NetlistBuilder(Syntax syntax, std::size_t text_size, unsigned jobs = 1);
  NetlistBuilder(const NetlistBuilder&) = delete;
  NetlistBuilder& operator=(const NetlistBuilder&) = delete;
  ~NetlistBuilder();

  Syntax syntax() const { return nf_.syntax; }

  // Starts the next module; returns the copy of its name, which lives as long as the
  // model. A module of a name already read replaces that one when it ends.
  std::string_view start_module(std::string_view name);
  // Sizes the stores of the current module once, from counts that bound what its body
  // holds (a store that needs more grows; the part never filled costs no memory).
  void reserve_module(std::size_t instances, std::size_t pins, std::size_t wires);
  // Ends the current module: from here on it is part of the model.
  void end_module();

  // A port declaration; `direction` ("input", "output" or "inout") must outlive the
  // model. A port declared again takes the later declaration. In full syntax a declared
  // range is kept for the bit-by-bit checks.
  void add_port(std::string_view name,
                std::string_view direction,
                const std::optional<BitRange>& range);
  // A wire (net) declaration; its range as for add_port.
  void add_wire(std::string_view name, const std::optional<BitRange>& range);

  // `assign lhs = rhs;` between two plain names, on `line`.
  void add_assign(std::string_view lhs, std::string_view rhs, int line);
  // An assign of any expressions: their texts as written and the net terms of each side
  // in the order written.
  void add_assign(std::string_view lhs,
                  std::string_view rhs,
                  int line,
                  ConnSegments lhs_terms,
                  ConnSegments rhs_terms);
  // An assign to the whole net `net` (a declaration's initial value, a supply net).
  void add_net_assign(std::string_view net,
                      std::string_view rhs,
                      int line,
                      ConnSegments rhs_terms);

  // Starts the next instance of the current module: type, name and the line of its
  // type word.
  void start_instance(std::string_view type, std::string_view name, int line);
  // Connects `pin` of the current instance to `value`. A pin named twice keeps its first
  // position and takes the later value.
  void add_pin(std::string_view pin, const ConnValue& value);

  // A "note: ..." line for the model.
  void add_note(std::string note) { nf_.notes.push_back(std::move(note)); }
  bool has_modules() const { return !nf_.modules.empty(); }

  // The model, which owns every copy made; the builder is done.
  NetlistFile finish() &&;

 private:
  static long long width_of(const std::optional<BitRange>& range);
  void keep_range(std::string_view name, const std::optional<BitRange>& range);
  void store_wires();
  void close_instance();
  // Pin names are shared copies (a recurring name is usually the same characters), and
  // the pins of an instance mostly differ in their first character.
  static bool same_pin(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           (a.data() == b.data() || (!a.empty() && a[0] == b[0] && a == b));
  }

  NetlistFile nf_{};
  // Copies of the names the model keeps; the wires' apart, as a tool may give them back.
  NameCopies names_;
  NameCopies wire_names_;

  // The module being read.
  NetlistModel module_{};
  bool in_module_ = false;
  // Wire declarations are stored a block at a time (in order): the map fetches the
  // index slots of a block ahead instead of waiting for each in turn. Nothing reads the
  // wires while a body is read.
  static constexpr std::size_t WIRE_BLOCK = 256;
  using WireDecl = std::pair<std::string_view, long long>;
  std::vector<WireDecl> pending_wires_{};
  std::size_t wire_reserve_ = 0;  // the wire map's size, not yet made
  // With two jobs or more, a body of many wire declarations has its wire map filled on a
  // thread of its own (a tenth to a fifth of the time of reading a large flat netlist
  // went to it, its memory's first touch included):
  // the declarations go there in blocks of HANDED_WIRES, in order, and the map comes
  // back when the module ends.
  static constexpr std::size_t HANDED_WIRES = 4096;
  unsigned jobs_;
  bool wires_handed_ = false;  // the current module's map is with the worker
  OrderedMap<std::string_view, long long> handed_wires_{};  // the worker's alone
  std::size_t handed_reserve_ = 0;                          // and its size
  // After what it fills: when a read fails inside a body, it is stopped (its queued
  // blocks stored) before the map it fills goes.
  std::unique_ptr<BlockWorker<std::vector<WireDecl>>> wire_worker_;
  // The pins of all instances of the module, one instance after another, in one pooled
  // block that each instance views; where the current instance's pins begin, and an
  // index of them once it has many.
  std::shared_ptr<std::vector<PinConnection>> pool_{};
  const PinConnection* pool_base_ = nullptr;
  std::size_t first_pin_ = 0;
  bool in_instance_ = false;
  std::unordered_map<std::string_view, std::size_t> pin_index_{};
};

}  // namespace tavrin
