#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/waves/WavFile.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

using Bytes = std::vector<uint8_t>;

void put(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void tag(Bytes& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
}

struct Header {
  int format = 1, channels = 1, bits = 16;
  uint32_t fmtSize = 16;
  std::vector<std::pair<std::string, Bytes>> chunks;  // between "fmt " and "data"
  int64_t declaredData = -1;                          // -1: the real size
};

Bytes wav(const Header& h, const Bytes& data) {
  Bytes b;
  tag(b, "RIFF");
  put(b, 0, 4);  // any size
  tag(b, "WAVE");
  tag(b, "fmt ");
  put(b, h.fmtSize, 4);
  put(b, static_cast<uint32_t>(h.format), 2);
  put(b, static_cast<uint32_t>(h.channels), 2);
  put(b, 44100, 4);
  put(b, 0, 4);
  put(b, 0, 2);
  put(b, static_cast<uint32_t>(h.bits), 2);
  if (h.fmtSize > 16 && h.fmtSize < 1024) b.insert(b.end(), h.fmtSize - 16, 0);
  for (const auto& [id, bytes] : h.chunks) {
    tag(b, id.c_str());
    put(b, static_cast<uint32_t>(bytes.size()), 4);
    b.insert(b.end(), bytes.begin(), bytes.end());
  }
  tag(b, "data");
  put(b, static_cast<uint32_t>(h.declaredData < 0 ? data.size() : h.declaredData), 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

struct WavFixture : ::testing::Test {
  std::filesystem::path dir = test::makeTempDir("wav");

  std::vector<int> read(const Bytes& file, bool* opened = nullptr) {
    test::writeFile(dir / "t.wav", file);
    WavReader r;
    const bool ok = r.open((dir / "t.wav").string());
    if (opened) *opened = ok;
    if (!ok) return {};
    std::vector<int16_t> out(static_cast<size_t>(r.frameCount()) + 4, 0x7777);
    const int64_t bytes = r.readSamples(out.data(), static_cast<int64_t>(out.size()));
    EXPECT_EQ(bytes, r.dataSize());
    EXPECT_EQ(out[static_cast<size_t>(r.frameCount())], 0x7777);
    return std::vector<int>(out.begin(), out.begin() + r.frameCount());
  }
};

TEST_F(WavFixture, SampleFormatsConvertToSixteenBitMono) {
  Header stereo16;
  stereo16.channels = 2;
  Header mono8;
  mono8.bits = 8;
  Header mono24;
  mono24.bits = 24;
  Header stereo32;
  stereo32.channels = 2;
  stereo32.bits = 32;
  const struct {
    const char* what;
    Header h;
    Bytes data;
    std::vector<int> samples;
  } cases[] = {
      {"mono 16", Header{}, {0x34, 0x12, 0xFF, 0xFF}, {0x1234, -1}},
      {"stereo 16", stereo16, {0xE8, 0x03, 0x18, 0xFC, 3, 0, 4, 0, 0xFF, 0xFF, 0, 0}, {0, 3, 0}},
      {"8 bit", mono8, {128, 255, 0}, {0, 32512, -32768}},
      {"24 bit", mono24, {0xAA, 0x34, 0x12, 0x00, 0x00, 0x80}, {0x1234, -32768}},
      {"32 bit stereo", stereo32, {0, 0, 0xFF, 0x7F, 0, 0, 0x01, 0x80}, {0}},
  };
  for (const auto& c : cases) {
    bool opened = false;
    EXPECT_EQ(read(wav(c.h, c.data), &opened), c.samples) << c.what;
    EXPECT_TRUE(opened) << c.what;
  }
  // Chunks before the data are skipped; a longer "fmt " is skipped to its end.
  Header extra;
  extra.fmtSize = 18;
  extra.chunks = {{"LIST", Bytes(10, 'x')}, {"fact", Bytes(4, 0)}};
  EXPECT_EQ(read(wav(extra, {1, 0, 2, 0})), (std::vector<int>{1, 2}));
}

TEST_F(WavFixture, HostileHeadersAreRefused) {
  auto with = [](auto change) {
    Header h;
    change(h);
    return h;
  };
  const Bytes data = {1, 0, 2, 0, 3, 0, 4, 0};
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"0 channels", wav(with([](Header& h) { h.channels = 0; }), data)},
      {"3 channels", wav(with([](Header& h) { h.channels = 3; }), data)},
      {"4 bits", wav(with([](Header& h) { h.bits = 4; }), data)},
      {"0 bits", wav(with([](Header& h) { h.bits = 0; }), data)},
      {"12 bits", wav(with([](Header& h) { h.bits = 12; }), data)},
      {"float format", wav(with([](Header& h) { h.format = 3; }), data)},
      {"short fmt", wav(with([](Header& h) { h.fmtSize = 8; }), data)},
      {"huge fmt", wav(with([](Header& h) { h.fmtSize = 0xFFFFFFF0u; }), data)},
      {"huge chunk", wav(with([](Header& h) {
                           h.chunks = {{"junk", Bytes(3, 0)}};
                         }),
                         data)},
      {"not riff", Bytes{'R', 'I', 'F', 'X'}},
      {"empty", Bytes{}},
  };
  for (const auto& c : cases) {
    Bytes file = c.file;
    if (std::string(c.what) == "huge chunk") file[36 + 4] = 0xFF, file[36 + 7] = 0x7F;
    bool opened = true;
    read(file, &opened);
    EXPECT_FALSE(opened) << c.what;
  }
  const Bytes good = wav(Header{}, data);
  for (size_t cut = 0; cut < 44; ++cut) {
    bool opened = true;
    read(Bytes(good.begin(), good.begin() + static_cast<long>(cut)), &opened);
    EXPECT_FALSE(opened) << cut;
  }
}

TEST_F(WavFixture, DataSizeIsCappedAtWhatTheFileHolds) {
  for (const Header& h : {Header{}, [] {
                            Header s;
                            s.channels = 2;
                            return s;
                          }()}) {
    Header big = h;
    big.declaredData = 0xFFFFFFF0;
    test::writeFile(dir / "big.wav", wav(big, {1, 0, 2, 0, 3, 0, 4, 0}));
    WavReader r;
    ASSERT_TRUE(r.open((dir / "big.wav").string()));
    EXPECT_EQ(r.dataSize(), 8);
    EXPECT_EQ(r.frameCount(), 4 / h.channels);
  }
}

TEST_F(WavFixture, WriterRoundTrip) {
  std::vector<int16_t> frames;
  for (int i = 0; i < 100; ++i) {
    frames.push_back(static_cast<int16_t>(i * 300));
    frames.push_back(static_cast<int16_t>(-i * 100));
  }
  const auto path = (dir / "rec.wav").string();
  {
    WavWriter w;
    ASSERT_TRUE(w.open(path, 48000, 2));
    w.writeFrames(frames.data(), 60);
    w.writeFrames(frames.data() + 120, 40);
    EXPECT_EQ(w.frames(), 100);
  }
  const Bytes file = test::readFile(path);
  ASSERT_EQ(file.size(), 444u);
  auto le32 = [&](size_t at) {
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
  };
  EXPECT_EQ(le32(4), 436);
  EXPECT_EQ(le32(28), 48000 * 4);
  EXPECT_EQ(file[32], 4);
  EXPECT_EQ(le32(40), 400);

  WavReader r;
  ASSERT_TRUE(r.open(path));
  EXPECT_EQ(r.sampleRate(), 48000u);
  std::vector<int16_t> mono(104);
  EXPECT_EQ(r.readSamples(mono.data(), 104), 400);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(mono[i], (i * 300 - i * 100) / 2);

  // Mono header sizes follow the channel count.
  {
    WavWriter w;
    ASSERT_TRUE(w.open(path, 44100, 1));
    w.writeFrames(frames.data(), 10);
  }
  const Bytes monoFile = test::readFile(path);
  EXPECT_EQ(monoFile[28] | monoFile[29] << 8 | monoFile[30] << 16, 88200);
  EXPECT_EQ(monoFile[32], 2);
  EXPECT_EQ(monoFile[40], 20);

  WavWriter none;
  EXPECT_FALSE(none.open((dir / "no" / "such" / "x.wav").string(), 44100, 2));
  none.writeFrames(frames.data(), 10);
  none.close();
}

}  // namespace
}  // namespace morvo
