#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/def_commands.h"
#include "gui/console_widget.h"

namespace tavrin::gui {

class DefCanvas;

// The viewer as the DEF console sees it: the loaded design and its maps, the selection
// as get_selection reports it, and the two ways the console drives the viewer. Every
// call goes straight to the canvas, so a design loaded between commands is seen at once.
class DefViewerHost final : public console::DefConsoleHost {
 public:
  // `canvas` must outlive the host.
  explicit DefViewerHost(DefCanvas& canvas) : canvas_(canvas) {}

  // The canvas's design, or nullptr before the first load.
  const ViewerData* data() const override;
  const ViewerMaps& maps() const override;
  // The console selection when it is not empty, else the click selection.
  std::vector<std::string> get_tcl_selection() const override;
  // Keeps the first occurrence of each reference, in order, and redraws the overlay;
  // the click selection stays.
  void set_tcl_selection(const std::vector<std::string>& refs) override;
  // Selects the feedthrough the reference belongs to (a pin, a relay cell, an id or a
  // hop net) as a click on it would; anything else changes nothing.
  void select_feedthrough_by_ref(std::string_view ref) override;

 private:
  DefCanvas& canvas_;
};

// The DEF console: the console widget over a DefConsole engine with its own private
// interpreter, reading and driving `canvas`. Prints the banner when built.
class DefTclConsole : public ConsoleWidget {
 public:
  // `canvas` must outlive the console.
  DefTclConsole(QWidget* parent, DefCanvas& canvas);
  ~DefTclConsole() override;

  // Prints "[design loaded: {F} feedthroughs, {C} cells]" for the canvas's new design
  // and refreshes the completion names.
  void on_data_loaded();

  console::DefConsole& engine() { return *engine_; }
  DefViewerHost& host() { return host_; }

 private:
  DefViewerHost host_;
  std::unique_ptr<console::DefConsole> engine_;
};

}  // namespace tavrin::gui
