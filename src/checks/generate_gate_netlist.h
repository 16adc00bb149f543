#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tavrin {

// One standard cell of the reference library: its input pins in order, its single output
// pin, and the boolean function of that output (empty for a flip-flop, whose output is
// the state "IQ" and whose data and clock pins are "D" and "CK").
struct StdCellSpec {
  std::string_view name{};
  std::array<std::string_view, 3> input_pins{};
  std::size_t input_count = 0;
  std::string_view output_pin{};
  std::string_view function{};

  std::span<const std::string_view> inputs() const {
    return std::span<const std::string_view>(input_pins.data(), input_count);
  }
};

// The thirteen cells of the reference library, in library order.
inline constexpr std::array<StdCellSpec, 13> STDCELL_LIB{{
    {"INVX1", {"A"}, 1, "Y", "!A"},
    {"INVX2", {"A"}, 1, "Y", "!A"},
    {"BUFX1", {"A"}, 1, "Y", "A"},
    {"BUFX2", {"A"}, 1, "Y", "A"},
    {"AND2X1", {"A", "B"}, 2, "Y", "(A B)"},
    {"NAND2X1", {"A", "B"}, 2, "Y", "!(A B)"},
    {"OR2X1", {"A", "B"}, 2, "Y", "(A+B)"},
    {"NOR2X1", {"A", "B"}, 2, "Y", "!(A+B)"},
    {"XOR2X1", {"A", "B"}, 2, "Y", "(A^B)"},
    {"MUX2X1", {"A", "B", "S"}, 3, "Y", "(A S')+(B S)"},
    {"AOI21X1", {"A", "B", "C"}, 3, "Y", "!((A B)+C)"},
    {"DFFX1", {"D", "CK"}, 2, "Q", ""},
    {"DFFX2", {"D", "CK"}, 2, "Q", ""},
}};

// The sequential cells of the reference library.
inline constexpr std::array<std::string_view, 2> DFF_TYPES{"DFFX1", "DFFX2"};

// True when `cell` is one of DFF_TYPES.
bool is_dff_type(std::string_view cell);

// A feedthrough chain of the reference netlist: the cells relaying
// feedthrough_in_{name} to feedthrough_out_{name}, in order from the in port.
struct FeedthroughChainSpec {
  std::string_view name{};
  std::array<std::string_view, 5> cell_types{};
  std::size_t length = 0;

  std::span<const std::string_view> cells() const {
    return std::span<const std::string_view>(cell_types.data(), length);
  }
};

// The five feedthrough chains of the reference netlist, in port order.
inline constexpr std::array<FeedthroughChainSpec, 5> FEEDTHROUGH_CHAINS{{
    {"ft0", {"BUFX2", "INVX1", "BUFX1"}, 3},
    {"ft1", {"BUFX2", "DFFX1", "INVX1"}, 3},
    {"ft2", {"DFFX1", "BUFX2", "DFFX1"}, 3},
    {"ft3", {"INVX1", "DFFX1", "BUFX1", "DFFX1", "INVX2"}, 5},
    {"ft4", {"INVX1", "INVX1", "INVX1", "INVX1"}, 4},
}};

// The top module of the reference netlist.
inline constexpr std::string_view TOP_MODULE = "gate_top";
// The library name written by default.
inline constexpr std::string_view DEFAULT_LIB_NAME = "example_stdcells";
// Default output paths of the generator tool.
inline constexpr std::string_view DEFAULT_NETLIST_PATH = "gate_netlist.v";
inline constexpr std::string_view DEFAULT_LIB_PATH = "stdcells.lib";

// Number of flip-flops (DFF_TYPES cells) in `chain`.
std::size_t chain_flop_count(const FeedthroughChainSpec& chain);

// The Liberty text of the reference library (every cell of STDCELL_LIB with its pins,
// functions and ff groups), LF line ends, one final line end.
std::string liberty_lib_text(std::string_view lib_name = DEFAULT_LIB_NAME);

// The Verilog text of the reference netlist: module gate_top with the core logic cone
// and the feedthrough chains, instantiating the library cells by name (no cell stubs).
// LF line ends, one final line end.
std::string build_gate_netlist();

// Writes `text` to `path` byte for byte. Throws std::runtime_error
// ("{path}: cannot write file: {reason}") when the file cannot be written completely.
void write_text_file(const std::string& path, std::string_view text);

// Writes the reference library text to `path` and returns it. Throws as write_text_file.
std::string write_liberty_lib(const std::string& path,
                              std::string_view lib_name = DEFAULT_LIB_NAME);

}  // namespace tavrin
