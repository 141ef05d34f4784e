/*
 * Tests the predictive sample codec and the wave archive on data built here, where samples are
 * little-endian 16-bit bytes made from deterministic noise and sine generators. The codec tests
 * round-trip inputs, pin the exact bit cost of silence, and check that some inputs are refused.
 * They also check that decoding stays inside its buffers, using a sentinel byte after the
 * capacity. An archive fixture writes a three-entry archive that the tests then read back, append
 * to, or patch and cut to check each refusal code. findIn mounts any byte image from a scratch
 * file and returns 100 plus the mount code when mounting fails, so mount failures stay distinct
 * from find failures.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/waves/WavetableArchive.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

using Bytes = std::vector<uint8_t>;

// Each sample becomes two bytes, low byte first; masking keeps negatives in two's complement, so
// -32768 gives 0x00 then 0x80.
Bytes le16(const std::vector<int>& samples) {
  Bytes out;
  for (int s : samples) {
    out.push_back(static_cast<uint8_t>(s & 0xFF));
    out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  return out;
}

// A linear congruential step per sample; the top 16 bits of the state are reinterpreted as int16,
// so values span the full signed range and repeat exactly for a given seed.
std::vector<int> noise(int n, uint32_t seed) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v.push_back(static_cast<int16_t>(seed >> 16));
  }
  return v;
}

// Samples n points over `cycles` whole periods, truncated toward zero; with n 4096 and one cycle,
// sample 1024 is the peak.
std::vector<int> sine(int n, double cycles, double amplitude) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i)
    v.push_back(static_cast<int>(amplitude * std::sin(6.283185307179586 * cycles * i / n)));
  return v;
}

// The buffer is one byte longer than capacity and filled with 0xEE, so any write past capacity
// changes that last byte; cutting to the returned count makes a refusal come back as an empty
// vector.
Bytes decodeAll(const Bytes& packed, size_t capacity) {
  Bytes out(capacity + 1, 0xEE);
  const size_t n = PredictiveSampleCodec().decode(packed.data(), packed.size(), out.data(), capacity);
  EXPECT_EQ(out[capacity], 0xEE) << "decoder wrote past its capacity";
  out.resize(n);
  return out;
}

TEST(PredictiveSampleCodec, RoundTripsWhatItAccepts) {
  std::vector<int> jump(20000, 0);
  jump[150] = 32767;  // a residual that needs the longest unary run
  jump[151] = -32768;
  std::vector<int> extremes;
  // A square wave that holds each extreme for 25 samples, giving repeated full-scale steps.
  for (int i = 0; i < 200; ++i) extremes.push_back(i % 50 < 25 ? 32767 : -32768);
  // The empty input is included: it must still produce the 4-byte count and decode to nothing.
  const std::vector<std::vector<int>> inputs = {
      std::vector<int>(16, 0), sine(4096, 1, 32767), sine(4096, 7, 3000), jump, extremes, {}};
  PredictiveSampleCodec codec;
  for (const auto& in : inputs) {
    const Bytes raw = le16(in);
    const Bytes packed = codec.encode(raw.data(), raw.size());
    // Every accepted packing begins with a 4-byte sample count, so nothing shorter is valid.
    ASSERT_GE(packed.size(), 4u) << in.size();
    if (!in.empty()) {
      // An accepted non-empty input must come out at least 12 bytes smaller than the raw bytes.
      EXPECT_LE(packed.size(), raw.size() - 12);
    }
    EXPECT_EQ(decodeAll(packed, raw.size()), raw) << in.size();
  }
}

TEST(PredictiveSampleCodec, SixteenZerosCostKPlusTwoBitsEach) {
  const Bytes raw(32, 0);
  const Bytes packed = PredictiveSampleCodec().encode(raw.data(), raw.size());
  // k adapts 15, 8, 4, 2, then 1: 17 + 10 + 6 + 4 + 12 * 3 = 73 bits, 10 bytes after the count.
  ASSERT_EQ(packed.size(), 14u);
  // The count is in samples, not bytes: 32 raw bytes give 16, stored low byte first.
  EXPECT_EQ(packed[0], 16);
  EXPECT_EQ(packed[1] | packed[2] | packed[3], 0);
  // The first residual's low bits are all zero, so the byte right after the count is zero.
  EXPECT_EQ(packed[4], 0x00);
  EXPECT_EQ(packed[5], 0x01);  // 15 low bits of zero, then the stop bit
}

// An empty result means refusal, here for a byte count that is not a whole number of samples, for
// noise and for a single sample.
TEST(PredictiveSampleCodec, RefusesOddCountsAndIncompressibleInput) {
  PredictiveSampleCodec codec;
  const Bytes odd(33, 0);
  EXPECT_TRUE(codec.encode(odd.data(), odd.size()).empty());
  const Bytes loud = le16(noise(2000, 7));
  EXPECT_TRUE(codec.encode(loud.data(), loud.size()).empty());
  const Bytes tiny(2, 0);  // cannot come out below byteCount - 16
  EXPECT_TRUE(codec.encode(tiny.data(), tiny.size()).empty());
}

TEST(PredictiveSampleCodec, DecoderStaysInsideItsBuffers) {
  const Bytes raw = le16(sine(512, 3, 20000));
  const Bytes packed = PredictiveSampleCodec().encode(raw.data(), raw.size());
  ASSERT_FALSE(packed.empty());
  // Every truncation lacks bits of the last codeword.
  for (size_t cut = 0; cut < packed.size(); ++cut) {
    // The cuts include lengths under 4, where even the count is incomplete.
    const Bytes head(packed.begin(), packed.begin() + static_cast<long>(cut));
    EXPECT_TRUE(decodeAll(head, raw.size()).empty()) << cut;
  }
  // A count beyond the caller's room, a run of zeros, and garbage.
  EXPECT_TRUE(decodeAll(packed, raw.size() - 2).empty());
  // A count of 10 followed only by zero bits must decode to nothing.
  Bytes zeros(64, 0);
  zeros[0] = 10;
  EXPECT_TRUE(decodeAll(zeros, 100).empty());
  // These results are not checked; only the sentinel check inside decodeAll runs, so these cases
  // look for writes past the capacity on random bodies with counts under 60.
  for (uint32_t seed = 1; seed < 200; ++seed) {
    Bytes junk = le16(noise(40, seed));
    junk[0] = static_cast<uint8_t>(seed % 60);
    junk[1] = junk[2] = junk[3] = 0;
    decodeAll(junk, 200);
  }
}

// Each test gets a fresh temporary directory; the text is a CRLF listing that names the cycle
// entry, the cycle is a compressible sine and the hiss is noise the codec refuses.
struct ArchiveFixture : ::testing::Test {
  std::filesystem::path dir = test::makeTempDir("vfs");
  std::filesystem::path path = dir / "factory.vfs";
  const std::string text = "Organ\r\nC0-G10|Organ\\cycle|C5|0|0\r\n";
  const Bytes cycle = le16(sine(4096, 1, 30000));
  const Bytes hiss = le16(noise(1000, 3));

  // Writes the text and both samples, then checks that a repeated name is refused with
  // kWaveAlreadyPresent and a zero-length entry with kWaveBadFormat.
  void writeArchive() {
    VfsArchive out;
    ASSERT_EQ(out.mount(path.string(), VfsArchive::kCreate), kWaveOk);
    ASSERT_EQ(out.addEntry("Organ", reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0, true),
              kWaveOk);
    ASSERT_EQ(out.addEntry("Organ\\cycle", cycle.data(), cycle.size(), 1, false), kWaveOk);
    ASSERT_EQ(out.addEntry("hiss", hiss.data(), hiss.size(), 1, false), kWaveOk);
    EXPECT_EQ(out.addEntry("hiss", hiss.data(), hiss.size(), 1, false), kWaveAlreadyPresent);
    EXPECT_EQ(out.addEntry("empty", hiss.data(), 0, 0, false), kWaveBadFormat);
  }

  // On any failed find, the output pointer must be null and the length reset from -1 to 0, so
  // callers never keep stale data.
  int findIn(const Bytes& file, const std::string& name, Bytes* content = nullptr) {
    const auto p = dir / "variant.vfs";
    test::writeFile(p, file);
    VfsArchive archive;
    const int mounted = archive.mount(p.string(), VfsArchive::kRead);
    if (mounted != kWaveOk) return 100 + mounted;
    std::unique_ptr<uint8_t[]> data;
    int32_t length = -1;
    const int result = archive.find(name, data, length);
    if (result == kWaveOk && content) content->assign(data.get(), data.get() + length);
    if (result != kWaveOk) {
      EXPECT_TRUE(!data && length == 0);
    }
    return result;
  }
};

TEST_F(ArchiveFixture, WriterOutputReadsBackExactly) {
  writeArchive();
  VfsWaveSource source;
  ASSERT_EQ(source.mount(path.string(), VfsArchive::kRead), kWaveOk);
  EXPECT_EQ(source.archiveName(), "factory.vfs");
  EXPECT_EQ(source.version(), 1u);
  const auto& dirEntries = source.directory();
  ASSERT_EQ(dirEntries.size(), 3u);
  // Codec byte 0x80 marks the text entry, 1 a sample the codec packed, and 0 a sample stored as
  // raw bytes.
  EXPECT_EQ(dirEntries.at("Organ").header.codec, 0x80);
  EXPECT_EQ(dirEntries.at("Organ\\cycle").header.codec, 1);
  EXPECT_LT(dirEntries.at("Organ\\cycle").header.packedLength, cycle.size());
  EXPECT_EQ(dirEntries.at("hiss").header.codec, 0);  // the codec refused noise

  std::unique_ptr<char[]> t;
  int32_t length = 0;
  ASSERT_EQ(source.readText("Organ", nullptr, t, length), kWaveOk);
  EXPECT_EQ(std::string(t.get(), static_cast<size_t>(length)), text);
  // readText puts a NUL after the text, so the buffer holds length plus one characters.
  EXPECT_EQ(t[length], '\0');

  for (const auto& [name, bytes] : {std::pair{"Organ\\cycle", cycle}, std::pair{"hiss", hiss}}) {
    std::unique_ptr<int16_t[]> samples;
    int32_t byteCount = 0;
    uint32_t rate = 0;
    ASSERT_EQ(source.readSample(name, nullptr, samples, byteCount, rate), kWaveOk);
    EXPECT_EQ(rate, WaveSource::kNativeRate);
    ASSERT_EQ(static_cast<size_t>(byteCount), bytes.size());
    EXPECT_EQ(le16(std::vector<int>(samples.get(), samples.get() + byteCount / 2)), bytes);
  }
  std::unique_ptr<int16_t[]> none16;
  uint32_t rate = 0;
  // Name lookup is case sensitive: the lowercase name is not found.
  EXPECT_EQ(source.readSample("organ\\cycle", nullptr, none16, length, rate), kWaveFileNotFound);
  VfsArchive unmounted;
  std::unique_ptr<uint8_t[]> none;
  // A find on an archive that was never mounted reports kWaveNotMounted.
  EXPECT_EQ(unmounted.find("Organ", none, length), kWaveNotMounted);
}

TEST_F(ArchiveFixture, AppendAddsToAnExistingArchive) {
  writeArchive();
  {
    // The inner block ends this archive's lifetime before the file is read back from disk.
    VfsArchive more;
    ASSERT_EQ(more.mount(path.string(), VfsArchive::kAppend), kWaveOk);
    EXPECT_EQ(more.addEntry("Organ", cycle.data(), 8, 0, false), kWaveAlreadyPresent);
    ASSERT_EQ(more.addEntry("Late", cycle.data(), 8, 0, false), kWaveOk);
  }
  Bytes content;
  EXPECT_EQ(findIn(test::readFile(path), "Late", &content), kWaveOk);
  EXPECT_EQ(content, Bytes(cycle.begin(), cycle.begin() + 8));
  EXPECT_EQ(findIn(test::readFile(path), "Organ\\cycle", &content), kWaveOk);
  EXPECT_EQ(content, cycle);
}

// Builds an entry in the old layout: the name and a NUL, a zero codec byte, then raw length,
// packed length and checksum as little-endian 32-bit words, then the data. For "a" and "first"
// that is 2 + 13 + 5 = 20 bytes.
Bytes storedEntry(const std::string& name, const std::string& data) {
  Bytes e(name.begin(), name.end());
  e.push_back(0);
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  const uint32_t fields[3] = {static_cast<uint32_t>(data.size()), static_cast<uint32_t>(data.size()),
                              vfsChecksum(d, data.size())};
  e.push_back(0);
  for (uint32_t f : fields)
    for (int i = 0; i < 4; ++i) e.push_back(static_cast<uint8_t>(f >> (8 * i)));
  e.insert(e.end(), d, d + data.size());
  return e;
}

TEST_F(ArchiveFixture, OldFormAndDuplicateNames) {
  // An uppercase magic with no version field; the mount below reports version 0.
  Bytes file = {'S', 'F', 'V', '_'};
  for (const auto& e : {storedEntry("a", "first"), storedEntry("b", "x"), storedEntry("a", "second")})
    file.insert(file.end(), e.begin(), e.end());
  const auto p = dir / "old.vfs";
  test::writeFile(p, file);
  VfsArchive archive;
  ASSERT_EQ(archive.mount(p.string(), VfsArchive::kRead), kWaveOk);
  EXPECT_EQ(archive.version(), 0u);
  // The magic takes 4 bytes, "a" and its NUL 2, the 13-byte header 13, "first" 5, and "b" and its
  // NUL 2, so b's header starts at byte 26.
  EXPECT_EQ(archive.directory().at("b").headerOffset, 4 + 2 + 13 + 5 + 2);
  Bytes content;
  // When a name appears twice, the later entry is the one found.
  EXPECT_EQ(findIn(file, "a", &content), kWaveOk);
  EXPECT_EQ(std::string(content.begin(), content.end()), "second");
}

TEST_F(ArchiveFixture, DamagedArchivesAreRefused) {
  writeArchive();
  const Bytes good = test::readFile(path);
  VfsArchive probe;
  ASSERT_EQ(probe.mount(path.string(), VfsArchive::kRead), kWaveOk);
  const auto organ = static_cast<size_t>(probe.directory().at("Organ").headerOffset);
  const auto cyc = static_cast<size_t>(probe.directory().at("Organ\\cycle").headerOffset);
  // Copies `good` and overwrites bytes at `at`. Entry header offsets used below are: +0 the codec
  // byte, +1 the raw length, +5 the packed length, +9 the checksum, and +13 the data.
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  const struct {
    const char* what;
    Bytes file;
    const char* name;
    int result;
  } cases[] = {
      {"bad magic", patched(0, {'s', 'f', 'v', '-'}), "Organ", 100 + kWaveBadFormat},
      {"stored byte", patched(organ + 13 + 3, {'X'}), "Organ", kWaveBadCrc},
      {"checksum", patched(organ + 9, {0, 0, 0, 0}), "Organ", kWaveBadCrc},
      {"codec 2", patched(organ, {2}), "Organ", kWaveBadOffset},
      {"codec 15 listed", patched(organ, {0x8F}), "Organ", kWaveBadOffset},
      {"raw shorter", patched(organ + 1, {4, 0, 0, 0}), "Organ", kWaveBadOffset},
      {"raw huge", patched(cyc + 1, {0xFF, 0xFF, 0xFF, 0xFF}), "Organ\\cycle", kWaveBadOffset},
      {"packed huge", patched(cyc + 5, {0xFF, 0xFF, 0xFF, 0x7F}), "Organ\\cycle", kWaveBadOffset},
      {"packed byte", patched(cyc + 13 + 40, {0x5A, 0xA5}), "Organ\\cycle", -1},
      {"count", patched(cyc + 13, {0xFF, 0xFF, 0, 0}), "Organ\\cycle", kWaveBadOffset},
      {"truncated data", Bytes(good.begin(), good.begin() + static_cast<long>(cyc + 100)), "Organ\\cycle",
       kWaveBadOffset},
      {"truncated header", Bytes(good.begin(), good.begin() + static_cast<long>(cyc + 5)), "Organ\\cycle",
       kWaveFileNotFound},
  };
  // A negative expected result accepts either a checksum or an offset error, since a changed
  // packed byte can show up as either one.
  for (const auto& c : cases) {
    const int result = findIn(c.file, c.name);
    if (c.result < 0)
      EXPECT_TRUE(result == kWaveBadCrc || result == kWaveBadOffset) << c.what << " " << result;
    else
      EXPECT_EQ(result, c.result) << c.what;
  }
  // A failed read leaves the archive usable.
  EXPECT_EQ(findIn(cases[1].file, "hiss"), kWaveOk);

  // Every truncation mounts cleanly or is refused; reads never leave the file.
  for (size_t cut = 0; cut < good.size(); cut += cut < 64 ? 1 : 41) {
    const Bytes head(good.begin(), good.begin() + static_cast<long>(cut));
    for (const char* name : {"Organ", "Organ\\cycle", "hiss"}) findIn(head, name);
  }

  // The 300-byte name has no NUL before the file ends, so mounting must fail as a bad format.
  Bytes longName = {'s', 'f', 'v', '_', 1, 0, 0, 0, 0, 0, 0, 0};
  longName.insert(longName.end(), 300, 'n');
  EXPECT_EQ(findIn(longName, "n"), 100 + kWaveBadFormat);
}

// An empty file reads as kWaveOk with length 0 and a null buffer, and a missing file as
// kWaveFileNotFound. A read-only file (mode 0444) still reads, giving 17 bytes followed by a NUL.
TEST(ReadWholeFile, EmptyMissingAndReadOnlyFiles) {
  const auto dir = test::makeTempDir("whole");
  std::unique_ptr<char[]> text;
  int32_t length = -1;
  test::writeFile(dir / "empty.txt", std::string());
  EXPECT_EQ(readWholeFile((dir / "empty.txt").string(), text, length), kWaveOk);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(readWholeFile((dir / "missing.txt").string(), text, length), kWaveFileNotFound);

  test::writeFile(dir / "list.txt", std::string("Saw\nC5-C5|a|b|c|d"));
  ::chmod((dir / "list.txt").c_str(), 0444);
  ASSERT_EQ(readWholeFile((dir / "list.txt").string(), text, length), kWaveOk);
  EXPECT_EQ(length, 17);
  EXPECT_STREQ(text.get(), "Saw\nC5-C5|a|b|c|d");
}

// Error codes index a text table: 0 maps to the empty string, 5 to "Bad crc" and 9 to "Bad file
// format".
TEST(VfsErrorText, Texts) {
  EXPECT_STREQ(vfsErrorText(0), "");
  EXPECT_STREQ(vfsErrorText(5), "Bad crc");
  EXPECT_STREQ(vfsErrorText(9), "Bad file format");
}

}  // namespace
}  // namespace morvo
