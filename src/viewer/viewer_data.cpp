#include "viewer/viewer_data.h"

// RapidJSON 1.1.0 computes `nullptr + n` on the first push onto the reader's internal
// stack (internal::Stack::Reserve, before the stack is first allocated). The sum is only
// compared against another null pointer and then replaced by the allocation, so it is
// harmless on every platform we build for, but clang's UBSan reports it on every
// document. The stack is a private member that starts out null, so this cannot be avoided
// from outside the library; the pointer-overflow check is switched off for RapidJSON's
// own functions only, without changing the library.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), \
                             apply_to = function)
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_map>

#include "common/file_io.h"
#include "common/json_writer.h"
#include "common/large_block.h"
#include "common/mapped_file.h"
#include "common/ordered_map.h"
#include "viewer/viewer_data_fast.h"

namespace tavrin {

namespace detail {

NumberForm number_form(std::string_view t) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') {
      ++i;
    }
    return i - start;
  };
  if (i < n && t[i] == '-') {
    ++i;
  }
  if (i < n && t[i] == '0') {
    ++i;
  } else if (i == n || t[i] < '1' || t[i] > '9' || digits() == 0) {
    return NumberForm::Invalid;
  }
  NumberForm form = NumberForm::Integer;
  if (i < n && t[i] == '.') {
    ++i;
    if (digits() == 0) {
      return NumberForm::Invalid;
    }
    form = NumberForm::Real;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
      ++i;
    }
    if (digits() == 0) {
      return NumberForm::Invalid;
    }
    form = NumberForm::Real;
  }
  return i == n ? form : NumberForm::Invalid;
}

}  // namespace detail

namespace {

// The document is read in one streaming pass (no JSON tree in memory): each record's
// fields are collected as they arrive and checked when the record closes, in a fixed
// field order, so that the first problem reported does not depend on the order of keys
// in the file. Problems found inside a list are kept (the first one per list) and
// reported when the enclosing record is checked, in the same fixed order.

constexpr long long DEFAULT_DBU_PER_MICRON = 1000;

// One JSON value as far as a scalar field needs it.
struct Scalar {
  // BadNumber: a number token that cannot be read; `text` holds it, `flag` is set when
  // it is valid but too large for a double.
  enum class Kind {
    Absent,
    Null,
    Bool,
    Int,
    BigUint,
    Real,
    BadNumber,
    String,
    Object,
    Array
  };
  Kind kind = Kind::Absent;
  bool flag = false;
  long long integer = 0;
  std::uint64_t big = 0;  // BigUint: above the range of long long
  double real = 0.0;
  std::string text{};
};

bool is_number(const Scalar& v) {
  return v.kind == Scalar::Kind::Int || v.kind == Scalar::Kind::BigUint ||
         v.kind == Scalar::Kind::Real;
}

double number_of(const Scalar& v) {
  switch (v.kind) {
    case Scalar::Kind::Int:
      return static_cast<double>(v.integer);
    case Scalar::Kind::BigUint:
      return static_cast<double>(v.big);
    default:
      return v.real;
  }
}

using detail::number_form;
using detail::NumberForm;

// For a valid token out of the range of a double: true when it is too large, false when
// it is too small (and rounds to zero).
bool above_range(std::string_view t) {
  constexpr long long EXPONENT_CAP = 1'000'000'000'000;  // far beyond any double
  std::size_t i = t[0] == '-' ? 1 : 0;
  long long magnitude = 0;  // decimal exponent of the first significant digit, plus one
  if (t[i] != '0') {
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      ++magnitude;
    }
  } else if (++i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && t[i] == '0'; ++i) {
      --magnitude;
    }
  }
  i = t.find_first_of("eE", i);
  if (i != std::string_view::npos) {
    ++i;
    const bool negative = t[i] == '-';
    if (t[i] == '-' || t[i] == '+') {
      ++i;
    }
    long long exponent = 0;
    for (; i < t.size(); ++i) {
      exponent = std::min(exponent * 10 + (t[i] - '0'), EXPONENT_CAP);
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude > 0;
}

Scalar bad_number(std::string_view text, bool too_large) {
  return Scalar{
      .kind = Scalar::Kind::BadNumber, .flag = too_large, .text = std::string(text)};
}

// "'NaNe1' is not a valid number"
std::string number_problem(const Scalar& bad) {
  return "'" + bad.text + "' is " +
         (bad.flag ? "too large for a double" : "not a valid number");
}

// A number token as written, read exactly (correctly rounded for reals). Accepts the
// JSON number grammar and the bare tokens NaN, Infinity and -Infinity.
Scalar number_scalar(std::string_view text) {
  if (text == "NaN") {
    return Scalar{.kind = Scalar::Kind::Real,
                  .real = std::numeric_limits<double>::quiet_NaN()};
  }
  if (text == "Infinity" || text == "-Infinity") {
    const double inf = std::numeric_limits<double>::infinity();
    return Scalar{.kind = Scalar::Kind::Real, .real = text[0] == '-' ? -inf : inf};
  }
  const NumberForm form = number_form(text);
  if (form == NumberForm::Invalid) {
    return bad_number(text, false);
  }
  const char* first = text.data();
  const char* last = first + text.size();
  if (form == NumberForm::Integer) {
    long long i = 0;
    if (std::from_chars(first, last, i).ec == std::errc()) {
      return Scalar{.kind = Scalar::Kind::Int, .integer = i};
    }
    std::uint64_t u = 0;
    if (std::from_chars(first, last, u).ec == std::errc()) {
      return Scalar{.kind = Scalar::Kind::BigUint, .big = u};
    }
  }
  double d = 0.0;
  const std::from_chars_result result = std::from_chars(first, last, d);
  if (result.ec == std::errc::result_out_of_range) {
    // Too small rounds to zero; too large has no double.
    if (!above_range(text)) {
      return Scalar{.kind = Scalar::Kind::Real, .real = text[0] == '-' ? -0.0 : 0.0};
    }
    return bad_number(text, true);
  }
  return Scalar{.kind = Scalar::Kind::Real, .real = d};
}

// Conversions: nullopt when the value has the wrong type.
std::optional<long long> to_int(const Scalar& v) {
  if (v.kind == Scalar::Kind::Int) {
    return v.integer;
  }
  if (is_number(v)) {
    // A whole number written as a real (100.0) is accepted.
    const double d = number_of(v);
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 0x1p63) {
      return static_cast<long long>(d);
    }
  }
  return std::nullopt;
}

// A field problem, without the record's name: "missing field 'x'" or "field 'x' must
// be an integer".
std::string missing(std::string_view key) {
  return "missing field '" + std::string(key) + "'";
}

std::string must_be(std::string_view key, std::string_view expected) {
  return "field '" + std::string(key) + "' must be " + std::string(expected);
}

// "field 'w': 'NaNe1' is not a valid number"
std::string invalid_number(std::string_view key, const Scalar& v) {
  return "field '" + std::string(key) + "': " + number_problem(v);
}

// A problem in the n-th entry of a relay chain, kept until its feedthrough closes (the
// message names the feedthrough, whose id may come after its chain).
struct ElementProblem {
  std::size_t index = 0;
  std::string label{};  // the entry's instance name, when it has one
  std::string what{};
};

// Names the record being read, for messages: "feedthroughs[3] (id 'ft_0004')".
std::string record_text(std::string_view list,
                        std::optional<std::size_t> index,
                        std::string_view label_key,
                        std::string_view label) {
  std::string out(list);
  if (index) {
    out += "[" + std::to_string(*index) + "]";
  }
  if (!label.empty()) {
    out += " (" + std::string(label_key) + " '" + std::string(label) + "')";
  }
  return out;
}

struct CheckFailed {
  std::string what{};  // full text after the source name
};

// The fields of one record, by key. Keys not listed are passed over.
template <std::size_t N>
struct FieldSet {
  const std::array<std::string_view, N>* names = nullptr;
  std::array<Scalar, N> values{};

  explicit FieldSet(const std::array<std::string_view, N>& keys) : names(&keys) {}

  int slot_of(std::string_view key) const {
    for (std::size_t i = 0; i < N; ++i) {
      if ((*names)[i] == key) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  void clear() {
    for (Scalar& v : values) {
      v.kind = Scalar::Kind::Absent;
    }
  }

  const Scalar& get(std::string_view key) const {
    return values[static_cast<std::size_t>(slot_of(key))];
  }
  Scalar& get(std::string_view key) {
    return values[static_cast<std::size_t>(slot_of(key))];
  }
};

// Typed reads of collected fields; a problem throws CheckFailed with `prefix` in front.
struct FieldReader {
  std::string prefix{};  // "feedthroughs[3] (id 'ft_0004')"

  [[noreturn]] void fail(const std::string& what) const {
    throw CheckFailed{prefix.empty() ? what : prefix + ": " + what};
  }

  // Fails for a number token that is not valid, whatever the field's type.
  void valid(const Scalar& v, std::string_view key) const {
    if (v.kind == Scalar::Kind::BadNumber) {
      fail(invalid_number(key, v));
    }
  }

  long long int_field(const Scalar& v, std::string_view key) const {
    if (v.kind == Scalar::Kind::Absent) {
      fail(missing(key));
    }
    return as_int(v, key);
  }
  long long as_int(const Scalar& v, std::string_view key) const {
    valid(v, key);
    const std::optional<long long> i = to_int(v);
    if (!i) {
      fail(must_be(key, "an integer"));
    }
    return *i;
  }
  double number_field(const Scalar& v, std::string_view key) const {
    valid(v, key);
    if (v.kind == Scalar::Kind::Absent) {
      fail(missing(key));
    }
    if (!is_number(v)) {
      fail(must_be(key, "a number"));
    }
    return number_of(v);
  }
  // Text fields hand their text over: each record's fields are read once.
  std::string string_field(Scalar& v, std::string_view key) const {
    valid(v, key);
    if (v.kind == Scalar::Kind::Absent) {
      fail(missing(key));
    }
    if (v.kind != Scalar::Kind::String) {
      fail(must_be(key, "a string"));
    }
    return std::move(v.text);
  }
  static bool absent(const Scalar& v) {
    return v.kind == Scalar::Kind::Absent || v.kind == Scalar::Kind::Null;
  }
  long long opt_int(const Scalar& v, std::string_view key, long long fallback = 0) const {
    return absent(v) ? fallback : as_int(v, key);
  }
  std::optional<long long> opt_count(const Scalar& v, std::string_view key) const {
    if (absent(v)) {
      return std::nullopt;
    }
    return as_int(v, key);
  }
  std::optional<double> opt_number(const Scalar& v, std::string_view key) const {
    valid(v, key);
    if (absent(v)) {
      return std::nullopt;
    }
    if (!is_number(v)) {
      fail(must_be(key, "a number"));
    }
    return number_of(v);
  }
  bool opt_bool(const Scalar& v, std::string_view key) const {
    valid(v, key);
    if (absent(v)) {
      return false;
    }
    if (v.kind != Scalar::Kind::Bool) {
      fail(must_be(key, "true or false"));
    }
    return v.flag;
  }
  std::string opt_string(Scalar& v, std::string_view key) const {
    valid(v, key);
    if (absent(v)) {
      return std::string();
    }
    if (v.kind != Scalar::Kind::String) {
      fail(must_be(key, "a string"));
    }
    return std::move(v.text);
  }
  // A list field that must be present: absent, null or not a list fails.
  void require_array(const Scalar& v, std::string_view key) const {
    valid(v, key);
    if (v.kind == Scalar::Kind::Absent) {
      fail(missing(key));
    }
    if (v.kind != Scalar::Kind::Array) {
      fail(must_be(key, "an array"));
    }
  }
  // An optional list or object field: true when it is present and of the right kind.
  bool optional_container(const Scalar& v,
                          std::string_view key,
                          Scalar::Kind kind,
                          std::string_view expected) const {
    valid(v, key);
    if (absent(v)) {
      return false;
    }
    if (v.kind != kind) {
      fail(must_be(key, expected));
    }
    return true;
  }
};

// A point [x, y] as collected: how many elements, and the first two.
struct PointValue {
  std::size_t count = 0;
  Scalar x{};
  Scalar y{};
};

constexpr std::array<std::string_view, 5> DIE_KEYS = {"x0", "y0", "x1", "y1", "units"};
constexpr std::array<std::string_view, 8> CENSUS_KEYS = {
    "n_feedthroughs", "n_stdcells_total", "n_stdcells_combo", "n_stdcells_flop",
    "n_relay_cells",  "n_repeater_flops", "n_relay_combo",    "by_type"};
constexpr std::array<std::string_view, 7> CELL_KEYS = {"inst", "type", "x",   "y",
                                                       "w",    "h",    "flop"};
constexpr std::array<std::string_view, 21> FT_KEYS = {"id",
                                                      "in_pin",
                                                      "out_pin",
                                                      "in_xy",
                                                      "out_xy",
                                                      "entry_side",
                                                      "exit_side",
                                                      "dist_um",
                                                      "close_violation",
                                                      "deviation_pct",
                                                      "dev_violation",
                                                      "ideal_um",
                                                      "actual_um",
                                                      "n_relay_cells",
                                                      "n_relay_combo",
                                                      "n_repeater_flops",
                                                      "n_backtracks",
                                                      "backtrack_wasted_um",
                                                      "backtrack_violation",
                                                      "route_pts",
                                                      "relay_chain"};
constexpr std::array<std::string_view, 4> UNPAIRED_PIN_KEYS = {"pin", "x", "y", "side"};
constexpr std::array<std::string_view, 2> UNPAIRED_KEYS = {"in", "out"};
constexpr std::array<std::string_view, 7> ROOT_KEYS = {
    "die",        "census",       "close_limit_um", "deviation_pct_threshold",
    "components", "feedthroughs", "unpaired_ports"};

// Where the reader stands.
enum class Frame {
  Root,
  Die,
  Census,
  ByType,
  Components,    // the components list
  Feedthroughs,  // the feedthroughs list
  Cell,          // a component or a relay-chain entry
  Feedthrough,
  Point,  // in_xy, out_xy, or one element of route_pts
  RoutePts,
  RelayChain,
  Unpaired,
  UnpairedList,
  UnpairedPin,
  Skip,  // a value of a key that is not read, or a misplaced container
};

class ViewerDataHandler
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ViewerDataHandler> {
 public:
  ViewerDataHandler() = default;

  // The loaded document, or CheckFailed for the first problem in reading order.
  ViewerData finish() {
    if (!root_is_object_) {
      throw CheckFailed{"document: must be a JSON object"};
    }
    check_root();
    return std::move(data_);
  }

  bool Null() { return scalar(Scalar{.kind = Scalar::Kind::Null}); }
  bool Bool(bool b) { return scalar(Scalar{.kind = Scalar::Kind::Bool, .flag = b}); }
  bool Int(int i) { return scalar(Scalar{.kind = Scalar::Kind::Int, .integer = i}); }
  bool Uint(unsigned u) {
    return scalar(Scalar{.kind = Scalar::Kind::Int, .integer = u});
  }
  bool Int64(std::int64_t i) {
    return scalar(Scalar{.kind = Scalar::Kind::Int, .integer = i});
  }
  bool Uint64(std::uint64_t u) {
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) {
      return scalar(
          Scalar{.kind = Scalar::Kind::Int, .integer = static_cast<long long>(u)});
    }
    return scalar(Scalar{.kind = Scalar::Kind::BigUint, .big = u});
  }
  bool Double(double d) { return scalar(Scalar{.kind = Scalar::Kind::Real, .real = d}); }
  // Numbers arrive as their text (the reader's own conversion is not exact) and are
  // read here. A bad token where no field reads it ends the parse at once (the caller
  // reports it with where()).
  bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
    Scalar value = number_scalar(std::string_view(str, length));
    if (value.kind == Scalar::Kind::BadNumber && !read_here()) {
      return false;
    }
    return scalar(std::move(value));
  }

  // The key being read in frames_[depth - 1]: "" for an element of a list.
  std::string current_key(std::size_t depth) const {
    const Frame parent = depth >= 2 ? frames_[depth - 2] : Frame::Root;
    const auto named = [this](const auto& set) {
      return slot_ >= 0 ? std::string((*set.names)[static_cast<std::size_t>(slot_)])
                        : last_key_;
    };
    switch (frames_[depth - 1]) {
      case Frame::Root:
        return named(root_);
      case Frame::Die:
        return named(die_);
      case Frame::Census:
        return named(census_);
      case Frame::ByType:
        return "by_type";
      case Frame::Cell:
        return named(cell_);
      case Frame::Feedthrough:
        return named(ft_);
      case Frame::Point:
        return parent == Frame::RoutePts ? "route_pts" : named(ft_);
      case Frame::RoutePts:
        return "route_pts";
      case Frame::Unpaired:
        return named(unpaired_);
      case Frame::UnpairedPin:
        return named(unpaired_pin_);
      case Frame::Skip:
        return last_key_;
      case Frame::Components:
      case Frame::Feedthroughs:
      case Frame::RelayChain:
      case Frame::UnpairedList:
        break;
    }
    return "";
  }

  // Where the reader stands, for a token the parse stopped at: the record's name, and
  // the field that was being read ("" for an element of a list).
  std::pair<std::string, std::string> where() const {
    std::size_t depth = frames_.size();
    while (depth > 0 && frames_[depth - 1] == Frame::Skip) {
      --depth;
    }
    if (depth == 0) {
      return {"document", ""};
    }
    const std::string key =
        depth < frames_.size() ? last_key_ : current_key(frames_.size());
    const Frame parent = depth >= 2 ? frames_[depth - 2] : Frame::Root;
    const auto feedthrough = [this] {
      return record_text("feedthroughs", index_, "id", label_of(ft_.get("id")));
    };
    switch (frames_[depth - 1]) {
      case Frame::Root:
        return {"document", key};
      case Frame::Die:
        return {"die", key};
      case Frame::Census:
      case Frame::ByType:
        return {"census", key};
      case Frame::Components:
        return {record_text("components", index_, "", ""), key};
      case Frame::Cell:
        if (parent == Frame::RelayChain) {
          return {feedthrough() + " " +
                      record_text("relay_chain", chain_index_, "inst",
                                  label_of(cell_.get("inst"))),
                  key};
        }
        return {record_text("components", index_, "inst", label_of(cell_.get("inst"))),
                key};
      case Frame::Feedthroughs:
        return {record_text("feedthroughs", index_, "", ""), key};
      case Frame::Feedthrough:
      case Frame::Point:
      case Frame::RoutePts:
        return {feedthrough(), key};
      case Frame::RelayChain:
        return {feedthrough() + " " + record_text("relay_chain", chain_index_, "", ""),
                key};
      case Frame::Unpaired:
        return {"unpaired_ports", key};
      case Frame::UnpairedList:
      case Frame::UnpairedPin:
        return {record_text(unpaired_list_name(), unpaired_index_, "", ""), key};
      case Frame::Skip:
        break;
    }
    return {"document", ""};
  }
  bool String(const char* str, rapidjson::SizeType length, bool) {
    return scalar(Scalar{.kind = Scalar::Kind::String, .text = std::string(str, length)});
  }

  bool Key(const char* str, rapidjson::SizeType length, bool) {
    const std::string_view key(str, length);
    switch (frames_.back()) {
      case Frame::Root:
        slot_ = root_.slot_of(key);
        break;
      case Frame::Die:
        slot_ = die_.slot_of(key);
        break;
      case Frame::Census:
        slot_ = census_.slot_of(key);
        break;
      case Frame::ByType:
        by_type_key_.assign(key);
        break;
      case Frame::Cell:
        slot_ = cell_.slot_of(key);
        break;
      case Frame::Feedthrough:
        slot_ = ft_.slot_of(key);
        break;
      case Frame::Unpaired:
        slot_ = unpaired_.slot_of(key);
        break;
      case Frame::UnpairedPin:
        slot_ = unpaired_pin_.slot_of(key);
        break;
      default:
        last_key_.assign(key);
        return true;
    }
    if (slot_ < 0) {
      last_key_.assign(key);  // a key no field reads, named only in messages
    }
    return true;
  }

  bool StartObject() {
    if (frames_.empty()) {
      root_is_object_ = true;
      return push(Frame::Root);
    }
    switch (frames_.back()) {
      case Frame::Root:
        mark(root_, Scalar::Kind::Object);
        if (slot_ == slot(root_, "die")) {
          die_.clear();
          return push(Frame::Die);
        }
        if (slot_ == slot(root_, "census")) {
          census_.clear();
          by_type_.clear();
          by_type_slot_.clear();
          by_type_problem_.reset();
          return push(Frame::Census);
        }
        if (slot_ == slot(root_, "unpaired_ports")) {
          unpaired_.clear();
          unpaired_lists_ = {};
          unpaired_problem_ = {};
          return push(Frame::Unpaired);
        }
        return push(Frame::Skip);
      case Frame::Census:
        mark(census_, Scalar::Kind::Object);
        if (slot_ == slot(census_, "by_type")) {
          by_type_.clear();
          by_type_slot_.clear();
          by_type_problem_.reset();
          return push(Frame::ByType);
        }
        return push(Frame::Skip);
      case Frame::Components:
      case Frame::RelayChain:
        cell_.clear();
        return push(Frame::Cell);
      case Frame::Feedthroughs:
        ft_.clear();
        in_xy_ = {};
        out_xy_ = {};
        route_.clear();
        route_problem_.reset();
        chain_.clear();
        chain_problem_.reset();
        return push(Frame::Feedthrough);
      case Frame::UnpairedList:
        unpaired_pin_.clear();
        return push(Frame::UnpairedPin);
      case Frame::Die:
      case Frame::Cell:
      case Frame::UnpairedPin:
      case Frame::Unpaired:
        mark_current(Scalar::Kind::Object);
        return push(Frame::Skip);
      case Frame::Feedthrough:
        mark(ft_, Scalar::Kind::Object);
        return push(Frame::Skip);
      case Frame::ByType:
        by_type_value(Scalar{.kind = Scalar::Kind::Object});
        return push(Frame::Skip);
      case Frame::Point:
        point_element(Scalar{.kind = Scalar::Kind::Object});
        return push(Frame::Skip);
      case Frame::RoutePts:
        route_point_not_array();
        return push(Frame::Skip);
      case Frame::Skip:
        return push(Frame::Skip);
    }
    return push(Frame::Skip);
  }

  bool EndObject(rapidjson::SizeType) {
    const Frame frame = pop();
    switch (frame) {
      case Frame::Cell:
        end_cell();
        break;
      case Frame::Feedthrough:
        end_feedthrough();
        break;
      case Frame::UnpairedPin:
        end_unpaired_pin();
        break;
      default:
        break;
    }
    if (!frames_.empty()) {
      list_index_advance();
    }
    return true;
  }

  bool StartArray() {
    if (frames_.empty()) {
      return push(Frame::Skip);  // the document is not an object
    }
    switch (frames_.back()) {
      case Frame::Root:
        mark(root_, Scalar::Kind::Array);
        if (slot_ == slot(root_, "components")) {
          data_.components.clear();
          components_problem_.reset();
          index_ = 0;
          return push(Frame::Components);
        }
        if (slot_ == slot(root_, "feedthroughs")) {
          data_.feedthroughs.clear();
          feedthroughs_problem_.reset();
          index_ = 0;
          return push(Frame::Feedthroughs);
        }
        return push(Frame::Skip);
      case Frame::Feedthrough:
        mark(ft_, Scalar::Kind::Array);
        if (slot_ == slot(ft_, "in_xy") || slot_ == slot(ft_, "out_xy")) {
          point_ = {};
          point_target_ = slot_ == slot(ft_, "in_xy") ? &in_xy_ : &out_xy_;
          return push(Frame::Point);
        }
        if (slot_ == slot(ft_, "route_pts")) {
          route_.clear();
          route_problem_.reset();
          return push(Frame::RoutePts);
        }
        if (slot_ == slot(ft_, "relay_chain")) {
          chain_.clear();
          chain_problem_.reset();
          chain_index_ = 0;
          return push(Frame::RelayChain);
        }
        return push(Frame::Skip);
      case Frame::RoutePts:
        point_ = {};
        point_target_ = nullptr;
        return push(Frame::Point);
      case Frame::Unpaired:
        mark(unpaired_, Scalar::Kind::Array);
        if (slot_ >= 0) {
          unpaired_lists_[static_cast<std::size_t>(slot_)].clear();
          unpaired_problem_[static_cast<std::size_t>(slot_)].reset();
          unpaired_side_ = static_cast<std::size_t>(slot_);
          unpaired_index_ = 0;
          return push(Frame::UnpairedList);
        }
        return push(Frame::Skip);
      case Frame::Components:
      case Frame::Feedthroughs:
      case Frame::RelayChain:
      case Frame::UnpairedList:
        not_an_object_element();
        return push(Frame::Skip);
      case Frame::Die:
      case Frame::Census:
      case Frame::Cell:
      case Frame::UnpairedPin:
        mark_current(Scalar::Kind::Array);
        return push(Frame::Skip);
      case Frame::ByType:
        by_type_value(Scalar{.kind = Scalar::Kind::Array});
        return push(Frame::Skip);
      case Frame::Point:
        point_element(Scalar{.kind = Scalar::Kind::Array});
        return push(Frame::Skip);
      case Frame::Skip:
        return push(Frame::Skip);
    }
    return push(Frame::Skip);
  }

  bool EndArray(rapidjson::SizeType) {
    const Frame frame = pop();
    if (frame == Frame::Point) {
      end_point();
    }
    if (!frames_.empty()) {
      list_index_advance();
    }
    return true;
  }

 private:
  template <std::size_t N>
  static int slot(const FieldSet<N>& set, std::string_view key) {
    return set.slot_of(key);
  }

  bool push(Frame frame) {
    if (frame == Frame::Skip && !frames_.empty() && frames_.back() != Frame::Skip) {
      last_key_ = current_key(frames_.size());
    }
    frames_.push_back(frame);
    parent_slots_.push_back(slot_);
    return true;
  }

  // Leaves the innermost frame; the field slot is again the one of the key whose value
  // the frame was, in the frame around it.
  Frame pop() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    slot_ = parent_slots_.back();
    parent_slots_.pop_back();
    return frame;
  }

  // Records the kind of a container value under the current key of `set`.
  template <std::size_t N>
  void mark(FieldSet<N>& set, Scalar::Kind kind) {
    if (slot_ >= 0) {
      set.values[static_cast<std::size_t>(slot_)] = Scalar{.kind = kind};
    }
  }

  void mark_current(Scalar::Kind kind) {
    switch (frames_.back()) {
      case Frame::Die:
        mark(die_, kind);
        break;
      case Frame::Census:
        mark(census_, kind);
        break;
      case Frame::Cell:
        mark(cell_, kind);
        break;
      case Frame::UnpairedPin:
        mark(unpaired_pin_, kind);
        break;
      case Frame::Unpaired:
        mark(unpaired_, kind);
        break;
      default:
        break;
    }
  }

  // A scalar value in the current frame.
  bool scalar(Scalar value) {
    if (frames_.empty()) {
      return true;  // a document that is a bare value: reported by finish()
    }
    switch (frames_.back()) {
      case Frame::Root:
        store(root_, std::move(value));
        break;
      case Frame::Die:
        store(die_, std::move(value));
        break;
      case Frame::Census:
        store(census_, std::move(value));
        break;
      case Frame::ByType:
        by_type_value(std::move(value));
        break;
      case Frame::Cell:
        store(cell_, std::move(value));
        break;
      case Frame::Feedthrough:
        store(ft_, std::move(value));
        break;
      case Frame::Unpaired:
        store(unpaired_, std::move(value));
        break;
      case Frame::UnpairedPin:
        store(unpaired_pin_, std::move(value));
        break;
      case Frame::Point:
        point_element(std::move(value));
        break;
      case Frame::RoutePts:
        route_point_not_array();
        list_index_advance();
        break;
      case Frame::Components:
      case Frame::Feedthroughs:
      case Frame::RelayChain:
      case Frame::UnpairedList:
        not_an_object_element();
        list_index_advance();
        break;
      case Frame::Skip:
        break;
    }
    return true;
  }

  // True when a scalar at this place is kept for a field that is read.
  bool read_here() const {
    if (frames_.empty()) {
      return false;
    }
    switch (frames_.back()) {
      case Frame::Root:
      case Frame::Die:
      case Frame::Census:
      case Frame::Cell:
      case Frame::Feedthrough:
      case Frame::Unpaired:
      case Frame::UnpairedPin:
        return slot_ >= 0;
      case Frame::ByType:
      case Frame::Point:
      case Frame::RoutePts:
      case Frame::Components:
      case Frame::Feedthroughs:
      case Frame::RelayChain:
      case Frame::UnpairedList:
        return true;
      case Frame::Skip:
        return false;
    }
    return false;
  }

  template <std::size_t N>
  void store(FieldSet<N>& set, Scalar value) {
    if (slot_ >= 0) {
      set.values[static_cast<std::size_t>(slot_)] = std::move(value);
    }
  }

  // After an element of a list closes, the next one gets the next index.
  void list_index_advance() {
    switch (frames_.back()) {
      case Frame::Components:
      case Frame::Feedthroughs:
        ++index_;
        break;
      case Frame::RelayChain:
        ++chain_index_;
        break;
      case Frame::UnpairedList:
        ++unpaired_index_;
        break;
      default:
        break;
    }
  }

  void not_an_object_element() {
    constexpr std::string_view what = ": must be an object";
    switch (frames_.back()) {
      case Frame::Components:
        keep_first(components_problem_,
                   record_text("components", index_, "", "") += what);
        break;
      case Frame::Feedthroughs:
        keep_first(feedthroughs_problem_,
                   record_text("feedthroughs", index_, "", "") += what);
        break;
      case Frame::RelayChain:
        if (!chain_problem_) {
          chain_problem_ = ElementProblem{chain_index_, "", "must be an object"};
        }
        break;
      case Frame::UnpairedList:
        keep_first(unpaired_problem_[unpaired_side_],
                   record_text(unpaired_list_name(), unpaired_index_, "", "") += what);
        break;
      default:
        break;
    }
  }

  std::string unpaired_list_name() const {
    return "unpaired_ports." + std::string(UNPAIRED_KEYS[unpaired_side_]);
  }

  static void keep_first(std::optional<std::string>& slot, std::string problem) {
    if (!slot) {
      slot = std::move(problem);
    }
  }

  void by_type_value(Scalar value) {
    if (value.kind == Scalar::Kind::BadNumber) {
      keep_first(by_type_problem_, invalid_number("by_type", value));
      return;
    }
    const std::optional<long long> count = to_int(value);
    if (!count) {
      if (!by_type_problem_) {
        by_type_problem_ = must_be("by_type", "an integer");
      }
      return;
    }
    auto [pos, fresh] = by_type_slot_.try_emplace(by_type_key_, by_type_.size());
    if (fresh) {
      by_type_.emplace_back(by_type_key_, *count);
    } else {
      by_type_[pos->second].second = *count;  // later wins, first place kept
    }
  }

  void point_element(Scalar value) {
    if (point_.count == 0) {
      point_.x = std::move(value);
    } else if (point_.count == 1) {
      point_.y = std::move(value);
    }
    ++point_.count;
  }

  void route_point_not_array() {
    if (!route_problem_) {
      route_problem_ = must_be("route_pts", "an array of two integers");
    }
  }

  // A point array closed: a pin position, or one point of the route.
  void end_point() {
    if (point_target_ != nullptr) {
      *point_target_ = std::move(point_);
      point_target_ = nullptr;
      return;
    }
    if (route_problem_) {
      return;
    }
    if (point_.count != 2) {
      route_problem_ = must_be("route_pts", "an array of two integers");
      return;
    }
    for (const Scalar* v : {&point_.x, &point_.y}) {
      if (v->kind == Scalar::Kind::BadNumber) {
        route_problem_ = invalid_number("route_pts", *v);
        return;
      }
    }
    const std::optional<long long> x = to_int(point_.x);
    const std::optional<long long> y = to_int(point_.y);
    if (!x || !y) {
      route_problem_ = must_be("route_pts", "an integer");
      return;
    }
    route_.push_back({*x, *y});
  }

  static std::string label_of(const Scalar& v) {
    return v.kind == Scalar::Kind::String ? v.text : std::string();
  }

  // Reads a component or relay-chain entry from the collected fields.
  ViewerCell read_cell(const FieldReader& r, bool inst_required) {
    ViewerCell cell;
    Scalar& inst = cell_.get("inst");
    cell.inst = inst_required ? r.string_field(inst, "inst") : r.opt_string(inst, "inst");
    cell.type = r.string_field(cell_.get("type"), "type");
    cell.x = r.int_field(cell_.get("x"), "x");
    cell.y = r.int_field(cell_.get("y"), "y");
    cell.w = r.number_field(cell_.get("w"), "w");
    cell.h = r.number_field(cell_.get("h"), "h");
    cell.flop = r.opt_bool(cell_.get("flop"), "flop");
    return cell;
  }

  void end_cell() {
    const std::string label = label_of(cell_.get("inst"));
    if (frames_.back() == Frame::RelayChain) {
      if (chain_problem_) {
        return;
      }
      try {
        chain_.push_back(read_cell(FieldReader{}, true));
      } catch (const CheckFailed& failed) {
        chain_problem_ = ElementProblem{chain_index_, label, failed.what};
      }
      return;
    }
    if (components_problem_) {
      return;
    }
    try {
      data_.components.push_back(read_cell(
          FieldReader{record_text("components", index_, "inst", label)}, false));
    } catch (const CheckFailed& failed) {
      components_problem_ = failed.what;
    }
  }

  ViewerFeedthrough read_feedthrough(const FieldReader& r) {
    ViewerFeedthrough ft;
    ft.id = r.string_field(ft_.get("id"), "id");
    ft.in_pin = r.string_field(ft_.get("in_pin"), "in_pin");
    ft.out_pin = r.string_field(ft_.get("out_pin"), "out_pin");
    ft.in_xy = read_point(r, ft_.get("in_xy"), in_xy_, "in_xy");
    ft.out_xy = read_point(r, ft_.get("out_xy"), out_xy_, "out_xy");
    ft.entry_side = r.string_field(ft_.get("entry_side"), "entry_side");
    ft.exit_side = r.string_field(ft_.get("exit_side"), "exit_side");
    ft.dist_um = r.opt_number(ft_.get("dist_um"), "dist_um");
    ft.close_violation = r.opt_bool(ft_.get("close_violation"), "close_violation");
    ft.deviation_pct = r.opt_number(ft_.get("deviation_pct"), "deviation_pct");
    ft.dev_violation = r.opt_bool(ft_.get("dev_violation"), "dev_violation");
    ft.ideal_um = r.opt_number(ft_.get("ideal_um"), "ideal_um");
    ft.actual_um = r.opt_number(ft_.get("actual_um"), "actual_um");
    ft.n_relay_cells = r.opt_int(ft_.get("n_relay_cells"), "n_relay_cells");
    ft.n_relay_combo = r.opt_int(ft_.get("n_relay_combo"), "n_relay_combo");
    ft.n_repeater_flops = r.opt_int(ft_.get("n_repeater_flops"), "n_repeater_flops");
    ft.n_backtracks = r.opt_int(ft_.get("n_backtracks"), "n_backtracks");
    ft.backtrack_wasted_um =
        r.opt_number(ft_.get("backtrack_wasted_um"), "backtrack_wasted_um").value_or(0.0);
    ft.backtrack_violation =
        r.opt_bool(ft_.get("backtrack_violation"), "backtrack_violation");
    if (r.optional_container(ft_.get("route_pts"), "route_pts", Scalar::Kind::Array,
                             "an array")) {
      if (route_problem_) {
        r.fail(*route_problem_);
      }
      ft.route_pts = std::move(route_);
    }
    if (r.optional_container(ft_.get("relay_chain"), "relay_chain", Scalar::Kind::Array,
                             "an array")) {
      if (chain_problem_) {
        throw CheckFailed{r.prefix + " " +
                          record_text("relay_chain", chain_problem_->index, "inst",
                                      chain_problem_->label) +
                          ": " + chain_problem_->what};
      }
      ft.relay_chain = std::move(chain_);
    }
    return ft;
  }

  static DbuPoint read_point(const FieldReader& r,
                             const Scalar& field,
                             const PointValue& point,
                             std::string_view key) {
    if (field.kind == Scalar::Kind::Absent) {
      r.fail(missing(key));
    }
    if (field.kind != Scalar::Kind::Array || point.count != 2) {
      r.fail(must_be(key, "an array of two integers"));
    }
    return {r.as_int(point.x, key), r.as_int(point.y, key)};
  }

  void end_feedthrough() {
    if (feedthroughs_problem_) {
      return;
    }
    const FieldReader r{
        record_text("feedthroughs", index_, "id", label_of(ft_.get("id")))};
    try {
      data_.feedthroughs.push_back(read_feedthrough(r));
    } catch (const CheckFailed& failed) {
      feedthroughs_problem_ = failed.what;
    }
  }

  void end_unpaired_pin() {
    std::optional<std::string>& problem = unpaired_problem_[unpaired_side_];
    if (problem) {
      return;
    }
    const FieldReader r{record_text(unpaired_list_name(), unpaired_index_, "", "")};
    try {
      ViewerUnpairedPin pin;
      pin.pin = r.opt_string(unpaired_pin_.get("pin"), "pin");
      pin.x = r.opt_int(unpaired_pin_.get("x"), "x");
      pin.y = r.opt_int(unpaired_pin_.get("y"), "y");
      pin.side = r.opt_string(unpaired_pin_.get("side"), "side");
      unpaired_lists_[unpaired_side_].push_back(std::move(pin));
    } catch (const CheckFailed& failed) {
      problem = failed.what;
    }
  }

  // Checks the whole document in reading order: die, census, limits, components,
  // feedthroughs, unpaired pins.
  void check_root() {
    const FieldReader doc{"document"};
    const Scalar& die = root_.get("die");
    if (die.kind == Scalar::Kind::Absent) {
      doc.fail(missing("die"));
    }
    if (die.kind != Scalar::Kind::Object) {
      doc.fail(must_be("die", "an object"));
    }
    const FieldReader die_reader{"die"};
    data_.die.x0 = die_reader.int_field(die_.get("x0"), "x0");
    data_.die.y0 = die_reader.int_field(die_.get("y0"), "y0");
    data_.die.x1 = die_reader.int_field(die_.get("x1"), "x1");
    data_.die.y1 = die_reader.int_field(die_.get("y1"), "y1");
    data_.die.units = die_reader.opt_int(die_.get("units"), "units");

    if (doc.optional_container(root_.get("census"), "census", Scalar::Kind::Object,
                               "an object")) {
      const FieldReader r{"census"};
      ViewerCensus census;
      census.n_feedthroughs =
          r.opt_count(census_.get("n_feedthroughs"), "n_feedthroughs");
      census.n_stdcells_total =
          r.opt_count(census_.get("n_stdcells_total"), "n_stdcells_total");
      census.n_stdcells_combo =
          r.opt_count(census_.get("n_stdcells_combo"), "n_stdcells_combo");
      census.n_stdcells_flop =
          r.opt_count(census_.get("n_stdcells_flop"), "n_stdcells_flop");
      census.n_relay_cells = r.opt_count(census_.get("n_relay_cells"), "n_relay_cells");
      census.n_repeater_flops =
          r.opt_count(census_.get("n_repeater_flops"), "n_repeater_flops");
      census.n_relay_combo = r.opt_count(census_.get("n_relay_combo"), "n_relay_combo");
      if (r.optional_container(census_.get("by_type"), "by_type", Scalar::Kind::Object,
                               "an object")) {
        if (by_type_problem_) {
          r.fail(*by_type_problem_);
        }
        census.by_type = std::move(by_type_);
      }
      data_.census = std::move(census);
    }
    data_.close_limit_um = doc.opt_number(root_.get("close_limit_um"), "close_limit_um");
    data_.deviation_pct_threshold =
        doc.opt_number(root_.get("deviation_pct_threshold"), "deviation_pct_threshold");

    doc.require_array(root_.get("components"), "components");
    if (components_problem_) {
      throw CheckFailed{*components_problem_};
    }
    doc.require_array(root_.get("feedthroughs"), "feedthroughs");
    if (feedthroughs_problem_) {
      throw CheckFailed{*feedthroughs_problem_};
    }

    if (doc.optional_container(root_.get("unpaired_ports"), "unpaired_ports",
                               Scalar::Kind::Object, "an object")) {
      const FieldReader r{"unpaired_ports"};
      ViewerUnpairedPorts ports;
      for (std::size_t side = 0; side < UNPAIRED_KEYS.size(); ++side) {
        const std::string_view key = UNPAIRED_KEYS[side];
        if (!r.optional_container(unpaired_.get(key), key, Scalar::Kind::Array,
                                  "an array")) {
          continue;
        }
        if (const std::optional<std::string>& problem = unpaired_problem_[side]) {
          throw CheckFailed{*problem};
        }
        (side == 0 ? ports.in : ports.out) = std::move(unpaired_lists_[side]);
      }
      data_.unpaired_ports = std::move(ports);
    }
  }

  ViewerData data_{};
  bool root_is_object_ = false;
  std::vector<Frame> frames_{};
  int slot_ = -1;                    // field slot of the last key in the current record
  std::vector<int> parent_slots_{};  // slot_ of the frame around each frame of frames_

  FieldSet<ROOT_KEYS.size()> root_{ROOT_KEYS};
  FieldSet<DIE_KEYS.size()> die_{DIE_KEYS};
  FieldSet<CENSUS_KEYS.size()> census_{CENSUS_KEYS};
  FieldSet<CELL_KEYS.size()> cell_{CELL_KEYS};
  FieldSet<FT_KEYS.size()> ft_{FT_KEYS};
  FieldSet<UNPAIRED_KEYS.size()> unpaired_{UNPAIRED_KEYS};
  FieldSet<UNPAIRED_PIN_KEYS.size()> unpaired_pin_{UNPAIRED_PIN_KEYS};

  std::string by_type_key_{};
  std::vector<std::pair<std::string, long long>> by_type_{};
  std::unordered_map<std::string, std::size_t> by_type_slot_{};
  std::optional<std::string> by_type_problem_{};

  std::size_t index_ = 0;  // position in components or feedthroughs
  std::optional<std::string> components_problem_{};  // full message
  std::optional<std::string> feedthroughs_problem_{};

  PointValue point_{};
  PointValue* point_target_ = nullptr;  // in_xy_ or out_xy_, or null for a route point
  PointValue in_xy_{};
  PointValue out_xy_{};
  std::vector<DbuPoint> route_{};
  std::optional<std::string> route_problem_{};
  std::vector<ViewerCell> chain_{};
  std::size_t chain_index_ = 0;
  std::optional<ElementProblem> chain_problem_{};

  std::array<std::vector<ViewerUnpairedPin>, 2> unpaired_lists_{};
  std::array<std::optional<std::string>, 2> unpaired_problem_{};
  std::size_t unpaired_side_ = 0;
  std::size_t unpaired_index_ = 0;
  std::string last_key_{};  // the last key that no field slot names (see Key)
};

}  // namespace

long long dbu_per_micron(const ViewerData& data) {
  return data.die.units > 0 ? data.die.units : DEFAULT_DBU_PER_MICRON;
}

namespace {

// The run of characters that may belong to a number token (as far as a reader might
// take one) around `offset`; empty when the text there cannot start a number.
std::string_view token_at(const char* text, std::size_t length, std::size_t offset) {
  const auto in_token = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '.' || c == '+' || c == '-';
  };
  std::size_t begin = std::min(offset, length);
  std::size_t end = begin;
  while (begin > 0 && in_token(text[begin - 1])) {
    --begin;
  }
  while (end < length && in_token(text[end])) {
    ++end;
  }
  const std::string_view token(text + begin, end - begin);
  if (token.empty() ||
      std::string_view("-+.0123456789IN").find(token[0]) == std::string_view::npos) {
    return {};
  }
  return token;
}

// True for the parse errors that a malformed number token can cause.
bool number_error(rapidjson::ParseErrorCode code) {
  switch (code) {
    case rapidjson::kParseErrorValueInvalid:
    case rapidjson::kParseErrorNumberMissFraction:
    case rapidjson::kParseErrorNumberMissExponent:
    case rapidjson::kParseErrorNumberTooBig:
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
    case rapidjson::kParseErrorDocumentRootNotSingular:
    case rapidjson::kParseErrorTermination:  // the handler refused a token
      return true;
    default:
      return false;
  }
}

// Parses `length` bytes at `text`, where `text[length]` is '\0'. The text is decoded
// in place (strings are unescaped over themselves).
ViewerData parse_text(char* text, std::size_t length, std::string_view source_name) {
  // No JSON text holds a NUL byte; the reader would take one for the end of the text.
  if (const void* nul = std::memchr(text, '\0', length)) {
    throw ViewerDataError(std::string(source_name) + ": invalid JSON at offset " +
                          std::to_string(static_cast<const char*>(nul) - text) +
                          ": NUL byte in the text.");
  }
  // Iterative parsing: deep nesting cannot exhaust the stack. Numbers are handed over as
  // their text and read exactly by the handler, so every real reads back as the double
  // that was written. In place: neither strings nor number texts are copied.
  constexpr unsigned FLAGS = rapidjson::kParseNanAndInfFlag |
                             rapidjson::kParseNumbersAsStringsFlag |
                             rapidjson::kParseIterativeFlag | rapidjson::kParseInsituFlag;
  ViewerDataHandler handler;
  rapidjson::Reader reader;
  rapidjson::InsituStringStream input(text);
  const rapidjson::ParseResult result = reader.Parse<FLAGS>(input, handler);
  if (result.IsError()) {
    // A malformed number is named with its record and field, like a field of the
    // wrong type. (The text in front of a number is left as it was: only strings are
    // rewritten in place.)
    const std::string_view text_there = number_error(result.Code())
                                            ? token_at(text, length, result.Offset())
                                            : std::string_view();
    const Scalar token = text_there.empty() ? Scalar{} : number_scalar(text_there);
    if (token.kind == Scalar::Kind::BadNumber) {
      const auto [record, key] = handler.where();
      throw ViewerDataError(
          std::string(source_name) + ": " + record + ": " +
          (key.empty() ? number_problem(token) : invalid_number(key, token)));
    }
    throw ViewerDataError(std::string(source_name) + ": invalid JSON at offset " +
                          std::to_string(result.Offset()) + ": " +
                          rapidjson::GetParseError_En(result.Code()));
  }
  try {
    return handler.finish();
  } catch (const CheckFailed& failed) {
    throw ViewerDataError(std::string(source_name) + ": " + failed.what);
  }
}

}  // namespace

ViewerData detail::parse_viewer_data_general(std::string_view json_text,
                                             std::string_view source_name) {
  std::string text(json_text);
  return parse_text(text.data(), text.size(), source_name);
}

ViewerData parse_viewer_data(std::string_view json_text, std::string_view source_name) {
  if (std::optional<ViewerData> data =
          detail::read_written_layout(json_text, detail::viewer_load_threads())) {
    return std::move(*data);
  }
  return detail::parse_viewer_data_general(json_text, source_name);
}

// ---- Writing ----

void write_census_member(JsonWriter& w, const ViewerCensus& c) {
  w.key("census");
  w.begin_object();
  for (const auto& [key, count] : detail::census_counts(c)) {
    if (*count) {
      w.key(key);
      w.value(**count);
    }
  }
  w.key("by_type");
  w.begin_object();
  for (const auto& [type, count] : c.by_type) {
    w.key(type);
    w.value(count);
  }
  w.end_object();
  w.end_object();
}

using namespace std::string_view_literals;

struct ViewerDataWriter::State {
  // The JSON texts of a cell type's footprint, formatted once per type.
  struct TypeText {
    double w = 0.0;
    double h = 0.0;
    std::string quoted_type{};
    std::string w_text{};
    std::string h_text{};
  };

  explicit State(std::string& out) : out(out), w(out, 0) {}

  // The texts of `cell`'s type and footprint: cached while a type keeps its footprint.
  const TypeText& type_text(const ViewerCell& cell) {
    // Designs use few cell types, often interleaved: the types met most recently are
    // compared before the map is searched.
    for (const std::size_t i : recent) {
      if (i != npos && types.entry(i).first == cell.type) {
        const TypeText& t = types.entry(i).second;
        if (t.w == cell.w && t.h == cell.h)
          return t;
      }
    }
    std::size_t last = types.position(cell.type);
    std::copy_backward(recent.begin(), recent.end() - 1, recent.end());
    if (last == npos) {
      last = types.size();
      TypeText t;
      append_json_string(t.quoted_type, cell.type);
      types.insert_or_assign(cell.type, std::move(t));
    }
    recent.front() = last;
    TypeText& t = (types.begin() + static_cast<std::ptrdiff_t>(last))->second;
    if (t.w_text.empty() || t.w != cell.w || t.h != cell.h) {
      t.w = cell.w;
      t.h = cell.h;
      t.w_text.clear();
      t.h_text.clear();
      append_real(t.w_text, cell.w);
      append_real(t.h_text, cell.h);
    }
    return t;
  }

  static void append_real(std::string& text, double value) {
    append_json_real(text, value);
  }

  // The records of the two long lists are written with the emitter's primitives in the
  // writer's one-line layout: no bookkeeping per member.
  void separator(bool& first) {
    if (!first)
      out += ", "sv;
    first = false;
  }
  void point(const DbuPoint& p) {
    out += '[';
    append_json_int(out, p.x);
    out += ", "sv;
    append_json_int(out, p.y);
    out += ']';
  }
  void optional_real(const std::optional<double>& value) {
    if (value) {
      append_json_real(out, *value);
    } else {
      out += "null"sv;
    }
  }
  void flag(bool value) { out += value ? "true"sv : "false"sv; }
  // {"inst": .., "type": .., "flop": .., "x": .., "y": .., "w": .., "h": ..}
  void relay_cell(const ViewerCell& c) {
    const TypeText& t = type_text(c);
    out += "{\"inst\": "sv;
    append_json_string(out, c.inst);
    out += ", \"type\": "sv;
    out += t.quoted_type;
    out += c.flop ? ", \"flop\": true, \"x\": "sv : ", \"flop\": false, \"x\": "sv;
    append_json_int(out, c.x);
    out += ", \"y\": "sv;
    append_json_int(out, c.y);
    out += ", \"w\": "sv;
    out += t.w_text;
    out += ", \"h\": "sv;
    out += t.h_text;
    out += '}';
  }
  void unpaired(std::string_view key, const std::vector<ViewerUnpairedPin>& pins) {
    w.key(key);
    w.begin_array();
    for (const ViewerUnpairedPin& pin : pins) {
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

  std::string& out;
  JsonWriter w;
  static constexpr std::size_t npos = OrderedMap<std::string, TypeText>::npos;
  OrderedMap<std::string, TypeText> types{};
  std::array<std::size_t, 4> recent{npos, npos, npos, npos};
  bool first_in_list = true;
};

ViewerDataWriter::ViewerDataWriter(std::string& out)
    : state_(std::make_unique<State>(out)) {}

ViewerDataWriter::~ViewerDataWriter() = default;

void ViewerDataWriter::begin(const ViewerData& head) {
  JsonWriter& w = state_->w;
  w.begin_object();
  w.key("die");
  w.begin_object();
  w.key("x0");
  w.value(head.die.x0);
  w.key("y0");
  w.value(head.die.y0);
  w.key("x1");
  w.value(head.die.x1);
  w.key("y1");
  w.value(head.die.y1);
  w.key("units");
  w.value(head.die.units);
  w.end_object();
  if (head.census)
    write_census_member(w, *head.census);
  if (head.close_limit_um) {
    w.key("close_limit_um");
    w.value(*head.close_limit_um);
  }
  if (head.deviation_pct_threshold) {
    w.key("deviation_pct_threshold");
    w.value(*head.deviation_pct_threshold);
  }
  w.key("components");
  w.begin_array();
  state_->first_in_list = true;
}

void ViewerDataWriter::component(const ViewerCell& c) {
  State& s = *state_;
  const State::TypeText& t = s.type_text(c);
  std::string& out = s.out;
  s.separator(s.first_in_list);
  out += "{\"inst\": "sv;
  append_json_string(out, c.inst);
  out += ", \"x\": "sv;
  append_json_int(out, c.x);
  out += ", \"y\": "sv;
  append_json_int(out, c.y);
  out += ", \"type\": "sv;
  out += t.quoted_type;
  out += ", \"w\": "sv;
  out += t.w_text;
  out += ", \"h\": "sv;
  out += t.h_text;
  out += c.flop ? ", \"flop\": true}"sv : ", \"flop\": false}"sv;
}

void ViewerDataWriter::begin_feedthroughs() {
  state_->w.end_array();
  state_->w.key("feedthroughs");
  state_->w.begin_array();
  state_->first_in_list = true;
}

void ViewerDataWriter::feedthrough(const ViewerFeedthrough& ft) {
  State& s = *state_;
  std::string& out = s.out;
  s.separator(s.first_in_list);
  out += "{\"id\": "sv;
  append_json_string(out, ft.id);
  out += ", \"in_pin\": "sv;
  append_json_string(out, ft.in_pin);
  out += ", \"out_pin\": "sv;
  append_json_string(out, ft.out_pin);
  out += ", \"in_xy\": "sv;
  s.point(ft.in_xy);
  out += ", \"out_xy\": "sv;
  s.point(ft.out_xy);
  out += ", \"entry_side\": "sv;
  append_json_string(out, ft.entry_side);
  out += ", \"exit_side\": "sv;
  append_json_string(out, ft.exit_side);
  out += ", \"dist_um\": "sv;
  s.optional_real(ft.dist_um);
  out += ", \"close_violation\": "sv;
  s.flag(ft.close_violation);
  out += ", \"deviation_pct\": "sv;
  s.optional_real(ft.deviation_pct);
  out += ", \"dev_violation\": "sv;
  s.flag(ft.dev_violation);
  out += ", \"ideal_um\": "sv;
  s.optional_real(ft.ideal_um);
  out += ", \"actual_um\": "sv;
  s.optional_real(ft.actual_um);
  out += ", \"n_relay_cells\": "sv;
  append_json_int(out, ft.n_relay_cells);
  out += ", \"n_relay_combo\": "sv;
  append_json_int(out, ft.n_relay_combo);
  out += ", \"n_repeater_flops\": "sv;
  append_json_int(out, ft.n_repeater_flops);
  out += ", \"n_backtracks\": "sv;
  append_json_int(out, ft.n_backtracks);
  out += ", \"backtrack_wasted_um\": "sv;
  append_json_real(out, ft.backtrack_wasted_um);
  out += ", \"backtrack_violation\": "sv;
  s.flag(ft.backtrack_violation);
  out += ", \"route_pts\": ["sv;
  bool first = true;
  for (const DbuPoint& p : ft.route_pts) {
    s.separator(first);
    s.point(p);
  }
  out += "], \"relay_chain\": ["sv;
  first = true;
  for (const ViewerCell& c : ft.relay_chain) {
    s.separator(first);
    s.relay_cell(c);
  }
  out += "]}"sv;
}

void ViewerDataWriter::end(const std::optional<ViewerUnpairedPorts>& unpaired_ports) {
  JsonWriter& w = state_->w;
  w.end_array();
  if (unpaired_ports) {
    w.key("unpaired_ports");
    w.begin_object();
    state_->unpaired("in", unpaired_ports->in);
    state_->unpaired("out", unpaired_ports->out);
    w.end_object();
  }
  w.end_object();
}

std::string viewer_data_json(const ViewerData& data) {
  std::string out;
  ViewerDataWriter writer(out);
  writer.begin(data);
  for (const ViewerCell& c : data.components) writer.component(c);
  writer.begin_feedthroughs();
  for (const ViewerFeedthrough& ft : data.feedthroughs) writer.feedthrough(ft);
  writer.end(data.unpaired_ports);
  return out;
}

ViewerData load_viewer_data_file(const std::string& path) {
  // Mapped, not copied into fresh memory; a file cut short meanwhile is an error of its
  // own, not a crash.
  CheckedMapping file;
  if (file.read(path))
    throw ViewerDataError(path + ": cannot read file");
  return file.parse<ViewerDataError>(path, [&](LargeText& text) {
    const std::size_t length = text.size();
    if (std::optional<ViewerData> data = detail::read_written_layout(
            std::string_view(text.data(), length), detail::viewer_load_threads())) {
      return std::move(*data);
    }
    text.push_back('\0');  // the general reader decodes in place up to a final NUL
    return parse_text(text.data(), length, path);
  });
}

}  // namespace tavrin
