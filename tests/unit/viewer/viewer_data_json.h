/*
 * Serializes the model in one pass, appending to a single string through a JsonWriter. The order
 * of the calls fixes the key order, so moving a call changes the output bytes. Missing values take
 * two forms: optional top-level members and census counts are left out together with their key,
 * while the optional measurements of a feedthrough keep their key and hold null. Each begin call
 * needs its matching end call, and inside an object a key has to come before its value.
 */
#pragma once

// Test support: writes a loaded viewer data document back in the file's own layout, so
// that a file loaded and written again can be compared byte for byte with the original.

#include <string>

#include "common/json_writer.h"
#include "viewer/viewer_data.h"

namespace tavrin::testing_support {

// Writes the value or an explicit null. The caller has already written the key, so something must
// follow it in either case.
inline void write_optional(JsonWriter& w, const std::optional<double>& value) {
  if (value) {
    w.value(*value);
  } else {
    w.null();
  }
}

// Writes a coordinate pair as a two-element array, x first, as used for pins and route points.
inline void write_point(JsonWriter& w, long long x, long long y) {
  w.begin_array();
  w.value(x);
  w.value(y);
  w.end_array();
}

inline std::string viewer_data_to_json(const ViewerData& data) {
  std::string out;
  JsonWriter w(out, 0);
  w.begin_object();
  w.key("die");
  w.begin_object();
  w.key("x0");
  w.value(data.die.x0);
  w.key("y0");
  w.value(data.die.y0);
  w.key("x1");
  w.value(data.die.x1);
  w.key("y1");
  w.value(data.die.y1);
  w.key("units");
  w.value(data.die.units);
  w.end_object();
  // Without a census the key is left out altogether, so an absent census stays distinct from one
  // that has no counts.
  if (data.census) {
    const ViewerCensus& c = *data.census;
    w.key("census");
    w.begin_object();
    // The array order is the output order of the counts.
    const std::pair<const char*, std::optional<long long>> counts[] = {
        {"n_feedthroughs", c.n_feedthroughs},
        {"n_stdcells_total", c.n_stdcells_total},
        {"n_stdcells_combo", c.n_stdcells_combo},
        {"n_stdcells_flop", c.n_stdcells_flop},
        {"n_relay_cells", c.n_relay_cells},
        {"n_repeater_flops", c.n_repeater_flops},
        {"n_relay_combo", c.n_relay_combo},
    };
    for (const auto& [key, count] : counts) {
      // This tests whether the count is present, not whether it is nonzero: a stored 0 is written,
      // and a missing count leaves no key behind.
      if (count) {
        w.key(key);
        w.value(*count);
      }
    }
    // Unlike the counts, by_type is written whenever there is a census, as an empty object if it
    // has no entries.
    w.key("by_type");
    w.begin_object();
    for (const auto& [type, count] : c.by_type) {
      w.key(type);
      w.value(count);
    }
    w.end_object();
    w.end_object();
  }
  if (data.close_limit_um) {
    w.key("close_limit_um");
    w.value(*data.close_limit_um);
  }
  if (data.deviation_pct_threshold) {
    w.key("deviation_pct_threshold");
    w.value(*data.deviation_pct_threshold);
  }
  w.key("components");
  w.begin_array();
  // Cells in this list put the coordinates before the type. The relay chain below writes the same
  // struct in another key order, so the two loops cannot share one helper without a change in the
  // bytes.
  for (const ViewerCell& c : data.components) {
    w.begin_object();
    w.key("inst");
    w.value(c.inst);
    w.key("x");
    w.value(c.x);
    w.key("y");
    w.value(c.y);
    w.key("type");
    w.value(c.type);
    w.key("w");
    w.value(c.w);
    w.key("h");
    w.value(c.h);
    w.key("flop");
    w.value(c.flop);
    w.end_object();
  }
  w.end_array();
  w.key("feedthroughs");
  w.begin_array();
  for (const ViewerFeedthrough& ft : data.feedthroughs) {
    w.begin_object();
    w.key("id");
    w.value(ft.id);
    w.key("in_pin");
    w.value(ft.in_pin);
    w.key("out_pin");
    w.value(ft.out_pin);
    w.key("in_xy");
    write_point(w, ft.in_xy.x, ft.in_xy.y);
    w.key("out_xy");
    write_point(w, ft.out_xy.x, ft.out_xy.y);
    w.key("entry_side");
    w.value(ft.entry_side);
    w.key("exit_side");
    w.value(ft.exit_side);
    w.key("dist_um");
    write_optional(w, ft.dist_um);
    w.key("close_violation");
    w.value(ft.close_violation);
    w.key("deviation_pct");
    write_optional(w, ft.deviation_pct);
    w.key("dev_violation");
    w.value(ft.dev_violation);
    w.key("ideal_um");
    write_optional(w, ft.ideal_um);
    w.key("actual_um");
    write_optional(w, ft.actual_um);
    w.key("n_relay_cells");
    w.value(ft.n_relay_cells);
    w.key("n_relay_combo");
    w.value(ft.n_relay_combo);
    w.key("n_repeater_flops");
    w.value(ft.n_repeater_flops);
    w.key("n_backtracks");
    w.value(ft.n_backtracks);
    w.key("backtrack_wasted_um");
    w.value(ft.backtrack_wasted_um);
    w.key("backtrack_violation");
    w.value(ft.backtrack_violation);
    w.key("route_pts");
    w.begin_array();
    for (const DbuPoint& p : ft.route_pts) {
      write_point(w, p.x, p.y);
    }
    w.end_array();
    w.key("relay_chain");
    w.begin_array();
    // The order here is inst, type, flop, then position and size.
    for (const ViewerCell& c : ft.relay_chain) {
      w.begin_object();
      w.key("inst");
      w.value(c.inst);
      w.key("type");
      w.value(c.type);
      w.key("flop");
      w.value(c.flop);
      w.key("x");
      w.value(c.x);
      w.key("y");
      w.value(c.y);
      w.key("w");
      w.value(c.w);
      w.key("h");
      w.value(c.h);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  if (data.unpaired_ports) {
    w.key("unpaired_ports");
    w.begin_object();
    // Pointers avoid copying the pin lists. Both keys are written once unpaired_ports is present,
    // so an empty list appears as an empty array.
    const std::pair<const char*, const std::vector<ViewerUnpairedPin>*> lists[] = {
        {"in", &data.unpaired_ports->in}, {"out", &data.unpaired_ports->out}};
    for (const auto& [key, pins] : lists) {
      w.key(key);
      w.begin_array();
      for (const ViewerUnpairedPin& pin : *pins) {
        w.begin_object();
        w.key("pin");
        w.value(pin.pin);
        w.key("x");
        w.value(pin.x);
        w.key("y");
        w.value(pin.y);
        w.key("side");
        w.value(pin.side);
        w.end_object();
      }
      w.end_array();
    }
    w.end_object();
  }
  w.end_object();
  return out;
}

}  // namespace tavrin::testing_support
