/*
 * Exercises the chunk byte stream and the PatchBlock helpers built on it. ChunkWriter and
 * ChunkReader wrap a caller's buffer with an offset and a failed flag. Free functions putInt32,
 * putFloats and putBytes, with their get counterparts, move big-endian values through them. A
 * small BytesBlock subclass then checks PatchBlock's hex text form, its handling of short and
 * oversized input, and assign. Text is captured through the POSIX memory streams open_memstream
 * and fmemopen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "patch/ChunkStream.h"
#include "patch/Constants.h"
#include "patch/blocks/PatchBlock.h"

namespace morvo {
namespace {

TEST(ChunkStream, EncodesBigEndianAndReadsBack) {
  uint8_t buf[16] = {};
  ChunkWriter w(buf, sizeof buf);
  putInt32(w, 21);
  putInt32(w, -1);
  const float one = 1.0f;
  putFloats(w, &one, 1);
  putBytes(w, "ab", 2);
  EXPECT_FALSE(w.failed());
  // 21 is 0x15 in the last byte of the first word, and -1 is four 0xFF bytes. 1.0f has IEEE bits
  // 0x3F800000, stored high byte first.
  const uint8_t expected[] = {0, 0, 0, 0x15, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0x80, 0, 0, 'a', 'b'};
  EXPECT_EQ(0, std::memcmp(buf, expected, sizeof expected));

  ChunkReader r(buf, 14);
  int32_t a = 0, b = 0;
  float f = 0;
  char s[2];
  EXPECT_TRUE(getInt32(r, a));
  EXPECT_TRUE(getInt32(r, b));
  EXPECT_TRUE(getFloats(r, &f, 1));
  EXPECT_TRUE(getBytes(r, s, 2));
  EXPECT_EQ(21, a);
  EXPECT_EQ(-1, b);
  EXPECT_EQ(1.0f, f);
  EXPECT_TRUE(r.atEnd());
  EXPECT_FALSE(r.failed());
}

TEST(ChunkStream, NaNBitPatternSurvives) {
  uint8_t buf[4];
  ChunkWriter w(buf, 4);
  // A quiet NaN with payload bits: it survives only if floats travel as raw bit patterns with no
  // float arithmetic on the way.
  const uint32_t bits = 0x7FC01234u;
  float in;
  std::memcpy(&in, &bits, 4);
  putFloats(w, &in, 1);
  ChunkReader r(buf, 4);
  float out;
  getFloats(r, &out, 1);
  uint32_t outBits;
  std::memcpy(&outBits, &out, 4);
  EXPECT_EQ(bits, outBits);
}

TEST(ChunkStream, ReadsAndWritesNeverPassTheEnd) {
  uint8_t buf[6] = {1, 2, 3, 4, 5, 6};
  ChunkReader r(buf, sizeof buf);
  int32_t v[2] = {7, 7};
  // A read that does not fit must leave zero in every destination element and mark the reader
  // failed.
  EXPECT_FALSE(getFloats(r, v, 2));  // needs 8 of 6
  EXPECT_EQ(0, v[0]);
  EXPECT_EQ(0, v[1]);
  EXPECT_TRUE(r.failed());
  int32_t x = 5;
  EXPECT_FALSE(getInt32(r, x));  // failure is sticky
  EXPECT_EQ(0, x);

  ChunkWriter w(buf, 6);
  putInt32(w, 1);
  putInt32(w, 2);
  EXPECT_TRUE(w.failed());
  // The refused second write puts the offset at the buffer's end (6) but writes none of its bytes.
  EXPECT_EQ(6u, w.offset());
  EXPECT_EQ(5, buf[4]);  // the write that did not fit left the buffer alone

  ChunkReader neg(buf, 6);
  char c[1];
  // A negative count reads nothing and succeeds, leaving the offset at 0.
  EXPECT_TRUE(getBytes(neg, c, -3));
  EXPECT_EQ(0u, neg.offset());
}

// A block with a fixed number of bytes, to check the hex text form and the copy.
class BytesBlock : public PatchBlock {
 public:
  // The size ignores the format version, so save and load move exactly data.size() bytes.
  explicit BytesBlock(int n) : PatchBlock("Bytes", "Group"), data(static_cast<std::size_t>(n)) {}
  int getSize(int) const override { return static_cast<int>(data.size()); }
  void save(ChunkWriter& c) const override { putBytes(c, data.data(), getSize(kFormatVersion)); }
  void load(ChunkReader& c, int) override { getBytes(c, data.data(), getSize(kFormatVersion)); }
  std::vector<uint8_t> data;
};

// open_memstream grows a malloc'd buffer that fclose flushes into out and len. The string can
// therefore be built only after closing, and the buffer is then released with free.
std::string textOf(const PatchBlock& b) {
  char* out = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&out, &len);
  b.writeText(f);
  std::fclose(f);
  std::string s(out, len);
  std::free(out);
  return s;
}

TEST(PatchBlockText, LineLayoutFollowsSize) {
  struct Case {
    int size;
    int lines;
  } cases[] = {{0, 1}, {1, 1}, {31, 1}, {32, 2}, {33, 2}, {64, 3}};
  for (const auto& c : cases) {
    BytesBlock b(c.size);
    for (int i = 0; i < c.size; ++i) b.data[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
    const std::string text = textOf(b);
    int lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(c.lines, lines) << "size " << c.size;
    if (c.size >= 1) {
      EXPECT_EQ(" 01", text.substr(0, 3));
    }
    if (c.size == 33) {
      EXPECT_EQ(32 * 3 + 1, static_cast<int>(text.find('\n') + 1));
    }

    // Reading consumes exactly the block's lines: a marker line after it is read next.
    const std::string withMarker = text + "NEXT\n";
    // The stream is opened read-only, so the const_cast buffer is never written.
    std::FILE* f = fmemopen(const_cast<char*>(withMarker.data()), withMarker.size(), "r");
    BytesBlock back(c.size);
    EXPECT_TRUE(back.readText(f, kFormatVersion, c.size));
    EXPECT_EQ(b.data, back.data);
    char line[64] = {};
    ASSERT_NE(nullptr, std::fgets(line, sizeof line, f)) << "size " << c.size;
    EXPECT_STREQ("NEXT\n", line);
    std::fclose(f);
  }
}

TEST(PatchBlockText, RefusesHostileSizesAndZeroFillsShortFiles) {
  BytesBlock b(8);
  std::string text = " 01 02\n";
  std::FILE* f = fmemopen(text.data(), text.size(), "r");
  // A negative size and a size above the block's 8 bytes are refused. The stream must be left
  // where it was, because the next call still reads 01 02 from its start.
  EXPECT_FALSE(b.readText(f, kFormatVersion, -1));
  EXPECT_FALSE(b.readText(f, kFormatVersion, 9));
  EXPECT_TRUE(b.readText(f, kFormatVersion, 8));
  // Two bytes are given for a size of 8, so the remaining six are zero-filled.
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 0, 0}), b.data);
  std::fclose(f);
}

// assign copies the bytes but keeps the target's own index. Assigning a block to itself returns it
// with its data intact.
TEST(PatchBlockCopy, AssignCopiesContentOnly) {
  BytesBlock a(4), b(4);
  a.data = {1, 2, 3, 4};
  a.setIndex(BlockId::fromNumber(3));
  b.setIndex(BlockId::fromNumber(9));
  EXPECT_EQ(&b, &b.assign(a));
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(BlockId::fromNumber(9), b.getIndex());
  EXPECT_EQ(&a, &a.assign(a));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), a.data);
}

}  // namespace
}  // namespace morvo
