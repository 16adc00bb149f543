// Netlist reading and connectivity-check throughput on generated flat netlists.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "checks/checkers.h"
#include "common/mapped_file.h"
#include "readers/liberty_parser.h"
#include "readers/netlist_parser.h"
#include "readers/read_file.h"

namespace tavrin {
namespace {

// A flat chain of `n` buffers (one wire declaration and one instance per buffer), or a
// chain of feedthrough relay blocks closed into one loop.
std::string generate_netlist(int n, bool relay_loop) {
  // Both port names share the base rtl_feedthrough_clk and end in _in and _out, which is how
  // feedthrough_pin_pairs matches a block's input to its output. A name without those endings
  // would give no edge and so no loop.
  const std::string cell = relay_loop ? "FTR" : "BUFX2";
  const std::string in = relay_loop ? "rtl_feedthrough_clk_in" : "A";
  const std::string out = relay_loop ? "rtl_feedthrough_clk_out" : "Y";
  // The cell is declared in the same text so that the checks can look up its pin directions.
  // Without it every pin would be reported as an unknown leaf port and the chain nets would lose
  // their instance drivers and loads.
  std::string text = "module " + cell + " (" + in + ", " + out + ");\n  input " + in +
                     ";\n  output " + out + ";\nendmodule\n";
  text += "module chip_top (n0, dout);\n  input n0;\n  output dout;\n";
  // An estimate that spares most regrowth. Longer relay lines only make the string grow further.
  text.reserve(text.size() + static_cast<std::size_t>(n) * 80);
  for (int i = 0; i < n; ++i) {
    const std::string src = "n" + std::to_string(i);
    // For n = 3 the plain chain is n0 to n1, n1 to n2, n2 to dout. With relay_loop the last block
    // drives n0 instead, which closes n0, n1, n2, n0.
    std::string dst = i + 1 < n ? "n" + std::to_string(i + 1) : "dout";
    if (relay_loop && i + 1 == n)
      dst = "n0";
    // Only inner nets get a wire line, since n0 and dout are already declared as ports.
    if (i + 1 < n)
      text += "  wire " + dst + ";\n";
    text += "  " + cell + " u" + std::to_string(i) + " (." + in + "(" + src + "), ." +
            out + "(" + dst + "));\n";
  }
  text += "endmodule\n";
  return text;
}

// Reading a 64 MB netlist file whole and passing over it once (counting its lines), read
// into memory of its own (0) or mapped (1), as the command-line tools read it.
void BM_ReadLargeFile(benchmark::State& state) {
  // The process id keeps benchmark processes running at the same time from overwriting each
  // other's file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("readers_bench_" + std::to_string(::getpid()) + ".v"))
                               .string();
  const std::string text = generate_netlist(800'000, false);
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the first read.
  std::ofstream(path, std::ios::binary) << text;
  allow_mapped_reads(state.range(0) == 1);
  for (auto _ : state) {
    const LargeText read = read_large_file(path);
    // Counting touches every byte. Without it a mapped read would time little more than setting up
    // the mapping.
    benchmark::DoNotOptimize(std::count(read.begin(), read.end(), '\n'));
  }
  // Switched off again so that the choice made for argument 1 does not carry over to later reads
  // in this process.
  allow_mapped_reads(false);
  std::filesystem::remove(path);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadLargeFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ParseNetlist(benchmark::State& state) {
  const std::string text = generate_netlist(static_cast<int>(state.range(0)), false);
  for (auto _ : state) {
    NetlistFile nf = parse_netlist_text(text, "bench.v");
    benchmark::DoNotOptimize(nf.top().instances.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseNetlist)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RunAllChecks(benchmark::State& state) {
  const std::string text = generate_netlist(static_cast<int>(state.range(0)), false);
  // Parsed before the loop, so only the checks are timed. Each net of the plain chain has one
  // driver and one load, so the time goes into building the graph and scanning it rather than into
  // writing undriven, multiply driven or dangling findings.
  const NetlistFile nf = parse_netlist_text(text, "bench.v");
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_all_checks(nf).size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunAllChecks)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Read and check end to end, as run-checks does.
void BM_ParseAndCheck(benchmark::State& state) {
  const std::string text = generate_netlist(static_cast<int>(state.range(0)), false);
  for (auto _ : state) {
    // Built and destroyed in each iteration, so the cost of releasing the model counts too.
    const NetlistFile nf = parse_netlist_text(text, "bench.v");
    benchmark::DoNotOptimize(run_all_checks(nf).size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseAndCheck)->Arg(100000)->Unit(benchmark::kMillisecond);

// One feedthrough loop through every instance: the loop search runs on explicit stacks.
void BM_FeedthroughLoopChain(benchmark::State& state) {
  const std::string text = generate_netlist(static_cast<int>(state.range(0)), true);
  const NetlistFile nf = parse_netlist_text(text, "bench.v");
  for (auto _ : state) {
    // Each iteration finds the pin pairs and builds the relay graph anew. The message of a loop
    // names each hop, so writing text that grows with the chain is part of the time.
    const auto loops = check_feedthrough_loops(nf, nf.top(), DEFAULT_FEEDTHROUGH_PATTERN);
    benchmark::DoNotOptimize(loops.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FeedthroughLoopChain)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ParseLiberty(benchmark::State& state) {
  std::string text = "library (bench) {\n";
  for (int i = 0; i < state.range(0); ++i) {
    // Each cell is an inverter with a distinct name (C0, C1 and so on) and one small timing table,
    // so the text grows linearly with the argument.
    text +=
        "  cell (C" + std::to_string(i) +
        ") { area : 1; pin (A) { direction : input; capacitance : 0.01; }\n"
        "    pin (Y) { direction : output; function : \"!A\"; timing () { related_pin : "
        "\"A\"; cell_rise (t) { values (\"1, 2\", \"3, 4\"); } } } }\n";
  }
  text += "}\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_liberty_text(text, "bench.lib").cells.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseLiberty)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin
