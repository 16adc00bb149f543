/*
 * Builds JSON text by appending to a string the caller owns. JsonWriter keeps one item count per
 * open container in counts_; the depth of that stack gives the indentation and its last count
 * decides whether a comma is due. Values pass through before_value(), which writes the separator
 * unless a key has just been written, and the append functions then write the value itself.
 * Strings are tested for plain ASCII first and escaped only when the test fails. Calls must nest:
 * each begin has its matching end, and inside an object key() comes before each value.
 */
#include "common/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrin {
namespace {

// Decimal point position above which, or at or below this, the repr switches to
// exponent form (value = 0.DIGITS x 10^point).
constexpr int REPR_MAX_POINT = 16;
constexpr int REPR_MIN_POINT = -4;

void append_u_escape(std::string& out, unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", code);
  out += buf;
}

// Decodes one UTF-8 sequence at text[i]; returns the code point and advances i, or
// returns U+FFFD and advances one byte when the sequence is not valid.
unsigned decode_utf8(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  int length = 0;
  unsigned code = 0;
  unsigned minimum = 0;
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF, so
  // both fall to the invalid branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1FU;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0FU;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07U;
    minimum = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A failed sequence uses up just its lead byte, so a valid character that follows a cut-off one
  // is still decoded.
  if (i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xC0U) != 0x80U) {
      ++i;
      return 0xFFFD;
    }
    code = (code << 6) | (next & 0x3FU);
  }
  // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates are not
  // characters in UTF-8 either.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return code;
}

}  // namespace

// Needs a finite value: the digit loop below stops at the 'e', which the text of an infinity or a
// NaN does not have. Without a precision, to_chars gives the fewest digits that read back as the
// same double, at most 17, so the small buffers are enough.
void append_py_float_repr(std::string& out, double value) {
  char sci[40];
  const auto result =
      std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const char* p = sci;
  char buf[48];
  char* o = buf;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  char digits[24];
  int n_digits = 0;
  // Splits the text into bare digits and an exponent: 1234.5 arrives as "1.2345e+03", giving
  // digits 12345, exponent 3 and point 4.
  for (; *p != 'e'; ++p) {
    if (*p != '.')
      digits[n_digits++] = *p;
  }
  ++p;
  const bool negative_exponent = *p == '-';
  ++p;
  int exponent = 0;
  for (; p < result.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  if (negative_exponent)
    exponent = -exponent;
  const int point = exponent + 1;
  // 1e15 has point 16 and is written out in full, 1e16 has point 17 and becomes "1e+16"; 0.0001
  // has point -3 and stays, 0.00001 has point -4 and becomes "1e-05".
  if (point > REPR_MIN_POINT && point <= REPR_MAX_POINT) {
    if (point <= 0) {
      *o++ = '0';
      *o++ = '.';
      // 0.00012 has digits 12 and point -3, so three zeros go between "0." and the digits.
      for (int i = 0; i < -point; ++i) *o++ = '0';
      for (int i = 0; i < n_digits; ++i) *o++ = digits[i];
    } else if (point >= n_digits) {
      // 100 has the single digit 1 and point 3: two zeros fill it up, and the ".0" keeps it
      // recognisable as a real number.
      for (int i = 0; i < n_digits; ++i) *o++ = digits[i];
      for (int i = n_digits; i < point; ++i) *o++ = '0';
      *o++ = '.';
      *o++ = '0';
    } else {
      for (int i = 0; i < point; ++i) *o++ = digits[i];
      *o++ = '.';
      for (int i = point; i < n_digits; ++i) *o++ = digits[i];
    }
  } else {
    *o++ = digits[0];
    if (n_digits > 1) {
      *o++ = '.';
      for (int i = 1; i < n_digits; ++i) *o++ = digits[i];
    }
    *o++ = 'e';
    *o++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits, and to_chars does not pad integers.
    if (magnitude < 10)
      *o++ = '0';
    o = std::to_chars(o, buf + sizeof buf, magnitude).ptr;
  }
  out.append(buf, o);
}

std::string py_float_repr(double value) {
  if (std::isnan(value)) {
    return "nan";
  }
  if (std::isinf(value)) {
    return value > 0 ? "inf" : "-inf";
  }
  std::string out;
  append_py_float_repr(out, value);
  return out;
}

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          if (c < 0x20) {
            append_u_escape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      continue;
    }
    const unsigned code = decode_utf8(text, i);
    if (code >= 0x10000) {
      const unsigned v = code - 0x10000;
      append_u_escape(out, 0xD800 + (v >> 10));
      append_u_escape(out, 0xDC00 + (v & 0x3FFU));
    } else {
      append_u_escape(out, code);
    }
  }
  out += '"';
  return out;
}

namespace {

// Whether any byte of `word` is below 0x20, at or above 0x80, or is '"' or '\\': the
// usual test for a zero byte, after subtracting or after an exclusive or.
bool may_need_escape(std::uint64_t word) {
  constexpr std::uint64_t ONES = 0x0101010101010101ULL;
  constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t w) { return (w - ONES) & ~w; };
  // A byte below 0x20 wraps and sets its high bit (0x1F becomes 0xFF), while 0x20 to 0x7F give 0
  // to 0x5F. A borrow into the next byte starts only at a byte below 0x20, when the answer is
  // already true, so it cannot cause a false alarm.
  const std::uint64_t below_space = word - ONES * 0x20;
  return ((below_space | has_zero(word ^ (ONES * '"')) | has_zero(word ^ (ONES * '\\')) |
           word) &
          HIGHS) != 0;
}

// Why eight bytes at a time: the reports of a large netlist hold hundreds of megabytes
// of names and messages, nearly all plain ASCII, and this test runs over all of them.
bool is_plain_json(std::string_view text) {
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    // Copied rather than read through a cast pointer, as the text may start at any alignment.
    std::memcpy(&word, text.data() + i, sizeof word);
    if (may_need_escape(word))
      break;
  }
  // Handles the last bytes short of a word, and also a word that failed the test, which is gone
  // through again from its first byte.
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
      return false;
  }
  return true;
}

// Short texts are assembled on the stack and appended in one go.
constexpr std::size_t SHORT_TEXT = 96;

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (!is_plain_json(text)) {
    out += json_quote(text);
  } else {
    // Three appends: assembling the text on the stack first and appending it in one
    // go was measured slower (the copy out reads back what was just stored in pieces).
    out += '"';
    out += text;
    out += '"';
  }
}

void append_json_int(std::string& out, long long value) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

void append_json_int(std::string& out, __int128 value) {
  // Forty digits hold any 128-bit value.
  char buf[48];
  char* end = buf + sizeof buf;
  char* p = end;
  // Negated as unsigned, because the magnitude of the lowest value, 2^127, does not fit the signed
  // type.
  unsigned __int128 magnitude = value < 0 ? -static_cast<unsigned __int128>(value)
                                          : static_cast<unsigned __int128>(value);
  // The digits come out last first, so the buffer is filled from its end; the body runs once even
  // for zero, which gives "0".
  do {
    *--p = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0)
    *--p = '-';
  out.append(p, end);
}

// NaN, Infinity and -Infinity are not part of standard JSON, so whatever reads the text must
// accept them as an extension.
void append_json_real(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "Infinity" : "-Infinity";
  } else {
    append_py_float_repr(out, value);
  }
}

JsonWriter::JsonWriter(std::string& out, int indent) : out_(out), indent_(indent) {}

// Continues text that already has `open` containers open, writing nothing itself. The outer ones
// count as non-empty since each holds the next; `members` tells whether the innermost has items,
// and so whether the next one needs a comma.
JsonWriter::JsonWriter(std::string& out, int indent, std::size_t open, bool members)
    : out_(out), indent_(indent), counts_(open, 1) {
  if (open > 0 && !members)
    counts_.back() = 0;
}

void JsonWriter::newline() {
  const std::size_t depth = static_cast<std::size_t>(indent_) * counts_.size();
  const std::size_t at = out_.size();
  // Grows the string once, filled with spaces, and then turns the first of them into the line
  // break.
  out_.resize(at + 1 + depth, ' ');
  out_[at] = '\n';
}

void JsonWriter::before_value() {
  // The key already wrote the separator and counted the member, so its value adds neither.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) {
    return;
  }
  if (counts_.back() > 0) {
    out_ += indent_ > 0 ? "," : ", ";
  }
  ++counts_.back();
  if (indent_ > 0) {
    newline();
  }
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  counts_.push_back(0);
}

void JsonWriter::end_object() {
  const int count = counts_.back();
  // Popped before newline(), so that the closing bracket is indented one level less than the
  // items. An empty container closes on the same line, as "{}".
  counts_.pop_back();
  if (count > 0 && indent_ > 0) {
    newline();
  }
  out_ += '}';
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  counts_.push_back(0);
}

void JsonWriter::end_array() {
  end_object();
  // Closing is the same for both kinds but for the bracket, which is replaced here. The kind of a
  // container is not recorded, so the caller must pick the matching end.
  out_.back() = ']';
}

void JsonWriter::key(std::string_view name) {
  // The common case, a plain name inside an object: separator, line break and
  // indentation, the name and the colon in one append.
  constexpr std::size_t MAX_INDENT = 64;
  const std::size_t depth = static_cast<std::size_t>(indent_) * counts_.size();
  // These limits keep the text within buf: besides name and indentation it takes at most six
  // characters (comma, line break or space, two quotes, colon, space). The output must stay the
  // same as that of the slower path below.
  if (!after_key_ && !counts_.empty() && depth <= MAX_INDENT &&
      name.size() <= SHORT_TEXT && is_plain_json(name)) {
    char buf[SHORT_TEXT + MAX_INDENT + 8];
    char* p = buf;
    // Stands in for before_value(), so the member has to be counted here.
    if (counts_.back()++ > 0) {
      *p++ = ',';
      if (indent_ == 0)
        *p++ = ' ';
    }
    if (indent_ > 0) {
      *p++ = '\n';
      std::memset(p, ' ', depth);
      p += depth;
    }
    *p++ = '"';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    *p++ = ' ';
    out_.append(buf, static_cast<std::size_t>(p - buf));
    after_key_ = true;
    return;
  }
  before_value();
  append_json_string(out_, name);
  out_ += ": ";
  after_key_ = true;
}

void JsonWriter::value(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

// Without this overload a string literal would convert to bool and be written as true. The text
// must be non-null and zero-terminated.
void JsonWriter::value(const char* text) { value(std::string_view(text)); }

void JsonWriter::value(const std::string& text) { value(std::string_view(text)); }

void JsonWriter::value(long long number) {
  before_value();
  append_json_int(out_, number);
}

void JsonWriter::value(__int128 number) {
  before_value();
  append_json_int(out_, number);
}

void JsonWriter::value(int number) { value(static_cast<long long>(number)); }

void JsonWriter::value(std::size_t number) {
  before_value();
  out_ += std::to_string(number);
}

void JsonWriter::value(double number) {
  before_value();
  append_json_real(out_, number);
}

void JsonWriter::value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

// The text goes in unchecked and is not indented again, so it must be one complete JSON value.
void JsonWriter::raw_value(std::string_view json) {
  before_value();
  out_ += json;
}

// The separator is written and the item counted already: the caller must append exactly one
// complete value to the returned string before using the writer again.
std::string& JsonWriter::begin_raw_value() {
  before_value();
  return out_;
}

}  // namespace tavrin
