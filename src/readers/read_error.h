#pragma once

#include <stdexcept>

namespace tavrin {

// The one failure kind of every reader: the file cannot be read, or its text lacks a
// structure the reader needs. what() starts with the path as passed in ("{path}: ...").
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tavrin
