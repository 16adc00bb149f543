#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_core.h"
#include "console/netlist_host.h"

namespace tavrin::console {

// First output line of the netlist console.
inline constexpr std::string_view GATE_CONSOLE_BANNER =
    "Tcl console -- real Tcl (set/foreach/if/expr/... all work) plus the design commands "
    "below, over this tab's currently-loaded netlist. Type 'help' for the list. Tab "
    "completes; Up/Down recall history.\n";

// Second output line of the netlist console, with tag info.
inline constexpr std::string_view GATE_CONSOLE_NOT_LOADED =
    "[no netlist loaded yet -- run 'Find Repeater Flops' above first]\n";

// Message of every netlist command that needs a host before one is loaded.
inline constexpr std::string_view NO_NETLIST_MESSAGE =
    "no netlist loaded -- click 'Find Repeater Flops' above first";

// Builds the console host the Block tab loads after a trace run: reads the netlist with
// its libraries (`lib_paths`; when empty, "stdcells.lib" next to the netlist's absolute
// path if that file exists), merges the libraries into one named by the paths joined
// with "+", and traces every feedthrough pair. Each library file is read once; the
// notes of the netlist and library reads stay in the host's model, unprinted. `top`
// empty picks the top module automatically; `syntax` is the syntax of every read. Throws
// the readers' ReadError (or another std::exception) on failure; its what() is the text
// for "[console not loaded -- {error}]".
std::shared_ptr<NetlistHost> build_netlist_host(const std::string& netlist_path,
                                                std::string_view top,
                                                std::vector<std::string> lib_paths,
                                                Syntax syntax = Syntax::subset);

// The twelve netlist console commands and their help texts.
const std::vector<HelpEntry>& gate_command_help();

// The netlist console engine: a ConsoleCore with the twelve design commands over the
// most recently loaded NetlistHost.
class GateConsole {
 public:
  // Registers the commands and prints the banner and the not-loaded line.
  explicit GateConsole(OutputSink sink);

  // Executes `text` as if it had been typed and Enter pressed.
  void run_command(std::string_view text) { core_.execute(text); }

  // Makes `host` the console's host (its selection starts empty) and prints the
  // "[netlist loaded: ...]" line with tag info. History and Tcl variables stay. A null
  // host is ignored (the previous one stays loaded).
  void load_host(std::shared_ptr<NetlistHost> host);

  // The loaded host, or nullptr.
  NetlistHost* host() const { return host_.get(); }

  // Bare names offered by Tab completion and the did-you-mean hint: instance, port and
  // declared wire names of the top module, sorted, each once; empty without a host.
  std::vector<std::string> name_pool() const;

  ConsoleCore& core() { return core_; }

 private:
  std::shared_ptr<NetlistHost> host_{};
  ConsoleCore core_;
};

}  // namespace tavrin::console
