/*
 * Turns attribute values into text and looks them up by key in a record.
 */
#include "viewer/attr_value.h"

#include "common/json_writer.h"

namespace tavrin {

namespace {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

std::string format_attr_value(const AttrValue& value) {
  // std::visit calls the lambda whose parameter type matches the alternative held, so a bool
  // prints as a word, not as 1 or 0.
  return std::visit(Overloaded{
                        [](bool flag) { return std::string(flag ? "True" : "False"); },
                        [](long long number) { return std::to_string(number); },
                        [](double number) { return py_float_repr(number); },
                        [](const std::string& text) { return text; },
                    },
                    value);
}

// Scans in order, so the first of duplicate keys wins. The pointer refers into `record` and is
// valid only while that stays alive and unmodified.
const AttrValue* find_attr(const AttrRecord& record, std::string_view key) {
  for (const auto& [name, value] : record) {
    if (name == key) {
      return &value;
    }
  }
  return nullptr;
}

}  // namespace tavrin
