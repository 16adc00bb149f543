#pragma once

#include <memory>
#include <ostream>
#include <streambuf>

namespace tavrin {

// Standard output of a tool run, written straight to descriptor 1 through its own
// buffer. When the reader goes away (`| head`) the rest of the output is dropped quietly
// and the run goes on (SIGPIPE is ignored), so that its report files are still written.
// Any other write failure (a full disk) is kept and told by finish(); the output after
// it is dropped too.
class ReportOutput {
 public:
  // Puts the buffer under `stream` (std::cout) until finish().
  explicit ReportOutput(std::ostream& stream);
  ~ReportOutput();
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  // Flushes the output. Returns `status`, or 1 after writing "tavrin: cannot write the
  // report to standard output: {reason}" to `err` when a write failed other than by a
  // closed pipe.
  int finish(int status, std::ostream& err);

 private:
  class Buffer;

  std::ostream& stream_;
  std::streambuf* previous_ = nullptr;
  std::unique_ptr<Buffer> buffer_;
};

}  // namespace tavrin
