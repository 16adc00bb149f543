#include "console/console_core.h"

#include <tcl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "common/tcl_list.h"

namespace tavrin::console {

// A registered command: the console it prints through and its handler.
struct RegisteredCommand {
  const ConsoleCore* console = nullptr;
  CommandFn fn{};
};

namespace {

// Characters that end a word when Tab looks back from the cursor.
constexpr std::string_view WORD_BREAKS = " \t[]{}$";
// Characters that may stand before a first word.
constexpr std::string_view FIRST_WORD_LEAD = " \t[]{}";

std::string_view obj_text(Tcl_Obj* obj) {
  int length = 0;
  const char* text = Tcl_GetStringFromObj(obj, &length);
  return {text, static_cast<std::size_t>(length)};
}

Tcl_Obj* new_text_obj(std::string_view text) {
  return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
}

// The error guard: runs the handler, turns any failure into an "Error:" line and an
// empty result, so a failing design command never raises a Tcl error.
int guarded_command(ClientData client_data,
                    Tcl_Interp* interp,
                    int objc,
                    Tcl_Obj* const objv[]) {
  const auto& command = *static_cast<const RegisteredCommand*>(client_data);
  std::string result;
  std::optional<std::string> failure;
  try {
    std::vector<std::string_view> args;
    args.reserve(objc > 1 ? static_cast<std::size_t>(objc - 1) : 0);
    for (int i = 1; i < objc; ++i) {
      args.push_back(obj_text(objv[i]));
    }
    result = command.fn(args);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unexpected failure";
  }
  if (failure) {
    result.clear();
    // Nothing may propagate through Tcl's C frames, not even a failing output sink.
    try {
      command.console->print("Error: " + *failure + "\n", OutputTag::err);
    } catch (...) {
    }
  }
  Tcl_SetObjResult(interp, new_text_obj(result));
  return TCL_OK;
}

// The byte length of the longest common prefix of `a` and `b`, shortened so that it
// never ends inside a UTF-8 character.
std::size_t common_prefix_length(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) {
    ++n;
  }
  while (n > 0 && n < a.size() && (static_cast<unsigned char>(a[n]) & 0xc0) == 0x80) {
    --n;
  }
  return n;
}

}  // namespace

void init_tcl_library(const char* argv0) {
  static std::once_flag once;
  std::call_once(once, [argv0] { Tcl_FindExecutable(argv0); });
}

std::vector<std::string> split_list_arg(std::string_view arg) {
  std::vector<std::string> items;
  const std::string text(arg);
  int count = 0;
  const char** elements = nullptr;
  if (Tcl_SplitList(nullptr, text.c_str(), &count, &elements) != TCL_OK) {
    items.emplace_back(arg);
    return items;
  }
  items.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    items.emplace_back(elements[i]);
  }
  Tcl_Free(reinterpret_cast<char*>(elements));
  return items;
}

std::vector<std::string> split_maybe_list(Args args) {
  if (args.size() == 1) {
    return split_list_arg(args.front());
  }
  return {args.begin(), args.end()};
}

ConsoleCore::ConsoleCore(std::vector<HelpEntry> help_table, OutputSink sink)
    : help_table_(std::move(help_table)), sink_(std::move(sink)) {
  interp_ = Tcl_CreateInterp();
  // The script library adds the commands defined in Tcl itself (clock, parray, ...);
  // without it the core commands still work, so a missing library is no failure.
  if (Tcl_Init(interp_) != TCL_OK) {
    Tcl_ResetResult(interp_);
  }
  register_command("help", [this](Args args) { return help(args); });
  register_command("puts", [this](Args args) {
    bool newline = true;
    if (!args.empty() && args.front() == "-nonewline") {
      newline = false;
      args = args.subspan(1);
    }
    std::string text;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i != 0) {
        text += ' ';
      }
      text += args[i];
    }
    if (newline) {
      text += '\n';
    }
    print(text);
    return std::string();
  });
}

ConsoleCore::~ConsoleCore() {
  if (interp_ != nullptr) {
    Tcl_DeleteInterp(interp_);
  }
}

void ConsoleCore::register_command(std::string_view name, CommandFn fn) {
  auto command = std::make_unique<RegisteredCommand>();
  command->console = this;
  command->fn = std::move(fn);
  const std::string tcl_name(name);
  Tcl_CreateObjCommand(interp_, tcl_name.c_str(), &guarded_command, command.get(),
                       nullptr);
  commands_.push_back(std::move(command));
}

void ConsoleCore::set_name_pool(std::function<std::vector<std::string>()> pool) {
  name_pool_ = std::move(pool);
}

void ConsoleCore::print(std::string_view text, OutputTag tag) const {
  if (sink_) {
    sink_(text, tag);
  }
}

void ConsoleCore::execute(std::string_view line) {
  const std::string text(strip_white_space(line));
  if (text.empty()) {
    return;
  }
  print("tcl> " + text + "\n", OutputTag::cmd);
  if (history_.empty() || history_.back() != text) {
    history_.push_back(text);
  }
  hist_idx_ = history_.size();
  const int code =
      Tcl_EvalEx(interp_, text.data(), static_cast<int>(text.size()), TCL_EVAL_GLOBAL);
  if (code != TCL_OK) {
    print("Error: " + std::string(obj_text(Tcl_GetObjResult(interp_))) + "\n",
          OutputTag::err);
    return;
  }
  // Copy before echoing: printing may run code that changes the interpreter's result.
  const std::string result(obj_text(Tcl_GetObjResult(interp_)));
  if (!result.empty()) {
    echo_result(result);
  }
}

void ConsoleCore::echo_result(std::string_view result) const {
  if (result.find('\n') == std::string_view::npos) {
    const std::vector<std::string_view> items = tcl_list_split(result);
    if (items.size() > WRAP_AS_LINES_ABOVE) {
      print("(" + std::to_string(items.size()) + " items)\n", OutputTag::info);
      const std::size_t shown = std::min(items.size(), MAX_ECHO_LINES);
      std::size_t size = 0;
      for (std::size_t i = 0; i < shown; ++i) {
        size += items[i].size() + 1;
      }
      std::string lines;
      lines.reserve(size);
      for (std::size_t i = 0; i < shown; ++i) {
        lines += items[i];
        lines += '\n';
      }
      print(lines);
      if (items.size() > MAX_ECHO_LINES) {
        print("... and " + std::to_string(items.size() - MAX_ECHO_LINES) +
                  " more (not shown here -- the full list is still what "
                  "[foreach]/[llength]/a captured variable sees)\n",
              OutputTag::info);
      }
      return;
    }
  }
  std::string text(result);
  text += '\n';
  print(text);
}

std::optional<EntryEdit> ConsoleCore::history_up() {
  if (history_.empty()) {
    return std::nullopt;
  }
  hist_idx_ = hist_idx_ == 0 ? 0 : hist_idx_ - 1;
  const std::string& entry = history_[hist_idx_];
  return EntryEdit{.text = entry, .cursor = entry.size()};
}

EntryEdit ConsoleCore::history_down() {
  if (hist_idx_ + 1 < history_.size()) {
    ++hist_idx_;
    const std::string& entry = history_[hist_idx_];
    return EntryEdit{.text = entry, .cursor = entry.size()};
  }
  hist_idx_ = history_.size();
  return EntryEdit{};
}

std::optional<EntryEdit> ConsoleCore::complete(std::string_view text,
                                               std::size_t cursor) const {
  cursor = std::min(cursor, text.size());
  const std::string_view head = text.substr(0, cursor);
  const std::string_view tail = text.substr(cursor);
  std::size_t start = cursor;
  while (start > 0 && WORD_BREAKS.find(head[start - 1]) == std::string_view::npos) {
    --start;
  }
  const std::string_view prefix = head.substr(start);
  if (prefix.empty()) {
    return std::nullopt;
  }
  const bool first_word =
      head.substr(0, start).find_first_not_of(FIRST_WORD_LEAD) == std::string_view::npos;

  std::vector<std::string> pool = command_names();
  if (!first_word && name_pool_) {
    std::vector<std::string> names = name_pool_();
    pool.insert(pool.end(), std::make_move_iterator(names.begin()),
                std::make_move_iterator(names.end()));
  }
  std::vector<std::string_view> matches;
  for (const std::string& name : pool) {
    if (name.starts_with(prefix)) {
      matches.push_back(name);
    }
  }
  if (matches.empty()) {
    return std::nullopt;
  }
  std::sort(matches.begin(), matches.end());
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());

  std::string_view completion = matches.front();
  if (matches.size() > 1) {
    completion =
        matches.front().substr(0, common_prefix_length(matches.front(), matches.back()));
    if (completion == prefix) {
      std::string listing;
      for (std::size_t i = 0; i < matches.size(); ++i) {
        if (i != 0) {
          listing += "  ";
        }
        listing += matches[i];
      }
      listing += '\n';
      print(listing, OutputTag::info);
      return std::nullopt;
    }
  }
  EntryEdit edit;
  edit.text.reserve(start + completion.size() + tail.size());
  edit.text.append(head.substr(0, start));
  edit.text.append(completion);
  edit.cursor = edit.text.size();
  edit.text.append(tail);
  return edit;
}

std::string ConsoleCore::help(Args args) const {
  if (!args.empty()) {
    for (const HelpEntry& entry : help_table_) {
      if (entry.name == args.front()) {
        return std::string(entry.text);
      }
    }
    return "no such command: " + std::string(args.front());
  }
  std::vector<HelpEntry> sorted = help_table_;
  std::sort(sorted.begin(), sorted.end(),
            [](const HelpEntry& a, const HelpEntry& b) { return a.name < b.name; });
  std::string text;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i != 0) {
      text += '\n';
    }
    text += sorted[i].text;
  }
  return text;
}

std::vector<std::string> ConsoleCore::command_names() const {
  std::vector<std::string> names;
  names.reserve(help_table_.size());
  for (const HelpEntry& entry : help_table_) {
    names.emplace_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tavrin::console
