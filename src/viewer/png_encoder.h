#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "viewer/raster_image.h"

namespace tavrin {

// The PNG file of an image: 8-bit RGB, not interlaced, each row unfiltered, deflated
// with zlib.
std::string encode_png(const RgbImage& image);

// The CRC-32 of PNG chunks and gzip members (polynomial 0xedb88320), continued from
// `crc` (0 to start).
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

}  // namespace tavrin
