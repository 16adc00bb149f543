/*
 * Settles how many threads a run uses and spreads work over them. The job count comes from the
 * command line or, without the option, from the cores the run may use. Numbered pieces are then
 * shared out through one atomic counter, while a single side job runs on its own thread or,
 * failing that, inline. Exceptions thrown by the work are held until the threads are done and
 * rethrown to the caller.
 */
#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__linux__)
#include <sched.h>
#endif

namespace tavrin {

namespace {

constexpr std::string_view JOBS_OPTION = "--jobs";

}  // namespace

unsigned available_cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the cores in the calling thread's affinity mask, so a run pinned to 2 of 16 cores gets
  // 2.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0)
      return static_cast<unsigned>(count);
  }
#endif
  // hardware_concurrency() may return 0 when the number is unknown.
  return std::max(1U, std::thread::hardware_concurrency());
}

OptionSpec jobs_option() {
  return OptionSpec{
      .name = std::string(JOBS_OPTION),
      .type = ValueType::Int,
      .metavar = "N",
      .help =
          "read and check on N threads (default: the number of cores; 1: a single "
          "thread); the results are the same for every N",
      .min_int = 1,
      .max_int = MAX_JOBS,
  };
}

unsigned jobs_of(const ParsedArgs& args) {
  if (!args.has(JOBS_OPTION))
    return available_cores();
  return static_cast<unsigned>(std::clamp(args.get_int(JOBS_OPTION), 1LL, MAX_JOBS));
}

void parallel_for(std::size_t count,
                  unsigned jobs,
                  const std::function<void(std::size_t)>& piece) {
  // No more threads than pieces; a count of 0 gives 0 threads and falls through the plain loop
  // without a call.
  const std::size_t threads = std::min<std::size_t>(std::max(jobs, 1U), count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) piece(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  // The lowest-numbered failed piece so far (`count` while none failed): pieces after
  // it need not run, pieces before it must, as they could fail first.
  std::atomic<std::size_t> first_failed{count};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  const auto work = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      // Numbers are handed out in rising order, so once one lies past the failed piece, later ones
      // would too. A stale first_failed only costs an extra piece.
      if (i >= count || i > first_failed.load(std::memory_order_relaxed))
        return;
      try {
        piece(i);
      } catch (...) {
        const std::lock_guard lock(failure_mutex);
        // If piece 5 fails and then piece 3, the exception of 3 replaces that of 5, as a serial
        // run would have met it first.
        if (i < first_failed.load(std::memory_order_relaxed)) {
          first_failed.store(i, std::memory_order_relaxed);
          failure = std::current_exception();
        }
      }
    }
  };
  {
    // Leaving this block joins the helpers, so `failure` can be read below without the mutex.
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    try {
      for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No further thread to be had: the pieces run on those started.
    }
    work();
  }
  if (failure)
    std::rethrow_exception(failure);
}

SideTask::SideTask(unsigned jobs, const std::function<void()>& work) {
  if (jobs >= 2) {
    try {
      future_ = std::async(std::launch::async, work);
      return;
    } catch (const std::system_error&) {
      // No thread to be had: the work runs here.
    }
  }
  try {
    work();
  } catch (...) {
    error_ = std::current_exception();
  }
}

void SideTask::wait() {
  if (future_.valid())
    future_.get();
  // Both get() and the exchange use up the stored result, so a second wait() returns at once.
  if (error_)
    std::rethrow_exception(std::exchange(error_, nullptr));
}

std::vector<std::string_view> split_at_boundaries(std::string_view text,
                                                  std::size_t max_pieces,
                                                  std::size_t min_piece_bytes,
                                                  char boundary) {
  std::vector<std::string_view> pieces;
  if (text.empty())
    return pieces;
  const std::size_t wanted = std::max<std::size_t>(max_pieces, 1);
  const std::size_t share =
      std::max({(text.size() + wanted - 1) / wanted, min_piece_bytes, std::size_t{1}});
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.size();
    if (pieces.size() + 1 < wanted && text.size() - begin > share) {
      // Starts at the last byte of the share, so a piece has at least `share` bytes, except
      // perhaps the last. With "ab;cd;ef;g", 3 pieces and a minimum of 1, the share is 4: the
      // search from 3 finds 5, giving "ab;cd;" and then "ef;g".
      const std::size_t cut = text.find(boundary, begin + share - 1);
      if (cut != std::string_view::npos)
        end = cut + 1;
    }
    pieces.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  return pieces;
}

}  // namespace tavrin
