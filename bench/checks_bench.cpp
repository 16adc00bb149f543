// run-checks at scale on a findings-heavy gate-level netlist: reading, checking and
// formatting the reports, as the command-line tool does them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "checks/checkers.h"
#include "checks/run_checks.h"
#include "readers/netlist_parser.h"

namespace tavrin {
namespace {

// A flat netlist of `n` gates whose inputs are taken at random from the outputs of the
// 64 gates before them (about 1.5 loads per net, a fifth of the nets dangling), one
// clock net to every flop, as scripts/gen_netlist.py --findings writes it.
std::string findings_netlist(int n) {
  struct Cell {
    const char* name;
    std::vector<const char*> inputs;
    const char* output;
  };
  const Cell cells[] = {{"INV", {"A"}, "Y"},
                        {"BUF", {"A"}, "Y"},
                        {"NAND2", {"A", "B"}, "Y"},
                        {"NOR2", {"A", "B"}, "Y"},
                        {"AOI21", {"A1", "A2", "B"}, "Y"},
                        {"DFF", {"D"}, "Q"}};
  std::string text;
  for (const Cell& c : cells) {
    text += std::string("module ") + c.name + " (";
    for (const char* pin : c.inputs) text += std::string(pin) + ", ";
    text += std::string("CK, ") + c.output + ");\n";
    for (const char* pin : c.inputs) text += std::string("  input ") + pin + ";\n";
    text += "  input CK;\n  output " + std::string(c.output) + ";\nendmodule\n";
  }
  text += "module chip_top (clk, pi);\n  input clk;\n  input pi;\n";
  text.reserve(text.size() + static_cast<std::size_t>(n) * 72);
  std::vector<std::string> recent{"pi"};
  std::uint64_t seed = 1;
  auto draw = [&](std::size_t bound) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((seed >> 33) % bound);
  };
  for (int i = 0; i < n; ++i) {
    const Cell& c = cells[draw(std::size(cells))];
    const std::string net = "n" + std::to_string(i);
    text += "  wire " + net + ";\n  " + c.name + " u" + std::to_string(i) + " (";
    for (const char* pin : c.inputs)
      text += std::string(".") + pin + "(" + recent[draw(recent.size())] + "), ";
    if (std::string(c.name) == "DFF")
      text += ".CK(clk), ";
    text += std::string(".") + c.output + "(" + net + "));\n";
    recent.push_back(net);
    if (recent.size() > 64)
      recent.erase(recent.begin());
  }
  text += "endmodule\n";
  return text;
}

// The second argument is the number of threads the read may use.
void BM_ReadFindingsNetlist(benchmark::State& state) {
  const std::string text = findings_netlist(static_cast<int>(state.range(0)));
  const auto jobs = static_cast<unsigned>(state.range(1));
  for (auto _ : state) {
    NetlistFile nf = parse_netlist_text(text, "bench.v", {}, {}, Syntax::subset, jobs);
    benchmark::DoNotOptimize(nf.top().instances.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadFindingsNetlist)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->Args({1000000, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ReadFindingsNetlistFullSyntax(benchmark::State& state) {
  const std::string text = findings_netlist(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    NetlistFile nf = parse_netlist_text(text, "bench.v", {}, {}, Syntax::full);
    benchmark::DoNotOptimize(nf.top().instances.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadFindingsNetlistFullSyntax)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// The checks, with findings kept as small records; the second argument is the job count.
void BM_CollectFindings(benchmark::State& state) {
  const std::string text = findings_netlist(static_cast<int>(state.range(0)));
  const NetlistFile nf = parse_netlist_text(text, "bench.v");
  const auto jobs = static_cast<unsigned>(state.range(1));
  for (auto _ : state) {
    const FindingSet findings =
        collect_findings(nf, DEFAULT_FEEDTHROUGH_PATTERN, 1, jobs);
    benchmark::DoNotOptimize(findings.size());
    state.counters["findings"] = static_cast<double>(findings.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CollectFindings)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The text report and the JSON and CSV files, formatted into chunks that are dropped;
// the second argument is the number of formatting threads (0: all on one thread).
void BM_FormatReports(benchmark::State& state) {
  const std::string text = findings_netlist(static_cast<int>(state.range(0)));
  const auto threads = static_cast<unsigned>(state.range(1));
  const NetlistFile nf = parse_netlist_text(text, "bench.v");
  const FindingSet findings = collect_findings(nf);
  // One count per sink: the JSON and CSV sinks may be called at the same time.
  std::int64_t bytes[3] = {0, 0, 0};
  auto count = [&](int k) {
    return ChunkSink([&bytes, k](std::string_view chunk) {
      bytes[k] += static_cast<std::int64_t>(chunk.size());
    });
  };
  for (auto _ : state) {
    write_findings_report(findings, count(0), {}, threads);
    write_findings_files("bench.v", nf, findings, count(1), count(2), threads);
  }
  state.SetBytesProcessed(bytes[0] + bytes[1] + bytes[2]);
}
BENCHMARK(BM_FormatReports)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 2})
    ->Args({1000000, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin
