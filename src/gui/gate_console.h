#pragma once

#include <memory>

#include "console/gate_console_logic.h"
#include "gui/console_widget.h"

namespace tavrin::gui {

// The netlist console of the Block tab: the console widget over a GateConsole engine
// with its private interpreter. Prints the banner and the "no netlist loaded yet" line
// when built.
class GateTclConsole : public ConsoleWidget {
 public:
  explicit GateTclConsole(QWidget* parent);

  // Makes `host` (built off the UI thread, complete) the console's netlist and prints
  // the "[netlist loaded: ...]" line; a null host keeps the one loaded.
  void load_host(std::shared_ptr<console::NetlistHost> host);

  console::GateConsole& engine() { return *engine_; }

 private:
  std::unique_ptr<console::GateConsole> engine_;
};

}  // namespace tavrin::gui
