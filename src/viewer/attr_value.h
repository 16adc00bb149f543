#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin {

// One attribute value of a design object: a truth value, an integer (counts, hop
// indexes), a real (lengths and percentages, already rounded) or text.
using AttrValue = std::variant<bool, long long, double, std::string>;

// An attribute record: (key, value) pairs in their fixed display order.
using AttrRecord = std::vector<std::pair<std::string, AttrValue>>;

// The one text form of an attribute value: "True"/"False"; an integer in decimal; a
// real in its shortest form that reads back to the same double, always with a fraction
// or an exponent ("12.0", "0.125", "inf"); text unchanged.
std::string format_attr_value(const AttrValue& value);

// The value stored under `key`, or nullptr when the record has no such key.
const AttrValue* find_attr(const AttrRecord& record, std::string_view key);

}  // namespace tavrin
