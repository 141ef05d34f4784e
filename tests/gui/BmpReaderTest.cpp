/*
 * Tests decodeBmp on files that makeBmp builds from a BmpSpec. Each valid case decodes to a 3 by 2
 * image whose pixels are 0xRRGGBB values listed top row first, while the file stores rows bottom
 * first unless the height is negative. The refusal cases patch header fields of one good 8-bit
 * file at fixed offsets and expect no image. A last pass feeds in every prefix and random byte
 * corruptions, and it requires any image that is returned to hold exactly width times height
 * pixels.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/gui/BmpReader.h"
#include "tests/gui/BmpTestData.h"

namespace morvo {
namespace {

using test::BmpSpec;
using test::makeBmp;

// Colours are written as 0xRRGGBB, the same form as the decoded pixels.
constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0;
const std::vector<uint32_t> kPalette = {R, G, B, W};
// 3 by 2, top row first: R G B / W R G (palette indexes 0 1 2 / 3 0 1).
const std::vector<uint32_t> kExpected = {R, G, B, W, R, G};

// Emits each colour as blue, green, red and then a filler byte 0x77, which decoding must ignore;
// the input rows run bottom-up, as stored, and `w` is unused.
std::vector<uint8_t> bgrx(const std::vector<uint32_t>& rowsBottomUp, int w) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < rowsBottomUp.size(); ++i) {
    const uint32_t c = rowsBottomUp[i];
    for (uint8_t v : {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(0x77)}) out.push_back(v);
    (void)w;
  }
  return out;
}

struct ValidCase {
  const char* name;
  BmpSpec spec;
  std::vector<uint32_t> expected;
};

std::vector<ValidCase> validCases() {
  std::vector<ValidCase> cases;
  {
    // Each 1-bit row is one byte padded to four: 0x40 gives K W K for the bottom row and 0xA0
    // gives W K W for the top row.
    BmpSpec s{3, 2, 1, 0, 40, {K, W}, {0x40, 0, 0, 0, 0xA0, 0, 0, 0}, {}};
    cases.push_back({"1 bit", s, {W, K, W, K, W, K}});
  }
  cases.push_back(
      {"4 bits", {3, 2, 4, 0, 40, kPalette, {0x30, 0x10, 0, 0, 0x01, 0x20, 0, 0}, {}}, kExpected});
  cases.push_back({"8 bits", {3, 2, 8, 0, 40, kPalette, {3, 0, 1, 0, 0, 1, 2, 0}, {}}, kExpected});
  // A negative height stores rows top-down, so the bytes appear in display order.
  cases.push_back({"8 bits top-down", {3, -2, 8, 0, 40, kPalette, {0, 1, 2, 0, 3, 0, 1, 0}, {}}, kExpected});
  cases.push_back(
      {"8 bits core header", {3, 2, 8, 0, 12, kPalette, {3, 0, 1, 0, 0, 1, 2, 0}, {}}, kExpected});
  // Indexes 9 and 200 lie past the two-entry palette and decode as black.
  cases.push_back({"8 bits index past palette is black",
                   {3, 2, 8, 0, 40, {R, G}, {9, 0, 1, 0, 0, 1, 200, 0}, {}},
                   {R, G, K, K, R, G}});
  {
    BmpSpec s;
    s.width = 3;
    s.height = 2;
    s.bpp = 24;
    for (uint32_t c : {W, R, G, K, R, G, B, K})  // K pads each 9-byte row to 12
      for (int shift : {0, 8, 16}) s.pixelData.push_back(uint8_t(c >> shift));
    cases.push_back({"24 bits", s, kExpected});
  }
  cases.push_back({"32 bits", {3, 2, 32, 0, 40, {}, bgrx({W, R, G, R, G, B}, 3), {}}, kExpected});
  cases.push_back({"32 bits bit fields, 124-byte header",
                   {3, 2, 32, 3, 124, {}, bgrx({W, R, G, R, G, B}, 3), {0xFF0000, 0xFF00, 0xFF}},
                   kExpected});
  cases.push_back({"32 bits bit fields after a 40-byte header",
                   {3, 2, 32, 3, 40, {}, bgrx({W, R, G, R, G, B}, 3), {0xFF0000, 0xFF00, 0xFF}},
                   kExpected});
  // Runs of one pixel each give W R G, then 0 0 ends the line. The literal 0 3 covers indexes 0 1
  // 2 plus a pad byte, and 0 1 ends the bitmap.
  cases.push_back({"RLE8 runs and absolute",
                   {3, 2, 8, 1, 40, kPalette, {1, 3, 1, 0, 1, 1, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1}, {}},
                   kExpected});
  // The escape 0 2 moves right 1 and up 1, so the single blue pixel lands in the middle of the top
  // row and skipped pixels stay black.
  cases.push_back({"RLE8 delta leaves black",
                   {3, 2, 8, 1, 40, kPalette, {0, 2, 1, 1, 1, 2, 0, 1}, {}},
                   {K, B, K, K, K, K}});
  // Three white pixels fill the bottom row, and the data then ends with no end mark.
  cases.push_back({"RLE8 without end mark keeps what it has",
                   {3, 2, 8, 1, 40, kPalette, {3, 3}, {}},
                   {K, K, K, W, W, W}});
  // The pair 2 0x30 alternates nibbles 3 and 0 to give W R, and 1 0x10 gives G. The literal 0 3
  // holds nibbles 0 1 2 in two bytes.
  cases.push_back({"RLE4 runs and absolute",
                   {3, 2, 4, 2, 40, kPalette, {2, 0x30, 1, 0x10, 0, 0, 0, 3, 0x01, 0x20, 0, 1}, {}},
                   kExpected});
  // A run of 200 is clipped to the 3-pixel row; the later end of line and end of bitmap leave the
  // top row black.
  cases.push_back({"RLE run longer than the row is cut",
                   {3, 2, 8, 1, 40, kPalette, {200, 3, 0, 0, 0, 1}, {}},
                   {K, K, K, W, W, W}});
  return cases;
}

TEST(BmpReader, DecodesEveryDepthAndEncoding) {
  for (const auto& c : validCases()) {
    SCOPED_TRACE(c.name);
    const auto bytes = makeBmp(c.spec);
    const auto img = decodeBmp(bytes.data(), bytes.size());
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->width, 3);
    EXPECT_EQ(img->height, 2);
    EXPECT_EQ(img->pixels, c.expected);
  }
}

// The patch offsets follow the BMP header: 10 is the pixel data offset, 14 the header size, 18 the
// width, 22 the height, 28 the bits per pixel and 30 the compression. 0x7530 is 30000.
TEST(BmpReader, RefusesMalformedFiles) {
  const auto good = makeBmp({3, 2, 8, 0, 40, kPalette, {3, 0, 1, 0, 0, 1, 2, 0}, {}});
  auto patched = [&](std::size_t at, std::vector<uint8_t> bytes) {
    auto b = good;
    for (std::size_t i = 0; i < bytes.size() && at + i < b.size(); ++i) b[at + i] = bytes[i];
    return b;
  };
  // Dropping one byte leaves the last 24-bit row short.
  auto truncated24 = test::makeBmp24(3, 2, kExpected);
  truncated24.pop_back();
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"not BM", patched(0, {'X', 'M'})},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"truncated rows", truncated24},
      {"zero width", patched(18, {0, 0, 0, 0})},
      {"zero height", patched(22, {0, 0, 0, 0})},
      {"width past the limit", patched(18, {0x41, 0x9C, 0, 0})},
      {"negative width", patched(18, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"rows shorter than the width", patched(18, {0x30, 0x75, 0, 0})},
      {"too many pixels", patched(18, {0x30, 0x75, 0, 0, 0x30, 0x75, 0, 0})},
      {"16 bits", patched(28, {16, 0})},
      {"jpeg compression", patched(30, {4, 0, 0, 0})},
      {"RLE8 on 24 bits", patched(28, {24, 0, 1, 0, 0, 0})},
      {"RLE top-down", patched(22, {0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 8, 0, 1, 0, 0, 0})},
      {"pixels past the end", patched(10, {0xFF, 0xFF, 0, 0})},
      {"header larger than the file", patched(14, {0, 1, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decodeBmp(c.bytes.data(), c.bytes.size()).has_value());
  }
}

// Every prefix and many random corruptions of every fixture: the reader must answer without
// reading outside the buffer (the sanitizer build checks that).
TEST(BmpReader, TotalOverTruncationAndCorruption) {
  // A fixed seed keeps the corruptions the same on every run.
  std::mt19937 rng(1234);
  for (const auto& c : validCases()) {
    const auto bytes = makeBmp(c.spec);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + n);
      (void)decodeBmp(prefix.data(), prefix.size());
    }
    for (int round = 0; round < 300; ++round) {
      auto b = bytes;
      const int flips = 1 + int(rng() % 4);
      // Each round overwrites one to four random bytes with random values.
      for (int i = 0; i < flips; ++i) b[rng() % b.size()] = uint8_t(rng());
      const auto img = decodeBmp(b.data(), b.size());
      if (img) {
        // A corrupted file may still decode, but only to an image whose pixel count matches its
        // size.
        ASSERT_EQ(img->pixels.size(), std::size_t(img->width) * std::size_t(img->height));
      }
    }
  }
}

}  // namespace
}  // namespace morvo
