/*
 * Turns tagged text references into records of the loaded design and back, and answers selection,
 * filter and tracing queries over them. build_viewer_maps indexes the records first; look-ups then
 * parse a reference, find its record through those maps and format the result as attributes. Hop
 * nets are not stored: they are derived on demand from a feedthrough's trace, and their names are
 * decoded to find the feedthrough again. The maps and many results point into the caller's
 * records, so those must stay in place while either is used.
 */
#include "viewer/object_refs.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <iterator>
#include <system_error>

#include "common/glob_match.h"
#include "common/parallel.h"

namespace tavrin {

namespace {

constexpr std::string_view CELL_PREFIX = "cell:";
constexpr std::string_view PORT_PREFIX = "port:";
constexpr std::string_view FT_PREFIX = "ft:";
constexpr std::string_view NET_PREFIX = "net:";
// Joins a feedthrough id to its hop index. build_net_segments writes it, while decode_net_name and
// resolve_feedthrough_for_ref search for it, so all three must keep using the same text.
constexpr std::string_view NET_INFIX = "_net";
constexpr std::string_view SIDE_IN = "in";
constexpr std::string_view SIDE_OUT = "out";
// Stands in when the design gives a zero or negative unit count, which also keeps dbu_to_um from
// dividing by zero.
constexpr long long DEFAULT_DBU_PER_MICRON = 1000;

std::string concat(std::string_view prefix, std::string_view name) {
  std::string out;
  out.reserve(prefix.size() + name.size());
  out += prefix;
  out += name;
  return out;
}

// `value` rounded to 3 decimals, correctly rounded on its exact binary value; infinite
// and huge values come back unchanged.
double round3(double value) {
  // From 2^52 upwards a double has no fractional part, so there is nothing to round. The limit
  // also bounds the text below: at most 16 digits, a sign, a point and 3 decimals, well within the
  // buffer. NaN leaves here too.
  if (!std::isfinite(value) || std::fabs(value) >= 0x1p52) {
    return value;
  }
  char buffer[64];
  // Rounds by printing and reading back, which avoids the extra error of multiplying by 1000
  // first. For example, 12345 DBU at 8000 per micron is 1.543125, printed as "1.543" and read back
  // as the double nearest to that.
  const auto printed =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  if (printed.ec != std::errc()) {
    return value;
  }
  double rounded = value;
  std::from_chars(buffer, printed.ptr, rounded);
  return rounded;
}

double effective_units(long long units) {
  return static_cast<double>(units > 0 ? units : DEFAULT_DBU_PER_MICRON);
}

double dbu_to_um(double dbu, long long units) {
  return round3(dbu / effective_units(units));
}

// The reference of one chain sequence item.
std::string seq_item_ref(const ViewerFeedthrough& ft, const ChainSeqItem& item) {
  // `item.cell` is read only for the Cell role; the two port roles take their names from the
  // feedthrough itself. Out leaves the switch so that the function has a return on every path.
  switch (item.role) {
    case ChainRole::In:
      return make_port_ref(ft.in_pin);
    case ChainRole::Cell:
      return make_cell_ref(item.cell->inst);
    case ChainRole::Out:
      break;
  }
  return make_port_ref(ft.out_pin);
}

// The optional tail shared by port and feedthrough records.
void append_optional_results(const ViewerFeedthrough& ft, AttrRecord& record) {
  // Absent results add no key at all, so a reader of the record must not expect these keys to
  // exist. The wasted length is tied to the backtrack count: with a count of 0 it is left out,
  // whatever its value.
  if (ft.dist_um) {
    record.emplace_back("dist_um", round3(*ft.dist_um));
  }
  if (ft.deviation_pct) {
    record.emplace_back("deviation_pct", round3(*ft.deviation_pct));
  }
  if (ft.n_backtracks != 0) {
    record.emplace_back("n_backtracks", ft.n_backtracks);
    record.emplace_back("backtrack_wasted_um", round3(ft.backtrack_wasted_um));
  }
}

void append_flags(const ViewerFeedthrough& ft, AttrRecord& record) {
  record.emplace_back("close_violation", ft.close_violation);
  record.emplace_back("dev_violation", ft.dev_violation);
  record.emplace_back("backtrack_violation", ft.backtrack_violation);
}

// Folds "not in the map" into nullptr, so callers need one test only.
const ViewerFeedthrough* lookup(const FtById& ft_by_id, std::string_view id) {
  const auto it = ft_by_id.find(id);
  return it == ft_by_id.end() ? nullptr : it->second;
}

}  // namespace

std::string make_cell_ref(std::string_view inst) { return concat(CELL_PREFIX, inst); }
std::string make_port_ref(std::string_view pin) { return concat(PORT_PREFIX, pin); }
std::string make_ft_ref(std::string_view id) { return concat(FT_PREFIX, id); }
std::string make_net_ref(std::string_view net_name) {
  return concat(NET_PREFIX, net_name);
}

std::string_view ref_kind_name(RefKind kind) {
  switch (kind) {
    case RefKind::Cell:
      return "cell";
    case RefKind::Port:
      return "port";
    case RefKind::Ft:
      return "ft";
    case RefKind::Net:
      return "net";
    case RefKind::Auto:
      break;
  }
  return "auto";
}

ParsedRef parse_ref(std::string_view ref) {
  // Only the first colon splits, so "cell:a:b" names the cell "a:b". The prefix must match
  // exactly, including case: "Cell:u1" stays Auto and keeps its whole text. The name is copied, so
  // the result does not depend on the lifetime of `ref`.
  const std::size_t colon = ref.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view prefix = ref.substr(0, colon);
    const std::string name(ref.substr(colon + 1));
    if (prefix == "cell") {
      return {RefKind::Cell, name};
    }
    if (prefix == "port") {
      return {RefKind::Port, name};
    }
    if (prefix == "ft") {
      return {RefKind::Ft, name};
    }
    if (prefix == "net") {
      return {RefKind::Net, name};
    }
  }
  return {RefKind::Auto, std::string(ref)};
}

FtById build_ft_by_id(const std::vector<ViewerFeedthrough>& feedthroughs) {
  FtById map;
  map.reserve(feedthroughs.size());
  for (const ViewerFeedthrough& ft : feedthroughs) {
    // Both the key and the value refer to the vector's element. Growing or reordering the vector
    // afterwards would leave the map pointing at the wrong place.
    map.insert_or_assign(ft.id, &ft);
  }
  return map;
}

CellsByInst build_cells_by_inst(const std::vector<ViewerCell>& components) {
  CellsByInst map;
  map.reserve(components.size());
  for (const ViewerCell& cell : components) {
    if (!cell.inst.empty()) {
      map.insert_or_assign(cell.inst, &cell);
    }
  }
  return map;
}

PortOwner build_port_owner_index(const std::vector<ViewerFeedthrough>& feedthroughs) {
  PortOwner map;
  // Each feedthrough adds at most two pins, so this is an upper bound.
  map.reserve(2 * feedthroughs.size());
  for (const ViewerFeedthrough& ft : feedthroughs) {
    // A pin owned by an empty id could not be led back to a feedthrough by name, so such entries
    // are left out as a whole.
    if (ft.id.empty()) {
      continue;
    }
    if (!ft.in_pin.empty()) {
      // When two feedthroughs name the same pin, the later one becomes its owner, because
      // insert_or_assign replaces the value.
      map.insert_or_assign(ft.in_pin, ft.id);
    }
    if (!ft.out_pin.empty()) {
      map.insert_or_assign(ft.out_pin, ft.id);
    }
  }
  return map;
}

UnpairedIndex build_unpaired_index(const ViewerData& data) {
  UnpairedIndex map;
  if (!data.unpaired_ports) {
    return map;
  }
  map.reserve(data.unpaired_ports->in.size() + data.unpaired_ports->out.size());
  for (const ViewerUnpairedPin& pin : data.unpaired_ports->in) {
    if (!pin.pin.empty()) {
      // The value is a view of a static constant, so it needs no storage of its own. A pin present
      // in both lists ends up as "out", since that list is written second, but keeps the place it
      // got here.
      map.insert_or_assign(pin.pin, SIDE_IN);
    }
  }
  for (const ViewerUnpairedPin& pin : data.unpaired_ports->out) {
    if (!pin.pin.empty()) {
      map.insert_or_assign(pin.pin, SIDE_OUT);
    }
  }
  return map;
}

ViewerMaps build_viewer_maps(const ViewerData& data) {
  // Each task below writes a different member of this object and only reads `data`, so the tasks
  // need no lock. A new task must keep to a member of its own.
  ViewerMaps maps;
  // The maps do not depend on each other: each is built whole on one thread, several at
  // once (the two over the cells take most of the time of a big design's load).
  const std::function<void()> builds[] = {
      [&] { maps.cells_by_inst = build_cells_by_inst(data.components); },
      [&] { maps.cell_to_chain = build_cell_to_chain(data.feedthroughs); },
      [&] { maps.ft_by_id = build_ft_by_id(data.feedthroughs); },
      [&] { maps.port_owner = build_port_owner_index(data.feedthroughs); },
      [&] { maps.unpaired_ports = build_unpaired_index(data); },
  };
  constexpr std::size_t SMALL_DESIGN = 10'000;  // not worth starting a thread for
  const bool small = data.components.size() + data.feedthroughs.size() < SMALL_DESIGN;
  // The tasks hold references to the local `maps` and `builds`, so all of them must have finished
  // before this function returns.
  parallel_for(std::size(builds), small ? 1 : available_cores(),
               [&](std::size_t i) { builds[i](); });
  return maps;
}

std::string resolve_ref(std::string_view element, const ViewerMaps& maps) {
  // A known prefix is taken at its word, so "cell:nosuch" passes through even if no such cell
  // exists; the failure shows up only in a later look-up. A name with some other text before a
  // colon is still Auto and is searched for below.
  if (parse_ref(element).kind != RefKind::Auto) {
    return std::string(element);
  }
  // The order of these tests decides what a name shared by several kinds means: an instance hides
  // a pin, and a pin hides a feedthrough id.
  if (maps.cells_by_inst.contains(element)) {
    return make_cell_ref(element);
  }
  if (maps.port_owner.contains(element)) {
    return make_port_ref(element);
  }
  if (maps.ft_by_id.contains(element)) {
    return make_ft_ref(element);
  }
  return std::string(element);
}

std::vector<std::string> trace_refs(const ViewerFeedthrough& ft) {
  std::vector<std::string> refs;
  const std::vector<ChainSeqItem> seq = ft_seq(ft);
  refs.reserve(seq.size());
  // Keeps one reference per sequence item, in the same order. Hop indices and neighbour look-ups
  // count positions in this list.
  for (const ChainSeqItem& item : seq) {
    refs.push_back(seq_item_ref(ft, item));
  }
  return refs;
}

std::vector<NetSegment> build_net_segments(const ViewerFeedthrough& ft) {
  const std::vector<std::string> trace = trace_refs(ft);
  std::vector<NetSegment> nets;
  // The subtraction is unsigned and needs a trace with at least one entry; the two boundary ports
  // provide that.
  nets.reserve(trace.size() - 1);
  // Pairs each trace entry with the next. For id "f1" with cells u1 and u2 the trace has 4
  // entries, giving f1_net0 (entry port to u1), f1_net1 (u1 to u2) and f1_net2 (u2 to exit port).
  for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
    nets.push_back({
        .name = ft.id + std::string(NET_INFIX) + std::to_string(i),
        .ft = ft.id,
        .index = i,
        .from_ref = trace[i],
        .to_ref = trace[i + 1],
    });
  }
  return nets;
}

std::vector<NetSegment> all_net_segments(
    const std::vector<ViewerFeedthrough>& feedthroughs) {
  std::vector<NetSegment> nets;
  for (const ViewerFeedthrough& ft : feedthroughs) {
    std::vector<NetSegment> own = build_net_segments(ft);
    // `own` is dropped after each round, so its strings are moved into the result instead of
    // copied.
    nets.insert(nets.end(), std::make_move_iterator(own.begin()),
                std::make_move_iterator(own.end()));
  }
  return nets;
}

std::optional<NetName> decode_net_name(std::string_view net_name) {
  // Searching from the end lets an id contain the infix itself: "a_net1_net2" decodes to id
  // "a_net1" and hop 2.
  const std::size_t at = net_name.rfind(NET_INFIX);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view digits = net_name.substr(at + NET_INFIX.size());
  if (digits.empty()) {
    return std::nullopt;
  }
  // With only digits left, a value that does not fit is the one way the conversion below can fail.
  // Leading zeros are accepted, so "f1_net01" gives hop 1.
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  std::size_t hop = 0;
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), hop);
  if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) {
    return std::nullopt;  // too large for any chain
  }
  return NetName{std::string(net_name.substr(0, at)), hop};
}

std::optional<NetSegment> find_net_segment(std::string_view net_name,
                                           const FtById& ft_by_id) {
  const std::optional<NetName> decoded = decode_net_name(net_name);
  if (!decoded) {
    return std::nullopt;
  }
  const ViewerFeedthrough* ft = lookup(ft_by_id, decoded->ft_id);
  // This check keeps the index into `nets` in range. With 2 relay cells, hops 0 to 2 pass and hop
  // 3 is refused.
  if (ft == nullptr || decoded->hop > ft->relay_chain.size()) {
    return std::nullopt;  // a chain of n cells has n + 1 hops
  }
  std::vector<NetSegment> nets = build_net_segments(*ft);
  // The segment carries the name built from the id and hop, not the text asked for: "f1_net01"
  // returns a segment named "f1_net1".
  return std::move(nets[decoded->hop]);
}

std::vector<std::string> nets_of_ref(const ViewerFeedthrough& ft, std::string_view ref) {
  std::vector<std::string> out;
  for (const NetSegment& net : build_net_segments(ft)) {
    // Compares whole references, so `ref` needs its prefix: "cell:u1" can match, a bare "u1" does
    // not.
    if (net.from_ref == ref || net.to_ref == ref) {
      out.push_back(make_net_ref(net.name));
    }
  }
  return out;
}

AttrRecord cell_attributes(const ViewerCell& cell,
                           const CellToChain& cell_to_chain,
                           long long units) {
  AttrRecord record;
  // Ten is the exact number of keys below, on a chain or not.
  record.reserve(10);
  record.emplace_back("ref", make_cell_ref(cell.inst));
  record.emplace_back("inst", cell.inst);
  record.emplace_back("type", cell.type);
  record.emplace_back("role", std::string(cell.flop ? "repeater_flop" : "combo"));
  record.emplace_back("x_um", dbu_to_um(static_cast<double>(cell.x), units));
  record.emplace_back("y_um", dbu_to_um(static_cast<double>(cell.y), units));
  record.emplace_back("w_um", dbu_to_um(cell.w, units));
  record.emplace_back("h_um", dbu_to_um(cell.h, units));
  const auto it = cell_to_chain.find(cell.inst);
  if (it == cell_to_chain.end()) {
    // Cells on no chain still get both keys, with empty text, so cell records share one set of
    // keys. The type of chain_hop therefore varies between text and integer.
    record.emplace_back("feedthrough", std::string());
    record.emplace_back("chain_hop", std::string());
  } else {
    record.emplace_back("feedthrough", std::string(it->second.ft_id));
    record.emplace_back("chain_hop", static_cast<long long>(it->second.hop));
  }
  return record;
}

AttrRecord port_attributes(const ViewerFeedthrough& ft,
                           std::string_view side,
                           long long units) {
  // Any side other than "in" reads the exit pin, yet "direction" repeats the argument as given.
  // Callers should pass one of the two side constants.
  const bool entry = side == SIDE_IN;
  const std::string& pin = entry ? ft.in_pin : ft.out_pin;
  const DbuPoint& xy = entry ? ft.in_xy : ft.out_xy;
  AttrRecord record;
  // Room for the longest record: 7 fixed keys, 3 flags and up to 4 optional results.
  record.reserve(14);
  record.emplace_back("ref", make_port_ref(pin));
  record.emplace_back("name", pin);
  record.emplace_back("direction", std::string(side));
  record.emplace_back("feedthrough", ft.id);
  record.emplace_back("side_of_die", entry ? ft.entry_side : ft.exit_side);
  record.emplace_back("x_um", dbu_to_um(static_cast<double>(xy.x), units));
  record.emplace_back("y_um", dbu_to_um(static_cast<double>(xy.y), units));
  append_flags(ft, record);
  append_optional_results(ft, record);
  return record;
}

AttrRecord ft_attributes(const ViewerFeedthrough& ft) {
  AttrRecord record;
  record.reserve(14);
  record.emplace_back("ref", make_ft_ref(ft.id));
  record.emplace_back("id", ft.id);
  record.emplace_back("in_pin", ft.in_pin);
  record.emplace_back("out_pin", ft.out_pin);
  record.emplace_back("entry_side", ft.entry_side);
  record.emplace_back("exit_side", ft.exit_side);
  append_flags(ft, record);
  // The same chain length gives the number of hop nets, which is one higher.
  record.emplace_back("n_relay_cells", static_cast<long long>(ft.relay_chain.size()));
  append_optional_results(ft, record);
  return record;
}

AttrRecord net_attributes(const NetSegment& net) {
  AttrRecord record;
  record.reserve(6);
  record.emplace_back("ref", make_net_ref(net.name));
  record.emplace_back("name", net.name);
  record.emplace_back("feedthrough", net.ft);
  record.emplace_back("hop_index", static_cast<long long>(net.index));
  record.emplace_back("from", net.from_ref);
  record.emplace_back("to", net.to_ref);
  return record;
}

std::optional<AttrRecord> attributes_for_ref(std::string_view ref,
                                             const ViewerMaps& maps,
                                             long long units) {
  const ParsedRef parsed = parse_ref(ref);
  switch (parsed.kind) {
    case RefKind::Cell: {
      const auto it = maps.cells_by_inst.find(parsed.name);
      if (it == maps.cells_by_inst.end()) {
        return std::nullopt;
      }
      return cell_attributes(*it->second, maps.cell_to_chain, units);
    }
    case RefKind::Port: {
      // A port takes two steps, from pin to owner id and from id to feedthrough, and either one
      // can fail.
      const auto owner = maps.port_owner.find(parsed.name);
      if (owner == maps.port_owner.end()) {
        return std::nullopt;
      }
      const ViewerFeedthrough* ft = lookup(maps.ft_by_id, owner->second);
      if (ft == nullptr) {
        return std::nullopt;
      }
      // The index does not record which end the pin is, so it is compared with the entry pin here.
      // If both ends have the same name, the entry side is reported.
      return port_attributes(*ft, ft->in_pin == parsed.name ? SIDE_IN : SIDE_OUT, units);
    }
    case RefKind::Ft: {
      const ViewerFeedthrough* ft = lookup(maps.ft_by_id, parsed.name);
      if (ft == nullptr) {
        return std::nullopt;
      }
      return ft_attributes(*ft);
    }
    case RefKind::Net: {
      // The segment is rebuilt from the feedthrough's chain, so an unknown id, a malformed name
      // and a hop beyond the chain all end in nullopt.
      const std::optional<NetSegment> net = find_net_segment(parsed.name, maps.ft_by_id);
      if (!net) {
        return std::nullopt;
      }
      return net_attributes(*net);
    }
    // Bare names are not searched for here; resolve_ref has to turn them into a tagged reference
    // first.
    case RefKind::Auto:
      break;
  }
  return std::nullopt;
}

std::vector<std::string> effective_selection(
    const std::vector<std::string>& console_selection,
    const ViewerFeedthrough* selected_ft,
    const ViewerCell* selected_cell) {
  // The sources are ranked, never merged: a console selection of one object hides both click
  // selections, and a selected feedthrough hides a selected cell.
  if (!console_selection.empty()) {
    return console_selection;
  }
  if (selected_ft != nullptr) {
    return {make_ft_ref(selected_ft->id)};
  }
  if (selected_cell != nullptr) {
    return {make_cell_ref(selected_cell->inst)};
  }
  return {};
}

std::vector<const ViewerCell*> filter_cells(const std::vector<ViewerCell>& components,
                                            std::string_view name_pattern,
                                            std::optional<std::string_view> type_pattern,
                                            std::optional<bool> flop) {
  // Both patterns are prepared once, before the loop, and reused for each component.
  const GlobPattern name_glob(name_pattern);
  const std::optional<GlobPattern> type_glob =
      type_pattern ? std::optional<GlobPattern>(GlobPattern(*type_pattern))
                   : std::nullopt;
  std::vector<const ViewerCell*> kept;
  for (const ViewerCell& cell : components) {
    if (cell.inst.empty() || !name_glob.matches(cell.inst)) {
      continue;
    }
    // With a type pattern given, a cell without a type is dropped even if the pattern is "*";
    // without one, it is kept.
    if (type_glob && (cell.type.empty() || !type_glob->matches(cell.type))) {
      continue;
    }
    // The first test asks whether the filter was given, the second compares its value, so `false`
    // selects the non-flop cells and differs from leaving it out.
    if (flop && cell.flop != *flop) {
      continue;
    }
    kept.push_back(&cell);
  }
  return kept;
}

std::vector<PortMatch> filter_ports(const std::vector<ViewerFeedthrough>& feedthroughs,
                                    std::string_view name_pattern,
                                    std::optional<std::string_view> direction) {
  const GlobPattern glob(name_pattern);
  std::vector<PortMatch> kept;
  for (const ViewerFeedthrough& ft : feedthroughs) {
    // The list order puts the entry pin before the exit pin of the same feedthrough in the result.
    for (const std::string_view side : {SIDE_IN, SIDE_OUT}) {
      const std::string& pin = side == SIDE_IN ? ft.in_pin : ft.out_pin;
      // A direction that is neither "in" nor "out" equals no side, so the result is then empty.
      if (pin.empty() || (direction && *direction != side)) {
        continue;
      }
      if (glob.matches(pin)) {
        // The match points to the caller's feedthrough and must not outlive that vector.
        kept.push_back({&ft, side});
      }
    }
  }
  return kept;
}

std::vector<std::string> repeater_flop_refs(const ViewerFeedthrough& ft) {
  std::vector<std::string> refs;
  // Walks the relay chain directly instead of the trace, because the flop flag is lost once a cell
  // has become a reference.
  for (const ViewerCell& cell : ft.relay_chain) {
    if (cell.flop) {
      refs.push_back(make_cell_ref(cell.inst));
    }
  }
  return refs;
}

std::string format_relay_chain(const ViewerFeedthrough& ft) {
  std::string line = ft.in_pin;
  for (const ViewerCell& cell : ft.relay_chain) {
    line += " -> ";
    line += cell.inst;
    line += '(';
    line += cell.type;
    line += ')';
    if (cell.flop) {
      line += " [FLOP]";
    }
  }
  // The last arrow is written outside the loop, so a feedthrough without relay cells still reads
  // as entry pin, arrow, exit pin.
  line += " -> ";
  line += ft.out_pin;
  return line;
}

ChainNeighbors chain_neighbors(const ViewerFeedthrough& ft, std::string_view ref) {
  ChainNeighbors neighbors;
  const std::vector<std::string> trace = trace_refs(ft);
  for (std::size_t i = 0; i < trace.size(); ++i) {
    // References are compared as full text. On the trace port:a, cell:u1, port:b, the reference
    // "cell:u1" gets fan-in "port:a" and fan-out "port:b", while "port:a" gets a fan-out only.
    if (trace[i] != ref) {
      continue;
    }
    if (i > 0) {
      neighbors.fanin.push_back(trace[i - 1]);
    }
    if (i + 1 < trace.size()) {
      neighbors.fanout.push_back(trace[i + 1]);
    }
    // Stopping at the first hit keeps each list to at most one entry.
    break;
  }
  return neighbors;
}

const ViewerFeedthrough* resolve_feedthrough_for_ref(std::string_view ref,
                                                     const FtById& ft_by_id,
                                                     const CellToChain& cell_to_chain,
                                                     const PortOwner& port_owner) {
  const ParsedRef parsed = parse_ref(ref);
  switch (parsed.kind) {
    case RefKind::Ft:
      return lookup(ft_by_id, parsed.name);
    case RefKind::Port: {
      const auto owner = port_owner.find(parsed.name);
      return owner == port_owner.end() ? nullptr : lookup(ft_by_id, owner->second);
    }
    case RefKind::Cell: {
      const auto pos = cell_to_chain.find(parsed.name);
      return pos == cell_to_chain.end() ? nullptr : lookup(ft_by_id, pos->second.ft_id);
    }
    case RefKind::Net: {
      // Cuts at the last infix without reading the index, unlike find_net_segment. "f1_net99"
      // therefore leads to f1 even if its chain is shorter, and attributes_for_ref can fail on a
      // net that resolves here.
      const std::size_t at = parsed.name.rfind(NET_INFIX);
      if (at == std::string::npos) {
        return nullptr;
      }
      // The view refers to the local `parsed.name` and is used only as a search key; the returned
      // pointer comes from the map.
      return lookup(ft_by_id, std::string_view(parsed.name).substr(0, at));
    }
    case RefKind::Auto:
      break;
  }
  return nullptr;
}

const ViewerFeedthrough* resolve_feedthrough_for_ref(std::string_view ref,
                                                     const ViewerMaps& maps) {
  return resolve_feedthrough_for_ref(ref, maps.ft_by_id, maps.cell_to_chain,
                                     maps.port_owner);
}

}  // namespace tavrin
