#include "readers/def_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "common/large_block.h"
#include "common/parallel.h"
#include "common/text.h"
#include "readers/def_readers.h"
#include "readers/read_error.h"
#include "readers/read_file.h"

namespace tavrin {

namespace {

using namespace def_reading;

// Room to reserve for a section's records: its header count, trusted only as far as the
// body could hold that many records.
std::size_t reserve_hint(const SectionBody& b) {
  constexpr std::size_t MIN_RECORD_BYTES = 8;
  std::size_t count = 0;
  std::from_chars(b.count.data(), b.count.data() + b.count.size(), count);
  return std::min(count, b.body.size() / MIN_RECORD_BYTES);
}

// The line `offset` is on. A line ends at LF or at a CR that no LF follows: the same
// count before and after the scanner turned lone CRs into LFs, so that pages a reader
// gave back (which read as the file's bytes again) count alike.
std::size_t line_of(std::string_view s, std::size_t offset) {
  const std::string_view before = s.substr(0, offset);
  std::size_t lone_cr = 0;
  for (std::size_t cr = before.find('\r'); cr != std::string_view::npos;
       cr = before.find('\r', cr + 1)) {
    if (cr + 1 >= s.size() || s[cr + 1] != '\n')
      ++lone_cr;
  }
  return 1 + count_char(before, '\n') + lone_cr;
}

LargeText read_def_text(const std::string& path) {
  using Kind = FileReadFailure::Kind;
  LargeText text;
  const FileReadFailure failed = read_whole_file(path, text);
  switch (failed.kind) {
    case Kind::None:
      return text;
    case Kind::Directory:
      throw ReadError(path + ": is a directory, not a DEF file");
    case Kind::Device:
      throw ReadError(path + ": is a device, not a DEF file");
    case Kind::TooLong:
      throw ReadError(path + ": " + too_long_text());
    case Kind::Corrupt:
      throw ReadError(path + ": " + corrupt_compressed_text());
    case Kind::Missing:
    case Kind::CannotOpen:
      throw ReadError(path + ": cannot open: " + failed.reason());
    case Kind::CannotRead:
      break;
  }
  throw ReadError(path + ": cannot read: " + failed.reason());
}

// The file text: writable memory (comment lines are blanked in place), and whether the
// readers may give its pages back behind them (a mapped file).
struct TextBuffer {
  char* data = nullptr;
  std::size_t size = 0;
  bool give_back = false;
};

// The readers of one section in the two syntaxes.
struct SectionReaders {
  void (*subset)(std::string_view s,
                 std::string_view body,
                 DefBuilder& b,
                 PassedText& passed);
  void (*full)(std::string_view s,
               std::string_view body,
               DefBuilder& b,
               FullSkips& skips,
               PassedText& passed);
};
constexpr SectionReaders COMPONENTS_READERS{read_subset_components, read_full_components};
constexpr SectionReaders PINS_READERS{read_subset_pins, read_full_pins};
constexpr SectionReaders NETS_READERS{read_subset_nets, read_full_nets};

// Reads one section; with `give_back`, gives back its pages as the reading passes them.
void read_section(std::string_view s,
                  std::string_view body,
                  Syntax syntax,
                  const SectionReaders& readers,
                  bool give_back,
                  FullSkips& skips,
                  DefBuilder& b) {
  PassedText passed(body, give_back);
  if (syntax == Syntax::full)
    readers.full(s, body, b, skips, passed);
  else
    readers.subset(s, body, b, passed);
}

// A section body large enough to be read in pieces on `jobs` threads, or no pieces.
// Pieces start at record starts where reading in turn would start a record too: in full
// syntax only in a body without quoted strings (a quoted string could hold such a
// line, and the tokens would differ), and in a default-syntax COMPONENTS body only
// after a line that is a whole record (a record matched across lines could run past
// the cut).
std::vector<std::string_view> section_pieces(std::string_view body,
                                             Syntax syntax,
                                             SectionKind kind,
                                             unsigned jobs) {
  // Small pieces keep the pieces' own records (they wait for their wave to be added)
  // to a few megabytes.
  constexpr std::size_t PIECE_BYTES = std::size_t{1} << 20;
  if (jobs < 2 || body.size() < 4 * PIECE_BYTES)
    return {};
  if (syntax == Syntax::full && body.find('"') != std::string_view::npos)
    return {};
  const bool whole_lines = syntax == Syntax::subset && kind == SectionKind::Components;
  std::vector<std::string_view> pieces = split_at_record_starts(
      body, PIECE_BYTES, whole_lines ? is_whole_component_line : nullptr);
  if (pieces.size() < 2)
    return {};
  return pieces;
}

// Reads a section body in `pieces`, a wave of up to `jobs` pieces at a time, each into
// a builder of its own; after each wave the pieces' records go to `b` in file order
// (then the failure of the first piece that failed is rethrown, as reading in turn
// would meet it first), and with `give_back` the wave's pages are given back.
void read_in_pieces(std::string_view s,
                    std::string_view body,
                    const std::vector<std::string_view>& pieces,
                    Syntax syntax,
                    const SectionReaders& readers,
                    unsigned jobs,
                    bool give_back,
                    FullSkips& skips,
                    DefBuilder& b) {
  const std::size_t wave_size = std::min<std::size_t>(jobs, pieces.size());
  std::vector<std::unique_ptr<DefBuilder>> builders;
  for (std::size_t i = 0; i < wave_size; ++i) builders.push_back(DefBuilder::piece());
  PassedText passed(body, give_back);
  for (std::size_t wave = 0; wave < pieces.size(); wave += wave_size) {
    const std::size_t n = std::min(wave_size, pieces.size() - wave);
    std::vector<std::exception_ptr> errors(n);
    std::vector<FullSkips> piece_skips(n);
    parallel_for(n, jobs, [&](std::size_t i) {
      try {
        const std::string_view piece = pieces[wave + i];
        if (&readers == &NETS_READERS) {
          const std::size_t parens = count_char(piece, '(');
          builders[i]->reserve_nets(0, parens, parens / 2);
        }
        read_section(s, piece, syntax, readers, false, piece_skips[i], *builders[i]);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    });
    for (std::size_t i = 0; i < n; ++i) {
      b.add_piece(*builders[i]);
      if (errors[i])
        std::rethrow_exception(errors[i]);
      skips.add(piece_skips[i]);
    }
    const std::string_view last = pieces[wave + n - 1];
    passed.at(last.data() + last.size());
  }
  // The pieces' lists and pools were taken from the heap in small blocks; once freed,
  // the allocator would keep their pages.
  builders.clear();
  give_back_free_memory();
}

// Reads one section's body, in pieces where it is large and `jobs` allows.
void read_section_body(std::string_view s,
                       std::string_view body,
                       Syntax syntax,
                       SectionKind kind,
                       const SectionReaders& readers,
                       unsigned jobs,
                       bool give_back,
                       FullSkips& skips,
                       DefBuilder& b) {
  const std::vector<std::string_view> pieces = section_pieces(body, syntax, kind, jobs);
  if (pieces.empty())
    read_section(s, body, syntax, readers, give_back, skips, b);
  else
    read_in_pieces(s, body, pieces, syntax, readers, jobs, give_back, skips, b);
}

// The three sections, on up to `jobs` threads. In a large file each section is read on
// a thread of its own (they fill separate parts of the builder): with two threads
// COMPONENTS and PINS on one while NETS is read, with three one each. The failure
// reported is the one reading the sections in turn (COMPONENTS, PINS, NETS) meets first.
// With `give_back`, the pages of the section bodies are given back as they are read.
void read_sections(std::string_view s,
                   const Candidates& cand,
                   const std::string& path,
                   Syntax syntax,
                   unsigned jobs,
                   bool give_back,
                   FullSkips& skips,
                   DefBuilder& b) {
  const std::array<SectionBody, 3> bodies =
      find_sections(s, cand, path, syntax == Syntax::full);
  const SectionBody& components = bodies[static_cast<int>(SectionKind::Components)];
  const SectionBody& pins = bodies[static_cast<int>(SectionKind::Pins)];
  const SectionBody& nets = bodies[static_cast<int>(SectionKind::Nets)];
  std::array<FullSkips, 3> section_skips{};
  // With more threads than sections, each section takes a share of them by its size,
  // and reads its body in pieces on them.
  const std::size_t total = components.body.size() + pins.body.size() + nets.body.size();
  const auto share_of = [&](const SectionBody& section) {
    if (jobs < 4 || total == 0)
      return 1U;
    const std::size_t share = (jobs * section.body.size() + total / 2) / total;
    return static_cast<unsigned>(std::max<std::size_t>(share, 1));
  };
  // Each part fills only its own records (NETS: the nets and the pools).
  const auto read_components_part = [&] {
    if (!components.found)
      return;
    b.reserve_components(reserve_hint(components));
    read_section_body(s, components.body, syntax, SectionKind::Components,
                      COMPONENTS_READERS, share_of(components), give_back,
                      section_skips[0], b);
  };
  const auto read_pins_part = [&] {
    if (!pins.found)
      return;
    b.reserve_pins(reserve_hint(pins));
    read_section_body(s, pins.body, syntax, SectionKind::Pins, PINS_READERS,
                      share_of(pins), give_back, section_skips[1], b);
  };
  const auto read_nets_part = [&] {
    if (!nets.found)
      return;
    // Every connection holds a '(' and every segment two: reserving that much address
    // space keeps the pools from being copied as they grow (untouched pages cost
    // nothing).
    const std::size_t parens = count_char(nets.body, '(');
    b.reserve_nets(reserve_hint(nets), parens, parens / 2);
    read_section_body(s, nets.body, syntax, SectionKind::Nets, NETS_READERS,
                      share_of(nets), give_back, section_skips[2], b);
  };
  constexpr std::size_t THREAD_MIN_BYTES = std::size_t{1} << 22;
  const bool large = components.body.size() + pins.body.size() >= THREAD_MIN_BYTES;
  if (!large || jobs <= 1) {
    read_components_part();
    read_pins_part();
    read_nets_part();
  } else if (jobs == 2) {
    SideTask nets_task(jobs, read_nets_part);
    std::exception_ptr first_error;
    try {
      read_components_part();
      read_pins_part();
    } catch (...) {
      first_error = std::current_exception();
    }
    // A failure before NETS is the one to report, whatever NETS met.
    try {
      nets_task.wait();
    } catch (...) {
      if (!first_error)
        throw;
    }
    if (first_error)
      std::rethrow_exception(first_error);
  } else {
    std::array<std::function<void()>, 3> parts = {read_components_part, read_pins_part,
                                                  read_nets_part};
    parallel_for(parts.size(), jobs, [&parts](std::size_t i) { parts[i](); });
  }
  for (const FullSkips& k : section_skips) skips.add(k);
}

// Whether a line of `body` starts a record ('-' and white space) after leading blanks.
bool has_indented_record(std::string_view body) {
  std::size_t line = 0;
  while (line < body.size()) {
    std::size_t first = line;
    while (first < body.size() && (body[first] == ' ' || body[first] == '\t')) ++first;
    if (first > line && first + 1 < body.size() && body[first] == '-' &&
        is_space_char(body[first + 1]))
      return true;
    const std::size_t nl = body.find('\n', first);
    if (nl == std::string_view::npos)
      break;
    line = nl + 1;
  }
  return false;
}

// Whether a COMPONENTS or PINS body gives a record an attribute the default syntax does
// not accept beside its placement.
bool has_other_attribute(std::string_view body) {
  constexpr std::array<std::string_view, 7> WORDS = {
      "+ SOURCE", "+ WEIGHT", "+ HALO", "+ PROPERTY", "+ REGION", "+ EEQMASTER", "+ USE"};
  return std::any_of(WORDS.begin(), WORDS.end(), [&](std::string_view word) {
    return body.find(word) != std::string_view::npos;
  });
}

// What the default syntax passed over that full syntax reads: the COMPONENTS, PINS and
// NETS sections of which it read no record although their header declares some. The
// file is then read again in full syntax; the records only that reading finds, in every
// section, are named in one note, with the forms that kept them out, and a section of
// which neither reading finds a record gets a note of its own. A file of which the
// default syntax read records of every section raises no note: records the subset does
// not accept are passed over by design.
std::vector<std::string> default_syntax_notes(std::string_view s,
                                              const Candidates& cand,
                                              const std::string& path,
                                              unsigned jobs,
                                              const std::array<std::size_t, 3>& read) {
  if (read[0] > 0 && read[1] > 0 && read[2] > 0)
    return {};
  const std::array<SectionBody, 3> bodies = find_sections(s, cand, path, false);
  std::array<long long, 3> declared{};
  bool unread = false;
  for (int k = 0; k < 3; ++k) {
    const std::string_view count = bodies[k].count;
    std::from_chars(count.data(), count.data() + count.size(), declared[k]);
    if (bodies[k].found && read[k] == 0 && declared[k] > 0)
      unread = true;
  }
  if (!unread)
    return {};
  DefBuilder full;
  FullSkips skips;
  try {
    read_sections(s, cand, path, Syntax::full, jobs, false, skips, full);
  } catch (...) {
    return {};  // full syntax cannot read the file either
  }
  const std::array<std::size_t, 3> full_read = {full.component_count(), full.pin_count(),
                                                full.net_count()};
  std::vector<std::string> what;
  std::vector<std::string> neither;
  bool indented = false;
  bool placement = false;
  bool attributes = false;
  bool other = false;
  for (int k = 0; k < 3; ++k) {
    if (!bodies[k].found)
      continue;
    const std::string word(SECTION_WORDS[k].first);
    if (read[k] == 0 && full_read[k] == 0 && declared[k] > 0) {
      neither.push_back("note: " + path + ": the " + word + " section declares " +
                        std::to_string(declared[k]) + " records; none could be read");
      continue;
    }
    if (full_read[k] <= read[k])
      continue;
    what.push_back(std::to_string(full_read[k] - read[k]) + " of " +
                   std::to_string(full_read[k]) + " " + word + " records");
    const std::string_view body = bodies[k].body;
    // Indented records are passed over whatever they hold.
    if (k != static_cast<int>(SectionKind::Components) && has_indented_record(body)) {
      indented = true;
      continue;
    }
    const bool nets = k == static_cast<int>(SectionKind::Nets);
    const bool placed_otherwise =
        !nets && (body.find("FIXED") != std::string_view::npos ||
                  body.find("COVER") != std::string_view::npos);
    const bool attributed = !nets && has_other_attribute(body);
    placement = placement || placed_otherwise;
    attributes = attributes || attributed;
    other = other || !(placed_otherwise || attributed);
  }
  std::vector<std::string> notes;
  if (!what.empty()) {
    std::vector<std::string> why;
    if (indented)
      why.emplace_back("indented records");
    if (placement)
      why.emplace_back("FIXED or COVER placements");
    if (attributes)
      why.emplace_back("attributes beside the placement");
    if (other)
      why.emplace_back("records in other forms");
    notes.push_back(
        default_syntax_note(path, what, why, "files from place-and-route tools"));
  }
  notes.insert(notes.end(), neither.begin(), neither.end());
  return notes;
}

// The text need not outlive the model: the builder copies the names it keeps.
DefFile parse_buffer(TextBuffer buffer,
                     const std::string& path,
                     Syntax syntax,
                     unsigned jobs) {
  const Candidates cand =
      collect_candidates(buffer.data, buffer.size, buffer.give_back, jobs);
  const std::string_view s(buffer.data, buffer.size);
  const bool full = syntax == Syntax::full;
  DefBuilder b;
  FullSkips skips;
  try {
    if (full) {
      read_full_header(s, cand, path, b);
      // The ROW statements are read before the sections give their pages back.
      b.set_row_height(row_pitch(s, cand.rows));
    } else {
      read_subset_header(s, cand, path, b);
    }
    read_sections(s, cand, path, syntax, jobs, buffer.give_back, skips, b);
  } catch (const NumberOutOfRange& e) {
    constexpr std::size_t SHOWN_DIGITS = 40;
    std::string shown(e.text.substr(0, SHOWN_DIGITS));
    if (e.text.size() > SHOWN_DIGITS)
      shown += "...";
    throw ReadError(path + ": line " + std::to_string(line_of(s, e.offset)) +
                    ": number does not fit in 64 bits: '" + shown + "'");
  } catch (const std::length_error&) {
    throw ReadError(path + ": file too large: too many connections or route segments");
  }
  std::vector<std::string> notes;
  if (full) {
    notes = full_syntax_notes(s, cand, path, skips, b.net_count());
  } else {
    const std::array<std::size_t, 3> read = {b.component_count(), b.pin_count(),
                                             b.net_count()};
    // The notes may read the sections again: pages given back hold the file's bytes
    // again, so their comment lines are blanked once more (the candidates stay the
    // same).
    if (buffer.give_back && (read[0] == 0 || read[1] == 0 || read[2] == 0))
      collect_candidates(buffer.data, buffer.size);
    notes = default_syntax_notes(s, cand, path, jobs, read);
  }
  for (std::string& note : notes) b.add_note(std::move(note));
  return b.finish();
}

}  // namespace

DefFile parse_def_text(std::string text,
                       const std::string& path,
                       Syntax syntax,
                       unsigned jobs) {
  return parse_buffer({text.data(), text.size(), false}, path, syntax, jobs);
}

DefFile parse_def_text(std::string text, const std::string& path, Syntax syntax) {
  return parse_def_text(std::move(text), path, syntax, DEFAULT_DEF_READ_JOBS);
}

// The text comes from read_whole_file, which maps a regular file where the tool allows
// it (comment lines blanked in place then stay private to the process); the pages of a
// mapped text are given back as the sections are read.
DefFile parse_def_file(const std::string& path, Syntax syntax, unsigned jobs) {
  LargeText text = read_def_text(path);
  return parse_buffer({text.data(), text.size(), text.adopted()}, path, syntax, jobs);
}

DefFile parse_def_file(const std::string& path, Syntax syntax) {
  return parse_def_file(path, syntax, DEFAULT_DEF_READ_JOBS);
}

}  // namespace tavrin
