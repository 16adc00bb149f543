#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

// In-memory model of the viewer data document that `def-checks --viewer-json` writes:
// the die, the census, every placed cell, every feedthrough with its check results,
// routed path and relay chain, and the unpaired pins. Positions are integer DBU and
// footprints real DBU; fields ending in `_um` are microns.
// Records are loaded once and never changed afterwards; the look-up maps built over them
// hold pointers into the vectors, so a loaded document must not be modified or moved
// element-wise while maps built from it are in use (moving the whole ViewerData keeps
// the element addresses).

// A point in DBU.
struct DbuPoint {
  long long x = 0;
  long long y = 0;

  bool operator==(const DbuPoint&) const = default;
};

// The die area and its units. `units` is DBU per micron as the file holds it: 0 when
// the file has none (use `dbu_per_micron` for arithmetic).
struct ViewerDie {
  long long x0 = 0;
  long long y0 = 0;
  long long x1 = 0;
  long long y1 = 0;
  long long units = 0;

  bool operator==(const ViewerDie&) const = default;
};

// The feedthrough and standard-cell census of the placement model. Each count is
// empty when the file's census lacks it.
struct ViewerCensus {
  std::optional<long long> n_feedthroughs{};
  std::optional<long long> n_stdcells_total{};
  std::optional<long long> n_stdcells_combo{};
  std::optional<long long> n_stdcells_flop{};
  std::optional<long long> n_relay_cells{};
  std::optional<long long> n_repeater_flops{};
  std::optional<long long> n_relay_combo{};
  // Cell type -> count, in the file's order (ascending type name as written).
  std::vector<std::pair<std::string, long long>> by_type{};

  bool operator==(const ViewerCensus&) const = default;
};

// A placed standard cell: one element of `components`, and also one element of a
// feedthrough's `relay_chain` (both carry the same fields). (x, y) is the lower-left
// corner in DBU, w and h the footprint in DBU. `inst` is empty when a component record
// has no instance name (such cells are not addressable by name).
struct ViewerCell {
  std::string inst{};
  std::string type{};
  long long x = 0;
  long long y = 0;
  double w = 0.0;
  double h = 0.0;
  bool flop = false;

  bool operator==(const ViewerCell&) const = default;
};

// One feedthrough with its pins, check results, routed path and relay chain. Absent
// flags load as false, absent counts as 0, absent `backtrack_wasted_um` as 0.0, an
// absent `route_pts` or `relay_chain` as empty. The deviation fields are empty when the
// run had no routed DEF (JSON null); `deviation_pct` may be +infinity.
struct ViewerFeedthrough {
  std::string id{};
  std::string in_pin{};
  std::string out_pin{};
  DbuPoint in_xy{};
  DbuPoint out_xy{};
  std::string entry_side{};  // "N", "S", "E" or "W"
  std::string exit_side{};
  std::optional<double> dist_um{};
  bool close_violation = false;
  std::optional<double> deviation_pct{};
  bool dev_violation = false;
  std::optional<double> ideal_um{};
  std::optional<double> actual_um{};
  long long n_relay_cells = 0;
  long long n_relay_combo = 0;
  long long n_repeater_flops = 0;
  long long n_backtracks = 0;
  double backtrack_wasted_um = 0.0;
  bool backtrack_violation = false;
  std::vector<DbuPoint> route_pts{};
  std::vector<ViewerCell> relay_chain{};

  bool operator==(const ViewerFeedthrough&) const = default;
};

// A boundary pin without a partner: `pin` is "<id>_in" (list `in`) or "<id>_out"
// (list `out`), with its position in DBU and its die edge.
struct ViewerUnpairedPin {
  std::string pin{};
  long long x = 0;
  long long y = 0;
  std::string side{};

  bool operator==(const ViewerUnpairedPin&) const = default;
};

struct ViewerUnpairedPorts {
  std::vector<ViewerUnpairedPin> in{};
  std::vector<ViewerUnpairedPin> out{};

  bool operator==(const ViewerUnpairedPorts&) const = default;
};

// The whole document.
struct ViewerData {
  ViewerDie die{};
  std::optional<ViewerCensus> census{};
  std::optional<double> close_limit_um{};
  std::optional<double> deviation_pct_threshold{};
  std::vector<ViewerCell> components{};
  std::vector<ViewerFeedthrough> feedthroughs{};
  std::optional<ViewerUnpairedPorts> unpaired_ports{};

  bool operator==(const ViewerData&) const = default;
};

// A viewer data document that cannot be loaded: unreadable file, invalid JSON, a
// required field missing or of the wrong type. what() starts with the file path (or the
// source name given to `parse_viewer_data`) and names the record and the field, e.g.
// "out/v.json: feedthroughs[3] (id 'ft_0004'): missing field 'in_xy'".
struct ViewerDataError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// DBU per micron of the document: the die's `units`, or 1000 when it is absent, zero
// or negative.
long long dbu_per_micron(const ViewerData& data);

// Parses a viewer data document from JSON text. The bare tokens Infinity, -Infinity and
// NaN are accepted where a number stands. Required: `die` with x0, y0, x1, y1;
// `components`, each with type, x, y, w, h; `feedthroughs`, each with id, in_pin,
// out_pin, in_xy, out_xy, entry_side, exit_side, and each relay-chain entry with inst,
// type, x, y, w, h. Everything else is optional. A key given twice takes the later
// value. Throws ViewerDataError whose message starts with `source_name`.
ViewerData parse_viewer_data(std::string_view json_text,
                             std::string_view source_name = "viewer data");

class JsonWriter;

// Writes `census` as a "census" member at the writer's place: the counts that are
// present, in field order, then "by_type". The def-checks JSON report uses it too.
void write_census_member(JsonWriter& w, const ViewerCensus& census);

// Writes a viewer data document record by record, in the layout def-checks writes: one
// line of JSON, ", " and ": " separators, no final line end; members in the order of the
// records' fields (a component as inst, x, y, type, w, h, flop; a relay-chain cell as
// inst, type, flop, x, y, w, h); optional members that are empty are left out, except
// the deviation fields of a feedthrough, which are written null. What parse_viewer_data
// reads back equals what was written. Call begin(), component() for each placed cell,
// begin_feedthroughs(), feedthrough() for each feedthrough and end(), in that order.
class ViewerDataWriter {
 public:
  explicit ViewerDataWriter(std::string& out);
  ~ViewerDataWriter();
  ViewerDataWriter(const ViewerDataWriter&) = delete;
  ViewerDataWriter& operator=(const ViewerDataWriter&) = delete;

  // The members before the component list: die, census, close_limit_um and
  // deviation_pct_threshold of `head` (its lists are not written).
  void begin(const ViewerData& head);
  void component(const ViewerCell& cell);
  void begin_feedthroughs();
  void feedthrough(const ViewerFeedthrough& ft);
  void end(const std::optional<ViewerUnpairedPorts>& unpaired_ports);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole document `data` as ViewerDataWriter writes it.
std::string viewer_data_json(const ViewerData& data);

// Reads the file whole and parses it as `parse_viewer_data` does, with the path as the
// source name. Throws ViewerDataError ("{path}: cannot read file") when it cannot be
// read.
ViewerData load_viewer_data_file(const std::string& path);

}  // namespace tavrin
