#include "common/file_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/large_block.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::ThrowsMessage;

class FileIoTest : public testing::Test {
 protected:
  FileIoTest()
      : dir_(fs::temp_directory_path() / ("file_io_test_" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~FileIoTest() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

TEST_F(FileIoTest, ReadsWholeFilesIntoEitherTextAndNamesEachFailure) {
  { std::ofstream(path("a.txt"), std::ios::binary) << std::string(100000, 'x') << "end"; }
  std::string text;
  EXPECT_FALSE(read_whole_file(path("a.txt"), text));
  EXPECT_EQ(text.size(), 100003u);
  LargeText large;
  EXPECT_FALSE(read_whole_file(path("a.txt"), large));
  EXPECT_EQ(std::string(large.begin(), large.end()), text);
  { std::ofstream(path("empty.txt")); }
  EXPECT_FALSE(read_whole_file(path("empty.txt"), text));
  EXPECT_TRUE(text.empty());

  using Kind = FileReadFailure::Kind;
  EXPECT_EQ(read_whole_file(path("none.txt"), text).kind, Kind::Missing);
  EXPECT_EQ(read_whole_file(dir_.string(), text).kind, Kind::Directory);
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
  EXPECT_EQ(files(), std::vector<std::string>{"r.json"});
  {
    AtomicFile abandoned(path("s.json"));
    abandoned.write("partial");
  }
  EXPECT_EQ(files(), std::vector<std::string>{"r.json"});
}

TEST_F(FileIoTest, EveryWriteFailureNamesPathNounAndReason) {
  const std::string missing = path("no_dir/t.txt");
  EXPECT_THAT([&] { write_file_atomically(missing, "x", " file"); },
              ThrowsMessage<FileWriteError>(
                  missing + ": cannot write file: No such file or directory"));
  EXPECT_THAT([&] { write_file_atomically(missing, "x"); },
              ThrowsMessage<FileWriteError>(missing +
                                            ": cannot write: No such file or directory"));
  AtomicFile made(missing, " report file", true);  // parents made on request
  made.commit();
  EXPECT_TRUE(fs::exists(missing));
}

TEST_F(FileIoTest, CommitTogetherLeavesNoneWhenOneFails) {
  fs::create_directories(path("b.csv"));  // a directory blocks the second file
  AtomicFile a(path("a.json"), " report file");
  a.write("{}");
  AtomicFile b(path("b.csv"), " report file");
  b.write("x");
  AtomicFile* const both[] = {&a, &b};
  EXPECT_THROW(commit_together(both), FileWriteError);
  EXPECT_EQ(files(), std::vector<std::string>{"b.csv"});
}

}  // namespace
}  // namespace tavrin
