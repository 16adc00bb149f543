#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/display_list.h"
#include "viewer/viewer_data.h"

namespace tavrin {

// Display-free texts and rules of the viewer's control strip: the DESIGN rows, the
// highlight buttons, the check-limits line, the search result lines and the display
// options. A null `data` stands for "no design loaded yet".

// What every DESIGN value shows before the first load, and a count the census lacks.
inline constexpr std::string_view NO_STAT_VALUE = "-";

// The DESIGN captions, top to bottom.
inline constexpr std::array<std::string_view, 6> DESIGN_CAPTIONS = {
    "Die size",        "Feedthroughs", "Standard cells",
    "  combinational", "  flop",       "Relay cells"};

// The DESIGN values in caption order: the die size "{w} x {h} um" in whole microns; the
// feedthrough and standard-cell counts from the census, else the number of entries; the
// combinational and flop counts from the census, else "-"; the relay line
// "{n} ({combo} combo / {flops} repeater flop)" when the census counts relay cells (a
// missing combo or flop count reads 0), else "-". Every value is "-" without data.
std::array<std::string, 6> design_values(const ViewerData* data);

// The three highlight toggles, in strip order.
enum class Highlight { Close, Dev, Backtrack };
inline constexpr std::array<Highlight, 3> HIGHLIGHTS = {Highlight::Close, Highlight::Dev,
                                                        Highlight::Backtrack};

// "Close-pair violations", "Routing deviation" or "Backtracking routes".
std::string_view highlight_title(Highlight highlight);

// The display flag a highlight toggle switches.
bool DisplayFlags::*highlight_flag(Highlight highlight);

// How many feedthroughs each check flagged, and how many there are.
struct HighlightCounts {
  std::size_t close = 0;
  std::size_t dev = 0;
  std::size_t backtrack = 0;
  std::size_t total = 0;

  bool operator==(const HighlightCounts&) const = default;
};
HighlightCounts highlight_counts(const std::vector<ViewerFeedthrough>& feedthroughs);

// What separates a highlight button's title from its count.
inline constexpr std::string_view HIGHLIGHT_COUNT_GAP = "   ";
// The button text: the plain title without data, else
// "● {title}   {n} / {total}" (HIGHLIGHT_COUNT_GAP between the title and n).
std::string highlight_button_text(Highlight highlight, const ViewerData* data);
// The same from counts already taken.
std::string highlight_button_text(Highlight highlight, const HighlightCounts& counts);

// The limits line: empty without data, else
// "close-pair limit: {L}um  ·  deviation limit: +{D}%" with L the close-pair limit in
// whole microns and D the deviation threshold in its shortest real form ("10.0");
// each is 0 when the data lacks it.
std::string limits_line(const ViewerData* data);

// One search result line: "{id} ({entry_side}→{exit_side})", followed, when the
// feedthrough has violation flags, by two spaces and "[close, dev, backtrack]" of
// those it has.
std::string search_result_label(const ViewerFeedthrough& ft);

// One DISPLAY check box: its text and the flag it copies its tick into.
struct DisplayOption {
  std::string_view label{};
  bool DisplayFlags::*flag = nullptr;
};
inline constexpr std::array<DisplayOption, 4> DISPLAY_OPTIONS = {{
    {"Standard cells", &DisplayFlags::cells},
    {"Routed nets (all, faint)", &DisplayFlags::routes},
    {"Ideal Manhattan line (selected)", &DisplayFlags::ideal},
    {"Pin name labels (zoomed in)", &DisplayFlags::pinlabels},
}};

// The caption above the colour mode list, and its values in list order.
inline constexpr std::string_view COLOR_MODE_CAPTION = "Color standard cells by";
inline constexpr std::array<std::string_view, 3> COLOR_MODES = {
    "uniform", "combo_vs_flop", "cell_type"};

// The display flags after choosing a colour mode: any mode but "uniform" shows the
// standard cells; "uniform" never hides them.
DisplayFlags flags_for_color_mode(DisplayFlags flags, std::string_view mode);

}  // namespace tavrin
