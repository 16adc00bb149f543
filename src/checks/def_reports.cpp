/*
 * Turns the results of a check run into a JSON and a CSV report, each written by a stream in two
 * calls: write_head, then write_rest. All text passes through a Chunker, which hands it to the
 * sink whenever enough has gathered; the JSON writer appends to that same buffer, so records
 * appended past it land in their place. Long result lists are formatted in blocks on threads and
 * still written in order. The order of the two calls matters: the JSON head opens the object that
 * the rest closes, the CSV head holds the column line, and only write_rest flushes what is left.
 */
#include <algorithm>
#include <deque>
#include <vector>

#include "checks/def_checks.h"
#include "checks/def_report_support.h"
#include "common/csv_field.h"
#include "common/json_writer.h"
namespace tavrin {

using detail::append_fixed;
using detail::Chunker;
using detail::fixed;
using detail::to_um;

namespace {

void write_point(JsonWriter& w, DefPoint p) {
  w.begin_array();
  w.value(p.x);
  w.value(p.y);
  w.end_array();
}

}  // namespace

namespace {

// Used for the first record of the list only; the others come from append_close_record, so a
// member added or moved here must change there too.
void write_close_result(JsonWriter& w, const ClosePairResult& r) {
  w.begin_object();
  w.key("id");
  w.value(r.id);
  w.key("dist_dbu");
  w.value(r.dist_dbu);
  w.key("dist_um");
  w.value(r.dist_um);
  w.key("violated");
  w.value(r.violated);
  w.key("tripped_pct_rule");
  w.value(r.tripped_pct_rule);
  w.key("tripped_abs_rule");
  w.value(r.tripped_abs_rule);
  w.end_object();
}

// The same pairing holds with append_deviation_record: members and their order must agree.
void write_deviation_result(JsonWriter& w, const DeviationResult& r) {
  w.begin_object();
  w.key("id");
  w.value(r.id);
  w.key("ideal_dbu");
  w.value(r.ideal_dbu);
  w.key("actual_dbu");
  w.value(r.actual_dbu);
  w.key("ideal_um");
  w.value(r.ideal_um);
  w.key("actual_um");
  w.value(r.actual_um);
  w.key("deviation_pct");
  w.value(r.deviation_pct);
  w.key("violated");
  w.value(r.violated);
  w.key("n_relay_cells");
  w.value(r.n_relay_cells);
  w.key("n_relay_combo");
  w.value(r.n_relay_combo);
  w.key("n_repeater_flops");
  w.value(r.n_repeater_flops);
  w.key("n_unrouted_hops");
  w.value(r.n_unrouted_hops);
  w.end_object();
}

// The records after the first of a results list, appended as JsonWriter writes them
// there (indent 2, inside the document, the check's object and the list: the record at
// 6 blanks, its members at 8): the two lists are most of the report, and a writer call
// per member cost about as much as their text.
std::string_view flag_text(bool flag) { return flag ? "true" : "false"; }

// Starts with the comma that follows the record before it, so it cannot open a list. In return, a
// block of records can be formatted without knowing its neighbours, and the blocks simply follow
// one another.
void append_close_record(std::string& out, const ClosePairResult& r) {
  out += ",\n      {\n        \"id\": ";
  append_json_string(out, r.id);
  out += ",\n        \"dist_dbu\": ";
  append_json_int(out, r.dist_dbu);
  out += ",\n        \"dist_um\": ";
  append_json_real(out, r.dist_um);
  out += ",\n        \"violated\": ";
  out += flag_text(r.violated);
  out += ",\n        \"tripped_pct_rule\": ";
  out += flag_text(r.tripped_pct_rule);
  out += ",\n        \"tripped_abs_rule\": ";
  out += flag_text(r.tripped_abs_rule);
  out += "\n      }";
}

void append_deviation_record(std::string& out, const DeviationResult& r) {
  out += ",\n      {\n        \"id\": ";
  append_json_string(out, r.id);
  out += ",\n        \"ideal_dbu\": ";
  append_json_int(out, r.ideal_dbu);
  out += ",\n        \"actual_dbu\": ";
  append_json_int(out, r.actual_dbu);
  out += ",\n        \"ideal_um\": ";
  append_json_real(out, r.ideal_um);
  out += ",\n        \"actual_um\": ";
  append_json_real(out, r.actual_um);
  out += ",\n        \"deviation_pct\": ";
  append_json_real(out, r.deviation_pct);
  out += ",\n        \"violated\": ";
  out += flag_text(r.violated);
  out += ",\n        \"n_relay_cells\": ";
  append_json_int(out, r.n_relay_cells);
  out += ",\n        \"n_relay_combo\": ";
  append_json_int(out, r.n_relay_combo);
  out += ",\n        \"n_repeater_flops\": ";
  append_json_int(out, r.n_repeater_flops);
  out += ",\n        \"n_unrouted_hops\": ";
  append_json_int(out, r.n_unrouted_hops);
  out += "\n      }";
}

// Results per block of the JSON report's long lists when they are formatted on
// several threads: about 400 kB of text each (the ring of buffers holds a few blocks
// per thread).
constexpr std::size_t CLOSE_PER_BLOCK = 2048;
// Half as many as above: a deviation record has eleven members, a close-pair record six.
constexpr std::size_t DEVIATION_PER_BLOCK = 1024;

// The records of a results list, into the array `w` has just begun: the first written
// by `write_one` through `w`, the others appended by `append_one` (as `w` would write
// them after the first), in blocks on threads for long lists (write_in_blocks). `w` then
// goes on after the last record as if it had written them all.
template <class Results, class WriteOne, class AppendOne>
void write_results(JsonWriter& w,
                   const Results& results,
                   std::size_t per_block,
                   unsigned jobs,
                   Chunker& chunker,
                   const WriteOne& write_one,
                   const AppendOne& append_one) {
  // Without this, results[0] and the size minus one below would both go out of range. The caller's
  // end_array then closes an empty array.
  if (results.empty())
    return;
  // Going through the writer here lets it know that the array has an element; the records appended
  // below bypass it.
  write_one(w, results[0]);
  const std::size_t rest = results.size() - 1;
  // A list whose remainder fits one block gains nothing from threads: with 2048 per block, 2049
  // results stay here and 2050 go on to the blocks.
  if (jobs <= 1 || rest <= per_block) {
    for (std::size_t i = 1; i < results.size(); ++i) {
      append_one(chunker.text(), results[i]);
      chunker.maybe_flush();
    }
    return;
  }
  const std::size_t blocks = (rest + per_block - 1) / per_block;
  detail::write_in_blocks(
      chunker, blocks, jobs,
      [&](std::size_t b, std::string& text) {
        // Indexes are shifted by one because result 0 is already written. With 5001 results and
        // 2048 per block, rest is 5000 and there are 3 blocks; the last runs from 4097 up to, not
        // including, 5001.
        const std::size_t end = 1 + std::min(rest, (b + 1) * per_block);
        for (std::size_t i = 1 + b * per_block; i < end; ++i)
          append_one(text, results[i]);
      },
      [&](const std::string& text) { chunker.sink()(text); });
}

// The "close_pair_check" member of the JSON report.
void write_close_pair_check(JsonWriter& w,
                            const DefCheckRun& run,
                            unsigned jobs,
                            Chunker& chunker) {
  w.key("close_pair_check");
  w.begin_object();
  w.key("limits");
  w.begin_object();
  w.key("pct_limit_um");
  w.value(run.close.limits.pct_limit_um);
  w.key("abs_limit_um");
  w.value(run.close.limits.abs_limit_um);
  w.key("effective_limit_um");
  w.value(run.close.limits.effective_limit_um);
  w.end_object();
  w.key("n_violations");
  // Needs its own pass over the results, since the count stands before the list in the report.
  // Results hidden from the text report are counted and listed here as well.
  w.value(static_cast<long long>(
      std::count_if(run.close.results.begin(), run.close.results.end(),
                    [](const ClosePairResult& r) { return r.violated; })));
  w.key("results");
  w.begin_array();
  write_results(w, run.close.results, CLOSE_PER_BLOCK, jobs, chunker, write_close_result,
                append_close_record);
  w.end_array();
  // The member is left out when there is nothing to name, so a reader of the report has to take
  // its absence as an empty list.
  if (!run.close.unplaced.empty()) {
    w.key("not_checked_unplaced_pins");
    w.begin_array();
    for (const std::string_view id : run.close.unplaced) w.value(id);
    w.end_array();
  }
  w.end_object();
}

// The "routing_deviation_check" member of the JSON report.
void write_deviation_check(JsonWriter& w,
                           const DefCheckRun& run,
                           const DefCheckOptions& options,
                           Chunker& chunker) {
  w.key("routing_deviation_check");
  w.begin_object();
  w.key("deviation_pct_threshold");
  w.value(options.deviation_pct);
  w.key("skipped");
  // An empty results list alone does not tell a check that had no routed DEF from one that found
  // nothing; this flag does.
  w.value(run.d_routed == nullptr);
  w.key("n_violations");
  w.value(static_cast<long long>(
      std::count_if(run.deviation.results.begin(), run.deviation.results.end(),
                    [](const DeviationResult& r) { return r.violated; })));
  w.key("results");
  w.begin_array();
  write_results(w, run.deviation.results, DEVIATION_PER_BLOCK, options.jobs, chunker,
                write_deviation_result, append_deviation_record);
  w.end_array();
  if (!run.deviation.unchecked.empty()) {
    w.key("not_checked_missing_pins");
    w.begin_array();
    for (const std::string_view id : run.deviation.unchecked) w.value(id);
    w.end_array();
  }
  w.end_object();
}

// One route reversal of the backtrack results.
void write_reversal(JsonWriter& w, const Reversal& rev) {
  w.begin_object();
  w.key("seg_index");
  w.value(rev.seg_index);
  w.key("layer");
  w.value(rev.layer);
  w.key("p0");
  write_point(w, rev.p0);
  w.key("p1");
  write_point(w, rev.p1);
  w.key("p2");
  write_point(w, rev.p2);
  w.key("out_dbu");
  w.value(rev.out_dbu);
  w.key("back_dbu");
  w.value(rev.back_dbu);
  w.key("wasted_dbu");
  w.value(rev.wasted_dbu);
  w.end_object();
}

// The "route_backtrack_check" member of the JSON report.
void write_backtrack_check(JsonWriter& w, const DefCheckRun& run, Chunker& chunker) {
  w.key("route_backtrack_check");
  w.begin_object();
  w.key("skipped");
  w.value(run.d_routed == nullptr);
  w.key("n_nets_with_backtracks");
  w.value(static_cast<long long>(run.backtracks.size()));
  w.key("total_wasted_um");
  if (run.backtracks.empty()) {
    // An empty list gives an integer zero, while a sum is passed on as a double; merging the two
    // branches could change the text of the report.
    w.value(0LL);
  } else {
    double total = 0.0;
    for (const BacktrackResult& r : run.backtracks) total += r.wasted_um;
    w.value(total);
  }
  w.key("results");
  w.begin_array();
  for (const BacktrackResult& r : run.backtracks) {
    w.begin_object();
    w.key("net");
    w.value(r.net);
    w.key("n_backtracks");
    w.value(r.n_backtracks);
    w.key("wasted_dbu");
    w.value(r.wasted_dbu);
    w.key("wasted_um");
    w.value(r.wasted_um);
    w.key("route_dbu");
    w.value(r.route_dbu);
    w.key("route_um");
    w.value(r.route_um);
    w.key("backtracks");
    w.begin_array();
    for (const Reversal& rev : r.backtracks) write_reversal(w, rev);
    w.end_array();
    w.end_object();
    // Checked once per net, after its record is complete, so a net with very many reversals can
    // take the buffer well past CHUNK_BYTES before it is handed on.
    chunker.maybe_flush();
  }
  w.end_array();
  w.end_object();
}

}  // namespace

// Everything the JSON stream needs between its two calls. The order of the members is part of the
// design: the chunker refers to the sink and the writer to the chunker's text, so each must be
// declared after what it uses. The run is held by reference and has to outlive the stream; the
// options are a copy.
struct JsonReportStream::State {
  // The chunker must be given the member, hence this->sink: the parameter of the same name has
  // been moved from and ends with the constructor.
  State(const DefCheckRun& run, const DefCheckOptions& options, ChunkSink sink)
      : run(run), options(options), sink(std::move(sink)), chunker(this->sink) {}

  const DefCheckRun& run;
  const DefCheckOptions options;
  const ChunkSink sink;
  Chunker chunker;
  // The indent of 2 is the one the fixed blanks in append_close_record and append_deviation_record
  // are made for; changing it here alone would leave the records after the first out of line.
  JsonWriter w{chunker.text(), 2};
};

// The state is built in place on the heap and stays there, which keeps its members' references to
// one another valid.
JsonReportStream::JsonReportStream(const DefCheckRun& run,
                                   const DefCheckOptions& options,
                                   ChunkSink sink)
    : state_(std::make_unique<State>(run, options, std::move(sink))) {}

// Defined here, where State is a complete type, because the unique_ptr has to be able to delete
// it.
JsonReportStream::~JsonReportStream() = default;

// Reads only the DEF, the census and the close-pair results of the run, so the deviation and
// backtrack results need not be filled in before write_rest is called. The outermost object stays
// open, and part of the text may still wait in the chunker.
void JsonReportStream::write_head() {
  State& s = *state_;
  const DefFile& d = *s.run.d;
  JsonWriter& w = s.w;
  w.begin_object();
  w.key("def_file");
  w.value(s.options.def_file);
  w.key("routed_def_file");
  if (s.options.routed_def_file) {
    w.value(*s.options.routed_def_file);
  } else {
    w.null();
  }
  // Written for the full syntax only; with another one the member is absent.
  if (s.options.syntax == Syntax::full) {
    w.key("syntax");
    w.value(syntax_name(s.options.syntax));
  }
  w.key("die_area_um");
  w.begin_array();
  // The bounds keep the order of die_area, which is west, south, east, north.
  for (const long long v : d.die_area) w.value(to_um(v, d.units));
  w.end_array();

  write_census_member(w, detail::viewer_census(s.run.census));

  write_close_pair_check(w, s.run, s.options.jobs, s.chunker);
}

void JsonReportStream::write_rest() {
  State& s = *state_;
  write_deviation_check(s.w, s.run, s.options, s.chunker);
  write_backtrack_check(s.w, s.run, s.chunker);
  s.w.end_object();
  // Nothing is flushed on destruction, so without this call the tail of the report, up to about a
  // chunk, would be lost.
  s.chunker.flush();
}

void write_json_report(const DefCheckRun& run,
                       const DefCheckOptions& options,
                       const ChunkSink& sink) {
  JsonReportStream stream(run, options, sink);
  stream.write_head();
  stream.write_rest();
}

namespace {

// Capitalised, unlike flag_text for JSON, so the two cannot stand in for each other.
const char* csv_flag(bool b) { return b ? "True" : "False"; }

// One line of the CSV report per result.
void append_close_line(std::string& out,
                       const ClosePairResult& r,
                       std::string_view limit) {
  out += "close_pair,";
  append_csv_field(out, r.id);
  out += ',';
  append_fixed(out, r.dist_um, 3);
  out += ',';
  out += limit;
  // The deviation_or_note column stays empty for this check, but its comma is needed to keep six
  // columns: close_pair,id,1.250,5.000,,True.
  out += ",,";
  out += csv_flag(r.violated);
  out += '\n';
}

void append_deviation_line(std::string& out, const DeviationResult& r) {
  out += "routing_deviation,";
  append_csv_field(out, r.id);
  out += ',';
  append_fixed(out, r.actual_um, 3);
  out += ',';
  append_fixed(out, r.ideal_um, 3);
  out += ',';
  append_fixed(out, r.deviation_pct, 2);
  out += "%,";
  out += csv_flag(r.violated);
  out += '\n';
}

// Fills the shared columns in its own way: wasted length as the metric, the net's whole routed
// length in the limit_or_ideal_um column, the number of reversals as the note. The flag is fixed,
// as the list holds just the nets that have backtracks.
void append_backtrack_line(std::string& out, const BacktrackResult& r) {
  out += "route_backtrack,";
  append_csv_field(out, r.net);
  out += ',';
  append_fixed(out, r.wasted_um, 3);
  out += ',';
  append_fixed(out, r.route_um, 3);
  out += ',';
  out += std::to_string(r.n_backtracks);
  out += " reversal(s),True\n";
}

// Lines per block of the CSV report when it is formatted on several threads: about
// 400 kB of text each.
constexpr std::size_t CSV_LINES_PER_BLOCK = 4096;

// The lines of `results`, each appended by `append_line`; in blocks on `jobs` threads
// for long lists (write_in_blocks).
template <class Results, class AppendLine>
void write_lines(const Results& results,
                 unsigned jobs,
                 Chunker& chunker,
                 const AppendLine& append_line) {
  // Unlike the JSON lists, no first record needs special care here: each line ends itself, so
  // lines and blocks can be joined as they are.
  if (jobs <= 1 || results.size() <= CSV_LINES_PER_BLOCK) {
    for (const auto& r : results) {
      append_line(chunker.text(), r);
      chunker.maybe_flush();
    }
    return;
  }
  const std::size_t blocks =
      (results.size() + CSV_LINES_PER_BLOCK - 1) / CSV_LINES_PER_BLOCK;
  detail::write_in_blocks(
      chunker, blocks, jobs,
      [&](std::size_t b, std::string& text) {
        // The last block is cut to the list: 5000 results make 2 blocks, of 4096 and 904 lines.
        const std::size_t end = std::min(results.size(), (b + 1) * CSV_LINES_PER_BLOCK);
        for (std::size_t i = b * CSV_LINES_PER_BLOCK; i < end; ++i)
          append_line(text, results[i]);
      },
      [&](const std::string& text) { chunker.sink()(text); });
}

}  // namespace

// As in the JSON stream, the sink has to be declared before the chunker that refers to it, and the
// run must outlive the stream.
struct CsvReportStream::State {
  State(const DefCheckRun& run, unsigned jobs, ChunkSink sink)
      : run(run), jobs(jobs), sink(std::move(sink)), chunker(this->sink) {}

  const DefCheckRun& run;
  const unsigned jobs;
  const ChunkSink sink;
  Chunker chunker;
};

CsvReportStream::CsvReportStream(const DefCheckRun& run, unsigned jobs, ChunkSink sink)
    : state_(std::make_unique<State>(run, jobs, std::move(sink))) {}

CsvReportStream::~CsvReportStream() = default;

void CsvReportStream::write_head() {
  State& s = *state_;
  s.chunker.text() += "check,id,metric_um,limit_or_ideal_um,deviation_or_note,violated\n";
  // One limit holds for all close-pair rows, so it is formatted once and its text shared; the
  // threads only read it.
  const std::string limit = fixed(s.run.close.limits.effective_limit_um, 3);
  write_lines(s.run.close.results, s.jobs, s.chunker,
              [&limit](std::string& out, const ClosePairResult& r) {
                append_close_line(out, r, limit);
              });
}

void CsvReportStream::write_rest() {
  State& s = *state_;
  write_lines(s.run.deviation.results, s.jobs, s.chunker, append_deviation_line);
  write_lines(s.run.backtracks, s.jobs, s.chunker, append_backtrack_line);
  // Hands on the last lines, which may be fewer than a chunk.
  s.chunker.flush();
}

void write_csv_report(const DefCheckRun& run, const ChunkSink& sink, unsigned jobs) {
  CsvReportStream stream(run, jobs, sink);
  stream.write_head();
  stream.write_rest();
}

// The chunks arrive in order and without gaps, so appending them gives the whole report, held in
// memory at once.
std::string json_report_text(const DefCheckRun& run, const DefCheckOptions& options) {
  std::string text;
  write_json_report(run, options, [&](std::string_view chunk) { text += chunk; });
  return text;
}

// Passes no thread count, so the default from the declaration of write_csv_report applies.
std::string csv_report_text(const DefCheckRun& run) {
  std::string text;
  write_csv_report(run, [&](std::string_view chunk) { text += chunk; });
  return text;
}

}  // namespace tavrin
