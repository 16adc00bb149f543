/*
 * Builds a Library cell by cell from the fields a reader hands over. begin_cell starts an empty
 * cell, add_pin and set_state_group fill it in either order, and end_cell stores it in the
 * library. The relay from data pin to outputs is worked out in end_cell, because it looks up pins
 * that may come after the state group. finish hands over the library once the last cell has ended.
 */
#include "readers/liberty_builder.h"

#include <cstddef>
#include <utility>

#include "common/text.h"
#include "readers/read_error.h"

namespace tavrin {

namespace {

std::optional<std::string> copy(std::optional<std::string_view> text) {
  if (text)
    return std::string(*text);
  return std::nullopt;
}

// `lower` must already be lower case, since just `text` is folded; the folding is ASCII and
// ignores the locale.
bool ascii_equal_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i])
      return false;
  }
  return true;
}

// A function or data expression that is one name, possibly inverted: "!D", "(D)",
// "D'" and "!(IQ)" qualify; "D&E" does not. Returns the name and whether it is
// inverted.
std::optional<std::pair<std::string_view, bool>> single_literal(std::string_view text) {
  bool inverted = false;
  text = trim_space(text);
  // Peels one layer per turn, and each inversion flips the flag, so "!(D')" goes to "(D')", "D'"
  // and "D" and ends not inverted. Parentheses are not paired up: "(A)&(B)" becomes "A)&(B", which
  // the word check below rejects.
  while (!text.empty()) {
    if (text.front() == '!') {
      inverted = !inverted;
      text = trim_space(text.substr(1));
    } else if (text.back() == '\'') {
      inverted = !inverted;
      text = trim_space(text.substr(0, text.size() - 1));
    } else if (text.front() == '(' && text.back() == ')') {
      text = trim_space(text.substr(1, text.size() - 2));
    } else {
      break;
    }
  }
  // A leading digit rules out the constants "0" and "1".
  if (text.empty() || is_digit_char(text.front()))
    return std::nullopt;
  for (const char c : text) {
    if (!is_word_char(c))
      return std::nullopt;
  }
  return std::make_pair(text, inverted);
}

// How the cell's state group relays its data, once all its pins are known.
StateRelay state_relay(const LibStateFields& state, const LibCell& cell) {
  StateRelay relay{.group = std::string(state.group), .clock = copy(state.clock)};
  bool data_inverted = false;
  // Unless the data is a single literal naming an input pin, data_in stays unset and the outputs'
  // inversion is relative to the stored state alone.
  if (state.data) {
    if (const auto literal = single_literal(*state.data)) {
      const LibPin* pin = cell.pins.find(std::string(literal->first));
      if (pin != nullptr && pin->direction == "input") {
        relay.data_in = pin->name;
        data_inverted = literal->second;
      }
    }
  }
  for (const auto& [name, pin] : cell.pins) {
    if (pin.direction != "output" || !pin.function)
      continue;
    const auto literal = single_literal(*pin.function);
    if (!literal)
      continue;
    // Inversions cancel in pairs: with data "!D" and function "IQN", the second state name, the
    // output is not inverting.
    for (std::size_t i = 0; i < state.state_names.size() && i < 2; ++i) {
      if (state.state_names[i] == literal->first) {
        // The first state name holds the data; the second its inversion.
        relay.outputs.push_back(
            {.pin = name, .inverting = (data_inverted != literal->second) != (i == 1)});
        break;
      }
    }
  }
  return relay;
}

}  // namespace

void LibertyBuilder::begin_cell(std::string_view name) {
  cell_ = LibCell{.name = std::string(name)};
  state_.reset();
}

void LibertyBuilder::add_pin(std::string_view name, const LibPinFields& fields) {
  // The `clock` attribute reads "true" in any letter case.
  const bool is_clock = fields.clock && ascii_equal_ignoring_case(*fields.clock, "true");
  cell_.pins.insert_or_assign(std::string(name),
                              LibPin{.name = std::string(name),
                                     .direction = copy(fields.direction),
                                     .function = copy(fields.function),
                                     .is_clock = is_clock,
                                     .width = fields.width,
                                     .three_state = copy(fields.three_state)});
}

void LibertyBuilder::set_state_group(const LibStateFields& state) {
  // Kept until end_cell for the relay; a later group in the same cell replaces it.
  state_ = state;
  if (state.group == "ff") {
    FfRecord ff{.next_state = copy(state.data), .clocked_on = copy(state.clock)};
    ff.state_names.reserve(state.state_names.size());
    for (const std::string_view name : state.state_names)
      ff.state_names.emplace_back(name);
    cell_.ff = std::move(ff);
  }
}

void LibertyBuilder::end_cell() {
  if (state_)
    cell_.state = state_relay(*state_, cell_);
  state_.reset();
  // The key is copied first because the cell, name included, is moved in the same call. A repeated
  // cell name replaces the earlier cell.
  std::string name = cell_.name;
  lib_.cells.insert_or_assign(std::move(name), std::move(cell_));
  cell_ = LibCell{};
}

Library LibertyBuilder::finish() {
  if (lib_.cells.empty())
    throw ReadError(path_ + ": library '" + lib_.name + "' declares no cells");
  // Moves the library out, so the builder is not to be finished twice.
  return std::move(lib_);
}

}  // namespace tavrin
