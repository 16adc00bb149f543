#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/attr_value.h"
#include "viewer/def_canvas_logic.h"
#include "viewer/viewer_data.h"

namespace tavrin {

// Object references of the loaded design and the queries over them. A reference is a
// tagged name: "cell:<inst>" (a placed cell), "port:<pin>" (a feedthrough boundary pin),
// "ft:<id>" (a feedthrough) or "net:<name>" (one hop of a feedthrough's relay chain,
// named "<id>_net<hop>"). Functions here never change their arguments and never throw
// on their own; pointers returned point into the caller's ViewerData.

// "cell:" + name, "port:" + name, "ft:" + name, "net:" + name; no escaping.
std::string make_cell_ref(std::string_view inst);
std::string make_port_ref(std::string_view pin);
std::string make_ft_ref(std::string_view id);
std::string make_net_ref(std::string_view net_name);

enum class RefKind { Cell, Port, Ft, Net, Auto };

// "cell", "port", "ft", "net" or "auto".
std::string_view ref_kind_name(RefKind kind);

struct ParsedRef {
  RefKind kind = RefKind::Auto;
  std::string name{};

  bool operator==(const ParsedRef&) const = default;
};

// Splits at the first colon when the text before it is exactly "cell", "port", "ft" or
// "net" (the name may be empty or hold further colons); anything else is kind Auto with
// the whole text as the name.
ParsedRef parse_ref(std::string_view ref);

// The maps hold views of the names in the loaded records (see NameMap): the records
// must outlive the maps and stay unchanged.

// Feedthrough id -> entry; a later duplicate id wins.
using FtById = NameMap<const ViewerFeedthrough*>;
// Instance name -> component entry; empty names skipped, a later duplicate wins.
using CellsByInst = NameMap<const ViewerCell*>;
// Pin name -> owning feedthrough id; the last write wins.
using PortOwner = NameMap<std::string_view>;
// Unpaired pin name -> "in" or "out".
using UnpairedIndex = NameMap<std::string_view>;

// Feedthrough id -> entry, over the entries in order (a later duplicate id wins).
FtById build_ft_by_id(const std::vector<ViewerFeedthrough>& feedthroughs);

// Instance name -> component; components with an empty `inst` are skipped.
CellsByInst build_cells_by_inst(const std::vector<ViewerCell>& components);

// Pin name -> feedthrough id: for each feedthrough with a non-empty id, in order, its
// non-empty `in_pin` then its non-empty `out_pin`; the last write wins.
PortOwner build_port_owner_index(const std::vector<ViewerFeedthrough>& feedthroughs);

// Unpaired pin name -> "in" or "out": the `in` list, then the `out` list, empty pins
// skipped; empty when the document has no unpaired pins.
UnpairedIndex build_unpaired_index(const ViewerData& data);

// Every map the viewer and the console read, built together from one document.
struct ViewerMaps {
  FtById ft_by_id{};
  CellToChain cell_to_chain{};
  CellsByInst cells_by_inst{};
  PortOwner port_owner{};
  UnpairedIndex unpaired_ports{};
};

// Builds all maps of `data`. `data` must outlive the result and stay unchanged.
ViewerMaps build_viewer_maps(const ViewerData& data);

// Resolves one object argument: a reference with a known kind prefix passes unchanged
// (without a look-up); otherwise the bare name becomes "cell:" when it is an instance
// name, else "port:" when it is a feedthrough pin, else "ft:" when it is a feedthrough
// id; a name that hits nothing is returned unchanged.
std::string resolve_ref(std::string_view element, const ViewerMaps& maps);

// "port:<in_pin>", "cell:<inst>" of every relay cell in chain order, "port:<out_pin>".
std::vector<std::string> trace_refs(const ViewerFeedthrough& ft);

// One hop of a feedthrough taken as a net: "<id>_net<index>", from trace position
// `index` to trace position `index` + 1.
struct NetSegment {
  std::string name{};
  std::string ft{};
  std::size_t index = 0;
  std::string from_ref{};
  std::string to_ref{};

  bool operator==(const NetSegment&) const = default;
};

// The n + 1 hop nets of a feedthrough with n relay cells, in hop order.
std::vector<NetSegment> build_net_segments(const ViewerFeedthrough& ft);

// build_net_segments of every feedthrough, concatenated in input order.
std::vector<NetSegment> all_net_segments(
    const std::vector<ViewerFeedthrough>& feedthroughs);

// Decodes a net name at its last "_net": the feedthrough id before it and the hop
// index after it. nullopt when there is no "_net", the index text is empty or not all
// decimal digits, or it does not fit in a size_t.
struct NetName {
  std::string ft_id{};
  std::size_t hop = 0;
};
std::optional<NetName> decode_net_name(std::string_view net_name);

// The hop net a net name addresses: its feedthrough is in `ft_by_id` and the index is
// below its number of hop nets; nullopt otherwise.
std::optional<NetSegment> find_net_segment(std::string_view net_name,
                                           const FtById& ft_by_id);

// "net:" references of the hop nets of `ft` that start or end at `ref`, in hop order:
// one for a boundary port, two for a relay cell, none for anything else.
std::vector<std::string> nets_of_ref(const ViewerFeedthrough& ft, std::string_view ref);

// ref, inst, type, role ("repeater_flop"/"combo"), x_um, y_um, w_um, h_um, feedthrough
// (id, or "" on no chain), chain_hop (integer, or "" on no chain). DBU lengths are
// divided by `units` (1000 when <= 0) and rounded to 3 decimals.
AttrRecord cell_attributes(const ViewerCell& cell,
                           const CellToChain& cell_to_chain,
                           long long units = 1000);

// ref, name, direction (the side argument), feedthrough, side_of_die, x_um, y_um, the
// three violation flags, then dist_um and deviation_pct when present, and n_backtracks
// with backtrack_wasted_um when n_backtracks is non-zero. `side` "in" selects the entry
// pin, anything else the exit pin.
AttrRecord port_attributes(const ViewerFeedthrough& ft,
                           std::string_view side,
                           long long units = 1000);

// ref, id, in_pin, out_pin, entry_side, exit_side, the three violation flags,
// n_relay_cells (the chain length), then the optional keys as for a port.
AttrRecord ft_attributes(const ViewerFeedthrough& ft);

// ref, name, feedthrough, hop_index, from, to.
AttrRecord net_attributes(const NetSegment& net);

// The attribute record of any reference against the loaded maps: a cell by instance
// name, a port through its owner (side "in" when it is the owner's entry pin), a
// feedthrough by id, a net by its decoded name; nullopt for a reference that addresses
// nothing and for a bare (Auto) name. `units` as for cell_attributes.
std::optional<AttrRecord> attributes_for_ref(std::string_view ref,
                                             const ViewerMaps& maps,
                                             long long units = 1000);

// The objects that count as selected: a non-empty console selection unchanged; else
// "ft:<id>" of the click-selected feedthrough; else "cell:<inst>" of the click-selected
// cell; else empty.
std::vector<std::string> effective_selection(
    const std::vector<std::string>& console_selection,
    const ViewerFeedthrough* selected_ft,
    const ViewerCell* selected_cell);

// Components, in input order, whose non-empty `inst` matches `name_pattern`; when given,
// whose non-empty `type` matches `type_pattern`, and whose `flop` equals `flop`.
// Patterns are case-sensitive globs (common/glob_match.h) over the whole name.
std::vector<const ViewerCell*> filter_cells(
    const std::vector<ViewerCell>& components,
    std::string_view name_pattern = "*",
    std::optional<std::string_view> type_pattern = {},
    std::optional<bool> flop = {});

// A feedthrough pin picked by filter_ports: side is "in" (entry pin) or "out".
struct PortMatch {
  const ViewerFeedthrough* ft = nullptr;
  std::string_view side{};  // refers to static text

  // The pin name of this side.
  const std::string& pin() const { return side == "in" ? ft->in_pin : ft->out_pin; }
};

// For each feedthrough in order, its entry pin then its exit pin, skipping empty pins
// and, when `direction` is given, sides other than it; keeps pins matching the pattern.
std::vector<PortMatch> filter_ports(const std::vector<ViewerFeedthrough>& feedthroughs,
                                    std::string_view name_pattern = "*",
                                    std::optional<std::string_view> direction = {});

// "cell:<inst>" of every flop relay cell, in chain order.
std::vector<std::string> repeater_flop_refs(const ViewerFeedthrough& ft);

// "A_in -> u1(BUFX2) -> u2(DFFX1) [FLOP] -> A_out"; "A_in -> A_out" without relay cells.
std::string format_relay_chain(const ViewerFeedthrough& ft);

// The trace neighbours of the first occurrence of `ref` on the feedthrough's trace: at
// most one fan-in (the reference before) and one fan-out (the one after). Both empty
// when `ref` is not on the trace.
struct ChainNeighbors {
  std::vector<std::string> fanin{};
  std::vector<std::string> fanout{};
};
ChainNeighbors chain_neighbors(const ViewerFeedthrough& ft, std::string_view ref);

// The feedthrough a reference belongs to: "ft:" by id, "port:" through its owner,
// "cell:" through its relay chain, "net:" by the text before the last "_net" (the hop
// index plays no part); nullptr for a bare name or a failed look-up.
const ViewerFeedthrough* resolve_feedthrough_for_ref(std::string_view ref,
                                                     const FtById& ft_by_id,
                                                     const CellToChain& cell_to_chain,
                                                     const PortOwner& port_owner);
const ViewerFeedthrough* resolve_feedthrough_for_ref(std::string_view ref,
                                                     const ViewerMaps& maps);

}  // namespace tavrin
