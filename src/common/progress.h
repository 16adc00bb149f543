#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace tavrin {

// Inputs at least this large (all input files together, in bytes) make a long run.
inline constexpr std::uintmax_t PROGRESS_MIN_INPUT_BYTES = 50'000'000;

// Whether a run shows its phases: only on a terminal, so that redirected error output
// (scripts, CI logs) stays exactly what the run reports, and only for a long run.
bool progress_wanted(std::uintmax_t input_bytes, bool stderr_is_terminal);

// The line at the start of a phase, "{tool}: {phase} ... ({seconds:.1f} s)", and the
// last line, "{tool}: finished after {seconds:.1f} s" (both without a line end).
std::string format_progress_line(std::string_view tool,
                                 std::string_view phase,
                                 double seconds);
std::string format_finished_line(std::string_view tool, double seconds);

// Seconds since some fixed start, never decreasing.
using ProgressClock = std::function<double()>;

// Phase progress of one tool run. When enabled, each phase() writes its line with the
// seconds since construction, and the destructor the finished line; when disabled it
// writes nothing at all. `report`, when given, is flushed before each line, so that on a
// shared terminal the report and the progress lines appear in the order written.
class Progress {
 public:
  Progress(std::string_view tool,
           std::ostream& err,
           bool enabled,
           ProgressClock clock,
           std::ostream* report = nullptr);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  // "reading", "checking", "writing", ...
  void phase(std::string_view name);

 private:
  std::string tool_;
  std::ostream& err_;
  bool enabled_ = false;
  ProgressClock clock_;
  std::ostream* report_ = nullptr;
  double start_ = 0.0;
};

// The size of the files `inputs` together, in bytes: a missing file counts as empty, a
// path given twice once.
std::uintmax_t total_input_bytes(std::initializer_list<std::string> inputs);

// The progress of a tool run reading `inputs`, written to the process's standard error
// after flushing its standard output: enabled when progress_wanted(total_input_bytes(
// inputs), whether standard error is a terminal).
Progress terminal_progress(std::string_view tool,
                           std::initializer_list<std::string> inputs);

}  // namespace tavrin
