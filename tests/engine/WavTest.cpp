/*
 * Builds WAV files byte by byte and checks what WavReader makes of them and what WavWriter writes.
 * The helpers put, tag, wav, fmtChunk, riff and floats assemble little-endian RIFF images. The
 * fixture's read writes one to a temporary file, opens it and returns the 16-bit mono samples.
 * Cases cover PCM of 8 to 32 bits and 32-bit float, stereo mixed down to mono, chunks in any order
 * with or without padding, headers that must be refused with a reason, data sizes larger than the
 * file, and a write-then-read round trip.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/waves/WavFile.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the n low bytes of v, least significant first: put(b, 0x1234, 2) pushes 0x34 then 0x12.
void put(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Appends exactly four characters with no terminator, so t must hold at least four.
void tag(Bytes& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
}

// Describes the file wav() builds; the defaults give a plain 16-bit mono PCM file with a 16-byte
// "fmt " body.
struct Header {
  int format = 1, channels = 1, bits = 16;
  uint32_t fmtSize = 16;
  std::vector<std::pair<std::string, Bytes>> chunks;  // between "fmt " and "data"
  int64_t declaredData = -1;                          // -1: the real size
};

// With the defaults the header is 44 bytes: 12 for RIFF and WAVE, 24 for "fmt ", and 8 for the
// data chunk's id and size. Sample data therefore starts at offset 44, and any extra chunk starts
// at offset 36.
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
  // Byte rate and block align stay zero; the cases that expect success still open, so the reader
  // is expected to work without them.
  put(b, 0, 4);
  put(b, 0, 2);
  put(b, static_cast<uint32_t>(h.bits), 2);
  // Pads the body up to fmtSize only when that size is modest. The 0xFFFFFFF0 case declares a body
  // far longer than the file, and fmtSize 8 declares less than the 16 bytes actually written.
  if (h.fmtSize > 16 && h.fmtSize < 1024) b.insert(b.end(), h.fmtSize - 16, 0);
  for (const auto& [id, bytes] : h.chunks) {
    tag(b, id.c_str());
    put(b, static_cast<uint32_t>(bytes.size()), 4);
    b.insert(b.end(), bytes.begin(), bytes.end());
  }
  tag(b, "data");
  // declaredData lets a case claim more data than follows, as with the capped-size test's
  // 0xFFFFFFF0.
  put(b, static_cast<uint32_t>(h.declaredData < 0 ? data.size() : h.declaredData), 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

struct WavFixture : ::testing::Test {
  // A fresh temporary folder per test; every case reuses the file name t.wav inside it.
  std::filesystem::path dir = test::makeTempDir("wav");

  // opened, when given, reports whether open succeeded; on failure an empty vector comes back.
  std::vector<int> read(const Bytes& file, bool* opened = nullptr) {
    test::writeFile(dir / "t.wav", file);
    WavReader r;
    const bool ok = r.open((dir / "t.wav").string());
    if (opened) *opened = ok;
    if (!ok) return {};
    // Four spare slots filled with 0x7777 catch a reader that writes past frameCount samples.
    std::vector<int16_t> out(static_cast<size_t>(r.frameCount()) + 4, 0x7777);
    // The call returns the data chunk's byte count, which for stereo input is twice the bytes of
    // mono output written.
    const int64_t bytes = r.readSamples(out.data(), static_cast<int64_t>(out.size()));
    EXPECT_EQ(bytes, r.dataSize());
    EXPECT_EQ(out[static_cast<size_t>(r.frameCount())], 0x7777);
    // Only the frames are compared, widened to int so the expected lists read as plain numbers.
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
  // Worked values: stereo 16 averages each frame, so (1000 + -1000)/2 = 0, (3+4)/2 = 3 and
  // (-1+0)/2 = 0, rounding toward zero. 8-bit is unsigned: (255-128)*256 = 32512. For 24 and 32
  // bits the top 16 bits are kept, so 0x1234AA gives 0x1234, and the 32-bit pair 0x7FFF and 0x8001
  // averages to 0.
  for (const auto& c : cases) {
    bool opened = false;
    EXPECT_EQ(read(wav(c.h, c.data), &opened), c.samples) << c.what;
    EXPECT_TRUE(opened) << c.what;
  }
  // Chunks before the data are skipped; a longer "fmt " is skipped to its end.
  Header extra;
  // An 18-byte "fmt " body must be skipped as a whole, and so must the 10-byte LIST and 4-byte
  // fact chunks that sit before the data.
  extra.fmtSize = 18;
  extra.chunks = {{"LIST", Bytes(10, 'x')}, {"fact", Bytes(4, 0)}};
  EXPECT_EQ(read(wav(extra, {1, 0, 2, 0})), (std::vector<int>{1, 2}));
}

TEST_F(WavFixture, HostileHeadersAreRefused) {
  // Returns a default header changed by one lambda, so each case differs from a good file in a
  // single field.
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
    // Offset 36 is where the first chunk after a 16-byte "fmt " body starts. Setting bytes 40 and
    // 43 turns its size field from 3 into 0x7F0000FF, far beyond the end of the file.
    if (std::string(c.what) == "huge chunk") file[36 + 4] = 0xFF, file[36 + 7] = 0x7F;
    bool opened = true;
    read(file, &opened);
    EXPECT_FALSE(opened) << c.what;
  }
  const Bytes good = wav(Header{}, data);
  // Cuts run over 0 to 43 bytes, every length that ends inside the 44-byte header, and each one
  // must fail to open.
  for (size_t cut = 0; cut < 44; ++cut) {
    bool opened = true;
    read(Bytes(good.begin(), good.begin() + static_cast<long>(cut)), &opened);
    EXPECT_FALSE(opened) << cut;
  }
}

// Files as audio tools write them: chunks in any order, odd chunks padded or not, float and
// extensible formats.
Bytes fmtChunk(int format, int channels, int bits, int subFormat = -1) {
  // Unlike wav(), this body carries a real byte rate and block align at 48 kHz, for example 192000
  // and 4 for stereo 16-bit. With subFormat given, a 22-byte extension follows and the body
  // becomes 40 bytes.
  Bytes b;
  put(b, static_cast<uint32_t>(format), 2);
  put(b, static_cast<uint32_t>(channels), 2);
  put(b, 48000, 4);
  put(b, static_cast<uint32_t>(48000 * channels * bits / 8), 4);
  put(b, static_cast<uint32_t>(channels * bits / 8), 2);
  put(b, static_cast<uint32_t>(bits), 2);
  if (subFormat >= 0) {
    put(b, 22, 2);                                // extension size
    put(b, static_cast<uint32_t>(bits), 2);       // valid bits
    put(b, channels == 2 ? 3u : 4u, 4);           // speaker mask
    put(b, static_cast<uint32_t>(subFormat), 2);  // sub-format identifier
    for (uint8_t x : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
      b.push_back(x);
  }
  return b;
}

// Writes the chunks in the order given, so a test can put data before fmt. With pad, each
// odd-sized chunk gets one zero byte so the next chunk starts on an even offset.
Bytes riff(const std::vector<std::pair<std::string, Bytes>>& chunks, bool pad = true) {
  Bytes b;
  tag(b, "RIFF");
  put(b, 0, 4);
  tag(b, "WAVE");
  for (const auto& [id, bytes] : chunks) {
    tag(b, id.c_str());
    put(b, static_cast<uint32_t>(bytes.size()), 4);
    b.insert(b.end(), bytes.begin(), bytes.end());
    if (pad && bytes.size() % 2) b.push_back(0);
  }
  return b;
}

// Each float's bit pattern, taken with memcpy, goes out as four little-endian bytes.
Bytes floats(std::initializer_list<float> values) {
  Bytes b;
  for (float f : values) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put(b, u, 4);
  }
  return b;
}

TEST_F(WavFixture, EverydayFilesReadInAnyChunkOrder) {
  const Bytes pcm16 = {0x34, 0x12, 0xFF, 0xFF};
  const Bytes pcm24 = {0xAA, 0x34, 0x12, 0x00, 0x00, 0x80};
  const Bytes junk(27, 'j');  // odd: padded to 28 by most writers
  const struct {
    const char* what;
    Bytes file;
    std::vector<int> samples;
  } cases[] = {
      {"32-bit float mono",
       riff(
           {{"fmt ", fmtChunk(3, 1, 32)}, {"data", floats({0.5f, -1.0f, 1.0f, 2.0f, -7.0f, 1e-9f, -1e-9f})}}),
       {16384, -32768, 32767, 32767, -32768, 0, -1}},
      {"32-bit float stereo",
       riff({{"fmt ", fmtChunk(3, 2, 32)}, {"data", floats({0.5f, 0.25f, -0.5f, 0.0f})}}),
       {12288, -8192}},
      {"float, not a number is silence",
       riff({{"fmt ", fmtChunk(3, 1, 32)}, {"data", floats({std::numeric_limits<float>::quiet_NaN()})}}),
       {0}},
      {"extensible 24-bit PCM",
       riff({{"fmt ", fmtChunk(0xFFFE, 1, 24, 1)}, {"data", pcm24}}),
       {0x1234, -32768}},
      {"extensible float",
       riff({{"fmt ", fmtChunk(0xFFFE, 2, 32, 3)}, {"data", floats({0.5f, 0.5f})}}),
       {16384}},
      {"JUNK before fmt",
       riff({{"JUNK", Bytes(28, 0)}, {"fmt ", fmtChunk(1, 1, 16)}, {"data", pcm16}}),
       {0x1234, -1}},
      {"data before fmt",
       riff({{"data", pcm16}, {"LIST", Bytes(6, 'l')}, {"fmt ", fmtChunk(1, 1, 16)}}),
       {0x1234, -1}},
      {"odd chunk, padded",
       riff({{"fmt ", fmtChunk(1, 1, 16)}, {"junk", junk}, {"data", pcm16}}),
       {0x1234, -1}},
      {"odd chunk, pad left out",
       riff({{"fmt ", fmtChunk(1, 1, 16)}, {"junk", junk}, {"data", pcm16}}, false),
       {0x1234, -1}},
  };
  // Floats scale by 32768 and clamp: 0.5 gives 16384, while 1.0 and 2.0 give 32767. 1e-9 gives 0
  // but -1e-9 gives -1, so values round down. The stereo pair (0.5+0.25)/2 scales to 12288. The
  // data-first case needs the reader to keep scanning past data to find fmt, and a 27-byte chunk
  // must work with or without its pad byte.
  for (const auto& c : cases) {
    bool opened = false;
    EXPECT_EQ(read(c.file, &opened), c.samples) << c.what;
    EXPECT_TRUE(opened) << c.what;
  }
}

// A file that cannot be used says why, in words a message can show.
TEST_F(WavFixture, RefusalsSayWhy) {
  const Bytes data = {1, 0, 2, 0};
  const struct {
    const char* what;
    Bytes file;
    std::string why;
  } cases[] = {
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, "not a WAV file"},
      {"no fmt", riff({{"data", data}}), "no \"fmt \" chunk"},
      {"no data", riff({{"fmt ", fmtChunk(1, 1, 16)}}), "no \"data\" chunk"},
      {"A-law", riff({{"fmt ", fmtChunk(6, 1, 8)}, {"data", data}}), "sample format 6"},
      {"64-bit float", riff({{"fmt ", fmtChunk(3, 1, 64)}, {"data", Bytes(16, 0)}}), "64-bit float"},
      {"12-bit PCM", riff({{"fmt ", fmtChunk(1, 1, 12)}, {"data", data}}), "12-bit samples"},
      {"six channels", riff({{"fmt ", fmtChunk(0xFFFE, 6, 16, 1)}, {"data", Bytes(24, 0)}}), "6 channels"},
      {"unknown sub-format", riff({{"fmt ", fmtChunk(0xFFFE, 1, 16, 1)}, {"data", data}}), ""},
  };
  for (const auto& c : cases) {
    Bytes file = c.file;
    std::string why = c.why;
    // Offset 12+8+26 is the first byte after the two-byte sub-format code: 16 base bytes, then 2,
    // 2 and 4 of the extension. Flipping it keeps code 1 but changes the identifier. The
    // placeholder reason "" would match any text, so it is replaced here.
    if (std::string(c.what) == "unknown sub-format") {
      file[12 + 8 + 26] ^= 0xFF;  // a vendor's own identifier
      why = "sub-format";
    }
    test::writeFile(dir / "t.wav", file);
    WavReader r;
    EXPECT_FALSE(r.open((dir / "t.wav").string())) << c.what;
    EXPECT_NE(std::string::npos, r.failure().find(why)) << c.what << ": " << r.failure();
    // Each refusal also leaves the reader closed.
    EXPECT_FALSE(r.isOpen());
  }
  WavReader r;
  EXPECT_FALSE(r.open((dir / "missing.wav").string()));
  EXPECT_EQ("not found", r.failure());
  // The same reader, after failing on a missing file, opens a good one, and its failure text is
  // cleared.
  test::writeFile(dir / "t.wav", riff({{"fmt ", fmtChunk(1, 1, 16)}, {"data", data}}));
  EXPECT_TRUE(r.open((dir / "t.wav").string()));
  EXPECT_EQ("", r.failure());
  EXPECT_FALSE(r.isShort());
}

// The data size is declared as 0xFFFFFFF0 with only 8 bytes present. The reader must report 8
// bytes, 4 mono or 2 stereo frames, and mark the file short.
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
    EXPECT_TRUE(r.isShort());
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
    // The two writes, 60 frames from the start and 40 from element 120 (frame 60), together give
    // all 100 frames in order.
    w.writeFrames(frames.data(), 60);
    w.writeFrames(frames.data() + 120, 40);
    EXPECT_EQ(w.frames(), 100);
  }
  const Bytes file = test::readFile(path);
  // 444 bytes is the 44-byte header plus 100 frames of 4 bytes. The checks then read the RIFF size
  // 444-8 = 436, the byte rate 48000*4, block align 4 and data size 400.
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
  // Reading back mixes to mono: frame i holds i*300 and -i*100, whose mean is i*100. The call
  // returns the 400 data bytes.
  std::vector<int16_t> mono(104);
  EXPECT_EQ(r.readSamples(mono.data(), 104), 400);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(mono[i], (i * 300 - i * 100) / 2);

  // Mono header sizes follow the channel count.
  {
    WavWriter w;
    ASSERT_TRUE(w.open(path, 44100, 1));
    // The mono writer takes the first 10 int16 values as 10 frames. 88200 = 44100*2 fits in the
    // three low bytes checked, block align is 2, and the data is 20 bytes.
    w.writeFrames(frames.data(), 10);
  }
  const Bytes monoFile = test::readFile(path);
  EXPECT_EQ(monoFile[28] | monoFile[29] << 8 | monoFile[30] << 16, 88200);
  EXPECT_EQ(monoFile[32], 2);
  EXPECT_EQ(monoFile[40], 20);

  WavWriter none;
  // Opening under folders that do not exist fails. The test then only requires that writeFrames
  // and close return on the unopened writer.
  EXPECT_FALSE(none.open((dir / "no" / "such" / "x.wav").string(), 44100, 2));
  none.writeFrames(frames.data(), 10);
  none.close();
}

}  // namespace
}  // namespace morvo
