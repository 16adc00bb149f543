/*
 * Turns the constexpr cell, cone and chain tables into two matching texts: a Liberty library and a
 * structural Verilog module that instantiates the library's cells by name. The library is
 * formatted cell by cell and pin by pin. The netlist code first collects ports and wires, then
 * prints the header, the declarations, the core cone and finally the chains. Small helpers build
 * the chain port and net names, so that declarations and connections spell them alike. Output
 * order follows table order, so the result is the same on each run.
 */
#include "checks/generate_gate_netlist.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "common/file_io.h"
#include "common/text.h"

namespace tavrin {

namespace {

// One named connection of a cone cell. In CORE_CONE both views point at string literals, so they
// stay valid for the whole program.
struct PinNet {
  std::string_view pin{};
  std::string_view net{};
};

// Only the first connection_count slots of connections count; a three-pin cell such as u_core_and
// leaves the fourth slot empty. A count set too high would print a connection with no pin or net
// name, and one set too low would drop a pin.
struct ConeInstance {
  std::string_view type{};
  std::string_view name{};
  std::array<PinNet, 4> connections{};
  std::size_t connection_count = 0;
};

// The core logic cone: a small combinational cloud feeding one register.
constexpr std::array<ConeInstance, 8> CORE_CONE{{
    {"AND2X1", "u_core_and", {{{"A", "a"}, {"B", "b"}, {"Y", "n_core_and"}}}, 3},
    {"OR2X1", "u_core_or", {{{"A", "c"}, {"B", "d"}, {"Y", "n_core_or"}}}, 3},
    {"XOR2X1",
     "u_core_xor",
     {{{"A", "n_core_and"}, {"B", "n_core_or"}, {"Y", "n_core_xor"}}},
     3},
    {"MUX2X1",
     "u_core_mux",
     {{{"A", "n_core_and"}, {"B", "n_core_or"}, {"S", "sel"}, {"Y", "n_core_mux"}}},
     4},
    {"NAND2X1",
     "u_core_nand",
     {{{"A", "n_core_xor"}, {"B", "n_core_mux"}, {"Y", "n_core_nand"}}},
     3},
    {"NOR2X1",
     "u_core_nor",
     {{{"A", "n_core_mux"}, {"B", "n_core_nand"}, {"Y", "n_core_nor"}}},
     3},
    {"AOI21X1",
     "u_core_aoi",
     {{{"A", "n_core_nand"}, {"B", "n_core_nor"}, {"C", "a"}, {"Y", "n_core_d"}}},
     4},
    {"DFFX2", "u_core_reg", {{{"D", "n_core_d"}, {"CK", "clk"}, {"Q", "core_out"}}}, 3},
}};

// The clk port is shared: it clocks u_core_reg and also the flops in the feedthrough chains, which
// are tied to the net name clk.
constexpr std::array<std::string_view, 6> CORE_INPUTS{"clk", "a", "b", "c", "d", "sel"};
constexpr std::string_view CORE_OUTPUT = "core_out";
// Internal nets of the cone, one for the Y output of each combinational cell. They must match the
// net names in CORE_CONE. The register's output core_out is a port and is therefore not listed.
constexpr std::array<std::string_view, 7> CORE_WIRES{
    "n_core_and",  "n_core_or",  "n_core_xor", "n_core_mux",
    "n_core_nand", "n_core_nor", "n_core_d"};

// Names and attributes of the flip-flop form shared by DFF_TYPES.
constexpr std::string_view FF_STATE = "IQ";
constexpr std::string_view FF_STATE_INVERTED = "IQN";
constexpr std::string_view FF_DATA_PIN = "D";
constexpr std::string_view FF_CLOCK_PIN = "CK";
constexpr std::string_view FF_OUTPUT_PIN = "Q";

constexpr std::string_view CELL_INDENT = "    ";
constexpr std::string_view GROUP_INDENT = "        ";
constexpr std::string_view ATTR_INDENT = "            ";

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which a plain char may hold.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string chain_in_port(std::string_view chain) {
  return "feedthrough_in_" + std::string(chain);
}

std::string chain_out_port(std::string_view chain) {
  return "feedthrough_out_" + std::string(chain);
}

// Names the net driven by the chain cell at position `index`. A chain of n cells uses indexes 0 to
// n-2, since its last cell drives the out port instead.
std::string chain_net(std::string_view chain, std::size_t index) {
  return "n_" + std::string(chain) + "_" + std::to_string(index);
}

// An empty `function` leaves the function attribute out, which is how input pins are written.
void append_pin(std::string& text,
                std::string_view pin,
                std::string_view direction,
                bool is_clock,
                std::string_view function) {
  text += GROUP_INDENT;
  text += "pin (" + std::string(pin) + ") {\n";
  text += ATTR_INDENT;
  text += "direction : " + std::string(direction) + ";\n";
  if (is_clock) {
    text += ATTR_INDENT;
    text += "clock : true;\n";
  }
  if (!function.empty()) {
    text += ATTR_INDENT;
    text += "function : \"" + std::string(function) + "\";\n";
  }
  text += GROUP_INDENT;
  text += "}\n";
}

// For a flop, the ff group defines the state IQ that the output pin's function then refers to. Its
// next_state and clocked_on expressions name D and CK, so the flop entries in STDCELL_LIB must use
// exactly those input pin names.
void append_cell(std::string& text, const StdCellSpec& cell) {
  text += CELL_INDENT;
  text += "cell (" + std::string(cell.name) + ") {\n";
  const bool sequential = is_dff_type(cell.name);
  if (sequential) {
    text += GROUP_INDENT;
    text +=
        "ff (" + std::string(FF_STATE) + ", " + std::string(FF_STATE_INVERTED) + ") {\n";
    text += ATTR_INDENT;
    text += "next_state : \"" + std::string(FF_DATA_PIN) + "\";\n";
    text += ATTR_INDENT;
    text += "clocked_on : \"" + std::string(FF_CLOCK_PIN) + "\";\n";
    text += GROUP_INDENT;
    text += "}\n";
  }
  for (std::string_view pin : cell.inputs()) {
    append_pin(text, pin, "input", sequential && pin == FF_CLOCK_PIN, "");
  }
  // Flops have an empty function in the table, so the state name takes its place: Q of DFFX1 gets
  // "IQ", while Y of AND2X1 gets "(A B)".
  append_pin(text, cell.output_pin, "output", false,
             sequential ? FF_STATE : cell.function);
  text += CELL_INDENT;
  text += "}\n";
}

// Net names are owned strings because chain nets are built on the fly; pin names are views that
// must outlive the call.
void append_instance(std::string& text,
                     std::string_view type,
                     std::string_view name,
                     const std::vector<std::pair<std::string_view, std::string>>& conns) {
  text += "    " + std::string(type) + " " + std::string(name) + " (\n";
  for (std::size_t i = 0; i < conns.size(); ++i) {
    text += "        ." + std::string(conns[i].first) + "(" + conns[i].second + ")";
    text += i + 1 < conns.size() ? ",\n" : "\n";
  }
  text += "    );\n";
}

}  // namespace

bool is_dff_type(std::string_view cell) {
  return std::find(DFF_TYPES.begin(), DFF_TYPES.end(), cell) != DFF_TYPES.end();
}

// Counts over cells(), which stops at `length`, so the unused trailing slots of cell_types are not
// looked at. For ft3 the result is 2.
std::size_t chain_flop_count(const FeedthroughChainSpec& chain) {
  const auto cells = chain.cells();
  return static_cast<std::size_t>(std::count_if(cells.begin(), cells.end(), is_dff_type));
}

std::string liberty_lib_text(std::string_view lib_name) {
  std::string text = "library (" + std::string(lib_name) + ") {\n";
  for (const StdCellSpec& cell : STDCELL_LIB) append_cell(text, cell);
  text += "}\n";
  return text;
}

std::string build_gate_netlist() {
  struct PortDecl {
    std::string name;
    std::string_view direction;
  };
  // One list feeds both the module header and the direction declarations, so the two cannot differ
  // in names or order.
  std::vector<PortDecl> ports;
  for (std::string_view name : CORE_INPUTS) ports.push_back({std::string(name), "input"});
  ports.push_back({std::string(CORE_OUTPUT), "output"});
  for (const FeedthroughChainSpec& chain : FEEDTHROUGH_CHAINS) {
    ports.push_back({chain_in_port(chain.name), "input"});
    ports.push_back({chain_out_port(chain.name), "output"});
  }

  std::vector<std::string> wires;
  std::unordered_set<std::string> seen_wires;
  // Keeps the first occurrence of each name, in order, so that no wire is declared twice. The set
  // stores its own copy, which leaves `name` free to be moved into the vector.
  auto add_wire = [&](std::string name) {
    if (seen_wires.insert(name).second)
      wires.push_back(std::move(name));
  };
  for (std::string_view name : CORE_WIRES) add_wire(std::string(name));
  for (const FeedthroughChainSpec& chain : FEEDTHROUGH_CHAINS) {
    // The bound is written as i + 1 < length because length - 1 would wrap around for an empty
    // chain. With five cells, ft3 declares n_ft3_0 to n_ft3_3.
    for (std::size_t i = 0; i + 1 < chain.length; ++i) add_wire(chain_net(chain.name, i));
  }

  std::string text = "module " + std::string(TOP_MODULE) + " (\n";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    text += "    " + ports[i].name + (i + 1 < ports.size() ? ",\n" : "\n");
  }
  text += ");\n";
  for (const PortDecl& port : ports) {
    text += "    " + std::string(port.direction) + " " + port.name + ";\n";
  }
  text += "\n";
  for (const std::string& wire : wires) text += "    wire " + wire + ";\n";
  text += "\n";

  for (const ConeInstance& inst : CORE_CONE) {
    std::vector<std::pair<std::string_view, std::string>> conns;
    for (std::size_t i = 0; i < inst.connection_count; ++i) {
      conns.emplace_back(inst.connections[i].pin, std::string(inst.connections[i].net));
    }
    append_instance(text, inst.type, inst.name, conns);
  }
  text += "\n";

  for (const FeedthroughChainSpec& chain : FEEDTHROUGH_CHAINS) {
    const std::size_t flops = chain_flop_count(chain);
    text += "    // feedthrough chain '" + std::string(chain.name) +
            "': " + join(chain.cells(), " -> ") + " (" + std::to_string(flops) +
            " repeater flop" + (flops == 1 ? "" : "s") + ")\n";
    // Holds the net that feeds the next cell. In ft1, BUFX2 drives n_ft1_0, DFFX1 takes that on D
    // and drives n_ft1_1, and INVX1 takes that on A and drives feedthrough_out_ft1.
    std::string in_net = chain_in_port(chain.name);
    for (std::size_t i = 0; i < chain.length; ++i) {
      const std::string_view type = chain.cell_types[i];
      const std::string out_net =
          i + 1 == chain.length ? chain_out_port(chain.name) : chain_net(chain.name, i);
      // The position keeps instance names unique when a chain repeats a cell type, as in
      // u_ft4_0_invx1 and u_ft4_1_invx1.
      const std::string name =
          "u_" + std::string(chain.name) + "_" + std::to_string(i) + "_" + lower(type);
      std::vector<std::pair<std::string_view, std::string>> conns;
      if (is_dff_type(type)) {
        conns = {{FF_DATA_PIN, in_net}, {FF_CLOCK_PIN, "clk"}, {FF_OUTPUT_PIN, out_net}};
      } else {
        // Assumes a cell with the single input A and the output Y, which holds for the inverters
        // and buffers in FEEDTHROUGH_CHAINS. A chain cell with more inputs would need its other
        // pins connected here.
        conns = {{"A", in_net}, {"Y", out_net}};
      }
      append_instance(text, type, name, conns);
      in_net = out_net;
    }
    text += "\n";
  }
  text += "endmodule\n";
  return text;
}

void write_text_file(const std::string& path, std::string_view text) {
  write_file_atomically(path, text, " file");
}

std::string write_liberty_lib(const std::string& path, std::string_view lib_name) {
  std::string text = liberty_lib_text(lib_name);
  write_text_file(path, text);
  return text;
}

}  // namespace tavrin
