// Netlist console queries on a generated flat block of N relay instances: the name
// lookups a user types (get_cells, all_fanout), Tab completion and a mistyped name's
// "Did you mean" hint, each over a loaded console.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "console/console_core.h"
#include "console/gate_console_logic.h"
#include "console/netlist_host.h"
#include "readers/netlist_parser.h"

namespace tavrin::console {
namespace {

// N buffers in chains of ten between feedthrough port pairs.
std::string generated_block(std::int64_t instances) {
  // The argument counts instances, not chains: 1000 instances give 100 port pairs with ten buffers
  // each. Anything below ten still yields one full chain, so the block never comes out empty.
  const std::int64_t pairs = std::max<std::int64_t>(1, instances / 10);
  std::string text = "module BUF (A, Y);\n  input A;\n  output Y;\nendmodule\n";
  text += "module bench_top (";
  // The ports are listed in pairs, and the separator is left out before the first one because the
  // port list may not start with a comma.
  for (std::int64_t p = 0; p < pairs; ++p) {
    text += (p > 0 ? ", " : "") + std::string("feedthrough_in_p") + std::to_string(p) +
            ", feedthrough_out_p" + std::to_string(p);
  }
  text += ");\n";
  for (std::int64_t p = 0; p < pairs; ++p) {
    const std::string id = std::to_string(p);
    text +=
        "  input feedthrough_in_p" + id + ";\n  output feedthrough_out_p" + id + ";\n";
  }
  // Each buffer's output net becomes the next one's input. In pair 1, u_1_0 reads
  // feedthrough_in_p1 and drives n_1_0, and u_1_9 reads n_1_8 and drives feedthrough_out_p1. The
  // instance names u_<pair>_<position> are what the queries below rely on.
  for (std::int64_t p = 0; p < pairs; ++p) {
    const std::string id = std::to_string(p);
    std::string in_net = "feedthrough_in_p" + id;
    for (int k = 0; k < 10; ++k) {
      const std::string out_net =
          k == 9 ? "feedthrough_out_p" + id : "n_" + id + "_" + std::to_string(k);
      text += "  BUF u_" + id + "_" + std::to_string(k) + " (.A(" + in_net + "), .Y(" +
              out_net + "));\n";
      in_net = out_net;
    }
  }
  return text + "endmodule\n";
}

// The output callback holds a raw pointer to this object, so the object must stay at one address
// while the console lives. The counter is declared before the console and so is destroyed after
// it.
struct BenchConsole {
  std::size_t printed = 0;
  std::unique_ptr<GateConsole> console{};
};

// One loaded console per size, shared by the benchmarks.
BenchConsole& loaded(std::int64_t instances) {
  // The benchmark library may call a function several times while it settles on an iteration
  // count, so building a million-instance console on each call would dominate the run. The map
  // keeps each console until the program exits.
  static std::map<std::int64_t, std::unique_ptr<BenchConsole>> cache;
  std::unique_ptr<BenchConsole>& slot = cache[instances];
  if (!slot) {
    init_tcl_library("tavrin_bench");
    slot = std::make_unique<BenchConsole>();
    // The callback captures the heap object's own address, so moving the owning pointer would not
    // disturb it. Printed text is only counted, which keeps terminal output out of the timings.
    BenchConsole* b = slot.get();
    b->console = std::make_unique<GateConsole>(
        [b](std::string_view text, OutputTag) { b->printed += text.size(); });
    b->console->load_host(std::make_shared<NetlistHost>(
        parse_netlist_text(generated_block(instances), "bench.v")));
    // The first Tab fetches the name pool; later ones reuse it.
    b->console->core().complete("get_cells u_1", 13);
  }
  return *slot;
}

// The console is fetched before the timed loop, so building and loading it are not measured, even
// for the first benchmark to ask for that size.
void run(benchmark::State& state, std::string_view command) {
  BenchConsole& b = loaded(state.range(0));
  for (auto _ : state) {
    b.console->run_command(command);
    benchmark::DoNotOptimize(b.printed);
  }
}

// Read as a glob, the pattern takes the fourth buffer of each chain whose number begins with 1.
// With 1000 instances that is chain 1 and chains 10 to 19, 11 names; with a million it is 11111.
// llength reduces the result to a number, so a long list is not printed.
void BM_ConsoleGetCellsPattern(benchmark::State& state) {
  run(state, "llength [get_cells u_1*_3]");
}
// Chain 17 exists at each registered size, since the smallest has 100 chains. After u_17_3 come
// six more buffers, u_17_4 to u_17_9, before the output port.
void BM_ConsoleGetCellsExact(benchmark::State& state) { run(state, "get_cells u_17_3"); }
void BM_ConsoleAllFanout(benchmark::State& state) { run(state, "all_fanout u_17_3"); }
// The generated ports have p before the number, so q17 names nothing and is one letter away from
// feedthrough_in_p17. Renaming the ports in the generator could turn this into a different case.
void BM_ConsoleDidYouMean(benchmark::State& state) {
  run(state, "trace_through_feedthrough feedthrough_in_q17");
}

// The second argument, 33, is the cursor position at the end of the 33-character line and must
// change with the text. The number of port names starting with feedthrough_out_p12 grows with the
// block: one at 1000 instances, 11 at 10000 and 1111 at a million.
void BM_ConsoleTabComplete(benchmark::State& state) {
  BenchConsole& b = loaded(state.range(0));
  for (auto _ : state) {
    auto edit = b.console->core().complete("get_attribute feedthrough_out_p12", 33);
    benchmark::DoNotOptimize(edit);
  }
}

// The same completion as in BM_ConsoleTabComplete, but with the name pool reported as changed
// before each one. Comparing the two shows what a completion costs when it cannot simply reuse the
// pool.
void BM_ConsoleNamePoolChanged(benchmark::State& state) {
  BenchConsole& b = loaded(state.range(0));
  for (auto _ : state) {
    b.console->core().name_pool_changed();
    auto edit = b.console->core().complete("get_attribute feedthrough_out_p12", 33);
    benchmark::DoNotOptimize(edit);
  }
}

// The sizes are the same for all the benchmarks here, so each console is built once and then
// reused. A new size in any one of them adds another loaded console that stays in memory.
BENCHMARK(BM_ConsoleGetCellsPattern)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleGetCellsExact)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleAllFanout)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleTabComplete)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleDidYouMean)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleNamePoolChanged)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin::console
