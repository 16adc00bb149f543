#include "console/console_core.h"

#include <tcl.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

#include "common/tcl_list.h"

namespace tavrin::console {

// A registered command: the console it prints through and its handler.
struct RegisteredCommand {
  const ConsoleCore* console = nullptr;
  CommandFn fn{};
};

// The child interpreters of a console (at any depth), each listed from its hardening to
// its deletion; `on_new` is told of each new one.
struct ChildInterps {
  std::vector<Tcl_Interp*> list{};
  std::function<void(Tcl_Interp*)> on_new{};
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

// Fails the running command with `message` as Tcl's error message.
int fail_with(Tcl_Interp* interp, std::string_view message) {
  Tcl_SetObjResult(interp, new_text_obj(message));
  return TCL_ERROR;
}

// `exit`: a Tcl error instead of ending the process that owns the window.
int exit_refused(ClientData, Tcl_Interp* interp, int, Tcl_Obj* const[]) {
  return fail_with(interp, EXIT_REFUSED_MESSAGE);
}

// The standard input channel of console interpreters: every read fails at once with
// STDIN_REFUSED_MESSAGE (as the Tcl error of `gets`, `read`, ...), and it has no OS
// handle, so a child started by `exec` gets no standard input to wait on either.
struct RefusedInput {
  Tcl_Channel channel = nullptr;
};

int refused_close(ClientData, Tcl_Interp*) { return 0; }

int refused_input(ClientData data, char*, int, int* error_code) {
  // The bypass message is a list: return options (none here), then the message.
  Tcl_Obj* message = new_text_obj(STDIN_REFUSED_MESSAGE);
  Tcl_SetChannelError(static_cast<RefusedInput*>(data)->channel,
                      Tcl_NewListObj(1, &message));
  *error_code = EINVAL;
  return -1;
}

int refused_output(ClientData, const char*, int, int* error_code) {
  *error_code = EINVAL;
  return -1;
}

void refused_watch(ClientData, int) {}

int refused_handle(ClientData, int, ClientData*) { return TCL_ERROR; }

const Tcl_ChannelType REFUSED_INPUT_TYPE = {
    "console_stdin", TCL_CHANNEL_VERSION_5,
    &refused_close,  &refused_input,
    &refused_output, nullptr,
    nullptr,         nullptr,
    &refused_watch,  &refused_handle,
    nullptr,         nullptr,
    nullptr,         nullptr,
    nullptr,         nullptr,
    nullptr,
};

// Makes the refusing channel this thread's standard input, once per thread; the
// interpreters created afterwards register it as their "stdin". Two references of its
// own keep Tcl from ever closing it when interpreters are deleted.
void install_refused_stdin() {
  thread_local RefusedInput data;
  Tcl_Channel& refused = data.channel;
  if (refused != nullptr && Tcl_GetStdChannel(TCL_STDIN) == refused) {
    return;
  }
  if (refused == nullptr) {
    refused = Tcl_CreateChannel(&REFUSED_INPUT_TYPE, "stdin", &data, TCL_READABLE);
    Tcl_RegisterChannel(nullptr, refused);
    Tcl_RegisterChannel(nullptr, refused);
  }
  Tcl_SetStdChannel(refused, TCL_STDIN);
}

constexpr const char* HARDENED_KEY = "tavrin::console_hardened";
constexpr const char* CHILDREN_KEY = "tavrin::console_children";

// Lists a new child interpreter with the console that owns its root interpreter.
void adopt_child(Tcl_Interp* child) {
  Tcl_Interp* root = child;
  while (Tcl_Interp* parent = Tcl_GetMaster(root)) {
    root = parent;
  }
  auto* children =
      static_cast<ChildInterps*>(Tcl_GetAssocData(root, CHILDREN_KEY, nullptr));
  if (children == nullptr || root == child) {
    return;
  }
  children->list.push_back(child);
  Tcl_CallWhenDeleted(
      child,
      [](ClientData data, Tcl_Interp* gone) {
        std::vector<Tcl_Interp*>& list = static_cast<ChildInterps*>(data)->list;
        list.erase(std::remove(list.begin(), list.end(), gone), list.end());
      },
      children);
  if (children->on_new) {
    children->on_new(child);
  }
}

// The `interp` command an interpreter had before the console wrapped it.
struct InterpCommand {
  Tcl_ObjCmdProc* proc = nullptr;
  ClientData client_data = nullptr;
};

void harden_interp(Tcl_Interp* interp);

// Hardens every child of `interp` that is not hardened yet, leaving the result alone.
void harden_children(Tcl_Interp* interp, const InterpCommand& original) {
  Tcl_Obj* saved = Tcl_GetObjResult(interp);
  Tcl_IncrRefCount(saved);
  Tcl_Obj* words[] = {Tcl_NewStringObj("interp", -1), Tcl_NewStringObj("children", -1)};
  for (Tcl_Obj* word : words) {
    Tcl_IncrRefCount(word);
  }
  if (original.proc(original.client_data, interp, 2, words) == TCL_OK) {
    Tcl_Obj* names = Tcl_GetObjResult(interp);
    Tcl_IncrRefCount(names);
    int count = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(nullptr, names, &count, &items) == TCL_OK) {
      for (int i = 0; i < count; ++i) {
        if (Tcl_Interp* child = Tcl_GetChild(interp, Tcl_GetString(items[i]))) {
          harden_interp(child);
        }
      }
    }
    Tcl_DecrRefCount(names);
  }
  for (Tcl_Obj* word : words) {
    Tcl_DecrRefCount(word);
  }
  Tcl_SetObjResult(interp, saved);
  Tcl_DecrRefCount(saved);
}

// `interp`: the original command, then the new children are hardened as well, so that
// `interp create c; c eval exit` is refused too.
int interp_wrapped(ClientData client_data,
                   Tcl_Interp* interp,
                   int objc,
                   Tcl_Obj* const objv[]) {
  const auto& original = *static_cast<const InterpCommand*>(client_data);
  const int code = original.proc(original.client_data, interp, objc, objv);
  if (code == TCL_OK) {
    harden_children(interp, original);
  }
  return code;
}

// Replaces `exit` (also a hidden one, which a safe interpreter's parent could invoke)
// and wraps `interp`; does nothing for an interpreter hardened before.
void harden_interp(Tcl_Interp* interp) {
  if (Tcl_GetAssocData(interp, HARDENED_KEY, nullptr) != nullptr) {
    return;
  }
  Tcl_SetAssocData(interp, HARDENED_KEY, nullptr, interp);
  adopt_child(interp);
  if (Tcl_ExposeCommand(interp, "exit", "exit") != TCL_OK) {
    Tcl_ResetResult(interp);
  }
  Tcl_CreateObjCommand(interp, "exit", &exit_refused, nullptr, nullptr);
  Tcl_CmdInfo info;
  if (Tcl_GetCommandInfo(interp, "interp", &info) != 0 && info.objProc != nullptr &&
      info.objProc != &interp_wrapped) {
    auto* original =
        new InterpCommand{.proc = info.objProc, .client_data = info.objClientData};
    Tcl_CreateObjCommand(
        interp, "interp", &interp_wrapped, original,
        [](ClientData data) { delete static_cast<InterpCommand*>(data); });
  }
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

namespace {

PanicReporter& reporter_slot() {
  static PanicReporter reporter;
  return reporter;
}

// Tcl's panic procedure: says what happened, lets the window show it, and ends the
// process (Tcl's state is gone; returning would make Tcl abort anyway).
[[noreturn]] void on_tcl_panic(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::fprintf(stderr, "tavrin: Tcl cannot go on: %s\n", message);
  std::fflush(stderr);
  try {
    if (const PanicReporter& reporter = reporter_slot()) {
      reporter(message);
    }
  } catch (...) {
    // The report failed as well: standard error holds the message.
  }
  std::abort();
}

}  // namespace

void set_panic_reporter(PanicReporter reporter) { reporter_slot() = std::move(reporter); }

const PanicReporter& panic_reporter() { return reporter_slot(); }

void init_tcl_library(const char* argv0) {
  static std::once_flag once;
  std::call_once(once, [argv0] {
    Tcl_SetPanicProc(&on_tcl_panic);
    Tcl_FindExecutable(argv0);
  });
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
  install_refused_stdin();
  interp_ = Tcl_CreateInterp();
  children_ = std::make_unique<ChildInterps>();
  children_->on_new = [this](Tcl_Interp* child) {
    if (running_ && interrupt_poll_) {
      limit(child);
    }
  };
  Tcl_SetAssocData(interp_, CHILDREN_KEY, nullptr, children_.get());
  harden_interp(interp_);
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
  completion_names_.reset();
}

void ConsoleCore::name_pool_changed() { completion_names_.reset(); }

const std::vector<std::string>& ConsoleCore::completion_names() const {
  if (!completion_names_) {
    std::vector<std::string> names;
    if (name_pool_) {
      names = name_pool_();
    }
    if (!std::is_sorted(names.begin(), names.end())) {  // pools usually come sorted
      std::sort(names.begin(), names.end());
    }
    names.erase(std::unique(names.begin(), names.end()), names.end());
    completion_names_ = std::move(names);
  }
  return *completion_names_;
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
  const int code = evaluate_interruptible(text);
  if (interrupted_) {
    interrupted_ = false;
    Tcl_ResetResult(interp_);
    print(std::string(INTERRUPTED_MESSAGE) + "\n", OutputTag::err);
    return;
  }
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

void ConsoleCore::set_interrupt_poll(std::function<bool()> poll) {
  interrupt_poll_ = std::move(poll);
}

namespace {

// The time INTERRUPT_POLL_MS from now, as Tcl's limits take it.
Tcl_Time poll_deadline() {
  Tcl_Time time;
  Tcl_GetTime(&time);
  time.usec += static_cast<long>(INTERRUPT_POLL_MS) * 1000;
  time.sec += time.usec / 1000000;
  time.usec %= 1000000;
  return time;
}

}  // namespace

void ConsoleCore::on_time_limit(void* client_data, Tcl_Interp* interp) {
  auto& core = *static_cast<ConsoleCore*>(client_data);
  if (!core.interrupted_) {
    try {
      core.interrupted_ = core.interrupt_poll_ && core.interrupt_poll_();
    } catch (...) {
      core.interrupted_ = true;
    }
  }
  if (!core.interrupted_) {
    Tcl_Time deadline = poll_deadline();
    Tcl_LimitSetTime(interp, &deadline);
  }
}

void ConsoleCore::limit(Tcl_Interp* interp) {
  Tcl_Time deadline = poll_deadline();
  Tcl_LimitSetTime(interp, &deadline);
  Tcl_LimitSetGranularity(interp, TCL_LIMIT_TIME, 1);
  Tcl_LimitAddHandler(interp, TCL_LIMIT_TIME, &ConsoleCore::on_time_limit, this, nullptr);
  Tcl_LimitTypeSet(interp, TCL_LIMIT_TIME);
}

void ConsoleCore::unlimit(Tcl_Interp* interp, void* core) {
  Tcl_LimitRemoveHandler(interp, TCL_LIMIT_TIME, &ConsoleCore::on_time_limit, core);
  Tcl_LimitTypeReset(interp, TCL_LIMIT_TIME);
}

int ConsoleCore::evaluate_interruptible(std::string_view text) {
  running_ = true;
  interrupted_ = false;
  const bool limited = static_cast<bool>(interrupt_poll_);
  if (limited) {
    limit(interp_);
    for (Tcl_Interp* child : children_->list) {
      limit(child);
    }
  }
  const int code =
      Tcl_EvalEx(interp_, text.data(), static_cast<int>(text.size()), TCL_EVAL_GLOBAL);
  if (limited) {
    unlimit(interp_, this);
    for (Tcl_Interp* child : children_->list) {
      unlimit(child, this);
    }
  }
  running_ = false;
  return code;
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

  // Matches among the command names and, after the first word, the design names: both
  // sorted, so the design names that start with the prefix are one range of the kept
  // pool, found without copying it.
  const std::vector<std::string> commands = command_names();
  std::vector<std::string_view> command_matches;
  for (const std::string& name : commands) {
    if (name.starts_with(prefix)) {
      command_matches.push_back(name);
    }
  }
  std::vector<std::string_view> matches;
  if (!first_word) {
    const std::vector<std::string>& names = completion_names();
    auto it = std::lower_bound(names.begin(), names.end(), prefix,
                               [](const std::string& name, std::string_view p) {
                                 return std::string_view(name) < p;
                               });
    std::vector<std::string_view> name_matches;
    for (; it != names.end() && it->starts_with(prefix); ++it) {
      name_matches.push_back(*it);
    }
    matches.reserve(command_matches.size() + name_matches.size());
    std::merge(command_matches.begin(), command_matches.end(), name_matches.begin(),
               name_matches.end(), std::back_inserter(matches));
    matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  } else {
    matches = std::move(command_matches);
  }
  if (matches.empty()) {
    return std::nullopt;
  }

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
