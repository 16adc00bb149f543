#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "readers/netlist_model.h"

namespace tavrin {

// The pins of the instances of one module, kept one instance after another in one pooled
// block that each instance views (PinConnections::view). Both netlist readers add pins
// only through here, so the rule for a pin named twice is applied once: it keeps its
// first position and takes the later value.
class PinPool {
 public:
  // An instance with at most this many distinct pins is searched linearly; a larger one
  // gets an index, so an instance of n pins costs O(n) however large it is.
  static constexpr std::size_t SMALL_PIN_COUNT = 16;

  // Pools into `pins`, which the caller owns (and may hand on once the module is read).
  explicit PinPool(std::vector<PinConnection>& pins) : pins_(pins) {}

  // Starts the pins of the next instance.
  void start_instance() {
    first_ = pins_.size();
    if (!index_.empty())
      index_.clear();
  }
  // Where the current instance's pins begin in the pool, and how many it has.
  std::size_t first() const { return first_; }
  std::size_t count() const { return pins_.size() - first_; }

  // Adds `pin` to the current instance, or gives a pin it already has the new value.
  void add(std::string_view pin, ConnValue value) {
    if (count() < SMALL_PIN_COUNT) {
      for (std::size_t i = first_; i < pins_.size(); ++i) {
        if (same_pin(pins_[i].pin(), pin)) {
          pins_[i].value() = std::move(value);
          return;
        }
      }
    } else {
      if (index_.empty()) {
        for (std::size_t i = first_; i < pins_.size(); ++i)
          index_.emplace(pins_[i].pin(), i);
      }
      const auto [it, added] = index_.emplace(pin, pins_.size());
      if (!added) {
        pins_[it->second].value() = std::move(value);
        return;
      }
    }
    pins_.emplace_back(pin, std::move(value));
  }

 private:
  // Pin names are shared copies (a recurring name is usually the same characters), and
  // the pins of an instance mostly differ in their first character.
  static bool same_pin(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           (a.data() == b.data() || (!a.empty() && a[0] == b[0] && a == b));
  }

  std::vector<PinConnection>& pins_;
  std::size_t first_ = 0;
  std::unordered_map<std::string_view, std::size_t> index_{};
};

}  // namespace tavrin
