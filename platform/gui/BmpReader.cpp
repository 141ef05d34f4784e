/*
 * Decodes a BMP held in memory into a BmpImage of 0xRRGGBB pixels, top row first, or nullopt when
 * a header, format or size check fails. It reads the 12-byte core header or a header of 40 bytes
 * or more. Supported formats are 1, 4 and 8-bit paletted, 24 and 32-bit, 32-bit bitfields, and
 * RLE8/RLE4. Paletted and plain rows are unpacked in place, and RLE streams go through decodeRle
 * into a zero-filled image. readBmpFile caps the file size, reads the whole file and hands it to
 * decodeBmp.
 */
#include "platform/gui/BmpReader.h"

#include "platform/os/RegularFile.h"

#include <fstream>
#include <iterator>

namespace morvo {

namespace {

// Little-endian reads; callers check that the bytes lie inside the data.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// Scales the masked bits of a pixel to 0..255.
uint32_t maskChannel(uint32_t pixel, uint32_t mask) {
  // A zero mask also has to stop here, since the shift loop below would never end on it.
  if (mask == 0) return 0;
  int shift = 0;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++shift;
  }
  int bits = 0;
  while (bits < 32 && (mask & (1u << bits))) ++bits;
  const uint32_t v = (pixel >> shift) & mask;
  if (bits >= 8) return v >> (bits - 8);
  const uint32_t maxv = (1u << bits) - 1;
  // Example: mask 0xF800 gives shift 11 and 5 bits, so v = 31 scales to (31*255 + 15) / 31 = 255.
  // Masks of 8 bits or more keep only their top 8 bits.
  return (v * 255 + maxv / 2) / maxv;
}

enum : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3 };

// Stream rows count from the bottom unless topDown. put drops pixels outside the image, and an
// index beyond the palette writes 0.
struct RleTarget {
  BmpImage& img;
  const std::vector<uint32_t>& palette;
  bool topDown = false;
  void put(int x, int y, uint32_t index) {
    if (x < 0 || x >= img.width || y < 0 || y >= img.height) return;
    const uint32_t c = index < palette.size() ? palette[index] : 0;
    const int row = topDown ? y : img.height - 1 - y;
    img.pixels[std::size_t(row) * img.width + x] = c;
  }
};

void decodeRle(const uint8_t* p, const uint8_t* end, bool four, RleTarget& t) {
  int x = 0;
  int y = 0;
  const int w = t.img.width;
  const int h = t.img.height;
  while (end - p >= 2 && y < h) {
    const uint8_t count = p[0];
    const uint8_t value = p[1];
    p += 2;
    if (count > 0) {
      // For 4-bit runs the nibbles alternate high, low. For example, count 5 with value 0x12 gives
      // 1, 2, 1, 2, 1; x < w cuts a run at the row's end.
      for (int i = 0; i < count && x < w; ++i, ++x)
        t.put(x, y, four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta
      // A delta needs two more bytes; the moved position may leave the image, and put then drops
      // its pixels.
      if (end - p < 2) return;
      x += p[0];
      y += p[1];
      p += 2;
    } else {  // absolute run of `value` pixels, padded to an even byte count
      const int n = value;
      const int bytes = four ? (n + 1) / 2 : n;
      // Example: a 4-bit run of 5 pixels takes 3 bytes, padded to 4.
      const int padded = (bytes + 1) & ~1;
      if (end - p < padded) return;
      for (int i = 0; i < n; ++i, ++x) {
        const uint8_t b = p[four ? i / 2 : i];
        t.put(x, y, four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
      }
      p += padded;
    }
  }
}

}  // namespace

std::optional<BmpImage> decodeBmp(const uint8_t* data, std::size_t size) {
  // 14 bytes of file header plus the smallest (12-byte) info header.
  if (!data || size < 14 + 12 || data[0] != 'B' || data[1] != 'M') return std::nullopt;
  const uint32_t pixelOffset = le32(data + 10);
  const uint8_t* info = data + 14;
  const std::size_t afterFileHeader = size - 14;
  const uint32_t headerSize = le32(info);
  if (headerSize < 12 || headerSize > afterFileHeader) return std::nullopt;

  int64_t width = 0;
  int64_t height = 0;
  uint32_t bpp = 0;
  uint32_t compression = kBiRgb;
  uint32_t colorsUsed = 0;
  uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
  std::size_t paletteEntrySize = 4;
  std::size_t paletteStart = 14 + headerSize;

  if (headerSize == 12) {
    width = le16(info + 4);
    // Signed 16-bit: a negative height means rows are stored top-down.
    height = int16_t(le16(info + 6));
    bpp = le16(info + 10);
    paletteEntrySize = 3;
  } else {
    if (headerSize < 40) return std::nullopt;
    width = int32_t(le32(info + 4));
    height = int32_t(le32(info + 8));
    bpp = le16(info + 14);
    compression = le32(info + 16);
    colorsUsed = le32(info + 32);
    if (compression == kBiBitfields) {
      const uint8_t* m = info + 40;
      // The masks at info + 40 lie inside a header of 52 or more bytes, or just after a 40-byte
      // one, where they push the palette 12 bytes on.
      if (headerSize != 40 && headerSize < 52) return std::nullopt;
      if (headerSize == 40) {  // the masks follow the header
        if (afterFileHeader < 40 + 12) return std::nullopt;
        paletteStart += 12;
      }
      for (int i = 0; i < 3; ++i) masks[i] = le32(m + 4 * i);
    }
  }

  // int64_t keeps negating a 32-bit minimum from overflowing, and width * height is checked before
  // anything is allocated.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > kMaxBmpSide || height > kMaxBmpSide ||
      width * height > kMaxBmpPixels)
    return std::nullopt;

  const bool paletted = bpp == 1 || bpp == 4 || bpp == 8;
  switch (compression) {
    case kBiRgb:
      if (!paletted && bpp != 24 && bpp != 32) return std::nullopt;
      break;
    case kBiRle8:
      // RLE streams are decoded bottom-up only (RleTarget gets topDown false).
      if (bpp != 8 || topDown) return std::nullopt;
      break;
    case kBiRle4:
      if (bpp != 4 || topDown) return std::nullopt;
      break;
    case kBiBitfields:
      if (bpp != 32) return std::nullopt;
      break;
    default: return std::nullopt;
  }

  std::vector<uint32_t> palette;
  if (paletted) {
    const uint32_t maxColors = 1u << bpp;
    // 0 or too large means the full table: for example, 4 bits with colorsUsed 0 gives 16 entries.
    const uint32_t n = (colorsUsed == 0 || colorsUsed > maxColors) ? maxColors : colorsUsed;
    // A palette that does not fit before the pixels is read as far as it goes.
    const std::size_t limit = std::min<std::size_t>(size, pixelOffset >= paletteStart ? pixelOffset : size);
    for (uint32_t i = 0; i < n; ++i) {
      const std::size_t at = paletteStart + std::size_t(i) * paletteEntrySize;
      // Entries are stored blue, green, red, so three bytes must fit.
      if (at + 3 > limit) break;
      palette.push_back(rgb(data[at + 2], data[at + 1], data[at]));
    }
  }

  if (pixelOffset >= size) return std::nullopt;
  const uint8_t* pix = data + pixelOffset;
  const std::size_t avail = size - pixelOffset;

  BmpImage img;
  img.width = int(width);
  img.height = int(height);
  // Zero fill is what RLE pixels the stream skips (deltas, short lines) keep.
  img.pixels.assign(std::size_t(width * height), 0);

  if (compression == kBiRle8 || compression == kBiRle4) {
    RleTarget t{img, palette, false};
    decodeRle(pix, pix + avail, compression == kBiRle4, t);
    return img;
  }

  // Rows pad to 32 bits: for example, width 3 at 24 bits is 72 bits, giving (72 + 31) / 32 = 3
  // words, or 12 bytes.
  const std::size_t stride = ((std::size_t(width) * bpp + 31) / 32) * 4;
  // The whole pixel array must be present; RLE above is bounded by decodeRle instead.
  if (stride * std::size_t(height) > avail) return std::nullopt;
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* row = pix + stride * std::size_t(topDown ? y : img.height - 1 - y);
    uint32_t* out = img.pixels.data() + std::size_t(y) * img.width;
    for (int x = 0; x < img.width; ++x) {
      uint32_t c = 0;
      if (paletted) {
        uint32_t index;
        if (bpp == 8)
          index = row[x];
        else if (bpp == 4)
          index = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F;
        else
          index = (row[x / 8] >> (7 - (x & 7))) & 1;
        c = index < palette.size() ? palette[index] : 0;
      } else if (bpp == 24) {
        const uint8_t* p = row + 3 * x;
        c = rgb(p[2], p[1], p[0]);
      } else if (compression == kBiBitfields) {
        const uint32_t v = le32(row + 4 * x);
        c = rgb(maskChannel(v, masks[0]), maskChannel(v, masks[1]), maskChannel(v, masks[2]));
      } else {
        const uint8_t* p = row + 4 * x;
        c = rgb(p[2], p[1], p[0]);
      }
      out[x] = c;
    }
  }
  return img;
}

std::optional<BmpImage> readBmpFile(const std::filesystem::path& path) {
  if (!isRegularFile(path.c_str())) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const auto len = in.tellg();
  // Larger than any image we accept plus its headers and palette.
  if (len < 0 || len > std::streamoff(kMaxBmpPixels * 4 + (1 << 20))) return std::nullopt;
  in.seekg(0);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(len));
  // An empty file leaves an empty vector, which decodeBmp rejects through its size check.
  if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), len)) return std::nullopt;
  return decodeBmp(bytes.data(), bytes.size());
}

}  // namespace morvo
