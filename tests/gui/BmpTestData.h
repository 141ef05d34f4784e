/*
 * Assembles a BMP in memory. makeBmp writes the 14-byte file header, then a 12-byte core header
 * with 16-bit fields or a longer info header with 32-bit fields, then masks if needed, then the
 * palette, then pixelData unchanged. Offsets and sizes are taken from the spec, so the caller must
 * supply rows already padded or an encoded stream. makeBmp24 builds that pixelData for plain
 * 24-bit images.
 */
#pragma once
// Builds BMP files byte by byte for the reader and skin tests.
#include <cstdint>
#include <vector>

namespace morvo::test {

struct BmpSpec {
  int width = 0;
  int height = 0;  // negative: top-down rows
  int bpp = 24;
  uint32_t compression = 0;
  int headerSize = 40;             // 12 (core), 40, 108, 124
  std::vector<uint32_t> palette;   // 0x00RRGGBB
  std::vector<uint8_t> pixelData;  // exactly as stored (rows padded, or the RLE stream)
  uint32_t masks[3] = {0, 0, 0};
};

inline void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

inline std::vector<uint8_t> makeBmp(const BmpSpec& s) {
  std::vector<uint8_t> b;
  const bool core = s.headerSize == 12;
  // Core headers store palette entries as three bytes; all other headers add a fourth, zero byte.
  const uint32_t paletteBytes = uint32_t(s.palette.size()) * (core ? 3 : 4);
  // With compression 3 and a 40-byte header, the three masks go after the header, so the pixel
  // offset grows by 12.
  const uint32_t extraMasks = (s.compression == 3 && s.headerSize == 40) ? 12 : 0;
  // For example, a 40-byte header with a two-colour palette gives 14 + 40 + 0 + 8 = 62.
  const uint32_t offset = 14 + uint32_t(s.headerSize) + extraMasks + paletteBytes;
  b.push_back('B');
  b.push_back('M');
  put32(b, offset + uint32_t(s.pixelData.size()));
  put32(b, 0);
  put32(b, offset);
  put32(b, uint32_t(s.headerSize));
  if (core) {
    put16(b, uint32_t(s.width));
    // A negative height keeps only its low 16 bits here, which is the 16-bit two's-complement
    // form.
    put16(b, uint32_t(s.height));
    put16(b, 1);
    put16(b, uint32_t(s.bpp));
  } else {
    put32(b, uint32_t(s.width));
    put32(b, uint32_t(s.height));
    put16(b, 1);
    put16(b, uint32_t(s.bpp));
    put32(b, s.compression);
    put32(b, uint32_t(s.pixelData.size()));
    put32(b, 2835);
    put32(b, 2835);
    put32(b, uint32_t(s.palette.size()));
    put32(b, 0);
    const std::size_t headerEnd = 14 + std::size_t(s.headerSize);
    // Headers larger than 40 hold the masks inside them, right after the 40 standard bytes; the
    // loop below zero-fills the rest up to headerSize.
    if (s.headerSize > 40) {
      for (uint32_t m : s.masks) put32(b, m);
    }
    while (b.size() < headerEnd) b.push_back(0);
    if (extraMasks)
      for (uint32_t m : s.masks) put32(b, m);
  }
  for (uint32_t c : s.palette) {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
    b.push_back(uint8_t(c >> 16));
    if (!core) b.push_back(0);
  }
  b.insert(b.end(), s.pixelData.begin(), s.pixelData.end());
  return b;
}

// A 24-bit image from top-down 0x00RRGGBB pixels, stored bottom-up with padded rows.
inline std::vector<uint8_t> makeBmp24(int w, int h, const std::vector<uint32_t>& topDown) {
  BmpSpec s;
  s.width = w;
  s.height = h;
  s.bpp = 24;
  // Rows are padded to four bytes: w = 3 gives 9 bytes, rounded to a stride of 12.
  const int stride = (w * 3 + 3) & ~3;
  // The top-down input is emitted from its last row first, because a positive height means
  // bottom-up storage.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t c = topDown[std::size_t(y) * w + x];
      s.pixelData.push_back(uint8_t(c));
      s.pixelData.push_back(uint8_t(c >> 8));
      s.pixelData.push_back(uint8_t(c >> 16));
    }
    for (int p = w * 3; p < stride; ++p) s.pixelData.push_back(0);
  }
  return makeBmp(s);
}

}  // namespace morvo::test
