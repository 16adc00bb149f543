#pragma once

// Findings in the forms that CI systems and editors read -- SARIF 2.1.0, JUnit XML and
// GNU "path:line:" lines -- together with waiver files and a baseline of accepted
// findings. One set of writers shared by run-checks, find-repeater-flops and def-checks.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/cli_options.h"
#include "common/glob_match.h"
#include "common/output_set.h"

namespace tavrin {

// One check as the reports name it, with its description and the severity of its
// findings ("ERROR", "WARNING" or "INFO").
struct CheckRule {
  std::string_view name{};
  std::string_view description{};
  std::string_view severity{};
};

// One finding as the CI outputs see it; the views are valid during one visit.
struct ToolFinding {
  std::size_t rule = 0;            // index into the tool's rules
  std::string_view severity{};     // "ERROR", "WARNING" or "INFO"
  std::string_view module{};       // the module, or the DEF design
  std::string_view object{};       // net, "instance.port", instance or feedthrough id
  std::string_view object_kind{};  // how SARIF names the object: "variable", ...
  std::string_view message{};
  std::string_view file{};  // the input file the finding is about
  int line = 0;             // its line there; 0 when there is none
};

using FindingVisitor = std::function<void(const ToolFinding&)>;

// Every finding of one run in report order, the findings of one check next to each
// other. `for_each` may be called several times and visits the same findings each time.
struct FindingFeed {
  std::string_view tool{};  // "run_checks", as usage texts name the tool
  std::span<const CheckRule> rules{};
  std::function<void(const FindingVisitor&)> for_each{};
};

// What the CI options of a tool ask for.
struct CiOptions {
  std::optional<std::string> sarif{};
  std::optional<std::string> junit{};
  std::optional<std::string> waivers{};
  std::optional<std::string> baseline{};
  bool gnu = false;
  bool quiet = false;

  // Whether the findings need a pass of their own (anything but --quiet).
  bool any_finding_output() const { return sarif || junit || waivers || baseline || gnu; }
};

// The options --sarif, --junit, --gnu, --quiet, --waivers and --baseline with their help
// texts, appended to a tool's own options.
void add_ci_options(std::vector<OptionSpec>& options);
CiOptions ci_options(const ParsedArgs& parsed);

// A waiver file or baseline that cannot be used: what() is "{path}:{line}: {problem}"
// (or "{path}: {problem}"). The tools report it as a usage error (status 2).
struct CiInputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One accepted finding: "CHECK MODULE OBJECT [-- reason]", MODULE and OBJECT being
// case-sensitive globs.
struct Waiver {
  std::string check{};
  std::string module{};
  std::string object{};
  std::string reason{};
  int line = 0;  // line in the waiver file
};

// The waivers of `text`, one a line; a word starting with "#" starts a comment (the
// reason after "--" is taken whole), blank lines are passed over. CHECK must name one of
// `rules`. Throws CiInputError "{path}:{line}: ..." for the first bad line.
std::vector<Waiver> parse_waivers(std::string_view text,
                                  std::string_view path,
                                  std::span<const CheckRule> rules);

// Finds the waivers that match a finding: those without glob characters by one hash
// look-up, the others by trying each waiver of the finding's check.
class WaiverMatcher {
 public:
  WaiverMatcher(std::vector<Waiver> waivers, std::span<const CheckRule> rules);
  // The first waiver (in file order) that matches, or null; every matching waiver
  // counts as used.
  const Waiver* match(std::size_t rule, std::string_view module, std::string_view object);
  // The waivers that matched nothing so far, in file order.
  std::vector<const Waiver*> unused() const;
  const std::vector<Waiver>& waivers() const { return waivers_; }

 private:
  struct GlobWaiver {
    std::size_t index = 0;
    GlobPattern module;
    GlobPattern object;
  };
  std::vector<Waiver> waivers_{};
  std::vector<std::string> rule_names_{};
  std::vector<char> used_{};
  std::unordered_map<std::string, std::vector<std::size_t>> literal_{};
  std::vector<std::vector<GlobWaiver>> globs_{};  // per rule
  std::string key_{};
};

// The findings of an earlier report, by check, module and object.
struct Baseline {
  struct Entry {
    std::string_view check{};
    std::string_view module{};
    std::string_view object{};
  };
  Baseline() = default;
  Baseline(Baseline&&) = default;
  Baseline& operator=(Baseline&&) = default;
  Baseline(const Baseline&) = delete;
  Baseline& operator=(const Baseline&) = delete;

  // Adds a finding unless one with the same key is there already.
  void add(std::string_view check, std::string_view module, std::string_view object);
  // The position in `entries` of the finding with this key, or nullopt.
  std::optional<std::size_t> find(std::string_view check,
                                  std::string_view module,
                                  std::string_view object) const;

  std::string path{};
  std::vector<Entry> entries{};  // in report order, each key once
  // True for a def-checks JSON report, which names no design: its findings match the
  // design of the present run (their module is empty).
  bool any_module = false;

 private:
  // "check\0module\0object" of each entry, in blocks that never move.
  std::deque<std::string> storage_{};
  std::unordered_map<std::string_view, std::size_t> index_{};
  mutable std::string key_{};
};

// Reads a JSON report of run-checks or def-checks, or a SARIF file of any of the tools.
// Throws CiInputError.
Baseline read_baseline(const std::string& path);
Baseline parse_baseline(std::string_view json_text, std::string_view path);

// The CI side of one run: waivers and baseline read up front, then one pass over the
// findings that tells which are waived and which are new, then the text sections and
// files. Memory: one byte per finding and the baseline's keys.
class FindingTriage {
 public:
  // Reads the waiver file and the baseline named by `options`; throws CiInputError.
  FindingTriage(CiOptions options, std::span<const CheckRule> rules);
  ~FindingTriage();
  FindingTriage(const FindingTriage&) = delete;
  FindingTriage& operator=(const FindingTriage&) = delete;

  const CiOptions& options() const { return options_; }

  // Goes through the findings once. `design` is what a def-checks baseline's findings
  // are matched under.
  void classify(const FindingFeed& feed, std::string_view design = {});

  // After classify: whether finding i (in feed order) is waived.
  bool waived(std::size_t i) const { return !waived_.empty() && waived_[i] != 0; }
  std::size_t waived_count() const { return waived_total_; }
  // The waiver that waived finding i, or null.
  const Waiver* waiver_of(std::size_t i) const;
  // Whether finding i is neither in the baseline nor waived (false without a baseline).
  bool is_new(std::size_t i) const { return !is_new_.empty() && is_new_[i] != 0; }
  // Findings at ERROR that are not waived (and, with a baseline, not in it).
  std::size_t failing_errors() const { return failing_errors_; }
  // Findings at ERROR that are not waived.
  std::size_t unwaived_errors() const { return unwaived_errors_; }
  bool has_baseline() const { return baseline_ != nullptr; }
  const std::string& baseline_path() const;

  // The text sections that follow a report: the GNU lines (--gnu), the waived findings
  // and unused waivers (--waivers) and the baseline comparison (--baseline); only their
  // counts with --quiet. Empty when none of these options was given.
  void write_sections(const FindingFeed& feed,
                      const std::function<void(std::string_view)>& sink) const;

  // The verdict line of a run with a baseline, with its leading empty line.
  std::string baseline_verdict() const;

  // Declares the waiver file and baseline as inputs of the run and the SARIF and JUnit
  // files that were asked for as its outputs.
  void add_outputs(OutputSet& outputs);
  // Starts writing them through `outputs` (put in place by its next commit); throws
  // FileWriteError.
  void open_files(OutputSet& outputs);
  // Writes the files opened, from any one thread, the two at once when `jobs` is 2 or
  // more (with 1 no thread is started); throws FileWriteError.
  void write_open_files(const FindingFeed& feed, unsigned jobs) const;
  // Both steps.
  void write_files(const FindingFeed& feed, OutputSet& outputs, unsigned jobs);

 private:
  CiOptions options_;
  std::span<const CheckRule> rules_;
  std::unique_ptr<WaiverMatcher> waivers_{};
  std::unique_ptr<Baseline> baseline_{};
  std::vector<char> waived_{};         // per finding: 1 waived
  std::vector<char> is_new_{};         // per finding: 1 not in the baseline
  std::vector<int> waiver_of_{};       // per finding: waiver index or -1
  std::vector<char> baseline_seen_{};  // per baseline entry: 1 found again
  std::size_t waived_total_ = 0;
  std::size_t failing_errors_ = 0;
  std::size_t unwaived_errors_ = 0;
  std::size_t new_total_ = 0;
  std::size_t new_errors_ = 0;
  std::size_t gone_total_ = 0;
  std::string design_{};
  std::optional<std::size_t> sarif_output_{};
  std::optional<std::size_t> junit_output_{};
  AtomicFile* sarif_file_ = nullptr;
  AtomicFile* junit_file_ = nullptr;
};

// "error", "warning" or "note": the SARIF level and GNU severity of a severity.
std::string_view finding_level(std::string_view severity);

// The SARIF 2.1.0 log of `feed`, streamed to `sink` in chunks. `triage` marks waived
// findings as suppressed and, with a baseline, new ones as new; it may be null.
void write_sarif(const FindingFeed& feed,
                 const FindingTriage* triage,
                 const std::function<void(std::string_view)>& sink);
// The JUnit XML of `feed`: one test case per check, a failure per finding that is not
// waived.
void write_junit(const FindingFeed& feed,
                 const FindingTriage* triage,
                 const std::function<void(std::string_view)>& sink);

// "path:line: severity: check: message" ("path: severity: ..." without a line).
void append_gnu_line(std::string& out, const FindingFeed& feed, const ToolFinding& f);

// `path` as a URI reference: relative paths percent-encoded, absolute ones as file URIs.
std::string path_uri(std::string_view path);

}  // namespace tavrin
