#include "checks/run_checks_main.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "checks/checkers.h"
#include "checks/finding_outputs.h"
#include "checks/run_checks.h"
#include "common/cli_options.h"
#include "common/file_io.h"
#include "common/output_set.h"
#include "common/parallel.h"
#include "common/progress.h"
#include "common/syntax_mode.h"
#include "common/utf8_path.h"
#include "readers/netlist_parser.h"
#include "readers/read_error.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tavrin {

namespace {

constexpr std::string_view REPORT_NOUN = " report file";

CliSpec make_run_checks_cli() {
  CliSpec spec{
      .prog = "run_checks",
      .description = "SoC netlist connectivity checkers",
      .options =
          {
              {.name = "netlist",
               .kind = OptionKind::Positional,
               .help = "path to the structural Verilog netlist (default: soc_top.v)",
               .default_value = "soc_top.v"},
              {.name = "--top",
               .help = "explicit top module name (default: auto-detected)"},
              {.name = "--max-fanout",
               .type = ValueType::Int,
               .help =
                   "max allowed loads per functional net before it's a fanout violation "
                   "(default: 1, i.e. strict point-to-point)",
               .default_value = "1"},
              {.name = "--feedthrough-pattern",
               .help =
                   "substring marking a net/port as a physical feedthrough "
                   "(clock/reset/power "
                   "relay, not a functional signal) -- used to find declared "
                   "pass-through pin "
                   "pairs for the feedthrough_loops check. Feedthrough nets are NOT "
                   "exempt "
                   "from the fanout check (a relay hop should be single-load same as any "
                   "functional net). Pass an empty string to disable feedthrough-loop "
                   "detection. (default: 'rtl_feedthrough')",
               .default_value = std::string(DEFAULT_FEEDTHROUGH_PATTERN)},
              {.name = "--out-prefix",
               .help = "prefix for the JSON/CSV report files (default: checks_report)",
               .default_value = "checks_report"},
              {.name = "--lib",
               .kind = OptionKind::Append,
               .help =
                   "path to a Liberty (.lib) standard cell library to merge in as leaf "
                   "module port declarations (can be passed more than once) -- for "
                   "gate-level netlists whose leaf cells (INVX1, DFFX1, ...) aren't "
                   "declared "
                   "as module stubs in the netlist file itself, e.g. '--lib "
                   "stdcells.lib' for "
                   "gate_netlist.v (see generate_gate_netlist / liberty_parser). Not "
                   "needed "
                   "for the IP-block-style soc_top.v netlist, which declares its own "
                   "leaf "
                   "stubs inline."},
              syntax_option(),
              jobs_option(),
          },
  };
  add_ci_options(spec.options);
  return spec;
}

const CliSpec& run_checks_cli() {
  static const CliSpec spec = make_run_checks_cli();
  return spec;
}

// Writes both report files of `outputs` (outputs 0 and 1) completely or not at all:
// `produce` streams each to a temporary file and both are put in place once both are
// written (the files they replace removed on up to `jobs` threads). Returns an error
// message, or "" on success.
std::string write_reports(
    OutputSet& outputs,
    unsigned jobs,
    const std::function<void(const ChunkSink& json, const ChunkSink& csv)>& produce) {
  for (const std::size_t i : {0, 1}) {
    std::error_code ec;
    if (std::filesystem::is_directory(path_from_utf8(outputs.path(i)), ec))
      return outputs.path(i) + ": cannot write" + std::string(REPORT_NOUN) +
             ": is a directory";
  }
  try {
    AtomicFile& json_file = outputs.open(0);
    AtomicFile& csv_file = outputs.open(1);
    produce([&](std::string_view chunk) { json_file.write(chunk); },
            [&](std::string_view chunk) { csv_file.write(chunk); });
    outputs.commit(jobs);
  } catch (const FileWriteError& e) {
    return e.what();
  }
  return "";
}

// The netlist model of a big file is millions of small blocks. Growing the heap once by
// about what they need and asking for huge pages there replaces hundreds of thousands of
// small page faults by a few hundred. Untouched heap stays unbacked, so resident memory
// does not change. Only a performance hint: any failure leaves the default behaviour.
void prepare_heap_for(const std::string& netlist) {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  std::error_code ec;
  const std::uintmax_t file_bytes = std::filesystem::file_size(netlist, ec);
  constexpr std::uintmax_t MIN_BYTES = std::uintmax_t{16} << 20;
  if (ec || file_bytes < MIN_BYTES)
    return;
  const int pad =
      static_cast<int>(std::min<std::uintmax_t>(file_bytes * 4, std::uintmax_t{1} << 30));
  mallopt(M_TOP_PAD, pad);
  mallopt(M_TRIM_THRESHOLD, pad);
  // The report threads allocate little (they reuse their buffers), so they share this
  // heap: a heap of their own each would start with huge pages and hold them.
  mallopt(M_ARENA_MAX, 1);
  // Make the heap grow now (small blocks below the mmap threshold come from the heap),
  // then mark the new stretch.
  const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  std::vector<void*> blocks;
  for (int i = 0; i < 8 && reinterpret_cast<std::uintptr_t>(sbrk(0)) == before; ++i) {
    blocks.push_back(std::malloc(64 << 10));
  }
  const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  for (void* block : blocks) std::free(block);
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = (before + page - 1) & ~(page - 1);
  const std::uintptr_t end = after & ~(page - 1);
  if (before != static_cast<std::uintptr_t>(-1) && end > begin) {
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#else
  (void)netlist;
#endif
}

}  // namespace

int run_checks_main(std::span<const std::string> args,
                    std::ostream& out,
                    std::ostream& err) {
  const CliSpec& spec = run_checks_cli();
  ParsedArgs parsed;
  if (const std::optional<int> status = parse_cli_or_exit(spec, args, out, err, parsed)) {
    return *status;
  }
  const std::string netlist = parsed.get("netlist").value_or("soc_top.v");
  const std::string top = parsed.get("--top").value_or("");
  const std::vector<std::string> libs = parsed.get_all("--lib");
  const std::string pattern = parsed.get("--feedthrough-pattern").value_or("");
  const long long max_fanout = parsed.get_int("--max-fanout");
  const std::string prefix = parsed.get("--out-prefix").value_or("checks_report");
  const CiOptions ci = ci_options(parsed);
  const unsigned jobs = jobs_of(parsed);
  std::optional<FindingTriage> triage;
  try {
    triage.emplace(ci, run_checks_rules());
  } catch (const CiInputError& e) {
    return report_usage_error(spec, e.what(), err);
  }
  const std::string json_path = prefix + ".json";
  const std::string csv_path = prefix + ".csv";
  OutputSet outputs(prefix);
  outputs.add_output(json_path, "the JSON report", std::string(REPORT_NOUN));
  outputs.add_output(csv_path, "the CSV report", std::string(REPORT_NOUN));
  outputs.add_input(netlist, "the netlist");
  for (const std::string& lib : libs) outputs.add_input(lib, "the library");
  triage->add_outputs(outputs);
  if (const std::optional<std::string> clash = outputs.find_clash())
    return report_usage_error(spec, *clash, err);
  const Syntax syntax = syntax_of(parsed);
  announce_syntax(syntax, out, err);

  prepare_heap_for(netlist);
  Progress progress = terminal_progress("run_checks", {netlist});
  progress.phase("reading");
  out << "Parsing '" << netlist << "' ...\n";
  NetlistFile nf;
  try {
    nf = parse_netlist_file(netlist, top, libs, syntax, jobs);
  } catch (const ReadError& e) {
    out.flush();
    err << e.what() << '\n';
    return 1;
  }
  if (!nf.notes.empty()) {
    out.flush();
    for (const std::string& note : nf.notes) err << note << '\n';
  }
  if (syntax == Syntax::full) {
    const std::vector<std::string> missing = missing_cell_type_notes(nf, netlist);
    if (!missing.empty())
      out.flush();
    for (const std::string& note : missing) err << note << '\n';
  }
  out << format_overview(nf);
  // The checks never read wire declarations once they are counted.
  nf.drop_wires();
  progress.phase("checking");
  const FindingSet findings = collect_findings(nf, pattern, max_fanout, jobs);
  const FindingFeed feed = findings_feed(findings, netlist);
  if (ci.any_finding_output())
    triage->classify(feed);
  ReportShape shape{.quiet = ci.quiet};
  if (ci.waivers)
    shape.hidden = [&](std::size_t i) { return triage->waived(i); };

  // The report files are written on a second thread while the text report goes to the
  // output, each by a pipeline of its own that formats blocks on further threads; each
  // stream is written in order, so the bytes are those of one thread. The SARIF and
  // JUnit files are written on a third thread meanwhile, and put in place with the
  // report files. With one job, each is written in turn on this thread.
  progress.phase("writing");
  try {
    triage->open_files(outputs);
  } catch (const FileWriteError& e) {
    out.flush();
    err << e.what() << '\n';
    return 1;
  }
  // The JSON and CSV reports are about two thirds of the text.
  const unsigned text_workers = jobs <= 1 ? 0 : std::max(1u, jobs / 3);
  const unsigned file_workers = jobs <= 1 ? 0 : std::max(1u, jobs - jobs / 3);
  std::exception_ptr ci_failure;
  SideTask ci_files;
  if (ci.sarif || ci.junit) {
    ci_files = SideTask(jobs, [&] {
      try {
        triage->write_open_files(feed, jobs);
      } catch (...) {
        ci_failure = std::current_exception();
      }
    });
  }
  std::string error;
  std::exception_ptr failure;
  SideTask files(jobs, [&] {
    try {
      error =
          write_reports(outputs, jobs, [&](const ChunkSink& json, const ChunkSink& csv) {
            write_findings_files(netlist, nf, findings, json, csv, file_workers);
            ci_files.wait();
            if (ci_failure)
              std::rethrow_exception(ci_failure);
          });
    } catch (...) {
      failure = std::current_exception();
    }
  });
  try {
    write_findings_report(
        findings, [&](std::string_view chunk) { out.write(chunk.data(), chunk.size()); },
        shape, text_workers);
    triage->write_sections(feed, [&](std::string_view chunk) { out << chunk; });
  } catch (...) {
    files.wait();
    throw;
  }
  files.wait();
  if (failure)
    std::rethrow_exception(failure);
  if (!error.empty()) {
    out.flush();
    err << error << '\n';
    return 1;
  }
  out << "Wrote " << json_path << " and " << csv_path << "\n";
  for (const auto& path : {ci.sarif, ci.junit}) {
    if (path)
      out << "Wrote " << *path << "\n";
  }
  if (triage->has_baseline()) {
    out << triage->baseline_verdict();
    return triage->failing_errors() > 0 ? 1 : 0;
  }
  const std::size_t errors =
      ci.waivers ? triage->failing_errors() : findings.severity_count("ERROR");
  if (errors > 0) {
    out << "\nFAIL: " << errors << " error-severity finding(s).\n";
    return 1;
  }
  out << "\nPASS: no error-severity findings.\n";
  return 0;
}

}  // namespace tavrin
