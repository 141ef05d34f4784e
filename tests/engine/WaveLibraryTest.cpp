/*
 * Tests WaveLibrary, which turns a wave name into a Multisample. It looks in the .vfs archives of
 * the install's waves folder and in split lists, text files in waves/External that map key ranges
 * to WAV files. The fixture points the config's "path" value at a temporary install folder and
 * routes message boxes to a recorder. Each test can then check both the load result and the exact
 * error text shown. Other tests cover readSample and readText on raw paths, pitch across sample
 * rates, cut and oversized files, the shared instance from acquire, the thread-shared cache and
 * WaveSet lookups.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/waves/WavFile.h"
#include "engine/waves/WaveLibrary.h"
#include "engine/waves/WavetableArchive.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"
#include "tests/engine/VoiceTestRig.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

namespace fs = std::filesystem;

// Makes 16-bit little-endian mono data whose sample i is value + i, but only while that stays
// under 256, since just the low byte is set.
std::vector<uint8_t> tone(int frames, int value) {
  std::vector<uint8_t> b;
  for (int i = 0; i < frames; ++i) {
    b.push_back(static_cast<uint8_t>(value + i));
    b.push_back(0);
  }
  return b;
}

// An ASSERT inside a void helper returns only from the helper; the calling test goes on and the
// failure is still recorded.
void addText(VfsArchive& a, const std::string& name, const std::string& text) {
  ASSERT_EQ(a.addEntry(name, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0, true), kWaveOk);
}

// Writes a 44.1 kHz mono WAV whose sample i is value + i, creating the folders first.
void writeWav(const fs::path& p, int frames, int value) {
  fs::create_directories(p.parent_path());
  std::vector<int16_t> samples;
  for (int i = 0; i < frames; ++i) samples.push_back(static_cast<int16_t>(value + i));
  WavWriter w;
  ASSERT_TRUE(w.open(p.string(), 44100, 1));
  w.writeFrames(samples.data(), frames);
}

struct LibraryFixture : ::testing::Test {
  // Each path is initialized from the member above it, so these members must stay in this order.
  fs::path install = test::makeTempDir("install");
  fs::path waves = install / "waves";
  fs::path external = waves / "External";
  RegistryConfig config;
  // scope sends every message box raised during a test to boxes, for the whole life of the
  // fixture.
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scope{boxes};

  void SetUp() override {
    fs::create_directories(external);
    ASSERT_TRUE(config.openDefault());
    // The library reads the install folder from this value. It is written with a trailing slash
    // and cleared again in TearDown.
    config.setString("path", install.string() + "/");
  }
  void TearDown() override { config.setString("path", nullptr); }

  // Builds an archive holding a list named Single Cycle\Saw, with one zone over the whole keyboard
  // at root 60, and its 64-frame raw sample starting at sampleValue. An extra list, when named,
  // points at a file called missing that the archive does not hold.
  void archive(const std::string& file, int sampleValue, const std::string& extraList = {}) {
    VfsArchive a;
    ASSERT_EQ(a.mount((waves / file).string(), VfsArchive::kCreate), kWaveOk);
    addText(a, "Single Cycle\\Saw", "Saw\nC0-G10|Single Cycle\\Saw.raw|60|0|0\n");
    const auto s = tone(64, sampleValue);
    ASSERT_EQ(a.addEntry("Single Cycle\\Saw.raw", s.data(), s.size(), 1, false), kWaveOk);
    if (!extraList.empty()) addText(a, extraList, extraList + "\nC0-G10|missing|60|0|0\n");
  }
  void splitList(const std::string& file, const std::string& text) { test::writeFile(external / file, text); }
};

TEST_F(LibraryFixture, FindsWavesInArchivesFirstThenSplitLists) {
  archive("a.vfs", 10);
  archive("B.VFS", 20, "Only In B");
  splitList("ext.txt", "Pad\r\nC0-B4|pad low.wav|C4|0|2\nC5-G10|SUB\\Pad-Hi.WAV|C5|0|0\n");
  splitList("saw.txt", "Single Cycle\\Saw\nC0-G10|pad low.wav|60|0|0\n");
  splitList("dup1.txt", "Twin\nC0-G10|one.wav|60|0|0\n");
  splitList("dup2.txt", "Twin\nC0-G10|two.wav|60|0|0\n");
  splitList("notes.md", "Ignored\nC0-G10|one.wav|60|0|0\n");
  writeWav(external / "pad low.wav", 40, 100);
  writeWav(external / "sub" / "pad-hi.wav", 30, 200);
  writeWav(external / "one.wav", 10, 1);
  writeWav(external / "two.wav", 10, 2);

  WaveLibrary library(config);
  // Archives are sorted by byte value, so "B.VFS" comes before "a.vfs" because uppercase letters
  // sort first. That is why the Saw below reads 20, B's sample value.
  ASSERT_EQ(library.archives().size(), 2u);
  EXPECT_EQ(library.archives()[0]->archiveName(), "B.VFS");
  // Three names register: Pad, Single Cycle\Saw and Twin. notes.md adds none, and dup1.txt and
  // dup2.txt share the name Twin.
  EXPECT_EQ(library.externalWaves().size(), 3u);
  EXPECT_EQ(library.externalWaves().at("Pad"), "ext.txt");

  Multisample ms;
  // Present in both archives and in a split list: the first archive in name order wins.
  ASSERT_EQ(library.loadWave(config, "Single Cycle\\Saw", ms), kWaveOk);
  EXPECT_EQ(ms.zoneForKey(60)->frames, 64);
  EXPECT_EQ(ms.zoneForKey(60)->data[0], 20);

  // In this naming B4 is key 59 and C5 is key 60. Key 59 plays pad low.wav (40 frames, data[2] =
  // 100+2) with loopStart 2, the list's fifth field. Key 60 plays the second zone.
  ASSERT_EQ(library.loadWave(config, "Pad", ms), kWaveOk);
  ASSERT_EQ(ms.zoneCount, 2);
  EXPECT_EQ(ms.zoneForKey(59)->frames, 40);
  EXPECT_EQ(ms.zoneForKey(59)->data[2], 102);
  EXPECT_EQ(ms.zoneForKey(59)->loopStart, 2);
  EXPECT_EQ(ms.zoneForKey(60)->data[0], 200);  // a Windows-style name, matched ignoring case

  ASSERT_EQ(library.loadWave(config, "Twin", ms), kWaveOk);
  EXPECT_EQ(ms.zoneForKey(60)->data[0], 2);  // the later file of the sorted scan
  EXPECT_TRUE(boxes.entries().empty());

  const struct {
    const char* name;
    int result;
    const char* detail;
  } failures[] = {
      {"Nope", kWaveFileNotFound, "Nope:File not found"},
      {"pad", kWaveFileNotFound, "pad:File not found"},
      {"Only In B", kWaveFileNotFound, "Only In B:File not found"},
  };
  // pad fails because names match case exactly. Only In B finds its list but not the file named
  // missing, and the message gives the wave's name followed by File not found.
  for (const auto& f : failures) {
    boxes.clear();
    EXPECT_EQ(library.loadWave(config, f.name, ms), f.result) << f.name;
    ASSERT_EQ(boxes.entries().size(), 1u);
    EXPECT_EQ(boxes.entries()[0].caption, "Morvo Error");
    EXPECT_EQ(boxes.entries()[0].text,
              std::string("An error occured while loading a waveform.\n") + f.detail);
  }
  boxes.clear();
  // An empty name is refused without showing a box.
  EXPECT_EQ(library.loadWave(config, "", ms), kWaveFileNotFound);
  EXPECT_TRUE(boxes.entries().empty());
}

TEST_F(LibraryFixture, SampleNamesAsPaths) {
  writeWav(install / "elsewhere" / "x.wav", 12, 7);
  WaveLibrary library(config);
  std::unique_ptr<int16_t[]> samples;
  int32_t bytes = 0;
  uint32_t rate = 0;
  const std::string full = (install / "elsewhere" / "x.wav").string();
  // A full path is used as it stands and the base "/nowhere/" is ignored. 12 frames give 24 bytes
  // of 16-bit samples, and samples[11] = 7+11.
  ASSERT_EQ(library.readSample(full.c_str(), "/nowhere/", samples, bytes, rate), kWaveOk);
  EXPECT_EQ(bytes, 24);
  EXPECT_EQ(samples[11], 18);
  // Relative names are looked for under the base's waves/External folder, so x.wav in elsewhere is
  // not found.
  EXPECT_EQ(library.readSample("x.wav", (install.string() + "/").c_str(), samples, bytes, rate),
            kWaveFileNotFound);
  // A drive-letter path names no file here and counts as not found.
  EXPECT_EQ(library.readSample("C:\\x.wav", install.string().c_str(), samples, bytes, rate),
            kWaveFileNotFound);
  // A file that is there but is no WAV file is not "not found".
  test::writeFile(external / "bad.wav", std::string("RIFF0000WAVEfmt "));
  // The base lacks a trailing slash, yet bad.wav in External is found. Its 16 bytes end inside the
  // fmt chunk, giving a format error and leaving samples null.
  EXPECT_EQ(library.readSample("bad.wav", install.string().c_str(), samples, bytes, rate),
            kWaveBadFileFormat);
  EXPECT_EQ(samples, nullptr);
}

// A WAV file in the little-endian form audio tools write: "fmt " (tag, channels, bits and, for
// the extensible tag, the sub-format) and the given chunks around it.
std::vector<uint8_t> wavBytes(int tag, int bits, const std::vector<uint8_t>& data, bool junkFirst = false,
                              int channels = 1) {
  std::vector<uint8_t> b;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto id = [&](const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
  };
  id("RIFF");
  put(0, 4);
  id("WAVE");
  if (junkFirst) {
    id("JUNK");
    put(28, 4);
    for (int i = 0; i < 7; ++i) put(0, 4);
  }
  id("fmt ");
  // Here the byte rate and block align are real. The fmt body is 40 bytes for the extensible tag
  // with sub-format 1, and 16 otherwise. junkFirst puts a 28-byte all-zero JUNK chunk before fmt.
  put(tag == 0xFFFE ? 40 : 16, 4);
  put(static_cast<uint32_t>(tag), 2);
  put(static_cast<uint32_t>(channels), 2);
  put(44100, 4);
  put(44100u * static_cast<uint32_t>(channels * bits) / 8, 4);
  put(static_cast<uint32_t>(channels * bits / 8), 2);
  put(static_cast<uint32_t>(bits), 2);
  if (tag == 0xFFFE) {
    put(22, 2);
    put(static_cast<uint32_t>(bits), 2);
    put(4, 4);
    put(1, 2);  // PCM
    for (uint8_t x : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
      b.push_back(x);
  }
  id("data");
  put(static_cast<uint32_t>(data.size()), 4);
  for (uint8_t x : data) b.push_back(x);
  return b;
}

TEST_F(LibraryFixture, EverydayWavFilesPlayAndOnesThatCannotSayWhy) {
  std::vector<uint8_t> floats;
  for (float f : {0.25f, -0.5f, 0.0f, 0.125f}) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) floats.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  test::writeFile(external / "float.wav", wavBytes(3, 32, floats));
  test::writeFile(external / "ext24.wav",
                  wavBytes(0xFFFE, 24, {0, 0x00, 0x10, 0, 0x00, 0x20, 0, 0x00, 0x30, 0, 0, 0}));
  test::writeFile(external / "junk.wav", wavBytes(1, 16, {7, 0, 8, 0, 9, 0, 10, 0}, true));
  test::writeFile(external / "alaw.wav", wavBytes(6, 8, {1, 2, 3, 4}));
  // Keys 40, 50 and 70 fall in C0-B3, C4-B4 and C5-G10, one per file. The float zone reads 0.25
  // and -0.5 as 8192 and -16384. The 24-bit zone keeps the top 16 bits, so bytes 00 00 30 give
  // 0x3000. The junk file's fourth sample is 10.
  splitList("mixed.txt", "Mixed\nC0-B3|float.wav|60|0|0\nC4-B4|ext24.wav|60|0|0\nC5-G10|junk.wav|60|0|0\n");
  splitList("broken.txt", "Broken\nC0-B4|junk.wav|60|0|0\nC5-G10|alaw.wav|60|0|0\n");
  splitList("gone.txt", "Gone\nC0-G10|gone.wav|60|0|0\n");
  WaveLibrary library(config);

  Multisample ms;
  ASSERT_EQ(library.loadWave(config, "Mixed", ms), kWaveOk);
  EXPECT_TRUE(boxes.entries().empty());
  ASSERT_EQ(ms.zoneCount, 3);
  EXPECT_EQ(ms.zoneForKey(40)->frames, 4);
  EXPECT_EQ(ms.zoneForKey(40)->data[0], 8192);
  EXPECT_EQ(ms.zoneForKey(40)->data[1], -16384);
  EXPECT_EQ(ms.zoneForKey(50)->frames, 4);
  EXPECT_EQ(ms.zoneForKey(50)->data[2], 0x3000);
  EXPECT_EQ(ms.zoneForKey(70)->data[3], 10);

  // Each failure adds the full path and the reader's own reason after the name and error kind. In
  // Broken the first zone reads, yet the A-law zone fails the whole wave.
  const std::string folder = (install / "waves" / "External").string();
  const struct {
    const char* name;
    int result;
    std::string detail;
  } failures[] = {
      {"Broken", kWaveBadFileFormat,
       "Broken:Bad file format\n" + folder +
           "/alaw.wav: sample format 6: only PCM and 32-bit float samples are read"},
      {"Gone", kWaveFileNotFound, "Gone:File not found\n" + folder + "/gone.wav: not found"},
  };
  for (const auto& f : failures) {
    boxes.clear();
    EXPECT_EQ(library.loadWave(config, f.name, ms), f.result) << f.name;
    ASSERT_EQ(boxes.entries().size(), 1u);
    EXPECT_EQ(boxes.entries()[0].text, "An error occured while loading a waveform.\n" + f.detail);
  }
}

// A list laid out with blanks registers its name without them and reads its samples; a list
// that is refused says which file and which line.
TEST_F(LibraryFixture, SplitListsTakeBlanksAndRefusalsNameFileAndLine) {
  writeWav(external / "s16m.wav", 16, 100);
  // Blanks around the name and each field are accepted, as are CRLF endings, and the root may be
  // given as a frequency.
  splitList("spaced.txt", "  Spaced Piano \t\r\nC0-G10 | s16m.wav | 440Hz | 0 | 0\r\n");
  splitList("bad.txt", "Bad\n; a comment\nC0-C1|s16m.wav|C0|0|0\nC2|s16m.wav|C2|0|0\n");
  WaveLibrary library(config);
  EXPECT_EQ(library.externalWaves().count("Spaced Piano"), 1u);
  Multisample ms;
  ASSERT_EQ(library.loadWave(config, "Spaced Piano", ms), kWaveOk);
  EXPECT_TRUE(boxes.entries().empty());
  ASSERT_EQ(ms.zoneCount, 1);
  EXPECT_EQ(ms.zoneForKey(60)->frames, 16);

  EXPECT_EQ(library.loadWave(config, "Bad", ms), kWaveBadFileFormat);
  ASSERT_GE(boxes.entries().size(), 1u);
  EXPECT_EQ(boxes.entries()[0].text, "error on range\n" + (external / "bad.txt").string() + ", line 4");
}

// A sample plays its root at its own rate, whatever rate its file was made at and whatever rate
// the host runs at: a 48 kHz file of a 480 Hz tone with its root given as 480Hz plays note 69 at
// 440 Hz, not at 404 Hz as it did when every file was read as one of 44.1 kHz.
TEST_F(LibraryFixture, SamplesKeepTheirPitchAtTheirOwnRate) {
  // Each file is one second at its own rate, so it holds 480 whole cycles of a 480 Hz sine, and
  // its list gives the root as 480Hz.
  for (const uint32_t fileRate : {22050u, 44100u, 48000u, 96000u}) {
    const int frames = static_cast<int>(fileRate);  // a second: 480 whole cycles
    std::vector<int16_t> tone(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
      tone[static_cast<std::size_t>(i)] =
          static_cast<int16_t>(std::lrint(20000.0 * std::sin(2.0 * std::numbers::pi * 480.0 * i / fileRate)));
    const std::string file = "tone" + std::to_string(fileRate);
    {
      WavWriter w;
      ASSERT_TRUE(w.open((external / (file + ".wav")).string(), fileRate, 1));
      w.writeFrames(tone.data(), frames);
    }
    splitList(file + ".txt", file + "\nC0-G10|" + file + ".wav|480Hz|0|0\n");
  }
  WaveLibrary library(config);
  for (const uint32_t fileRate : {22050u, 44100u, 48000u, 96000u}) {
    // Note 69 is 440 Hz in the rig's table, so playback must step through the file at (440/480)
    // times fileRate/hostRate frames per sample. For example, a 48 kHz file at a 44.1 kHz host
    // steps about 0.998 frames and still yields 440 rising crossings per second.
    for (const float hostRate : {44100.0f, 48000.0f, 96000.0f}) {
      test::VoiceRig rig(hostRate);
      const std::string name = "tone" + std::to_string(fileRate);
      ASSERT_EQ(library.loadWave(config, name.c_str(), rig.waves[0]), kWaveOk);
      rig.shapes[0]->setString(name.c_str());
      rig.settings.coarseIndex[0] = 48;
      Voice v(rig.context);
      v.noteOn(69, 100);
      // One host second of output is measured, so the 0.5 Hz tolerance allows about half a cycle
      // of difference.
      std::vector<float> out(static_cast<std::size_t>(hostRate));
      for (float& x : out) {
        test::renderSample(v);
        x = v.getOutLeft();
      }
      EXPECT_NEAR(test::risingCrossingRate(out, hostRate), 440.0, 0.5)
          << fileRate << " Hz file at " << hostRate << " Hz";
    }
  }
  EXPECT_TRUE(boxes.entries().empty());
}

// A file cut inside its last frame plays the whole frames before the cut, as one cut on a
// frame's boundary does: PCM of every size, mono and stereo, and floats.
TEST_F(LibraryFixture, AFileCutInsideItsLastFrameReadsItsWholeFrames) {
  const struct {
    int tag, bits, channels;
  } forms[] = {{1, 8, 1}, {1, 16, 1}, {1, 16, 2}, {1, 24, 1}, {1, 24, 2}, {1, 32, 2}, {3, 32, 1}, {3, 32, 2}};
  for (const auto& f : forms) {
    // The bytes of one frame: 1 for 8-bit mono, up to 8 for 32-bit stereo.
    const int frameBytes = f.bits / 8 * f.channels;
    std::vector<uint8_t> data(static_cast<std::size_t>(frameBytes * 10), 0);
    // Cuts of 0, 1 and frameBytes-1 bytes into the tenth frame. For 8-bit mono all three are 0, a
    // file that ends exactly after nine frames.
    for (int cut : {0, std::min(1, frameBytes - 1), frameBytes - 1}) {
      SCOPED_TRACE(std::to_string(f.bits) + " bits, " + std::to_string(f.channels) + " channels, cut " +
                   std::to_string(cut) + " bytes into the last frame");
      // The header announces the 10 frames; the file ends `cut` bytes into the tenth.
      std::vector<uint8_t> bytes = wavBytes(f.tag, f.bits, data, false, f.channels);
      // Removing frameBytes-cut bytes from the end leaves the tenth frame with only cut bytes,
      // while the data size still declares ten frames.
      bytes.resize(bytes.size() - static_cast<std::size_t>(frameBytes - cut));
      test::writeFile(external / "cut.wav", bytes);
      std::unique_ptr<int16_t[]> samples;
      int32_t byteCount = 0;
      uint32_t rate = 0;
      EXPECT_EQ(WaveLibrary(config).readSample("cut.wav", (install.string() + "/").c_str(), samples,
                                               byteCount, rate),
                kWaveOk);
      // Nine whole frames come back as nine mono 16-bit samples, 18 bytes, whatever the source
      // width or channel count.
      EXPECT_EQ(byteCount, 2 * 9);
    }
  }
}

// A split list that goes on for 200 MB (a sparse file) is refused from its size as a bad list,
// neither read nor given memory.
TEST_F(LibraryFixture, AHugeSplitListIsRefusedUnread) {
  writeWav(external / "tone.wav", 16, 100);
  splitList("huge.txt", "Huge\nC0-G10|tone.wav|60|0|0\n");
  // 200 << 20 is 200 MiB; the added length reads back as zero bytes.
  fs::resize_file(external / "huge.txt", uint64_t{200} << 20);
  WaveLibrary library(config);
  std::unique_ptr<char[]> text;
  int32_t length = -1;
  // The read counter must grow by under 1 MiB across the call, so the list is refused from its
  // size rather than read through.
  const uint64_t before = test::bytesReadSoFar();
  EXPECT_EQ(library.readText("huge.txt", (install.string() + "/").c_str(), text, length), kWaveBadFileFormat);
  EXPECT_LT(test::bytesReadSoFar() - before, uint64_t{1} << 20);
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(0, length);
  Multisample ms;
  EXPECT_EQ(library.loadWave(config, "Huge", ms), kWaveBadFileFormat);
  ASSERT_EQ(boxes.entries().size(), 1u);
  // rfind(prefix, 0) == 0 checks that the text starts with the prefix; more detail may follow it.
  EXPECT_EQ(
      boxes.entries()[0].text.rfind("An error occured while loading a waveform.\nHuge:Bad file format", 0),
      0u)
      << boxes.entries()[0].text;
  // Removed so the 200 MiB file does not stay in the temporary folder.
  fs::remove(external / "huge.txt");
}

TEST_F(LibraryFixture, OutdatedArchiveStopsTheScan) {
  archive("a.vfs", 10);
  test::writeFile(waves / "b.vfs", std::string("SFV_"));
  archive("c.vfs", 30);
  test::writeFile(waves / "0-broken.vfs", std::string("nope"));
  // The scan goes in name order. 0-broken.vfs is passed over without a box and a.vfs loads. b.vfs
  // is taken as outdated: it shows one box and ends the scan, so c.vfs is not among the archives.
  WaveLibrary library(config);
  ASSERT_EQ(library.archives().size(), 1u);
  EXPECT_EQ(library.archives()[0]->archiveName(), "a.vfs");
  ASSERT_EQ(boxes.entries().size(), 1u);
  EXPECT_EQ(boxes.entries()[0].caption, "Morvo Error");
  EXPECT_EQ(boxes.entries()[0].text.rfind("Your Morvo Wavetable Files (.vfs) are outdated.", 0), 0u);
}

TEST_F(LibraryFixture, WithoutAnInstallFolder) {
  archive("a.vfs", 10);
  // Clearing the path after creating a.vfs leaves the library with no folder: no archives, a
  // not-found result and no box.
  config.setString("path", nullptr);
  WaveLibrary library(config);
  EXPECT_TRUE(library.archives().empty());
  Multisample ms;
  EXPECT_EQ(library.loadWave(config, "Single Cycle\\Saw", ms), kWaveFileNotFound);
  EXPECT_TRUE(boxes.entries().empty());
}

TEST_F(LibraryFixture, OneLibraryForAllInstances) {
  auto first = WaveLibrary::acquire(config);
  auto second = WaveLibrary::acquire(config);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  const WaveLibrary* old = first.get();
  // second still holds the library, so acquire hands back the same one.
  first.reset();
  EXPECT_EQ(WaveLibrary::acquire(config).get(), old);
  second.reset();
  archive("a.vfs", 10);
  // Once both holders are gone, acquire builds a new library, which now sees the a.vfs created
  // after the first.
  EXPECT_EQ(WaveLibrary::acquire(config)->archives().size(), 1u);  // made afresh
}

TEST_F(LibraryFixture, CacheReadsEachNameOnceAndRemembersFailures) {
  archive("a.vfs", 10);
  splitList("pad.txt", "Pad\nC0-G10|pad.wav|60|0|0\n");
  writeWav(external / "pad.wav", 40, 100);
  WaveLibrary library(config);

  // Threads asking at once all get the one wave the cache keeps.
  std::shared_ptr<const Multisample> got[4];
  std::vector<std::thread> threads;
  // Each thread writes its own element of got, through the range-for reference it captures.
  for (auto& g : got) threads.emplace_back([&] { g = library.cachedWave(config, "Pad"); });
  for (auto& t : threads) t.join();
  ASSERT_NE(got[0], nullptr);
  EXPECT_EQ(got[0]->zoneForKey(60)->data[0], 100);
  for (const auto& g : got) EXPECT_EQ(g, got[0]);

  // loads is the number of reads the cache has made so far. Pad is not read again even after its
  // file is deleted, and Saw costs one read over two calls.
  const int64_t loads = library.cacheLoads();
  fs::remove(external / "pad.wav");
  EXPECT_EQ(library.cachedWave(config, "Pad"), got[0]);
  const auto saw = library.cachedWave(config, "Single Cycle\\Saw");
  ASSERT_NE(saw, nullptr);
  EXPECT_EQ(library.cachedWave(config, "Single Cycle\\Saw"), saw);
  EXPECT_EQ(loads + 1, library.cacheLoads());
  EXPECT_TRUE(boxes.entries().empty());

  // A missing wave: null, reported once, not looked for again.
  EXPECT_EQ(library.cachedWave(config, "Nope"), nullptr);
  // The second ask for Nope is answered from the remembered failure, with no new read and no
  // second box.
  EXPECT_EQ(library.cachedWave(config, "Nope"), nullptr);
  EXPECT_EQ(loads + 2, library.cacheLoads());
  EXPECT_EQ(boxes.entries().size(), 1u);
  EXPECT_EQ(library.cachedWave(config, nullptr), nullptr);
}

TEST(WaveSet, FindsByNameAndReplaces) {
  auto wave = [] { return std::make_shared<const Multisample>(); };
  const auto a = wave(), b = wave(), c = wave();
  WaveSet set;
  EXPECT_EQ(set.find("A"), nullptr);
  set.add("B", b);
  set.add("A", a);
  set.add("C", c);
  set.add("Gone", nullptr);  // known missing
  EXPECT_EQ(set.size(), 4u);
  for (const auto& [name, expected] : {std::pair{"A", a}, {"B", b}, {"C", c}}) {
    ASSERT_NE(set.find(name), nullptr) << name;
    EXPECT_EQ(set.find(name)->wave, expected) << name;
  }
  ASSERT_NE(set.find("Gone"), nullptr);
  EXPECT_EQ(set.find("Gone")->wave, nullptr);
  // Lookups match whole names only, so neither Ab, which starts with A, nor the empty name is
  // found.
  EXPECT_EQ(set.find("Ab"), nullptr);
  EXPECT_EQ(set.find(""), nullptr);
  // Adding A again replaces its wave rather than adding a fifth entry.
  set.add("A", c);
  EXPECT_EQ(set.size(), 4u);
  EXPECT_EQ(set.find("A")->wave, c);
}

}  // namespace
}  // namespace morvo
