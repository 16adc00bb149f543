/*
 * Tests the generator of an example gate netlist in Verilog and of the Liberty library with its
 * cells. The text builders are checked first, by fragments and by line counts taken against the
 * tables STDCELL_LIB and FEEDTHROUGH_CHAINS. The main function is then run on a temporary folder,
 * where the files it writes must equal what the builders return and a failed run must leave
 * nothing changed. Last, the example files in the source tree are compared with the same builders,
 * so a change to the generated text also needs new example files.
 */
#include "checks/generate_gate_netlist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "checks/generate_gate_netlist_main.h"

namespace tavrin {
namespace {

using testing::HasSubstr;

// The search is pinned to position 0, so the indentation in the prefix is part of the match: a pin
// line with eight spaces does not count for a prefix with four spaces and a name.
std::size_t count_lines_starting(const std::string& text, const std::string& prefix) {
  std::size_t count = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0)
      ++count;
  }
  return count;
}

// Binary mode keeps line ends as they are on disk, so comparisons are byte for byte. A file that
// cannot be opened reads as an empty string, which differs from any generated text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder for one test, removed with all its contents when the object goes out of scope. It must
// be made inside a running test, because the name comes from current_test_info(), which is null
// elsewhere. The seed and the test name keep tests apart.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("tavrin_gen_test_" +
             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run under the same name may have left, such as after a crash that
    // skipped the destructor. Old files would spoil the checks that a file does not exist.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(LibertyLibTextTest, WritesCombinationalCellForm) {
  const std::string text = liberty_lib_text();
  EXPECT_THAT(text, HasSubstr("    cell (INVX1) {\n"
                              "        pin (A) {\n"
                              "            direction : input;\n"
                              "        }\n"
                              "        pin (Y) {\n"
                              "            direction : output;\n"
                              "            function : \"!A\";\n"
                              "        }\n"
                              "    }\n"));
  // In Liberty a trailing ' negates, a blank is AND and + is OR. So this multiplexer gives A when
  // S is 0 and B when S is 1.
  EXPECT_THAT(text, HasSubstr("            function : \"(A S')+(B S)\";\n"));
}

// The flop's state is named by the ff group, and the output pin refers to that name: Q has the
// function IQ, not D. CK alone is marked as a clock, while D is a plain input.
TEST(LibertyLibTextTest, WritesSequentialCellForm) {
  EXPECT_THAT(liberty_lib_text(), HasSubstr("    cell (DFFX1) {\n"
                                            "        ff (IQ, IQN) {\n"
                                            "            next_state : \"D\";\n"
                                            "            clocked_on : \"CK\";\n"
                                            "        }\n"
                                            "        pin (D) {\n"
                                            "            direction : input;\n"
                                            "        }\n"
                                            "        pin (CK) {\n"
                                            "            direction : input;\n"
                                            "            clock : true;\n"
                                            "        }\n"
                                            "        pin (Q) {\n"
                                            "            direction : output;\n"
                                            "            function : \"IQ\";\n"
                                            "        }\n"
                                            "    }\n"));
}

TEST(LibertyLibTextTest, FramesCellsInTableOrderWithOneFinalLineEnd) {
  const std::string text = liberty_lib_text();
  EXPECT_EQ(text.rfind("library (example_stdcells) {\n", 0), 0u);
  EXPECT_TRUE(text.ends_with("    }\n}\n"));
  EXPECT_FALSE(text.ends_with("\n\n"));
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Together with the loop below, this rules out extra cells: each table name must be found, and
  // there are no more cell lines than table rows.
  EXPECT_EQ(count_lines_starting(text, "    cell ("), STDCELL_LIB.size());
  std::size_t last = 0;
  for (const StdCellSpec& cell : STDCELL_LIB) {
    SCOPED_TRACE(std::string(cell.name));
    const std::size_t at = text.find("    cell (" + std::string(cell.name) + ") {\n");
    ASSERT_NE(at, std::string::npos);
    // Positions must not go back from one cell to the next, which proves that the text follows the
    // table order.
    EXPECT_GE(at, last);
    last = at;
  }
  EXPECT_EQ(liberty_lib_text("my_lib").rfind("library (my_lib) {\n", 0), 0u);
}

TEST(GateNetlistTextTest, HasTheDocumentedCounts) {
  const std::string text = build_gate_netlist();
  // Ports are counted by their declarations in the body. The header lists bare names, so no port
  // is counted twice. Five chains with an input and an output each make 10 of the 17.
  EXPECT_EQ(count_lines_starting(text, "    input ") +
                count_lines_starting(text, "    output "),
            17u);
  // The number fits the instances below: the core flop and the last cell of each of the five
  // chains drive output ports, so 26 - 6 = 20 nets need a wire.
  EXPECT_EQ(count_lines_starting(text, "    wire "), 20u);
  std::size_t instances = 0;
  for (const StdCellSpec& cell : STDCELL_LIB) {
    // The blank and u_ after the name keep a cell whose name begins with another cell's name from
    // being counted twice.
    instances += count_lines_starting(text, "    " + std::string(cell.name) + " u_");
  }
  EXPECT_EQ(instances, 26u);
  EXPECT_EQ(count_lines_starting(text, "    // feedthrough chain '"), 5u);
}

TEST(GateNetlistTextTest, WritesHeaderDeclarationsAndEnd) {
  const std::string text = build_gate_netlist();
  EXPECT_EQ(text.rfind("module gate_top (\n    clk,\n    a,\n", 0), 0u);
  // Fragments that run across the end of one section and the start of the next fix both the order
  // of the sections and the blank lines between them.
  EXPECT_THAT(text, HasSubstr("    feedthrough_out_ft4\n);\n    input clk;\n"));
  EXPECT_THAT(text,
              HasSubstr("    output feedthrough_out_ft4;\n\n    wire n_core_and;\n"));
  EXPECT_THAT(text, HasSubstr("    wire n_ft4_2;\n\n    AND2X1 u_core_and (\n"));
  EXPECT_THAT(
      text, HasSubstr("        .Q(core_out)\n    );\n\n    // feedthrough chain 'ft0'"));
  EXPECT_TRUE(text.ends_with("        .Y(feedthrough_out_ft4)\n    );\n\nendmodule\n"));
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(GateNetlistTextTest, WritesChainsWithCommentsAndConnections) {
  const std::string text = build_gate_netlist();
  // Shows the naming scheme: cell i of a chain drives n_CHAIN_i, which cell i + 1 reads, and its
  // instance name ends in the cell type in lower case. The first cell reads the chain's input
  // port, and a flop also gets clk on CK. The comment says flop for 1 and flops for other counts,
  // 0 included.
  EXPECT_THAT(
      text,
      HasSubstr(
          "    // feedthrough chain 'ft1': BUFX2 -> DFFX1 -> INVX1 (1 repeater flop)\n"
          "    BUFX2 u_ft1_0_bufx2 (\n"
          "        .A(feedthrough_in_ft1),\n"
          "        .Y(n_ft1_0)\n"
          "    );\n"
          "    DFFX1 u_ft1_1_dffx1 (\n"
          "        .D(n_ft1_0),\n"
          "        .CK(clk),\n"
          "        .Q(n_ft1_1)\n"
          "    );\n"));
  EXPECT_THAT(
      text,
      HasSubstr("    // feedthrough chain 'ft3': INVX1 -> DFFX1 -> BUFX1 -> DFFX1 -> "
                "INVX2 (2 repeater flops)\n"));
  EXPECT_THAT(
      text, HasSubstr("    // feedthrough chain 'ft4': INVX1 -> INVX1 -> INVX1 -> INVX1 "
                      "(0 repeater flops)\n"));
  // The last cell has no wire of its own: cell 3 of ft4 reads n_ft4_2 and drives the output port,
  // so four cells need three wires.
  EXPECT_THAT(text, HasSubstr("    INVX1 u_ft4_3_invx1 (\n        .A(n_ft4_2),\n"
                              "        .Y(feedthrough_out_ft4)\n    );\n"));
  EXPECT_THAT(text, HasSubstr("    MUX2X1 u_core_mux (\n        .A(n_core_and),\n"
                              "        .B(n_core_or),\n        .S(sel),\n"
                              "        .Y(n_core_mux)\n    );\n"));
}

TEST(GateNetlistTextTest, CountsFlopsPerChain) {
  // In the order of FEEDTHROUGH_CHAINS, so a new chain needs its count at the same position. The
  // sum is 5, the total that the summary of the main function prints.
  const std::vector<std::size_t> expected{0, 1, 2, 2, 0};
  for (std::size_t i = 0; i < FEEDTHROUGH_CHAINS.size(); ++i) {
    SCOPED_TRACE(std::string(FEEDTHROUGH_CHAINS[i].name));
    EXPECT_EQ(chain_flop_count(FEEDTHROUGH_CHAINS[i]), expected[i]);
  }
}

TEST(WriteTextFileTest, FailsWithThePathWhenTheFileCannotBeWritten) {
  const std::string path = "/nonexistent-tavrin-dir/sub/out.v";
  try {
    write_text_file(path, "x\n");
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    // Only the start is compared, because the reason after it is left to the system.
    EXPECT_THAT(e.what(), testing::StartsWith(path + ": cannot write file: "));
  }
}

TEST(GenerateGateNetlistMainTest, WritesBothFilesAndPrintsSummary) {
  TempDir dir;
  const std::string netlist = (dir.path() / "n.v").string();
  const std::string lib = (dir.path() / "c.lib").string();
  // The first argument is the netlist and the second the library. A third one is accepted without
  // an error.
  const std::vector<std::string> args{netlist, lib, "ignored"};
  std::ostringstream out, err;
  EXPECT_EQ(generate_gate_netlist_main(args, out, err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(read_file(netlist), build_gate_netlist());
  EXPECT_EQ(read_file(lib), liberty_lib_text());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ignored"));
  const std::string text = out.str();
  // The summary names the library first, although the netlist comes first in the arguments.
  EXPECT_EQ(
      text.rfind("Wrote " + lib + ": 13 standard cell types, with real functionality", 0),
      0u);
  EXPECT_THAT(text,
              HasSubstr("\nWrote " + netlist +
                        ": top module 'gate_top' instantiating those cells by name (no "
                        "leaf module stubs embedded), 5 feedthrough chain(s) (5 repeater "
                        "flop(s) total across them), plus a small core logic cone "
                        "(AND/OR/XOR/NAND/NOR/MUX/AOI21 -> DFF). Read both together, "
                        "e.g.:\n    tavrin find-repeater-flops " +
                        netlist + " --lib " + lib + " --all\n"));
  // The numbers can be checked against the list in brackets: ft3 has five cells, two of them
  // DFFX1. Nothing may follow the line of the last chain.
  EXPECT_TRUE(text.ends_with(
      "  feedthrough_in_ft3 -> feedthrough_out_ft3: 5 cell(s), 2 repeater flop(s)  "
      "[INVX1 -> DFFX1 -> BUFX1 -> DFFX1 -> INVX2]\n"
      "  feedthrough_in_ft4 -> feedthrough_out_ft4: 4 cell(s), 0 repeater flop(s)  "
      "[INVX1 -> INVX1 -> INVX1 -> INVX1]\n"));
}

// The two files are one set: a library that cannot be written leaves the netlist as it
// was, and one path for both is refused before anything is written.
TEST(GenerateGateNetlistMainTest, WritesBothFilesOrNeither) {
  TempDir dir;
  const std::string netlist = (dir.path() / "n.v").string();
  // The folder named missing is not created, so the library cannot be written, while the netlist
  // path on its own would be fine.
  const std::vector<std::string> args{netlist,
                                      (dir.path() / "missing" / "c.lib").string()};
  std::ostringstream out, err;
  EXPECT_THROW(generate_gate_netlist_main(args, out, err), std::runtime_error);
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(std::filesystem::exists(netlist));
  { std::ofstream(netlist) << "old"; }
  // The second failing run starts with a netlist in place. The temporary stream above is closed at
  // the end of its statement, so the old text is on disk before the run starts.
  EXPECT_THROW(generate_gate_netlist_main(args, out, err), std::runtime_error);
  EXPECT_EQ(read_file(netlist), "old");

  const std::vector<std::string> same{netlist, netlist};
  // The shared path is reported by status 2 and a message, not by an exception. As err is compared
  // as a whole, this also shows that the two runs before wrote nothing to it.
  EXPECT_EQ(generate_gate_netlist_main(same, out, err), 2);
  EXPECT_EQ(err.str(), "generate_gate_netlist: error: " + netlist +
                           ": is also the netlist of this run -- not overwritten\n");
  EXPECT_EQ(read_file(netlist), "old");
  EXPECT_EQ(out.str(), "");
}

TEST(ShippedExamplesTest, ReferenceFilesMatchTheGenerator) {
  const std::filesystem::path examples =
      std::filesystem::path(TAVRIN_SOURCE_DIR) / "examples";
  EXPECT_EQ(read_file(examples / "gate_netlist.v"), build_gate_netlist());
  EXPECT_EQ(read_file(examples / "stdcells.lib"), liberty_lib_text());
}

}  // namespace
}  // namespace tavrin
