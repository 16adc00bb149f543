#include "checks/def_checks_main.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "checks/def_checks.h"
#include "checks/finding_outputs.h"
#include "common/cli_options.h"
#include "common/file_io.h"
#include "common/name_index.h"
#include "common/output_set.h"
#include "common/parallel.h"
#include "common/progress.h"
#include "common/syntax_mode.h"
#include "common/user_regex.h"
#include "readers/def_parser.h"
#include "readers/lef_parser.h"
#include "readers/read_error.h"
#include "viewer/design_image.h"
#include "viewer/viewer_data.h"

namespace tavrin {
namespace {

CliSpec def_checks_cli() {
  CliSpec spec{
      .prog = "def_checks",
      .description = "DEF-level feedthrough placement/routing checks",
      .options = {
          {.name = "def_file",
           .kind = OptionKind::Positional,
           .help = "placed DEF (for pin/component positions). Optional if --routed is "
                   "given -- see below"},
          {.name = "--routed",
           .help = "routed DEF (same design, with ROUTED wire geometry) -- needed for "
                   "check 4; check 4 is skipped without it. If the placed DEF (above) "
                   "isn't given either, this file is used for every check, since a "
                   "routed DEF also carries placement"},
          {.name = "--lef",
           .kind = OptionKind::Append,
           .metavar = "FILE",
           .help = "cell LEF file (repeatable; .gz too): each MACRO's SIZE gives the "
                   "components of its type their outline in the viewer file and the "
                   "--image picture (which then shows the cells); census and checks are "
                   "unchanged. Without it, in full syntax, a cell type of unknown size "
                   "is drawn as high as the DEF's ROWS"},
          {.name = "--feedthrough-prefix",
           .help = "regex a feedthrough group id must match (default: accept any "
                   "'<id>_in'/'<id>_out' pin pair)",
           .default_value = ""},
          {.name = "--pct-threshold",
           .type = ValueType::Float,
           .help = "close-pair rule 1: flag if Manhattan distance < this % of min(die "
                   "width, die height) (default: 10)",
           .default_value = "10.0"},
          {.name = "--abs-threshold-um",
           .type = ValueType::Float,
           .help = "close-pair rule 2: flag if Manhattan distance < this many microns, "
                   "regardless of block size (default: 100)",
           .default_value = "100.0"},
          {.name = "--deviation-pct",
           .type = ValueType::Float,
           .help = "flag a feedthrough if its actual routed length exceeds its ideal "
                   "Manhattan distance by more than this % (default: 10)",
           .default_value = "10.0"},
          {.name = "--out-prefix",
           .help = "prefix for the JSON/CSV report files",
           .default_value = "def_checks_report"},
          {.name = "--viewer-json",
           .help = "also write a compact JSON payload for def_viewer.html"},
          {.name = "--top-n",
           .type = ValueType::Int,
           .help = "how many violations to print per check (default: 20; the JSON/CSV "
                   "reports are never truncated)",
           .default_value = "20"},
          syntax_option(),
          jobs_option(),
          {.name = "--image",
           .metavar = "FILE",
           .help = "also write the picture the viewer shows after the run, fitted to "
                   "the die: pins and violators in their colours, with the legend and "
                   "the design's counts; PNG or SVG by the extension (.png, .svg); "
                   "needs no display"},
          {.name = "--image-size",
           .metavar = "WxH",
           .help = "size of the --image picture in pixels (default: 1600x1200)"},
      }};
  add_ci_options(spec.options);
  return spec;
}

// A failure that ends the run with its message on standard error and status 1.
struct RunFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The outputs of a run, in the order of its OutputSet.
constexpr std::size_t JSON_OUTPUT = 0;
constexpr std::size_t CSV_OUTPUT = 1;
constexpr std::size_t VIEWER_OUTPUT = 2;

// Writes output files on a thread of its own in two stages: `head` as soon as it is
// started (what needs only the placement checks), `rest` once rest_ready() says the run
// is finished. `open` opens the files first, on the calling thread; what it throws is
// kept for rethrow_open_error(), so that it is reported where the files would have been
// opened in turn. finish() waits for the thread and rethrows the open error, then what
// the writing threw. With --jobs 1 (or no thread to be had) `open` throws at once and
// the writing is done by finish(), on the calling thread. A writer that is never
// finished is stopped early: sinks call check_stop() before each chunk.
class StagedWriter {
 public:
  StagedWriter() = default;
  StagedWriter(const StagedWriter&) = delete;
  StagedWriter& operator=(const StagedWriter&) = delete;
  ~StagedWriter() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    rest_cv_.notify_all();
    if (thread_.joinable())
      thread_.join();
  }

  void start(unsigned jobs,
             const std::function<void()>& open,
             std::function<void()> head,
             std::function<void()> rest,
             bool rest_ready) {
    head_ = std::move(head);
    rest_ = std::move(rest);
    rest_ready_ = rest_ready;
    if (jobs <= 1) {
      open();
      in_turn_ = true;
      return;
    }
    try {
      open();
    } catch (const FileWriteError&) {
      open_error_ = std::current_exception();
      return;
    }
    try {
      thread_ = std::thread([this] { write_on_thread(); });
    } catch (const std::system_error&) {
      in_turn_ = true;
    }
  }

  // The run is finished: the rest may be written.
  void rest_ready() {
    {
      const std::lock_guard lock(mutex_);
      rest_ready_ = true;
    }
    rest_cv_.notify_all();
  }

  void rethrow_open_error() const {
    if (open_error_)
      std::rethrow_exception(open_error_);
  }

  void finish() {
    rethrow_open_error();
    if (in_turn_) {
      in_turn_ = false;
      head_();
      rest_();
      return;
    }
    if (thread_.joinable())
      thread_.join();
    if (error_)
      std::rethrow_exception(error_);
  }

  struct Stopped {};
  void check_stop() {
    const std::lock_guard lock(mutex_);
    if (stop_)
      throw Stopped{};
  }

 private:
  void write_on_thread() {
    try {
      head_();
      {
        std::unique_lock lock(mutex_);
        rest_cv_.wait(lock, [this] { return rest_ready_ || stop_; });
        if (stop_)
          return;
      }
      rest_();
    } catch (const Stopped&) {
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  std::mutex mutex_;
  std::condition_variable rest_cv_;
  bool stop_ = false;
  bool rest_ready_ = false;
  bool in_turn_ = false;
  std::function<void()> head_{};
  std::function<void()> rest_{};
  std::exception_ptr open_error_{};
  std::exception_ptr error_{};
  std::thread thread_{};
};

// The viewer file written by a StagedWriter: head and component list, then the rest.
class ViewerWriter {
 public:
  void start(OutputSet& outputs,
             const DefCheckRun& result,
             const DefCheckOptions& options,
             bool rest_ready) {
    writer_.start(
        options.jobs,
        [this, &outputs, &result, &options] {
          AtomicFile& file = outputs.open(VIEWER_OUTPUT);
          stream_.emplace(result, options, [this, &file](std::string_view chunk) {
            writer_.check_stop();
            file.write(chunk);
          });
        },
        [this] { stream_->write_head(); }, [this] { stream_->write_rest(); }, rest_ready);
  }
  StagedWriter& writer() { return writer_; }

 private:
  std::optional<ViewerDataStream> stream_{};
  StagedWriter writer_{};  // after the stream, which it writes: stopped first
};

// The JSON and CSV reports written by a StagedWriter: the head of each, then the rest
// of each. They share the jobs with the viewer file, written at the same time: their
// lists are formatted on half of them.
class ReportsWriter {
 public:
  void start(OutputSet& outputs,
             const DefCheckRun& result,
             DefCheckOptions options,
             bool rest_ready) {
    const unsigned jobs = options.jobs;
    options.jobs = std::max(1U, options.jobs / 2);
    writer_.start(
        jobs,
        [this, &outputs, &result, options] {
          AtomicFile& json = outputs.open(JSON_OUTPUT);
          AtomicFile& csv = outputs.open(CSV_OUTPUT);
          json_.emplace(result, options, [this, &json](std::string_view chunk) {
            writer_.check_stop();
            json.write(chunk);
          });
          csv_.emplace(result, options.jobs, [this, &csv](std::string_view chunk) {
            writer_.check_stop();
            csv.write(chunk);
          });
        },
        [this] {
          json_->write_head();
          csv_->write_head();
        },
        [this] {
          json_->write_rest();
          csv_->write_rest();
        },
        rest_ready);
  }
  StagedWriter& writer() { return writer_; }

 private:
  std::optional<JsonReportStream> json_{};
  std::optional<CsvReportStream> csv_{};
  StagedWriter writer_{};  // after the streams, which it writes: stopped first
};

// The value of an option or positional, with an empty text counting as not given.
std::optional<std::string> non_empty(const ParsedArgs& args, std::string_view name) {
  std::optional<std::string> value = args.get(name);
  if (value && value->empty())
    value.reset();
  return value;
}

DefFile parse_def(const std::string& path, Syntax syntax, unsigned jobs) {
  DefFile d = parse_def_file(path, syntax, jobs);
  if (d.units == 0) {
    throw RunFailure(
        path + ": UNITS DISTANCE MICRONS is 0 -- lengths in microns cannot be computed");
  }
  return d;
}

// The cell types of the placement model (the run's table) that the LEF files give no
// size, named on `err` (the first few).
void note_types_without_size(const CellTypeTable& types,
                             const LefLibrary& lef,
                             std::ostream& err) {
  std::vector<std::string_view> missing;
  for (std::uint32_t i = 0; i < types.size(); ++i) {
    const LefMacro* macro = lef.find(types[i].name);
    if (types[i].components > 0 && (macro == nullptr || !macro->has_size))
      missing.push_back(types[i].name);
  }
  if (missing.empty())
    return;
  std::sort(missing.begin(), missing.end());
  constexpr std::size_t SHOWN = 10;
  std::string names;
  for (std::size_t i = 0; i < missing.size() && i < SHOWN; ++i) {
    names += i == 0 ? "" : ", ";
    names += missing[i];
  }
  if (missing.size() > SHOWN)
    names += ", ...";
  err << "note: " << missing.size()
      << " cell type(s) of the DEF have no MACRO SIZE in the --lef files and are drawn "
         "as "
         "without a LEF: "
      << names << '\n';
}

// What a full-syntax read passed over goes to `err`.
void print_notes(const DefFile& d, std::ostream& err) {
  for (const std::string& note : d.notes) err << note << '\n';
}

// A DEF file read on a second thread while the placement file is read; get() waits for
// it and rethrows what the reading threw, so a failure is reported where a read in turn
// would have reported it. Without a thread to be had the file is read by get().
class ReadAhead {
 public:
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ReadAhead(std::string path, Syntax syntax, unsigned jobs)
      : path_(std::move(path)), syntax_(syntax), jobs_(jobs) {
    if (jobs_ <= 1)
      return;  // one thread: the file is read in turn
    try {
      future_ = std::async(std::launch::async,
                           [this] { return parse_def(path_, syntax_, jobs_); });
    } catch (const std::system_error&) {
    }
  }
  DefFile get() {
    return future_.valid() ? future_.get() : parse_def(path_, syntax_, jobs_);
  }

 private:
  std::string path_;
  Syntax syntax_;
  unsigned jobs_ = 1;
  std::future<DefFile> future_{};
};

// The --image and --image-size values, when they are wrong: the usage error's message.
std::optional<std::string> image_option_error(const ParsedArgs& args) {
  const std::optional<std::string> image = non_empty(args, "--image");
  const std::optional<std::string> size = args.get("--image-size");
  if (image && !image_format_for(*image)) {
    return "--image: '" + *image +
           "' is neither a .png nor a .svg file -- the extension chooses the format";
  }
  if (size && !image) {
    return std::string("--image-size needs --image");
  }
  if (size && !parse_image_size(*size)) {
    return "--image-size: expected WIDTHxHEIGHT, each side from " +
           std::to_string(MIN_IMAGE_SIDE) + " to " + std::to_string(MAX_IMAGE_SIDE) +
           " pixels (such as 1600x1200), got '" + *size + "'";
  }
  return std::nullopt;
}

// The number of the --image output in the run's output set: it is declared right after
// the two reports and the viewer file.
std::size_t image_output_index(const ParsedArgs& args) {
  return non_empty(args, "--viewer-json") ? VIEWER_OUTPUT + 1 : VIEWER_OUTPUT;
}

ImageSize image_size_of(const ParsedArgs& args) {
  const std::optional<std::string> size_text = args.get("--image-size");
  return size_text ? *parse_image_size(*size_text) : DEFAULT_IMAGE_SIZE;
}

// Writes the --image picture of the run into its output, when asked for; it is put in
// place with the reports.
void write_image_if_asked(const ParsedArgs& args,
                          const DefCheckRun& result,
                          const DefCheckOptions& options,
                          OutputSet& outputs) {
  const std::optional<std::string> path = non_empty(args, "--image");
  if (!path)
    return;
  // The picture after a run shows no standard cells unless LEF files give their
  // outlines: only then are their records needed.
  const bool cells = options.lef != nullptr;
  outputs.open(image_output_index(args))
      .write(design_image_bytes(*image_format_for(*path),
                                viewer_data_of(result, options, cells),
                                image_size_of(args), cells));
}

// "Wrote {path} ({W}x{H} PNG)" (or SVG) when an image was asked for.
void report_image(const ParsedArgs& args, std::ostream& out) {
  const std::optional<std::string> path = non_empty(args, "--image");
  if (!path)
    return;
  const ImageSize size = image_size_of(args);
  out << "Wrote " << *path << " (" << size.width << "x" << size.height << " "
      << (*image_format_for(*path) == ImageFormat::Png ? "PNG" : "SVG") << ")\n";
}

int run(const ParsedArgs& args,
        FindingTriage& triage,
        Syntax syntax,
        OutputSet& outputs,
        std::ostream& out,
        std::ostream& err) {
  DefCheckOptions options;
  const CiOptions& ci = triage.options();
  options.quiet = ci.quiet;
  const std::optional<std::string> def_file = non_empty(args, "def_file");
  options.routed_def_file = non_empty(args, "--routed");
  options.def_file = def_file ? *def_file : *options.routed_def_file;
  options.out_prefix = *args.get("--out-prefix");
  options.pct_threshold = args.get_float("--pct-threshold");
  options.abs_threshold_um = args.get_float("--abs-threshold-um");
  options.deviation_pct = args.get_float("--deviation-pct");
  options.top_n = args.get_int("--top-n");
  options.syntax = syntax;
  options.jobs = jobs_of(args);
  const std::optional<std::string> viewer_path = non_empty(args, "--viewer-json");
  // The LEF files are read first: a bad one stops the run before any report.
  LefLibrary lef;
  const std::vector<std::string> lef_files = args.get_all("--lef");
  for (const std::string& path : lef_files) read_lef_file(path, lef);
  if (!lef_files.empty())
    options.lef = &lef;

  std::optional<UserRegex> filter;
  const std::string pattern = args.get("--feedthrough-prefix").value_or("");
  if (!pattern.empty()) {
    try {
      filter.emplace(pattern);
    } catch (const UserRegexError& e) {
      throw RunFailure("def_checks: invalid --feedthrough-prefix regex '" + pattern +
                       "': " + e.what());
    }
  }

  Progress progress = terminal_progress(
      "def_checks", {options.def_file, options.routed_def_file.value_or("")});
  progress.phase("reading");
  out << "Parsing '" << options.def_file << "' ...\n";
  out.flush();
  // A separate routed file is read at the same time as the placement file.
  std::optional<ReadAhead> routed_read;
  if (options.routed_def_file && *options.routed_def_file != options.def_file)
    routed_read.emplace(*options.routed_def_file, syntax, options.jobs);
  DefFile d = parse_def(options.def_file, syntax, options.jobs);
  print_notes(d, err);
  DefCheckRun result = start_def_checks(d, filter ? &*filter : nullptr);
  if (options.lef != nullptr)
    note_types_without_size(result.cell_types, *options.lef, err);
  out << format_placement_summary(result) << "\n";

  // With threads, a separate routed file is still being read: the placement model is
  // checked meanwhile, and the viewer file's head and component list, which need only
  // those checks, are written while the routed model is read and checked. A viewer
  // file written in place (a device, a FIFO) is written only after the reports.
  const bool viewer_in_place = viewer_path && is_written_in_place(*viewer_path);
  const bool early = routed_read && options.jobs > 1;
  std::optional<DefFile> routed_storage;  // outlives the writers, which read it
  ViewerWriter viewer;
  ReportsWriter reports;
  if (early) {
    // The placement model's nets are given back while the routed file is still read.
    run_placement_checks(result, d, options);
    if (viewer_path && !viewer_in_place)
      viewer.start(outputs, result, options, false);
    reports.start(outputs, result, options, false);
  }

  const DefFile* d_routed = nullptr;
  if (options.routed_def_file) {
    if (*options.routed_def_file == options.def_file) {
      d_routed = &d;
    } else {
      out << "Parsing '" << *options.routed_def_file << "' ...\n";
      out.flush();
      routed_storage.emplace(routed_read->get());
      print_notes(*routed_storage, err);
      out << '\n';
      d_routed = &*routed_storage;
    }
  }

  progress.phase("checking");
  if (early) {
    run_routed_checks(result, *routed_storage, options);
    viewer.writer().rest_ready();
    reports.writer().rest_ready();
  } else if (routed_storage) {
    // One thread: the placement model's nets go before the routed checks add theirs.
    run_placement_checks(result, d, options);
    run_routed_checks(result, *routed_storage, options);
  } else {
    finish_def_checks(result, d_routed, options);
  }
  const FindingFeed feed = def_findings_feed(result, options);
  if (ci.any_finding_output())
    triage.classify(feed, d.design_name);
  if (ci.waivers)
    hide_def_findings(
        result, [&](std::size_t i) { return triage.waived(i); }, options);
  out << format_check_sections(result, options);
  triage.write_sections(feed, [&](std::string_view chunk) { out << chunk; });
  out.flush();

  // The viewer file depends only on the results: it is written on a second thread while
  // the reports are written (when not started already), and all three are put in place
  // together once complete.
  progress.phase("writing");
  if (early) {
    // Errors in the order of the files: opening the reports, opening the viewer file,
    // writing the reports, writing the viewer file.
    reports.writer().rethrow_open_error();
    viewer.writer().rethrow_open_error();
    reports.writer().finish();
  } else {
    AtomicFile& json = outputs.open(JSON_OUTPUT);
    AtomicFile& csv = outputs.open(CSV_OUTPUT);
    if (viewer_path && !viewer_in_place) {
      viewer.start(outputs, result, options, true);
      viewer.writer().rethrow_open_error();
    }
    write_json_report(result, options,
                      [&](std::string_view chunk) { json.write(chunk); });
    write_csv_report(
        result, [&](std::string_view chunk) { csv.write(chunk); }, options.jobs);
  }
  if (viewer_path && !viewer_in_place)
    viewer.writer().finish();
  triage.write_files(feed, outputs, options.jobs);
  write_image_if_asked(args, result, options, outputs);
  outputs.commit(options.jobs);
  out << "Wrote " << options.out_prefix << ".json and " << options.out_prefix << ".csv\n";
  for (const auto& path : {ci.sarif, ci.junit}) {
    if (path)
      out << "Wrote " << *path << "\n";
  }
  if (viewer_path) {
    out.flush();
    if (viewer_in_place) {
      viewer.start(outputs, result, options, true);
      viewer.writer().finish();
      outputs.commit(options.jobs);
    }
    out << "Wrote " << *viewer_path << " (for def_viewer.html)\n";
  }
  report_image(args, out);
  if (ci.waivers || ci.baseline)
    return triage.failing_errors() > 0 ? 1 : 0;
  return has_violations(result) ? 1 : 0;
}

}  // namespace

int def_checks_main(std::span<const std::string> args,
                    std::ostream& out,
                    std::ostream& err) {
#ifdef __GLIBC__
  // Large temporary blocks go back to the system when freed instead of raising the
  // allocator's mapping threshold and staying in the heap: keeps peak memory close to
  // what the models need on multi-hundred-megabyte designs.
  constexpr int MMAP_THRESHOLD_BYTES = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD_BYTES);
#endif
  const CliSpec spec = def_checks_cli();
  ParsedArgs parsed;
  if (const std::optional<int> status = parse_cli_or_exit(spec, args, out, err, parsed)) {
    return *status;
  }
  if (!non_empty(parsed, "def_file") && !non_empty(parsed, "--routed")) {
    return report_usage_error(
        spec,
        "give a placed DEF (positional), --routed, or both -- at least one is required",
        err);
  }
  if (const std::optional<std::string> message = image_option_error(parsed)) {
    return report_usage_error(spec, *message, err);
  }
  std::optional<FindingTriage> triage;
  try {
    triage.emplace(ci_options(parsed), def_checks_rules());
  } catch (const CiInputError& e) {
    return report_usage_error(spec, e.what(), err);
  }
  // No output may be one of the inputs or another output.
  const std::string prefix = *parsed.get("--out-prefix");
  OutputSet outputs(prefix);
  if (const std::optional<std::string> placed = non_empty(parsed, "def_file"))
    outputs.add_input(*placed, "the placed DEF");
  if (const std::optional<std::string> routed = non_empty(parsed, "--routed"))
    outputs.add_input(*routed, "the routed DEF");
  for (const std::string& lef : parsed.get_all("--lef"))
    outputs.add_input(lef, "a LEF file");
  outputs.add_output(prefix + ".json", "the JSON report");
  outputs.add_output(prefix + ".csv", "the CSV report");
  if (const std::optional<std::string> viewer = non_empty(parsed, "--viewer-json"))
    outputs.add_output(*viewer, "the viewer file");
  if (const std::optional<std::string> image = non_empty(parsed, "--image")) {
    if (outputs.add_output(*image, "the image") != image_output_index(parsed))
      throw std::logic_error("def_checks: the image output is declared out of order");
  }
  triage->add_outputs(outputs);
  if (const std::optional<std::string> clash = outputs.find_clash())
    return report_usage_error(spec, *clash, err);
  try {
    const Syntax syntax = syntax_of(parsed);
    announce_syntax(syntax, out, err);
    return run(parsed, *triage, syntax, outputs, out, err);
  } catch (const ReadError& e) {
    out.flush();
    err << e.what() << '\n';
  } catch (const RunFailure& e) {
    out.flush();
    err << e.what() << '\n';
  } catch (const FileWriteError& e) {
    out.flush();
    err << e.what() << '\n';
  } catch (const std::bad_alloc&) {
    out.flush();
    err << "def_checks: out of memory\n";
  }
  return 1;
}

}  // namespace tavrin
