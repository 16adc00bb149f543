#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/def_cell_lib.h"
#include "checks/finding_outputs.h"
#include "common/syntax_mode.h"
#include "readers/def_model.h"
#include "readers/lef_model.h"

namespace tavrin {

// Check 2: one close-pair result per feedthrough. Lengths in DBU and microns.
struct ClosePairResult {
  std::string_view id{};
  DbuLength dist_dbu = 0;
  double dist_um = 0.0;
  bool violated = false;
  bool tripped_pct_rule = false;
  bool tripped_abs_rule = false;
};

// Check 2: the limits of one run, microns.
struct ClosePairLimits {
  double pct_limit_um = 0.0;
  double abs_limit_um = 0.0;
  double effective_limit_um = 0.0;
};

// Check 2 as a whole: results in ascending id order, and the ids left out because an
// entry or exit pin has no placed position.
struct ClosePairCheck {
  LargeVector<ClosePairResult> results{};
  ClosePairLimits limits{};
  std::vector<std::string_view> unplaced{};
};

// Check 3: the feedthrough and standard-cell census of one model.
struct Census {
  long long n_feedthroughs = 0;
  long long n_stdcells_total = 0;
  long long n_stdcells_combo = 0;
  long long n_stdcells_flop = 0;
  long long n_relay_cells = 0;
  long long n_repeater_flops = 0;
  long long n_relay_combo = 0;
  std::vector<std::pair<std::string_view, long long>> by_type{};  // ascending type
};

// Check 4: one routing deviation result per feedthrough.
struct DeviationResult {
  std::string_view id{};
  DbuLength ideal_dbu = 0;
  DbuLength actual_dbu = 0;
  double ideal_um = 0.0;
  double actual_um = 0.0;
  double deviation_pct = 0.0;  // may be +infinity
  bool violated = false;
  long long n_relay_cells = 0;
  long long n_relay_combo = 0;
  long long n_repeater_flops = 0;
  long long n_unrouted_hops = 0;
};

// Check 4 as a whole: results in ascending id order, and the ids left out because an
// entry or exit pin is missing from the routed model or has no placed position there.
struct DeviationCheck {
  LargeVector<DeviationResult> results{};
  std::vector<std::string_view> unchecked{};
};

// Check 5: one same-layer reversal between route segments seg_index and seg_index + 1.
struct Reversal {
  long long seg_index = 0;
  std::string_view layer{};
  DefPoint p0{};
  DefPoint p1{};
  DefPoint p2{};
  DbuLength out_dbu = 0;
  DbuLength back_dbu = 0;
  DbuLength wasted_dbu = 0;

  bool operator==(const Reversal&) const = default;
};

// Check 5: one result per net with at least one reversal.
struct BacktrackResult {
  std::string_view net{};
  long long n_backtracks = 0;
  DbuLength wasted_dbu = 0;
  double wasted_um = 0.0;
  DbuLength route_dbu = 0;
  double route_um = 0.0;
  std::vector<Reversal> backtracks{};
};

// Check 2. The percentage limit is `pct_threshold` % of the smaller die side, the
// absolute one `abs_threshold_um` microns; a pair strictly closer than the larger one is
// violated. Feedthroughs whose pins lack a position in `d` get no result.
ClosePairCheck check_close_pairs(const DefFile& d,
                                 std::span<const Feedthrough> feedthroughs,
                                 const FeedthroughTraces& traces,
                                 double pct_threshold,
                                 double abs_threshold_um);

// Check 3, over the placement model, its traced feedthroughs and the run's cell types
// (whose component counts are those of `d`).
Census check_census(const DefFile& d,
                    std::span<const Feedthrough> feedthroughs,
                    const FeedthroughTraces& traces,
                    const CellTypeTable& types);

// Check 4: routed length of each feedthrough's hop nets against the Manhattan distance of
// its pins, all in `d_routed` (`traces` resolved in it). Violated when the deviation is
// strictly above `deviation_pct`.
DeviationCheck check_routing_deviation(const DefFile& d_routed,
                                       std::span<const Feedthrough> feedthroughs,
                                       const FeedthroughTraces& traces,
                                       const CellTypeTable& types,
                                       double deviation_pct);

// Same-layer out-and-back reversals between neighbouring segments of one route list.
std::vector<Reversal> find_route_backtracks(std::span<const RouteSeg> route);

// Check 5: every routed net of `d_routed` with at least one reversal, by net name;
// searched on up to `jobs` threads.
std::vector<BacktrackResult> check_route_backtracks(const DefFile& d_routed,
                                                    unsigned jobs = 1);

// The options of one def-checks run that reach the reports.
struct DefCheckOptions {
  std::string def_file{};                        // the placement file path
  std::optional<std::string> routed_def_file{};  // the --routed path
  std::string out_prefix = "def_checks_report";
  double pct_threshold = 10.0;
  double abs_threshold_um = 100.0;
  double deviation_pct = 10.0;
  long long top_n = 20;
  Syntax syntax = Syntax::subset;  // the JSON report names full syntax
  // How many threads reading and checking may use (--jobs); 1: the calling thread only.
  unsigned jobs = 1;
  // The cell sizes of the --lef files, or null: the viewer file's cell outlines.
  const LefLibrary* lef = nullptr;
  // The text report prints only the counts of each check.
  bool quiet = false;
  // Results the text report leaves out of its lines and counts (waived ones), by their
  // position in the close-pair, deviation and backtrack results; empty: none.
  std::vector<char> close_hidden{};
  std::vector<char> deviation_hidden{};
  std::vector<char> backtrack_hidden{};
};

// Everything one run found. `d_routed` is null without a routed model (it may be `d`).
struct DefCheckRun {
  const DefFile* d = nullptr;
  const DefFile* d_routed = nullptr;
  // The cell types of the run, counted over the components of `d`: built once by
  // start_def_checks, then only looked up in (by the checks, the reports, the viewer
  // data and the picture).
  CellTypeTable cell_types{};
  FeedthroughSet found{};
  ClosePairCheck close{};
  Census census{};
  DeviationCheck deviation{};
  std::vector<BacktrackResult> backtracks{};
  // The feedthroughs by id, for finding their hop nets in each model (set by the
  // checks while they trace, empty after).
  std::optional<FeedthroughIds> ids{};
  // What the reports need of the traces is kept once the checks are done: the hop nets
  // of the placement traces only when the routed model is `d`, the pins and hop nets of
  // the routed traces (empty when the routed model is `d`) without their relay cells.
  FeedthroughTraces placed_traces{};
  FeedthroughTraces routed_traces{};

  // The traces in the routed model (requires one).
  const FeedthroughTraces& traces_in_routed() const {
    return d_routed == d ? placed_traces : routed_traces;
  }
};

// Feedthrough discovery in the placement model `d` (what the summary needs) and the
// run's table of cell types.
DefCheckRun start_def_checks(const DefFile& d, const UserRegex* filter);

// Checks 2 to 5 on a started run (4 and 5 only with a routed model, which may be `d`).
void finish_def_checks(DefCheckRun& run,
                       const DefFile* d_routed,
                       const DefCheckOptions& options);

// finish_def_checks in two steps, for a routed model read while the placement model is
// checked: the checks of the placement model (traces, close pairs, census; whether the
// routed model to come is `d` tells what the traces keep), then those of the routed
// model (4 and 5; none when it is null; it may be `d`).
void run_placement_checks(DefCheckRun& run,
                          const DefCheckOptions& options,
                          bool routed_is_placement);
void run_routed_checks(DefCheckRun& run,
                       const DefFile* d_routed,
                       const DefCheckOptions& options);

// run_placement_checks with a separate routed model to come, on the run's placement
// model `d` when only this run reads it: its nets with their connections and routes,
// which only the tracing reads, are given back as soon as its feedthroughs are traced
// (the routed checks, the reports and the viewer file read none of them).
void run_placement_checks(DefCheckRun& run, DefFile& d, const DefCheckOptions& options);

// run_routed_checks on a separate routed model that only this run reads: its component
// records and connections, which only the tracing reads, are given back as soon as its
// feedthroughs are traced (the reports and the viewer file read neither).
void run_routed_checks(DefCheckRun& run,
                       DefFile& d_routed,
                       const DefCheckOptions& options);

// What the checks of a model read but the reports and the viewer file do not, for a
// caller to give back once the checks that read it are done: the nets with their
// connections and routes of the placement model (once run_placement_checks is done with
// a separate routed model to come), and the component records and connections of a
// separate routed model (once its feedthroughs are traced). The model's views of them
// must not be used after.
void release_traced_nets(DefFile& d);
void release_traced_components(DefFile& d);

// Both steps at once.
DefCheckRun run_def_checks(const DefFile& d,
                           const DefFile* d_routed,
                           const UserRegex* filter,
                           const DefCheckOptions& options);

// Whether anything was flagged: a violated close pair or deviation, or any reversal.
bool has_violations(const DefCheckRun& run);

// The summary printed after reading the placement file, from "  design" to the note on
// unpaired pins (each line ending in a line feed).
std::string format_placement_summary(const DefCheckRun& run);

// The four check sections of the text report, check 3 first.
std::string format_check_sections(const DefCheckRun& run, const DefCheckOptions& options);

// The checks as the CI outputs name them: close_pair, routing_deviation, route_backtrack.
std::span<const CheckRule> def_checks_rules();

// The flagged results of `run` for the CI outputs: violated close pairs, violated
// deviations (ascending id) and nets with reversals (ascending name), all at ERROR,
// under the design's name, naming the placement DEF (close pairs) or the routed DEF.
FindingFeed def_findings_feed(const DefCheckRun& run, const DefCheckOptions& options);

// Marks in `options` the results whose findings `hidden` names by their position in
// def_findings_feed.
void hide_def_findings(const DefCheckRun& run,
                       const std::function<bool(std::size_t)>& hidden,
                       DefCheckOptions& options);

// Receives a report in pieces, in order, so that large reports need not be held whole.
using ChunkSink = std::function<void(std::string_view chunk)>;

// The JSON report, pretty-printed with an indent of 2, streamed to `sink`; long lists
// are formatted on up to `options.jobs` threads (the text is the same for every jobs).
void write_json_report(const DefCheckRun& run,
                       const DefCheckOptions& options,
                       const ChunkSink& sink);

// The JSON report streamed to a sink in two steps, as ViewerDataStream: write_head()
// (up to the close-pair check, which needs only the placement checks), then, once the
// run is finished, write_rest(). The run must outlive the stream; `options` is copied.
class JsonReportStream {
 public:
  JsonReportStream(const DefCheckRun& run,
                   const DefCheckOptions& options,
                   ChunkSink sink);
  ~JsonReportStream();
  JsonReportStream(const JsonReportStream&) = delete;
  JsonReportStream& operator=(const JsonReportStream&) = delete;

  void write_head();
  void write_rest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The CSV report likewise: write_head() (the close-pair lines), then write_rest().
class CsvReportStream {
 public:
  CsvReportStream(const DefCheckRun& run, unsigned jobs, ChunkSink sink);
  ~CsvReportStream();
  CsvReportStream(const CsvReportStream&) = delete;
  CsvReportStream& operator=(const CsvReportStream&) = delete;

  void write_head();
  void write_rest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The CSV report, streamed to `sink`; long lists are formatted on up to `jobs` threads
// (the text is the same for every `jobs`).
void write_csv_report(const DefCheckRun& run, const ChunkSink& sink, unsigned jobs = 1);

// The one-line viewer data document, streamed to `sink`.
void write_viewer_data(const DefCheckRun& run,
                       const DefCheckOptions& options,
                       const ChunkSink& sink);

// The one-line viewer data document streamed to a sink in two steps: write_head() (the
// head and the component list, which need only the placement checks: it may run while
// the routed checks are still running) and then, once the run is finished,
// write_rest(). The run must outlive the stream; `options` is copied.
class ViewerDataStream {
 public:
  ViewerDataStream(const DefCheckRun& run,
                   const DefCheckOptions& options,
                   ChunkSink sink);
  ~ViewerDataStream();
  ViewerDataStream(const ViewerDataStream&) = delete;
  ViewerDataStream& operator=(const ViewerDataStream&) = delete;

  void write_head();
  void write_rest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct ViewerData;

// The viewer data document as records: what parse_viewer_data reads back from
// write_viewer_data's text, with the component list left empty unless
// `with_components`.
ViewerData viewer_data_of(const DefCheckRun& run,
                          const DefCheckOptions& options,
                          bool with_components = true);

// Convenience forms that return the whole text.
std::string json_report_text(const DefCheckRun& run, const DefCheckOptions& options);
std::string csv_report_text(const DefCheckRun& run);
std::string viewer_data_text(const DefCheckRun& run, const DefCheckOptions& options);

}  // namespace tavrin
