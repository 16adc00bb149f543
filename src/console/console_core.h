#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct Tcl_Interp;

namespace tavrin::console {

// The headless engine shared by both design consoles: a private Tcl 8.6 interpreter
// with the design commands registered in it, line execution with its echo, history
// recall, Tab completion and `help`. A widget only renders the output pieces and
// forwards keys; everything here runs on the thread that built the console.

// Colour tag of a piece of console output; `plain` keeps the text colour.
enum class OutputTag { plain, cmd, err, info };

// Receives every piece of output, in the order it is printed.
using OutputSink = std::function<void(std::string_view text, OutputTag tag)>;

// A design command's failure: the error guard shows what() as "Error: {message}".
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Tells Tcl where the running executable is, so that interpreters find their script
// library, and installs the panic handler (below). Must run before the first console is
// built; later calls do nothing.
void init_tcl_library(const char* argv0);

// A Tcl panic (a value grown past Tcl's 2 GiB limit, Tcl out of memory) cannot be
// recovered from: the process writes "tavrin: Tcl cannot go on: {message}" to standard
// error, shows it through the panic reporter when one is set (the window's crash
// guard), and then aborts.
using PanicReporter = std::function<void(const std::string& message)>;
void set_panic_reporter(PanicReporter reporter);
const PanicReporter& panic_reporter();

// The failure a Tcl panic is reported as (its type name is the report's kind).
class TclPanic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Arguments of a design command after Tcl substitution, without the command name.
using Args = std::span<const std::string_view>;

// A design command: takes its arguments, returns its result text, throws to fail.
using CommandFn = std::function<std::string(Args)>;

// One line of a console's help table: a command name and its one-line help text.
struct HelpEntry {
  std::string_view name{};
  std::string_view text{};
};

// New contents of the entry field after Up, Down or Tab: the text and the insertion
// cursor as a byte offset into it.
struct EntryEdit {
  std::string text{};
  std::size_t cursor = 0;

  bool operator==(const EntryEdit&) const = default;
};

// Tcl's error message when `exit` is typed in a console: the console belongs to the
// window, so it never ends the application.
inline constexpr std::string_view EXIT_REFUSED_MESSAGE =
    "exit is not available in the console -- close the window to quit";

// Tcl's error message when a script reads standard input (`gets stdin`, `read stdin`):
// a window has no terminal to wait on, so the read fails at once.
inline constexpr std::string_view STDIN_REFUSED_MESSAGE =
    "standard input is not available in the console -- read from a file instead";

// What a line that was stopped (Esc or Ctrl+C) prints, with tag err.
inline constexpr std::string_view INTERRUPTED_MESSAGE = "interrupted";
// While a line runs, the interrupt poll is asked about this often (milliseconds).
inline constexpr int INTERRUPT_POLL_MS = 50;

// A flat result of more items than this is shown one item per line.
inline constexpr std::size_t WRAP_AS_LINES_ABOVE = 40;
// At most this many items of such a result are shown.
inline constexpr std::size_t MAX_ECHO_LINES = 2000;

// Reads one design-command argument as a Tcl list with Tcl's own list parser (braces,
// double quotes, backslash escapes); an argument that is not a well-formed list is the
// single element.
std::vector<std::string> split_list_arg(std::string_view arg);

// The objects of a command: exactly one argument is read as a list (split_list_arg);
// no argument or several are the elements themselves.
std::vector<std::string> split_maybe_list(Args args);

struct RegisteredCommand;
struct ChildInterps;

// The console engine: owns one Tcl interpreter (deleted with the console).
class ConsoleCore {
 public:
  // Creates the interpreter, registers `help` over `help_table` and the `puts`
  // replacement, and makes `exit` and reading standard input fail with a Tcl error
  // (EXIT_REFUSED_MESSAGE, STDIN_REFUSED_MESSAGE), also in child interpreters made
  // with `interp create`. `help_table` names the design commands (in any order); the
  // texts must outlive the console. Output goes to `sink`.
  ConsoleCore(std::vector<HelpEntry> help_table, OutputSink sink);
  ~ConsoleCore();
  ConsoleCore(const ConsoleCore&) = delete;
  ConsoleCore& operator=(const ConsoleCore&) = delete;

  // Registers a design command under `name`, wrapped in the error guard: a failure
  // prints "Error: {message}\n" with tag err and gives an empty, successful result.
  void register_command(std::string_view name, CommandFn fn);

  // Supplies the design names offered by Tab completion after the first word. The
  // names are fetched and sorted once, at the first Tab that needs them, and kept until
  // name_pool_changed().
  void set_name_pool(std::function<std::vector<std::string>()> pool);

  // Drops the kept completion names; the console's owner calls it whenever the design
  // data behind the name pool is replaced.
  void name_pool_changed();

  // The sorted, distinct names of the name pool that Tab completion offers, fetched
  // once after each change and kept: for "Did you mean" hints, so that a failed
  // command does not fetch and sort the whole pool again.
  const std::vector<std::string>& kept_names() const { return completion_names(); }

  // Appends a piece of output.
  void print(std::string_view text, OutputTag tag = OutputTag::plain) const;

  // Executes a line as typed: trims it, echoes "tcl> {line}" with tag cmd, records it
  // in the history (not twice in a row), evaluates it and shows its result or Tcl's
  // error. A blank line does nothing. The caller clears the entry field.
  void execute(std::string_view line);

  // Asked about every INTERRUPT_POLL_MS while a line runs (between its Tcl commands, and
  // during `after` and `vwait`): true stops the line, which then prints
  // "interrupted" (tag err) instead of a result; the interpreter stays usable. A poll
  // that throws stops the line too. Uses Tcl's time limit of the interpreter.
  void set_interrupt_poll(std::function<bool()> poll);

  // True while execute() evaluates a line.
  bool running() const { return running_; }

  // Shows a non-empty result: one line, or one item per line with a count line when it
  // is a flat list of more than WRAP_AS_LINES_ABOVE items (at most MAX_ECHO_LINES).
  void echo_result(std::string_view result) const;

  // Up: the previous history entry with the cursor at its end; nullopt (entry left as
  // it is) when the history is empty.
  std::optional<EntryEdit> history_up();

  // Down: the next history entry, or the empty line after the newest one.
  EntryEdit history_down();

  // Tab at `cursor` (a byte offset) in `text`: the completed entry, or nullopt when the
  // entry stays as it is (a list of several matches may have been printed).
  std::optional<EntryEdit> complete(std::string_view text, std::size_t cursor) const;

  // The `help` command: every help text ordered by name, or one command's text.
  std::string help(Args args) const;

  // The command names of the help table, sorted.
  std::vector<std::string> command_names() const;

  const std::vector<std::string>& history() const { return history_; }
  std::size_t hist_idx() const { return hist_idx_; }
  Tcl_Interp* interp() const { return interp_; }

 private:
  std::vector<HelpEntry> help_table_{};
  OutputSink sink_{};
  // The sorted, distinct names of the name pool; fetched at the first Tab after a change.
  const std::vector<std::string>& completion_names() const;

  std::function<std::vector<std::string>()> name_pool_{};
  mutable std::optional<std::vector<std::string>> completion_names_{};
  // Tcl's time limit handler: polls, and gives the line another INTERRUPT_POLL_MS
  // unless it is to stop.
  static void on_time_limit(void* client_data, Tcl_Interp* interp);
  // Evaluates the line under the interrupt poll (when one is set); Tcl's return code.
  int evaluate_interruptible(std::string_view text);
  // Puts `interp` under the running line's time limit, or takes it off.
  void limit(Tcl_Interp* interp);
  static void unlimit(Tcl_Interp* interp, void* core);

  std::function<bool()> interrupt_poll_{};
  bool running_ = false;
  bool interrupted_ = false;
  std::vector<std::string> history_{};
  std::size_t hist_idx_ = 0;
  Tcl_Interp* interp_ = nullptr;
  std::vector<std::unique_ptr<RegisteredCommand>> commands_{};
  // The interpreters made with `interp create` (and theirs), which a running line's
  // interrupt reaches as well.
  std::unique_ptr<ChildInterps> children_;
};

}  // namespace tavrin::console
