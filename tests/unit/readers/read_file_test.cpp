#include "readers/read_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/mapped_file.h"
#include "readers/read_error.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using Kind = FileReadFailure::Kind;
using testing::ThrowsMessage;

// `text` as one gzip member.
std::string gzip(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A text of `bytes` bytes that does not repeat in short runs (netlist-like lines).
std::string lines_of(std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i)
    out += "  BUF u" + std::to_string(i * 7919 % 100003) + " (.A(n" + std::to_string(i) +
           "), .Y(n" + std::to_string(i + 1) + "));\n";
  out.resize(bytes);
  return out;
}

// A file by its name and bytes, with the text a read gives.
struct FileCase {
  std::string name;
  std::string bytes;
  std::string text;
};

class ReadFileTest : public testing::Test {
 protected:
  ReadFileTest()
      : dir_(fs::temp_directory_path() /
             ("read_file_test_" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~ReadFileTest() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string p = (dir_ / name).string();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  fs::path dir_;
};

// Both texts of a reader (plain and large) hold what the file holds once inflated, for
// a compressed file of any name.
TEST_F(ReadFileTest, CompressedFileReadsAsTheTextItHolds) {
  const std::string big = lines_of(3 << 20);
  const std::vector<FileCase> cases = {
      {"small.v.gz", gzip("module m; endmodule\n"), "module m; endmodule\n"},
      {"named_plainly.def", gzip("DESIGN d ;\n"), "DESIGN d ;\n"},
      {"empty.lib.gz", gzip(""), ""},
      {"big.v.gz", gzip(big), big},
      // Members one after the other (gzip -c a b); the size the last one ends with is
      // far from the whole.
      {"two.v.gz", gzip("module a;\n") + gzip("endmodule\n"), "module a;\nendmodule\n"},
      {"big_then_small.v.gz", gzip(big) + gzip("x"), big + "x"},
      {"small_then_big.v.gz", gzip("x") + gzip(big), "x" + big},
      {"with_empty_member.v.gz", gzip("a") + gzip("") + gzip("b"), "ab"},
      // Starts like a gzip file only by its first byte: read as it is.
      {"one_magic_byte.v", std::string("\x1f") + "abc", std::string("\x1f") + "abc"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = write(c.name, c.bytes);
    EXPECT_EQ(read_file(p), c.text);
    const LargeText large = read_large_file(p);
    EXPECT_EQ(std::string(large.begin(), large.end()), c.text);
  }
}

// A compressed file that is damaged, cut short or followed by anything but another
// member is refused with one message, naming the path as given.
TEST_F(ReadFileTest, CorruptOrCutShortCompressedFileIsRefused) {
  const std::string whole = gzip(lines_of(200000));
  std::string flipped = whole;
  flipped[flipped.size() / 2] ^= 0x55;
  std::string bad_check = whole;
  bad_check[bad_check.size() - 6] ^= 0x01;  // the CRC of the text
  struct Case {
    std::string name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"flipped.v.gz", flipped},
      {"bad_check.v.gz", bad_check},
      {"half.v.gz", whole.substr(0, whole.size() / 2)},
      {"no_trailer.v.gz", whole.substr(0, whole.size() - 8)},
      {"one_byte_short.v.gz", whole.substr(0, whole.size() - 1)},
      {"magic_only.v.gz", "\x1f\x8b"},
      {"header_only.v.gz", whole.substr(0, 10)},
      {"trailing_text.v.gz", whole + "module m;\n"},
      {"trailing_zeros.v.gz", whole + std::string(4, '\0')},
      {"second_member_cut.v.gz", whole + whole.substr(0, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = write(c.name, c.bytes);
    const std::string message = p + ": compressed data is corrupt or cut short";
    EXPECT_THAT([&] { read_file(p); }, ThrowsMessage<ReadError>(message));
    EXPECT_THAT([&] { read_large_file(p); }, ThrowsMessage<ReadError>(message));
    std::string text = "old";
    EXPECT_EQ(read_whole_file(p, text).kind, Kind::Corrupt);
    EXPECT_TRUE(text.empty());
  }
}

// Writes `bytes` into a pipe from a child process, `times` times over (or for ever when
// `times` is 0, until the reader goes); returns the reading end's /dev/fd path.
class PipeFeed {
 public:
  PipeFeed(const std::string& bytes, int times) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    child_ = ::fork();
    if (child_ == 0) {
      ::close(fds[0]);
      std::signal(SIGPIPE, SIG_DFL);
      for (int i = 0; times == 0 || i < times; ++i) {
        std::size_t done = 0;
        while (done < bytes.size()) {
          const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
          if (n <= 0)
            std::_Exit(0);
          done += static_cast<std::size_t>(n);
        }
      }
      std::_Exit(0);
    }
    ::close(fds[1]);
    read_end_ = fds[0];
  }
  ~PipeFeed() {
    ::close(read_end_);
    ::waitpid(child_, nullptr, 0);
  }
  PipeFeed(const PipeFeed&) = delete;
  PipeFeed& operator=(const PipeFeed&) = delete;

  std::string path() const { return "/dev/fd/" + std::to_string(read_end_); }

 private:
  pid_t child_ = -1;
  int read_end_ = -1;
};

// From a pipe, a compressed text is inflated like a file's, and the stream limit counts
// the inflated bytes, plain or compressed.
TEST_F(ReadFileTest, PipesAreInflatedAndLimitedByWhatTheyHold) {
  const std::string text = lines_of(100000);
  {
    PipeFeed feed(gzip(text) + gzip("end\n"), 1);
    LargeText got;
    EXPECT_FALSE(read_whole_file(feed.path(), got));
    EXPECT_EQ(std::string(got.begin(), got.end()), text + "end\n");
  }
  {
    PipeFeed feed(gzip(text), 1);
    std::string got;
    EXPECT_FALSE(read_whole_file(feed.path(), got, text.size()));
    EXPECT_EQ(got, text);
  }
  for (const std::string& bytes : {text, gzip(text)}) {
    PipeFeed feed(bytes, 1);
    std::string got = "old";
    EXPECT_EQ(read_whole_file(feed.path(), got, text.size() - 1).kind, Kind::TooLong);
    EXPECT_TRUE(got.empty());
  }
  PipeFeed feed(gzip(text).substr(0, 1000), 1);
  std::string got;
  EXPECT_EQ(read_whole_file(feed.path(), got).kind, Kind::Corrupt);
}

// With mapped reads on (as the command-line tools run), a large text holds the same
// bytes as a read one for every kind of input, and a NUL can follow it in place.
TEST_F(ReadFileTest, MappedTextsHoldWhatReadTextsHold) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::string big = lines_of(3 << 20);
  const std::vector<FileCase> cases = {
      {"plain.v", big, big},
      {"empty.v", "", ""},
      {"one_byte.v", "x", "x"},
      {"one_page.v", std::string(static_cast<std::size_t>(page), 'p'),
       std::string(static_cast<std::size_t>(page), 'p')},
      {"page_and_one.v", std::string(static_cast<std::size_t>(page) + 1, 'q'),
       std::string(static_cast<std::size_t>(page) + 1, 'q')},
      {"compressed.v", gzip(big) + gzip("end\n"), big + "end\n"},
      {"magic_only.v", "\x1f\x8b", ""},
      {"one_magic_byte.v", "\x1f" + big, "\x1f" + big},
  };
  allow_mapped_reads(true);
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = write(c.name, c.bytes);
    if (c.name == "magic_only.v") {
      EXPECT_THAT(
          [&] { read_large_file(p); },
          ThrowsMessage<ReadError>(p + ": compressed data is corrupt or cut short"));
      continue;
    }
    LargeText large = read_large_file(p);
    EXPECT_EQ(std::string_view(large.data(), large.size()), c.text);
    large.push_back('\0');
    EXPECT_EQ(large.size(), c.text.size() + 1);
    EXPECT_EQ(large.back(), '\0');
    // Writing into the text never reaches the file.
    if (!c.text.empty())
      large[0] = '!';
    std::ifstream in(p, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes);
  }
  {
    PipeFeed feed(big, 1);
    LargeText got;
    EXPECT_FALSE(read_whole_file(feed.path(), got));
    EXPECT_EQ(std::string(got.begin(), got.end()), big);
  }
  allow_mapped_reads(false);
}

// The address space now in use, in bytes.
std::size_t address_space_in_use() {
  std::size_t pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu", &pages) != 1)
      pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// An endless stream, plain or compressed, ends at the limit with TooLong, and the read
// never takes much more memory than the limit on the way (the process runs with an
// address space of what it uses plus the limit plus a little).
TEST_F(ReadFileTest, EndlessStreamEndsAtTheLimitWithinItsMemory) {
  constexpr std::size_t LIMIT = std::size_t{64} << 20;
  constexpr std::size_t SLACK = std::size_t{24} << 20;
  const std::string zeros(1 << 16, '\0');
  for (const std::string& chunk : {zeros, gzip(std::string(1 << 20, 'x')), gzip(zeros)}) {
    EXPECT_EXIT(
        {
          PipeFeed feed(chunk, 0);
          rlimit limit{};
          ::getrlimit(RLIMIT_AS, &limit);
          limit.rlim_cur = address_space_in_use() + LIMIT + SLACK;
          ::setrlimit(RLIMIT_AS, &limit);
          LargeText text;
          FileReadFailure failed{};
          try {
            failed = read_whole_file(feed.path(), text, LIMIT);
          } catch (const std::bad_alloc&) {
            std::_Exit(3);
          }
          std::_Exit(failed.kind == Kind::TooLong && text.empty() ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace tavrin
