#include "checks/checkers.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "checks/connection_bits.h"
#include "common/group_offsets.h"
#include "common/parallel.h"
#include "common/text.h"
#include "readers/read_file.h"

namespace tavrin {

namespace {

// The largest 32-bit value, used as "none" for edge indices, visit numbers and component numbers.
// Real indices have to stay below it.
constexpr std::uint32_t NO_ID = static_cast<std::uint32_t>(-1);

// Calls f(segment) for each segment of a connection, without building a list.
template <class F>
void for_each_segment(const ConnValue& conn, F f) {
  // A plain net becomes one segment without a bit range. A connection that is neither a plain net
  // nor a list calls f not at all, and callers rely on that to skip such pins.
  if (const auto net = plain_net(conn)) {
    f(ConnSegment{.net = *net});
  } else if (const ConnSegments* segs = segment_list(conn)) {
    for (const ConnSegment& s : *segs) f(s);
  }
}

std::string quoted(std::string_view name) {
  std::string out = "'";
  out += name;
  out += "'";
  return out;
}

}  // namespace

std::string_view check_name(CheckKind kind) {
  // The enum value is the index, so CHECK_NAMES has to follow the order of CheckKind.
  return CHECK_NAMES[static_cast<std::size_t>(kind)];
}

namespace {

void append_number(std::string& out, long long value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion cannot
  // run out of room and `ec` needs no test. to_chars writes no final NUL, hence the append up to
  // `end`.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void append_quoted(std::string& out, std::string_view name) {
  out += '\'';
  out += name;
  out += '\'';
}

// Entries ahead of the one written whose record, and then names, are asked for: a
// long list (a clock net's loads) then does not wait on memory at each name.
constexpr std::size_t RECORD_AHEAD = 16;
constexpr std::size_t NAMES_AHEAD = 8;

void prefetch_ahead(const NetGraph& graph,
                    std::span<const GraphEntry> entries,
                    std::size_t i) {
  if (i + RECORD_AHEAD < entries.size())
    graph.prefetch_record(entries[i + RECORD_AHEAD]);
  if (i + NAMES_AHEAD < entries.size())
    graph.prefetch_record_names(entries[i + NAMES_AHEAD]);
}

void append_sources(std::string& out,
                    const NetGraph& graph,
                    std::span<const GraphEntry> entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    prefetch_ahead(graph, entries, i);
    if (i > 0)
      out += ", ";
    graph.append_source_text(out, entries[i]);
  }
}

void append_sinks(std::string& out,
                  const NetGraph& graph,
                  std::span<const GraphEntry> entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    prefetch_ahead(graph, entries, i);
    if (i > 0)
      out += ", ";
    graph.append_sink_text(out, entries[i]);
  }
}

// A net to put in name order: the first eight bytes of its name as name_prefix gives
// them, its id, and what the caller keeps with it.
struct NamedNet {
  std::uint64_t prefix = 0;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
};

// Sorts `nets` by name, in place, most significant byte of the prefix first (an
// "American flag" sort), and names that share their prefix by comparing them whole.
// Why: the prefixes are fixed-width numbers, so sorting by their bytes is linear and
// needs no second array, where a comparison sort of a million of them compares each
// some twenty times at random places.
// With `jobs` 2 or more, the buckets of the first byte that splits the nets are sorted
// on up to that many threads, each bucket on one.
void sort_by_name(std::span<NamedNet> nets,
                  const NetGraph& graph,
                  unsigned jobs = 1,
                  int byte = 0) {
  constexpr std::size_t SMALL = 48;
  constexpr int PREFIX_BYTES = 8;
  if (nets.size() <= SMALL || byte == PREFIX_BYTES) {
    std::sort(nets.begin(), nets.end(), [&](const NamedNet& a, const NamedNet& b) {
      if (a.prefix != b.prefix)
        return a.prefix < b.prefix;
      return graph.net_name(a.id) < graph.net_name(b.id);
    });
    return;
  }
  const int shift = 8 * (PREFIX_BYTES - 1 - byte);
  auto digit = [shift](const NamedNet& n) {
    return static_cast<std::size_t>((n.prefix >> shift) & 0xFF);
  };
  std::array<std::size_t, 257> start{};
  for (const NamedNet& n : nets) ++start[digit(n) + 1];
  for (std::size_t d = 0; d < 256; ++d) start[d + 1] += start[d];
  // Each net is swapped into the next free place of its byte's bucket.
  std::array<std::size_t, 256> next{};
  std::copy(start.begin(), start.end() - 1, next.begin());
  for (std::size_t d = 0; d < 256; ++d) {
    while (next[d] < start[d + 1]) {
      const std::size_t to = digit(nets[next[d]]);
      if (to == d)
        ++next[d];
      else
        std::swap(nets[next[d]], nets[next[to]++]);
    }
  }
  std::vector<std::size_t> buckets;  // the digits of the buckets left to sort
  for (std::size_t d = 0; d < 256; ++d) {
    if (start[d + 1] - start[d] > 1)
      buckets.push_back(d);
  }
  auto sort_bucket = [&](std::size_t d, unsigned bucket_jobs) {
    sort_by_name(nets.subspan(start[d], start[d + 1] - start[d]), graph, bucket_jobs,
                 byte + 1);
  };
  if (buckets.size() == 1) {
    sort_bucket(buckets.front(), jobs);
    return;
  }
  parallel_for(buckets.size(), jobs, [&](std::size_t i) { sort_bucket(buckets[i], 1); });
}

// The nets of `graph` for which `flags_of(id)` is not zero, in name order, with it.
// With `jobs` 2 or more, parts of the nets are listed and sorted on that many threads.
template <class Flags>
std::vector<NamedNet> named_nets(const NetGraph& graph,
                                 Flags flags_of,
                                 unsigned jobs = 1) {
  // Parts of some ten thousand nets at least: fewer are quicker on one thread.
  constexpr std::size_t PART_NETS = std::size_t{1} << 14;
  const std::size_t count = graph.net_count();
  const std::size_t parts =
      std::clamp<std::size_t>(count / PART_NETS, 1, std::max(1U, jobs));
  auto part_nets = [&](std::size_t p) {
    std::vector<NamedNet> nets;
    const auto begin = static_cast<std::uint32_t>(count * p / parts);
    const auto end = static_cast<std::uint32_t>(count * (p + 1) / parts);
    for (std::uint32_t id = begin; id < end; ++id) {
      if (const std::uint32_t flags = flags_of(id))
        nets.push_back(
            {.prefix = name_prefix(graph.net_name(id)), .id = id, .flags = flags});
    }
    return nets;
  };
  std::vector<NamedNet> nets;
  if (parts == 1) {
    nets = part_nets(0);
  } else {
    const std::vector<std::vector<NamedNet>> listed =
        parallel_map(parts, jobs, part_nets);
    std::size_t total = 0;
    for (const auto& part : listed) total += part.size();
    nets.reserve(total);
    for (const auto& part : listed) nets.insert(nets.end(), part.begin(), part.end());
  }
  sort_by_name(nets, graph, nets.size() >= PART_NETS ? jobs : 1);
  return nets;
}

// The net ids of `graph` for which `keep` holds, in name order.
template <class Keep>
std::vector<std::uint32_t> nets_by_name(const NetGraph& graph, Keep keep) {
  const std::vector<NamedNet> nets =
      named_nets(graph, [&](std::uint32_t id) { return keep(id) ? 1U : 0U; });
  std::vector<std::uint32_t> ids(nets.size());
  for (std::size_t i = 0; i < nets.size(); ++i) ids[i] = nets[i].id;
  return ids;
}

using FindingScratch = FindingSet::Scratch::Text;

// Copies every text out of the view, so the result stays valid after the scratch is overwritten by
// the next finding.
Finding to_finding(const FindingView& v) {
  return {.severity = std::string(v.severity),
          .check = std::string(v.check),
          .net = std::string(v.net),
          .instance = std::string(v.instance),
          .port = std::string(v.port),
          .line = v.line,
          .message = std::string(v.message),
          .module = std::string(v.module)};
}

FindingView floating_pin_finding(const NetlistModel& module,
                                 std::uint32_t inst_index,
                                 std::uint32_t pin_index,
                                 FindingScratch& s) {
  const Instance& inst = module.instances[inst_index];
  const std::string_view pin = inst.connections.entry(pin_index).pin();
  // assign drops the text of the finding rendered before, so one scratch can serve a whole series.
  // The returned view points at this buffer and changes meaning with the next render.
  s.message.assign("port ");
  append_quoted(s.message, pin);
  s.message += " on instance ";
  append_quoted(s.message, inst.inst_name);
  s.message += " (";
  s.message += inst.inst_type;
  s.message += ") is connected with empty parens -- nothing drives it.";
  return {.severity = "ERROR",
          .check = "floating_input_ports",
          .instance = inst.inst_name,
          .port = pin,
          .line = inst.line,
          .message = s.message};
}

FindingView unknown_pin_finding(const NetlistModel& module,
                                std::uint32_t inst_index,
                                std::uint32_t pin_index,
                                FindingScratch& s) {
  const Instance& inst = module.instances[inst_index];
  const auto& [pin, conn] = inst.connections.entry(pin_index);
  // Unlike the message, this text is built by appending from the start, so the nets of the
  // previous pin have to be cleared first. A connection {a, b[3:0]} gives "a, b": the bit range is
  // left out.
  s.net.clear();
  bool first = true;
  for_each_segment(conn, [&](const ConnSegment& seg) {
    if (!first)
      s.net += ", ";
    first = false;
    s.net += seg.net;
  });
  // The wording names both the cell and the port because walk_contributions records an undeclared
  // cell and an undeclared port of a declared cell in the same way.
  s.message.assign("leaf module ");
  append_quoted(s.message, inst.inst_type);
  s.message += " (or its port ";
  append_quoted(s.message, pin);
  s.message +=
      ") has no port declaration in this file -- connectivity for this pin was not "
      "checked.";
  return {.severity = "INFO",
          .check = "unknown_leaf_ports",
          .net = s.net,
          .instance = inst.inst_name,
          .port = pin,
          .line = inst.line,
          .message = s.message};
}

FindingView unconnected_port_finding(const NetlistModel& module,
                                     std::uint32_t port_index,
                                     FindingScratch& s) {
  const Port& port = module.ports.entry(port_index).second;
  s.message.assign("top-level ");
  s.message += port.direction;
  s.message += " port ";
  append_quoted(s.message, port.name);
  s.message += " is never connected to any instance or assign -- dead pin.";
  // No line is set: it keeps its default and the port name serves as the net.
  return {.severity = "WARNING",
          .check = "unconnected_top_ports",
          .net = port.name,
          .message = s.message};
}

FindingView undriven_net_finding(const NetGraph& graph,
                                 std::uint32_t id,
                                 FindingScratch& s) {
  // The net needs at least one load, since loads.front() gives the line below; is_undriven ensures
  // it.
  const auto loads = graph.loads(id);
  const std::string_view net = graph.net_name(id);
  s.message.assign("net ");
  append_quoted(s.message, net);
  s.message += " is used by [";
  append_sinks(s.message, graph, loads.first(std::min<std::size_t>(loads.size(), 5)));
  // At most five loads are named and the rest counted: eight loads give five names and " (+3
  // more)".
  if (loads.size() > 5) {
    s.message += " (+";
    append_number(s.message, static_cast<long long>(loads.size() - 5));
    s.message += " more)";
  }
  s.message +=
      "] but has no driver (no instance output, assign, or top-level input connects to "
      "it).";
  return {.severity = "ERROR",
          .check = "undriven_nets",
          .net = net,
          .line = graph.line_of(loads.front()),
          .message = s.message};
}

FindingView multiply_driven_net_finding(const NetGraph& graph,
                                        std::uint32_t id,
                                        FindingScratch& s) {
  const auto drivers = graph.drivers(id);
  const std::string_view net = graph.net_name(id);
  s.message.assign("net ");
  append_quoted(s.message, net);
  s.message += " has ";
  append_number(s.message, static_cast<long long>(drivers.size()));
  s.message += " drivers: [";
  append_sources(s.message, graph, drivers);
  s.message += "] -- a net should have exactly one driver.";
  // The line is that of the last driver entry. If that entry is a top-level port, line_of gives 0
  // and the finding text shows no line.
  return {.severity = "ERROR",
          .check = "multiply_driven_nets",
          .net = net,
          .line = graph.line_of(drivers.back()),
          .message = s.message};
}

FindingView dangling_net_finding(const NetGraph& graph,
                                 std::uint32_t id,
                                 FindingScratch& s) {
  const auto drivers = graph.drivers(id);
  const std::string_view net = graph.net_name(id);
  s.message.assign("net ");
  append_quoted(s.message, net);
  s.message += " is driven by [";
  append_sources(s.message, graph, drivers);
  s.message += "] but is never read/loaded anywhere -- likely dead wiring.";
  return {.severity = "WARNING",
          .check = "dangling_nets",
          .net = net,
          .line = graph.line_of(drivers.front()),
          .message = s.message};
}

FindingView fanout_finding(const NetGraph& graph, std::uint32_t id, FindingScratch& s) {
  const auto loads = graph.loads(id);
  const auto drivers = graph.drivers(id);
  const std::string_view net = graph.net_name(id);
  s.message.assign("net ");
  append_quoted(s.message, net);
  s.message += " (driven by ";
  // The fanout test looks at loads alone, so a net without drivers can get here; it is then
  // reported as undriven too.
  if (drivers.empty()) {
    s.message += "(no driver)";
  } else {
    append_sources(s.message, graph, drivers);
  }
  s.message += ") fans out to ";
  append_number(s.message, static_cast<long long>(loads.size()));
  s.message += " pins: [";
  // Unlike the undriven finding, this one lists every load, so the message grows with the fanout.
  append_sinks(s.message, graph, loads);
  s.message +=
      "] -- design convention requires single pin-to-pin connections; this net should "
      "have exactly one load.";
  return {.severity = "ERROR",
          .check = "fanout_violations",
          .net = net,
          .line = graph.line_of(loads.front()),
          .message = s.message};
}

// A net with neither loads nor drivers matches no predicate. An inout port or pin adds both a
// driver and a load, so a net that has one is neither undriven nor dangling.
bool is_undriven(const NetGraph& g, std::uint32_t id) {
  return !g.loads(id).empty() && g.drivers(id).empty();
}
bool is_multiply_driven(const NetGraph& g, std::uint32_t id) {
  return g.drivers(id).size() > 1;
}
bool is_dangling(const NetGraph& g, std::uint32_t id) {
  return !g.drivers(id).empty() && g.loads(id).empty();
}
bool is_fanout_violation(const NetGraph& g, std::uint32_t id, long long max_loads) {
  const std::size_t n = g.loads(id).size();
  // The test n > 0 matters for a negative limit: with max_loads = -1 an unloaded net would pass 0
  // > -1, and fanout_finding would take the front of an empty list. With a limit of 1, two loads
  // are a violation and one is not.
  return n > 0 && static_cast<long long>(n) > max_loads;
}

// The findings of the nets of `graph` that `keep`, in name order.
template <class Keep, class Render>
std::vector<Finding> net_findings(const NetGraph& graph, Keep keep, Render render) {
  std::vector<Finding> findings;
  FindingScratch scratch;
  for (std::uint32_t id : nets_by_name(graph, keep)) {
    // to_finding copies the texts before the next round overwrites the scratch.
    findings.push_back(to_finding(render(graph, id, scratch)));
  }
  return findings;
}

}  // namespace

void append_finding_text(std::string& out, const FindingView& f) {
  out += '[';
  out += f.severity;
  out += "] ";
  out += f.check;
  if (!f.module.empty()) {
    out += " [";
    out += f.module;
    out += ']';
  }
  out += ": ";
  // The place is "instance.port" when both are known, else the instance, else the net. A
  // feedthrough loop has a net and instances but no port, so its instances are shown.
  if (!f.instance.empty() && !f.port.empty()) {
    out += f.instance;
    out += '.';
    out += f.port;
  } else {
    out += f.instance.empty() ? f.net : f.instance;
  }
  if (f.line != 0) {
    out += " (line ";
    append_number(out, f.line);
    out += ')';
  }
  out += " -- ";
  out += f.message;
}

std::string finding_text(const Finding& f) {
  std::string out;
  append_finding_text(out, {.severity = f.severity,
                            .check = f.check,
                            .net = f.net,
                            .instance = f.instance,
                            .port = f.port,
                            .line = f.line,
                            .message = f.message,
                            .module = f.module});
  return out;
}

int severity_rank(std::string_view severity) {
  if (severity == "ERROR")
    return 0;
  if (severity == "WARNING")
    return 1;
  if (severity == "INFO")
    return 2;
  // An unknown severity ranks after the three known ones.
  return 9;
}

// Segment positions in this list equal the order in which for_each_segment visits them;
// loop_finding relies on that to look up the positions stored in an edge.
ConnSegments conn_segments(const ConnValue& conn) {
  ConnSegments out;
  for_each_segment(conn, [&](const ConnSegment& s) { out.push_back(s); });
  return out;
}

// Gives no value both for a cell type that is not in the file and for a pin its module does not
// declare; a caller cannot tell the two apart.
std::optional<std::string_view> leaf_port_dir(const NetlistFile& nf,
                                              const Instance& inst,
                                              std::string_view pin) {
  const NetlistModel* leaf = nf.modules.find(inst.inst_type);
  if (leaf == nullptr)
    return std::nullopt;
  const Port* port = leaf->ports.find(pin);
  if (port == nullptr)
    return std::nullopt;
  return port->direction;
}

std::string bit_range_str(std::optional<long long> hi, std::optional<long long> lo) {
  // Without a high bit the result is empty, whatever the low bit is. 7 and 0 give "[7:0]"; 3 and
  // 3, or 3 with no low bit, give "[3]".
  if (!hi)
    return "";
  if (!lo || *hi == *lo)
    return "[" + std::to_string(*hi) + "]";
  return "[" + std::to_string(*hi) + ":" + std::to_string(*lo) + "]";
}

// ---- NetGraph ----

std::optional<std::uint32_t> NetGraph::find_net(std::string_view name) const {
  // A linear search: the name table used while building is gone and only the list of names by id
  // remains, so a call costs time in proportion to the number of nets.
  const auto it = std::find(net_names_.begin(), net_names_.end(), name);
  if (it == net_names_.end())
    return std::nullopt;
  return static_cast<std::uint32_t>(it - net_names_.begin());
}

std::span<const GraphEntry> NetGraph::drivers(std::uint32_t id) const {
  // The entries of net `id` lie between two neighbouring offsets. With offsets {0, 2, 2, 5}, net 1
  // has no drivers and net 2 has entries 2 to 4. An id past the last net gives an empty list, as
  // does a graph that is not built yet.
  if (id + 1 >= driver_offsets_.size())
    return {};
  return std::span<const GraphEntry>(driver_entries_.data() + driver_offsets_[id],
                                     driver_offsets_[id + 1] - driver_offsets_[id]);
}

std::span<const GraphEntry> NetGraph::loads(std::uint32_t id) const {
  if (id + 1 >= load_offsets_.size())
    return {};
  return std::span<const GraphEntry>(load_entries_.data() + load_offsets_[id],
                                     load_offsets_[id + 1] - load_offsets_[id]);
}

// Meant for driver entries. The kind decides which list `item` indexes: ports, assigns or
// instances. Ports drive as TopInput or TopInout, so what leaves the switch is read as an instance
// pin.
void NetGraph::append_source_text(std::string& out, const GraphEntry& e) const {
  switch (e.kind) {
    case GraphEntry::Kind::TopInput:
      out += "top-level input port ";
      out += module_->ports.entry(e.item).first;
      return;
    case GraphEntry::Kind::TopInout:
      out += "top-level inout port ";
      out += module_->ports.entry(e.item).first;
      return;
    case GraphEntry::Kind::AssignStmt: {
      const Assign& a = module_->assigns[e.item];
      out += "assign ";
      out += a.lhs;
      out += " = ";
      out += a.rhs;
      return;
    }
    case GraphEntry::Kind::TopOutput:
    case GraphEntry::Kind::InstancePin:
      break;
  }
  const Instance& inst = module_->instances[e.item];
  out += inst.inst_name;
  out += '.';
  out += inst.connections.entry(e.pin).pin();
}

std::string NetGraph::source_text(const GraphEntry& e) const {
  std::string out;
  append_source_text(out, e);
  return out;
}

// Ports give 0, which the finding text treats as no line.
int NetGraph::line_of(const GraphEntry& e) const {
  switch (e.kind) {
    case GraphEntry::Kind::TopOutput:
    case GraphEntry::Kind::TopInput:
    case GraphEntry::Kind::TopInout:
      return 0;
    case GraphEntry::Kind::AssignStmt:
      return module_->assigns[e.item].line;
    case GraphEntry::Kind::InstancePin:
      break;
  }
  return module_->instances[e.item].line;
}

// Together with sink_pin this names a load: "TOP.q" for a port, "u1.A" for an instance pin, and
// "assign.a" for the right side of "assign a = b".
std::string_view NetGraph::sink_instance(const GraphEntry& e) const {
  switch (e.kind) {
    case GraphEntry::Kind::TopOutput:
    case GraphEntry::Kind::TopInput:
    case GraphEntry::Kind::TopInout:
      return "TOP";
    case GraphEntry::Kind::AssignStmt:
      return "assign";
    case GraphEntry::Kind::InstancePin:
      break;
  }
  return module_->instances[e.item].inst_name;
}

std::string_view NetGraph::sink_pin(const GraphEntry& e) const {
  switch (e.kind) {
    case GraphEntry::Kind::TopOutput:
    case GraphEntry::Kind::TopInput:
    case GraphEntry::Kind::TopInout:
      return module_->ports.entry(e.item).first;
    case GraphEntry::Kind::AssignStmt:
      // A load through an assign is named by the left side, the net it feeds; the loaded net
      // itself is already the subject of the message.
      return module_->assigns[e.item].lhs;
    case GraphEntry::Kind::InstancePin:
      break;
  }
  return module_->instances[e.item].connections.entry(e.pin).pin();
}

void NetGraph::append_sink_text(std::string& out, const GraphEntry& e) const {
  out += sink_instance(e);
  out += '.';
  out += sink_pin(e);
}

std::string NetGraph::sink_text(const GraphEntry& e) const {
  std::string out;
  append_sink_text(out, e);
  return out;
}

namespace {

// Reads the byte at `p` and drops it, so that its cache line is fetched. A load rather
// than a prefetch instruction: on the machines measured the processor dropped most
// prefetches of these scattered lines (no gain), while the loads of one stage, which do
// not depend on each other, are carried out side by side.
inline void prefetch_line(const void* p) { (void)*static_cast<const volatile char*>(p); }

// The first cache line of a name's characters; nothing for an empty name, whose data
// may be a null pointer.
inline void prefetch_name(std::string_view name) {
  if (!name.empty())
    prefetch_line(name.data());
}

// Every cache line of the entries, up to `most` of them.
void prefetch_entries(std::span<const GraphEntry> entries, std::size_t most) {
  constexpr std::size_t PER_LINE = 64 / sizeof(GraphEntry);
  const std::size_t n = std::min(entries.size(), most);
  for (std::size_t i = 0; i < n; i += PER_LINE) prefetch_line(&entries[i]);
}

}  // namespace

void NetGraph::prefetch_net(std::uint32_t id) const {
  if (id + 1 >= load_offsets_.size() || id + 1 >= driver_offsets_.size())
    return;
  prefetch_line(&net_names_[id]);
  prefetch_line(&driver_offsets_[id]);
  prefetch_line(&load_offsets_[id]);
}

void NetGraph::prefetch_lists(std::uint32_t id, std::size_t most) const {
  prefetch_name(net_name(id));
  prefetch_entries(drivers(id), most);
  prefetch_entries(loads(id), most);
}

void NetGraph::prefetch_record(const GraphEntry& e) const {
  switch (e.kind) {
    case GraphEntry::Kind::TopOutput:
    case GraphEntry::Kind::TopInput:
    case GraphEntry::Kind::TopInout:
      prefetch_line(&module_->ports.entry(e.item));
      return;
    case GraphEntry::Kind::AssignStmt:
      prefetch_line(&module_->assigns[e.item]);
      return;
    case GraphEntry::Kind::InstancePin:
      prefetch_line(&module_->instances[e.item]);
      return;
  }
}

void NetGraph::prefetch_record_names(const GraphEntry& e) const {
  switch (e.kind) {
    case GraphEntry::Kind::TopOutput:
    case GraphEntry::Kind::TopInput:
    case GraphEntry::Kind::TopInout:
      prefetch_name(module_->ports.entry(e.item).first);
      return;
    case GraphEntry::Kind::AssignStmt:
      prefetch_name(module_->assigns[e.item].lhs);
      prefetch_name(module_->assigns[e.item].rhs);
      return;
    case GraphEntry::Kind::InstancePin: {
      const Instance& inst = module_->instances[e.item];
      prefetch_name(inst.inst_name);
      prefetch_line(&inst.connections.entry(e.pin));
      return;
    }
  }
}

// ---- graph building ----

namespace {

// The bit nets of a full-syntax model: each bit of a declared bus, or of a select, is a
// net of its own, named as bit_net_name names it. A whole-net reference to a declared bus
// stands for all its bits. Ranges wider than MAX_BUS_BITS stay one net, so a huge
// declared range cannot blow up the graph.
class BitNets {
 public:
  // The name set belongs to the caller. build_graph_into passes the set inside the graph, so the
  // names handed out outlive this object.
  BitNets(const NetlistModel& module, std::unordered_set<std::string>& names)
      : module_(module), names_(names) {}

  // The number of nets for_each_bit gives for `s`.
  static std::uint64_t bit_count(const NetlistModel& module, const ConnSegment& s) {
    const std::optional<BitRange> r = bits_of(module, s);
    if (!r)
      return 1;
    return static_cast<std::uint64_t>(r->msb > r->lsb ? r->msb - r->lsb
                                                      : r->lsb - r->msb) +
           1;
  }

  template <class F>
  void for_each_bit(const ConnSegment& s, F f) {
    const std::optional<BitRange> r = bits_of(module_, s);
    if (!r) {
      f(s.net);
      return;
    }
    for_each_bit_of(s.net, *r, [&](std::string name) {
      f(std::string_view(*names_.insert(std::move(name)).first));
    });
  }

 private:
  const NetlistModel& module_;
  std::unordered_set<std::string>& names_;
};

// The bit nets the modules with instances of a full-syntax `nf` name: each bit of each
// port, connection and assign side once.
std::uint64_t bit_net_count(const NetlistFile& nf) {
  std::uint64_t total = 0;
  for (const auto& [name, module] : nf.modules) {
    if (module.instances.empty())
      continue;
    for (const auto& [port, unused] : module.ports)
      total += BitNets::bit_count(module, ConnSegment{.net = port});
    for (const Instance& inst : module.instances) {
      for (const auto& [pin, conn] : inst.connections) {
        for_each_segment(conn, [&, &module = module](const ConnSegment& s) {
          total += BitNets::bit_count(module, s);
        });
      }
    }
    for (const Assign& a : module.assigns) {
      for (const ConnSegment& s : a.lhs_segments) total += BitNets::bit_count(module, s);
      for (const ConnSegment& s : a.rhs_segments) total += BitNets::bit_count(module, s);
    }
  }
  return total;
}

}  // namespace

void check_bit_net_budget(const NetlistFile& nf) {
  if (nf.syntax != Syntax::full)
    return;
  const std::uint64_t limit =
      std::max(MIN_BIT_NET_BUDGET, BIT_NETS_PER_BYTE * nf.text_bytes);
  const std::uint64_t count = bit_net_count(nf);
  if (count > limit) {
    throw std::length_error(
        "full syntax: the buses of this netlist expand to " + std::to_string(count) +
        " bit nets, more than the " + std::to_string(limit) + " allowed for its " +
        std::to_string(nf.text_bytes) + " bytes (" + std::to_string(BIT_NETS_PER_BYTE) +
        " a byte, at least " + std::to_string(MIN_BIT_NET_BUDGET) + ") -- not checked");
  }
}

namespace {

// Walks every driver and load contribution of `module` in order, calling
// emit(net, is_driver, entry). Unknown pin directions go to `unknown` when not null.
template <class Emit>
void walk_contributions(const NetlistFile& nf,
                        const NetlistModel& module,
                        BitNets* bits,
                        std::vector<std::pair<std::uint32_t, std::uint32_t>>* unknown,
                        Emit emit) {
  using Kind = GraphEntry::Kind;
  // Each net of a segment: the net itself, or in a full-syntax model each of its bits.
  auto for_each_net = [&](const ConnSegment& s, auto f) {
    if (bits == nullptr) {
      f(s.net);
    } else {
      bits->for_each_bit(s, f);
    }
  };
  std::uint32_t pos = 0;
  for (const auto& [name, port] : module.ports) {
    for_each_net(ConnSegment{.net = name}, [&, &port = port](std::string_view net) {
      if (port.direction == "input") {
        emit(net, true, GraphEntry{.kind = Kind::TopInput, .item = pos});
      } else if (port.direction == "output") {
        emit(net, false, GraphEntry{.kind = Kind::TopOutput, .item = pos});
      } else if (port.direction == "inout") {
        emit(net, true, GraphEntry{.kind = Kind::TopInout, .item = pos});
        emit(net, false, GraphEntry{.kind = Kind::TopOutput, .item = pos});
      }
    });
    ++pos;
  }
  std::vector<std::string_view> nets;
  std::unordered_set<std::string_view> seen;
  // Cell types come in runs and are usually the same characters (the reader keeps one
  // copy of a recurring type): the leaf of the type before is taken again without a
  // look-up.
  std::string_view last_type;
  const NetlistModel* last_leaf = nullptr;
  for (std::uint32_t i = 0; i < module.instances.size(); ++i) {
    const Instance& inst = module.instances[i];
    if (i == 0 || inst.inst_type.data() != last_type.data() ||
        inst.inst_type.size() != last_type.size()) {
      last_type = inst.inst_type;
      last_leaf = nf.modules.find(inst.inst_type);
    }
    const NetlistModel* leaf = last_leaf;
    for (std::uint32_t j = 0; j < inst.connections.size(); ++j) {
      const auto& [pin, conn] = inst.connections.entry(j);
      // Most pins name one whole net: no list is needed for those.
      const std::optional<std::string_view> plain =
          bits == nullptr ? conn.net() : std::nullopt;
      if (!plain) {
        nets.clear();
        for_each_segment(conn, [&](const ConnSegment& s) { nets.push_back(s.net); });
        if (nets.empty())
          continue;
      }
      const Port* port = leaf == nullptr ? nullptr : leaf->ports.find(pin);
      if (port == nullptr) {
        if (unknown != nullptr)
          unknown->emplace_back(i, j);
        continue;
      }
      if (bits != nullptr) {
        nets.clear();
        for_each_segment(conn, [&](const ConnSegment& s) {
          bits->for_each_bit(s, [&](std::string_view net) { nets.push_back(net); });
        });
      }
      const bool drives =
          same_name(port->direction, "output") || same_name(port->direction, "inout");
      const bool loads =
          same_name(port->direction, "input") || same_name(port->direction, "inout");
      // A net named by several segments of one connection counts once.
      if (!plain && nets.size() > 1) {
        std::size_t kept = 0;
        seen.clear();
        for (std::string_view n : nets) {
          if (seen.insert(n).second)
            nets[kept++] = n;
        }
        nets.resize(kept);
      }
      const GraphEntry entry{.kind = Kind::InstancePin, .item = i, .pin = j};
      auto emit_net = [&](std::string_view n) {
        if (drives)
          emit(n, true, entry);
        if (loads)
          emit(n, false, entry);
      };
      if (plain) {
        emit_net(*plain);
      } else {
        for (std::string_view n : nets) emit_net(n);
      }
    }
  }
  for (std::uint32_t k = 0; k < module.assigns.size(); ++k) {
    const Assign& a = module.assigns[k];
    const GraphEntry entry{.kind = Kind::AssignStmt, .item = k};
    if (bits == nullptr) {
      emit(a.lhs, true, entry);
      emit(a.rhs, false, entry);
      continue;
    }
    // A net named twice on one side (`a ? a : 1'b0`) is one driver or one load.
    seen.clear();
    for (const ConnSegment& s : a.lhs_segments) {
      bits->for_each_bit(s, [&](std::string_view net) {
        if (seen.insert(net).second)
          emit(net, true, entry);
      });
    }
    seen.clear();
    for (const ConnSegment& s : a.rhs_segments) {
      bits->for_each_bit(s, [&](std::string_view net) {
        if (seen.insert(net).second)
          emit(net, false, entry);
      });
    }
  }
}

}  // namespace

// `graph` has to be made for `module`, because its entries are positions in that module's ports,
// instances and assigns. `unknown` receives (instance, connection) index pairs for pins without a
// port declaration.
void detail::build_graph_into(
    const NetlistFile& nf,
    const NetlistModel& module,
    NetGraph& graph,
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& unknown) {
  // First walk: number the nets, keeping the number of every contribution, and count
  // the drivers and loads of each net. The second walk places the entries.
  std::size_t estimate = 2 * (module.ports.size() + module.assigns.size());
  for (const Instance& inst : module.instances) {
    // Tested before a connection index is stored in an entry; when this throws, `graph` is still
    // unchanged.
    if (inst.connections.size() > MAX_GRAPH_PINS) {
      throw std::length_error("instance '" + std::string(inst.inst_name) +
                              "' has more than " + std::to_string(MAX_GRAPH_PINS) +
                              " connections");
    }
    for (const auto& [pin, conn] : inst.connections) {
      const ConnSegments* segs = segment_list(conn);
      // Two per segment, since an inout pin adds a driver and a load. This is a guess for
      // reserving memory, not a bound: splitting buses into bits can add more.
      estimate += 2 * (segs != nullptr ? segs->size() : 1);
    }
  }
  // A net usually has one driver and one load or more: about one net per two ends.
  NameIds net_ids;
  net_ids.reserve(estimate / 4);
  BitNets bit_nets(module, graph.bit_names_);
  BitNets* const bits = nf.syntax == Syntax::full ? &bit_nets : nullptr;
  std::vector<std::uint32_t> ids;
  ids.reserve(estimate);
  // Comes after reserve, which fixes the address, and before the first write to the memory.
  advise_huge_pages(ids.data(), ids.capacity() * sizeof(std::uint32_t));
  // Runs parallel to `ids`: one flag per contribution, true for a driver.
  std::vector<bool> drives;
  drives.reserve(estimate);
  NameNumbering numbering(net_ids, ids);
  walk_contributions(nf, module, bits, &unknown,
                     [&](std::string_view net, bool is_driver, const GraphEntry&) {
                       numbering.add(net);
                       drives.push_back(is_driver);
                     });
  // The ids and names are read only after this flush.
  numbering.flush();
  // The order reserve, advise, resize matters: resize writes the entries, and it stays in the
  // advised block because the capacity is already there.
  auto entries_of = [](std::size_t count) {
    std::vector<GraphEntry> entries;
    entries.reserve(count);
    advise_huge_pages(entries.data(), count * sizeof(GraphEntry));
    entries.resize(count);
    return entries;
  };
  // The name table has served; only the list of names is kept, and the counts take
  // the table's place.
  graph.net_names_ = net_ids.take_names();
  // Drivers and loads are grouped by net through counting: counts {1, 0, 2} for three nets put
  // their groups at offsets 0, 1 and 1, with 3 entries in total. The totals size the two entry
  // arrays.
  GroupOffsets driver_groups(graph.net_names_.size());
  GroupOffsets load_groups(graph.net_names_.size());
  for (std::size_t k = 0; k < ids.size(); ++k)
    (drives[k] ? driver_groups : load_groups).count(ids[k]);
  drives = {};
  std::vector<GraphEntry> drivers = entries_of(driver_groups.start_placing());
  std::vector<GraphEntry> loads = entries_of(load_groups.start_placing());
  // The k-th call of this walk belongs to the k-th id of the first one. Both walks therefore have
  // to emit the same contributions in the same order, and a change to walk_contributions that
  // depends on `unknown` must not alter what it emits.
  std::size_t k = 0;
  walk_contributions(nf, module, bits, nullptr,
                     [&](std::string_view, bool is_driver, const GraphEntry& entry) {
                       const std::uint32_t id = ids[k++];
                       if (is_driver) {
                         drivers[driver_groups.place(id)] = entry;
                       } else {
                         loads[load_groups.place(id)] = entry;
                       }
                     });
  graph.driver_offsets_ = std::move(driver_groups).take();
  graph.driver_entries_ = std::move(drivers);
  graph.load_offsets_ = std::move(load_groups).take();
  graph.load_entries_ = std::move(loads);
}

// The graph in the result refers to `module`, which has to outlive it. Unknown pins are returned
// in walk order, not sorted by net as collect_findings does.
NetGraphResult build_net_graph(const NetlistFile& nf, const NetlistModel& module) {
  NetGraphResult result{.graph = NetGraph(module)};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> unknown;
  detail::build_graph_into(nf, module, result.graph, unknown);
  FindingScratch scratch;
  for (const auto& [inst, pin] : unknown) {
    result.unknown_leaf_ports.push_back(
        to_finding(unknown_pin_finding(module, inst, pin, scratch)));
  }
  return result;
}

// ---- checks ----

std::vector<Finding> check_floating_input_ports(const NetlistModel& module) {
  // Findings come in instance order and then connection order, without sorting by name.
  std::vector<Finding> findings;
  FindingScratch scratch;
  for (std::uint32_t i = 0; i < module.instances.size(); ++i) {
    const Instance& inst = module.instances[i];
    for (std::uint32_t j = 0; j < inst.connections.size(); ++j) {
      if (is_floating(inst.connections.entry(j).value()))
        findings.push_back(to_finding(floating_pin_finding(module, i, j, scratch)));
    }
  }
  return findings;
}

std::vector<Finding> check_undriven_nets(const NetGraph& graph) {
  return net_findings(
      graph, [&](std::uint32_t id) { return is_undriven(graph, id); },
      undriven_net_finding);
}

std::vector<Finding> check_multiply_driven_nets(const NetGraph& graph) {
  return net_findings(
      graph, [&](std::uint32_t id) { return is_multiply_driven(graph, id); },
      multiply_driven_net_finding);
}

std::vector<Finding> check_dangling_nets(const NetGraph& graph) {
  return net_findings(
      graph, [&](std::uint32_t id) { return is_dangling(graph, id); },
      dangling_net_finding);
}

namespace {

// Positions of the ports of `module` that no instance connection and no assign names.
// A cheap first test of whether a name may be one of a set of names: a bit per
// (length, first character, last character) class, without hashing the whole name.
// Names of classes no member has are ruled out; the others need a real look-up.
class NameClassFilter {
 public:
  void add(std::string_view name) { bits_.set(slot(name)); }
  // A true result may be wrong, but false is certain: a name that was added has the same slot when
  // asked again.
  bool may_contain(std::string_view name) const { return bits_.test(slot(name)); }

 private:
  static constexpr std::size_t BITS = 4096;
  static std::size_t slot(std::string_view name) {
    // front and back need at least one character, so the empty name gets a fixed slot.
    if (name.empty())
      return 0;
    const auto first = static_cast<unsigned char>(name.front());
    const auto last = static_cast<unsigned char>(name.back());
    // For "clk" the sum is 3 * 40503 + 99 * 753 + 107 * 107 = 207505, which gives slot 2705. "cak"
    // has the same length and end characters and shares that slot, so a real look-up has to tell
    // them apart.
    return (name.size() * 0x9E37u + first * 0x2F1u + last * 0x6Bu) % BITS;
  }
  std::bitset<BITS> bits_{};
};

std::vector<std::uint32_t> unconnected_ports(const NetlistModel& module) {
  // One flag per port position. A port counts as referenced once its name occurs in a connection
  // or assign, whatever its direction and even if the cell there is not declared; the net graph is
  // not used.
  std::vector<bool> referenced(module.ports.size(), false);
  // Most nets of a large module are no port: rule them out before the look-up.
  NameClassFilter ports;
  for (const auto& [name, port] : module.ports) ports.add(name);
  auto mark = [&](std::string_view net) {
    if (!ports.may_contain(net))
      return;
    const std::size_t pos = module.ports.position(net);
    // The filter lets through names that are no port, so a failed look-up is normal here.
    if (pos != OrderedMap<std::string_view, Port>::npos)
      referenced[pos] = true;
  };
  for (const Instance& inst : module.instances) {
    for (const auto& [pin, conn] : inst.connections) {
      if (const auto net = conn.net()) {
        mark(*net);
      } else {
        for_each_segment(conn, [&](const ConnSegment& s) { mark(s.net); });
      }
    }
  }
  for (const Assign& a : module.assigns) {
    // Both the whole text and the segments are marked: a port `bus` used as bus[3] is found
    // through the segment's net name. Marking a text that is no port has no effect.
    mark(a.lhs);
    mark(a.rhs);
    for (const ConnSegment& seg : a.lhs_segments) mark(seg.net);
    for (const ConnSegment& seg : a.rhs_segments) mark(seg.net);
  }
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < module.ports.size(); ++i) {
    if (!referenced[i])
      out.push_back(i);
  }
  return out;
}

}  // namespace

std::vector<Finding> check_unconnected_top_ports(const NetlistModel& module) {
  std::vector<Finding> findings;
  FindingScratch scratch;
  for (std::uint32_t i : unconnected_ports(module)) {
    findings.push_back(to_finding(unconnected_port_finding(module, i, scratch)));
  }
  return findings;
}

std::vector<Finding> check_fanout_violations(const NetGraph& graph, long long max_loads) {
  return net_findings(
      graph, [&](std::uint32_t id) { return is_fanout_violation(graph, id, max_loads); },
      fanout_finding);
}

OrderedMap<std::string_view, FeedthroughPinPairs> feedthrough_pin_pairs(
    const NetlistFile& nf, std::string_view pattern) {
  OrderedMap<std::string_view, FeedthroughPinPairs> pairs;
  // The empty text occurs in every name, so without this test each matching _in/_out pair would
  // count; an empty pattern yields no pairs instead.
  if (pattern.empty())
    return pairs;
  for (const auto& [module_name, module] : nf.modules) {
    std::vector<std::pair<std::string_view, std::string_view>> ins;  // (base, port)
    OrderedMap<std::string_view, std::string_view> outs;             // base -> port
    // The pattern is a plain substring of the port name. With the pattern "ft", an input "ft_a_in"
    // and an output "ft_a_out" both reduce to the base "ft_a" and form a pair.
    for (const auto& [name, port] : module.ports) {
      if (name.find(pattern) == std::string_view::npos)
        continue;
      if (port.direction == "input" && name.ends_with("_in")) {
        ins.emplace_back(name.substr(0, name.size() - 3), name);
      } else if (port.direction == "output" && name.ends_with("_out")) {
        outs.insert_or_assign(name.substr(0, name.size() - 4), name);
      }
    }
    FeedthroughPinPairs found;
    // The pairs follow the port order of the inputs. An input without an output of the same base
    // is dropped.
    for (const auto& [base, in_port] : ins) {
      if (const std::string_view* out_port = outs.find(base)) {
        found.emplace_back(in_port, *out_port);
      }
    }
    // Modules without pairs get no entry, so an empty map tells feedthrough_loops that there is
    // nothing to search.
    if (!found.empty())
      pairs.insert_or_assign(module_name, std::move(found));
  }
  return pairs;
}

namespace {

// The relay graph of one module through declared feedthrough pin pairs.
struct FeedthroughGraph {
  // Besides its two nets, an edge remembers where it came from, so that loop_finding can name the
  // instance, ports and bits of the hop.
  struct Edge {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    // The last contribution: instance index, pair index and segment positions.
    std::uint32_t inst = 0;
    std::uint32_t pair = 0;
    std::uint32_t in_seg = 0;
    std::uint32_t out_seg = 0;
  };
  NameIds nets{};
  std::vector<Edge> edges{};                // distinct (from, to), first-added order
  std::vector<std::uint32_t> edge_slots{};  // open addressing over edges: index + 1
  // Successors of net i are at succ_offsets[i] up to succ_offsets[i + 1] in `succ`. Both lists are
  // filled by build_successors, which has to run after the last add.
  std::vector<std::uint32_t> succ_offsets{};
  std::vector<std::uint32_t> succ{};  // successor net ids, in edge order per net

  static std::size_t edge_hash(std::uint32_t from, std::uint32_t to) {
    // Packs both ids into one 64-bit key, so that direction counts: (1, 2) gives 0x100000002 and
    // (2, 1) gives 0x200000001.
    return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(from) << 32) | to) *
           0x9E3779B97F4A7C15ULL;
  }

  // Index of edge (from, to) in `edges`, or NO_ID; `slot` receives its slot.
  std::uint32_t find_edge(std::uint32_t from, std::uint32_t to, std::size_t& slot) const {
    // The mask works because rehash makes the size a power of two. Probing moves on slot by slot
    // and ends at an empty one, which exists because the table is kept at most half full. When the
    // edge is missing, `slot` is left at the free place where add puts it.
    const std::size_t mask = edge_slots.size() - 1;
    slot = (edge_hash(from, to) >> 20) & mask;
    while (edge_slots[slot] != 0) {
      const Edge& e = edges[edge_slots[slot] - 1];
      if (e.from == from && e.to == to)
        return edge_slots[slot] - 1;
      slot = (slot + 1) & mask;
    }
    return NO_ID;
  }

  void rehash() {
    // The size is the smallest power of two from 64 up that holds twice the edges plus two: 40
    // edges need 82 and get 128 slots.
    std::size_t size = 64;
    while (size < edges.size() * 2 + 2) size *= 2;
    edge_slots.assign(size, 0);
    for (std::uint32_t i = 0; i < edges.size(); ++i) {
      std::size_t slot = 0;
      // The edges are distinct, so the search ends at a free slot; only that slot is of interest,
      // not the result.
      find_edge(edges[i].from, edges[i].to, slot);
      edge_slots[slot] = i + 1;
    }
  }

  void add(const Edge& edge) {
    // Growing comes before the search, since a rehash would make the slot found stale. With 64
    // slots the 33rd edge triggers it: 33 * 2 = 66 is over 64, and the table grows to 128.
    if (edge_slots.empty() || (edges.size() + 1) * 2 > edge_slots.size())
      rehash();
    std::size_t slot = 0;
    const std::uint32_t found = find_edge(edge.from, edge.to, slot);
    if (found != NO_ID) {
      // The edge keeps its index, so the order of successors stays that of the first contributions
      // while the report names the last one.
      edges[found] = edge;  // the last contribution names the edge
      return;
    }
    edges.push_back(edge);
    // The size after push_back is the index plus one, as 0 marks a free slot.
    edge_slots[slot] = static_cast<std::uint32_t>(edges.size());
  }

  // The edge has to exist: the result of the search is used as an index without a test.
  const Edge& edge(std::uint32_t from, std::uint32_t to) const {
    std::size_t slot = 0;
    return edges[find_edge(from, to, slot)];
  }

  void build_successors() {
    const std::size_t n = nets.size();
    succ_offsets.assign(n + 1, 0);
    // Counts go one place to the right so that the running sums become start offsets. Edges 0->1,
    // 0->2 and 2->0 over three nets give counts {0, 2, 0, 1}, offsets {0, 2, 2, 3} and successors
    // {1, 2, 0}.
    for (const Edge& e : edges) ++succ_offsets[e.from + 1];
    for (std::size_t i = 0; i < n; ++i) succ_offsets[i + 1] += succ_offsets[i];
    succ.assign(edges.size(), 0);
    // A copy of the start offsets moves forward while the successors are placed; succ_offsets
    // itself has to stay as it is.
    std::vector<std::uint32_t> fill(succ_offsets.begin(), succ_offsets.end() - 1);
    for (const Edge& e : edges) succ[fill[e.from]++] = e.to;
  }

  std::span<const std::uint32_t> successors(std::uint32_t id) const {
    return std::span<const std::uint32_t>(succ.data() + succ_offsets[id],
                                          succ_offsets[id + 1] - succ_offsets[id]);
  }
};

// Strongly connected components (Tarjan), run on explicit stacks.
std::vector<std::vector<std::uint32_t>> strong_components(const FeedthroughGraph& g) {
  const std::size_t n = g.nets.size();
  // `index` is the visit number of a net, NO_ID before its visit. `lowlink` is the smallest visit
  // number found from it through nets still on `stack`; a net whose two numbers agree at the end
  // closes a component.
  std::vector<std::uint32_t> index(n, NO_ID);
  std::vector<std::uint32_t> lowlink(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<std::uint32_t> stack;
  // Takes the place of recursion, so a long relay chain does not use up the call stack.
  std::vector<std::pair<std::uint32_t, std::uint32_t>>
      work;  // (node, successor position)
  std::vector<std::vector<std::uint32_t>> components;
  std::uint32_t next = 0;
  auto reach = [&](std::uint32_t v) {
    index[v] = lowlink[v] = next++;
    stack.push_back(v);
    on_stack[v] = true;
    work.emplace_back(v, 0);
  };
  for (std::uint32_t root = 0; root < n; ++root) {
    if (index[root] != NO_ID)
      continue;
    reach(root);
    while (!work.empty()) {
      // `v` and `pos` refer into `work`, and reach can move that storage. The position is
      // therefore advanced before reach is called, and neither is used after it.
      auto& [v, pos] = work.back();
      const auto succ = g.successors(v);
      if (pos < succ.size()) {
        const std::uint32_t w = succ[pos++];
        if (index[w] == NO_ID) {
          reach(w);
        } else if (on_stack[w]) {
          // A net no longer on the stack belongs to a finished component and must not lower the
          // number.
          lowlink[v] = std::min(lowlink[v], index[w]);
        }
        continue;
      }
      // Copied because pop_back ends the life of the element `v` refers to.
      const std::uint32_t done = v;
      work.pop_back();
      if (!work.empty()) {
        const std::uint32_t parent = work.back().first;
        // The step a recursive version does on return: the caller takes over the smaller number of
        // the net just finished.
        lowlink[parent] = std::min(lowlink[parent], lowlink[done]);
      }
      if (lowlink[done] == index[done]) {
        // For the ring 0->1->2->0 the visit numbers are 0, 1, 2; net 2 gets lowlink 0, which
        // passes back to 1 and 0. Net 0 then closes the component and 2, 1, 0 are popped.
        std::vector<std::uint32_t> component;
        std::uint32_t w = NO_ID;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          component.push_back(w);
        } while (w != done);
        components.push_back(std::move(component));
      }
    }
  }
  return components;
}

// The graph of nets linked through the feedthrough pin pairs of `module`'s instances:
// one edge per (in segment, out segment) of each pair.
FeedthroughGraph build_feedthrough_graph(
    const NetlistModel& module,
    const OrderedMap<std::string_view, FeedthroughPinPairs>& pairs) {
  FeedthroughGraph g;
  for (std::uint32_t i = 0; i < module.instances.size(); ++i) {
    const Instance& inst = module.instances[i];
    const FeedthroughPinPairs* inst_pairs = pairs.find(inst.inst_type);
    if (inst_pairs == nullptr)
      continue;
    for (std::uint32_t p = 0; p < inst_pairs->size(); ++p) {
      const auto& [in_port, out_port] = (*inst_pairs)[p];
      const ConnValue* in_conn = inst.connections.find(in_port);
      const ConnValue* out_conn = inst.connections.find(out_port);
      // A pair counts only if the instance connects both of its pins.
      if (in_conn == nullptr || out_conn == nullptr)
        continue;
      std::uint32_t in_seg = 0;
      for_each_segment(*in_conn, [&](const ConnSegment& in) {
        std::uint32_t out_seg = 0;
        for_each_segment(*out_conn, [&](const ConnSegment& out) {
          // Nets are numbered by name, without the bit range, in order of first use. Every input
          // segment is linked to every output segment, so two inputs and three outputs give six
          // edges; the segment positions keep the bits for the report.
          const std::uint32_t from = g.nets.intern(in.net);
          const std::uint32_t to = g.nets.intern(out.net);
          g.add({.from = from,
                 .to = to,
                 .inst = i,
                 .pair = p,
                 .in_seg = in_seg,
                 .out_seg = out_seg});
          ++out_seg;
        });
        ++in_seg;
      });
    }
  }
  return g;
}

// The nets of one loop through component `c`: from the component's earliest net, the
// first successor inside the component each time, until a net repeats (the last net
// is that repeat). `visited` is all false before and after.
std::vector<std::uint32_t> walk_loop(const FeedthroughGraph& g,
                                     const std::vector<std::uint32_t>& comp,
                                     std::uint32_t c,
                                     const std::vector<std::uint32_t>& component_of,
                                     std::vector<bool>& visited) {
  // The smallest id is the net numbered first, which makes the start independent of the order in
  // which the component was popped.
  const std::uint32_t start = *std::min_element(comp.begin(), comp.end());
  std::vector<std::uint32_t> seq{start};
  visited[start] = true;
  while (true) {
    // A next net is always found: in a component of several nets each one leads to another inside
    // it, and a single net is passed here only if it has a self loop.
    std::uint32_t next = NO_ID;
    for (std::uint32_t w : g.successors(seq.back())) {
      if (component_of[w] == c) {
        next = w;
        break;
      }
    }
    // The repeated net need not be the start: a walk s, a, b that returns to a gives {s, a, b, a}.
    seq.push_back(next);
    if (visited[next])
      break;
    visited[next] = true;
  }
  // Resets just the nets of this walk, so the shared vector costs nothing extra per component.
  for (std::uint32_t v : seq) visited[v] = false;
  return seq;
}

// " (only bit(s) ... of the bus ...)" for the bit ranges a loop passes, or "".
std::string bus_note(std::vector<std::string> in_bits_seen) {
  // Sorting is by text, so "[10]" comes before "[2]".
  std::sort(in_bits_seen.begin(), in_bits_seen.end());
  in_bits_seen.erase(std::unique(in_bits_seen.begin(), in_bits_seen.end()),
                     in_bits_seen.end());
  if (in_bits_seen.empty())
    return "";
  // "[3]" passed twice gives one entry and "bit ... is"; a range such as "[3:0]" contains a colon
  // and gives "bits ... are", as do several entries.
  const bool singular =
      in_bits_seen.size() == 1 && in_bits_seen[0].find(':') == std::string::npos;
  return std::string(" (only ") + (singular ? "bit " : "bits ") +
         join(in_bits_seen, ", ") + " of the bus " + (singular ? "is" : "are") +
         " involved in this loop -- the rest of the bus relays through cleanly)";
}

// The finding for the loop through the nets `seq`.
Finding loop_finding(const NetlistModel& module,
                     const OrderedMap<std::string_view, FeedthroughPinPairs>& pairs,
                     const FeedthroughGraph& g,
                     const std::vector<std::uint32_t>& seq) {
  std::string hops;
  std::vector<std::string_view> instances;
  std::vector<std::string> in_bits_seen;
  // A sequence of n nets has n - 1 hops, as its last net repeats an earlier one.
  for (std::size_t k = 0; k + 1 < seq.size(); ++k) {
    const FeedthroughGraph::Edge& e = g.edge(seq[k], seq[k + 1]);
    const Instance& inst = module.instances[e.inst];
    // `pairs` has to be the map the graph was built from: the pair index and the look-ups here are
    // used without a test.
    const auto& [in_port, out_port] = (*pairs.find(inst.inst_type))[e.pair];
    const ConnSegments in_segs = conn_segments(*inst.connections.find(in_port));
    const ConnSegments out_segs = conn_segments(*inst.connections.find(out_port));
    const ConnSegment& in = in_segs[e.in_seg];
    const ConnSegment& out = out_segs[e.out_seg];
    const std::string in_bits = bit_range_str(in.hi, in.lo);
    const std::string out_bits = bit_range_str(out.hi, out.lo);
    if (k > 0)
      hops += "; ";
    // One hop reads like "net 'a'[0] -> u1.ft_in[0] -> u1.ft_out[1] -> net 'b'[1]".
    hops += "net " + quoted(g.nets.name(seq[k])) + in_bits + " -> " +
            std::string(inst.inst_name) + "." + std::string(in_port) + in_bits + " -> " +
            std::string(inst.inst_name) + "." + std::string(out_port) + out_bits +
            " -> net " + quoted(g.nets.name(seq[k + 1])) + out_bits;
    instances.push_back(inst.inst_name);
    if (!in_bits.empty())
      in_bits_seen.push_back(in_bits);
  }
  // An instance passed more than once is named and counted once. The list is in name order; the
  // order of travel is in the hops.
  std::sort(instances.begin(), instances.end());
  instances.erase(std::unique(instances.begin(), instances.end()), instances.end());
  const std::vector<std::string> instance_names(instances.begin(), instances.end());
  return {
      .severity = "ERROR",
      .check = "feedthrough_loops",
      .net = std::string(g.nets.name(seq.front())),
      .instance = join(instance_names, ", "),
      .message = "feedthrough loop across " + std::to_string(instances.size()) +
                 " block(s): " + hops +
                 " -- this pass-through signal relays through the chain and loops back "
                 "onto a net it already passed through instead of continuing onward" +
                 bus_note(std::move(in_bits_seen)) +
                 "; check the physical abutment order/wiring for this chain.",
  };
}

std::vector<Finding> feedthrough_loops(
    const NetlistModel& module,
    const OrderedMap<std::string_view, FeedthroughPinPairs>& pairs) {
  if (pairs.empty())
    return {};
  FeedthroughGraph g = build_feedthrough_graph(module, pairs);
  if (g.edges.empty())
    return {};
  g.build_successors();
  const std::vector<std::vector<std::uint32_t>> components = strong_components(g);
  std::vector<std::uint32_t> component_of(g.nets.size(), NO_ID);
  std::vector<bool> visited(g.nets.size(), false);
  std::vector<Finding> findings;
  for (std::uint32_t c = 0; c < components.size(); ++c) {
    const std::vector<std::uint32_t>& comp = components[c];
    // Components not reached yet still hold NO_ID here, which is enough for walk_loop, as it only
    // compares with `c`.
    for (std::uint32_t v : comp) component_of[v] = c;
    if (comp.size() == 1) {
      const auto succ = g.successors(comp[0]);
      if (std::find(succ.begin(), succ.end(), comp[0]) == succ.end())
        continue;  // a single net without a self loop
    }
    const std::vector<std::uint32_t> seq = walk_loop(g, comp, c, component_of, visited);
    // One finding per component, even when several loops run through it.
    findings.push_back(loop_finding(module, pairs, g, seq));
  }
  return findings;
}

}  // namespace

std::vector<Finding> check_feedthrough_loops(const NetlistFile& nf,
                                             const NetlistModel& module,
                                             std::string_view feedthrough_pattern) {
  // The pin pairs are worked out again on each call; collect_findings computes them once for all
  // modules.
  return feedthrough_loops(module, feedthrough_pin_pairs(nf, feedthrough_pattern));
}

// ---- all checks of a netlist ----

namespace {

// Checks in the order of the sorted findings: by severity rank, then by name.
constexpr CheckKind SORTED_CHECKS[] = {
    CheckKind::fanout_violations,     CheckKind::feedthrough_loops,
    CheckKind::floating_input_ports,  CheckKind::multiply_driven_nets,
    CheckKind::undriven_nets,         CheckKind::dangling_nets,
    CheckKind::unconnected_top_ports, CheckKind::unknown_leaf_ports,
};

// The checks made on each net, in the order of the bits NamedNet::flags keeps them in.
constexpr CheckKind NET_CHECKS[] = {
    CheckKind::undriven_nets, CheckKind::multiply_driven_nets, CheckKind::dangling_nets,
    CheckKind::fanout_violations};

// Sorts `refs` stably by the text key(ref).
template <class Key>
void stable_sort_by(std::vector<FindingSet::Ref>& refs, Key key) {
  // Entries with equal keys keep the order in which they were added.
  std::stable_sort(refs.begin(), refs.end(),
                   [&](const FindingSet::Ref& a, const FindingSet::Ref& b) {
                     return key(a) < key(b);
                   });
}

}  // namespace

FindingSet collect_findings(const NetlistFile& nf,
                            std::string_view feedthrough_pattern,
                            long long fanout_max_loads,
                            unsigned jobs) {
  using Ref = FindingSet::Ref;
  check_bit_net_budget(nf);
  FindingSet set;
  set.nf_ = &nf;
  const auto pairs = feedthrough_pin_pairs(nf, feedthrough_pattern);
  // Per module: the nets with findings in name order, each with the checks it fails
  // (bit c for NET_CHECKS[c]); the other findings per check in their sorted order.
  // The nets are turned into findings only when the set is put together, so that
  // they are not held twice.
  struct Found {
    std::vector<NamedNet> nets{};
    std::array<std::vector<Ref>, CHECK_KIND_COUNT> lists{};
  };
  std::vector<Found> found;
  for (const auto& [name, module] : nf.modules) {
    if (module.instances.empty())
      continue;
    const auto s = static_cast<std::uint32_t>(set.scopes_.size());
    auto scope = std::make_unique<FindingSet::Scope>();
    scope->name = name;
    scope->module = &module;
    scope->graph = NetGraph(module);
    Found& scope_found = found.emplace_back();
    auto& lists = scope_found.lists;
    auto list = [&](CheckKind k) -> std::vector<Ref>& {
      return lists[static_cast<std::size_t>(k)];
    };
    auto ref = [&](CheckKind k, std::uint32_t item, std::uint32_t pin = 0) {
      list(k).push_back({.scope = s, .item = item, .pin = pin, .check = k});
    };
    // The checks that read the module only (each a pass over every connection) run
    // beside the building of the graph; each fills a list of its own.
    SideTask module_checks(jobs, [&, &module = module] {
      for (std::uint32_t i = 0; i < module.instances.size(); ++i) {
        const Instance& inst = module.instances[i];
        for (std::uint32_t j = 0; j < inst.connections.size(); ++j) {
          if (is_floating(inst.connections.entry(j).value()))
            ref(CheckKind::floating_input_ports, i, j);
        }
      }
      stable_sort_by(list(CheckKind::floating_input_ports),
                     [&](const Ref& r) { return module.instances[r.item].inst_name; });
      for (std::uint32_t i : unconnected_ports(module))
        ref(CheckKind::unconnected_top_ports, i);
      stable_sort_by(list(CheckKind::unconnected_top_ports),
                     [&](const Ref& r) { return module.ports.entry(r.item).first; });
    });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> unknown;
    detail::build_graph_into(nf, module, scope->graph, unknown);
    const NetGraph& graph = scope->graph;
    // Only the nets with a finding are put in name order, each with the checks it
    // fails (the bits of NET_CHECKS), found while the nets are read in order.
    auto failed_checks = [&](std::uint32_t id) {
      return (is_undriven(graph, id) ? 1U : 0U) |
             (is_multiply_driven(graph, id) ? 2U : 0U) |
             (is_dangling(graph, id) ? 4U : 0U) |
             (is_fanout_violation(graph, id, fanout_max_loads) ? 8U : 0U);
    };
    scope_found.nets = named_nets(graph, failed_checks, jobs);
    module_checks.wait();
    scope->loops = feedthrough_loops(module, pairs);
    for (std::uint32_t i = 0; i < scope->loops.size(); ++i)
      ref(CheckKind::feedthrough_loops, i);
    stable_sort_by(list(CheckKind::feedthrough_loops), [&](const Ref& r) {
      const Finding& f = scope->loops[r.item];
      return std::string_view(f.net.empty() ? f.instance : f.net);
    });
    if (!unknown.empty()) {
      // Keyed by the nets the finding names (never empty: the pin has segments).
      std::vector<std::string> keys;
      FindingScratch scratch;
      for (const auto& [inst, pin] : unknown) {
        ref(CheckKind::unknown_leaf_ports, static_cast<std::uint32_t>(keys.size()), pin);
        keys.push_back(std::string(unknown_pin_finding(module, inst, pin, scratch).net));
      }
      auto& refs = list(CheckKind::unknown_leaf_ports);
      stable_sort_by(refs, [&](const Ref& r) { return std::string_view(keys[r.item]); });
      for (Ref& r : refs) r.item = unknown[r.item].first;
    }
    set.scopes_.push_back(std::move(scope));
  }
  // Scopes in module-name order, then checks in sorted order.
  std::vector<std::uint32_t> by_name(set.scopes_.size());
  for (std::uint32_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
  std::stable_sort(by_name.begin(), by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
    return set.scopes_[a]->name < set.scopes_[b]->name;
  });
  auto net_check_bit = [](CheckKind k) {
    const auto* at = std::find(std::begin(NET_CHECKS), std::end(NET_CHECKS), k);
    return at == std::end(NET_CHECKS) ? 0U : 1U << (at - std::begin(NET_CHECKS));
  };
  for (const Found& f : found) {
    for (std::size_t k = 0; k < CHECK_KIND_COUNT; ++k)
      set.counts_[k] += f.lists[k].size();
    for (const NamedNet& net : f.nets) {
      for (std::size_t c = 0; c < std::size(NET_CHECKS); ++c)
        set.counts_[static_cast<std::size_t>(NET_CHECKS[c])] += (net.flags >> c) & 1U;
    }
  }
  std::size_t total = 0;
  for (const std::size_t n : set.counts_) total += n;
  set.refs_.reserve(total);
  for (CheckKind k : SORTED_CHECKS) {
    const std::uint32_t bit = net_check_bit(k);
    for (std::uint32_t s : by_name) {
      const auto& l = found[s].lists[static_cast<std::size_t>(k)];
      set.refs_.insert(set.refs_.end(), l.begin(), l.end());
      if (bit == 0)
        continue;
      for (const NamedNet& net : found[s].nets) {
        if ((net.flags & bit) != 0)
          set.refs_.push_back({.scope = s, .item = net.id, .check = k});
      }
    }
  }
  return set;
}

// `i` has to be below the number of references. The view may point into `scratch`, the set and the
// netlist, so copy it with to_finding before rendering again with the same scratch.
FindingView FindingSet::render(std::size_t i, Scratch& scratch) const {
  const Ref& r = refs_[i];
  const Scope& scope = *scopes_[r.scope];
  FindingView v;
  switch (r.check) {
    case CheckKind::floating_input_ports:
      v = floating_pin_finding(*scope.module, r.item, r.pin, scratch.text);
      break;
    case CheckKind::undriven_nets:
      v = undriven_net_finding(scope.graph, r.item, scratch.text);
      break;
    case CheckKind::multiply_driven_nets:
      v = multiply_driven_net_finding(scope.graph, r.item, scratch.text);
      break;
    case CheckKind::dangling_nets:
      v = dangling_net_finding(scope.graph, r.item, scratch.text);
      break;
    case CheckKind::unconnected_top_ports:
      v = unconnected_port_finding(*scope.module, r.item, scratch.text);
      break;
    case CheckKind::fanout_violations:
      v = fanout_finding(scope.graph, r.item, scratch.text);
      break;
    case CheckKind::feedthrough_loops: {
      // Stored findings are shown in place; the scratch is not touched.
      const Finding& f = scope.loops[r.item];
      v = {.severity = f.severity,
           .check = f.check,
           .net = f.net,
           .instance = f.instance,
           .port = f.port,
           .line = f.line,
           .message = f.message};
      break;
    }
    case CheckKind::unknown_leaf_ports:
      v = unknown_pin_finding(*scope.module, r.item, r.pin, scratch.text);
      break;
  }
  // Set here for all kinds, as the functions that build the findings do not fill in the module.
  v.module = scope.name;
  return v;
}

// Why: the names one finding lists are spread over the whole model (the net's lists,
// each instance record, its pin pool, the name characters), each a read that waits on
// memory when done one after the other. Here each stage of those reads is asked for all
// findings of a group before the next stage reads what the previous one fetched, so
// that many reads are under way at once; render() then finds them in the cache.
void FindingSet::prefetch(std::span<const std::uint32_t> positions) const {
  // Findings per group, and entries per list: what the cache keeps until it is used.
  constexpr std::size_t GROUP = 32;
  constexpr std::size_t MOST = 64;
  auto is_net_check = [](CheckKind k) {
    return k == CheckKind::undriven_nets || k == CheckKind::multiply_driven_nets ||
           k == CheckKind::dangling_nets || k == CheckKind::fanout_violations;
  };
  for (std::size_t g = 0; g < positions.size(); g += GROUP) {
    const auto group = positions.subspan(g, std::min(GROUP, positions.size() - g));
    for (const std::uint32_t p : group) {
      const Ref& r = refs_[p];
      const Scope& scope = *scopes_[r.scope];
      if (is_net_check(r.check))
        scope.graph.prefetch_net(r.item);
      else if (r.check == CheckKind::floating_input_ports ||
               r.check == CheckKind::unknown_leaf_ports)
        prefetch_line(&scope.module->instances[r.item]);
    }
    for (const std::uint32_t p : group) {
      const Ref& r = refs_[p];
      if (is_net_check(r.check))
        scopes_[r.scope]->graph.prefetch_lists(r.item, MOST);
    }
    auto each_entry = [&](auto&& f) {
      for (const std::uint32_t p : group) {
        const Ref& r = refs_[p];
        if (!is_net_check(r.check))
          continue;
        const NetGraph& graph = scopes_[r.scope]->graph;
        for (const auto list : {graph.drivers(r.item), graph.loads(r.item)}) {
          for (const GraphEntry& e : list.first(std::min(list.size(), MOST))) f(graph, e);
        }
      }
    };
    each_entry(
        [](const NetGraph& graph, const GraphEntry& e) { graph.prefetch_record(e); });
    each_entry([](const NetGraph& graph, const GraphEntry& e) {
      graph.prefetch_record_names(e);
    });
  }
}

std::size_t FindingSet::severity_count(std::string_view severity) const {
  std::size_t n = 0;
  for (std::size_t k = 0; k < CHECK_KIND_COUNT; ++k) {
    // Adds up the counts of the checks with this severity; a text that matches none gives 0.
    if (check_severity(static_cast<CheckKind>(k)) == severity)
      n += counts_[k];
  }
  return n;
}

std::vector<Finding> run_all_checks(const NetlistFile& nf,
                                    std::string_view feedthrough_pattern,
                                    long long fanout_max_loads) {
  const FindingSet set = collect_findings(nf, feedthrough_pattern, fanout_max_loads);
  std::vector<Finding> all;
  all.reserve(set.size());
  FindingSet::Scratch scratch;
  for (std::size_t i = 0; i < set.size(); ++i)
    all.push_back(to_finding(set.render(i, scratch)));
  return all;
}

std::vector<std::string> missing_cell_type_notes(const NetlistFile& nf,
                                                 std::string_view path) {
  struct Missing {
    std::string_view type{};
    long long instances = 0;
    long long pins = 0;
  };
  std::vector<Missing> missing;
  std::unordered_map<std::string_view, std::size_t> position;  // type -> index
  for (const auto& [name, module] : nf.modules) {
    std::string_view last_type;
    bool first = true;
    bool last_known = true;
    Missing* last = nullptr;
    for (const Instance& inst : module.instances) {
      // Cell types repeat in runs; look a run's type up once.
      if (first || !same_name(inst.inst_type, last_type)) {
        first = false;
        last_type = inst.inst_type;
        last_known = nf.modules.contains(inst.inst_type);
        last = nullptr;
        if (!last_known) {
          const auto [it, added] = position.try_emplace(inst.inst_type, missing.size());
          if (added)
            missing.push_back(Missing{.type = inst.inst_type});
          last = &missing[it->second];
        }
      }
      if (last_known)
        continue;
      ++last->instances;
      for (const auto& [pin, conn] : inst.connections) {
        bool connected = false;
        for_each_segment(conn, [&](const ConnSegment&) { connected = true; });
        if (connected)
          ++last->pins;
      }
    }
  }
  std::vector<std::string> notes;
  notes.reserve(missing.size());
  for (const Missing& m : missing) {
    std::string note = "note: ";
    note += path;
    note += ": cell type '";
    note += m.type;
    note += "' is declared neither in the netlist nor in a library: ";
    note += group_thousands(m.instances);
    note += " instance(s), ";
    note += group_thousands(m.pins);
    note += " connected pin(s) not checked";
    notes.push_back(std::move(note));
  }
  return notes;
}

}  // namespace tavrin
