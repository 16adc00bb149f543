/*
 * Runs run_cli against two kinds of child: the real program at TAVRIN_EXE, and small shell scripts
 * written into a scratch directory so that a test controls exactly what the child prints and how
 * it ends. Most tests hand over a tool name and arguments, then check the status, out and err that
 * come back. A child that cannot be started shows up as a LaunchError instead of a result. The
 * remaining tests cover line end conversion and how the path of the running executable is found.
 */
#include "common/run_cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

// A scratch directory removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string that lives
    // through the call.
    std::string pattern = (fs::temp_directory_path() / "run_cli_test_XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    // The error_code overload reports failure without throwing. An exception leaving the
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_{};
};

// Writes an executable shell script that stands in for the program: it receives the
// subcommand as $1 and the arguments after it.
fs::path write_script(const fs::path& dir, const std::string& body) {
  const fs::path path = dir / "fake_tavrin";
  // The temporary stream closes at the end of this statement, so the script is completely written
  // before it is made executable and run. Linux refuses to execute a file that is still open for
  // writing.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(RunCliTest, RunsTheToolOfTheRealExecutableAndCapturesItsOutput) {
  ScratchDir dir;
  const std::vector<std::string> args = {(dir.path() / "g.v").string(),
                                         (dir.path() / "g.lib").string()};
  const CliResult result = run_cli(TAVRIN_EXE, "generate_gate_netlist", args);
  EXPECT_EQ(result.status, 0);
  // The library, the second argument, is reported first, so its line must open the output. The
  // netlist line may come anywhere after it.
  EXPECT_THAT(result.out, StartsWith("Wrote " + args[1] + ": "));
  EXPECT_THAT(result.out, HasSubstr("Wrote " + args[0] + ": top module"));
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(fs::is_regular_file(args[0]));
  EXPECT_TRUE(fs::is_regular_file(args[1]));
}

TEST(RunCliTest, RelativePathsResolveNextToTheExecutable) {
  const fs::path exe_dir = fs::path(TAVRIN_EXE).parent_path();
  // The process id keeps test programs running at the same time from using the same files beside
  // the executable.
  const std::string stem = "run_cli_probe_" + std::to_string(::getpid());
  const std::vector<std::string> args = {stem + ".v", stem + ".lib"};
  const CliResult result = run_cli(TAVRIN_EXE, "generate_gate_netlist", args);
  // Presence is noted before the removal below. These files lie in the executable's directory,
  // where no ScratchDir cleans up after the test.
  const bool netlist_there = fs::is_regular_file(exe_dir / args[0]);
  const bool library_there = fs::is_regular_file(exe_dir / args[1]);
  fs::remove(exe_dir / args[0]);
  fs::remove(exe_dir / args[1]);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(netlist_there);
  EXPECT_TRUE(library_there);
}

TEST(RunCliTest, PassesSubcommandAndArgumentsUnchangedInTheExecutableDirectory) {
  ScratchDir dir;
  // The script prints its working directory and then each argument in brackets on its own line. A
  // lost empty argument, a split at a space or an expanded * would change the output.
  const fs::path script = write_script(
      dir.path(), "pwd\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  const std::vector<std::string> args = {"a b", "", "--top=x", "*"};
  const CliResult result = run_cli(script, "def_checks", args);
  EXPECT_EQ(result.status, 0);
  // The temporary directory may be reached through a symbolic link, so the expected path is
  // resolved first. The tool name def_checks reaches the child as the subcommand def-checks.
  EXPECT_EQ(result.out, fs::canonical(dir.path()).string() +
                            "\n[def-checks]\n[a b]\n[]\n[--top=x]\n[*]\n");
}

TEST(RunCliTest, TurnsCrLfAndLoneCrIntoLf) {
  ScratchDir dir;
  const fs::path script =
      write_script(dir.path(), "printf 'a\\r\\nb\\rc\\r\\r\\nd'\nprintf 'e\\r\\n' >&2\n");
  const CliResult result = run_cli(script, "run_checks", {});
  // A CR followed by LF counts as one line end, a CR alone as another. After c the bytes CR CR LF
  // therefore give two line ends, which leaves one empty line before d.
  EXPECT_EQ(result.out, "a\nb\nc\n\nd");
  EXPECT_EQ(result.err, "e\n");
}

TEST(RunCliTest, NormalizeLineEndsTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"x", "x"},
      {"\r", "\n"},
      {"\r\n", "\n"},
      {"\n\r", "\n\n"},
      {"a\r\r\nb", "a\n\nb"},
      {"\r\n\r\n", "\n\n"},
  };
  // Only the order CR LF forms a pair, so LF CR becomes two line ends.
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(normalize_line_ends(input), expected);
  }
}

TEST(RunCliTest, CapturesLargeOutputOnBothStreamsWithoutBlocking) {
  ScratchDir dir;
  // Each stream gets several MB, written alternately in chunks far larger than a pipe
  // buffer, so a reader that drains one stream at a time would deadlock.
  const fs::path script = write_script(dir.path(),
                                       "i=0\nwhile [ $i -lt 8 ]; do\n"
                                       "  head -c 400000 /dev/zero | tr '\\0' o\n"
                                       "  head -c 400000 /dev/zero | tr '\\0' e >&2\n"
                                       "  i=$((i+1))\ndone\n");
  const CliResult result = run_cli(script, "run_checks", {});
  EXPECT_EQ(result.status, 0);
  // Eight rounds of 400000 bytes make 3200000 on each stream.
  EXPECT_EQ(result.out, std::string(3200000, 'o'));
  EXPECT_EQ(result.err, std::string(3200000, 'e'));
}

TEST(RunCliTest, ReturnsTheChildsExitStatus) {
  ScratchDir dir;
  // $1 is the subcommand, so the first caller argument, the wanted status, is $2.
  const fs::path script = write_script(dir.path(), "echo failing >&2\nexit \"$2\"\n");
  for (const int status : {0, 1, 2, 3, 255}) {
    SCOPED_TRACE(status);
    const CliResult result = run_cli(script, "run_checks", {{std::to_string(status)}});
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.err, "failing\n");
  }
}

TEST(RunCliTest, ChildKilledBySignalGivesNegatedSignal) {
  ScratchDir dir;
  const fs::path script = write_script(dir.path(), "kill -TERM $$\n");
  // SIGTERM is 15. A negative status cannot be mistaken for an exit code, which lies between 0 and
  // 255.
  EXPECT_EQ(run_cli(script, "run_checks", {}).status, -15);
}

TEST(RunCliTest, FullSyntaxIsAnOptionNotAnInheritedVariable) {
  // The syntax is chosen by each run's --syntax option: a variable in the window's
  // environment no longer reaches the tools it runs.
  ScratchDir dir;
  const std::vector<std::string> args = {(dir.path() / "g.v").string(),
                                         (dir.path() / "g.lib").string()};
  ::setenv("TAVRIN_FULL_SYNTAX", "1", 1);
  // The variable is set just around this run, so neither the comparison run below nor later tests
  // inherit it.
  const CliResult with_variable = run_cli(TAVRIN_EXE, "generate_gate_netlist", args);
  ::unsetenv("TAVRIN_FULL_SYNTAX");
  EXPECT_EQ(with_variable.status, 0);
  EXPECT_EQ(with_variable.err, "");
  const CliResult without = run_cli(TAVRIN_EXE, "generate_gate_netlist", args);
  EXPECT_EQ(without.err, "");
  // Both runs use the same arguments, so equal output shows that the variable made no difference.
  EXPECT_EQ(with_variable.out, without.out);
}

TEST(RunCliTest, ToolUsageErrorPassesThroughWithStatusTwo) {
  const CliResult result = run_cli(TAVRIN_EXE, "run_checks", {{"--no-such-option"}});
  // A child that starts and then rejects its arguments yields a normal result, not an exception.
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("run_checks: error: "));
}

TEST(RunCliTest, ChildThatCannotStartIsALaunchError) {
  ScratchDir dir;
  const fs::path not_executable = dir.path() / "plain.txt";
  std::ofstream(not_executable) << "text\n";
  const fs::path missing = dir.path() / "missing";
  // One path does not exist and the other is a file created without execute permission. Both must
  // fail with the program's path in the message.
  for (const fs::path& program : {missing, not_executable}) {
    SCOPED_TRACE(program.string());
    try {
      run_cli(program, "run_checks", {});
      ADD_FAILURE() << "no LaunchError";
    } catch (const LaunchError& e) {
      EXPECT_THAT(e.what(), StartsWith("cannot start '" + program.string() + "': "));
    }
  }
}

TEST(RunCliTest, UnknownToolIsALaunchError) {
  // run_cli expects the tool name with an underscore. The subcommand spelling is not accepted in
  // its place.
  EXPECT_THROW(run_cli(TAVRIN_EXE, "run-checks", {}), LaunchError);
}

TEST(RunCliTest, ReplacedExecutableIsTheFileNowAtItsPath) {
  ScratchDir dir;
  const fs::path now = dir.path() / "tavrin";
  std::ofstream(now) << "new";
  // Linux appends " (deleted)" to the target of /proc/self/exe once the file is gone. This file
  // really has such a name, so the suffix must stay.
  const fs::path named = dir.path() / "tool (deleted)";
  std::ofstream(named) << "a file really named so";
  const struct {
    fs::path link;
    fs::path expected;
  } cases[] = {
      {now, now},
      {dir.path() / "tavrin (deleted)", now},
      {dir.path() / "gone (deleted)", dir.path() / "gone (deleted)"},
      {named, named},
      {dir.path() / "gone", dir.path() / "gone"},
  };
  // The suffix is dropped only when the path does not exist as given and the shortened path does.
  // "tavrin (deleted)" becomes "tavrin", but "gone (deleted)" stays because there is no "gone".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link.string());
    EXPECT_EQ(executable_from_link(c.link), c.expected);
  }
}

TEST(RunCliTest, RunningExecutableIsThisTestProgram) {
  const fs::path exe = running_executable();
  EXPECT_TRUE(exe.is_absolute());
  // The name is that of the built test binary, so renaming that target means changing it here too.
  EXPECT_EQ(exe.filename(), "tavrin_core_tests");
}

}  // namespace
}  // namespace tavrin
