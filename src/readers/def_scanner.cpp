#include "readers/def_scanner.h"

#include <cstring>

#include "common/large_block.h"
#include "common/parallel.h"
#include "readers/read_error.h"

namespace tavrin::def_reading {

PassedText::PassedText(std::string_view body, bool give_back) {
  if (!give_back || body.size() < STEP_BYTES)
    return;
  given_ = body.data();
  next_ = reinterpret_cast<std::uintptr_t>(given_) + STEP_BYTES;
}

void PassedText::give_back_to(const char* p) {
  const auto bytes = static_cast<std::size_t>(p - given_);
  const std::size_t passed = give_back_pages(given_, bytes);
  given_ += passed;
  next_ = reinterpret_cast<std::uintptr_t>(given_) + STEP_BYTES;
}

// (\S+)\s*;  The greedy \S+ gives characters back until a ';' can follow: "N;" is "N".
bool match_word_then_semicolon(TextCursor& cur, std::string_view& word) {
  const std::size_t start = cur.pos();
  if (!cur.match_word(word))
    return false;
  const std::size_t after_word = cur.pos();
  cur.skip_space();
  if (cur.match_char(';'))
    return true;
  cur.rewind(after_word);
  const std::size_t semi = word.rfind(';');
  if (semi == std::string_view::npos || semi == 0) {
    cur.rewind(start);
    return false;
  }
  word = word.substr(0, semi);
  cur.rewind(start + semi + 1);
  return true;
}

// \(\s*(-?\d+)\s+(-?\d+)\s*\)
bool match_point(TextCursor& cur, std::string_view& x, std::string_view& y) {
  return cur.match_char('(') && cur.skip_space() && cur.match_int(x) &&
         cur.match_space() && cur.match_int(y) && cur.skip_space() && cur.match_char(')');
}

namespace {

// The pages of a mapped text that the scanning pass leaves as they are, given back as
// soon as the pass is past them: later readers fault them in again from the file (the
// same bytes), so that the text does not stay whole in memory while the model grows.
// Pages the pass writes into (blanked comments, CRs made LFs) stay.
class CleanPages {
 public:
  CleanPages(const char* data, std::size_t n, bool give_back)
      : data_(data), n_(n), give_back_(give_back && n >= 2 * PAGE_BYTES) {
    if (!give_back_)
      return;
    base_ = reinterpret_cast<std::uintptr_t>(data) & ~(PAGE_BYTES - 1);
    written_.assign(index_of(n - 1) + 1, false);
    next_ = 0;
  }
  // The pass writes at data[i].
  void written(std::size_t i) {
    if (give_back_)
      written_[index_of(i)] = true;
  }
  // The pass is at data[i] and reads nothing before it again.
  void passed(std::size_t i) {
    if (!give_back_)
      return;
    // Page k covers [base_ + k * PAGE_BYTES, ...); only pages wholly inside the text go.
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data_) + i;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data_) + n_;
    while (base_ + (next_ + 1) * PAGE_BYTES <= at) {
      const std::uintptr_t begin = base_ + next_ * PAGE_BYTES;
      if (!written_[next_] && begin >= reinterpret_cast<std::uintptr_t>(data_) &&
          begin + PAGE_BYTES <= end)
        give_back_pages(reinterpret_cast<const void*>(begin), PAGE_BYTES);
      ++next_;
    }
  }

 private:
  static constexpr std::uintptr_t PAGE_BYTES = std::uintptr_t{2} << 20;
  std::size_t index_of(std::size_t i) const {
    return static_cast<std::size_t>(
        (reinterpret_cast<std::uintptr_t>(data_) + i - base_) / PAGE_BYTES);
  }

  const char* data_;
  std::size_t n_;
  bool give_back_;
  std::uintptr_t base_ = 0;
  std::vector<bool> written_{};
  std::size_t next_ = 0;
};

// One pass over the text: lone CR becomes LF (CR LF stays; CR is white space), every
// line whose first non-blank character is '#' is blanked, and the first non-blank
// character of every other line is handed to `on_line(line_start, first)`. With
// `give_back`, the pages the pass does not write are given back behind it.
template <class OnLine>
void prepare_lines(char* const data,
                   const std::size_t n,
                   bool give_back,
                   const OnLine& on_line) {
  if (n == 0)
    return;  // an empty text may have no storage at all: nothing to search
  CleanPages pages(data, n, give_back);
  for (char* cr = static_cast<char*>(std::memchr(data, '\r', n)); cr != nullptr;) {
    const std::size_t i = static_cast<std::size_t>(cr - data);
    if (i + 1 >= n || data[i + 1] != '\n') {
      data[i] = '\n';
      pages.written(i);
    }
    if (i + 1 >= n)
      break;
    cr = static_cast<char*>(std::memchr(data + i + 1, '\r', n - i - 1));
  }
  std::size_t line = 0;
  while (line < n) {
    const char* nl = static_cast<const char*>(std::memchr(data + line, '\n', n - line));
    const std::size_t end = nl == nullptr ? n : static_cast<std::size_t>(nl - data);
    std::size_t first = line;
    while (first < end && is_space_char(data[first])) ++first;
    if (first < end) {
      if (data[first] == '#') {
        std::memset(data + first, ' ', end - first);
        pages.written(first);
        pages.written(end - 1);
      } else {
        on_line(line, first);
      }
    }
    line = end + 1;
    pages.passed(line);
  }
  pages.passed(n);
}

// ^\s*END\s+KIND\s*$ at `first`, the first non-blank character of a line.
void note_end_line(std::string_view s,
                   std::size_t line_start,
                   std::size_t first,
                   Candidates& c) {
  TextCursor cur{s, first};
  if (!cur.match_literal("END") || !cur.match_space())
    return;
  for (const auto& [word, kind] : SECTION_WORDS) {
    TextCursor k = cur;
    if (!k.match_literal(word))
      continue;
    const std::size_t after = k.pos();
    while (!k.at_end() && k.peek() != '\n' && is_space_char(k.peek())) k.step();
    if (k.at_end() || k.peek() == '\n') {
      c.ends[static_cast<int>(kind)].push_back({line_start, after});
    }
    return;
  }
}

// ^\s*DESIGN\s+(\S+)\s*;
bool match_design(TextCursor cur, std::string_view& name) {
  return cur.match_literal("DESIGN") && cur.match_space() &&
         match_word_then_semicolon(cur, name);
}

// ^\s*UNITS\s+DISTANCE\s+MICRONS\s+(\d+)\s*;
bool match_units(TextCursor cur, std::string_view& number) {
  if (!(cur.match_literal("UNITS") && cur.match_space() &&
        cur.match_literal("DISTANCE") && cur.match_space() &&
        cur.match_literal("MICRONS") && cur.match_space())) {
    return false;
  }
  if (!cur.match_digits(number))
    return false;
  return cur.skip_space() && cur.match_char(';');
}

}  // namespace

// ^\s*(COMPONENTS|PINS|NETS)\s+(\d+)\s*;(.*?)^\s*END\s+\1\s*$ applied repeatedly; the
// last section of each kind wins. A section without its END line is passed over, or,
// with `missing_end_fails`, throws ReadError.
std::array<SectionBody, 3> find_sections(std::string_view s,
                                         const Candidates& c,
                                         const std::string& path,
                                         bool missing_end_fails) {
  std::array<SectionBody, 3> bodies{};
  std::array<std::size_t, 3> next_end{};
  std::size_t resume = 0;
  for (const std::size_t first : c.sections) {
    if (first < resume)
      continue;
    for (const auto& [word, kind] : SECTION_WORDS) {
      TextCursor cur{s, first};
      if (!cur.match_literal(word))
        continue;
      if (!cur.match_space())
        break;
      std::string_view count;
      if (!cur.match_digits(count))
        break;
      if (!(cur.skip_space() && cur.match_char(';')))
        break;
      const std::size_t body_start = cur.pos();
      const int k = static_cast<int>(kind);
      const std::vector<EndLine>& ends = c.ends[k];
      while (next_end[k] < ends.size() && ends[next_end[k]].line_start < body_start) {
        ++next_end[k];
      }
      if (next_end[k] == ends.size()) {
        if (missing_end_fails) {
          throw ReadError(path + ": file ends inside the " + std::string(word) +
                          " section (no END " + std::string(word) + " line)");
        }
        break;
      }
      const EndLine& end = ends[next_end[k]];
      bodies[k] = {true, s.substr(body_start, end.line_start - body_start), count};
      resume = end.after;
      break;
    }
  }
  return bodies;
}

namespace {

// The candidates of data[0, size), a part of a text that starts at a line start, with
// offsets from `base` on.
Candidates candidates_in(char* data, std::size_t size, std::size_t base, bool give_back) {
  Candidates cand;
  // Candidates hold offsets, so the blanking pass may run while they are collected.
  const std::string_view s(data, size);
  prepare_lines(data, size, give_back, [&](std::size_t line_start, std::size_t first) {
    switch (s[first]) {
      case 'D':
        if (s.compare(first, 6, "DESIGN") == 0)
          cand.design.push_back(base + first);
        if (s.compare(first, 7, "DIEAREA") == 0)
          cand.diearea.push_back(base + first);
        break;
      case 'U':
        if (s.compare(first, 5, "UNITS") == 0)
          cand.units.push_back(base + first);
        break;
      case 'R':
        if (s.compare(first, 3, "ROW") == 0)
          cand.rows.push_back(base + first);
        break;
      case 'C':
      case 'P':
      case 'N':
        for (const auto& [word, kind] : SECTION_WORDS) {
          if (s.compare(first, word.size(), word) == 0)
            cand.sections.push_back(base + first);
        }
        break;
      case 'E':
        if (s.compare(first, 3, "END") == 0)
          cand.end_lines.emplace_back(base + line_start, base + first);
        break;
      default:
        break;
    }
  });
  return cand;
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// Blanks the comment lines of the text and notes the lines that may start a statement.
// A large text is cut at line ends into parts read on `jobs` threads, whose candidates
// are joined in order: a line's blanking and its candidate depend on that line only (a
// lone CR becomes LF within its part: a part never ends between a CR and the LF after
// it, since it ends with an LF).
Candidates collect_candidates(char* data,
                              std::size_t size,
                              bool give_back,
                              unsigned jobs) {
  constexpr std::size_t PART_MIN_BYTES = std::size_t{16} << 20;
  const std::string_view text(data, size);
  std::vector<std::string_view> parts;
  if (jobs >= 4 && size >= 2 * PART_MIN_BYTES)
    parts = split_at_boundaries(text, jobs, PART_MIN_BYTES, '\n');
  Candidates cand;
  if (parts.size() < 2) {
    cand = candidates_in(data, size, 0, give_back);
  } else {
    std::vector<Candidates> found = parallel_map(parts.size(), jobs, [&](std::size_t k) {
      const auto base = static_cast<std::size_t>(parts[k].data() - text.data());
      return candidates_in(data + base, parts[k].size(), base, give_back);
    });
    for (const Candidates& c : found) {
      append(cand.design, c.design);
      append(cand.units, c.units);
      append(cand.diearea, c.diearea);
      append(cand.sections, c.sections);
      append(cand.rows, c.rows);
      append(cand.end_lines, c.end_lines);
    }
  }
  for (const auto& [line_start, first] : cand.end_lines) {
    note_end_line(text, line_start, first, cand);
  }
  return cand;
}

namespace {

// The line of `body` that ends at the line end `nl`, from no earlier than `floor`.
std::string_view previous_line(std::string_view body, std::size_t floor, std::size_t nl) {
  const std::size_t before = nl == 0 ? std::string_view::npos : body.rfind('\n', nl - 1);
  const std::size_t start =
      before == std::string_view::npos || before < floor ? floor : before + 1;
  return body.substr(start, nl - start);
}

}  // namespace

std::vector<std::string_view> split_at_record_starts(
    std::string_view body,
    std::size_t piece_bytes,
    bool (*after)(std::string_view previous_line)) {
  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  while (begin < body.size()) {
    std::size_t cut = body.size();
    if (body.size() - begin > piece_bytes) {
      for (std::size_t nl = body.find('\n', begin + piece_bytes - 1);
           nl != std::string_view::npos; nl = body.find('\n', nl + 1)) {
        if (nl + 2 < body.size() && body[nl + 1] == '-' && is_space_char(body[nl + 2]) &&
            (after == nullptr || after(previous_line(body, begin, nl)))) {
          cut = nl + 1;
          break;
        }
      }
    }
    pieces.push_back(body.substr(begin, cut - begin));
    begin = cut;
  }
  return pieces;
}

HeaderWords find_design_and_units(std::string_view s, const Candidates& cand) {
  HeaderWords h;
  h.has_design = first_match(s, cand.design,
                             [&](TextCursor cur) { return match_design(cur, h.design); });
  h.has_units = first_match(s, cand.units,
                            [&](TextCursor cur) { return match_units(cur, h.units); });
  return h;
}

void throw_missing_header(const std::string& path) {
  throw ReadError(path + ": missing DESIGN/UNITS/DIEAREA statement(s)");
}

}  // namespace tavrin::def_reading
