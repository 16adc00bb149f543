#include "gui/def_viewer_host.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "gui/def_canvas.h"

namespace tavrin::gui {

namespace {

constexpr int MIN_OUTPUT_LINES = 4;

}  // namespace

const ViewerData* DefViewerHost::data() const { return canvas_.data(); }

const ViewerMaps& DefViewerHost::maps() const { return canvas_.maps(); }

std::vector<std::string> DefViewerHost::get_tcl_selection() const {
  return canvas_.get_tcl_selection();
}

void DefViewerHost::set_tcl_selection(const std::vector<std::string>& refs) {
  canvas_.set_tcl_selection(refs);
}

void DefViewerHost::select_feedthrough_by_ref(std::string_view ref) {
  canvas_.select_feedthrough_by_ref(std::string(ref));
}

DefTclConsole::DefTclConsole(QWidget* parent, DefCanvas& canvas)
    : ConsoleWidget(parent),
      host_(canvas),
      engine_(std::make_unique<console::DefConsole>(host_, output_sink())) {
  attach(engine_->core());
  // Below the picture the console may shrink to a few lines (its pane starts small so
  // the picture has the room); dragging the divider gives it more.
  const QFontMetrics metrics(output()->font());
  output()->setMinimumHeight(
      metrics.lineSpacing() * MIN_OUTPUT_LINES + 2 * output()->frameWidth() +
      static_cast<int>(2 * output()->document()->documentMargin()));
}

DefTclConsole::~DefTclConsole() = default;

void DefTclConsole::on_data_loaded() { engine_->on_data_loaded(); }

}  // namespace tavrin::gui
