#include "viewer/png_encoder.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace tavrin {

namespace {

constexpr std::uint32_t CRC_POLYNOMIAL = 0xedb88320u;
constexpr std::uint32_t ADLER_MODULUS = 65521u;
constexpr std::size_t ADLER_RUN = 5552;
// The most bytes one stored deflate block holds.
constexpr std::size_t STORED_BLOCK_MAX = 65535;
constexpr std::uint8_t PNG_BIT_DEPTH = 8;
constexpr std::uint8_t PNG_COLOUR_RGB = 2;
constexpr std::uint8_t PNG_FILTER_NONE = 0;
// zlib header: deflate with a 32 KiB window, no dictionary, check bits set.
constexpr std::uint8_t ZLIB_CMF = 0x78;
constexpr std::uint8_t ZLIB_FLG = 0x01;

constexpr std::array<std::uint32_t, 256> CRC_TABLE = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) {
      c = (c & 1u) != 0 ? CRC_POLYNOMIAL ^ (c >> 1) : c >> 1;
    }
    table[n] = c;
  }
  return table;
}();

void put_u32(std::string& out, std::uint32_t v) {
  out += static_cast<char>((v >> 24) & 0xffu);
  out += static_cast<char>((v >> 16) & 0xffu);
  out += static_cast<char>((v >> 8) & 0xffu);
  out += static_cast<char>(v & 0xffu);
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One chunk: length, type, data, CRC of type and data.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out += type;
  out += data;
  put_u32(out, crc32_of(bytes_of(std::string_view(out).substr(start))));
}

// Running Adler-32 of the zlib stream.
class Adler32 {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      // The most bytes whose sums cannot overflow 32 bits before the modulus is taken.
      const std::size_t run = std::min<std::size_t>(bytes.size(), ADLER_RUN);
      for (std::size_t i = 0; i < run; ++i) {
        a_ += bytes[i];
        b_ += a_;
      }
      a_ %= ADLER_MODULUS;
      b_ %= ADLER_MODULUS;
      bytes = bytes.subspan(run);
    }
  }
  std::uint32_t value() const { return (b_ << 16) | a_; }

 private:
  std::uint32_t a_ = 1;
  std::uint32_t b_ = 0;
};

// A zlib stream of stored (uncompressed) deflate blocks, fed the filtered rows.
class StoredZlib {
 public:
  explicit StoredZlib(std::string& out) : out_(out) {
    out_ += static_cast<char>(ZLIB_CMF);
    out_ += static_cast<char>(ZLIB_FLG);
  }

  void add(std::span<const std::uint8_t> bytes) {
    adler_.add(bytes);
    while (!bytes.empty()) {
      const std::size_t take = std::min(bytes.size(), STORED_BLOCK_MAX - block_.size());
      block_.insert(block_.end(), bytes.begin(), bytes.begin() + take);
      bytes = bytes.subspan(take);
      if (block_.size() == STORED_BLOCK_MAX) {
        flush(false);
      }
    }
  }

  void finish() {
    flush(true);
    put_u32(out_, adler_.value());
  }

 private:
  void flush(bool last) {
    const auto n = static_cast<std::uint16_t>(block_.size());
    out_ += static_cast<char>(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
    out_ += static_cast<char>(n & 0xffu);
    out_ += static_cast<char>(n >> 8);
    out_ += static_cast<char>(~n & 0xffu);
    out_ += static_cast<char>((~n >> 8) & 0xffu);
    out_.append(reinterpret_cast<const char*>(block_.data()), block_.size());
    block_.clear();
  }

  std::string& out_;
  std::vector<std::uint8_t> block_{};
  Adler32 adler_{};
};

}  // namespace

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  crc = ~crc;
  for (std::uint8_t b : bytes) {
    crc = CRC_TABLE[(crc ^ b) & 0xffu] ^ (crc >> 8);
  }
  return ~crc;
}

std::string encode_png(const RgbImage& image) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_u32(header, static_cast<std::uint32_t>(image.width()));
  put_u32(header, static_cast<std::uint32_t>(image.height()));
  header += static_cast<char>(PNG_BIT_DEPTH);
  header += static_cast<char>(PNG_COLOUR_RGB);
  header += '\0';  // compression: deflate
  header += '\0';  // filter method 0
  header += '\0';  // not interlaced
  put_chunk(out, "IHDR", header);

  std::string stream;
  stream.reserve((static_cast<std::size_t>(image.width()) * 3 + 1) * image.height() +
                 (static_cast<std::size_t>(image.height()) + 1) * 8);
  StoredZlib zlib(stream);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(image.width()) * 3 + 1);
  line[0] = PNG_FILTER_NONE;
  for (int y = 0; y < image.height(); ++y) {
    std::uint8_t* out_byte = line.data() + 1;
    for (const std::uint32_t pixel : image.row(y)) {
      *out_byte++ = static_cast<std::uint8_t>((pixel >> 16) & 0xffu);
      *out_byte++ = static_cast<std::uint8_t>((pixel >> 8) & 0xffu);
      *out_byte++ = static_cast<std::uint8_t>(pixel & 0xffu);
    }
    zlib.add(line);
  }
  zlib.finish();
  put_chunk(out, "IDAT", stream);
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace tavrin
