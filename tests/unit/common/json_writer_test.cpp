/*
 * Checks the JSON output character by character: the text of floats, the escaping of strings and
 * the layout of nested containers. A JsonWriter appends to a string it is given, so several
 * writers can continue one document if each is told the depth and whether the open container
 * already has an item. String tests compare two entry points, json_quote() and
 * append_json_string(), with each other and with literal results.
 */
#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tavrin {
namespace {

TEST(JsonWriterTest, FloatReprMatchesPython) {
  // The shortest digits that read back as the same double. Plain notation runs from 0.0001 up to
  // below 1e16 and keeps a ".0" on whole numbers; outside it an exponent of at least two digits is
  // used, as in "1e-05".
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {12.0, "12.0"},
      {0.125, "0.125"},
      {0.1, "0.1"},
      {0.6000000000000001, "0.6000000000000001"},
      {1.2000000000000002, "1.2000000000000002"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1.5e-07, "1.5e-07"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {-2.5, "-2.5"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(py_float_repr(value), text);
  }
  EXPECT_EQ(py_float_repr(std::nan("")), "nan");
}

TEST(JsonWriterTest, QuoteEscapesControlAndNonAscii) {
  EXPECT_EQ(json_quote("a\"b\\c"), R"("a\"b\\c")");
  // 0x7f is written as it is, unlike the control characters below 0x20. It stands in a separate
  // literal because a raw string would not turn \x7f into the byte.
  EXPECT_EQ(json_quote("\n\r\t\b\f\x01\x7f"), R"("\n\r\t\b\f\u0001)"
                                              "\x7f\"");
  EXPECT_EQ(json_quote("\xc3\xa9"), R"("\u00e9")");
  EXPECT_EQ(json_quote("\xe2\x80\xa6"), R"("\u2026")");
  // U+1F600 needs a surrogate pair: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give d83d
  // and lower ten bits 0x200 give de00.
  EXPECT_EQ(json_quote("\xf0\x9f\x98\x80"), R"("\ud83d\ude00")");
  // The literal is split because "\xffa" would be read as one hex escape.
  EXPECT_EQ(json_quote("\xff"
                       "a"),
            R"("\ufffda")");
  // A sequence cut off by the end of the text gives one replacement character.
  EXPECT_EQ(json_quote("\xc3"), R"("\ufffd")");
}

// Texts are tested eight bytes at a time: a byte to escape is found wherever it stands
// in a word, and a plain text of any length is written as it is.
TEST(JsonWriterTest, FindsAByteToEscapeAtAnyPosition) {
  for (std::size_t size = 1; size <= 20; ++size) {
    const std::string plain(size, 'a');
    std::string out;
    append_json_string(out, plain);
    EXPECT_EQ(out, '"' + plain + '"');
    for (std::size_t at = 0; at < size; ++at) {
      for (const char c : {'"', '\\', '\n', '\x01', '\x1f', '\x80', '\xff'}) {
        std::string text = plain;
        text[at] = c;
        out.clear();
        append_json_string(out, text);
        EXPECT_EQ(out, json_quote(text)) << size << " " << at << " " << int{c};
        // Agreement with json_quote() alone would also hold if both missed the byte, so the text
        // must differ from the unescaped one too.
        EXPECT_NE(out, '"' + text + '"') << size << " " << at << " " << int{c};
      }
      // Neighbours in value of the quote, the backslash and the control range, which a wrong bound
      // in the word test would escape.
      for (const char c : {' ', '!', '#', '[', ']', '~', '\x7f'}) {
        std::string text = plain;
        text[at] = c;
        out.clear();
        append_json_string(out, text);
        EXPECT_EQ(out, '"' + text + '"') << size << " " << at << " " << int{c};
      }
    }
  }
  const std::string long_text(300, 'b');
  std::string out;
  append_json_string(out, long_text);
  EXPECT_EQ(out, '"' + long_text + '"');
}

// A document written in parts by writers that go on inside its open containers reads
// as the one written by a single writer.
TEST(JsonWriterTest, ResumedWritersContinueTheDocument) {
  std::string whole;
  JsonWriter w(whole, 2);
  w.begin_object();
  w.key("list");
  w.begin_array();
  for (int i = 0; i < 3; ++i) {
    w.begin_object();
    w.key("n");
    w.value(i);
    w.end_object();
  }
  w.end_array();
  w.end_object();

  std::string parts;
  JsonWriter head(parts, 2);
  head.begin_object();
  head.key("list");
  head.begin_array();
  for (int i = 0; i < 3; ++i) {
    // Indent 2, depth 2 for the open object and array, and whether an item came before. Only the
    // first part passes false, so no comma precedes it.
    JsonWriter part(parts, 2, 2, i > 0);
    part.begin_object();
    part.key("n");
    part.value(i);
    part.end_object();
  }
  // True because the array has items: the closing bracket then goes on a line of its own.
  JsonWriter tail(parts, 2, 2, true);
  tail.end_array();
  tail.end_object();
  EXPECT_EQ(parts, whole);

  std::string empty;
  JsonWriter open(empty, 2);
  open.begin_object();
  open.key("list");
  open.begin_array();
  // False because nothing was written in the array, so it closes as "[]" without a line break.
  JsonWriter close(empty, 2, 2, false);
  close.end_array();
  close.end_object();
  EXPECT_EQ(empty, "{\n  \"list\": []\n}");
}

TEST(JsonWriterTest, IndentedLayoutMatchesPythonDumps) {
  std::string out;
  JsonWriter w(out, 2);
  w.begin_object();
  w.key("name");
  w.value("x");
  w.key("list");
  w.begin_array();
  w.value(1);
  w.value(2.5);
  w.end_array();
  w.key("empty");
  w.begin_array();
  w.end_array();
  w.key("obj");
  w.begin_object();
  w.end_object();
  w.key("inf");
  // As a JSON value infinity is spelled "Infinity", while py_float_repr() gives "inf".
  w.value(std::numeric_limits<double>::infinity());
  w.key("flag");
  w.value(true);
  w.key("none");
  w.null();
  w.end_object();
  EXPECT_EQ(
      out,
      "{\n  \"name\": \"x\",\n  \"list\": [\n    1,\n    2.5\n  ],\n  \"empty\": [],\n"
      "  \"obj\": {},\n  \"inf\": Infinity,\n  \"flag\": true,\n  \"none\": null\n}");
}

TEST(JsonWriterTest, OneLineLayoutUsesCommaSpaceSeparators) {
  std::string out;
  // Indent 0 means no line breaks at all, unlike indent=0 in Python's json.dumps, which still
  // breaks lines.
  JsonWriter w(out, 0);
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.value(1.0);
  w.value(-std::numeric_limits<double>::infinity());
  w.end_array();
  w.key("b");
  w.begin_object();
  w.key("c");
  w.value(false);
  w.end_object();
  w.end_object();
  EXPECT_EQ(out, R"({"a": [1.0, -Infinity], "b": {"c": false}})");
}

}  // namespace
}  // namespace tavrin
