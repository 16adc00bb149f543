#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/checkers.h"
#include "checks/finding_outputs.h"
#include "readers/netlist_model.h"

namespace tavrin {

// The checks with their report descriptions, in report order (summary, sections, JSON).
inline constexpr std::pair<std::string_view, std::string_view> CHECK_DESCRIPTIONS[] = {
    {"floating_input_ports", "Input pin explicitly left unconnected ( .port() )"},
    {"undriven_nets", "Net is used somewhere but nothing drives it"},
    {"multiply_driven_nets", "Net has more than one driver"},
    {"dangling_nets", "Net is driven but never used anywhere"},
    {"unconnected_top_ports", "Top-level port never wired to anything"},
    {"fanout_violations", "Net fans out to more than one load pin (point-to-point rule)"},
    {"feedthrough_loops", "A feedthrough (clock/reset relay) chain loops back on itself"},
    {"unknown_leaf_ports",
     "Pin direction unknown (leaf module/port not declared) -- not checked"},
};

// The overview block: top module, hierarchy (when more than one module has instances),
// leaf modules, top-level counts, and a closing empty line.
std::string format_overview(const NetlistFile& nf);

// The SUMMARY block and one section per check that has findings.
std::string format_findings_report(const std::vector<Finding>& findings);

// The JSON report: netlist path as given, top module, its instance count, the count per
// check and every finding; indented by 2, non-ASCII as \u escapes, no final line end.
std::string findings_json(std::string_view netlist,
                          const NetlistFile& nf,
                          const std::vector<Finding>& findings);

// The CSV report: a header row and one row per finding, minimal quoting, CR LF rows.
std::string findings_csv(const std::vector<Finding>& findings);

// Where a streamed report goes, one chunk of text at a time.
using ChunkSink = std::function<void(std::string_view)>;

// What the text report leaves out: the sections (quiet), and findings that `hidden`
// names by their position in the sorted order (waived ones), also from the counts.
struct ReportShape {
  bool quiet = false;
  std::function<bool(std::size_t)> hidden{};
};

// The same reports for a FindingSet, handed on in blocks of a few hundred kilobytes
// as they are formatted: byte for byte what the functions above give for the findings
// of run_all_checks, whatever the thread count. The JSON and CSV reports are made in
// one pass. With `threads` 0 all runs on the calling thread; otherwise that many
// threads format blocks while the calling thread hands them on (the JSON sink; the CSV
// sink on a thread of its own, so the two sinks may be called at the same time).
void write_findings_report(const FindingSet& findings,
                           const ChunkSink& sink,
                           const ReportShape& shape = {},
                           unsigned threads = 0);
void write_findings_files(std::string_view netlist,
                          const NetlistFile& nf,
                          const FindingSet& findings,
                          const ChunkSink& json,
                          const ChunkSink& csv,
                          unsigned threads = 0);

// The checks as the CI outputs name them, in report order.
std::span<const CheckRule> run_checks_rules();

// The findings of `findings` for the CI outputs, in the sorted order; each names the
// netlist at `netlist` and its line. OBJECT is "instance.port" when both are set, else
// the net, else the instance.
FindingFeed findings_feed(const FindingSet& findings, std::string_view netlist);

// Number of findings with severity ERROR.
std::size_t error_count(const std::vector<Finding>& findings);

}  // namespace tavrin
