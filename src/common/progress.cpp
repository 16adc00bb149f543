/*
 * Times the phases of a tool run and writes them as lines to an error stream, or writes nothing
 * when the run is small or no terminal is attached. terminal_progress adds up the input sizes,
 * asks whether standard error is a terminal and stores the answer once in a Progress object;
 * phase() and the destructor then just test that flag. Clock and streams are passed in, so the
 * class can run against any time source and any stream.
 */
#include "common/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>

#include "common/utf8_path.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tavrin {
namespace {

double steady_seconds() {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<Seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool process_stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return ::isatty(STDERR_FILENO) == 1;
#endif
}

std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

bool progress_wanted(std::uintmax_t input_bytes, bool stderr_is_terminal) {
  return stderr_is_terminal && input_bytes >= PROGRESS_MIN_INPUT_BYTES;
}

std::string format_progress_line(std::string_view tool,
                                 std::string_view phase,
                                 double seconds) {
  return std::string(tool) + ": " + std::string(phase) + " ... (" + one_decimal(seconds) +
         " s)";
}

std::string format_finished_line(std::string_view tool, double seconds) {
  return std::string(tool) + ": finished after " + one_decimal(seconds) + " s";
}

Progress::Progress(std::string_view tool,
                   std::ostream& err,
                   bool enabled,
                   ProgressClock clock,
                   std::ostream* report)
    : tool_(tool),
      err_(err),
      enabled_(enabled),
      clock_(std::move(clock)),
      report_(report) {
  // The clock is read only when enabled, so a disabled object may hold an empty one.
  if (enabled_) {
    start_ = clock_();
  }
}

Progress::~Progress() {
  if (enabled_) {
    if (report_ != nullptr) {
      report_->flush();
    }
    err_ << format_finished_line(tool_, clock_() - start_) << '\n' << std::flush;
  }
}

void Progress::phase(std::string_view name) {
  if (enabled_) {
    if (report_ != nullptr) {
      report_->flush();
    }
    err_ << format_progress_line(tool_, name, clock_() - start_) << '\n' << std::flush;
  }
}

std::uintmax_t total_input_bytes(std::initializer_list<std::string> inputs) {
  std::uintmax_t bytes = 0;
  for (auto it = inputs.begin(); it != inputs.end(); ++it) {
    // Looks only at the entries before this one and compares the text as given: in a, b, a the
    // third is skipped.
    if (std::find(inputs.begin(), it, *it) != it) {
      continue;  // one file given twice is read once
    }
    // With an error_code, file_size reports a failure in ec instead of throwing.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path_from_utf8(*it), ec);
    if (!ec) {
      bytes += size;
    }
  }
  return bytes;
}

Progress terminal_progress(std::string_view tool,
                           std::initializer_list<std::string> inputs) {
  // Built directly in the caller's object, as the class cannot be copied; so one destructor runs
  // and one finished line is written.
  return Progress(
      tool, std::cerr,
      progress_wanted(total_input_bytes(inputs), process_stderr_is_terminal()),
      steady_seconds, &std::cout);
}

}  // namespace tavrin
