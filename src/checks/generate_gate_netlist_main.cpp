/*
 * Writes a Verilog netlist and the Liberty library of its cells, then prints a summary of both.
 * Option words and paths are separated by hand: the option words go through parse_cli, the paths
 * are taken by position or replaced by defaults. One OutputSet holds both files, so the clash test
 * comes before either is opened and a single commit follows both writes. The result is 0 after
 * help or success and 2 when the two paths clash.
 */
#include "checks/generate_gate_netlist_main.h"

#include <optional>
#include <vector>

#include "checks/generate_gate_netlist.h"
#include "common/cli_options.h"
#include "common/output_set.h"

namespace tavrin {
namespace {

// The positionals declared here serve the help and usage texts; the words themselves are assigned
// to paths in generate_gate_netlist_main.
CliSpec generator_cli() {
  CliSpec spec;
  spec.prog = "generate_gate_netlist";
  spec.description =
      "Write a reference gate-level netlist and the Liberty library of its cells";
  spec.options = {
      {.name = "out_verilog",
       .kind = OptionKind::Positional,
       .help = "netlist to write (default: " + std::string(DEFAULT_NETLIST_PATH) + ")"},
      {.name = "out_lib",
       .kind = OptionKind::Positional,
       .help = "library to write (default: " + std::string(DEFAULT_LIB_PATH) + ")"},
  };
  return spec;
}

}  // namespace

// The generator takes no options but -h/--help: the first word is the netlist path, the
// second the library path, anything further is ignored. Any other word that starts with
// '-' is a usage error (a mistyped option never becomes a file name); "--" ends options,
// for a path that starts with '-'.
int generate_gate_netlist_main(std::span<const std::string> args,
                               std::ostream& out,
                               std::ostream& err) {
  std::vector<std::string> options;
  std::vector<std::string> paths;
  bool options_ended = false;
  for (const std::string& arg : args) {
    // Only the first "--" is dropped. The words "-- -x.v" give the path "-x.v", and a lone "-" is
    // a path as well, being shorter than two characters.
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg.size() >= 2 && arg[0] == '-') {
      options.push_back(arg);
    } else {
      paths.push_back(arg);
    }
  }
  const CliSpec spec = generator_cli();
  CliSpec options_only = spec;
  // parse_cli sees none of the paths, so the copy it works from must not declare positionals
  // either.
  options_only.options.clear();
  try {
    parse_cli(options_only, options);
  } catch (const HelpRequested&) {
    out << format_help(spec) << std::flush;
    return 0;
  } catch (const UsageError& e) {
    return report_usage_error(spec, e.what(), err);
  }
  const std::string netlist_path =
      paths.size() > 0 ? paths[0] : std::string(DEFAULT_NETLIST_PATH);
  const std::string lib_path =
      paths.size() > 1 ? paths[1] : std::string(DEFAULT_LIB_PATH);

  // Both files are put in place together, and never one over the other.
  OutputSet outputs(netlist_path);
  const std::size_t netlist = outputs.add_output(netlist_path, "the netlist", " file");
  const std::size_t lib = outputs.add_output(lib_path, "the library", " file");
  if (const std::optional<std::string> clash = outputs.find_clash()) {
    err << "generate_gate_netlist: error: " << *clash << '\n';
    return 2;
  }
  // Both texts are written before the one commit, so an exception from either write leaves this
  // function with neither file put in place.
  outputs.open(netlist).write(build_gate_netlist());
  outputs.open(lib).write(liberty_lib_text(DEFAULT_LIB_NAME));
  outputs.commit();

  // For the chains ft0 to ft4 the counts are 0, 1, 2, 2 and 0, so the summary reports 5 flops.
  std::size_t total_flops = 0;
  for (const FeedthroughChainSpec& chain : FEEDTHROUGH_CHAINS) {
    total_flops += chain_flop_count(chain);
  }
  out << "Wrote " << lib_path << ": " << STDCELL_LIB.size()
      << " standard cell types, with real functionality (a boolean expression per "
         "combinational output pin, an `ff` group for the flops) -- this is now the only "
         "place those cells' port directions and functions are declared.\n";
  out << "Wrote " << netlist_path << ": top module '" << TOP_MODULE
      << "' instantiating those cells by name (no leaf module stubs embedded), "
      << FEEDTHROUGH_CHAINS.size() << " feedthrough chain(s) (" << total_flops
      << " repeater flop(s) total across them), plus a small core logic cone "
         "(AND/OR/XOR/NAND/NOR/MUX/AOI21 -> DFF). Read both together, e.g.:\n";
  out << "    tavrin find-repeater-flops " << netlist_path << " --lib " << lib_path
      << " --all\n";
  for (const FeedthroughChainSpec& chain : FEEDTHROUGH_CHAINS) {
    std::string cells;
    for (std::string_view cell : chain.cells()) {
      if (!cells.empty())
        cells += " -> ";
      cells += cell;
    }
    out << "  feedthrough_in_" << chain.name << " -> feedthrough_out_" << chain.name
        << ": " << chain.length << " cell(s), " << chain_flop_count(chain)
        << " repeater flop(s)  [" << cells << "]\n";
  }
  return 0;
}

}  // namespace tavrin
