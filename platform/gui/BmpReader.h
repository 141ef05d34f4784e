#pragma once
// Our own reader of Windows bitmap files (the skin's picture format): 1, 4 and 8 bits with a
// palette, 24 and 32 bits, uncompressed or RLE8/RLE4, bottom-up and top-down rows, the
// core header and the 40- to 124-byte info headers (32-bit bit-field masks included).
//
// A total function over outside bytes: any header, size, palette count or run that does not
// fit the file gives a refusal (nullopt), never a read outside the buffer. Images larger
// than kMaxBmpPixels are refused. Pixels an RLE stream never sets stay black, and an RLE
// stream that ends before its end mark keeps what it had decoded.
//
// Threads: any. Locks: none.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace morvo {

inline constexpr int kMaxBmpSide = 32768;
inline constexpr int64_t kMaxBmpPixels = int64_t(1) << 24;

struct BmpImage {
  int width = 0;
  int height = 0;
  // Top row first; each pixel 0x00RRGGBB (the byte order of a cairo RGB24 image on this machine).
  std::vector<uint32_t> pixels;
};

std::optional<BmpImage> decodeBmp(const uint8_t* data, std::size_t size);
std::optional<BmpImage> readBmpFile(const std::filesystem::path& path);

}  // namespace morvo
