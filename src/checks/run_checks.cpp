/*
 * Turns the findings of a netlist check run into a text report, JSON, CSV and a feed for the CI
 * outputs. The report writers are templates over a small source interface (size, check_index,
 * severity, prefetch, view), so a vector of records, a FindingSet and a filtered source share one
 * code path. Reports are cut into blocks, which write_blocks_in_order has produced and then hands
 * to the sinks. A block must therefore depend on nothing but its number and on what the report's
 * constructor prepared.
 */
#include "checks/run_checks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include "checks/run_checks_blocks.h"
#include "common/csv_field.h"
#include "common/json_writer.h"
#include "common/syntax_mode.h"

namespace tavrin {

namespace {

// The number of checks doubles as the "no such check" index: check_position returns it for an
// unknown name, and the code that indexes by check tests for it first.
constexpr std::size_t CHECK_COUNT = std::size(CHECK_DESCRIPTIONS);
const std::string RULE_EQ(78, '=');
const std::string RULE_DASH(78, '-');

std::size_t check_position(std::string_view check) {
  for (std::size_t i = 0; i < CHECK_COUNT; ++i) {
    if (CHECK_DESCRIPTIONS[i].first == check)
      return i;
  }
  return CHECK_COUNT;
}

// Text longer than the width is kept whole, so a long name pushes the columns after it to the
// right instead of being cut.
std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width)
    out.append(width - out.size(), ' ');
  return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
  std::string out;
  if (text.size() < width)
    out.append(width - text.size(), ' ');
  out += text;
  return out;
}

std::string join_names(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += names[i];
  }
  return out;
}

// The findings as the report writers read them: a vector of Finding records, or a
// FindingSet whose findings are formatted one at a time.
class VectorSource {
 public:
  // Keeps a reference, so the vector must outlive the source and any report made from it.
  explicit VectorSource(const std::vector<Finding>& findings) : findings_(findings) {}
  std::size_t size() const { return findings_.size(); }
  std::size_t check_index(std::size_t i) const {
    return check_position(findings_[i].check);
  }
  std::string_view severity(std::size_t i) const { return findings_[i].severity; }
  // The records are already in memory as text; this exists because the writers call prefetch on
  // whatever source they are given.
  void prefetch(std::span<const std::uint32_t>) const {}
  FindingView view(std::size_t i, FindingSet::Scratch&) const {
    const Finding& f = findings_[i];
    return {.severity = f.severity,
            .check = f.check,
            .net = f.net,
            .instance = f.instance,
            .port = f.port,
            .line = f.line,
            .message = f.message,
            .module = f.module};
  }

 private:
  const std::vector<Finding>& findings_;
};

// Reads findings straight from a FindingSet. Check and severity come from the check kind without
// rendering, so counting and sorting stay cheap and text is formatted only in view. The callers
// reuse one scratch for many findings and finish with each view before they render the next.
class SetSource {
 public:
  explicit SetSource(const FindingSet& set) : set_(set) {}
  std::size_t size() const { return set_.size(); }
  std::size_t check_index(std::size_t i) const {
    return static_cast<std::size_t>(set_.check(i));
  }
  std::string_view severity(std::size_t i) const { return check_severity(set_.check(i)); }
  void prefetch(std::span<const std::uint32_t> positions) const {
    set_.prefetch(positions);
  }
  FindingView view(std::size_t i, FindingSet::Scratch& scratch) const {
    return set_.render(i, scratch);
  }

 private:
  const FindingSet& set_;
};

// The findings of another source at the positions `kept`.
template <class Source>
class FilteredSource {
 public:
  // Positions given to this source index `kept_`, which maps them to positions in `src_`: with
  // kept {2, 5, 9}, position 1 is finding 5. The list is owned, but the source is held by
  // reference and must live longer.
  FilteredSource(const Source& src, std::vector<std::uint32_t> kept)
      : src_(src), kept_(std::move(kept)) {}
  std::size_t size() const { return kept_.size(); }
  std::size_t check_index(std::size_t i) const { return src_.check_index(kept_[i]); }
  std::string_view severity(std::size_t i) const { return src_.severity(kept_[i]); }
  void prefetch(std::span<const std::uint32_t> positions) const {
    // The inner source knows nothing of the filter, so the positions are translated before they
    // are passed on.
    std::vector<std::uint32_t> at(positions.size());
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = kept_[positions[i]];
    src_.prefetch(at);
  }
  FindingView view(std::size_t i, FindingSet::Scratch& scratch) const {
    return src_.view(kept_[i], scratch);
  }

 private:
  const Source& src_;
  std::vector<std::uint32_t> kept_;
};

// Findings formatted per block: a few hundred kilobytes of report text, so that the few
// blocks in flight hold little memory and each is written with one system call.
constexpr std::size_t BLOCK_FINDINGS = 512;

// Rounds up, so 512 findings make one block and 513 make two. No findings still make one block,
// because block 0 carries the summary or the JSON head and CSV header.
std::size_t block_count(std::size_t findings) {
  return std::max<std::size_t>(1, (findings + BLOCK_FINDINGS - 1) / BLOCK_FINDINGS);
}

// A 64-bit number takes at most 20 characters with its sign, so the buffer cannot run out and the
// error code needs no test.
void append_number(std::string& out, long long n) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// Findings whose check is unknown are left out of the counts but still belong to size(), so a
// report's total can be larger than the sum of its checks.
template <class Source>
std::array<std::size_t, CHECK_COUNT> counts_of(const Source& src) {
  std::array<std::size_t, CHECK_COUNT> counts{};
  for (std::size_t i = 0; i < src.size(); ++i) {
    const std::size_t c = src.check_index(i);
    if (c < CHECK_COUNT)
      ++counts[c];
  }
  return counts;
}

// The text report: the summary, then a section per check with findings, in the order
// of the checks' descriptions; within a section the findings keep their order.
template <class Source>
class TextReport {
 public:
  // `quiet` leaves the sections out.
  TextReport(const Source& src, bool quiet) : src_(src) {
    counts_ = counts_of(src);
    // The counts are needed by the summary in either case. When quiet, `order_` stays empty, which
    // leaves one block whose loop over findings does not run.
    if (quiet)
      return;
    std::array<std::size_t, CHECK_COUNT + 1> next{};
    // Running sums give the first position of each section: counts 2, 0 and 3 start their sections
    // at 0, 2 and 2, with 5 as the end.
    for (std::size_t c = 0; c < CHECK_COUNT; ++c) next[c + 1] = next[c] + counts_[c];
    // Copied here because the loop below uses `next` as write positions and moves them forward.
    section_start_ = next;
    order_.resize(next[CHECK_COUNT]);
    // Second half of a counting sort: findings are placed in source order, so those of one check
    // keep their order without a comparison sort.
    for (std::size_t i = 0; i < src.size(); ++i) {
      const std::size_t c = src.check_index(i);
      if (c < CHECK_COUNT)
        order_[next[c]++] = static_cast<std::uint32_t>(i);
    }
  }

  std::size_t blocks() const { return block_count(order_.size()); }

  // Block 0 starts with the summary.
  void produce(std::size_t block, std::string& t) const {
    if (block == 0)
      append_summary(t);
    const std::size_t begin = block * BLOCK_FINDINGS;
    const std::size_t end = std::min(order_.size(), begin + BLOCK_FINDINGS);
    // Each block searches for its section from the first check, since it cannot rely on an earlier
    // block having been produced by the same thread.
    std::size_t c = 0;
    FindingSet::Scratch scratch;
    // Sorted by check, the positions of a block can be scattered over the source, so the whole
    // block is announced before its first finding is rendered.
    src_.prefetch(std::span<const std::uint32_t>(order_).subspan(begin, end - begin));
    // The inner loop also steps over checks without findings, whose start equals the next one:
    // with starts 0, 2, 2 and 5, position 2 goes from check 0 to check 2. It stops in range
    // because p is below the last entry of `section_start_`.
    for (std::size_t p = begin; p < end; ++p) {
      while (p >= section_start_[c + 1]) ++c;
      // Tested against the section start and not the block start, so a section that runs over
      // several blocks gets one heading. The empty line after a section's last finding follows the
      // same rule.
      if (p == section_start_[c]) {
        t += RULE_EQ;
        t += '\n';
        t += CHECK_DESCRIPTIONS[c].first;
        t += "  (";
        append_number(t, static_cast<long long>(counts_[c]));
        t += counts_[c] == 1 ? " finding)\n" : " findings)\n";
        t += RULE_DASH;
        t += '\n';
      }
      t += "  ";
      append_finding_text(t, src_.view(order_[p], scratch));
      t += '\n';
      if (p + 1 == section_start_[c + 1])
        t += '\n';
    }
  }

 private:
  // Counts severities over the source and not over `order_`, which is empty in a quiet report. The
  // slots follow severity_rank: 0 for ERROR, 1 for WARNING, 2 for INFO; a finding of another rank
  // appears in the total alone.
  void append_summary(std::string& t) const {
    std::size_t by_severity[3] = {0, 0, 0};
    for (std::size_t i = 0; i < src_.size(); ++i) {
      const int rank = severity_rank(src_.severity(i));
      if (rank < 3)
        ++by_severity[rank];
    }
    t += RULE_EQ + "\nSUMMARY\n" + RULE_EQ + "\n";
    for (std::size_t i = 0; i < CHECK_COUNT; ++i) {
      t += ' ';
      t += counts_[i] > 0 ? '*' : ' ';
      t += ' ';
      t += pad_right(CHECK_DESCRIPTIONS[i].first, 24);
      t += ' ';
      t += pad_left(std::to_string(counts_[i]), 4);
      t += "   ";
      t += CHECK_DESCRIPTIONS[i].second;
      t += '\n';
    }
    t += RULE_DASH + "\n";
    t += "   TOTAL: " + std::to_string(src_.size()) +
         "   (ERROR=" + std::to_string(by_severity[0]) +
         ", WARNING=" + std::to_string(by_severity[1]) +
         ", INFO=" + std::to_string(by_severity[2]) + ")\n\n";
  }

  const Source& src_;
  std::array<std::size_t, CHECK_COUNT> counts_{};
  std::array<std::size_t, CHECK_COUNT + 1> section_start_{};
  std::vector<std::uint32_t> order_{};  // finding positions in report order
};

template <class Source>
void write_report(const Source& src,
                  const ChunkSink& sink,
                  unsigned threads,
                  bool quiet = false) {
  // The constructor does the counting and sorting once, before any block is produced; after that
  // the blocks share the report read-only.
  const TextReport<Source> report(src, quiet);
  write_blocks_in_order<1>(
      report.blocks(), threads,
      [&](std::size_t b, std::array<std::string, 1>& texts) {
        report.produce(b, texts[0]);
      },
      [&](std::size_t, const std::string& text) { sink(text); });
}

// The JSON report (stream 0) and the CSV report (stream 1), in one pass over the
// findings so that each is formatted once for both; either may be left out.
template <class Source>
class DataReports {
 public:
  // Netlist name, netlist and source are borrowed, so they must stay alive until the last block is
  // written. The first two are read by append_head alone.
  DataReports(std::string_view netlist,
              const NetlistFile& nf,
              const Source& src,
              bool with_json,
              bool with_csv)
      : netlist_(netlist),
        nf_(nf),
        src_(src),
        with_json_(with_json),
        with_csv_(with_csv) {}

  std::size_t blocks() const { return block_count(src_.size()); }

  // Block 0 starts with the JSON head and the CSV header row, the last block ends
  // with the JSON tail.
  void produce(std::size_t block, std::string& json_text, std::string& csv) const {
    const std::size_t begin = block * BLOCK_FINDINGS;
    const std::size_t end = std::min(src_.size(), begin + BLOCK_FINDINGS);
    // After block 0, the writer goes on inside the findings array of the object.
    JsonWriter json =
        block == 0 ? JsonWriter(json_text, 2) : JsonWriter(json_text, 2, 2, begin > 0);
    if (block == 0 && with_json_)
      append_head(json);
    if (block == 0 && with_csv_)
      csv += "severity,check,module,net,instance,port,line,message\r\n";
    FindingSet::Scratch scratch;
    // These reports keep the source's own order, so the positions of a block are simply
    // consecutive.
    std::vector<std::uint32_t> positions(end - begin);
    for (std::size_t i = begin; i < end; ++i)
      positions[i - begin] = static_cast<std::uint32_t>(i);
    src_.prefetch(positions);
    for (std::size_t i = begin; i < end; ++i) {
      // One view serves both reports, which spares a second rendering when JSON and CSV are made
      // together.
      const FindingView f = src_.view(i, scratch);
      if (with_json_)
        append_json(json, f);
      if (with_csv_)
        append_csv(csv, f);
    }
    // Closes the array and object that append_head opened in block 0. With no findings, block 0 is
    // also the last, so head and tail land in the same text.
    if (block + 1 == blocks() && with_json_) {
      json.end_array();
      json.end_object();
    }
  }

 private:
  // The text fields of a finding before its line, as both reports order them.
  static std::array<std::pair<std::string_view, std::string_view>, 6> leading_fields(
      const FindingView& f) {
    // Both reports take their order from here. The CSV header row in produce is written out by
    // hand, so a change of fields must be made there too.
    return {{{"severity", f.severity},
             {"check", f.check},
             {"module", f.module},
             {"net", f.net},
             {"instance", f.instance},
             {"port", f.port}}};
  }

  // What JsonWriter writes for a finding object in the findings array (indent 2), put
  // together here from fixed pieces: the members are always the same, so what goes
  // between two values is one fixed text, and only the values are written through the
  // escaping.
  static void append_json(JsonWriter& json, const FindingView& f) {
    // Filled once, on first use, and read-only afterwards, so threads producing different blocks
    // can share it. The eight pieces are the six leading fields, line and message; the first opens
    // the object and the others begin with the comma that ends the member before.
    static const std::array<std::string, 8> BEFORE = [] {
      std::array<std::string, 8> before{};
      std::size_t i = 0;
      for (const auto& field : leading_fields({}))
        before[i++] = member_start(field.first);
      before[i++] = member_start("line");
      before[i++] = member_start("message");
      before[0].insert(0, "{");
      for (std::size_t k = 1; k < before.size(); ++k) before[k].insert(0, ",");
      return before;
    }();
    std::string& out = json.begin_raw_value();
    std::size_t i = 0;
    for (const auto& field : leading_fields(f)) {
      out += BEFORE[i++];
      append_json_string(out, field.second);
    }
    out += BEFORE[i++];
    append_json_int(out, static_cast<long long>(f.line));
    out += BEFORE[i++];
    append_json_string(out, f.message);
    // The object is two levels deep at indent 2, so its brace stands at four spaces and its
    // members, in member_start, at six. Both are fixed text and must change together with the
    // indent given to JsonWriter.
    out += "\n    }";
  }

  // The line end, indentation and key of a member of a finding object.
  static std::string member_start(std::string_view name) {
    // The name goes in unescaped, which suits the plain fixed names passed here.
    std::string text = "\n      \"";
    text += name;
    text += "\": ";
    return text;
  }

  static void append_csv(std::string& csv, const FindingView& f) {
    for (const auto& field : leading_fields(f)) {
      append_csv_field(csv, field.second);
      csv += ',';
    }
    append_number(csv, f.line);
    csv += ',';
    append_csv_field(csv, f.message);
    csv += "\r\n";
  }

  // Leaves the top object and its findings array open for the blocks that follow; produce ends
  // them in the last block. The summary lists every check, also those with a count of zero.
  void append_head(JsonWriter& json) const {
    const auto counts = counts_of(src_);
    json.begin_object();
    json.key("netlist");
    json.value(netlist_);
    // The key is written for full syntax alone, so a reader has to treat its absence as the other
    // case.
    if (nf_.syntax == Syntax::full) {
      json.key("syntax");
      json.value(syntax_name(nf_.syntax));
    }
    json.key("top_module");
    json.value(nf_.top_name);
    json.key("instance_count");
    // Counts the instances of the top module itself, not those inside the modules below it.
    json.value(nf_.top().instances.size());
    json.key("summary");
    json.begin_object();
    for (std::size_t i = 0; i < CHECK_COUNT; ++i) {
      json.key(CHECK_DESCRIPTIONS[i].first);
      json.value(counts[i]);
    }
    json.end_object();
    json.key("findings");
    json.begin_array();
  }

  std::string_view netlist_;
  const NetlistFile& nf_;
  const Source& src_;
  bool with_json_;
  bool with_csv_;
};

// Either sink may be null: that report is not made.
template <class Source>
void write_json_and_csv(std::string_view netlist,
                        const NetlistFile& nf,
                        const Source& src,
                        const ChunkSink* json,
                        const ChunkSink* csv,
                        unsigned threads) {
  const DataReports<Source> reports(netlist, nf, src, json != nullptr, csv != nullptr);
  write_blocks_in_order<2>(
      reports.blocks(), threads,
      [&](std::size_t b, std::array<std::string, 2>& texts) {
        reports.produce(b, texts[0], texts[1]);
      },
      [&](std::size_t k, const std::string& text) {
        // Stream 0 is JSON and stream 1 CSV, matching the order of the texts passed to produce. A
        // report that was not asked for still has a stream, with its sink null.
        const ChunkSink* sink = k == 0 ? json : csv;
        if (sink != nullptr)
          (*sink)(text);
      });
}

}  // namespace

std::size_t error_count(const std::vector<Finding>& findings) {
  std::size_t n = 0;
  for (const Finding& f : findings) n += f.severity == "ERROR" ? 1 : 0;
  return n;
}

// Sorts the modules by whether they contain instances; those without are listed as leaves, and a
// top module without any is no exception.
std::string format_overview(const NetlistFile& nf) {
  const NetlistModel& top = nf.top();
  std::vector<std::string_view> intermediate;
  std::vector<std::string_view> leaves;
  std::size_t with_instances = 0;
  for (const auto& [name, model] : nf.modules) {
    if (model.instances.empty()) {
      leaves.push_back(name);
      continue;
    }
    ++with_instances;
    if (name != nf.top_name)
      intermediate.push_back(name);
  }
  std::string out = "  top module   : " + std::string(nf.top_name) + "\n";
  // The count includes a top module that has instances, so with such a top it takes at least one
  // other module to bring out the hierarchy line.
  if (with_instances > 1) {
    out += "  hierarchy    : " + std::to_string(intermediate.size()) +
           " intermediate module(s) with their own sub-instances, also checked (" +
           join_names(intermediate) + ")\n";
  }
  out += "  leaf modules : " + std::to_string(leaves.size()) + " type(s) declared (" +
         join_names(leaves) + ")\n";
  out +=
      "  instances    : " + std::to_string(top.instances.size()) + " at the top level\n";
  out += "  top ports    : " + std::to_string(top.ports.size()) + "\n";
  out += "  wires        : " + std::to_string(top.wires.size()) + "\n";
  out += "  assigns      : " + std::to_string(top.assigns.size()) + "\n";
  out += "\n";
  return out;
}

// The reports of a list of findings, gathered whole.
std::string format_findings_report(const std::vector<Finding>& findings) {
  std::string out;
  write_report(
      VectorSource(findings), [&](std::string_view text) { out += text; }, 0);
  return out;
}

std::string findings_json(std::string_view netlist,
                          const NetlistFile& nf,
                          const std::vector<Finding>& findings) {
  std::string out;
  const ChunkSink sink = [&](std::string_view text) { out += text; };
  write_json_and_csv(netlist, nf, VectorSource(findings), &sink, nullptr, 0);
  return out;
}

std::string findings_csv(const std::vector<Finding>& findings) {
  std::string out;
  const ChunkSink sink = [&](std::string_view text) { out += text; };
  // An empty name and netlist are enough here, because they are used in the JSON head and no JSON
  // is made.
  write_json_and_csv({}, NetlistFile{}, VectorSource(findings), nullptr, &sink, 0);
  return out;
}

void write_findings_report(const FindingSet& findings,
                           const ChunkSink& sink,
                           const ReportShape& shape,
                           unsigned threads) {
  const SetSource all(findings);
  // With no filter set, the set is reported directly and no list of positions is built.
  if (!shape.hidden) {
    write_report(all, sink, threads, shape.quiet);
    return;
  }
  // The filter is asked once per finding, before any text is written. As the report then sees the
  // kept findings alone, its summary and total leave the hidden ones out as well.
  std::vector<std::uint32_t> kept;
  kept.reserve(findings.size());
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (!shape.hidden(i))
      kept.push_back(static_cast<std::uint32_t>(i));
  }
  write_report(FilteredSource<SetSource>(all, std::move(kept)), sink, threads,
               shape.quiet);
}

// The rules stand in check order, so a check's number is also its index here. The table is static,
// which keeps the returned span valid after the call.
std::span<const CheckRule> run_checks_rules() {
  static const std::array<CheckRule, CHECK_COUNT> rules = [] {
    std::array<CheckRule, CHECK_COUNT> out{};
    for (std::size_t i = 0; i < CHECK_COUNT; ++i) {
      out[i] = {.name = CHECK_DESCRIPTIONS[i].first,
                .description = CHECK_DESCRIPTIONS[i].second,
                .severity = CHECK_SEVERITIES[i]};
    }
    return out;
  }();
  return rules;
}

// The feed borrows the findings and the netlist name, so both must outlive it. Scratch and object
// text are local to for_each, so every call starts afresh and visits the same findings.
FindingFeed findings_feed(const FindingSet& findings, std::string_view netlist) {
  // Rule numbers are cast from the check kind while the rules come from the description table, so
  // the two must have the same length.
  static_assert(CHECK_COUNT == CHECK_KIND_COUNT);
  return {.tool = "run_checks",
          .rules = run_checks_rules(),
          .for_each = [&findings, netlist](const FindingVisitor& visit) {
            FindingSet::Scratch scratch;
            std::string object;
            for (std::size_t i = 0; i < findings.size(); ++i) {
              const FindingView v = findings.render(i, scratch);
              ToolFinding f{.rule = static_cast<std::size_t>(findings.check(i)),
                            .severity = v.severity,
                            .module = v.module,
                            .message = v.message,
                            .file = netlist,
                            .line = v.line};
              // A finding with both instance and port is named by the pin, even if it has a net:
              // instance "u1" and port "D" give "u1.D". Otherwise the net is used, and failing
              // that the instance, which may be empty. The joined name lives in a string reused
              // for the next finding, so a visitor must copy it to keep it.
              if (!v.instance.empty() && !v.port.empty()) {
                object.assign(v.instance);
                object += '.';
                object += v.port;
                f.object = object;
                f.object_kind = "member";
              } else if (!v.net.empty()) {
                f.object = v.net;
                f.object_kind = "variable";
              } else {
                f.object = v.instance;
                f.object_kind = "object";
              }
              visit(f);
            }
          }};
}

void write_findings_files(std::string_view netlist,
                          const NetlistFile& nf,
                          const FindingSet& findings,
                          const ChunkSink& json,
                          const ChunkSink& csv,
                          unsigned threads) {
  // Takes the whole set: the filter that can shorten the text report has no part in these files.
  write_json_and_csv(netlist, nf, SetSource(findings), &json, &csv, threads);
}

}  // namespace tavrin
