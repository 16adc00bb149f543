#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Shortest text that reads back to the same double, laid out as a Python float repr:
// "12.0", "0.125", "1e-05", "1.5e+16", "inf", "-inf", "nan".
std::string py_float_repr(double value);

// Appends py_float_repr(value) of a finite value without allocating.
void append_py_float_repr(std::string& out, double value);

// `text` as a JSON string literal with quotes; every character outside ASCII is written
// as \uXXXX (surrogate pairs above U+FFFF). Bytes that are not valid UTF-8 are written
// as \ufffd.
std::string json_quote(std::string_view text);

// Appends json_quote(text); plain ASCII text is appended without allocating.
void append_json_string(std::string& out, std::string_view text);
// Appends an integer as JSON.
void append_json_int(std::string& out, long long value);
__extension__ void append_json_int(std::string& out, __int128 value);
// Appends a real as JsonWriter writes it (py_float_repr; Infinity, -Infinity, NaN).
void append_json_real(std::string& out, double value);

// Streams JSON into a string. indent 0 writes one line with ", " and ": " separators;
// indent N writes one member per line, N blanks per level, "," at line ends and ": "
// after keys. Empty containers are written "[]" and "{}". Reals use py_float_repr, with
// infinities written Infinity / -Infinity and NaN as NaN. No final line end. Writing a
// value allocates nothing beyond the growth of `out`, so one writer serves reports of a
// million records.
class JsonWriter {
 public:
  JsonWriter(std::string& out, int indent);
  // A writer that goes on inside `open` containers of a document written elsewhere, the
  // outer ones holding members already and the innermost one too when `members` is
  // set: for writing the parts of one document one by one (on several threads, say) and
  // joining them.
  JsonWriter(std::string& out, int indent, std::size_t open, bool members);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void value(std::string_view text);
  void value(const char* text);
  void value(const std::string& text);
  void value(long long number);
  __extension__ void value(__int128 number);
  void value(int number);
  void value(std::size_t number);
  void value(double number);
  void value(bool flag);
  void null();
  // A value already written as JSON text (a cached number or string literal).
  void raw_value(std::string_view json);
  // Starts a value that the caller writes as JSON text itself: writes what goes before
  // it (separator, line end, indentation) and returns the text to append it to. For
  // records of a fixed shape written millions of times.
  std::string& begin_raw_value();

 private:
  void before_value();
  void newline();

  std::string& out_;
  int indent_ = 0;
  std::vector<int> counts_{};  // members written so far, per open container
  bool after_key_ = false;
};

}  // namespace tavrin
