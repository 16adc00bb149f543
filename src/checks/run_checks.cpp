#include "checks/run_checks.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "common/csv_field.h"
#include "common/json_writer.h"
#include "common/syntax_mode.h"

namespace tavrin {

namespace {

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
  explicit VectorSource(const std::vector<Finding>& findings) : findings_(findings) {}
  std::size_t size() const { return findings_.size(); }
  std::size_t check_index(std::size_t i) const {
    return check_position(findings_[i].check);
  }
  std::string_view severity(std::size_t i) const { return findings_[i].severity; }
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

class SetSource {
 public:
  explicit SetSource(const FindingSet& set) : set_(set) {}
  std::size_t size() const { return set_.size(); }
  std::size_t check_index(std::size_t i) const {
    return static_cast<std::size_t>(set_.check(i));
  }
  std::string_view severity(std::size_t i) const { return check_severity(set_.check(i)); }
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
  FilteredSource(const Source& src, std::vector<std::uint32_t> kept)
      : src_(src), kept_(std::move(kept)) {}
  std::size_t size() const { return kept_.size(); }
  std::size_t check_index(std::size_t i) const { return src_.check_index(kept_[i]); }
  std::string_view severity(std::size_t i) const { return src_.severity(kept_[i]); }
  FindingView view(std::size_t i, FindingSet::Scratch& scratch) const {
    return src_.view(kept_[i], scratch);
  }

 private:
  const Source& src_;
  std::vector<std::uint32_t> kept_;
};

// Text gathered in one buffer and handed on in large chunks.
class ChunkedOut {
 public:
  static constexpr std::size_t CHUNK = std::size_t{1} << 20;
  explicit ChunkedOut(const ChunkSink* sink) : sink_(sink) {
    if (sink_ != nullptr)
      text.reserve(CHUNK + (CHUNK >> 2));
  }
  // Hands the text on once it has grown to a chunk (never without a sink).
  void maybe_flush() {
    if (sink_ != nullptr && text.size() >= CHUNK)
      flush();
  }
  void flush() {
    if (sink_ != nullptr && !text.empty()) {
      (*sink_)(text);
      text.clear();
    }
  }
  std::string text{};

 private:
  const ChunkSink* sink_;
};

void append_number(std::string& out, long long n) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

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

template <class Source>
void write_report(const Source& src, ChunkedOut& out, bool quiet = false) {
  const auto counts = counts_of(src);
  std::size_t by_severity[3] = {0, 0, 0};
  for (std::size_t i = 0; i < src.size(); ++i) {
    const int rank = severity_rank(src.severity(i));
    if (rank < 3)
      ++by_severity[rank];
  }
  std::string& t = out.text;
  t += RULE_EQ + "\nSUMMARY\n" + RULE_EQ + "\n";
  for (std::size_t i = 0; i < CHECK_COUNT; ++i) {
    t += ' ';
    t += counts[i] > 0 ? '*' : ' ';
    t += ' ';
    t += pad_right(CHECK_DESCRIPTIONS[i].first, 24);
    t += ' ';
    t += pad_left(std::to_string(counts[i]), 4);
    t += "   ";
    t += CHECK_DESCRIPTIONS[i].second;
    t += '\n';
  }
  t += RULE_DASH + "\n";
  t += "   TOTAL: " + std::to_string(src.size()) +
       "   (ERROR=" + std::to_string(by_severity[0]) +
       ", WARNING=" + std::to_string(by_severity[1]) +
       ", INFO=" + std::to_string(by_severity[2]) + ")\n\n";
  FindingSet::Scratch scratch;
  for (std::size_t c = 0; c < CHECK_COUNT; ++c) {
    if (counts[c] == 0 || quiet)
      continue;
    t += RULE_EQ + "\n";
    t += std::string(CHECK_DESCRIPTIONS[c].first) + "  (" + std::to_string(counts[c]) +
         (counts[c] == 1 ? " finding)\n" : " findings)\n");
    t += RULE_DASH + "\n";
    for (std::size_t i = 0; i < src.size(); ++i) {
      if (src.check_index(i) != c)
        continue;
      t += "  ";
      append_finding_text(t, src.view(i, scratch));
      t += '\n';
      out.maybe_flush();
    }
    t += '\n';
  }
  out.flush();
}

// The JSON report into `json` and the CSV report into `csv` (either may be null), in
// one pass over the findings so that each is formatted once for both.
template <class Source>
void write_json_and_csv(std::string_view netlist,
                        const NetlistFile& nf,
                        const Source& src,
                        ChunkedOut* json_out,
                        ChunkedOut* csv_out) {
  std::string ignored;
  JsonWriter json(json_out != nullptr ? json_out->text : ignored, 2);
  if (json_out != nullptr) {
    const auto counts = counts_of(src);
    json.begin_object();
    json.key("netlist");
    json.value(netlist);
    if (nf.syntax == Syntax::full) {
      json.key("syntax");
      json.value(syntax_name(nf.syntax));
    }
    json.key("top_module");
    json.value(nf.top_name);
    json.key("instance_count");
    json.value(nf.top().instances.size());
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
  if (csv_out != nullptr)
    csv_out->text += "severity,check,module,net,instance,port,line,message\r\n";
  FindingSet::Scratch scratch;
  for (std::size_t i = 0; i < src.size(); ++i) {
    const FindingView f = src.view(i, scratch);
    if (json_out != nullptr) {
      json.begin_object();
      json.key("severity");
      json.value(f.severity);
      json.key("check");
      json.value(f.check);
      json.key("module");
      json.value(f.module);
      json.key("net");
      json.value(f.net);
      json.key("instance");
      json.value(f.instance);
      json.key("port");
      json.value(f.port);
      json.key("line");
      json.value(f.line);
      json.key("message");
      json.value(f.message);
      json.end_object();
      json_out->maybe_flush();
    }
    if (csv_out != nullptr) {
      std::string& t = csv_out->text;
      append_csv_field(t, f.severity);
      t += ',';
      append_csv_field(t, f.check);
      t += ',';
      append_csv_field(t, f.module);
      t += ',';
      append_csv_field(t, f.net);
      t += ',';
      append_csv_field(t, f.instance);
      t += ',';
      append_csv_field(t, f.port);
      t += ',';
      append_number(t, f.line);
      t += ',';
      append_csv_field(t, f.message);
      t += "\r\n";
      csv_out->maybe_flush();
    }
  }
  if (json_out != nullptr) {
    json.end_array();
    json.end_object();
    json_out->flush();
  }
  if (csv_out != nullptr)
    csv_out->flush();
}

}  // namespace

std::size_t error_count(const std::vector<Finding>& findings) {
  std::size_t n = 0;
  for (const Finding& f : findings) n += f.severity == "ERROR" ? 1 : 0;
  return n;
}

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

std::string format_findings_report(const std::vector<Finding>& findings) {
  ChunkedOut out(nullptr);
  write_report(VectorSource(findings), out);
  return std::move(out.text);
}

std::string findings_json(std::string_view netlist,
                          const NetlistFile& nf,
                          const std::vector<Finding>& findings) {
  ChunkedOut out(nullptr);
  write_json_and_csv(netlist, nf, VectorSource(findings), &out, nullptr);
  return std::move(out.text);
}

std::string findings_csv(const std::vector<Finding>& findings) {
  ChunkedOut out(nullptr);
  write_json_and_csv({}, NetlistFile{}, VectorSource(findings), nullptr, &out);
  return std::move(out.text);
}

void write_findings_report(const FindingSet& findings,
                           const ChunkSink& sink,
                           const ReportShape& shape) {
  ChunkedOut out(&sink);
  if (!shape.hidden) {
    write_report(SetSource(findings), out, shape.quiet);
    return;
  }
  std::vector<std::uint32_t> kept;
  kept.reserve(findings.size());
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (!shape.hidden(i))
      kept.push_back(static_cast<std::uint32_t>(i));
  }
  const SetSource all(findings);
  write_report(FilteredSource<SetSource>(all, std::move(kept)), out, shape.quiet);
}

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

FindingFeed findings_feed(const FindingSet& findings, std::string_view netlist) {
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
                          const ChunkSink& csv) {
  ChunkedOut json_out(&json);
  ChunkedOut csv_out(&csv);
  write_json_and_csv(netlist, nf, SetSource(findings), &json_out, &csv_out);
}

}  // namespace tavrin
