#include "common/safe_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

namespace tavrin {
namespace {

struct EscapeCase {
  std::string text;
  std::string escaped;   // by escape_controls
  std::string streamed;  // through EscapingStreambuf
};

const EscapeCase ESCAPE_CASES[] = {
    {"plain name", "plain name", "plain name"},
    {"tab\tstays", "tab\tstays", "tab\tstays"},
    {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m", "\\x1b[31mred\\x1b[0m"},
    {"bell\a cr\r bs\b", "bell\\x07 cr\\x0d bs\\x08", "bell\\x07 cr\\x0d bs\\x08"},
    {std::string("nul\0x", 5), "nul\\x00x", "nul\\x00x"},
    {"del\x7f", "del\\x7f", "del\\x7f"},
    {"line\nend", "line\\x0aend", "line\nend"},
    {"\x1f\x20", "\\x1f ", "\\x1f "},
    {"caf\xc3\xa9 \x80\xff", "caf\xc3\xa9 \x80\xff", "caf\xc3\xa9 \x80\xff"},
};

TEST(SafeText, EscapeControlsWritesControlCharactersAsHex) {
  for (const EscapeCase& c : ESCAPE_CASES) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(escape_controls(c.text), c.escaped);
  }
}

std::string through_escaping_buffer(const std::string& text, bool one_at_a_time) {
  std::stringbuf target;
  {
    EscapingStreambuf buffer(&target);
    std::ostream out(&buffer);
    if (one_at_a_time) {
      for (const char c : text) out.put(c);
    } else {
      out << text;
    }
    out.flush();
  }
  return target.str();
}

TEST(SafeText, StreamBufferEscapesAllButLineEnds) {
  for (const EscapeCase& c : ESCAPE_CASES) {
    SCOPED_TRACE(c.streamed);
    EXPECT_EQ(through_escaping_buffer(c.text, false), c.streamed);
    EXPECT_EQ(through_escaping_buffer(c.text, true), c.streamed);
  }
}

TEST(SafeText, StreamBufferPassesLongWritesOnWhole) {
  // Writes larger than the buffer and a control character on each side of its size.
  std::string text(200'000, 'a');
  std::string want = text;
  for (const std::size_t at : {0UL, 65'535UL, 65'536UL, 131'072UL, 199'999UL}) {
    text[at] = '\x1b';
  }
  // Every other byte value but the line end (which only escape_controls() escapes) once,
  // each at a different place within an eight-byte word.
  for (int code = 1; code < 256; ++code) {
    if (code == '\n')
      continue;
    text[1000 + static_cast<std::size_t>(code) * 9] = static_cast<char>(code);
  }
  want = escape_controls(text);
  EXPECT_TRUE(through_escaping_buffer(text, false) == want);
  EXPECT_TRUE(through_escaping_buffer(text, true) == want);
  EXPECT_TRUE(through_escaping_buffer("x" + text, false) == "x" + want);
}

// Each byte value beside line ends and tabs in the same eight bytes, at each place of
// a word: only the bytes to escape are escaped.
TEST(SafeText, StreamBufferFindsEachControlCharacterBesideLineEnds) {
  for (int code = 0; code < 256; ++code) {
    for (std::size_t at = 0; at < 16; ++at) {
      std::string text = "\n\t\n\n\t\nab\n\tc\n\n\n\td\n";
      text[at] = static_cast<char>(code);
      std::string want;
      for (const char c : text)
        want += c == '\n' ? std::string("\n") : escape_controls(std::string(1, c));
      EXPECT_EQ(through_escaping_buffer(text, false), want) << code << " at " << at;
    }
  }
}

TEST(SafeText, FlushPassesHeldTextOn) {
  std::stringbuf target;
  EscapingStreambuf buffer(&target);
  std::ostream out(&buffer);
  out << "held\x1b";
  EXPECT_EQ(target.str(), "");
  out.flush();
  EXPECT_EQ(target.str(), "held\\x1b");
}

}  // namespace
}  // namespace tavrin
