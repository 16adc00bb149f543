/*
 * Answers the design commands of the DEF viewer's Tcl console by resolving argument text to object
 * references and querying the host's loaded data with them. A command parses its arguments, has
 * the presence of data checked where it needs the design, and returns a Tcl list or text; extra
 * report lines are printed through the ConsoleCore. The command object keeps references to host
 * and core but no design data, so it reads whatever is loaded when it runs. The host maps may be
 * read only once the data pointer is known to be set, and on_data_loaded has to follow a reload so
 * the core learns that the name pool changed.
 */
#include "console/def_commands.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "common/close_match.h"
#include "common/fixed_number.h"
#include "common/glob_match.h"
#include "common/tcl_list.h"
#include "console/design_command_table.h"
#include "viewer/attr_value.h"

namespace tavrin::console {
namespace {

// Handlers are bound separately in register_design_commands, so a renamed or added command has to
// be changed in both places. The help entry is listed here but has no cmd_ function in this
// command set.
const std::vector<HelpEntry> DEF_HELP{
    {"get_cells",
     "get_cells ?-type PATTERN? ?-flop|-combo? ?NAME_PATTERN?  -- list standard cell "
     "instances, e.g. get_cells -flop *dffx2*"},
    {"get_ports",
     "get_ports ?-direction in|out? ?NAME_PATTERN?  -- list feedthrough boundary ports"},
    {"get_net",
     "get_net ?-of_objects OBJS? ?NAME_PATTERN?  -- list synthetic per-hop nets, by name "
     "or by adjacency"},
    {"get_selection", "get_selection  -- the objects currently highlighted"},
    {"change_selection", "change_selection OBJS  -- set + highlight the selection"},
    {"get_attribute", "get_attribute OBJS ?ATTR_NAME?  -- dump or fetch one attribute"},
    {"all_connected",
     "all_connected OBJS  -- immediate chain neighbors (fanin + fanout)"},
    {"all_fanin", "all_fanin OBJS  -- the object(s) upstream on the chain"},
    {"all_fanout", "all_fanout OBJS  -- the object(s) downstream on the chain"},
    {"trace_through_feedthrough",
     "trace_through_feedthrough PORT_OR_ID  -- walk a feedthrough's full IN..OUT path -- "
     "every relay cell in between, not just the two boundary ports -- highlight all of "
     "it "
     "on the canvas at once, print each hop's x/y location (um), and return the ordered "
     "ref list (IN port, each relay cell in chain order, OUT port)"},
    {"find_repeater_flops",
     "find_repeater_flops ?-all? PORT_OR_ID  -- report how many of a feedthrough's relay "
     "cells are repeater flops vs. purely combinational (utility 2's CLI check, read "
     "directly off the loaded DEF data); prints the IN -> inst(TYPE)[FLOP] -> ... -> OUT "
     "chain and returns just the repeater-flop cell refs. -all reports one summary line "
     "per feedthrough in the design instead of one target's chain"},
    {"help", "help ?COMMAND?  -- this list, or detail on one command"},
};

constexpr std::string_view REF_KEY = "ref";
// Column widths of the path listing; a longer reference is printed whole and pushes the rest of
// its row to the right.
constexpr std::size_t REF_COLUMN_WIDTH = 28;
constexpr std::size_t LABEL_COLUMN_WIDTH = 16;

// `text` padded with spaces to `width` characters (UTF-8 code points); never cut.
std::string pad_right(std::string_view text, std::size_t width) {
  std::size_t chars = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two bytes 0xc3 0xa9
  // count as one character. With one ASCII letter added the text is 3 bytes but chars is 2, and a
  // width of 5 adds 3 spaces.
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
      ++chars;
    }
  }
  std::string out(text);
  // The test also guards the unsigned subtraction, which would wrap to a huge count for text wider
  // than the column.
  if (chars < width) {
    out.append(width - chars, ' ');
  }
  return out;
}

// Reads a numeric attribute as a double. A null pointer and a value of another type both give 0.0,
// which can't be told from a stored zero.
double attr_number(const AttrValue* value) {
  if (value == nullptr) {
    return 0.0;
  }
  if (const auto* real = std::get_if<double>(value)) {
    return *real;
  }
  if (const auto* integer = std::get_if<long long>(value)) {
    return static_cast<double>(*integer);
  }
  return 0.0;
}

std::string attr_text(const AttrValue* value) {
  return value == nullptr ? std::string() : format_attr_value(*value);
}

// Appends `item` to `out` unless `seen` already holds it.
void add_once(std::vector<std::string>& out,
              std::unordered_set<std::string>& seen,
              std::string item) {
  // insert stores a copy, so the item can be moved into the output afterwards; moving it first
  // would leave the set with an unspecified key.
  if (seen.insert(item).second) {
    out.push_back(std::move(item));
  }
}

std::vector<std::string> unique_in_order(std::vector<std::string> items) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (std::string& item : items) {
    add_once(out, seen, std::move(item));
  }
  return out;
}

// The command set over one host; each cmd_ function is one command.
class DefCommands {
 public:
  DefCommands(DefConsoleHost& host, ConsoleCore& core) : host_(host), core_(core) {}

  // get_cells ?-type PATTERN? ?-flop|-combo? ?NAME_PATTERN?
  std::string cmd_get_cells(Args args) const {
    const ViewerData& data = require_data();
    const CellQuery query = parse_cell_query(args);
    const std::vector<const ViewerCell*> cells = tavrin::filter_cells(
        data.components, query.name_pattern, query.type_pattern, query.flop);
    std::vector<std::string_view> names;
    names.reserve(cells.size());
    for (const ViewerCell* cell : cells) {
      names.push_back(cell->inst);
    }
    // "cell:" is common to every reference, so sorting the names sorts the references.
    std::sort(names.begin(), names.end());
    std::string out;
    out.reserve(names.size() * 16);
    for (const std::string_view name : names) {
      append_tcl_list_item(out, make_cell_ref(name));
    }
    return out;
  }

  // get_ports ?-direction in|out? ?NAME_PATTERN?
  std::string cmd_get_ports(Args args) const {
    const ViewerData& data = require_data();
    const PortQuery query = parse_port_query(args);
    std::vector<std::string> refs;
    for (const PortMatch& match :
         tavrin::filter_ports(data.feedthroughs, query.name_pattern, query.direction)) {
      refs.push_back(make_port_ref(match.pin()));
    }
    // Equal references have to be adjacent for std::unique, so the sort is needed for the removal
    // as well as for the output order.
    std::sort(refs.begin(), refs.end());
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
    return tcl_list_join(refs);
  }

  // get_net ?-of_objects OBJS? ?NAME_PATTERN?
  std::string cmd_get_net(Args args) const {
    const ViewerData& data = require_data();
    if (!args.empty() && args.front() == "-of_objects") {
      if (args.size() < 2) {
        return std::string();
      }
      std::vector<std::string> nets;
      std::unordered_set<std::string> seen;
      // A reference on no feedthrough adds nothing, and a net shared by several objects is listed
      // once, at its first appearance. Two objects with nets {n1, n2} and {n2, n3} give n1 n2 n3.
      for (const std::string& ref : resolve_refs(args[1])) {
        if (const ViewerFeedthrough* ft =
                resolve_feedthrough_for_ref(ref, host_.maps())) {
          for (std::string& net : nets_of_ref(*ft, ref)) {
            add_once(nets, seen, std::move(net));
          }
        }
      }
      return tcl_list_join(nets);
    }
    const GlobPattern pattern(args.empty() ? std::string_view("*") : args.front());
    std::string out;
    for (const NetSegment& net : all_net_segments(data.feedthroughs)) {
      if (pattern.matches(net.name)) {
        append_tcl_list_item(out, make_net_ref(net.name));
      }
    }
    return out;
  }

  // get_selection
  std::string cmd_get_selection(Args) const {
    return tcl_list_join(host_.get_tcl_selection());
  }

  // change_selection OBJS
  std::string cmd_change_selection(Args args) const {
    std::vector<std::string> refs;
    // Each element goes through resolve_refs, which reads it as a list again, so an element that
    // is itself a list contributes its members.
    for (const std::string& element : split_maybe_list(args)) {
      std::vector<std::string> resolved = resolve_refs(element);
      refs.insert(refs.end(), std::make_move_iterator(resolved.begin()),
                  std::make_move_iterator(resolved.end()));
    }
    refs = unique_in_order(std::move(refs));
    host_.set_tcl_selection(refs);
    return tcl_list_join(refs);
  }

  // get_attribute OBJS ?ATTR_NAME?
  std::string cmd_get_attribute(Args args) const {
    if (args.empty()) {
      throw CommandError("usage: get_attribute <object(s)> ?attribute_name?");
    }
    // resolve_refs checks that data is loaded before it reads the maps, so the map look-ups in the
    // loop below need no check of their own.
    const std::vector<std::string> refs = resolve_refs(args[0]);
    const long long units = dbu_per_micron(require_data());
    const std::optional<std::string_view> attribute =
        args.size() > 1 && !args[1].empty() ? std::optional(args[1]) : std::nullopt;
    std::vector<std::string> values;
    std::string dump;
    for (const std::string& ref : refs) {
      const std::optional<AttrRecord> record =
          attributes_for_ref(ref, host_.maps(), units);
      if (attribute) {
        // With an attribute name, a reference without a record adds no element, while a record
        // lacking that attribute adds an empty one. Three references, one without a record and one
        // lacking the attribute, give a list of two elements.
        if (record) {
          values.push_back(attr_text(find_attr(*record, *attribute)));
        }
        continue;
      }
      append_attribute_dump(dump, ref, record, REF_KEY, [](const AttrValue& value) {
        return format_attr_value(value);
      });
    }
    return attribute ? tcl_list_join(values) : dump;
  }

  // all_fanin / all_fanout / all_connected OBJS
  std::string cmd_fan(Args args, bool fanin, bool fanout) const {
    if (args.empty()) {
      throw CommandError("usage: all_fanin/all_fanout/all_connected <object(s)>");
    }
    // The flags choose which neighbor lists are collected. all_connected sets both, so a
    // reference's fanin comes before its fanout, and the shared set keeps a neighbor reached from
    // two references from appearing twice.
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const std::string& ref : resolve_refs(args[0])) {
      const ViewerFeedthrough* ft = resolve_feedthrough_for_ref(ref, host_.maps());
      if (ft == nullptr) {
        continue;
      }
      ChainNeighbors neighbors = chain_neighbors(*ft, ref);
      if (fanin) {
        for (std::string& item : neighbors.fanin) {
          add_once(out, seen, std::move(item));
        }
      }
      if (fanout) {
        for (std::string& item : neighbors.fanout) {
          add_once(out, seen, std::move(item));
        }
      }
    }
    return tcl_list_join(out);
  }

  // trace_through_feedthrough PORT_OR_ID
  std::string cmd_trace_through_feedthrough(Args args) const {
    // A target that can't be found throws here, before either selection is touched. If it lists
    // several references, the first is traced.
    const auto [ref, ft] = find_target(parse_trace_target(args));
    host_.select_feedthrough_by_ref(ref);
    const std::vector<std::string> path = trace_refs(*ft);
    host_.set_tcl_selection(path);
    print_path_locations(*ft, path);
    return tcl_list_join(path);
  }

  // find_repeater_flops ?-all? PORT_OR_ID
  std::string cmd_find_repeater_flops(Args args) const {
    const ViewerData& data = require_data();
    const RepeaterFlopsQuery query = parse_repeater_flops_query(args);
    if (query.all) {
      // The count is printed even when it is 0. The summary lines are gathered into one print,
      // which is skipped when there are none.
      core_.print(std::to_string(data.feedthroughs.size()) + " feedthrough(s):\n",
                  OutputTag::info);
      std::string lines;
      std::vector<std::string> refs;
      for (const ViewerFeedthrough& ft : data.feedthroughs) {
        lines += summary_line(ft);
        lines += '\n';
        refs.push_back(make_ft_ref(ft.id));
      }
      if (!lines.empty()) {
        core_.print(lines);
      }
      return tcl_list_join(refs);
    }
    const ViewerFeedthrough* ft = find_target(query.target).second;
    core_.print(summary_line(*ft) + "\n  " + format_relay_chain(*ft) + "\n");
    return tcl_list_join(repeater_flop_refs(*ft));
  }

 private:
  // Turns a null data pointer into the error the user sees. It has to run before host_.maps() is
  // used, since the maps may be read only while data is present.
  const ViewerData& require_data() const {
    const ViewerData* data = host_.data();
    if (data == nullptr) {
      throw CommandError(std::string(NO_DESIGN_MESSAGE));
    }
    return *data;
  }

  // The argument read as a list, each element resolved to a reference.
  std::vector<std::string> resolve_refs(std::string_view arg) const {
    require_data();
    const ViewerMaps& maps = host_.maps();
    std::vector<std::string> refs;
    for (const std::string& element : split_list_arg(arg)) {
      refs.push_back(resolve_ref(element, maps));
    }
    return refs;
  }

  // The first reference of a trace target and its feedthrough; fails with the two
  // "not found" messages.
  std::pair<std::string, const ViewerFeedthrough*> find_target(
      std::string_view target) const {
    std::vector<std::string> refs = resolve_refs(target);
    if (refs.empty()) {
      throw CommandError("'" + std::string(target) +
                         "' does not match any port or feedthrough." +
                         unresolved_hint(target));
    }
    const ViewerFeedthrough* ft = resolve_feedthrough_for_ref(refs.front(), host_.maps());
    if (ft == nullptr) {
      throw CommandError("'" + std::string(target) + "' is not on any feedthrough." +
                         unresolved_hint(target));
    }
    return {std::move(refs.front()), ft};
  }

  // Why a target was not found: an unpaired pin, or the closest design names.
  std::string unresolved_hint(std::string_view target) const {
    // An unpaired pin is explained before spelling is considered, because its name does exist in
    // the design. The map holds the side that is present, so "in" reports a missing '_out' partner
    // and another value a missing '_in'.
    if (const std::string_view* side = host_.maps().unpaired_ports.get(target)) {
      const std::string_view other = *side == "in" ? "'_out'" : "'_in'";
      return " '" + std::string(target) + "' is a boundary pin with no matching " +
             std::string(other) +
             " partner in this design, so it was never grouped into a feedthrough pair "
             "(discover_feedthroughs requires both) -- it can't be traced.";
    }
    const std::vector<std::string> names = close_matches(target, core_.kept_names());
    // With no close name the hint is empty, so the caller's message stands alone; otherwise it
    // starts with a space to follow that sentence.
    if (names.empty()) {
      return std::string();
    }
    std::string hint = " Did you mean: ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i != 0) {
        hint += ", ";
      }
      hint += names[i];
    }
    hint += '?';
    return hint;
  }

  void print_path_locations(const ViewerFeedthrough& ft,
                            const std::vector<std::string>& path) const {
    // The path also holds the boundary ports, so its size can't serve as the cell count: IN, three
    // cells and OUT are 5 entries but 3 relay cells.
    const long long cells = static_cast<long long>(std::count_if(
        path.begin(), path.end(),
        [](const std::string& ref) { return parse_ref(ref).kind == RefKind::Cell; }));
    core_.print(ft.id + ": IN -> OUT path (" + plural(cells, "relay cell") + ")\n",
                OutputTag::info);
    const long long units = dbu_per_micron(require_data());
    std::string lines;
    for (const std::string& ref : path) {
      const std::optional<AttrRecord> record =
          attributes_for_ref(ref, host_.maps(), units);
      if (!record) {
        lines += "  " + ref + "\n";
        continue;
      }
      std::string label;
      if (parse_ref(ref).kind == RefKind::Port) {
        label = attr_text(find_attr(*record, "direction"));
      } else {
        label = attr_text(find_attr(*record, "type")) + " (" +
                attr_text(find_attr(*record, "role")) + ")";
      }
      lines += "  " + pad_right(ref, REF_COLUMN_WIDTH) + " " +
               pad_right(label, LABEL_COLUMN_WIDTH) + " @ " +
               fixed_number(attr_number(find_attr(*record, "x_um")), 3) + ", " +
               fixed_number(attr_number(find_attr(*record, "y_um")), 3) + " um\n";
    }
    core_.print(lines);
  }

  // For id f1 with pins a and b, two flops and one combinational relay, the line reads "f1: a ->
  // b: 2 repeater flops (1 combinational relay)".
  static std::string summary_line(const ViewerFeedthrough& ft) {
    return ft.id + ": " + ft.in_pin + " -> " + ft.out_pin + ": " +
           plural(ft.n_repeater_flops, "repeater flop") + " (" +
           plural(ft.n_relay_combo, "combinational relay") + ")";
  }

  DefConsoleHost& host_;
  ConsoleCore& core_;
};

}  // namespace

const std::vector<HelpEntry>& def_command_help() { return DEF_HELP; }

// The handlers refer to core_ and the name pool callback captures this, so the console has to stay
// at one address once built. Each handler copies the shared_ptr, which keeps the command object
// alive as long as a handler exists.
DefConsole::DefConsole(DefConsoleHost& host, OutputSink sink)
    : host_(host), core_(DEF_HELP, std::move(sink)) {
  core_.print(DEF_CONSOLE_BANNER);
  auto commands = std::make_shared<const DefCommands>(host_, core_);
  register_design_commands(core_, commands);
  core_.set_name_pool([this] { return name_pool(); });
}

void DefConsole::on_data_loaded() {
  // Called before the null check, so the core learns of the change even when the host has no data
  // now.
  core_.name_pool_changed();
  const ViewerData* data = host_.data();
  if (data == nullptr) {
    return;
  }
  core_.print("[design loaded: " + std::to_string(data->feedthroughs.size()) +
                  " feedthroughs, " + std::to_string(data->components.size()) +
                  " cells]\n",
              OutputTag::info);
}

std::vector<std::string> DefConsole::name_pool() const {
  std::vector<std::string> names;
  const ViewerData* data = host_.data();
  if (data == nullptr) {
    return names;
  }
  // Sorted as views into the design data (cheap to move), copied out once.
  std::vector<std::string_view> views;
  // Room for every instance plus two pins and one id per feedthrough: 100 cells and 10
  // feedthroughs reserve 130 views. It is an estimate, and the vector grows if port_owner holds
  // more pins.
  views.reserve(data->components.size() + 3 * data->feedthroughs.size());
  for (const ViewerCell& cell : data->components) {
    if (!cell.inst.empty()) {
      views.push_back(cell.inst);
    }
  }
  for (const auto& [pin, owner] : host_.maps().port_owner) {
    views.push_back(pin);
  }
  for (const ViewerFeedthrough& ft : data->feedthroughs) {
    if (!ft.id.empty()) {
      views.push_back(ft.id);
    }
  }
  // Sorting comes first because std::unique compares neighbors; a name used by both a cell and a
  // pin is offered once.
  std::sort(views.begin(), views.end());
  views.erase(std::unique(views.begin(), views.end()), views.end());
  names.reserve(views.size());
  for (const std::string_view name : views) {
    names.emplace_back(name);
  }
  return names;
}

}  // namespace tavrin::console
