#pragma once

// The two DEF readers: syntax only, each reads the statements and section bodies the
// scanner found and hands the records to a DefBuilder. Internal to src/readers.

#include <string>
#include <string_view>
#include <vector>

#include "readers/def_builder.h"
#include "readers/def_scanner.h"

namespace tavrin::def_reading {

// ---- The default syntax: the records as the subset writes them, one form each.

// DESIGN, UNITS and a DIEAREA of two points. Throws ReadError when one is missing.
void read_subset_header(std::string_view s,
                        const Candidates& cand,
                        const std::string& path,
                        DefBuilder& b);
// Whether `line` is one whole component record as the subset writes it (from its first
// character to its end, white space aside). Reading a COMPONENTS body in turn, a match
// never runs past such a line, so the body may be cut after it.
bool is_whole_component_line(std::string_view line);
// - inst type + PLACED ( x y ) orient ;  anywhere in the body.
void read_subset_components(std::string_view s,
                            std::string_view body,
                            DefBuilder& b,
                            PassedText& passed);
// Records that start at a line's first character: - name + NET net + DIRECTION dir,
// with a + PLACED ( x y ) anywhere in the record.
void read_subset_pins(std::string_view s,
                      std::string_view body,
                      DefBuilder& b,
                      PassedText& passed);
// Records that start at a line's first character: - name, its connections, and after
// + ROUTED one segment per wire.
void read_subset_nets(std::string_view s,
                      std::string_view body,
                      DefBuilder& b,
                      PassedText& passed);

// ---- Full syntax: the records as DEF writers write them, read token by token.

// What the full-syntax reading passed over in one file, by kind.
struct FullSkips {
  long long components_unplaced = 0;
  long long components_unreadable = 0;
  long long pins_without_net = 0;
  long long pins_unreadable = 0;
  long long nets_unreadable = 0;
  long long connections_not_read = 0;  // MUSTJOIN ( c p ) and ( * p )
  long long subnets = 0;
  long long wires_after_via = 0;
  long long nets_read = 0;  // NETS records taken into the model, repeated names included

  void add(const FullSkips& o) {
    components_unplaced += o.components_unplaced;
    components_unreadable += o.components_unreadable;
    pins_without_net += o.pins_without_net;
    pins_unreadable += o.pins_unreadable;
    nets_unreadable += o.nets_unreadable;
    connections_not_read += o.connections_not_read;
    subnets += o.subnets;
    wires_after_via += o.wires_after_via;
    nets_read += o.nets_read;
  }
};

// DESIGN, UNITS and a DIEAREA of two points or more (the bounding box of a rectilinear
// outline). Throws ReadError when one is missing.
void read_full_header(std::string_view s,
                      const Candidates& cand,
                      const std::string& path,
                      DefBuilder& b);
void read_full_components(std::string_view s,
                          std::string_view body,
                          DefBuilder& b,
                          FullSkips& skips,
                          PassedText& passed);
void read_full_pins(std::string_view s,
                    std::string_view body,
                    DefBuilder& b,
                    FullSkips& skips,
                    PassedText& passed);
void read_full_nets(std::string_view s,
                    std::string_view body,
                    DefBuilder& b,
                    FullSkips& skips,
                    PassedText& passed);

// The row pitch of the ROW statements: ROW name site x y orient [DO nx BY ny [STEP sx
// sy]]. The smallest distance between the y origins of two rows, or the y step of a row
// statement that repeats vertically; 0 without either.
long long row_pitch(std::string_view s, const std::vector<std::size_t>& rows);

// One note per kind of thing the full-syntax reading passed over, the sections it did
// not read (by their END lines) included.
std::vector<std::string> full_syntax_notes(std::string_view s,
                                           const Candidates& cand,
                                           const std::string& path,
                                           const FullSkips& skips,
                                           std::size_t distinct_nets);

}  // namespace tavrin::def_reading
