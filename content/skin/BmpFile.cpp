/*
 * Encodes a cairo image surface as an uncompressed 24-bit bitmap in memory, then writes it in one
 * call. Rows go bottom-up, each pixel's low three bytes stored as blue, green, red, and every row
 * is zero-padded to a multiple of four bytes.
 */
#include "content/skin/BmpFile.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace morvo::skin {

namespace {
// Little-endian, as the bitmap header requires; put32 writes the low half first.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}
}  // namespace

bool writeBmp24(const std::filesystem::path& path, cairo_surface_t* surface) {
  // Flushing first makes pending drawing visible in the data read below.
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* pixels = cairo_image_surface_get_data(surface);
  // Rounds each row up to four bytes: a width of 5 gives 15 bytes, padded to 16.
  const uint32_t rowBytes = (uint32_t(w) * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * uint32_t(h);
  std::vector<uint8_t> out;
  out.reserve(54 + imageBytes);
  out.push_back('B');
  out.push_back('M');
  put32(out, 54 + imageBytes);
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);  // BITMAPINFOHEADER
  put32(out, uint32_t(w));
  put32(out, uint32_t(h));  // positive: bottom-up
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);  // no compression
  put32(out, imageBytes);
  put32(out, 2835);  // 72 dpi
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  for (int y = h - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * size_t(stride));
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      out.push_back(uint8_t(p));        // blue
      out.push_back(uint8_t(p >> 8));   // green
      out.push_back(uint8_t(p >> 16));  // red
    }
    for (uint32_t pad = uint32_t(w) * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  // False when the file could not be opened or the write failed.
  return bool(file);
}

}  // namespace morvo::skin
