/*
 * Tests TuningScaleBlock, a 128-note cents table with a base frequency and a name. It is loaded
 * from .tun text files, saved in a fixed binary form, and copied through a text form. TunFixture
 * sends message boxes to a recorder, so each refused load can be checked for exactly one error box
 * and its text. Each test gets its own temporary directory. The tests pin down the parsing rules,
 * how a name is derived from the path, the padded lone-CR form that needs exactly 128 notes, and
 * refusal of huge, missing or non-regular files. They also cover the note-frequency and pitch-bend
 * tables.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "patch/ChunkStream.h"
#include "patch/Constants.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "platform/os/MessageBox.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

namespace fs = std::filesystem;

struct TunFixture : testing::Test {
  RecordingMessageBox boxes;
  // Members are built in declaration order, so the recorder exists before the scope routes boxes
  // to it, and the scope is torn down first.
  ScopedMessageBoxBackend scope{boxes};
  TuningScaleBlock scale{"Tuning Scale", "Tuning"};
  // The directory is named after the running test, so tests never share files.
  fs::path dir =
      test::makeTempDir(std::string("tun-") + testing::UnitTest::GetInstance()->current_test_info()->name());

  std::string file(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    test::writeFile(p, text);
    return p.string();
  }
  // Equal temperament means the default base frequency with note i at 100*i cents.
  void expectEqualTemperament() {
    EXPECT_EQ(kDefaultBaseFrequency, scale.getBaseFrequency());
    for (int i = 0; i < 128; ++i) ASSERT_EQ(100.0f * i, scale.getCents()[i]) << i;
  }
};

// Lines come out as "note i=cents" with four decimals and the given line ending, so one helper
// serves the LF, CRLF and CR cases.
std::string noteLines(int first, int last, double centsPerNote, const char* eol) {
  std::string s;
  char buf[64];
  for (int i = first; i <= last; ++i) {
    std::snprintf(buf, sizeof buf, "note %d=%.4f%s", i, centsPerNote * i, eol);
    s += buf;
  }
  return s;
}

TEST_F(TunFixture, EqualTemperedFileIsNamedAfterIt) {
  const std::string path = file("equal.tun", "; a comment\r\n[Tuning]\r\n" + noteLines(0, 127, 100, "\r\n"));
  EXPECT_TRUE(scale.loadTunFile(path.c_str()));
  expectEqualTemperament();
  EXPECT_STREQ("equal", scale.getString());
  EXPECT_TRUE(boxes.entries().empty());
}

TEST_F(TunFixture, OctaveRepeatsOverTheKeyboard) {
  // Only notes 0..12 are given. Note 12 at 1200 cents becomes the period that repeats upward, so
  // note 24 lands at 2400 cents.
  const std::string path = file("octave.tun", "[Tuning]\nbasefreq=440\n" + noteLines(0, 12, 100, "\n"));
  ASSERT_TRUE(scale.loadTunFile(path.c_str()));
  float freq[128];
  buildNoteFrequencies(scale.getCents(), scale.getBaseFrequency(), freq);
  for (int i = 0; i < 128; ++i) ASSERT_NEAR(440.0 * std::exp2(i / 12.0), freq[i], 2e-5 * freq[i]) << i;
  EXPECT_EQ(1200.0f + 1200.0f, scale.getCents()[24]);
}

TEST_F(TunFixture, FloatSectionRules) {
  struct Case {
    const char* what;
    std::string body;
    int note;
    float cents;
  } cases[] = {
      {"commented note line", "[Tuning]\n;note 3=5\n", 3, 300.0f},
      {"either case, integer cents", "[Tuning]\nNote 3=250\nnote 127=1\n", 3, 250.0f},
      {"later line wins", "[Tuning]\nnote 3=250\nnote 3=260.5\nnote 127=1\n", 3, 260.5f},
      {"no section: equal temperament", "note 3=5\n", 3, 300.0f},
      {"no way back out of the section", "[Tuning]\n[Tuning]\nnote 3=5\nnote 127=0\n", 3, 5.0f},
      {"out-of-range last index extends nothing", "[Tuning]\nnote 3=7\nnote 200=1\n", 4, 400.0f},
      {"last note 0 adds its cents to all", "[Tuning]\nnote 0=50\n", 5, 550.0f},
      {"non-finite cents take the default", "[Tuning]\nnote 3=nan\nnote 4=inf\nnote 127=1\n", 4, 400.0f},
      {"section not at line start", " [Tuning]\nnote 3=5\n", 3, 300.0f},
  };
  // The same file path is reused, so each case also checks that a new load replaces the previous
  // one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(scale.loadTunFile(file("rules.tun", c.body).c_str()));
    EXPECT_EQ(c.cents, scale.getCents()[c.note]);
    EXPECT_TRUE(std::isfinite(scale.getBaseFrequency()));
  }
  // A non-finite basefreq falls back to the default instead of being refused.
  EXPECT_TRUE(scale.loadTunFile(file("base.tun", "[Tuning]\nbasefreq=inf\n").c_str()));
  EXPECT_EQ(kDefaultBaseFrequency, scale.getBaseFrequency());
  EXPECT_TRUE(boxes.entries().empty());
}

TEST_F(TunFixture, NamesFromPaths) {
  fs::create_directories(dir / "v1.2");
  struct Case {
    std::string path, name;
  } cases[] = {
      {file("just.tun", "[Tuning]\n"), "just"},
      {file("a\\b\\back.slash.tun", "[Tuning]\n"), "back.slash"},
      {(dir / "v1.2" / "plain").string(), "plain"},
      {file("way-too-long-" + std::string(80, 'x') + ".tun", ""), "way-too-long-" + std::string(47, 'x')},
  };
  // The file is written after the case table because that entry only built a path string.
  test::writeFile(dir / "v1.2" / "plain", std::string("[Tuning]\n"));
  for (const Case& c : cases) {
    ASSERT_TRUE(scale.loadTunFile(c.path.c_str())) << c.path;
    EXPECT_EQ(c.name, scale.getString());
  }
  // A bare file name keeps its extension.
  const fs::path cwd = fs::current_path();
  // Changing into the directory lets a bare relative name resolve. The old directory is restored
  // before checking, so later tests are not affected.
  fs::current_path(dir);
  EXPECT_TRUE(scale.loadTunFile("just.tun"));
  fs::current_path(cwd);
  EXPECT_STREQ("just.tun", scale.getString());
}

// A lone-CR file is read in pieces of 511 characters; a piece can only match when it starts
// with a note line.
std::string loneCrFile(int notes) {
  auto piece = [](std::string s) {
    // Each line is padded with spaces to 511 characters, so every note line begins its own piece.
    s.resize(511, ' ');
    return s;
  };
  std::string text = piece(";comment\r[Tuning]\r");
  for (int i = 0; i < notes; ++i)
    text += piece("Note " + std::to_string(i) + "=" + std::to_string(50 * i) + "\r");
  return text;
}

TEST_F(TunFixture, IntegerSectionNeedsExactly128Notes) {
  const std::string ok = file("cr128.tun", loneCrFile(128));
  EXPECT_TRUE(scale.loadTunFile(ok.c_str()));
  EXPECT_EQ(50.0f * 100, scale.getCents()[100]);
  EXPECT_STREQ("cr128", scale.getString());

  // A wrong note count fails, resets the scale to equal temperament and its default name, and
  // raises exactly one format-error box.
  for (int notes : {0, 127, 129}) {
    boxes.clear();
    const std::string path = file("cr.tun", loneCrFile(notes));
    EXPECT_FALSE(scale.loadTunFile(path.c_str())) << notes;
    expectEqualTemperament();
    EXPECT_STREQ("Equal Temperament", scale.getString());
    ASSERT_EQ(1u, boxes.entries().size());
    EXPECT_EQ("Morvo Error", boxes.entries()[0].caption);
    EXPECT_EQ("Invalid patch/bank format\n" + path, boxes.entries()[0].text);
  }
  // The short-line form of a lone-CR file is refused as well.
  std::string text = ";comment\r[Tuning]\r" + noteLines(0, 127, 100, "\r");
  EXPECT_FALSE(scale.loadTunFile(file("short.tun", text).c_str()));
}

// A scale of a few hundred bytes followed by 200 MB (a sparse file): refused from its size as a
// bad scale, without reading it through, and the scale stays as it was.
TEST_F(TunFixture, AHugeFileIsRefusedUnread) {
  // A preset value and name show whether the failed load touched the scale.
  scale.getCents()[5] = 1.0f;
  scale.setString("Mine");
  const std::string path = file("huge.tun", "[Tuning]\n" + noteLines(0, 127, 50, "\n"));
  // Extending the file to 200 MB leaves valid content at its start, so only the size can cause the
  // refusal.
  fs::resize_file(path, uint64_t{200} << 20);
  const uint64_t before = test::bytesReadSoFar();
  EXPECT_FALSE(scale.loadTunFile(path.c_str()));
  // Less than 1 MiB is read, counted by the test-support read counter.
  EXPECT_LT(test::bytesReadSoFar() - before, uint64_t{1} << 20);
  // Unlike a wrong note count, a size refusal leaves cents and name unchanged.
  EXPECT_EQ(1.0f, scale.getCents()[5]);
  EXPECT_STREQ("Mine", scale.getString());
  ASSERT_EQ(1u, boxes.entries().size());
  EXPECT_EQ("Invalid patch/bank format\n" + path, boxes.entries()[0].text);
  fs::remove(path);
}

TEST_F(TunFixture, MissingFileChangesNothing) {
  scale.getCents()[5] = 1.0f;
  scale.setString("Mine");
  const std::string path = (dir / "missing.tun").string();
  EXPECT_FALSE(scale.loadTunFile(path.c_str()));
  EXPECT_EQ(1.0f, scale.getCents()[5]);
  EXPECT_STREQ("Mine", scale.getString());
  ASSERT_EQ(1u, boxes.entries().size());
  // A missing file gives the open error, not the format error, and changes nothing.
  EXPECT_EQ("Error opening file\n" + path, boxes.entries()[0].text);
}

TEST_F(TunFixture, OnlyRegularFilesAreRead) {
  scale.setString("Mine");
  const fs::path folder = dir / "folder.tun";
  fs::create_directory(folder);
  const fs::path fifo = dir / "fifo.tun";  // opening it for reading must not wait for a writer
  // A FIFO is included because opening it for reading could block. Both it and the directory must
  // fail as open errors.
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  for (const fs::path& path : {folder, fifo}) {
    boxes.clear();
    EXPECT_FALSE(scale.loadTunFile(path.c_str())) << path;
    EXPECT_STREQ("Mine", scale.getString());
    ASSERT_EQ(1u, boxes.entries().size());
    EXPECT_EQ("Error opening file\n" + path.string(), boxes.entries()[0].text);
  }
}

// The save result is not checked here; the buffer is simply sized by getSize at the current
// version.
std::vector<uint8_t> savedScale(const TuningScaleBlock& s) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(s.getSize(kFormatVersion)));
  ChunkWriter w(bytes.data(), bytes.size());
  s.save(w);
  return bytes;
}

TEST(TuningScaleBlock, StoredAndTextForms) {
  TuningScaleBlock a("Tuning Scale", "Tuning"), b("Global Tuning Scale", "Global Tuning");
  // The stored form is a 60-byte name, a 4-byte base at offset 60, and 128 four-byte cents from
  // offset 64: 64 + 512 = 576.
  EXPECT_EQ(576, a.getSize(1));
  EXPECT_STREQ("Equal Temperament", a.getString());
  a.setString("Odd");
  a.setBaseFrequency(10.0f);
  a.getCents()[7] = 777.0f;
  std::vector<uint8_t> bytes = savedScale(a);
  ASSERT_EQ(576u, bytes.size());
  EXPECT_EQ('O', bytes[0]);
  // Byte 59 is the last name byte and must be zero even after a longer earlier name.
  EXPECT_EQ(0, bytes[59]);

  std::FILE* f = std::tmpfile();
  a.writeText(f);
  std::rewind(f);
  EXPECT_TRUE(b.readText(f, kFormatVersion, 576));
  std::fclose(f);
  // The text round trip gives identical stored bytes, yet b keeps its own display name.
  EXPECT_EQ(bytes, savedScale(b));
  EXPECT_STREQ("Global Tuning Scale", b.getDisplayName());

  // A base of 0, or any non-finite value, loads as the default.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float base : {0.0f, nan, std::numeric_limits<float>::infinity()}) {
    storeBE32(bytes.data() + 60, std::bit_cast<uint32_t>(base));
    // A NaN for note 9 loads as its equal-tempered 900 cents, while note 7 keeps its stored 777.
    storeBE32(bytes.data() + 64 + 4 * 9, std::bit_cast<uint32_t>(nan));
    ChunkReader r(bytes.data(), bytes.size());
    b.load(r, kFormatVersion);
    EXPECT_EQ(kDefaultBaseFrequency, b.getBaseFrequency());
    EXPECT_EQ(900.0f, b.getCents()[9]);
    EXPECT_EQ(777.0f, b.getCents()[7]);
  }
  // Truncated data leaves the block as it was.
  TuningScaleBlock c("t", "g");
  const std::vector<uint8_t> before = savedScale(c);
  // One byte short of 576 makes the load leave c exactly as it was.
  ChunkReader r(bytes.data(), 575);
  c.load(r, kFormatVersion);
  EXPECT_EQ(before, savedScale(c));
}

TEST(TuningScaleBlock, NoteAndBendTables) {
  TuningScaleBlock scale("t", "g");
  float freq[128];
  buildNoteFrequencies(scale.getCents(), scale.getBaseFrequency(), freq);
  EXPECT_NEAR(440.0f, freq[69], 2e-3);  // r = 2^(1/12) rounded to float
  // Note 0 sits at the base frequency itself.
  EXPECT_NEAR(kDefaultBaseFrequency, freq[0], 1e-6);

  float bend[kBendTableSize];
  buildBendTable(bend, 2.0f);
  // Index 64 is the centre of the bend table. Index 0 bends down the full 2 semitones, and 128
  // bends up the full range, so the table has at least 129 entries.
  EXPECT_EQ(1.0f, bend[64]);
  EXPECT_NEAR(std::exp2(-2.0 / 12), bend[0], 1e-6);
  // Index 127 reaches only 63/64 of the upward range.
  EXPECT_NEAR(std::exp2(2.0 / 12 * 63 / 64), bend[127], 1e-6);
  EXPECT_NEAR(std::exp2(2.0 / 12), bend[128], 1e-6);  // the whole range up

  float hostile[128];
  for (int i = 0; i < 128; ++i) hostile[i] = 1e30f;
  buildNoteFrequencies(hostile, 440.0f, freq);
  // A table of 1e30 cents gives 0 for note 0, so the output stays finite.
  EXPECT_EQ(0.0f, freq[0]);
}

}  // namespace
}  // namespace morvo
