#include <algorithm>
#include <array>
#include <vector>

#include "checks/def_checks.h"
#include "checks/def_report_support.h"
#include "common/name_index.h"
#include "viewer/viewer_data.h"
namespace tavrin {

using detail::Chunker;
using detail::has_position;
using detail::pin_position;
using detail::to_um;

namespace {

// Footprint of a cell type in DBU: the SIZE of its LEF macro; else the table's size;
// else the default width and, when the DEF gives its row pitch, the row height.
std::pair<double, double> footprint_dbu(const CellType& type,
                                        long long units,
                                        const LefLibrary* lef,
                                        long long row_height) {
  const double scale = static_cast<double>(units);
  if (lef != nullptr) {
    const LefMacro* macro = lef->find(type.name);
    if (macro != nullptr && macro->has_size)
      return {macro->width_um * scale, macro->height_um * scale};
  }
  if (const CellInfo* cell = type.info)
    return {cell->width_um * scale, cell->height_um * scale};
  const double h =
      row_height > 0 ? static_cast<double>(row_height) : DEFAULT_CELL_HEIGHT_UM * scale;
  return {DEFAULT_CELL_WIDTH_UM * scale, h};
}

// What the viewer file says about one cell type, worked out once per type.
struct CellTypeInfo {
  std::string_view type{};
  double w = 0.0;
  double h = 0.0;
  bool flop = false;
  bool from_lef = false;  // the size is a LEF macro's: turned with the orientation
};

// Worked out up front for every type of the run's table: the viewer data may be written
// on a thread of its own while the reports are written.
class CellTypeInfos {
 public:
  CellTypeInfos(const CellTypeTable& types,
                long long units,
                const LefLibrary* lef,
                long long row_height)
      : lookup_(types), units_(units), lef_(lef), row_height_(row_height) {
    infos_.reserve(types.size());
    for (std::uint32_t i = 0; i < types.size(); ++i) infos_.push_back(info_of(types[i]));
  }

  // The type of `name`; one the table lacks (not a type of the placement model) is
  // worked out for this call.
  const CellTypeInfo& get(std::string_view name) {
    const std::uint32_t i = lookup_.number(name);
    if (i != NameIndex::NOT_FOUND)
      return infos_[i];
    untabled_ =
        info_of({.name = name, .flop = is_flop_cell(name), .info = find_cell_info(name)});
    return untabled_;
  }

 private:
  CellTypeInfo info_of(const CellType& type) const {
    const auto [w, h] = footprint_dbu(type, units_, lef_, row_height_);
    const LefMacro* macro = lef_ != nullptr ? lef_->find(type.name) : nullptr;
    return {.type = type.name,
            .w = w,
            .h = h,
            .flop = type.flop,
            .from_lef = macro != nullptr && macro->has_size};
  }

  CellTypeLookup lookup_;
  long long units_ = 0;
  const LefLibrary* lef_ = nullptr;
  long long row_height_ = 0;
  std::vector<CellTypeInfo> infos_{};  // by the table's numbers
  CellTypeInfo untabled_{};
};

// `cell` as the viewer file describes a placed cell.
void fill_cell(ViewerCell& cell, const Component& c, const CellTypeInfo& t) {
  cell.inst.assign(c.inst_name);
  cell.type.assign(c.cell_type);
  cell.x = c.x;
  cell.y = c.y;
  // A cell turned a quarter (E, W, FE, FW) lies across its macro's width and height.
  const bool turned = t.from_lef && !c.orient.empty() &&
                      (c.orient.back() == 'E' || c.orient.back() == 'W');
  cell.w = turned ? t.h : t.w;
  cell.h = turned ? t.w : t.h;
  cell.flop = t.flop;
}

// The head of the viewer file: die, census and the two limits.
ViewerData viewer_head(const DefCheckRun& run, const DefCheckOptions& options) {
  const DefFile& d = *run.d;
  ViewerData head;
  head.die = {.x0 = d.die_area[0],
              .y0 = d.die_area[1],
              .x1 = d.die_area[2],
              .y1 = d.die_area[3],
              .units = d.units};
  head.census = detail::viewer_census(run.census);
  // The close limit is the effective one worked out by the check, whereas the deviation threshold
  // is passed through from the options.
  head.close_limit_um = run.close.limits.effective_limit_um;
  head.deviation_pct_threshold = options.deviation_pct;
  return head;
}

// The results of the feedthrough at `id` in a list sorted by ascending id, walked
// alongside the feedthroughs: `at` keeps the place between calls.
template <class Result, class Alloc>
const Result* result_for(const std::vector<Result, Alloc>& results,
                         std::size_t& at,
                         std::string_view id) {
  while (at < results.size() && results[at].id < id) ++at;
  // When the id is absent the cursor stays on the next larger one, ready for a later call. With
  // results a and c, asking for a, b, c gives a, null, c. Asking for ids out of ascending order
  // would miss entries already passed.
  return at < results.size() && results[at].id == id ? &results[at] : nullptr;
}

// The routed path of feedthrough `i` (its hop nets' segments end to end) and its
// backtracks; left empty without a routed model.
void fill_route(ViewerFeedthrough& out, const DefCheckRun& run, std::size_t i) {
  out.route_pts.clear();
  out.n_backtracks = 0;
  DbuLength wasted_dbu = 0;
  if (run.d_routed != nullptr) {
    const FeedthroughTraces& routed = run.traces_in_routed();
    for (const Net* net : routed.hops_of(routed.items[i])) {
      if (net->route_count == 0)
        continue;
      const std::span<const RouteSeg> route = run.d_routed->route_of(*net);
      for (const RouteSeg& seg : route) {
        if (out.route_pts.empty())
          out.route_pts.push_back({seg.p1.x, seg.p1.y});
        out.route_pts.push_back({seg.p2.x, seg.p2.y});
      }
      for (const Reversal& rev : find_route_backtracks(route)) {
        ++out.n_backtracks;
        wasted_dbu += rev.wasted_dbu;
      }
    }
  }
  out.backtrack_wasted_um = to_um(wasted_dbu, run.d->units);
  out.backtrack_violation = out.n_backtracks > 0;
}

// The placed relay cells of `placed` and their counts.
void fill_relay_chain(ViewerFeedthrough& out,
                      const DefCheckRun& run,
                      const TracedFeedthrough& placed,
                      CellTypeInfos& cell_types) {
  // Counts the chain entries filled so far. Existing elements are overwritten first and new ones
  // added only when the chain is longer than any held now, which reuses their strings.
  std::size_t n_chain = 0;
  long long n_flops = 0;
  for (const RelayCell& cell : run.placed_traces.relays_of(placed)) {
    // A relay without a component in this design has no place to draw, so it is left out of the
    // chain and also out of the three counts below.
    if (cell.component == nullptr)
      continue;
    if (n_chain == out.relay_chain.size())
      out.relay_chain.emplace_back();
    const CellTypeInfo& t = cell_types.get(cell.component->cell_type);
    fill_cell(out.relay_chain[n_chain++], *cell.component, t);
    n_flops += t.flop ? 1 : 0;
  }
  // Cuts off entries left from a longer chain of an earlier feedthrough. If the last one had 5
  // relays and this one 2, three stale cells would otherwise be written.
  out.relay_chain.resize(n_chain);
  out.n_relay_cells = static_cast<long long>(n_chain);
  out.n_relay_combo = out.n_relay_cells - n_flops;
  out.n_repeater_flops = n_flops;
}

// The unpaired pins named `<id><suffix>` that have a position (others cannot be drawn).
std::vector<ViewerUnpairedPin> unpaired_pins(const DefFile& d,
                                             std::span<const std::string_view> ids,
                                             std::string_view suffix) {
  std::vector<ViewerUnpairedPin> pins;
  for (const std::string_view id : ids) {
    // The ids were stored without their suffix, so the full pin name is rebuilt for the look-up
    // and then moved into the result.
    std::string name = std::string(id) + std::string(suffix);
    const std::optional<DefPoint> pos = pin_position(d, name);
    if (!pos)
      continue;
    pins.push_back({.pin = std::move(name),
                    .x = pos->x,
                    .y = pos->y,
                    .side = std::string(1, pin_side(pos->x, pos->y, d.die_area))});
  }
  return pins;
}

// Hands the component records of d.components[begin, end) to `writer`, calling
// `after_each()` after every one.
template <class Out, class AfterEach>
void emit_components(const DefFile& d,
                     std::size_t begin,
                     std::size_t end,
                     CellTypeInfos& cell_types,
                     Out& writer,
                     AfterEach&& after_each) {
  ViewerCell cell;
  for (std::size_t i = begin; i < end; ++i) {
    const Component& comp = d.components[i];
    fill_cell(cell, comp, cell_types.get(comp.cell_type));
    writer.component(cell);
    after_each();
  }
}

// The first result at or after `id` in a list sorted by ascending id: where result_for
// starts for a run of feedthroughs that begins at `id`.
template <class Result, class Alloc>
std::size_t first_result_from(const std::vector<Result, Alloc>& results,
                              std::string_view id) {
  const auto it =
      std::lower_bound(results.begin(), results.end(), id,
                       [](const Result& r, std::string_view key) { return r.id < key; });
  return static_cast<std::size_t>(it - results.begin());
}

// Hands the records of the drawable feedthroughs among run.found.feedthroughs[begin, end)
// to `writer`, calling `after_each()` after every one; returns how many there were.
template <class Out, class AfterEach>
std::size_t emit_feedthroughs(const DefCheckRun& run,
                              std::size_t begin,
                              std::size_t end,
                              CellTypeInfos& cell_types,
                              Out& writer,
                              AfterEach&& after_each) {
  const DefFile& d = *run.d;
  std::size_t emitted = 0;
  if (begin >= end)
    return emitted;
  const std::string_view first_id = run.found.feedthroughs[begin].id;
  std::size_t close_at = first_result_from(run.close.results, first_id);
  std::size_t dev_at = first_result_from(run.deviation.results, first_id);
  ViewerFeedthrough out;
  for (std::size_t i = begin; i < end; ++i) {
    const Feedthrough& ft = run.found.feedthroughs[i];
    const TracedFeedthrough& placed = run.placed_traces.items[i];
    const ClosePairResult* close = result_for(run.close.results, close_at, ft.id);
    const DeviationResult* dev = result_for(run.deviation.results, dev_at, ft.id);
    // A feedthrough without pin positions cannot be drawn; the text report names it.
    if (!has_position(placed.in_pin) || !has_position(placed.out_pin))
      continue;
    const DefPoint in_xy = *placed.in_pin->position;
    const DefPoint out_xy = *placed.out_pin->position;
    out.id.assign(ft.id);
    out.in_pin.assign(ft.in_pin);
    out.out_pin.assign(ft.out_pin);
    out.in_xy = {in_xy.x, in_xy.y};
    out.out_xy = {out_xy.x, out_xy.y};
    out.entry_side.assign(1, pin_side(in_xy.x, in_xy.y, d.die_area));
    out.exit_side.assign(1, pin_side(out_xy.x, out_xy.y, d.die_area));
    out.dist_um =
        close != nullptr ? close->dist_um : to_um(manhattan(in_xy, out_xy), d.units);
    out.close_violation = close != nullptr && close->violated;
    out.deviation_pct = dev != nullptr ? std::optional(dev->deviation_pct) : std::nullopt;
    out.dev_violation = dev != nullptr && dev->violated;
    out.ideal_um = dev != nullptr ? std::optional(dev->ideal_um) : std::nullopt;
    out.actual_um = dev != nullptr ? std::optional(dev->actual_um) : std::nullopt;
    fill_route(out, run, i);
    fill_relay_chain(out, run, placed, cell_types);
    writer.feedthrough(out);
    ++emitted;
    after_each();
  }
  return emitted;
}

CellTypeInfos cell_type_infos(const DefCheckRun& run, const DefCheckOptions& options) {
  return CellTypeInfos(run.cell_types, run.d->units, options.lef, run.d->row_height);
}

ViewerUnpairedPorts unpaired_ports(const DefCheckRun& run) {
  return {.in = unpaired_pins(*run.d, run.found.only_in, "_in"),
          .out = unpaired_pins(*run.d, run.found.only_out, "_out")};
}

// Hands the head and the component records of the viewer data document to `writer`
// (ViewerDataWriter's begin and a component call per placed cell), calling
// `after_each()` after every component.
template <class Out, class AfterEach>
void emit_viewer_head(const DefCheckRun& run,
                      const DefCheckOptions& options,
                      CellTypeInfos& cell_types,
                      Out& writer,
                      bool with_components,
                      AfterEach&& after_each) {
  writer.begin(viewer_head(run, options));
  if (with_components)
    emit_components(*run.d, 0, run.d->components.size(), cell_types, writer, after_each);
}

// The rest: begin_feedthroughs, feedthrough per drawable feedthrough, end.
template <class Out, class AfterEach>
void emit_viewer_rest(const DefCheckRun& run,
                      CellTypeInfos& cell_types,
                      Out& writer,
                      AfterEach&& after_each) {
  writer.begin_feedthroughs();
  emit_feedthroughs(run, 0, run.found.feedthroughs.size(), cell_types, writer,
                    after_each);
  writer.end(unpaired_ports(run));
}

// Records per block of the two long lists when they are formatted on several threads:
// 250 to 450 kB of text each (the ring of buffers holds a few blocks per thread).
constexpr std::size_t COMPONENTS_PER_BLOCK = 4096;
constexpr std::size_t FEEDTHROUGHS_PER_BLOCK = 512;

// One of the two long lists of the viewer file, formatted on `jobs` threads while this
// one writes (write_blocks_in_order): the records are cut into blocks of `per_block`,
// each formatted by a writer of its own into a reused buffer, and the blocks go to the
// sink in order, joined by the list's separator. `format_block(begin, end, text)`
// appends the records [begin, end) that are written (perhaps none). The text is the
// one a single writer gives, whatever `jobs` is.
template <class FormatBlock>
void write_list_in_blocks(std::size_t count,
                          std::size_t per_block,
                          unsigned jobs,
                          Chunker& chunker,
                          const FormatBlock& format_block) {
  constexpr std::string_view SEPARATOR = ", ";
  const std::size_t blocks = (count + per_block - 1) / per_block;
  bool any = false;
  detail::write_in_blocks(
      chunker, blocks, jobs,
      [&](std::size_t b, std::string& text) {
        // Every block's text starts with the separator; the first written drops it.
        text += SEPARATOR;
        const std::size_t begin = b * per_block;
        format_block(begin, std::min(count, begin + per_block), text);
        if (text.size() == SEPARATOR.size())
          text.clear();
      },
      [&](const std::string& text) {
        if (text.empty())
          return;
        chunker.sink()(std::string_view(text).substr(any ? 0 : SEPARATOR.size()));
        any = true;
      });
}

}  // namespace

// The document is written by one ViewerDataWriter for its frame (head, the member
// between the lists, end); with several jobs the records of the two lists are
// formatted in blocks by writers of their own (write_list_in_blocks).
struct ViewerDataStream::State {
  State(const DefCheckRun& run, const DefCheckOptions& options, ChunkSink sink)
      : run(run),
        options(options),
        sink(std::move(sink)),
        chunker(this->sink),
        writer(chunker.text()),
        cell_types(cell_type_infos(run, this->options)) {}

  const DefCheckRun& run;
  const DefCheckOptions options;
  const ChunkSink sink;
  Chunker chunker;
  ViewerDataWriter writer;
  CellTypeInfos cell_types;
};

ViewerDataStream::ViewerDataStream(const DefCheckRun& run,
                                   const DefCheckOptions& options,
                                   ChunkSink sink)
    : state_(std::make_unique<State>(run, options, std::move(sink))) {}

ViewerDataStream::~ViewerDataStream() = default;

void ViewerDataStream::write_head() {
  State& s = *state_;
  const DefCheckRun& run = s.run;
  if (s.options.jobs <= 1) {
    emit_viewer_head(run, s.options, s.cell_types, s.writer, true,
                     [&] { s.chunker.maybe_flush(); });
    return;
  }
  s.writer.begin(viewer_head(run, s.options));
  write_list_in_blocks(run.d->components.size(), COMPONENTS_PER_BLOCK, s.options.jobs,
                       s.chunker,
                       [&](std::size_t begin, std::size_t end, std::string& text) {
                         CellTypeInfos cell_types = cell_type_infos(run, s.options);
                         ViewerDataWriter block(text);
                         emit_components(*run.d, begin, end, cell_types, block, [] {});
                       });
}

void ViewerDataStream::write_rest() {
  State& s = *state_;
  const DefCheckRun& run = s.run;
  if (s.options.jobs <= 1) {
    emit_viewer_rest(run, s.cell_types, s.writer, [&] { s.chunker.maybe_flush(); });
  } else {
    s.writer.begin_feedthroughs();
    write_list_in_blocks(run.found.feedthroughs.size(), FEEDTHROUGHS_PER_BLOCK,
                         s.options.jobs, s.chunker,
                         [&](std::size_t begin, std::size_t end, std::string& text) {
                           CellTypeInfos cell_types = cell_type_infos(run, s.options);
                           ViewerDataWriter block(text);
                           emit_feedthroughs(run, begin, end, cell_types, block, [] {});
                         });
    s.writer.end(unpaired_ports(run));
  }
  s.chunker.flush();
}

namespace {

// Keeps the records in a ViewerData.
class ViewerDataCollector {
 public:
  explicit ViewerDataCollector(ViewerData& data) : data_(data) {}
  void begin(ViewerData head) { data_ = std::move(head); }
  void component(const ViewerCell& cell) { data_.components.push_back(cell); }
  void begin_feedthroughs() {}
  void feedthrough(const ViewerFeedthrough& ft) { data_.feedthroughs.push_back(ft); }
  void end(std::optional<ViewerUnpairedPorts> unpaired_ports) {
    data_.unpaired_ports = std::move(unpaired_ports);
  }

 private:
  ViewerData& data_;
};

}  // namespace

void write_viewer_data(const DefCheckRun& run,
                       const DefCheckOptions& options,
                       const ChunkSink& sink) {
  ViewerDataStream stream(run, options, sink);
  stream.write_head();
  stream.write_rest();
}

ViewerData viewer_data_of(const DefCheckRun& run,
                          const DefCheckOptions& options,
                          bool with_components) {
  ViewerData data;
  ViewerDataCollector collector(data);
  CellTypeInfos cell_types = cell_type_infos(run, options);
  emit_viewer_head(run, options, cell_types, collector, with_components, [] {});
  emit_viewer_rest(run, cell_types, collector, [] {});
  return data;
}

std::string viewer_data_text(const DefCheckRun& run, const DefCheckOptions& options) {
  std::string text;
  // Each chunk is only a view, so its characters are appended to the string during the call.
  write_viewer_data(run, options, [&](std::string_view chunk) { text += chunk; });
  return text;
}

}  // namespace tavrin
