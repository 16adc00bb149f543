// DEF reader, checks and report writers on generated designs of growing size.
#include <benchmark/benchmark.h>

#include <string>

#include "checks/def_checks.h"
#include "readers/def_parser.h"

namespace tavrin {
namespace {

// A placed and routed block with `n_ft` feedthroughs (three relay cells and four routed
// hop nets each) and as many other cells again.
std::string generate_def(int n_ft) {
  constexpr long long DIE = 20000000;
  std::string text = "DESIGN bench ;\nUNITS DISTANCE MICRONS 1000 ;\nDIEAREA ( 0 0 ) ( " +
                     std::to_string(DIE) + " " + std::to_string(DIE) + " ) ;\n";
  // Spreads the rows without repeats: 7919 shares no factor with DIE - 1000 = 19,999,000. The
  // values first wrap at i = 2526, where 20,003,394 becomes 4,394, and stay below the top edge.
  // The cast matters because an int product would overflow from i = 271,182.
  const auto y_of = [&](int i) {
    return (static_cast<long long>(i) * 7919) % (DIE - 1000);
  };
  // The declared count has to match the loop below, which writes one relay cell and one other cell
  // for each of three k, so 6 per feedthrough.
  text += "COMPONENTS " + std::to_string(6 * n_ft) + " ;\n";
  for (int i = 0; i < n_ft; ++i) {
    for (int k = 0; k < 3; ++k) {
      // Relay k sits at x = 5,000,000, 10,000,000 or 15,000,000, the same points where the hop
      // routes written under NETS meet.
      text += "- ft" + std::to_string(i) + "_r" + std::to_string(k) +
              (k == 1 ? " DFFX1" : " BUFX2") + " + PLACED ( " +
              std::to_string((k + 1) * DIE / 4) + " " + std::to_string(y_of(i)) +
              " ) N ;\n";
      text += "- u" + std::to_string(i) + "_" + std::to_string(k) +
              " NAND2X1 + PLACED ( " + std::to_string(y_of(i + k)) + " " +
              std::to_string(y_of(i)) + " ) FS ;\n";
    }
  }
  text += "END COMPONENTS\nPINS " + std::to_string(2 * n_ft) + " ;\n";
  for (int i = 0; i < n_ft; ++i) {
    const std::string id = "ft" + std::to_string(i);
    const std::string y = std::to_string(y_of(i));
    text += "- " + id + "_in + NET " + id + "_h0 + DIRECTION INPUT + PLACED ( 0 " + y +
            " ) N ;\n";
    text += "- " + id + "_out + NET " + id + "_h3 + DIRECTION OUTPUT + PLACED ( " +
            std::to_string(DIE) + " " + y + " ) N ;\n";
  }
  text += "END PINS\nNETS " + std::to_string(4 * n_ft) + " ;\n";
  for (int i = 0; i < n_ft; ++i) {
    const std::string id = "ft" + std::to_string(i);
    const std::string y = std::to_string(y_of(i));
    for (int h = 0; h < 4; ++h) {
      // Hop h runs from relay h - 1 to relay h. The ends differ because there is no relay -1 or 3:
      // hop 0 starts at the input pin and hop 3 ends at the output pin.
      const std::string from = h == 0 ? "( PIN " + id + "_in )"
                                      : "( " + id + "_r" + std::to_string(h - 1) + " Y )";
      const std::string to = h == 3 ? "( PIN " + id + "_out )"
                                    : "( " + id + "_r" + std::to_string(h) + " A )";
      // Each hop covers a quarter of the width at constant y, so the four join into one straight
      // line: hop 1 goes from x = 5,000,000 to 10,000,000.
      text += "- " + id + "_h" + std::to_string(h) + " " + from + " " + to +
              " + ROUTED M2 ( " + std::to_string(h * DIE / 4) + " " + y + " ) ( " +
              std::to_string((h + 1) * DIE / 4) + " " + y + " ) ;\n";
    }
  }
  return text + "END NETS\nEND DESIGN\n";
}

void BM_ParseDef(benchmark::State& state) {
  const std::string text = generate_def(static_cast<int>(state.range(0)));
  // The text is built before the loop, so only reading is timed, together with freeing the model,
  // since d dies at the end of each pass.
  for (auto _ : state) {
    DefFile d = parse_def_text(text, "bench.def");
    benchmark::DoNotOptimize(d.nets.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDef)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The same text read in full syntax (token by token).
void BM_ParseDefFullSyntax(benchmark::State& state) {
  const std::string text = generate_def(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    DefFile d = parse_def_text(text, "bench.def", Syntax::full);
    benchmark::DoNotOptimize(d.nets.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDefFullSyntax)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_RunChecks(benchmark::State& state) {
  const DefFile d =
      parse_def_text(generate_def(static_cast<int>(state.range(0))), "bench.def");
  const DefCheckOptions options;
  for (auto _ : state) {
    // One model plays both parts, passed as the placed one and, by address, as the routed one;
    // BM_RunChecksPair passes two separate objects instead.
    DefCheckRun run = run_def_checks(d, &d, nullptr, options);
    benchmark::DoNotOptimize(run.census.n_relay_cells);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_RunChecks)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A placed and a separately read routed model: the checks of each run side by side, on
// the second argument's number of threads.
void BM_RunChecksPair(benchmark::State& state) {
  const std::string text = generate_def(static_cast<int>(state.range(0)));
  const DefFile placed = parse_def_text(text, "placed.def");
  const DefFile routed = parse_def_text(text, "routed.def");
  DefCheckOptions options;
  options.jobs = static_cast<unsigned>(state.range(1));
  for (auto _ : state) {
    DefCheckRun run = run_def_checks(placed, &routed, nullptr, options);
    benchmark::DoNotOptimize(run.census.n_relay_cells);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
// Wall time is the measure here because the default CPU time covers only the main thread and would
// miss work done on others.
BENCHMARK(BM_RunChecksPair)
    ->Args({1000, 2})
    ->Args({20000, 2})
    ->Args({200000, 1})
    ->Args({200000, 2})
    ->Args({200000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The three reports of one model, on the second argument's number of threads.
void BM_WriteReports(benchmark::State& state) {
  const DefFile d =
      parse_def_text(generate_def(static_cast<int>(state.range(0))), "bench.def");
  DefCheckOptions options;
  options.jobs = static_cast<unsigned>(state.range(1));
  const DefCheckRun run = run_def_checks(d, &d, nullptr, options);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Reset on each pass, so after the loop it holds the size of one set of reports, which is then
    // multiplied by the iteration count.
    bytes = 0;
    // Chunks are counted and dropped, so no file writing is timed. The counter has no lock, so
    // calls to it must not overlap.
    const auto count = [&](std::string_view chunk) { bytes += chunk.size(); };
    write_json_report(run, options, count);
    write_csv_report(run, count, options.jobs);
    write_viewer_data(run, options, count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteReports)
    ->Args({1000, 1})
    ->Args({20000, 1})
    ->Args({200000, 1})
    ->Args({200000, 2})
    ->Args({200000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tavrin
