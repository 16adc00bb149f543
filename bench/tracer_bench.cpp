// Feedthrough chain tracer on a generated gate-level block: N feedthrough pairs, each
// relayed by ten cells of the reference library (buffers, inverters, repeater flops).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "checks/find_repeater_flops.h"
#include "checks/generate_gate_netlist.h"
#include "readers/liberty_parser.h"
#include "readers/netlist_parser.h"

namespace tavrin {
namespace {

// One chain passes four buffers, three inverters and three flops. The names must be cells of the
// library that design() loads, because the generated text declares no leaf modules.
constexpr std::array<std::string_view, 10> CHAIN_CELLS{"BUFX2", "INVX1", "DFFX1", "BUFX1",
                                                       "INVX1", "DFFX2", "BUFX2", "INVX2",
                                                       "DFFX1", "BUFX1"};

// Writes the port list, then the port directions, then ten instances per pair, so 1000 pairs give
// 10,000 instances.
std::string generated_block(std::int64_t pairs) {
  std::string text = "module bench_top (clk";
  for (std::int64_t p = 0; p < pairs; ++p) {
    text += ", feedthrough_in_p" + std::to_string(p) + ", feedthrough_out_p" +
            std::to_string(p);
  }
  text += ");\n  input clk;\n";
  for (std::int64_t p = 0; p < pairs; ++p) {
    const std::string id = std::to_string(p);
    text +=
        "  input feedthrough_in_p" + id + ";\n  output feedthrough_out_p" + id + ";\n";
  }
  for (std::int64_t p = 0; p < pairs; ++p) {
    const std::string id = std::to_string(p);
    // Carries the net from one cell to the next. Pair 0 runs from feedthrough_in_p0 through n_0_0
    // to n_0_8 and ends at feedthrough_out_p0, as the tenth cell (k = 9) drives the output port
    // instead of a new net.
    std::string in_net = "feedthrough_in_p" + id;
    for (std::size_t k = 0; k < CHAIN_CELLS.size(); ++k) {
      const std::string out_net = k + 1 == CHAIN_CELLS.size()
                                      ? "feedthrough_out_p" + id
                                      : "n_" + id + "_" + std::to_string(k);
      const std::string cell(CHAIN_CELLS[k]);
      text += "  " + cell + " u_" + id + "_" + std::to_string(k) + " (";
      // Flops have other pin names than buffers and inverters and also take the shared clock. That
      // gives clk three connections per pair, 300,000 of them at 100,000 pairs, so the index also
      // has to cope with one very long load list.
      text += is_dff_type(cell) ? ".D(" + in_net + "), .CK(clk), .Q(" + out_net + "));\n"
                                : ".A(" + in_net + "), .Y(" + out_net + "));\n";
      in_net = out_net;
    }
  }
  text += "endmodule\n";
  return text;
}

struct BenchDesign {
  Library lib{};
  NetlistFile nf{};
  PortPairs pairs{};
};

// Designs are generated and read once per size and shared by the benchmarks.
const BenchDesign& design(std::int64_t pairs) {
  static std::map<std::int64_t, std::unique_ptr<BenchDesign>> cache;
  // A size asked for the first time gets an empty slot, which marks the design as still to be
  // built. Entries are never erased and each design sits in its own allocation, so returned
  // references stay valid as other sizes are added.
  std::unique_ptr<BenchDesign>& slot = cache[pairs];
  if (!slot) {
    slot = std::make_unique<BenchDesign>();
    slot->lib = parse_liberty_text(liberty_lib_text(), "stdcells.lib");
    slot->nf = parse_netlist_text(generated_block(pairs), "bench.v");
    // Adds the library cells as leaf modules, replacing any of the same name. The netlist text
    // holds only bench_top, so the pin directions of the instances come from here, and this must
    // happen before a load index is built.
    for (auto& [name, cell] : liberty_cells_to_modules(slot->lib)) {
      slot->nf.modules.insert_or_assign(name, cell);
    }
    slot->pairs = discover_pairs(slot->nf.top(), "feedthrough_in_", "feedthrough_out_");
  }
  return *slot;
}

void BM_BuildLoadIndex(benchmark::State& state) {
  // Fetched before the loop, so generating and parsing stay out of the measured time. The library
  // may call this function several times while it settles on an iteration count, and the cache
  // keeps those calls cheap.
  const BenchDesign& d = design(state.range(0));
  for (auto _ : state) {
    LoadIndex index = build_load_index(d.nf, d.nf.top());
    benchmark::DoNotOptimize(index);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(d.nf.top().instances.size()));
}

void BM_TraceAllPairs(benchmark::State& state) {
  const BenchDesign& d = design(state.range(0));
  for (auto _ : state) {
    // The index is rebuilt in every iteration here, whereas BM_TraceAllPairsText builds it once
    // outside the loop, so the two results differ by more than the tracing itself.
    const LoadIndex index = build_load_index(d.nf, d.nf.top());
    int flops = 0;
    for (const auto& [in, out] : d.pairs.pairs) {
      flops += trace_feedthrough(d.nf, d.nf.top(), index, in, out, &d.lib).flop_count;
    }
    benchmark::DoNotOptimize(flops);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(d.nf.top().instances.size()));
}

// The tool's path: one verdict cache, chains appended as text.
void BM_TraceAllPairsText(benchmark::State& state) {
  const BenchDesign& d = design(state.range(0));
  const LoadIndex index = build_load_index(d.nf, d.nf.top());
  for (auto _ : state) {
    // A new cache per iteration starts each pass cold, while all pairs within the pass share what
    // it has learned.
    VerdictCache cache(d.nf, &d.lib);
    std::string text;
    int flops = 0;
    for (const auto& [in, out] : d.pairs.pairs) {
      // Emptied for each pair so that the text holds one chain at a time and does not grow over
      // the whole pass.
      text.clear();
      flops +=
          trace_chain_text(d.nf, d.nf.top(), index, in, out, &d.lib, cache, text, true)
              .flop_count;
    }
    benchmark::DoNotOptimize(flops);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(d.nf.top().instances.size()));
}

void BM_DiscoverPairs(benchmark::State& state) {
  const BenchDesign& d = design(state.range(0));
  for (auto _ : state) {
    // Works on the top module's ports alone, 200,001 of them at 100,000 pairs: two per pair and
    // the clock.
    PortPairs pairs = discover_pairs(d.nf.top(), "feedthrough_in_", "feedthrough_out_");
    benchmark::DoNotOptimize(pairs);
  }
}

// The arguments count pairs, not cells, so the largest size is a block of a million instances.
BENCHMARK(BM_BuildLoadIndex)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceAllPairs)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceAllPairsText)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscoverPairs)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin
