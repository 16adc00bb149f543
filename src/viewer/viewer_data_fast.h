#pragma once

// The quick way through a viewer data document, shared by the loader and its tests.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "viewer/viewer_data.h"

namespace tavrin::detail {

// The counts of `census` (const or not) with their member names, in the order they are
// written.
template <class Census>
auto census_counts(Census& census) {
  using Count = decltype(&census.n_feedthroughs);
  return std::array<std::pair<std::string_view, Count>, 7>{{
      {"n_feedthroughs", &census.n_feedthroughs},
      {"n_stdcells_total", &census.n_stdcells_total},
      {"n_stdcells_combo", &census.n_stdcells_combo},
      {"n_stdcells_flop", &census.n_stdcells_flop},
      {"n_relay_cells", &census.n_relay_cells},
      {"n_repeater_flops", &census.n_repeater_flops},
      {"n_relay_combo", &census.n_relay_combo},
  }};
}

enum class NumberForm { Invalid, Integer, Real };

// The form of a number token: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? is an
// Integer when it has neither fraction nor exponent, else a Real; anything else Invalid.
NumberForm number_form(std::string_view t);

// Reads a document laid out as ViewerDataWriter writes it (its members in its order,
// strings without escapes, integers where it writes integers; any whitespace between
// tokens) without the bookkeeping of the general reader, its two long lists cut at record
// boundaries and read on up to `threads` threads. Returns nullopt as soon as the text
// departs from that layout in any way, valid or not; the general reader then reads it
// and words any problem. What it returns equals what the general reader returns for the
// same text, and it does not depend on `threads`.
std::optional<ViewerData> read_written_layout(std::string_view text, unsigned threads);

// The general reader alone, for any layout: what parse_viewer_data does when the quick
// way declines.
ViewerData parse_viewer_data_general(std::string_view json_text,
                                     std::string_view source_name = "viewer data");

// The threads the loader uses for a document: the cores of the machine, at most 8.
unsigned viewer_load_threads();

}  // namespace tavrin::detail
