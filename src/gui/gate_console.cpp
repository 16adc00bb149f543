/*
 * Builds a netlist console by giving the engine the widget's output sink, then attaching the
 * engine's core to the widget.
 */
#include "gui/gate_console.h"

#include <utility>

namespace tavrin::gui {

GateTclConsole::GateTclConsole(QWidget* parent)
    : ConsoleWidget(parent),
      engine_(std::make_unique<console::GateConsole>(output_sink())) {
  attach(engine_->core());
}

void GateTclConsole::load_host(std::shared_ptr<console::NetlistHost> host) {
  engine_->load_host(std::move(host));
}

}  // namespace tavrin::gui
