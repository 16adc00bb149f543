/*
 * Runs one of the program's own tools as a child process and captures its two output streams and
 * its exit status. Both platform versions of run_cli keep one order: look up the subcommand,
 * create two pipes, start the child on their write ends, close the parent's copies of those ends,
 * read both pipes to the end, and only then wait for the child. Waiting first could hang, since a
 * child blocked on a full pipe never exits. Separately, attach_parent_console connects a windowed
 * Windows build to the console of the process that started it.
 */
#include "common/run_cli.h"

#include <optional>
#include <system_error>
#include <vector>

#include "common/tool_table.h"
#include "common/utf8_path.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;
#endif

namespace tavrin {

namespace {

// Called before a pipe or process exists, so an unknown name leaves nothing to clean up.
std::string_view subcommand_or_throw(std::string_view tool_name) {
  const std::optional<std::string_view> subcommand = subcommand_for_tool(tool_name);
  if (!subcommand) {
    throw LaunchError("unknown tool '" + std::string(tool_name) + "'");
  }
  return *subcommand;
}

// Callers pass errno-style codes on POSIX and GetLastError codes on Windows.
std::string system_message(int code) { return std::system_category().message(code); }

#ifndef _WIN32

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    // Marks the descriptor as gone, so that the destructor after an early reset() does not close a
    // number the system may have given to another file since.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A pipe whose ends are closed on exec, so that children started at the same time by
// other threads never hold them open.
struct Pipe {
  Fd read_end{};
  Fd write_end{};
};

Pipe make_pipe() {
  int fds[2];
  // pipe2 sets close-on-exec in the same step that creates the pipe; a separate call would leave a
  // gap in which another thread's child could inherit the ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw LaunchError("cannot create a pipe: " + system_message(errno));
  }
  // Fd can be neither copied nor moved, so both ends are constructed in place inside the returned
  // Pipe.
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Owns posix_spawn file actions.
class SpawnActions {
 public:
  SpawnActions() {
    // The posix_spawn family returns its error code instead of setting errno, so rc is what gets
    // reported, here and in check().
    if (const int rc = posix_spawn_file_actions_init(&actions_); rc != 0) {
      throw LaunchError("cannot prepare the child process: " + system_message(rc));
    }
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

  void check(int rc) {
    if (rc != 0) {
      throw LaunchError("cannot prepare the child process: " + system_message(rc));
    }
  }

 private:
  posix_spawn_file_actions_t actions_{};
};

// Waits for the child and reaps it, retrying when a signal interrupts the wait. Exit code 3 gives
// 3, an end by signal 9 gives -9, and a failed waitpid gives -1.
int wait_for_child(pid_t pid) {
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  if (WIFEXITED(wait_status)) {
    return WEXITSTATUS(wait_status);
  }
  if (WIFSIGNALED(wait_status)) {
    return -WTERMSIG(wait_status);
  }
  return -1;
}

// Reads both pipes until each reaches end of file, whichever has data first, so a child
// that fills one pipe while the other is idle never blocks.
void read_both(int out_fd, int err_fd, std::string& out, std::string& err) {
  constexpr std::size_t CHUNK = 64 * 1024;
  std::vector<char> buffer(CHUNK);
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw LaunchError("cannot read the child's output: " + system_message(errno));
    }
    for (int i = 0; i < 2; ++i) {
      // Every event leads to a read, not just POLLIN: a closed write end can show up as POLLHUP
      // alone, and it is the read returning 0 that ends the stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // poll ignores entries with a negative descriptor, so this stream drops out while the
        // other goes on. The descriptor itself is still closed by its Fd.
        fds[i].fd = -1;  // end of file (or an error that ends this stream)
        --open_count;
      }
    }
  }
}

#endif  // !_WIN32

#ifdef _WIN32

// Appends one argument quoted by the rules the C runtime uses to split a command line.
void append_quoted(std::wstring& command, const std::wstring& arg) {
  if (!command.empty()) {
    command += L' ';
  }
  // An empty argument needs quotes too, or it would vanish from the command line. Backslashes
  // alone need none, since they are special only before a quote.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    command += arg;
    return;
  }
  command += L'"';
  // Backslashes are held back and counted until the next character shows whether they stand before
  // a quote.
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Before a quote, n backslashes become 2n + 1: the pairs yield the n originals and the odd
      // one escapes the quote. One backslash and a quote thus become three backslashes and a
      // quote.
      command.append(backslashes * 2 + 1, L'\\');
    } else {
      command.append(backslashes, L'\\');
    }
    backslashes = 0;
    command += c;
  }
  command.append(backslashes * 2, L'\\');
  command += L'"';
}

void read_all(HANDLE handle, std::string& sink) {
  char buffer[64 * 1024];
  DWORD n = 0;
  // Once all write ends are closed and the data is used up, ReadFile fails with a broken pipe;
  // that is the normal end of the loop.
  while (ReadFile(handle, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    sink.append(buffer, n);
  }
}

// Owns one handle.
class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  // Lets a Windows call store a new handle here. It must be used while the object is empty,
  // because a handle already held would be overwritten without being closed.
  HANDLE* out() { return &handle_; }
  HANDLE get() const { return handle_; }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

#endif  // _WIN32

}  // namespace

std::string normalize_line_ends(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      result += '\n';
      // Skips the LF of a CR LF pair, which the CR has already turned into one line end:
      // "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
    } else {
      result += c;
    }
  }
  return result;
}

CliResult run_cli(std::string_view tool_name, std::span<const std::string> args) {
  return run_cli(running_executable(), tool_name, args);
}

std::filesystem::path executable_from_link(const std::filesystem::path& link_target) {
  constexpr std::string_view DELETED = " (deleted)";
  const std::string text = link_target.string();
  std::error_code ec;
  // The target as it stands is tried first, so a file whose name really ends in the suffix is
  // kept. Otherwise "/opt/t (deleted)" gives "/opt/t" if that exists, and the unchanged target if
  // not.
  if (std::filesystem::exists(link_target, ec) || !text.ends_with(DELETED)) {
    return link_target;
  }
  const std::filesystem::path replaced = text.substr(0, text.size() - DELETED.size());
  return std::filesystem::exists(replaced, ec) ? replaced : link_target;
}

#ifndef _WIN32

std::filesystem::path running_executable() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    throw LaunchError("cannot find the running executable: " + ec.message());
  }
  return executable_from_link(path);
}

CliResult run_cli(const std::filesystem::path& executable,
                  std::string_view tool_name,
                  std::span<const std::string> args) {
  const std::string_view subcommand = subcommand_or_throw(tool_name);
  // Made absolute while the parent's directory still applies: the child changes to work_dir before
  // the program is opened, and a relative path would be looked up there.
  const std::filesystem::path program = std::filesystem::absolute(executable);
  const std::string program_text = program.string();
  const std::string work_dir = program.parent_path().string();

  std::vector<std::string> argv_text;
  argv_text.reserve(args.size() + 2);
  argv_text.push_back(program_text);
  argv_text.emplace_back(subcommand);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers refer into argv_text, which must therefore be complete by now and stay alive
  // until the spawn; the null entry marks the end of the list.
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (std::string& arg : argv_text) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  Pipe out_pipe = make_pipe();
  Pipe err_pipe = make_pipe();
  pid_t pid = -1;
  {
    SpawnActions actions;
    // dup2 onto 1 and 2 clears close-on-exec on the child's copies only.
    actions.check(posix_spawn_file_actions_adddup2(
        actions.get(), out_pipe.write_end.get(), STDOUT_FILENO));
    actions.check(posix_spawn_file_actions_adddup2(
        actions.get(), err_pipe.write_end.get(), STDERR_FILENO));
    // Takes effect in the child alone. Changing the parent's own directory would affect all its
    // threads.
    actions.check(posix_spawn_file_actions_addchdir_np(actions.get(), work_dir.c_str()));
    const int rc = posix_spawn(&pid, program_text.c_str(), actions.get(), nullptr,
                               argv.data(), environ);
    if (rc != 0) {
      throw LaunchError("cannot start '" + program_text + "': " + system_message(rc));
    }
  }
  // As long as the parent holds a write end itself, the pipe never reaches end of file and
  // read_both would not return.
  out_pipe.write_end.reset();
  err_pipe.write_end.reset();

  std::string out;
  std::string err;
  try {
    read_both(out_pipe.read_end.get(), err_pipe.read_end.get(), out, err);
  } catch (...) {
    // Closing the read ends makes further writes by the child fail instead of blocking on a full
    // pipe, so the wait can end. The wait keeps the child from staying behind as a zombie.
    out_pipe.read_end.reset();
    err_pipe.read_end.reset();
    wait_for_child(pid);
    throw;
  }
  CliResult result;
  result.status = wait_for_child(pid);
  result.out = normalize_line_ends(out);
  result.err = normalize_line_ends(err);
  return result;
}

void attach_parent_console() {}

#else  // _WIN32

std::filesystem::path running_executable() {
  std::wstring buffer(32768, L'\0');
  const DWORD n =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A path that does not fit is cut and the buffer size is returned, so n equal to the size counts
  // as a failure as well.
  if (n == 0 || n >= buffer.size()) {
    throw LaunchError("cannot find the running executable: " +
                      system_message(static_cast<int>(GetLastError())));
  }
  buffer.resize(n);
  return std::filesystem::path(buffer);
}

CliResult run_cli(const std::filesystem::path& executable,
                  std::string_view tool_name,
                  std::span<const std::string> args) {
  const std::string_view subcommand = subcommand_or_throw(tool_name);
  const std::filesystem::path program = std::filesystem::absolute(executable);
  const std::wstring work_dir = program.parent_path().wstring();

  // Windows passes one command string, which the child splits again, so each argument is quoted
  // separately to come out whole.
  std::wstring command;
  append_quoted(command, program.wstring());
  append_quoted(command, widen_utf8(subcommand));
  for (const std::string& arg : args) {
    append_quoted(command, widen_utf8(arg));
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write;
  if (!CreatePipe(out_read.out(), out_write.out(), &inherit, 0) ||
      !CreatePipe(err_read.out(), err_write.out(), &inherit, 0)) {
    throw LaunchError("cannot create a pipe: " +
                      system_message(static_cast<int>(GetLastError())));
  }
  // CreatePipe made all four ends inheritable, but the read ends belong to the parent only.
  SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);

  // Only these handles are inherited, so children started at the same time by other
  // threads do not keep each other's pipes open.
  // Standard input is passed on as an inheritable duplicate (the list accepts only
  // inheritable handles).
  Handle stdin_copy;
  const HANDLE own_stdin = GetStdHandle(STD_INPUT_HANDLE);
  std::vector<HANDLE> inherited{out_write.get(), err_write.get()};
  // When there is no usable standard input, or it cannot be duplicated, stdin_copy stays null: the
  // list then holds two handles and the child is given a null input handle.
  if (own_stdin != nullptr && own_stdin != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), own_stdin, GetCurrentProcess(),
                      stdin_copy.out(), 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    inherited.push_back(stdin_copy.get());
  }
  const HANDLE stdin_handle = stdin_copy.get();
  SIZE_T attr_size = 0;
  // This first call only asks for the size: with no buffer it fails and stores in attr_size the
  // bytes needed for a list of one attribute.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<char> attr_buffer(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buffer.data());
  // The attribute list keeps a pointer to the handles in inherited, not a copy, so the vector must
  // not change or go away before the list is deleted.
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size) ||
      !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                 inherited.data(), inherited.size() * sizeof(HANDLE),
                                 nullptr, nullptr)) {
    throw LaunchError("cannot prepare the child process: " +
                      system_message(static_cast<int>(GetLastError())));
  }

  STARTUPINFOEXW startup{};
  // The size of the extended structure, which together with EXTENDED_STARTUPINFO_PRESENT makes
  // Windows read lpAttributeList.
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = stdin_handle;
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = attrs;
  PROCESS_INFORMATION info{};
  // The command line is passed as a writable buffer because CreateProcessW may modify it. Handle
  // inheritance must be TRUE for the handle list to apply.
  const BOOL started =
      CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                     work_dir.c_str(), &startup.StartupInfo, &info);
  // Saved at once, since the cleanup calls below can overwrite the thread's last error.
  const DWORD start_error = GetLastError();
  DeleteProcThreadAttributeList(attrs);
  // Closed before reading, because the reads end only when no write handle is left open.
  out_write.reset();
  err_write.reset();
  if (!started) {
    throw LaunchError("cannot start '" + program.string() +
                      "': " + system_message(static_cast<int>(start_error)));
  }

  std::string out;
  std::string err;
  // Two blocking readers do here what poll does in the POSIX version: neither pipe can fill up
  // while the other is being read. err belongs to the second thread until join() returns.
  std::thread err_reader([&] { read_all(err_read.get(), err); });
  read_all(out_read.get(), out);
  err_reader.join();
  WaitForSingleObject(info.hProcess, INFINITE);
  // The status stays 1 if the exit code cannot be fetched.
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);

  CliResult result;
  result.status = static_cast<int>(code);
  result.out = normalize_line_ends(out);
  result.err = normalize_line_ends(err);
  return result;
}

namespace {

// Whether this executable is a windowed (GUI-subsystem) program, which starts without a
// console of its own.
bool is_windowed_program() {
  // The program's module handle is its load address, where the DOS header lies; e_lfanew is the
  // offset from there to the NT headers.
  const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

bool has_handle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  // GetStdHandle gives null when no handle is set and INVALID_HANDLE_VALUE when it fails; both
  // count as having none.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void attach_parent_console() {
  if (!is_windowed_program()) {
    return;  // a console program has its console (or its redirections) already
  }
  // Streams the parent redirected (to a file, a pipe) keep their target.
  const bool had_out = has_handle(STD_OUTPUT_HANDLE);
  const bool had_err = has_handle(STD_ERROR_HANDLE);
  const bool had_in = has_handle(STD_INPUT_HANDLE);
  // Comes after the three checks above, since attaching may fill in standard handles and hide
  // which ones the parent had set.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
    return;  // started without a console (a double-click): nothing to attach
  }
  FILE* stream = nullptr;
  // Attaching does not rebind the C streams, so each one without a target is reopened by name on
  // the console just attached.
  if (!had_out) {
    freopen_s(&stream, "CONOUT$", "w", stdout);
  }
  if (!had_err) {
    freopen_s(&stream, "CONOUT$", "w", stderr);
  }
  if (!had_in) {
    freopen_s(&stream, "CONIN$", "r", stdin);
  }
}

#endif  // _WIN32

}  // namespace tavrin
