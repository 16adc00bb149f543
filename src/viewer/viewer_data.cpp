#include "viewer/viewer_data.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

namespace tavrin {

namespace {

using rapidjson::Value;

constexpr long long DEFAULT_DBU_PER_MICRON = 1000;

// Names the record being read, for messages: "feedthroughs[3] (id 'ft_0004')".
// Built only when a message needs it.
struct RecordName {
  std::string_view list{};             // "components", "die", ...
  std::size_t index = 0;               // position in the list
  bool indexed = false;                // whether `index` applies
  std::string_view label_key{};        // "id" or "inst"
  std::string_view label{};            // the record's id or instance name, when known
  const RecordName* parent = nullptr;  // enclosing record, for relay-chain entries

  std::string text() const {
    std::string out;
    if (parent != nullptr) {
      out = parent->text() + " ";
    }
    out += list;
    if (indexed) {
      out += "[" + std::to_string(index) + "]";
    }
    if (!label.empty()) {
      out += " (" + std::string(label_key) + " '" + std::string(label) + "')";
    }
    return out;
  }
};

class Reader {
 public:
  explicit Reader(std::string_view source) : source_(source) {}

  [[noreturn]] void fail(const RecordName& rec, const std::string& what) const {
    throw ViewerDataError(std::string(source_) + ": " + rec.text() + ": " + what);
  }

  [[noreturn]] void fail_type(const RecordName& rec,
                              std::string_view key,
                              std::string_view expected) const {
    fail(rec, "field '" + std::string(key) + "' must be " + std::string(expected));
  }

  // The member `key` of `object` (the last one when the key is repeated), or nullptr.
  static const Value* member(const Value& object, std::string_view key) {
    const Value* found = nullptr;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
      const std::string_view name(it->name.GetString(), it->name.GetStringLength());
      if (name == key) {
        found = &it->value;
      }
    }
    return found;
  }

  // Present and not null.
  static const Value* present(const Value& object, std::string_view key) {
    const Value* v = member(object, key);
    return (v == nullptr || v->IsNull()) ? nullptr : v;
  }

  const Value& required(const Value& object,
                        std::string_view key,
                        const RecordName& rec) const {
    const Value* v = member(object, key);
    if (v == nullptr) {
      fail(rec, "missing field '" + std::string(key) + "'");
    }
    return *v;
  }

  long long as_int(const Value& v, std::string_view key, const RecordName& rec) const {
    if (v.IsInt64()) {
      return v.GetInt64();
    }
    if (v.IsNumber()) {
      // A whole number written as a real (100.0) is accepted.
      const double d = v.GetDouble();
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 0x1p63) {
        return static_cast<long long>(d);
      }
    }
    fail_type(rec, key, "an integer");
  }

  double as_number(const Value& v, std::string_view key, const RecordName& rec) const {
    if (!v.IsNumber()) {
      fail_type(rec, key, "a number");
    }
    return v.GetDouble();
  }

  std::string as_string(const Value& v,
                        std::string_view key,
                        const RecordName& rec) const {
    if (!v.IsString()) {
      fail_type(rec, key, "a string");
    }
    return std::string(v.GetString(), v.GetStringLength());
  }

  bool as_bool(const Value& v, std::string_view key, const RecordName& rec) const {
    if (!v.IsBool()) {
      fail_type(rec, key, "true or false");
    }
    return v.GetBool();
  }

  DbuPoint as_point(const Value& v, std::string_view key, const RecordName& rec) const {
    if (!v.IsArray() || v.Size() != 2) {
      fail_type(rec, key, "an array of two integers");
    }
    return {as_int(v[0], key, rec), as_int(v[1], key, rec)};
  }

  const Value& as_array(const Value& v,
                        std::string_view key,
                        const RecordName& rec) const {
    if (!v.IsArray()) {
      fail_type(rec, key, "an array");
    }
    return v;
  }

  const Value& as_object(const Value& v,
                         std::string_view key,
                         const RecordName& rec) const {
    if (!v.IsObject()) {
      fail_type(rec, key, "an object");
    }
    return v;
  }

  // Required fields.
  long long int_field(const Value& o, std::string_view key, const RecordName& rec) const {
    return as_int(required(o, key, rec), key, rec);
  }
  double number_field(const Value& o, std::string_view key, const RecordName& rec) const {
    return as_number(required(o, key, rec), key, rec);
  }
  std::string string_field(const Value& o,
                           std::string_view key,
                           const RecordName& rec) const {
    return as_string(required(o, key, rec), key, rec);
  }

  // Optional fields: absent or null gives the fallback.
  long long opt_int(const Value& o,
                    std::string_view key,
                    const RecordName& rec,
                    long long fallback = 0) const {
    const Value* v = present(o, key);
    return v == nullptr ? fallback : as_int(*v, key, rec);
  }
  std::optional<long long> opt_count(const Value& o,
                                     std::string_view key,
                                     const RecordName& rec) const {
    const Value* v = present(o, key);
    if (v == nullptr) {
      return std::nullopt;
    }
    return as_int(*v, key, rec);
  }
  std::optional<double> opt_number(const Value& o,
                                   std::string_view key,
                                   const RecordName& rec) const {
    const Value* v = present(o, key);
    if (v == nullptr) {
      return std::nullopt;
    }
    return as_number(*v, key, rec);
  }
  bool opt_bool(const Value& o, std::string_view key, const RecordName& rec) const {
    const Value* v = present(o, key);
    return v == nullptr ? false : as_bool(*v, key, rec);
  }
  std::string opt_string(const Value& o,
                         std::string_view key,
                         const RecordName& rec) const {
    const Value* v = present(o, key);
    return v == nullptr ? std::string() : as_string(*v, key, rec);
  }

  const Value& record_object(const Value& v, const RecordName& rec) const {
    if (!v.IsObject()) {
      fail(rec, "must be an object");
    }
    return v;
  }

  ViewerDie read_die(const Value& root, const RecordName& doc) const {
    const Value& v = as_object(required(root, "die", doc), "die", doc);
    const RecordName rec{.list = "die"};
    ViewerDie die;
    die.x0 = int_field(v, "x0", rec);
    die.y0 = int_field(v, "y0", rec);
    die.x1 = int_field(v, "x1", rec);
    die.y1 = int_field(v, "y1", rec);
    die.units = opt_int(v, "units", rec);
    return die;
  }

  ViewerCensus read_census(const Value& v) const {
    const RecordName rec{.list = "census"};
    ViewerCensus census;
    census.n_feedthroughs = opt_count(v, "n_feedthroughs", rec);
    census.n_stdcells_total = opt_count(v, "n_stdcells_total", rec);
    census.n_stdcells_combo = opt_count(v, "n_stdcells_combo", rec);
    census.n_stdcells_flop = opt_count(v, "n_stdcells_flop", rec);
    census.n_relay_cells = opt_count(v, "n_relay_cells", rec);
    census.n_repeater_flops = opt_count(v, "n_repeater_flops", rec);
    census.n_relay_combo = opt_count(v, "n_relay_combo", rec);
    if (const Value* by_type = present(v, "by_type")) {
      as_object(*by_type, "by_type", rec);
      std::unordered_map<std::string, std::size_t> slot;
      for (auto it = by_type->MemberBegin(); it != by_type->MemberEnd(); ++it) {
        std::string name(it->name.GetString(), it->name.GetStringLength());
        const long long count = as_int(it->value, "by_type", rec);
        auto [pos, fresh] = slot.try_emplace(name, census.by_type.size());
        if (fresh) {
          census.by_type.emplace_back(std::move(name), count);
        } else {
          census.by_type[pos->second].second = count;  // later wins, first place kept
        }
      }
    }
    return census;
  }

  // A component or relay-chain entry. `inst_required` is false for components, whose
  // instance name may be absent in older files.
  ViewerCell read_cell(const Value& v, RecordName rec, bool inst_required) const {
    record_object(v, rec);
    ViewerCell cell;
    if (const Value* inst = member(v, "inst"); inst != nullptr && inst->IsString()) {
      rec.label_key = "inst";
      rec.label = std::string_view(inst->GetString(), inst->GetStringLength());
    }
    cell.inst = inst_required ? string_field(v, "inst", rec) : opt_string(v, "inst", rec);
    cell.type = string_field(v, "type", rec);
    cell.x = int_field(v, "x", rec);
    cell.y = int_field(v, "y", rec);
    cell.w = number_field(v, "w", rec);
    cell.h = number_field(v, "h", rec);
    cell.flop = opt_bool(v, "flop", rec);
    return cell;
  }

  ViewerFeedthrough read_feedthrough(const Value& v, RecordName rec) const {
    record_object(v, rec);
    if (const Value* id = member(v, "id"); id != nullptr && id->IsString()) {
      rec.label_key = "id";
      rec.label = std::string_view(id->GetString(), id->GetStringLength());
    }
    ViewerFeedthrough ft;
    ft.id = string_field(v, "id", rec);
    ft.in_pin = string_field(v, "in_pin", rec);
    ft.out_pin = string_field(v, "out_pin", rec);
    ft.in_xy = as_point(required(v, "in_xy", rec), "in_xy", rec);
    ft.out_xy = as_point(required(v, "out_xy", rec), "out_xy", rec);
    ft.entry_side = string_field(v, "entry_side", rec);
    ft.exit_side = string_field(v, "exit_side", rec);
    ft.dist_um = opt_number(v, "dist_um", rec);
    ft.close_violation = opt_bool(v, "close_violation", rec);
    ft.deviation_pct = opt_number(v, "deviation_pct", rec);
    ft.dev_violation = opt_bool(v, "dev_violation", rec);
    ft.ideal_um = opt_number(v, "ideal_um", rec);
    ft.actual_um = opt_number(v, "actual_um", rec);
    ft.n_relay_cells = opt_int(v, "n_relay_cells", rec);
    ft.n_relay_combo = opt_int(v, "n_relay_combo", rec);
    ft.n_repeater_flops = opt_int(v, "n_repeater_flops", rec);
    ft.n_backtracks = opt_int(v, "n_backtracks", rec);
    ft.backtrack_wasted_um = opt_number(v, "backtrack_wasted_um", rec).value_or(0.0);
    ft.backtrack_violation = opt_bool(v, "backtrack_violation", rec);
    if (const Value* pts = present(v, "route_pts")) {
      as_array(*pts, "route_pts", rec);
      ft.route_pts.reserve(pts->Size());
      for (const Value& p : pts->GetArray()) {
        ft.route_pts.push_back(as_point(p, "route_pts", rec));
      }
    }
    if (const Value* chain = present(v, "relay_chain")) {
      as_array(*chain, "relay_chain", rec);
      ft.relay_chain.reserve(chain->Size());
      for (rapidjson::SizeType i = 0; i < chain->Size(); ++i) {
        const RecordName entry{
            .list = "relay_chain", .index = i, .indexed = true, .parent = &rec};
        ft.relay_chain.push_back(read_cell((*chain)[i], entry, true));
      }
    }
    return ft;
  }

  std::vector<ViewerUnpairedPin> read_unpaired_list(const Value& ports,
                                                    std::string_view side) const {
    std::vector<ViewerUnpairedPin> pins;
    const RecordName parent{.list = "unpaired_ports"};
    const Value* list = present(ports, side);
    if (list == nullptr) {
      return pins;
    }
    as_array(*list, side, parent);
    const std::string list_name = "unpaired_ports." + std::string(side);
    for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
      const RecordName rec{.list = list_name, .index = i, .indexed = true};
      const Value& v = record_object((*list)[i], rec);
      ViewerUnpairedPin pin;
      pin.pin = opt_string(v, "pin", rec);
      pin.x = opt_int(v, "x", rec);
      pin.y = opt_int(v, "y", rec);
      pin.side = opt_string(v, "side", rec);
      pins.push_back(std::move(pin));
    }
    return pins;
  }

  ViewerData read_document(const Value& root) const {
    const RecordName doc{.list = "document"};
    if (!root.IsObject()) {
      fail(doc, "must be a JSON object");
    }
    ViewerData data;
    data.die = read_die(root, doc);
    if (const Value* census = present(root, "census")) {
      data.census = read_census(as_object(*census, "census", doc));
    }
    data.close_limit_um = opt_number(root, "close_limit_um", doc);
    data.deviation_pct_threshold = opt_number(root, "deviation_pct_threshold", doc);

    const Value& components =
        as_array(required(root, "components", doc), "components", doc);
    data.components.reserve(components.Size());
    for (rapidjson::SizeType i = 0; i < components.Size(); ++i) {
      const RecordName rec{.list = "components", .index = i, .indexed = true};
      data.components.push_back(read_cell(components[i], rec, false));
    }

    const Value& feedthroughs =
        as_array(required(root, "feedthroughs", doc), "feedthroughs", doc);
    data.feedthroughs.reserve(feedthroughs.Size());
    for (rapidjson::SizeType i = 0; i < feedthroughs.Size(); ++i) {
      const RecordName rec{.list = "feedthroughs", .index = i, .indexed = true};
      data.feedthroughs.push_back(read_feedthrough(feedthroughs[i], rec));
    }

    if (const Value* unpaired = present(root, "unpaired_ports")) {
      as_object(*unpaired, "unpaired_ports", doc);
      ViewerUnpairedPorts ports;
      ports.in = read_unpaired_list(*unpaired, "in");
      ports.out = read_unpaired_list(*unpaired, "out");
      data.unpaired_ports = std::move(ports);
    }
    return data;
  }

 private:
  std::string_view source_;
};

}  // namespace

long long dbu_per_micron(const ViewerData& data) {
  return data.die.units > 0 ? data.die.units : DEFAULT_DBU_PER_MICRON;
}

ViewerData parse_viewer_data(std::string_view json_text, std::string_view source_name) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag |
                 rapidjson::kParseIterativeFlag>(json_text.data(), json_text.size());
  if (document.HasParseError()) {
    throw ViewerDataError(std::string(source_name) + ": invalid JSON at offset " +
                          std::to_string(document.GetErrorOffset()) + ": " +
                          rapidjson::GetParseError_En(document.GetParseError()));
  }
  return Reader(source_name).read_document(document);
}

ViewerData load_viewer_data_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw ViewerDataError(path + ": cannot read file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw ViewerDataError(path + ": cannot read file");
  }
  std::string text;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size > 0) {
    text.resize(static_cast<std::size_t>(size));
    in.read(text.data(), size);
  } else {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (in.bad() || (size > 0 && in.gcount() != size)) {
    throw ViewerDataError(path + ": cannot read file");
  }
  return parse_viewer_data(text, path);
}

}  // namespace tavrin
