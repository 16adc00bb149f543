// Liberty reading in both syntaxes on a generated library written the way real ones are:
// quoted names, flip-flops with Q and QN, timing groups.
#include <benchmark/benchmark.h>

#include <string>

#include "readers/liberty_parser.h"

namespace tavrin {
namespace {

// The number of cells is exact: the bus type at the top is an extra group beside them, and it
// gives the reader something other than a cell to get past.
std::string generated_library(std::int64_t cells) {
  std::string text = "library (\"bench\") {\n  type (bus4) { bit_width : 4; }\n";
  for (std::int64_t i = 0; i < cells; ++i) {
    const std::string id = std::to_string(i);
    // Every fourth cell is a flop, starting with cell 0, so 1000 cells hold 250 flops and 750
    // inverters. The output functions of a flop name the state variables IQ and IQN declared in
    // its ff group, not its pins.
    if (i % 4 == 0) {
      text += "  cell (\"DFF_" + id +
              "\") {\n"
              "    ff (\"IQ\", \"IQN\") { next_state : \"D\"; clocked_on : \"CK\"; }\n"
              "    pin (\"D\") { direction : input; capacitance : 0.01; }\n"
              "    pin (\"CK\") { direction : input; clock : true; }\n"
              "    pin (\"Q\") { direction : output; function : \"IQ\"; timing () { "
              "related_pin : \"CK\"; cell_rise (t) { values (\"1, 2\", \"3, 4\"); } } }\n"
              "    pin (\"QN\") { direction : output; function : \"IQN\"; }\n  }\n";
    } else {
      text +=
          "  cell (\"INV_" + id +
          "\") { area : 1; pin (\"A\") { direction : input; }\n"
          "    pin (\"Y\") { direction : output; function : \"(!A)\"; timing () { "
          "related_pin : \"A\"; cell_rise (t) { values (\"1, 2\", \"3, 4\"); } } } }\n";
    }
  }
  return text + "}\n";
}

// The parsed library is a temporary that lives to the end of the statement, so each pass also
// times its destruction. Passing the cell count to DoNotOptimize keeps the result in use.
void parse(benchmark::State& state, Syntax syntax) {
  const std::string text = generated_library(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_liberty_text(text, "bench.lib", syntax).cells.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// Both variants read identical text for a given size, so their byte rates can be compared
// directly.
void BM_ParseLibertySubset(benchmark::State& state) { parse(state, Syntax::subset); }
void BM_ParseLibertyFull(benchmark::State& state) { parse(state, Syntax::full); }

BENCHMARK(BM_ParseLibertySubset)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLibertyFull)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin
