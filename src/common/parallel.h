#pragma once

// Work spread over threads with one result whatever the thread count: pieces are
// numbered, their results come back in piece order, and a failure is the one the
// single-threaded run would meet first. The tools' --jobs option says how many threads.

#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/cli_options.h"

namespace tavrin {

// The largest --jobs value accepted.
inline constexpr long long MAX_JOBS = 1024;

// The cores this process may run on (its CPU affinity, so `taskset` is followed);
// at least 1.
unsigned available_cores();

// The --jobs option of the reading tools: "--jobs N", 1 to MAX_JOBS threads; absent,
// the number of cores.
OptionSpec jobs_option();

// The thread count chosen by the --jobs option in `args` (available_cores() when absent).
unsigned jobs_of(const ParsedArgs& args);

// Runs `piece(i)` for every i in [0, count) on up to `jobs` threads, the calling thread
// being one of them (with `jobs` 1, or one piece, no thread is started; when no more
// threads can be had, those started run every piece). Pieces are taken
// in increasing order as threads become free. When pieces throw, the exception of the
// lowest-numbered one is rethrown once every piece before it has run; pieces after it may
// or may not have run.
void parallel_for(std::size_t count,
                  unsigned jobs,
                  const std::function<void(std::size_t)>& piece);

// parallel_for that collects what each piece returns, in piece order.
template <typename Piece>
auto parallel_map(std::size_t count, unsigned jobs, Piece&& piece)
    -> std::vector<std::invoke_result_t<Piece&, std::size_t>> {
  using Result = std::invoke_result_t<Piece&, std::size_t>;
  std::vector<std::optional<Result>> slots(count);
  parallel_for(count, jobs, [&](std::size_t i) { slots[i].emplace(piece(i)); });
  std::vector<Result> results;
  results.reserve(count);
  for (std::optional<Result>& slot : slots) results.push_back(std::move(*slot));
  return results;
}

// Work started beside the calling thread: on a thread of its own when `jobs` is 2 or
// more (and a thread can be had), otherwise on the calling thread before the constructor
// returns. wait() waits for the work to end and rethrows what it threw; the destructor
// waits too, dropping the exception. An empty task (default-constructed) has nothing to
// wait for.
class SideTask {
 public:
  SideTask() = default;
  SideTask(unsigned jobs, const std::function<void()>& work);
  SideTask(SideTask&&) = default;
  SideTask& operator=(SideTask&&) = default;
  ~SideTask() = default;

  void wait();

 private:
  std::future<void> future_{};  // a std::async future: its destructor waits
  std::exception_ptr error_{};  // what the work threw when run in place
};

// `text` cut into at most `max_pieces` consecutive pieces of about equal size, each but
// the last ending just after a `boundary` character, none empty, together `text` exactly
// (no piece for an empty text). A piece grows past its share to reach the next boundary;
// pieces are not made smaller than `min_piece_bytes` (the last may be).
std::vector<std::string_view> split_at_boundaries(std::string_view text,
                                                  std::size_t max_pieces,
                                                  std::size_t min_piece_bytes = 1,
                                                  char boundary = '\n');

}  // namespace tavrin
