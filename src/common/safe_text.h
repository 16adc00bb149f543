#pragma once

#include <array>
#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace tavrin {

// Whether `c` is written as "\xHH" on a terminal: a C0 control character other than tab
// (line ends included) or DEL.
constexpr bool is_escaped_on_terminal(char c) {
  const auto code = static_cast<unsigned char>(c);
  return (code < 0x20 && c != '\t') || code == 0x7f;
}

// `text` with every character that is_escaped_on_terminal() names written as "\x" and
// two lower-case hex digits ("\x1b"); all other bytes as they are. For names and file
// names shown in a message, so that no input can drive the terminal or break a line.
std::string escape_controls(std::string_view text);

// A stream buffer in front of another (standard output or error) that passes text on
// with every control character escaped as escape_controls() does, except the line end
// '\n' that the messages and reports themselves write. Buffered: sync() (a flush of the
// stream) passes on what is held and flushes the target.
class EscapingStreambuf : public std::streambuf {
 public:
  explicit EscapingStreambuf(std::streambuf* target);
  EscapingStreambuf(const EscapingStreambuf&) = delete;
  EscapingStreambuf& operator=(const EscapingStreambuf&) = delete;
  ~EscapingStreambuf() override;

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  // Passes the buffered text on; false when the target failed.
  bool drain();
  // Passes `text` on escaped; false when the target failed.
  bool pass_on(std::string_view text);

  static constexpr std::size_t BUFFER_BYTES = std::size_t{1} << 16;
  std::streambuf* target_ = nullptr;
  std::array<char, BUFFER_BYTES> buffer_{};
};

}  // namespace tavrin
