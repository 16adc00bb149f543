/*
 * Checks whole-file reads and atomic file replacement on real files in a scratch directory. A read
 * reports its result as a FileReadFailure, which tests false on success and carries a kind
 * otherwise, while a failed write throws FileWriteError. An AtomicFile is built, written and then
 * committed, and the tests look at the directory between and after those steps. Many of them
 * compare files() with the exact names expected, so a temporary file left behind fails the test.
 * Links, devices, FIFOs and open descriptors are covered too, since replacing them by a rename
 * would destroy them.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/large_block.h"
#include "unit/common/scratch_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::ThrowsMessage;

using FileIoTest = ScratchDirTest;

TEST_F(FileIoTest, ReadsWholeFilesIntoEitherTextAndNamesEachFailure) {
  { std::ofstream(path("a.txt"), std::ios::binary) << std::string(100000, 'x') << "end"; }
  std::string text;
  EXPECT_FALSE(read_whole_file(path("a.txt"), text));
  // 100000 times "x" plus the three characters of "end".
  EXPECT_EQ(text.size(), 100003u);
  LargeText large;
  EXPECT_FALSE(read_whole_file(path("a.txt"), large));
  EXPECT_EQ(std::string(large.begin(), large.end()), text);
  { std::ofstream(path("empty.txt")); }
  // `text` still holds the 100003 characters of the first read, so the check for emptiness shows
  // that a read replaces the old content.
  EXPECT_FALSE(read_whole_file(path("empty.txt"), text));
  EXPECT_TRUE(text.empty());

  using Kind = FileReadFailure::Kind;
  EXPECT_EQ(read_whole_file(path("none.txt"), text).kind, Kind::Missing);
  EXPECT_EQ(read_whole_file(dir_.string(), text).kind, Kind::Directory);
  // "a.txt" is a plain file, so a path below it fails with ENOTDIR instead of ENOENT and must not
  // be reported as Missing.
  EXPECT_EQ(read_whole_file(path("a.txt/b"), text).kind, Kind::CannotOpen);
}

TEST_F(FileIoTest, AtomicFileAppearsOnlyOnCommit) {
  {
    AtomicFile file(path("r.json"));
    file.write("{}");
    EXPECT_EQ(files().size(), 1u);  // the temporary file only
    EXPECT_FALSE(fs::exists(path("r.json")));
    file.commit();
  }
  // Looked at after the destructor has run: it must not remove a committed file.
  EXPECT_EQ(files(), std::vector<std::string>{"r.json"});
  {
    // Destroyed without commit(), so the destructor has to remove the temporary file and "s.json"
    // must never appear.
    AtomicFile abandoned(path("s.json"));
    abandoned.write("partial");
  }
  EXPECT_EQ(files(), std::vector<std::string>{"r.json"});
}

TEST_F(FileIoTest, DirectoryIsNotWritten) {
  fs::create_directories(path("d.json"));
  // The constructor itself fails, before anything is written, so a caller learns of the bad target
  // early.
  EXPECT_THAT([&] { AtomicFile file(path("d.json")); },
              ThrowsMessage<FileWriteError>(path("d.json") +
                                            ": cannot write: " + std::strerror(EISDIR)));
  EXPECT_EQ(files(), std::vector<std::string>{"d.json"});
}

TEST_F(FileIoTest, EveryWriteFailureNamesPathNounAndReason) {
  const std::string missing = path("no_dir/t.txt");
  // The noun carries its own leading space because it is put directly behind "cannot write";
  // without one the message reads "cannot write:".
  EXPECT_THAT([&] { write_file_atomically(missing, "x", " file"); },
              ThrowsMessage<FileWriteError>(
                  missing + ": cannot write file: No such file or directory"));
  EXPECT_THAT([&] { write_file_atomically(missing, "x"); },
              ThrowsMessage<FileWriteError>(missing +
                                            ": cannot write: No such file or directory"));
  EXPECT_THAT([&] { AtomicFile file(missing, " report file"); },
              ThrowsMessage<FileWriteError>(
                  missing + ": cannot write report file: No such file or directory"));
  EXPECT_FALSE(fs::exists(path("no_dir")));  // a missing folder is never made
}

TEST_F(FileIoTest, CommitTogetherLeavesNoneWhenOneFails) {
  // Both files are opened while "b.csv" does not exist yet. Were the directory made earlier, the
  // constructor would throw and commit_together() would never be reached.
  AtomicFile a(path("a.json"), " report file");
  a.write("{}");
  AtomicFile b(path("b.csv"), " report file");
  b.write("x");
  fs::create_directories(path("b.csv"));  // a directory made since blocks the second file
  AtomicFile* const both[] = {&a, &b};
  EXPECT_THROW(commit_together(both), FileWriteError);
  // `a` and `b` are still alive here, so commit_together() itself must have removed "a.json" and
  // both temporary files, not the destructors. The name left is the directory.
  EXPECT_EQ(files(), std::vector<std::string>{"b.csv"});
}

TEST_F(FileIoTest, SymlinkIsFollowedAndStaysALink) {
  { std::ofstream(path("real.json")) << "old"; }
  fs::create_symlink("real.json", path("link.json"));  // relative to its folder
  write_file_atomically(path("link.json"), "new");
  EXPECT_TRUE(fs::is_symlink(path("link.json")));
  std::string text;
  // Read by the real name: a rename over the link would have left "old" here.
  EXPECT_FALSE(read_whole_file(path("real.json"), text));
  EXPECT_EQ(text, "new");
  // A dangling link makes the file it names.
  fs::create_symlink(path("made.json"), path("dangling.json"));
  write_file_atomically(path("dangling.json"), "made");
  EXPECT_TRUE(fs::is_symlink(path("dangling.json")));
  EXPECT_FALSE(read_whole_file(path("made.json"), text));
  EXPECT_EQ(text, "made");
  // Two links and their two targets, with no temporary file beside them.
  EXPECT_EQ(files(), (std::vector<std::string>{"dangling.json", "link.json", "made.json",
                                               "real.json"}));
}

TEST_F(FileIoTest, DevNullIsWrittenInPlace) {
  {
    AtomicFile file("/dev/null");
    EXPECT_TRUE(file.in_place());
    file.write("discarded");
    file.commit();
  }
  EXPECT_TRUE(is_written_in_place("/dev/null"));
  // A rename onto the path would have left a plain file in place of the device.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // Through a link too.
  fs::create_symlink("/dev/null", path("null_link"));
  write_file_atomically(path("null_link"), "x");
  EXPECT_TRUE(fs::is_symlink(path("null_link")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_FALSE(is_written_in_place(path("none")));
}

TEST_F(FileIoTest, FifoIsWrittenInPlace) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // A reader that is already open, so that opening for writing does not wait.
  const int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The text is short enough for the FIFO's buffer, so the write ends before this same thread
  // reads it.
  write_file_atomically(path("fifo"), "through the fifo");
  char buffer[64] = {};
  const ssize_t got = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  // A failed read gives -1, which is turned into length 0 so that the comparison fails instead of
  // building a string of a huge length.
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0),
            "through the fifo");
  EXPECT_TRUE(fs::is_fifo(path("fifo")));
  EXPECT_EQ(files(), std::vector<std::string>{"fifo"});
}

// /dev/stdout, /dev/fd/N: written through the open descriptor, a pipe or a file.
TEST_F(FileIoTest, OpenDescriptorIsWrittenThrough) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  write_file_atomically("/dev/fd/" + std::to_string(ends[1]), "piped");
  ::close(ends[1]);
  char buffer[16] = {};
  const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
  ::close(ends[0]);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "piped");

  // A redirected file keeps what was written before and goes on at its offset.
  const int fd = ::open(path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "report\n", 7), 7);
  // "report\n" takes bytes 0 to 6, so this text must land at 7 and move the shared offset to 14,
  // where "end\n" follows. Opening the file anew would start at offset 0 and overwrite the report.
  write_file_atomically("/proc/self/fd/" + std::to_string(fd), "viewer\n");
  ASSERT_EQ(::write(fd, "end\n", 4), 4);
  ::close(fd);
  std::string text;
  EXPECT_FALSE(read_whole_file(path("out.txt"), text));
  EXPECT_EQ(text, "report\nviewer\nend\n");
  EXPECT_EQ(files(), std::vector<std::string>{"out.txt"});
}

TEST_F(FileIoTest, DevicesAreNotReadAndPipesAreReadUpToTheLimit) {
  std::string text;
  // /dev/zero has no end, so it must be refused by its type and not read up to a limit.
  EXPECT_EQ(read_whole_file("/dev/zero", text).kind, FileReadFailure::Kind::Device);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // The writer needs a thread of its own because opening a FIFO for writing blocks until a reader
  // opens it. Each thread returned must be joined.
  const auto feed = [&](std::size_t bytes) {
    return std::thread([this, bytes] {
      const int fd = ::open(path("fifo").c_str(), O_WRONLY);  // waits for the reader
      const std::string chunk(bytes, 'x');
      std::size_t done = 0;
      // A write to a pipe may take only part of the bytes, so the loop goes on from `done`.
      while (fd >= 0 && done < bytes) {
        const ssize_t n = ::write(fd, chunk.data() + done, bytes - done);
        if (n <= 0)
          break;  // the reader stopped early
        done += static_cast<std::size_t>(n);
      }
      if (fd >= 0)
        ::close(fd);
    });
  };
  // With the default action, writing after the reader has closed the FIFO would kill the test
  // process; ignored, the write returns -1 and the loop in feed() ends.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread small = feed(1000);
  EXPECT_FALSE(read_whole_file(path("fifo"), text, 4096));
  small.join();
  EXPECT_EQ(text.size(), 1000u);
  // 1048576 bytes are far more than the limit of 4096 and than a pipe holds by default, so the
  // writer is still busy when the reader gives up.
  std::thread large = feed(1 << 20);
  EXPECT_EQ(read_whole_file(path("fifo"), text, 4096).kind,
            FileReadFailure::Kind::TooLong);
  large.join();
  // The 1000 characters of the earlier read are gone as well: a failed read leaves no partial or
  // old text.
  EXPECT_TRUE(text.empty());
}

// A write beyond the file size limit is an ordinary write failure that leaves nothing.
TEST_F(FileIoTest, FileSizeLimitIsAWriteFailure) {
  const std::string target = path("big.v");
  // Runs in a child process, so the lowered limit does not reach the other tests. Status 0 means
  // the right message and an empty directory, 3 a wrong message or a leftover file, 4 that nothing
  // was thrown.
  EXPECT_EXIT(
      {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 2048;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
          // 100000 bytes against a limit of 2048. The kernel also raises SIGXFSZ, whose default
          // action would end the child before the exception could be seen.
          write_file_atomically(target, std::string(100000, 'x'), " file");
        } catch (const FileWriteError& e) {
          const bool named = std::string(e.what()) ==
                             target + ": cannot write file: " + std::strerror(EFBIG);
          std::_Exit(named && files().empty() ? 0 : 3);
        }
        std::_Exit(4);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavrin
