#include "common/safe_text.h"

#include <bit>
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

// The high bit of each byte of `word` that the stream escapes (below 0x20 but not a
// tab or a line end, or 0x7f), and no other bit: exact, as no sum carries into the next
// byte, so that a line end does not send the word to a byte by byte look.
std::uint64_t escaped_bytes(std::uint64_t word) {
  constexpr std::uint64_t ONES = 0x0101010101010101ULL;
  constexpr std::uint64_t LOW7 = 0x7f7f7f7f7f7f7f7fULL;
  constexpr std::uint64_t HIGHS = ~LOW7;
  auto zero_bytes = [](std::uint64_t w) { return ~(((w & LOW7) + LOW7) | w) & HIGHS; };
  const std::uint64_t below_space = ~(((word & LOW7) + ONES * 0x60) | word) & HIGHS;
  return (below_space & ~zero_bytes(word ^ (ONES * '\n')) &
          ~zero_bytes(word ^ (ONES * '\t'))) |
         zero_bytes(word ^ (ONES * 0x7f));
}

// The position of the first character at or after `from` that the stream escapes, or
// the size of `text`. Plain text is passed over eight bytes at a time.
std::size_t next_escaped(std::string_view text, std::size_t from) {
  std::size_t i = from;
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (const std::uint64_t found = escaped_bytes(word)) {
      if constexpr (std::endian::native == std::endian::little)
        return i + static_cast<std::size_t>(std::countr_zero(found)) / 8;
      break;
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
