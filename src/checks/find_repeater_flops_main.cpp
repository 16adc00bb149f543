#include "checks/find_repeater_flops_main.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "checks/find_repeater_flops.h"
#include "checks/finding_outputs.h"
#include "common/cli_options.h"
#include "common/file_io.h"
#include "common/output_set.h"
#include "common/parallel.h"
#include "common/progress.h"
#include "common/syntax_mode.h"
#include "common/text.h"
#include "readers/liberty_parser.h"
#include "readers/netlist_parser.h"

namespace tavrin {

namespace {

constexpr std::string_view DEFAULT_NETLIST = "gate_netlist.v";
constexpr std::string_view DEFAULT_IN_PREFIX = "feedthrough_in_";
constexpr std::string_view DEFAULT_OUT_PREFIX = "feedthrough_out_";
// Looked up relative to the working directory, and used only when neither --lib nor --no-lib is
// given.
constexpr std::string_view DEFAULT_LIBRARY = "stdcells.lib";

CliSpec find_repeater_flops_cli() {
  CliSpec spec{
      .prog = "find_repeater_flops",
      .description = "Count repeater flops on a gate-level feedthrough path",
      .options =
          {
              {.name = "netlist",
               .kind = OptionKind::Positional,
               .help =
                   "path to the gate-level structural netlist (default: gate_netlist.v)",
               .default_value = std::string(DEFAULT_NETLIST)},
              {.name = "--top",
               .help = "explicit top module name (default: auto-detected)"},
              {.name = "--in", .help = "feedthrough-in top-level port name"},
              {.name = "--out", .help = "feedthrough-out top-level port name"},
              {.name = "--all",
               .kind = OptionKind::Flag,
               .help = "auto-discover every feedthrough in/out pair (by matching suffix "
                       "after --in-prefix/--out-prefix) and report all of them"},
              {.name = "--in-prefix",
               .help = "prefix identifying a feedthrough-in port for --all discovery "
                       "(default: feedthrough_in_)",
               .default_value = std::string(DEFAULT_IN_PREFIX)},
              {.name = "--out-prefix",
               .help = "prefix identifying a feedthrough-out port for --all discovery "
                       "(default: feedthrough_out_)",
               .default_value = std::string(DEFAULT_OUT_PREFIX)},
              {.name = "--lib",
               .kind = OptionKind::Append,
               .help =
                   "path to a Liberty (.lib) standard cell library providing cell port "
                   "directions and functionality (function/ff) -- can be passed more "
                   "than once. Default: 'stdcells.lib' if that file exists in the "
                   "current directory, else none (falls back to pin-count-shape "
                   "classification using module stubs embedded in the netlist file "
                   "itself). Pass --no-lib to force the fallback even if stdcells.lib "
                   "exists."},
              {.name = "--no-lib",
               .kind = OptionKind::Flag,
               .help =
                   "ignore any .lib file (including the 'stdcells.lib' default) and use "
                   "pin-count-shape classification only"},
              syntax_option(),
              jobs_option(),
          },
  };
  add_ci_options(spec.options);
  return spec;
}

constexpr CheckRule TRACE_RULES[] = {
    {.name = "feedthrough_trace",
     .description = "Feedthrough in/out port pair traced through a relay chain of "
                    "buffers, inverters and flip-flops",
     .severity = "ERROR"}};

// A pair whose trace failed.
struct PairFailure {
  std::string_view in_port{};
  std::string_view out_port{};
  std::string message{};
};

// The failed traces as findings on the in port of each pair.
FindingFeed trace_findings_feed(const std::vector<PairFailure>& failures,
                                std::string_view module,
                                std::string_view netlist) {
  return {.tool = "find_repeater_flops",
          .rules = TRACE_RULES,
          .for_each = [&failures, module, netlist](const FindingVisitor& visit) {
            std::string message;
            for (const PairFailure& p : failures) {
              message.assign(p.in_port);
              message += " -> ";
              message += p.out_port;
              message += ": ";
              message += p.message;
              visit({.rule = 0,
                     .severity = "ERROR",
                     .module = module,
                     .object = p.in_port,
                     .object_kind = "variable",
                     .message = message,
                     .file = netlist});
            }
          }};
}

// The libraries to use: none with --no-lib, else every --lib in order, else
// stdcells.lib when such a file is in the working directory.
std::vector<std::string> library_paths(const ParsedArgs& parsed) {
  // --no-lib is tested first, so it wins even when --lib is also passed.
  if (parsed.flag("--no-lib"))
    return {};
  // Explicit paths replace the default library; they are not added to it.
  std::vector<std::string> paths = parsed.get_all("--lib");
  if (!paths.empty())
    return paths;
  // With an error code argument the file check reports a failure as false instead of throwing, so
  // a path that cannot be examined counts as no library.
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::string(DEFAULT_LIBRARY), ec)) {
    return {std::string(DEFAULT_LIBRARY)};
  }
  return {};
}

// Traces pairs and writes their report lines through one buffer.
// How many traced chains hold a latch, and how many stopped at a three-state cell
// (both met only in full syntax).
struct ChainCounts {
  std::size_t with_latch = 0;
  std::size_t at_three_state = 0;
  void add(const ChainCounts& other) {
    with_latch += other.with_latch;
    at_three_state += other.at_three_state;
  }
};

class PairReporter {
 public:
  // Writes to `out`, or only into its buffer (take()) when `out` is null.
  PairReporter(const NetlistFile& nf,
               const NetlistModel& module,
               const LoadIndex& loads,
               const Library* lib,
               std::ostream* out)
      : nf_(nf), module_(module), loads_(loads), lib_(lib), cache_(nf, lib), out_(out) {}
  // Lines still below the flush threshold reach the stream here, so the caller's scope decides
  // when the report is complete.
  ~PairReporter() { flush(); }
  // A copy would hold the same buffered lines and write them a second time from its destructor.
  PairReporter(const PairReporter&) = delete;
  PairReporter& operator=(const PairReporter&) = delete;

  // Traces one pair and writes "{in} -> {out}: 2 repeater flops  (5 cell(s) total,
  // path polarity: inverting)" after `indent` and its chain text after `chain_indent`,
  // or its failure line after `indent`; `ports_known` as for trace_chain_text. Returns
  // false when the trace failed.
  bool report(std::string_view in_port,
              std::string_view out_port,
              std::string_view indent,
              std::string_view chain_indent,
              bool ports_known = false) {
    hops_.clear();
    const std::size_t start = buffer_.size();
    buffer_ += indent;
    buffer_ += in_port;
    buffer_ += " -> ";
    buffer_ += out_port;
    buffer_ += ": ";
    bool ok = true;
    try {
      const ChainSummary summary = trace_chain_text(
          nf_, module_, loads_, in_port, out_port, lib_, cache_, hops_, ports_known);
      if (summary.latch_count > 0)
        ++counts.with_latch;
      append_number(summary.flop_count);
      buffer_ += summary.flop_count == 1 ? " repeater flop  (" : " repeater flops  (";
      append_number(summary.hop_count);
      buffer_ += " cell(s) total, path polarity: ";
      buffer_ += summary.polarity;
      buffer_ += ")\n";
      buffer_ += chain_indent;
      buffer_ += in_port;
      buffer_ += hops_;
      buffer_ += " -> ";
      buffer_ += out_port;
    } catch (const TraceError& e) {
      if (e.stop() == TraceError::Stop::three_state)
        ++counts.at_three_state;
      buffer_ += "TRACE FAILED -- ";
      buffer_ += e.what();
      ok = false;
      failures.push_back({in_port, out_port, e.what()});
    }
    buffer_ += '\n';
    if (quiet_)
      buffer_.resize(start);
    if (buffer_.size() >= FLUSH_AT)
      flush();
    return ok;
  }

  // Traces are counted but their lines are not written.
  void set_quiet(bool quiet) { quiet_ = quiet; }

  // The pairs whose trace failed, in the order traced.
  std::vector<PairFailure> failures{};
  ChainCounts counts{};

  // The lines buffered since the last clear_buffer() (with no `out`).
  std::string_view buffered() const { return buffer_; }
  // Empties the buffer, keeping its memory for the next lines.
  void clear_buffer() { buffer_.clear(); }

  // Without a stream this keeps the text, so such a buffer grows past the threshold until take()
  // empties it.
  void flush() {
    if (out_ == nullptr)
      return;
    out_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

 private:
  // 1 MiB, checked after a whole pair or block is added, so the buffer can exceed it by that much.
  static constexpr std::size_t FLUSH_AT = std::size_t{1} << 20;

  template <class Number>
  void append_number(Number value) {
    // The longest 64-bit decimal, sign included, is 20 characters, so the conversion always fits
    // and its error code needs no check.
    char digits[24];
    const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), value);
    buffer_.append(digits, end);
  }

  const NetlistFile& nf_;
  const NetlistModel& module_;
  const LoadIndex& loads_;
  const Library* lib_;
  VerdictCache cache_;
  std::ostream* out_;
  std::string buffer_{};
  std::string hops_{};
  bool quiet_ = false;
};

// Traces every pair of `pairs` and writes their lines in pair order; returns false when
// a trace failed. A long list is traced in blocks on up to `jobs` threads, each block
// into a buffer of its own, and the buffers are written in block order: the same bytes
// whatever the thread count. The failed pairs go to
// `failures`; `quiet` writes no pair lines.
bool report_all_pairs(
    const NetlistFile& nf,
    const NetlistModel& module,
    const LoadIndex& loads,
    const Library* lib,
    std::span<const std::pair<std::string_view, std::string_view>> pairs,
    bool quiet,
    unsigned jobs,
    std::vector<PairFailure>& failures,
    ChainCounts& counts,
    std::ostream& out) {
  // A round traces about ROUND_PAIRS pairs (a few megabytes of lines) in two blocks a
  // thread, so that a thread that finishes early takes another block; the block size
  // changes no output.
  constexpr std::size_t ROUND_PAIRS = 16384;
  const std::size_t round = jobs < 2 ? 1 : std::size_t{2} * jobs;
  const std::size_t BLOCK = std::max<std::size_t>(256, ROUND_PAIRS / round);
  const std::size_t blocks = (pairs.size() + BLOCK - 1) / BLOCK;
  auto trace_block = [&](PairReporter& reporter, std::size_t block) {
    bool ok = true;
    const std::size_t end = std::min(pairs.size(), (block + 1) * BLOCK);
    for (std::size_t i = block * BLOCK; i < end; ++i) {
      // The pairs were found among the module's input and output ports.
      if (!reporter.report(pairs[i].first, pairs[i].second, "  ", "      ", true))
        ok = false;
    }
    return ok;
  };
  PairReporter reporter(nf, module, loads, lib, &out);
  reporter.set_quiet(quiet);
  bool all_ok = true;
  if (blocks < 2 || jobs < 2) {
    for (std::size_t block = 0; block < blocks; ++block) {
      if (!trace_block(reporter, block))
        all_ok = false;
    }
    failures = std::move(reporter.failures);
    counts = reporter.counts;
    return all_ok;
  }
  // Each block of a round is traced into a reporter of its own, whose buffer and cell
  // classifications serve every other round: there are two sets of them, and while a
  // round is traced into one set, the lines of the round before are written from the
  // other on a thread of its own (writing the tens of megabytes of a large run took a
  // good part of its time, while the tracing threads waited).
  std::array<std::vector<std::unique_ptr<PairReporter>>, 2> sets;
  for (auto& locals : sets) {
    for (std::size_t k = 0; k < round; ++k) {
      locals.push_back(std::make_unique<PairReporter>(nf, module, loads, lib, nullptr));
      locals.back()->set_quiet(quiet);
    }
  }
  std::vector<char> ok(round);
  SideTask writing;
  for (std::size_t first = 0, r = 0; first < blocks; first += round, ++r) {
    std::vector<std::unique_ptr<PairReporter>>& locals = sets[r % 2];
    const std::size_t count = std::min(round, blocks - first);
    parallel_for(count, jobs,
                 [&](std::size_t k) { ok[k] = trace_block(*locals[k], first + k); });
    // The round before is written: its set is free for the next round.
    writing.wait();
    for (std::size_t k = 0; k < count; ++k) {
      PairReporter& local = *locals[k];
      for (PairFailure& f : local.failures) reporter.failures.push_back(std::move(f));
      local.failures.clear();
      reporter.counts.add(std::exchange(local.counts, {}));
      if (ok[k] == 0)
        all_ok = false;
    }
    writing = SideTask(jobs, [&locals, count, &out] {
      for (std::size_t k = 0; k < count; ++k) {
        const std::string_view lines = locals[k]->buffered();
        out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        locals[k]->clear_buffer();
      }
    });
  }
  writing.wait();
  failures = std::move(reporter.failures);
  counts = reporter.counts;
  return all_ok;
}

}  // namespace

int find_repeater_flops_main(std::span<const std::string> args,
                             std::ostream& out,
                             std::ostream& err) {
  const CliSpec spec = find_repeater_flops_cli();
  ParsedArgs parsed;
  if (const std::optional<int> status = parse_cli_or_exit(spec, args, out, err, parsed)) {
    return *status;
  }
  const bool all = parsed.flag("--all");
  const std::string in_port = parsed.get("--in").value_or("");
  const std::string out_port = parsed.get("--out").value_or("");
  if (!all && (in_port.empty() || out_port.empty())) {
    return report_usage_error(spec, "pass either --all, or both --in PORT and --out PORT",
                              err);
  }

  std::optional<FindingTriage> triage;
  try {
    triage.emplace(ci_options(parsed), TRACE_RULES);
  } catch (const CiInputError& e) {
    return report_usage_error(spec, e.what(), err);
  }
  const CiOptions& ci = triage->options();

  const Syntax syntax = syntax_of(parsed);
  const unsigned jobs = jobs_of(parsed);
  const std::vector<std::string> lib_paths = library_paths(parsed);
  const std::string netlist_path =
      parsed.get("netlist").value_or(std::string(DEFAULT_NETLIST));
  // The SARIF and JUnit files, when asked for, are the run's only outputs.
  OutputSet outputs;
  outputs.add_input(netlist_path, "the netlist");
  for (const std::string& lib : lib_paths) outputs.add_input(lib, "the library");
  triage->add_outputs(outputs);
  if (const std::optional<std::string> clash = outputs.find_clash())
    return report_usage_error(spec, *clash, err);
  announce_syntax(syntax, out, err);
  Progress progress = terminal_progress("find_repeater_flops", {netlist_path});
  progress.phase("reading");
  // Each library is read once (on a thread of its own while the netlist is read): the
  // netlist reader merges its cells as leaf modules, and the same libraries classify the
  // cells.
  NetlistRead read = read_netlist_with_libraries(
      netlist_path, parsed.get("--top").value_or(""), lib_paths, syntax, jobs);
  // The trace never reads wire declarations.
  read.nf.drop_wires();
  const NetlistFile& nf = read.nf;
  if (!nf.notes.empty()) {
    out.flush();
    for (const std::string& note : nf.notes) {
      err << note << '\n';
    }
  }
  // The load index is built on a second thread while the libraries are merged and the
  // pairs are found.
  const NetlistModel& module = nf.top();
  const auto build_loads = [&nf, &module] { return build_load_index(nf, module); };
  std::future<LoadIndex> loads_ready;
  try {
    loads_ready =
        std::async(jobs >= 2 ? std::launch::async : std::launch::deferred, build_loads);
  } catch (const std::system_error&) {
    loads_ready = std::async(std::launch::deferred, build_loads);  // no thread to be had
  }

  // One library classifies cells as it is; several are merged into one.
  std::optional<Library> merged;
  const Library* lib_ptr = nullptr;
  if (read.libraries.size() == 1) {
    lib_ptr = read.libraries.front().get();
  } else if (!read.libraries.empty()) {
    merged = merge_libraries(read.libraries, join(lib_paths, "+"));
    lib_ptr = &*merged;
  }
  if (lib_ptr != nullptr) {
    out << "Using library: " << join(lib_paths, ", ") << " (" << lib_ptr->cells.size()
        << " cell(s))\n\n";
  } else {
    out << "No .lib file in use -- classifying cells from port-count shape only (pass "
           "--lib to use real cell functionality; path polarity will be reported as "
           "'unknown').\n\n";
  }
  progress.phase("checking");

  bool failed = false;
  std::vector<PairFailure> failures;
  // The CI sections and files once the traces are done; the exit status.
  const auto finish = [&]() -> int {
    const FindingFeed feed =
        trace_findings_feed(failures, module.module_name, netlist_path);
    if (ci.any_finding_output())
      triage->classify(feed);
    bool first = true;
    triage->write_sections(feed, [&](std::string_view chunk) {
      out << (first ? "\n" : "") << chunk;
      first = false;
    });
    try {
      triage->write_files(feed, outputs, jobs);
      outputs.commit();
    } catch (const FileWriteError& e) {
      out.flush();
      err << e.what() << '\n';
      return 1;
    }
    for (const auto& path : {ci.sarif, ci.junit}) {
      if (path)
        out << "Wrote " << *path << "\n";
    }
    if (ci.waivers || ci.baseline)
      return triage->failing_errors() > 0 ? 1 : 0;
    return failed ? 1 : 0;
  };

  if (!all) {
    const LoadIndex loads = loads_ready.get();
    {
      PairReporter reporter(nf, module, loads, lib_ptr, &out);
      failed = !reporter.report(in_port, out_port, "", "  ");
      failures = std::move(reporter.failures);
    }
    return finish();
  }

  const std::string in_prefix = parsed.get("--in-prefix").value_or("");
  const std::string out_prefix = parsed.get("--out-prefix").value_or("");
  const PortPairViews found =
      discover_pair_views(module, in_prefix, out_prefix, nf.syntax == Syntax::full);
  const LoadIndex loads = loads_ready.get();
  if (found.pairs.empty()) {
    out << "No feedthrough in/out pairs found matching prefixes '" << in_prefix << "' / '"
        << out_prefix << "' on module '" << module.module_name << "'.\n";
    finish();
    return 1;
  }
  out << found.pairs.size() << " feedthrough pair(s) found on '" << module.module_name
      << "':\n\n";
  ChainCounts counts;
  if (!report_all_pairs(nf, module, loads, lib_ptr, found.pairs, ci.quiet, jobs, failures,
                        counts, out))
    failed = true;
  if (ci.quiet) {
    out << "  " << found.pairs.size() - failures.size() << " traced, " << failures.size()
        << " TRACE FAILED\n";
  }
  if (counts.with_latch > 0) {
    out << "  note: " << counts.with_latch
        << " chain(s) hold a latch (marked [LATCH], not counted as repeater flops)\n";
  }
  if (counts.at_three_state > 0)
    out << "  note: " << counts.at_three_state
        << " chain(s) stop at a three-state cell\n";
  if (!found.in_only.empty()) {
    out << "\n  note: feedthrough-in port(s) with no matching out port: "
        << join(found.in_only, ", ") << '\n';
  }
  if (!found.out_only.empty()) {
    out << "  note: feedthrough-out port(s) with no matching in port: "
        << join(found.out_only, ", ") << '\n';
  }
  return finish();
}

}  // namespace tavrin
