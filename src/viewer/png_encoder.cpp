/*
 * Builds a PNG file as a byte string in memory. encode_png writes the signature and header, turns
 * each row into a filter byte plus RGB triples, and feeds the rows to a zlib stream. The
 * compressed bytes then go into a single data chunk, which has to be written after finish, since
 * until then the stream is incomplete. Each chunk takes its checksum from crc32_of.
 */
#include "viewer/png_encoder.h"

#include <zlib.h>

#include <limits>
#include <new>
#include <string_view>
#include <vector>

namespace tavrin {

namespace {

constexpr std::uint8_t PNG_BIT_DEPTH = 8;
constexpr std::uint8_t PNG_COLOUR_RGB = 2;
constexpr std::uint8_t PNG_FILTER_NONE = 0;
// Output is taken from the compressor in pieces of this size.
constexpr std::size_t DEFLATE_CHUNK = 1 << 16;

// Most significant byte first, as PNG requires: 300 becomes 00 00 01 2c.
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
  // Marks where the type begins, because the CRC leaves out the length before it. With no data, as
  // for IEND, it covers just the four type bytes.
  const std::size_t start = out.size();
  out += type;
  out += data;
  put_u32(out, crc32_of(bytes_of(std::string_view(out).substr(start))));
}

// A zlib stream fed the filtered rows one at a time.
class ZlibStream {
 public:
  explicit ZlibStream(std::string& out) : out_(out) {
    if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  ~ZlibStream() { deflateEnd(&stream_); }
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;

  void add(std::span<const std::uint8_t> bytes) { run(bytes, Z_NO_FLUSH); }
  void finish() { run({}, Z_FINISH); }

 private:
  void run(std::span<const std::uint8_t> bytes, int flush) {
    // zlib's input pointer is not const in its interface; it only reads through it.
    stream_.next_in = const_cast<Bytef*>(bytes.data());
    stream_.avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    // A full piece may mean more output is waiting, so the loop runs until one comes back partly
    // empty; finishing also needs Z_STREAM_END. If output ends exactly at a piece's edge, the
    // extra call gives Z_BUF_ERROR, which is no failure here.
    do {
      std::uint8_t piece[DEFLATE_CHUNK];
      stream_.next_out = piece;
      stream_.avail_out = static_cast<uInt>(DEFLATE_CHUNK);
      status = deflate(&stream_, flush);
      if (status == Z_STREAM_ERROR) {
        throw std::bad_alloc();
      }
      out_.append(reinterpret_cast<const char*>(piece),
                  DEFLATE_CHUNK - stream_.avail_out);
    } while (stream_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }

  std::string& out_;
  z_stream stream_{};
};

}  // namespace

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  // zlib takes lengths as uInt, so longer input goes in parts, each continuing the last CRC. Empty
  // input returns `crc` unchanged.
  while (!bytes.empty()) {
    const std::size_t n =
        std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max());
    crc = static_cast<std::uint32_t>(::crc32(crc, bytes.data(), static_cast<uInt>(n)));
    bytes = bytes.subspan(n);
  }
  return crc;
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
  {
    ZlibStream zlib(stream);
    // One buffer serves all rows: a filter byte, then three bytes per pixel, so a width of 100
    // needs 301. add has consumed it by the time it returns, so the next row may overwrite it.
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
  }
  put_chunk(out, "IDAT", stream);
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace tavrin
