#include "common/safe_text.h"

#include <cstdint>
#include <cstring>

namespace tavrin {
namespace {

constexpr std::string_view HEX_DIGITS = "0123456789abcdef";
constexpr std::size_t ESCAPE_BYTES = 4;

std::array<char, ESCAPE_BYTES> escape_of(char c) {
  const auto code = static_cast<unsigned char>(c);
  return {'\\', 'x', HEX_DIGITS[code >> 4], HEX_DIGITS[code & 0xf]};
}

bool escaped_in_stream(char c) { return c != '\n' && is_escaped_on_terminal(c); }

// Whether any of the eight bytes of `word` is below 0x20 or is 0x7f (a control
// character, a line end or a tab): the usual test for a zero byte, after subtracting.
bool may_hold_control(std::uint64_t word) {
  constexpr std::uint64_t ONES = 0x0101010101010101ULL;
  constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
  const std::uint64_t below_space = (word - ONES * 0x20) & ~word;
  const std::uint64_t del = word ^ (ONES * 0x7f);
  const std::uint64_t is_del = (del - ONES) & ~del;
  return ((below_space | is_del) & HIGHS) != 0;
}

// The position of the first character at or after `from` that the stream escapes, or
// the size of `text`. Plain text is passed over eight bytes at a time.
std::size_t next_escaped(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i + sizeof(std::uint64_t) <= text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (may_hold_control(word)) {
      for (std::size_t end = i + sizeof word; i < end; ++i) {
        if (escaped_in_stream(text[i]))
          return i;
      }
    } else {
      i += sizeof word;
    }
  }
  for (; i < text.size(); ++i) {
    if (escaped_in_stream(text[i]))
      return i;
  }
  return text.size();
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (is_escaped_on_terminal(c)) {
      const auto escape = escape_of(c);
      out.append(escape.data(), escape.size());
    } else {
      out += c;
    }
  }
  return out;
}

EscapingStreambuf::EscapingStreambuf(std::streambuf* target) : target_(target) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

EscapingStreambuf::~EscapingStreambuf() { drain(); }

bool EscapingStreambuf::pass_on(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = next_escaped(text, 0); i < text.size();
       i = next_escaped(text, i + 1)) {
    const auto run = static_cast<std::streamsize>(i - start);
    if (target_->sputn(text.data() + start, run) != run)
      return false;
    const auto escape = escape_of(text[i]);
    if (target_->sputn(escape.data(), ESCAPE_BYTES) != ESCAPE_BYTES)
      return false;
    start = i + 1;
  }
  const auto rest = static_cast<std::streamsize>(text.size() - start);
  return target_->sputn(text.data() + start, rest) == rest;
}

bool EscapingStreambuf::drain() {
  const std::string_view held(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return pass_on(held);
}

EscapingStreambuf::int_type EscapingStreambuf::overflow(int_type ch) {
  if (!drain())
    return traits_type::eof();
  if (traits_type::eq_int_type(ch, traits_type::eof()))
    return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

std::streamsize EscapingStreambuf::xsputn(const char* text, std::streamsize count) {
  const auto room = static_cast<std::streamsize>(epptr() - pptr());
  if (count <= room) {
    traits_type::copy(pptr(), text, static_cast<std::size_t>(count));
    pbump(static_cast<int>(count));
    return count;
  }
  if (!drain() || !pass_on(std::string_view(text, static_cast<std::size_t>(count))))
    return 0;
  return count;
}

int EscapingStreambuf::sync() {
  if (!drain())
    return -1;
  return target_->pubsync();
}

}  // namespace tavrin
