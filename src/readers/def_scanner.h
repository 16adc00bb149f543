#pragma once

// The statement scanner both DEF readers share: comment lines blanked, the lines that
// may start a statement found in one pass, the COMPONENTS, PINS and NETS section bodies
// cut out by their END lines, and the DESIGN and UNITS statements, which both syntaxes
// read alike. Internal to src/readers.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "readers/text_cursor.h"

namespace tavrin::def_reading {

// How far the reader of a section body has come. With `give_back`, the pages of the
// body behind the record being read are given back a few megabytes at a time: the
// model holds copies of its names, and nothing before a record's start is read again,
// so the memory of a mapped text follows the reading instead of the file. (Only for a
// mapped text: its pages read again later, by a message counting lines, hold the
// file's bytes; given-back memory of its own would read as zeros.)
class PassedText {
 public:
  PassedText() = default;  // gives nothing back
  PassedText(std::string_view body, bool give_back);
  // The reader is at `p` (in the body) and reads nothing before it again.
  void at(const char* p) {
    if (reinterpret_cast<std::uintptr_t>(p) >= next_)
      give_back_to(p);
  }

 private:
  void give_back_to(const char* p);

  static constexpr std::size_t STEP_BYTES = std::size_t{4} << 20;
  const char* given_ = nullptr;  // the body's bytes before this one are given back
  std::uintptr_t next_ = UINTPTR_MAX;
};

// A number in an accepted record that does not fit in 64 bits; `offset` is where its
// text starts.
struct NumberOutOfRange {
  std::size_t offset = 0;
  std::string_view text{};
};

inline long long to_int(std::string_view text, std::string_view whole) {
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) {
    throw NumberOutOfRange{static_cast<std::size_t>(text.data() - whole.data()), text};
  }
  return value;
}

// (\S+)\s*;  The greedy \S+ gives characters back until a ';' can follow: "N;" is "N".
bool match_word_then_semicolon(TextCursor& cur, std::string_view& word);

// \(\s*(-?\d+)\s+(-?\d+)\s*\)
bool match_point(TextCursor& cur, std::string_view& x, std::string_view& y);

enum class SectionKind { Components, Pins, Nets };
inline constexpr std::array<std::pair<std::string_view, SectionKind>, 3> SECTION_WORDS = {
    {
        {"COMPONENTS", SectionKind::Components},
        {"PINS", SectionKind::Pins},
        {"NETS", SectionKind::Nets},
    }};

struct EndLine {
  std::size_t line_start = 0;  // start of the line holding END
  std::size_t after = 0;       // just after the section word
};

// The lines that may start a statement, by their first word.
struct Candidates {
  std::vector<std::size_t> design{}, units{}, diearea{}, sections{}, rows{};
  std::array<std::vector<EndLine>, 3> ends{};
  // (line start, first non-blank) of lines that begin with END, checked once the
  // comment lines are blanked.
  std::vector<std::pair<std::size_t, std::size_t>> end_lines{};
};

// Blanks the comment lines of data[0, size) in place (a line whose first non-blank
// character is '#'), turns a lone CR into LF and notes the candidate lines. With
// `give_back` (a mapped text), the pages it does not write are given back as it passes
// them (they read as the file's bytes again).
// A large text is read in parts on up to `jobs` threads.
Candidates collect_candidates(char* data,
                              std::size_t size,
                              bool give_back = false,
                              unsigned jobs = 1);

// The body of one section.
struct SectionBody {
  bool found = false;
  std::string_view body{};
  std::string_view count{};  // the header's record count, a hint only
};

// ^\s*(COMPONENTS|PINS|NETS)\s+(\d+)\s*;(.*?)^\s*END\s+\1\s*$ applied repeatedly; the
// last section of each kind wins. A section without its END line is passed over, or,
// with `missing_end_fails`, throws ReadError.
std::array<SectionBody, 3> find_sections(std::string_view s,
                                         const Candidates& c,
                                         const std::string& path,
                                         bool missing_end_fails);

// `body` cut at lines that start a record ('-' and white space at a line's first
// character) into pieces of about `piece_bytes` or more; the first piece keeps what comes
// before the first such line. Reading the pieces in turn reads the records of the whole.
// With `after`, a line is cut before only where `after(previous line)` holds.
std::vector<std::string_view> split_at_record_starts(
    std::string_view body,
    std::size_t piece_bytes,
    bool (*after)(std::string_view previous_line) = nullptr);

// The first candidate at which `match(cursor)` holds.
template <class Match>
bool first_match(std::string_view s,
                 const std::vector<std::size_t>& candidates,
                 const Match& match) {
  for (const std::size_t p : candidates) {
    if (match(TextCursor{s, p}))
      return true;
  }
  return false;
}

// The DESIGN name and the UNITS number text: the first statement of each that matches.
struct HeaderWords {
  bool has_design = false;
  bool has_units = false;
  std::string_view design{};
  std::string_view units{};
};
HeaderWords find_design_and_units(std::string_view s, const Candidates& cand);

// "{path}: missing DESIGN/UNITS/DIEAREA statement(s)".
[[noreturn]] void throw_missing_header(const std::string& path);

}  // namespace tavrin::def_reading
