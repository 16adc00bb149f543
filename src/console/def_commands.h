#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console_core.h"
#include "viewer/object_refs.h"
#include "viewer/viewer_data.h"

namespace tavrin::console {

// What the DEF console reads from and drives in the viewer that embeds it. The viewer
// implements it; the console never keeps anything it returns across commands, so data
// reloaded between commands is always seen.
class DefConsoleHost {
 public:
  virtual ~DefConsoleHost() = default;

  // The loaded viewer data, or nullptr before the first DEF check run has loaded one.
  virtual const ViewerData* data() const = 0;

  // The look-up maps of data() (feedthroughs by id, cell-to-chain, cells by instance,
  // pin owners, unpaired pins). Read only while data() is not nullptr.
  virtual const ViewerMaps& maps() const = 0;

  // The selection as get_selection reports it: the console selection when it is not
  // empty, else the click-selected feedthrough or cell (effective_selection).
  virtual std::vector<std::string> get_tcl_selection() const = 0;

  // Replaces the console selection (duplicates dropped, first kept) and redraws it.
  virtual void set_tcl_selection(const std::vector<std::string>& refs) = 0;

  // Selects the feedthrough a reference belongs to as a click on it would, when there
  // is one.
  virtual void select_feedthrough_by_ref(std::string_view ref) = 0;
};

// First output line of the DEF console.
inline constexpr std::string_view DEF_CONSOLE_BANNER =
    "Tcl console -- real Tcl (set/foreach/if/expr/... all work) plus the design commands "
    "below. Type 'help' for the list. Tab completes; Up/Down recall history.\n";

// Message of every DEF command that needs data before any is loaded.
inline constexpr std::string_view NO_DESIGN_MESSAGE =
    "no design loaded -- run a DEF check first";

// The twelve DEF console commands and their help texts.
const std::vector<HelpEntry>& def_command_help();

// The DEF console engine: a ConsoleCore with the twelve design commands over a viewer.
class DefConsole {
 public:
  // Registers the commands and prints the banner. `host` must outlive the console.
  DefConsole(DefConsoleHost& host, OutputSink sink);

  // Executes `text` as if it had been typed and Enter pressed.
  void run_command(std::string_view text) { core_.execute(text); }

  // Tells the console that the host has loaded new data: prints
  // "[design loaded: {F} feedthroughs, {C} cells]" with tag info.
  void on_data_loaded();

  // Bare design names offered by Tab completion and by the did-you-mean hint: placed
  // instance names, feedthrough pins and feedthrough ids, sorted, each once; empty
  // while nothing is loaded.
  std::vector<std::string> name_pool() const;

  ConsoleCore& core() { return core_; }

 private:
  DefConsoleHost& host_;
  ConsoleCore core_;
};

}  // namespace tavrin::console
