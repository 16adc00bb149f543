#pragma once

// Helpers shared by the units that write the def-checks reports: micron conversion,
// fixed-point text, pin positions and the chunked output.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "checks/def_cell_lib.h"
#include "checks/def_checks.h"
#include "checks/run_checks_blocks.h"
#include "common/fixed_number.h"
#include "viewer/viewer_data.h"

namespace tavrin::detail {

// Output gathered before it is handed to the sink.
inline constexpr std::size_t CHUNK_BYTES = 1 << 20;

inline double to_um(DbuLength dbu, long long units) {
  return static_cast<double>(dbu) / static_cast<double>(units);
}

// Appends {value:.Nf} as every report writes numbers (see append_fixed_number).
inline void append_fixed(std::string& out, double value, int decimals) {
  append_fixed_number(out, value, decimals);
}

// {value:.Nf}
inline std::string fixed(double value, int decimals) {
  return fixed_number(value, decimals);
}

inline std::optional<DefPoint> pin_position(const DefFile& d, std::string_view name) {
  const Pin* pin = d.pins.find(name);
  return pin == nullptr ? std::nullopt : pin->position;
}

inline bool has_position(const Pin* pin) {
  return pin != nullptr && pin->position.has_value();
}

// Gathers output and hands it to a sink in chunks.
class Chunker {
 public:
  explicit Chunker(const ChunkSink& sink) : sink_(sink) {}
  std::string& text() { return text_; }
  const ChunkSink& sink() const { return sink_; }
  void maybe_flush() {
    if (text_.size() >= CHUNK_BYTES)
      flush();
  }
  void flush() {
    if (!text_.empty())
      sink_(text_);
    text_.clear();
  }

 private:
  const ChunkSink& sink_;
  std::string text_{};
};

// Hands the text of blocks 0, 1, ... `blocks` - 1 of a report to `write` in order,
// formatted on `jobs` threads into reused buffers while this thread writes
// (write_blocks_in_order); `produce(b, text)` appends the text of block b. What the
// chunker holds is handed to its sink first.
template <class Produce, class Write>
void write_in_blocks(Chunker& chunker,
                     std::size_t blocks,
                     unsigned jobs,
                     const Produce& produce,
                     const Write& write) {
  chunker.flush();
  write_blocks_in_order<1>(
      blocks, jobs,
      [&](std::size_t b, std::array<std::string, 1>& texts) { produce(b, texts[0]); },
      [&](std::size_t, const std::string& text) { write(text); });
}

// The census as the viewer data model holds it (every count present).
inline ViewerCensus viewer_census(const Census& c) {
  ViewerCensus census{.n_feedthroughs = c.n_feedthroughs,
                      .n_stdcells_total = c.n_stdcells_total,
                      .n_stdcells_combo = c.n_stdcells_combo,
                      .n_stdcells_flop = c.n_stdcells_flop,
                      .n_relay_cells = c.n_relay_cells,
                      .n_repeater_flops = c.n_repeater_flops,
                      .n_relay_combo = c.n_relay_combo};
  census.by_type.reserve(c.by_type.size());
  for (const auto& [type, count] : c.by_type) census.by_type.emplace_back(type, count);
  return census;
}

}  // namespace tavrin::detail
