#include "common/csv_field.h"

#include <cstdint>
#include <cstring>

namespace tavrin {

namespace {

// Whether any byte of `word` is one of , " CR LF: the usual test for a zero byte, after
// an exclusive or with each.
bool may_need_quotes(std::uint64_t word) {
  constexpr std::uint64_t ONES = 0x0101010101010101ULL;
  constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t w) { return (w - ONES) & ~w; };
  return ((has_zero(word ^ (ONES * ',')) | has_zero(word ^ (ONES * '"')) |
           has_zero(word ^ (ONES * '\r')) | has_zero(word ^ (ONES * '\n'))) &
          HIGHS) != 0;
}

bool is_special(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

// Why eight bytes at a time: a CSV report of a large netlist is hundreds of megabytes
// of fields, nearly none of which needs quotes, and this test runs over all of them.
bool needs_quotes(std::string_view field) {
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= field.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, field.data() + i, sizeof word);
    if (may_need_quotes(word))
      break;
  }
  for (; i < field.size(); ++i) {
    if (is_special(field[i]))
      return true;
  }
  return false;
}

}  // namespace

void append_csv_field(std::string& out, std::string_view field) {
  if (!needs_quotes(field)) {
    out += field;
    return;
  }
  out += '"';
  // Runs without a double quote are copied whole; each double quote is doubled.
  std::size_t start = 0;
  for (std::size_t q = field.find('"'); q != std::string_view::npos;
       q = field.find('"', start)) {
    out.append(field.data() + start, q + 1 - start);
    out += '"';
    start = q + 1;
  }
  out.append(field.data() + start, field.size() - start);
  out += '"';
}

}  // namespace tavrin
