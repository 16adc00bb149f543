#include "common/mapped_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "common/interrupt_cleanup.h"
#include "unit/common/scratch_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

using MappedFileTest = ScratchDirTest;

constexpr std::size_t FILE_BYTES = std::size_t{4} << 20;

// Reads every byte of `text` (so that a page the file no longer has is touched).
unsigned sum_of(const LargeText& text) {
  unsigned sum = 0;
  for (const char c : text) sum += static_cast<unsigned char>(c);
  return sum;
}

// The text of `file`, mapped; in a death test's child, which ends with status 3 when the
// file cannot be read.
LargeText mapped_text_or_exit(const std::string& file) {
  allow_mapped_reads(true);
  LargeText text;
  if (read_whole_file(file, text))
    std::_Exit(3);
  return text;
}

TEST_F(MappedFileTest, MapsAPlainFileAndGivesTheMappingBack) {
  put("a.v", std::string(FILE_BYTES, 'a'));
  const int fd = ::open(path("a.v").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::optional<LargeText> text = map_file_text(fd, FILE_BYTES, path("a.v"));
  ::close(fd);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), FILE_BYTES);
  EXPECT_GT(text->capacity(), FILE_BYTES);
  EXPECT_EQ(sum_of(*text), FILE_BYTES * 'a');
  // Growing past the mapping moves the text into memory of its own.
  const std::string more(text->capacity(), 'b');
  text->insert(text->end(), more.begin(), more.end());
  EXPECT_EQ(text->size(), FILE_BYTES + more.size());
  EXPECT_EQ((*text)[FILE_BYTES - 1], 'a');
  EXPECT_EQ(text->back(), 'b');
  EXPECT_FALSE(map_file_text(-1, FILE_BYTES, path("a.v")));
  EXPECT_FALSE(map_file_text(0, 0, path("a.v")));
}

TEST_F(MappedFileTest, CutShortMessageNamesThePathEscaped) {
  EXPECT_EQ(cut_short_message("a\x1b.v"),
            "a\\x1b.v: the file was cut short while it was read -- another process "
            "changed it");
}

// A file cut short while its text is mapped ends the process with the message and
// status 1, and the files being written are removed first.
TEST_F(MappedFileTest, AFileCutShortEndsTheRunWithAMessage) {
  put("cut.v", std::string(FILE_BYTES, 'c'));
  const std::string temp = path("report.json.tmp");
  EXPECT_EXIT(
      {
        const LargeText text = mapped_text_or_exit(path("cut.v"));
        const RemoveOnSignal guard(temp);
        std::ofstream(temp) << "partial";
        if (::truncate(path("cut.v").c_str(), 100) != 0)
          std::_Exit(4);
        std::_Exit(sum_of(text) == 0 ? 5 : 6);
      },
      testing::ExitedWithCode(1), cut_short_message(path("cut.v")));
  EXPECT_FALSE(fs::exists(temp));
}

// The same when another thread cuts the file while the text is being read.
TEST_F(MappedFileTest, AFileCutShortByAnotherThreadMidReadEndsTheRunWithAMessage) {
  put("cut.v", std::string(FILE_BYTES, 'c'));
  EXPECT_EXIT(
      {
        const LargeText text = mapped_text_or_exit(path("cut.v"));
        std::atomic<bool> reading{false};
        std::thread cutter([&] {
          while (!reading.load()) std::this_thread::yield();
          (void)::truncate(path("cut.v").c_str(), 0);
        });
        cutter.detach();
        // Reads the text over and over: once the file is cut, a read faults.
        volatile unsigned sink = 0;
        for (;;) {
          reading.store(true);
          sink = sink + sum_of(text);
        }
      },
      testing::ExitedWithCode(1), cut_short_message(path("cut.v")));
}

// When several threads read the text as the file is cut, all of them fault: the message
// is written once.
TEST_F(MappedFileTest, AFileCutShortUnderSeveralReadersGivesOneMessage) {
  put("cut.v", std::string(FILE_BYTES, 'c'));
  EXPECT_EXIT(
      {
        const LargeText text = mapped_text_or_exit(path("cut.v"));
        std::atomic<int> reading{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t) {
          readers.emplace_back([&] {
            reading.fetch_add(1);
            volatile unsigned sink = 0;
            for (;;) sink = sink + sum_of(text);
          });
        }
        while (reading.load() < 4) std::this_thread::yield();
        (void)::truncate(path("cut.v").c_str(), 0);
        for (std::thread& r : readers) r.join();
        std::_Exit(5);
      },
      testing::ExitedWithCode(1), testing::Eq(cut_short_message(path("cut.v")) + "\n"));
}

// Whether a death test's child ended by SIGBUS. Under a sanitizer, whose own handler
// takes a SIGBUS of default action, it only must not have gone on (status 7).
bool ended_by_bus_signal(int status) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return !WIFEXITED(status) || WEXITSTATUS(status) != 7;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return !WIFEXITED(status) || WEXITSTATUS(status) != 7;
#endif
#endif
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

// A SIGBUS that another process sends is no fault of a mapped file: it takes its
// default action, as it would without the mapping.
TEST_F(MappedFileTest, ASentBusSignalKeepsItsDefaultAction) {
  put("a.v", std::string(FILE_BYTES, 'a'));
  EXPECT_EXIT(
      {
        const LargeText text = mapped_text_or_exit(path("a.v"));
        ::kill(::getpid(), SIGBUS);
        std::_Exit(7);
      },
      ended_by_bus_signal, "");
}

// Without mapped reads (the window), the file is read into memory of its own: cutting
// it afterwards changes nothing.
TEST_F(MappedFileTest, ReadTextsDoNotFollowTheFile) {
  put("kept.v", std::string(FILE_BYTES, 'k'));
  allow_mapped_reads(false);
  LargeText text;
  ASSERT_FALSE(read_whole_file(path("kept.v"), text));
  ASSERT_EQ(::truncate(path("kept.v").c_str(), 0), 0);
  EXPECT_EQ(sum_of(text), FILE_BYTES * 'k');
}

// The window's way: a file cut short while mapped reads as zeros from the lost page on,
// the process goes on, and the parse is replaced by the cut-short error.
TEST_F(MappedFileTest, ACheckedMappingTurnsACutIntoAnError) {
  allow_mapped_reads(false);
  put("view.json", std::string(FILE_BYTES, 'v'));
  CheckedMapping file;
  ASSERT_FALSE(file.read(path("view.json")));
  EXPECT_EQ(file.parse<std::runtime_error>(path("view.json"),
                                           [](LargeText& text) { return sum_of(text); }),
            FILE_BYTES * 'v');
  EXPECT_FALSE(file.cut_short());
  ASSERT_EQ(::truncate(path("view.json").c_str(), 4096), 0);
  const std::string message = cut_short_message(path("view.json"));
  // What the parse makes of the zeros is dropped, also when it fails on them.
  // The sum is kept, so that the reads are made (an unused sum can be left out).
  EXPECT_THAT(
      [&] {
        const volatile unsigned sum = file.parse<std::runtime_error>(
            path("view.json"), [](LargeText& text) { return sum_of(text); });
        (void)sum;
      },
      testing::ThrowsMessage<std::runtime_error>(message));
  EXPECT_TRUE(file.cut_short());
  EXPECT_EQ(file.text()[4095], 'v');
  EXPECT_EQ(file.text()[4096], '\0');
  EXPECT_THAT(
      [&] {
        file.parse<std::runtime_error>(path("view.json"), [](LargeText&) -> int {
          throw std::invalid_argument("bad");
        });
      },
      testing::ThrowsMessage<std::runtime_error>(message));
}

TEST_F(MappedFileTest, ACheckedMappingReadsWhatCannotBeMapped) {
  put("empty.json", "");
  CheckedMapping empty;
  EXPECT_FALSE(empty.read(path("empty.json")));
  EXPECT_TRUE(empty.text().empty());
  EXPECT_FALSE(empty.cut_short());
  CheckedMapping missing;
  EXPECT_EQ(missing.read(path("none.json")).kind, FileReadFailure::Kind::Missing);
  EXPECT_FALSE(missing.cut_short());
}

}  // namespace
}  // namespace tavrin
