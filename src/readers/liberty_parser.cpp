/*
 * Turns Liberty text into a Library and a Library into port-only modules. Text loses its comments
 * first, then the reader chosen by the syntax feeds a LibertyBuilder, whose finish() gives the
 * result. LibertyReadAhead runs the same path for several files on one thread, which fills one
 * result or failure slot per path; take() waits for that thread before it touches a slot.
 */
#include "readers/liberty_parser.h"

#include <exception>
#include <future>
#include <optional>
#include <system_error>
#include <utility>

#include "readers/liberty_builder.h"
#include "readers/liberty_readers.h"
#include "readers/read_file.h"
#include "readers/text_cursor.h"

namespace tavrin {

std::string strip_liberty_comments(std::string_view text) {
  std::string out(text);
  strip_comments_in_place(out, false);
  return out;
}

Library parse_liberty_text(std::string_view raw, std::string_view path, Syntax syntax) {
  // The readers hand the builder views into this copy, so it has to live until the last cell is
  // ended.
  const std::string text = strip_liberty_comments(raw);
  LibertyBuilder builder(path);
  if (syntax == Syntax::full) {
    detail::read_liberty_full(text, path, builder);
  } else {
    detail::read_liberty_subset(text, path, builder);
  }
  return builder.finish();
}

Library parse_liberty_file(const std::string& path, Syntax syntax) {
  return parse_liberty_text(read_file(path), path, syntax);
}

struct LibertyReadAhead::State {
  std::vector<std::string> paths{};
  Syntax syntax = Syntax::subset;
  std::vector<std::optional<Library>> libraries{};
  std::vector<std::exception_ptr> failures{};
  std::future<void> done{};  // last: destroyed first, it waits for the reading thread
};

LibertyReadAhead::LibertyReadAhead(std::span<const std::string> paths,
                                   Syntax syntax,
                                   unsigned jobs)
    : paths_(paths.begin(), paths.end()), syntax_(syntax), handed_over_(paths.size()) {
  if (jobs < 2 || paths.empty())
    return;
  // The thread keeps a plain pointer to the State, which stays right when the unique_ptr moves
  // into the member below.
  auto state = std::make_unique<State>();
  state->paths = paths_;
  state->syntax = syntax;
  // Both vectors get their full size before the thread starts, so no slot moves while it writes.
  state->libraries.resize(paths.size());
  state->failures.resize(paths.size());
  try {
    state->done = std::async(std::launch::async, [s = state.get()] {
      for (std::size_t i = 0; i < s->paths.size(); ++i) {
        // A failure is stored at its own index and the loop goes on, so one bad file does not cost
        // the others.
        try {
          s->libraries[i].emplace(parse_liberty_file(s->paths[i], s->syntax));
        } catch (...) {
          s->failures[i] = std::current_exception();
        }
      }
    });
  } catch (const std::system_error&) {
    // state_ is still null here, which sends take() to the direct read.
    return;  // no thread to be had: each library is read when it is taken
  }
  state_ = std::move(state);
}

LibertyReadAhead::~LibertyReadAhead() = default;

Library LibertyReadAhead::take(std::size_t index) {
  if (state_ == nullptr || handed_over_.at(index))
    return parse_liberty_file(paths_.at(index), syntax_);
  // Marked before a stored failure is rethrown, so a second take after a failure also reads the
  // file again.
  handed_over_[index] = true;
  // Waits for the whole list, not just this index. Unlike get(), wait() can be repeated on the
  // same future.
  state_->done.wait();
  if (state_->failures[index])
    std::rethrow_exception(state_->failures[index]);
  return std::move(*state_->libraries[index]);
}

OrderedMap<std::string_view, NetlistModel> liberty_cells_to_modules(const Library& lib) {
  static constexpr std::string_view DIRECTIONS[] = {"input", "output", "inout"};
  OrderedMap<std::string_view, NetlistModel> modules;
  modules.reserve(lib.cells.size());
  for (const auto& [name, cell] : lib.cells) {
    NetlistModel model{.module_name = name};
    for (const auto& [pin_name, pin] : cell.pins) {
      // A pin without a direction gives no port, nor does one whose direction matches none of the
      // three words exactly, such as "Input".
      if (!pin.direction)
        continue;
      for (std::string_view dir : DIRECTIONS) {
        if (*pin.direction == dir) {
          model.ports.insert_or_assign(
              pin_name, Port{.name = pin_name, .direction = dir, .width = pin.width});
        }
      }
    }
    modules.insert_or_assign(name, std::move(model));
  }
  return modules;
}

}  // namespace tavrin
