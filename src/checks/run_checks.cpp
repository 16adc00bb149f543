#include "checks/run_checks.h"

#include <array>
#include <cstdio>

#include "common/json_writer.h"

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

std::array<std::size_t, CHECK_COUNT> counts_per_check(
    const std::vector<Finding>& findings) {
  std::array<std::size_t, CHECK_COUNT> counts{};
  for (const Finding& f : findings) {
    const std::size_t i = check_position(f.check);
    if (i < CHECK_COUNT)
      ++counts[i];
  }
  return counts;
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

void csv_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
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
  const auto counts = counts_per_check(findings);
  std::size_t by_severity[3] = {0, 0, 0};
  for (const Finding& f : findings) {
    const int rank = severity_rank(f.severity);
    if (rank < 3)
      ++by_severity[rank];
  }
  std::string out = RULE_EQ + "\nSUMMARY\n" + RULE_EQ + "\n";
  for (std::size_t i = 0; i < CHECK_COUNT; ++i) {
    out += ' ';
    out += counts[i] > 0 ? '*' : ' ';
    out += ' ';
    out += pad_right(CHECK_DESCRIPTIONS[i].first, 24);
    out += ' ';
    out += pad_left(std::to_string(counts[i]), 4);
    out += "   ";
    out += CHECK_DESCRIPTIONS[i].second;
    out += '\n';
  }
  out += RULE_DASH + "\n";
  out += "   TOTAL: " + std::to_string(findings.size()) +
         "   (ERROR=" + std::to_string(by_severity[0]) +
         ", WARNING=" + std::to_string(by_severity[1]) +
         ", INFO=" + std::to_string(by_severity[2]) + ")\n\n";
  for (std::size_t i = 0; i < CHECK_COUNT; ++i) {
    if (counts[i] == 0)
      continue;
    out += RULE_EQ + "\n";
    out += std::string(CHECK_DESCRIPTIONS[i].first) + "  (" + std::to_string(counts[i]) +
           (counts[i] == 1 ? " finding)\n" : " findings)\n");
    out += RULE_DASH + "\n";
    for (const Finding& f : findings) {
      if (f.check != CHECK_DESCRIPTIONS[i].first)
        continue;
      out += "  ";
      out += finding_text(f);
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

std::string findings_json(std::string_view netlist,
                          const NetlistFile& nf,
                          const std::vector<Finding>& findings) {
  const auto counts = counts_per_check(findings);
  std::string out;
  JsonWriter json(out, 2);
  json.begin_object();
  json.key("netlist");
  json.value(netlist);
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
  for (const Finding& f : findings) {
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
  }
  json.end_array();
  json.end_object();
  return out;
}

std::string findings_csv(const std::vector<Finding>& findings) {
  std::string out = "severity,check,module,net,instance,port,line,message\r\n";
  for (const Finding& f : findings) {
    csv_field(out, f.severity);
    out += ',';
    csv_field(out, f.check);
    out += ',';
    csv_field(out, f.module);
    out += ',';
    csv_field(out, f.net);
    out += ',';
    csv_field(out, f.instance);
    out += ',';
    csv_field(out, f.port);
    out += ',';
    out += std::to_string(f.line);
    out += ',';
    csv_field(out, f.message);
    out += "\r\n";
  }
  return out;
}

}  // namespace tavrin
