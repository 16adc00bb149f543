/*
 * Replaces a stream's buffer with one that writes to descriptor 1 and remembers a failure.
 * Characters gather in a 64 KiB block, which drain() hands to send() and write_all; after a
 * failure send() discards what follows, while the stream is still told that all went well.
 * finish() ends the redirection and turns a remembered error into status 1, so it is called at
 * most once.
 */
#include "common/report_output.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tavrin {

namespace {

// Writes `size` bytes to `fd`; returns 0 or the errno value.
int write_all(int fd, const char* data, std::size_t size) {
  // A write may take only part of the data, so the loop advances by what was taken.
  while (size > 0) {
#ifdef _WIN32
    // _write returns an int, so one call is capped at 1 GiB.
    const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    const int done = ::_write(fd, data, static_cast<unsigned>(chunk));
#else
    const ssize_t done = ::write(fd, data, size);
#endif
    if (done < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return 0;
}

}  // namespace

class ReportOutput::Buffer : public std::streambuf {
 public:
  static constexpr int FD = 1;
  static constexpr std::size_t BYTES = std::size_t{1} << 16;

  Buffer() : space_(BYTES) { setp(space_.data(), space_.data() + space_.size()); }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    // Draining frees the whole block, so c has room afterwards.
    drain();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto size = static_cast<std::size_t>(n);
    if (size <= static_cast<std::size_t>(epptr() - pptr())) {
      std::memcpy(pptr(), s, size);
      pbump(static_cast<int>(n));
    } else {
      // Buffered bytes go out first to keep the order; text too long for the free space is then
      // written directly, without a copy.
      drain();
      send(s, size);
    }
    return n;
  }
  int sync() override {
    drain();
    return 0;
  }

 private:
  // Writes what is buffered; the buffer is empty afterwards, also after a failure.
  void drain() {
    send(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(space_.data(), space_.data() + space_.size());
  }
  void send(const char* data, std::size_t size) {
    if (dropping_ || size == 0)
      return;
    const int error = write_all(FD, data, size);
    if (error == 0)
      return;
    dropping_ = true;
    if (error != EPIPE)
      error_ = error;
  }

  std::vector<char> space_;
  bool dropping_ = false;
  int error_ = 0;
};

ReportOutput::ReportOutput(std::ostream& stream) : stream_(stream) {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  buffer_ = std::make_unique<Buffer>();
  previous_ = stream_.rdbuf(buffer_.get());
}

ReportOutput::~ReportOutput() {
  // After finish() buffer_ is null and the stream is already restored; this covers a run that left
  // early, for instance by an exception.
  if (buffer_) {
    stream_.flush();
    stream_.rdbuf(previous_);
  }
}

int ReportOutput::finish(int status, std::ostream& err) {
  stream_.flush();
  // Read after the flush, which may be what fails, and before reset() destroys the buffer holding
  // it.
  const int error = buffer_->error();
  stream_.rdbuf(previous_);
  buffer_.reset();
  if (error == 0)
    return status;
  err << "tavrin: cannot write the report to standard output: " << std::strerror(error)
      << '\n';
  return 1;
}

}  // namespace tavrin
