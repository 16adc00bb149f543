/*
 * Turns the findings of one check run into what a CI job reads: GNU-style lines, waiver and
 * baseline sections, a SARIF log and a JUnit file. FindingTriage loads the waiver file and the
 * baseline when constructed, and classify() then walks the feed and records by position which
 * findings are waived or new. The writers walk the feed again and look the results up by position,
 * so classify() has to run first and each walk must give the same findings in the same order.
 * Literal waivers and baseline entries are both found through the key that append_key() builds.
 * The report files go through add_outputs(), open_files() and write_open_files(), in that order.
 */
#include "checks/finding_outputs.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstring>
#include <exception>

#include "common/file_io.h"
#include "common/json_writer.h"
#include "common/parallel.h"
#include "common/text.h"
#include "common/xml_text.h"

namespace tavrin {

namespace {

constexpr std::size_t CHUNK = std::size_t{1} << 20;
const std::string RULE_EQ(78, '=');
const std::string RULE_DASH(78, '-');

// Text gathered in one buffer and handed on in chunks of about a megabyte.
class Chunks {
 public:
  // Reserves a quarter more than the flush limit, 1,310,720 bytes against 1,048,576, so that the
  // finding that crosses the limit normally fits without a reallocation. The sink is kept by
  // reference and has to outlive this object.
  explicit Chunks(const std::function<void(std::string_view)>& sink) : sink_(sink) {
    text.reserve(CHUNK + (CHUNK >> 2));
  }
  // Does not flush: a writer that ends without calling flush() loses the text still in the buffer.
  ~Chunks() = default;
  Chunks(const Chunks&) = delete;
  Chunks& operator=(const Chunks&) = delete;
  // Called between findings, so a chunk may run past the limit by the length of the last finding,
  // but is not cut inside one.
  void maybe_flush() {
    if (text.size() >= CHUNK)
      flush();
  }
  void flush() {
    if (!text.empty()) {
      sink_(text);
      // clear() keeps the capacity, so the next chunk reuses the same memory.
      text.clear();
    }
  }
  std::string text{};

 private:
  const std::function<void(std::string_view)>& sink_;
};

void append_int(std::string& out, long long n) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room and `ec` needs no test. to_chars writes no terminating NUL; `end` marks the length.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// Adds an "s" for every count but one: "0 waivers", "1 waiver", "2 waivers".
std::string plural(std::size_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// Decides whether a waiver takes the hash lookup or the pattern list. A bus bit such as data[3]
// counts as a pattern too, because of its '['.
bool has_glob_chars(std::string_view text) {
  return text.find_first_of("*?[") != std::string_view::npos;
}

// Joins the three parts with NUL bytes, so that ("a", "bc") and ("ab", "c") give different keys.
// `out` is overwritten, which lets callers keep one string as scratch space and save an allocation
// per lookup.
void append_key(std::string& out,
                std::string_view check,
                std::string_view module,
                std::string_view object) {
  out.clear();
  out += check;
  out += '\0';
  out += module;
  out += '\0';
  out += object;
}

// "[ERROR] undriven_nets [top]: n1" for the waived and baseline listings.
void append_identity(std::string& out,
                     const FindingFeed& feed,
                     const ToolFinding& f,
                     bool with_severity) {
  if (with_severity) {
    out += '[';
    out += f.severity;
    out += "] ";
  }
  out += feed.rules[f.rule].name;
  if (!f.module.empty()) {
    out += " [";
    out += f.module;
    out += ']';
  }
  out += ": ";
  out += f.object;
}

// The dashed rule parts the title from the lines below it; in quiet mode no such lines follow, so
// it is left out.
void section_head(std::string& out, const std::string& title, bool quiet) {
  out += RULE_EQ;
  out += '\n';
  out += title;
  out += '\n';
  if (!quiet) {
    out += RULE_DASH;
    out += '\n';
  }
}

// Splits `line` at white space.
std::vector<std::string_view> fields_of(std::string_view line) {
  // The fields are views into `line`, none of them empty. parse_waivers() relies on both: it calls
  // front() without a test and works out a field's offset from its data pointer.
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space_char(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space_char(line[i])) ++i;
    if (i > start)
      fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::string rule_names(std::span<const CheckRule> rules) {
  std::string out;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += rules[i].name;
  }
  return out;
}

// A linear search that gives the position of the rule in `rules`, the same numbering that
// ToolFinding::rule uses; nullopt when no rule has that name.
std::optional<std::size_t> rule_index(std::span<const CheckRule> rules,
                                      std::string_view name) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (rules[i].name == name)
      return i;
  }
  return std::nullopt;
}

// Reads the keys of the findings of a report: a run-checks or def-checks JSON report, or
// a SARIF log. Follows the path of each value from the root.
class BaselineHandler
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, BaselineHandler> {
 public:
  explicit BaselineHandler(Baseline& out) : out_(out) {}

  // Receives the nulls and numbers, which play no part in a finding's key. Each handler method
  // returns true because false would make the reader stop with an error.
  bool Default() { return true; }
  bool StartObject() { return push(false); }
  bool StartArray() { return push(true); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    // The key stays in its frame until the next key of the same object, so values nested deeper
    // can still see the path that led to them.
    frames_.back().key.assign(s, n);
    if (frames_.size() == 1)
      note_root_key(frames_.back().key);
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    frames_.pop_back();
    return true;
  }
  bool Bool(bool b) {
    // Noted here and used when the result object closes, since "violated" may come before or after
    // the name of the net.
    if (kind_ == Kind::DefReport && in_def_result() && key_is("violated"))
      violated_ = b;
    return true;
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    const std::string_view v(s, n);
    switch (kind_) {
      case Kind::RunReport:
        // Three open frames are the root, the findings array and one finding. A string nested
        // deeper inside a finding has more frames and is passed over.
        if (frames_.size() == 3 && frames_[0].key == "findings" && frames_[1].array) {
          const std::string& k = frames_[2].key;
          if (k == "check")
            check_ = v;
          else if (k == "module")
            module_ = v;
          else if (k == "net")
            net_ = v;
          else if (k == "instance")
            instance_ = v;
          else if (k == "port")
            port_ = v;
        }
        break;
      case Kind::DefReport:
        if (in_def_result() && (key_is("id") || key_is("net")))
          net_ = v;
        break;
      case Kind::Sarif:
        if (frames_.size() == 5 && sarif_result_path() && key_is("ruleId"))
          check_ = v;
        // The count test limits this to the first entry of "locations"; names in further locations
        // would otherwise overwrite the module and object already read.
        if (frames_.size() == 9 && sarif_result_path() && frames_[4].key == "locations" &&
            frames_[5].array && frames_[6].key == "logicalLocations" &&
            frames_[7].array && frames_[5].count == 1) {
          if (key_is("name"))
            name_ = v;
          else if (key_is("kind"))
            kind_text_ = v;
        }
        break;
      case Kind::Unknown:
        break;
    }
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    switch (kind_) {
      case Kind::RunReport:
        if (frames_.size() == 3 && frames_[0].key == "findings" && frames_[1].array) {
          // A finding on a pin is keyed by both parts: instance "u1" and port "A" give the object
          // "u1.A". Without both, the net is the object, and failing that the instance.
          if (!instance_.empty() && !port_.empty()) {
            instance_ += '.';
            instance_ += port_;
            add(check_, module_, instance_);
          } else {
            add(check_, module_, !net_.empty() ? net_ : instance_);
          }
          // Cleared after each finding, or one that lacks a field would inherit it from the
          // finding before.
          check_.clear();
          module_.clear();
          net_.clear();
          instance_.clear();
          port_.clear();
        }
        break;
      case Kind::DefReport:
        if (frames_.size() == 4 && in_def_path()) {
          const std::string& section = frames_[0].key;
          // Results of the close-pair and routing-deviation checks are findings when their
          // "violated" flag is true; a route-backtrack result counts by being listed at all.
          const bool counts = section == "route_backtrack_check" || violated_;
          if (counts) {
            // The report names its sections with a "_check" ending, while the key needs the bare
            // check name. The module stays empty, and any_module tells the lookup to leave it out
            // as well.
            add(section == "close_pair_check"          ? "close_pair"
                : section == "routing_deviation_check" ? "routing_deviation"
                                                       : "route_backtrack",
                "", net_);
          }
          violated_ = false;
          net_.clear();
        }
        break;
      case Kind::Sarif:
        // Name and kind can come in either order, so the name is assigned when the logical
        // location closes. Kind "module" fills the module part of the key, any other kind the
        // object part, which matches what write_sarif() puts out.
        if (frames_.size() == 9 && sarif_result_path() && frames_[4].key == "locations" &&
            frames_[5].count == 1 && frames_[6].key == "logicalLocations") {
          if (kind_text_ == "module")
            module_ = name_;
          else
            net_ = name_;
          name_.clear();
          kind_text_.clear();
        }
        if (frames_.size() == 5 && sarif_result_path()) {
          add(check_, module_, net_);
          check_.clear();
          module_.clear();
          net_.clear();
        }
        break;
      case Kind::Unknown:
        break;
    }
    // Popped last, because the tests above need the frame of the object that is closing.
    frames_.pop_back();
    return true;
  }

  // Stays false when the root is not an object or has none of the known keys. A report with an
  // empty findings array is recognised and gives an empty baseline.
  bool recognised() const { return kind_ != Kind::Unknown; }

 private:
  enum class Kind { Unknown, RunReport, DefReport, Sarif };
  struct Frame {
    bool array = false;
    std::size_t count = 0;  // elements so far, for an array
    std::string key{};
  };

  bool push(bool array) {
    // Counts the objects and arrays directly inside an array; plain values are not counted. While
    // the first of them is open the count is 1, which is how the first SARIF location is told from
    // later ones.
    if (!frames_.empty() && frames_.back().array)
      ++frames_.back().count;
    frames_.push_back({.array = array});
    return true;
  }
  // The first known root key settles the kind of report and later ones do not change it. The kind
  // is set on the key, before its value is read, so the findings below it are already handled by
  // the right branch.
  void note_root_key(const std::string& key) {
    if (kind_ != Kind::Unknown)
      return;
    if (key == "findings")
      kind_ = Kind::RunReport;
    else if (key == "close_pair_check" || key == "routing_deviation_check" ||
             key == "route_backtrack_check")
      kind_ = Kind::DefReport;
    else if (key == "runs")
      kind_ = Kind::Sarif;
    out_.any_module = kind_ == Kind::DefReport;
  }
  // Compares with the latest key of the innermost open object; inside an array that key is empty.
  bool key_is(std::string_view key) const { return frames_.back().key == key; }
  // root.{check}.results[] for a def-checks report.
  bool in_def_path() const {
    // The size test has to come first, since it guards the frame accesses after it.
    return frames_.size() >= 4 && frames_[1].key == "results" && frames_[2].array &&
           (frames_[0].key == "close_pair_check" ||
            frames_[0].key == "routing_deviation_check" ||
            frames_[0].key == "route_backtrack_check");
  }
  bool in_def_result() const { return frames_.size() == 4 && in_def_path(); }
  // root.runs[].results[] for a SARIF log.
  bool sarif_result_path() const {
    // Reads four frames without a test of its own, so callers check the depth first.
    return frames_[0].key == "runs" && frames_[1].array && frames_[2].key == "results" &&
           frames_[3].array;
  }
  void add(std::string_view check, std::string_view module, std::string_view object) {
    out_.add(check, module, object);
  }

  Baseline& out_;
  Kind kind_ = Kind::Unknown;
  // One frame for each open object or array, the root at index 0. For a name in a SARIF logical
  // location there are nine: root, runs array, run, results array, result, locations array,
  // location, logicalLocations array and the logical location itself.
  std::vector<Frame> frames_{};
  // Parts of the finding being read. They are copies, as the views the reader passes in last no
  // longer than the call.
  std::string check_{}, module_{}, net_{}, instance_{}, port_{}, name_{}, kind_text_{};
  bool violated_ = false;
};

}  // namespace

// --- options ------------------------------------------------------------------------

void add_ci_options(std::vector<OptionSpec>& options) {
  options.push_back(
      {.name = "--sarif",
       .metavar = "FILE",
       .help = "also write the findings to FILE as SARIF 2.1.0 (code scanning in CI)"});
  options.push_back({.name = "--junit",
                     .metavar = "FILE",
                     .help =
                         "also write the findings to FILE as JUnit XML: one test case "
                         "per check, a failure per finding"});
  options.push_back({.name = "--gnu",
                     .kind = OptionKind::Flag,
                     .help = "also print each finding as 'path:line: severity: check: "
                             "message' (for editors and CI problem matchers)"});
  options.push_back({.name = "--quiet",
                     .kind = OptionKind::Flag,
                     .help = "print only the overview, the counts and the verdict; the "
                             "report files stay complete"});
  options.push_back(
      {.name = "--waivers",
       .metavar = "FILE",
       .help = "accepted findings, one a line: CHECK MODULE OBJECT [-- reason], MODULE "
               "and OBJECT as globs, '#' starts a comment; waived findings are left out "
               "of the verdict and the counts"});
  options.push_back(
      {.name = "--baseline",
       .metavar = "OLD",
       .help = "an earlier JSON report or SARIF file: pass when every ERROR finding is "
               "in it (by check, module and object); the new and the gone findings "
               "are reported"});
}

// Looks the options up by the spelling add_ci_options() registers, so a name changed in one place
// has to change in the other.
CiOptions ci_options(const ParsedArgs& parsed) {
  CiOptions o;
  o.sarif = parsed.get("--sarif");
  o.junit = parsed.get("--junit");
  o.waivers = parsed.get("--waivers");
  o.baseline = parsed.get("--baseline");
  o.gnu = parsed.flag("--gnu");
  o.quiet = parsed.flag("--quiet");
  return o;
}

// --- waivers ------------------------------------------------------------------------

std::vector<Waiver> parse_waivers(std::string_view text,
                                  std::string_view path,
                                  std::span<const CheckRule> rules) {
  std::vector<Waiver> out;
  int number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // LF, CR LF and CR all end a line.
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos)
      end = text.size();
    const std::string_view raw = text.substr(pos, end - pos);
    pos = end;
    // Taking CR LF as one line end keeps the line numbers right. In "a\r\nb" `end` is 1: this step
    // moves `pos` to 2, the test on text[end] fails as it is a CR, and the last branch moves `pos`
    // to 3, the start of "b".
    if (pos < text.size() && text[pos] == '\r')
      ++pos;
    if (end < text.size() && text[end] == '\n')
      pos = end + 1;
    else if (end < text.size() && pos < text.size() && text[pos] == '\n')
      ++pos;
    // Blank and comment lines are counted too, so that the number matches what an editor shows.
    ++number;
    // The fields up to a comment or the "--" before the reason; the reason is the rest
    // of the line as written.
    std::vector<std::string_view> fields;
    std::optional<std::string_view> reason;
    for (const std::string_view field : fields_of(raw)) {
      // A '#' starts a comment at the start of a field but not inside one: "n#1" is an ordinary
      // object name. After "--" it belongs to the reason, as the loop has ended by then.
      if (field.front() == '#')
        break;
      if (field == "--") {
        // The offset just past the "--". In "undriven_nets top n1 -- tied off" the dashes are at
        // 21 and 22, so `rest` is 23 and the trimmed reason is "tied off". When nothing follows
        // the dashes, `rest` equals the length of the line and the reason is empty.
        const auto rest = static_cast<std::size_t>(field.data() + 2 - raw.data());
        reason = trim_space(raw.substr(rest));
        break;
      }
      fields.push_back(field);
    }
    // Skips blank and comment lines. A line with a "--" but no fields goes on and is rejected by
    // the count below.
    if (fields.empty() && !reason)
      continue;
    const std::string where = std::string(path) + ":" + std::to_string(number) + ": ";
    if (fields.size() != 3) {
      throw CiInputError(where + "expected 'CHECK MODULE OBJECT [-- reason]', got '" +
                         std::string(trim_space(raw)) + "'");
    }
    // A misspelt check is an error here, as the waiver could otherwise sit in the file without
    // matching anything.
    if (!rule_index(rules, fields[0])) {
      throw CiInputError(where + "unknown check '" + std::string(fields[0]) +
                         "' (checks: " + rule_names(rules) + ")");
    }
    Waiver w{.check = std::string(fields[0]),
             .module = std::string(fields[1]),
             .object = std::string(fields[2]),
             .reason = std::string(reason.value_or("")),
             .line = number};
    out.push_back(std::move(w));
  }
  return out;
}

// `used_` is sized from the member, the parameter having been moved from, so `waivers_` must stay
// declared ahead of it in the class. The waivers are split by how they are looked up: plain names
// through a hash of the full key, patterns in a list per rule.
WaiverMatcher::WaiverMatcher(std::vector<Waiver> waivers,
                             std::span<const CheckRule> rules)
    : waivers_(std::move(waivers)), used_(waivers_.size(), 0), globs_(rules.size()) {
  for (const CheckRule& r : rules) rule_names_.emplace_back(r.name);
  for (std::size_t i = 0; i < waivers_.size(); ++i) {
    const Waiver& w = waivers_[i];
    const std::size_t rule = rule_index(rules, w.check).value_or(rules.size());
    // A waiver for a check outside `rules` is not indexed, so it cannot match and is reported by
    // unused().
    if (rule >= rules.size())
      continue;
    if (has_glob_chars(w.module) || has_glob_chars(w.object)) {
      globs_[rule].push_back(
          {.index = i, .module = GlobPattern(w.module), .object = GlobPattern(w.object)});
    } else {
      append_key(key_, w.check, w.module, w.object);
      literal_[key_].push_back(i);
    }
  }
}

// Gives the waiver that comes first in the file, but marks every waiver that matches as used. With
// a literal waiver at index 4 and a matching pattern at index 2, both are marked and the one at
// index 2 is returned.
const Waiver* WaiverMatcher::match(std::size_t rule,
                                   std::string_view module,
                                   std::string_view object) {
  if (rule >= globs_.size())
    return nullptr;
  // One past the last index stands for "no match", so that std::min below works without a special
  // case.
  std::size_t first = waivers_.size();
  if (!literal_.empty()) {
    append_key(key_, rule_names_[rule], module, object);
    const auto it = literal_.find(key_);
    if (it != literal_.end()) {
      for (const std::size_t i : it->second) used_[i] = 1;
      // The constructor adds indices in rising order, so the front one is the earliest.
      first = it->second.front();
    }
  }
  for (const GlobWaiver& g : globs_[rule]) {
    if (g.module.matches(module) && g.object.matches(object)) {
      used_[g.index] = 1;
      first = std::min(first, g.index);
    }
  }
  return first < waivers_.size() ? &waivers_[first] : nullptr;
}

// Meaningful once all findings have gone through match(). The pointers refer to elements of
// `waivers_` and are valid as long as the matcher is.
std::vector<const Waiver*> WaiverMatcher::unused() const {
  std::vector<const Waiver*> out;
  for (std::size_t i = 0; i < waivers_.size(); ++i) {
    if (used_[i] == 0)
      out.push_back(&waivers_[i]);
  }
  return out;
}

// --- baseline -----------------------------------------------------------------------

void Baseline::add(std::string_view check,
                   std::string_view module,
                   std::string_view object) {
  append_key(key_, check, module, object);
  // A repeated finding is kept once, so it cannot be counted as gone more than once.
  if (index_.find(key_) != index_.end())
    return;
  constexpr std::size_t BLOCK = std::size_t{1} << 20;
  // Entries and index hold views into the blocks, so a block must not reallocate. A key that does
  // not fit the remaining capacity starts a new block, and a key longer than BLOCK gets a block of
  // its own size.
  if (storage_.empty() ||
      storage_.back().size() + key_.size() > storage_.back().capacity()) {
    storage_.emplace_back();
    storage_.back().reserve(std::max(BLOCK, key_.size()));
  }
  std::string& block = storage_.back();
  const std::size_t at = block.size();
  block += key_;
  const std::string_view key(block.data() + at, key_.size());
  // Cuts the parts out of the stored key, stepping over the two NUL separators. For
  // "undriven_nets", "top" and "n1" the module starts at 13 + 1 = 14 and the object at 13 + 3 + 2
  // = 18.
  entries.push_back({.check = key.substr(0, check.size()),
                     .module = key.substr(check.size() + 1, module.size()),
                     .object = key.substr(check.size() + module.size() + 2)});
  index_.emplace(key, entries.size() - 1);
}

std::optional<std::size_t> Baseline::find(std::string_view check,
                                          std::string_view module,
                                          std::string_view object) const {
  // Writes to the shared scratch key although the method is const, so lookups on one Baseline
  // belong on one thread at a time.
  append_key(key_, check, module, object);
  const auto it = index_.find(key_);
  if (it == index_.end())
    return std::nullopt;
  return it->second;
}

namespace {

// Parses `text` in place (its strings are unescaped over themselves).
Baseline parse_baseline_in_place(std::string& text, std::string_view path) {
  Baseline out;
  out.path = std::string(path);
  // The in-situ stream takes a NUL as the end of its input, so this has to be ruled out before
  // parsing.
  if (text.find('\0') != std::string::npos)
    throw CiInputError(out.path + ": not a JSON file (NUL byte in the text)");
  BaselineHandler handler(out);
  rapidjson::Reader reader;
  rapidjson::InsituStringStream input(text.data());
  // The iterative parser keeps its state on the heap, so deeply nested input does not use up the
  // call stack. NaN and Inf are accepted as numbers although plain JSON has none.
  constexpr unsigned FLAGS = rapidjson::kParseNanAndInfFlag |
                             rapidjson::kParseIterativeFlag | rapidjson::kParseInsituFlag;
  const rapidjson::ParseResult result = reader.Parse<FLAGS>(input, handler);
  if (result.IsError()) {
    throw CiInputError(out.path + ": invalid JSON at offset " +
                       std::to_string(result.Offset()) + ": " +
                       rapidjson::GetParseError_En(result.Code()));
  }
  if (!handler.recognised()) {
    throw CiInputError(
        out.path + ": not a JSON report of run-checks or def-checks, nor a SARIF file");
  }
  return out;
}

}  // namespace

Baseline parse_baseline(std::string_view json_text, std::string_view path) {
  // Parsing overwrites its input, so the caller's text is copied first. read_baseline() owns its
  // text and needs no second copy.
  std::string text(json_text);
  return parse_baseline_in_place(text, path);
}

Baseline read_baseline(const std::string& path) {
  std::string text;
  if (const FileReadFailure failure = read_whole_file(path, text)) {
    throw CiInputError(path + ": cannot read baseline: " + failure.reason());
  }
  return parse_baseline_in_place(text, path);
}

// --- triage -------------------------------------------------------------------------

FindingTriage::FindingTriage(CiOptions options, std::span<const CheckRule> rules)
    : options_(std::move(options)), rules_(rules) {
  // Both input files are read here, so an unreadable or malformed one throws before any finding is
  // classified. `rules_` is a span and the caller keeps the rules alive.
  if (options_.waivers) {
    std::string text;
    if (const FileReadFailure failure = read_whole_file(*options_.waivers, text)) {
      throw CiInputError(*options_.waivers +
                         ": cannot read waiver file: " + failure.reason());
    }
    waivers_ = std::make_unique<WaiverMatcher>(
        parse_waivers(text, *options_.waivers, rules), rules);
  }
  if (options_.baseline) {
    baseline_ = std::make_unique<Baseline>(read_baseline(*options_.baseline));
    // One flag per baseline entry, set when classify() meets the finding; entries left at 0 are
    // the gone ones.
    baseline_seen_.assign(baseline_->entries.size(), 0);
  }
}

FindingTriage::~FindingTriage() = default;

// Gives null for a finding that is not waived and also before classify() has run, when the vector
// is still empty.
const Waiver* FindingTriage::waiver_of(std::size_t i) const {
  if (waiver_of_.empty() || waiver_of_[i] < 0)
    return nullptr;
  return &waivers_->waivers()[static_cast<std::size_t>(waiver_of_[i])];
}

const std::string& FindingTriage::baseline_path() const {
  // Lives for the whole program, so the returned reference stays valid when there is no baseline.
  static const std::string none;
  return baseline_ ? baseline_->path : none;
}

// Fills the vectors indexed by a finding's position, and the totals. Take five ERROR findings, one
// of them waived and three of the rest in the baseline: unwaived_errors_ is 4, new_errors_ is 1,
// and the verdict fails on 1.
void FindingTriage::classify(const FindingFeed& feed, std::string_view design) {
  design_ = std::string(design);
  waived_.clear();
  is_new_.clear();
  waiver_of_.clear();
  waived_total_ = failing_errors_ = unwaived_errors_ = 0;
  new_total_ = new_errors_ = gone_total_ = 0;
  feed.for_each([&](const ToolFinding& f) {
    const Waiver* w = waivers_ ? waivers_->match(f.rule, f.module, f.object) : nullptr;
    waived_.push_back(w != nullptr ? 1 : 0);
    // Stored as an index into the waiver list, with -1 for none; waiver_of() turns it back into a
    // pointer.
    waiver_of_.push_back(w != nullptr ? static_cast<int>(w - waivers_->waivers().data())
                                      : -1);
    bool fresh = false;
    if (baseline_) {
      // A def-checks baseline stores its entries without a module, so the module of the finding
      // has to be left out of the lookup for it to match.
      const std::optional<std::size_t> at = baseline_->find(
          rules_[f.rule].name, baseline_->any_module ? "" : f.module, f.object);
      if (at)
        baseline_seen_[*at] = 1;
      else
        fresh = true;
    }
    // A waived finding is not new, even when the baseline lacks it.
    is_new_.push_back(fresh && w == nullptr ? 1 : 0);
    const bool error = f.severity == "ERROR";
    if (w != nullptr) {
      ++waived_total_;
      return;
    }
    if (error)
      ++unwaived_errors_;
    if (fresh) {
      ++new_total_;
      if (error)
        ++new_errors_;
    }
  });
  // With a baseline, known errors no longer fail the run; without one, each unwaived error does.
  failing_errors_ = baseline_ ? new_errors_ : unwaived_errors_;
  for (const char seen : baseline_seen_) gone_total_ += seen == 0 ? 1 : 0;
}

void FindingTriage::write_sections(
    const FindingFeed& feed, const std::function<void(std::string_view)>& sink) const {
  Chunks chunks(sink);
  std::string& out = chunks.text;
  const bool quiet = options_.quiet;
  // These lines are printed in quiet mode too; `quiet` shortens the sections that follow.
  if (options_.gnu) {
    std::size_t i = 0;
    feed.for_each([&](const ToolFinding& f) {
      // The position has to advance for waived findings as well, hence the increment inside the
      // test.
      if (!waived(i++)) {
        append_gnu_line(out, feed, f);
        out += '\n';
        chunks.maybe_flush();
      }
    });
    out += '\n';
  }
  if (waivers_) {
    // Relies on classify() having run, which is what marks the waivers as used.
    const std::vector<const Waiver*> unused = waivers_->unused();
    const std::size_t total = waivers_->waivers().size();
    section_head(out,
                 "waived  (" + plural(waived_total_, "finding") + ", by " +
                     std::to_string(total - unused.size()) + " of " +
                     plural(total, "waiver") + " in '" + *options_.waivers + "')",
                 quiet);
    if (!quiet) {
      std::size_t i = 0;
      feed.for_each([&](const ToolFinding& f) {
        const std::size_t k = i++;
        if (!waived(k))
          return;
        const Waiver& w = *waiver_of(k);
        out += "  ";
        append_identity(out, feed, f, true);
        out += " -- ";
        out += *options_.waivers;
        out += ':';
        append_int(out, w.line);
        if (!w.reason.empty()) {
          out += ": ";
          out += w.reason;
        }
        out += '\n';
        chunks.maybe_flush();
      });
    }
    out += '\n';
    if (!unused.empty()) {
      section_head(
          out,
          "unused waivers  (" + plural(unused.size(), "waiver") + " matched no finding)",
          quiet);
      if (!quiet) {
        for (const Waiver* w : unused) {
          out += "  " + *options_.waivers + ":" + std::to_string(w->line) + ": " +
                 w->check + " " + w->module + " " + w->object + "\n";
        }
      }
      out += '\n';
    }
  }
  if (baseline_) {
    section_head(out,
                 "baseline  (" + std::to_string(new_total_) + " new, " +
                     std::to_string(new_errors_) + " of them at ERROR; " +
                     std::to_string(gone_total_) + " gone; compared with '" +
                     baseline_->path + "')",
                 quiet);
    if (!quiet) {
      std::size_t i = 0;
      feed.for_each([&](const ToolFinding& f) {
        if (is_new_[i++] == 0)
          return;
        out += "  new:  ";
        append_identity(out, feed, f, true);
        out += '\n';
        chunks.maybe_flush();
      });
      for (std::size_t k = 0; k < baseline_->entries.size(); ++k) {
        if (baseline_seen_[k] != 0)
          continue;
        const Baseline::Entry& e = baseline_->entries[k];
        // Entries of a def-checks baseline carry no module, so the design name given to classify()
        // is shown in its place. No severity is printed because an entry holds just its key.
        const std::string_view module = baseline_->any_module ? design_ : e.module;
        out += "  gone: ";
        out += e.check;
        if (!module.empty()) {
          out += " [";
          out += module;
          out += ']';
        }
        out += ": ";
        out += e.object;
        out += '\n';
        chunks.maybe_flush();
      }
    }
    out += '\n';
  }
  chunks.flush();
}

// Needs a baseline, whose path both messages name. Waived errors are not part of new_errors_ and
// so do not fail the run.
std::string FindingTriage::baseline_verdict() const {
  if (new_errors_ > 0) {
    return "\nFAIL: " + std::to_string(new_errors_) +
           " new error-severity finding(s) since '" + baseline_->path + "'.\n";
  }
  return "\nPASS: no new error-severity findings since '" + baseline_->path + "'.\n";
}

// Registers the files without opening the outputs. The handles it keeps are what open_files()
// works from, so without this call no report file is written.
void FindingTriage::add_outputs(OutputSet& outputs) {
  if (options_.waivers)
    outputs.add_input(*options_.waivers, "the waiver file");
  if (options_.baseline)
    outputs.add_input(*options_.baseline, "the baseline");
  if (options_.sarif)
    sarif_output_ = outputs.add_output(*options_.sarif, "the SARIF file", " SARIF file");
  if (options_.junit)
    junit_output_ = outputs.add_output(*options_.junit, "the JUnit file", " JUnit file");
}

// Keeps pointers to files that `outputs` hands out by reference, so `outputs` has to live until
// write_open_files() is done.
void FindingTriage::open_files(OutputSet& outputs) {
  if (sarif_output_)
    sarif_file_ = &outputs.open(*sarif_output_);
  if (junit_output_)
    junit_file_ = &outputs.open(*junit_output_);
}

void FindingTriage::write_open_files(const FindingFeed& feed, unsigned jobs) const {
  const auto sarif = [&] {
    write_sarif(feed, this, [&](std::string_view chunk) { sarif_file_->write(chunk); });
  };
  const auto junit = [&] {
    write_junit(feed, this, [&](std::string_view chunk) { junit_file_->write(chunk); });
  };
  // With one file or none there is nothing to run side by side, so no task is set up.
  if (sarif_file_ == nullptr || junit_file_ == nullptr) {
    if (sarif_file_ != nullptr)
      sarif();
    if (junit_file_ != nullptr)
      junit();
    return;
  }
  // Both at once: the JUnit file on a thread of its own (with one job, first, here).
  // A failure of the SARIF file is the one reported.
  SideTask second(jobs, junit);
  sarif();
  second.wait();
}

void FindingTriage::write_files(const FindingFeed& feed,
                                OutputSet& outputs,
                                unsigned jobs) {
  open_files(outputs);
  write_open_files(feed, jobs);
}

// --- formats ------------------------------------------------------------------------

std::string_view finding_level(std::string_view severity) {
  // The comparison is exact: any text other than "ERROR" and "WARNING", other spellings of them
  // included, becomes "note". The GNU lines use the same words as SARIF.
  if (severity == "ERROR")
    return "error";
  if (severity == "WARNING")
    return "warning";
  return "note";
}

std::string path_uri(std::string_view path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = !path.empty() && path.front() == '/' ? "file://" : "";
  for (const char c : path) {
    // Needed for the table lookup: where char is signed, a byte above 127 would give a negative
    // index.
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += c;
    } else {
      out += '%';
      out += HEX[u >> 4];
      out += HEX[u & 15];
    }
  }
  return out;
}

void append_gnu_line(std::string& out, const FindingFeed& feed, const ToolFinding& f) {
  out += f.file;
  // A line number of zero or less means the line is unknown, and the number is left out with its
  // colon.
  if (f.line > 0) {
    out += ':';
    append_int(out, f.line);
  }
  out += ": ";
  out += finding_level(f.severity);
  out += ": ";
  out += feed.rules[f.rule].name;
  out += ": ";
  out += f.message;
}

// Writes all findings, the waived ones included; those are marked as suppressed and not dropped.
// `triage` may be null, and then neither the baseline state nor suppressions are written.
void write_sarif(const FindingFeed& feed,
                 const FindingTriage* triage,
                 const std::function<void(std::string_view)>& sink) {
  Chunks out(sink);
  JsonWriter json(out.text, 2);
  json.begin_object();
  json.key("$schema");
  json.value("https://json.schemastore.org/sarif-2.1.0.json");
  json.key("version");
  json.value("2.1.0");
  json.key("runs");
  json.begin_array();
  json.begin_object();
  json.key("tool");
  json.begin_object();
  json.key("driver");
  json.begin_object();
  json.key("name");
  json.value("tavrin");
  json.key("version");
  json.value(program_version());
  json.key("rules");
  json.begin_array();
  // Written in the order of feed.rules, because "ruleIndex" in each result refers to a position in
  // this array.
  for (const CheckRule& rule : feed.rules) {
    json.begin_object();
    json.key("id");
    json.value(rule.name);
    json.key("shortDescription");
    json.begin_object();
    json.key("text");
    json.value(rule.description);
    json.end_object();
    json.key("defaultConfiguration");
    json.begin_object();
    json.key("level");
    json.value(finding_level(rule.severity));
    json.end_object();
    json.end_object();
  }
  json.end_array();
  json.end_object();
  json.end_object();
  json.key("automationDetails");
  json.begin_object();
  json.key("id");
  json.value(std::string(feed.tool) + "/");
  json.end_object();
  json.key("results");
  json.begin_array();
  std::size_t i = 0;
  std::string scratch;
  std::string uri;
  std::string uri_of;
  feed.for_each([&](const ToolFinding& f) {
    const std::size_t k = i++;
    json.begin_object();
    json.key("ruleId");
    json.value(feed.rules[f.rule].name);
    json.key("ruleIndex");
    json.value(f.rule);
    json.key("level");
    json.value(finding_level(f.severity));
    json.key("message");
    json.begin_object();
    json.key("text");
    json.value(f.message);
    json.end_object();
    json.key("locations");
    json.begin_array();
    json.begin_object();
    if (!f.file.empty()) {
      // Neighbouring findings often share a file, so the last URI is kept and rebuilt when the
      // file changes. The empty start value cannot equal f.file, which is not empty here.
      if (uri_of != f.file) {
        uri_of = std::string(f.file);
        uri = path_uri(f.file);
      }
      json.key("physicalLocation");
      json.begin_object();
      json.key("artifactLocation");
      json.begin_object();
      json.key("uri");
      json.value(uri);
      json.end_object();
      if (f.line > 0) {
        json.key("region");
        json.begin_object();
        json.key("startLine");
        json.value(f.line);
        json.end_object();
      }
      json.end_object();
    }
    json.key("logicalLocations");
    json.begin_array();
    // The module and the object are separate logical locations, told apart by their kind.
    // BaselineHandler depends on this to get the key back from a SARIF baseline.
    if (!f.module.empty()) {
      json.begin_object();
      json.key("name");
      json.value(f.module);
      json.key("kind");
      json.value("module");
      json.end_object();
    }
    json.begin_object();
    json.key("name");
    json.value(f.object);
    scratch.clear();
    if (!f.module.empty()) {
      scratch += f.module;
      scratch += '.';
    }
    scratch += f.object;
    json.key("fullyQualifiedName");
    json.value(scratch);
    json.key("kind");
    json.value(f.object_kind);
    json.end_object();
    json.end_array();
    json.end_object();
    json.end_array();
    json.key("partialFingerprints");
    json.begin_object();
    // Built from check, module and object, for example "undriven_nets:top:n1". The line number and
    // the message are left out, so the fingerprint survives edits that just move the code.
    json.key("tavrinFinding/v1");
    scratch.clear();
    scratch += feed.rules[f.rule].name;
    scratch += ':';
    scratch += f.module;
    scratch += ':';
    scratch += f.object;
    json.value(scratch);
    json.end_object();
    if (triage != nullptr && triage->has_baseline()) {
      json.key("baselineState");
      json.value(triage->is_new(k) ? "new" : "unchanged");
    }
    if (const Waiver* waiver = triage != nullptr ? triage->waiver_of(k) : nullptr) {
      const Waiver& w = *waiver;
      json.key("suppressions");
      json.begin_array();
      json.begin_object();
      json.key("kind");
      json.value("external");
      json.key("status");
      json.value("accepted");
      json.key("justification");
      // Without a reason, the place of the waiver is given instead, as "waivers.txt:12". The
      // option is set whenever a waiver exists, so it can be dereferenced here.
      json.value(w.reason.empty()
                     ? *triage->options().waivers + ":" + std::to_string(w.line)
                     : w.reason);
      json.end_object();
      json.end_array();
    }
    json.end_object();
    out.maybe_flush();
  });
  json.end_array();
  json.end_object();
  json.end_array();
  json.end_object();
  out.text += '\n';
  out.flush();
}

// Walks the feed twice: the counts go into the opening tags, which are handed on before the
// failures are known. Waived findings are skipped both times, so a check with nothing but waived
// findings shows as passed.
void write_junit(const FindingFeed& feed,
                 const FindingTriage* triage,
                 const std::function<void(std::string_view)>& sink) {
  // Failures per check first, so that the suite's counts can lead.
  std::vector<std::size_t> failures(feed.rules.size(), 0);
  std::size_t total = 0;
  {
    std::size_t i = 0;
    feed.for_each([&](const ToolFinding& f) {
      if (triage == nullptr || !triage->waived(i))
        ++failures[f.rule];
      ++i;
    });
    for (const std::size_t n : failures) total += n;
  }
  Chunks out(sink);
  std::string& t = out.text;
  const std::string counts = " tests=\"" + std::to_string(feed.rules.size()) +
                             "\" failures=\"" + std::to_string(total) + "\" errors=\"0\"";
  t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  t += "<testsuites name=\"tavrin\"" + counts + ">\n";
  t += "  <testsuite name=\"" + std::string(feed.tool) + "\"" + counts +
       " skipped=\"0\">\n";
  // Checks with failures in the order the findings come, then the clean ones.
  std::vector<char> written(feed.rules.size(), 0);
  // The rule whose test case is open; feed.rules.size() means none.
  std::size_t open = feed.rules.size();
  const auto open_case = [&](std::size_t rule) {
    t += "    <testcase classname=\"" + std::string(feed.tool) + "\" name=\"";
    append_xml_escaped(t, feed.rules[rule].name);
    t += '"';
  };
  std::size_t i = 0;
  feed.for_each([&](const ToolFinding& f) {
    const std::size_t k = i++;
    if (triage != nullptr && triage->waived(k))
      return;
    // A change of rule closes one test case and opens the next. To get one test case per check,
    // and so to agree with the "tests" count, the feed has to give the findings of a check in one
    // run.
    if (open != f.rule) {
      if (open < feed.rules.size())
        t += "    </testcase>\n";
      open = f.rule;
      written[open] = 1;
      open_case(open);
      t += ">\n";
    }
    t += "      <failure type=\"";
    append_xml_escaped(t, f.severity);
    t += "\" message=\"";
    append_xml_escaped(t, f.object);
    t += ": ";
    append_xml_escaped(t, f.message);
    t += "\">";
    // Built apart from the buffer because the whole line, path and message included, has to be
    // escaped before it goes into the element.
    std::string line;
    append_gnu_line(line, feed, f);
    append_xml_escaped(t, line);
    t += "</failure>\n";
    out.maybe_flush();
  });
  if (open < feed.rules.size())
    t += "    </testcase>\n";
  for (std::size_t rule = 0; rule < feed.rules.size(); ++rule) {
    // Rules without a reported failure get an empty test case, so that every check appears in the
    // suite.
    if (written[rule] == 0) {
      open_case(rule);
      t += "/>\n";
    }
  }
  t += "  </testsuite>\n</testsuites>\n";
  out.flush();
}

}  // namespace tavrin
