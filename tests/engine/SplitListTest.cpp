/*
 * Checks how split-list text is parsed into a title and key zones, then how a Multisample is built
 * from it through a WaveSource. The parse helper and the fixture always pass "list.txt" as the
 * file name, which every refusal quotes after its message. Refusals go to message boxes, which a
 * RecordingMessageBox captures for as long as its ScopedMessageBoxBackend is in scope.
 * MemorySource serves texts and int16 samples from maps and records each sample it is asked for.
 * BuildFixture builds into one Multisample, so each test can check what a failed build leaves
 * behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/waves/SplitList.h"
#include "engine/waves/WaveSource.h"
#include "platform/os/MessageBox.h"

namespace morvo {
namespace {

bool parse(std::string text, SplitList& list) {
  // The length is passed with the data, so embedded NUL bytes reach the parser.
  return parseSplitList(text.data(), static_cast<int32_t>(text.size()), list, "list.txt");
}

TEST(SplitList, ReadsZonesAroundCommentsAndBlankLines) {
  SplitList list;
  // A single line with no line end is read as the title alone.
  ASSERT_TRUE(parse("Title only", list));
  EXPECT_EQ(list.title, "Title only");
  EXPECT_TRUE(list.zones.empty());

  // The text mixes \r\n, \n and lone \r line ends, and comment lines start with ';' after any
  // blanks; the first other line is the title.
  const std::string text =
      "; made by hand\r\n  ;second comment\n\tPiano\r\n\r\n"
      "; a comment between zones\n"
      "C5-C5|s.wav|C5|0|0\r"
      "  0-59|low.wav|440Hz|1200|12\n"
      "61-G10|high||x|100|x\n"
      "; trailing comment\n   \n";
  ASSERT_TRUE(parse(text, list));
  EXPECT_EQ(list.title, "Piano");
  ASSERT_EQ(list.zones.size(), 3u);
  const auto& a = list.zones[0];
  // C5 reads as key 60.
  EXPECT_EQ(a.low, 60);
  EXPECT_EQ(a.high, 60);
  EXPECT_EQ(a.sampleName, "s.wav");
  EXPECT_NEAR(a.rootFrequency, 261.6256f, 1e-3f);
  const auto& b = list.zones[1];
  EXPECT_EQ(b.low, 0);
  EXPECT_EQ(b.high, 59);
  EXPECT_EQ(b.sampleName, "low.wav");
  // Positive cents lower the root: 440 Hz with 1200 cents gives 440 / 2 = 220 Hz.
  EXPECT_FLOAT_EQ(b.rootFrequency, 220.0f);
  EXPECT_EQ(b.loopStart, 12);
  // "high||x": the second separator opens the root field.
  const auto& c = list.zones[2];
  // G10 is key 127, the top of the range.
  EXPECT_EQ(c.high, 127);
  EXPECT_EQ(c.sampleName, "high");
  EXPECT_EQ(c.rootFrequency, 0.0f);  // "|x" reads neither as frequency nor as note
  EXPECT_EQ(c.loopStart, 0);
}

// Blanks and tabs around the title, the fields and the range's notes are not part of them, so a
// list laid out for reading reads as one written tight; blanks inside a name stay.
TEST(SplitList, BlanksAroundFieldsAreIgnored) {
  SplitList list;
  ASSERT_TRUE(
      parse(" \tMy Piano \t\n"
            "C0-G10 | s16m.wav | 440Hz | 0 | 0\n"
            "\t C5 - C6\t|\tgrand piano.wav\t| A5 |  1200 | 12 \t\n",
            list));
  EXPECT_EQ(list.title, "My Piano");
  ASSERT_EQ(list.zones.size(), 2u);
  EXPECT_EQ(list.zones[0].low, 0);
  // C0-G10 covers keys 0 to 127.
  EXPECT_EQ(list.zones[0].high, 127);
  EXPECT_EQ(list.zones[0].sampleName, "s16m.wav");
  EXPECT_FLOAT_EQ(list.zones[0].rootFrequency, 440.0f);
  EXPECT_EQ(list.zones[1].low, 60);
  EXPECT_EQ(list.zones[1].high, 72);
  EXPECT_EQ(list.zones[1].sampleName, "grand piano.wav");
  // A5 is 440 Hz, and 1200 cents halve it to 220 Hz.
  EXPECT_FLOAT_EQ(list.zones[1].rootFrequency, 220.0f);
  EXPECT_EQ(list.zones[1].loopStart, 12);
}

TEST(SplitList, RootForms) {
  const struct {
    const char* root;
    const char* cents;
    float hz;
  } cases[] = {
      {"261.63Hz", "-", 261.63f},     {"60", "0", 60.0f},   {"A5", "-", 440.0f},
      {"A5", "-1200", 880.0f},        {"1e400", "-", 0.0f}, {"nan", "-", 0.0f},
      {"440Hz", "99999999999", 0.0f},
  };
  for (const auto& c : cases) {
    SplitList list;
    ASSERT_TRUE(parse(std::string("t\nC5-C5|s|") + c.root + "|" + c.cents + "|0", list)) << c.root;
    EXPECT_NEAR(list.zones.at(0).rootFrequency, c.hz, 1e-3f) << c.root << " " << c.cents;
  }
}

// Every refusal says what is wrong as it always has, then where: the list's file and the line,
// counted as an editor counts them (comments, blank lines and any kind of line end).
TEST(SplitList, MalformedLinesAreRefusedWithABoxNamingFileAndLine) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"C5-C5|s.wav|C5|0", "4 splits: C5-C5|s.wav|C5|0\n"},
      {"C5-C5|a|b|c|d|e", "6 splits: C5-C5|a|b|c|d|e\n"},
      {"C5|s.wav|C5|0|0", "error on range\n"},
      {"C5-D5-E5|s.wav|C5|0|0", "error on range\n"},
      {"C5-x|s.wav|C5|0|0", "error on range\n"},
      {"C-1-C5|s.wav|C5|0|0", "error on range\n"},
      {"A10-B10|s.wav|C5|0|0", "error on range\n"},
  };
  const struct {
    const char* before;
    int line;
  } places[] = {
      {"t\n", 2},
      {"t\r\nC0-C1|a.wav|C0|0|0\r\n", 3},
      {"; a comment\n\n  t\r\r; another\nC0-C1|a.wav|C0|0|0\n\n", 8},
  };
  for (const auto& place : places) {
    for (const auto& c : cases) {
      RecordingMessageBox boxes;
      ScopedMessageBoxBackend scope(boxes);
      SplitList list;
      EXPECT_FALSE(parse(std::string(place.before) + c.line + "\n", list)) << c.line;
      ASSERT_EQ(boxes.entries().size(), 1u) << c.line;
      EXPECT_EQ(boxes.entries()[0].caption, "error");
      EXPECT_EQ(boxes.entries()[0].text,
                c.message + std::string("list.txt, line ") + std::to_string(place.line));
    }
  }
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scope(boxes);
  SplitList list;
  // Empty text is refused without any box.
  EXPECT_FALSE(parse("", list));
  EXPECT_TRUE(boxes.entries().empty());
}

TEST(SplitList, AnyBytesParseOrFailCleanly) {
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scope(boxes);
  // sizeof counts the terminating NUL, so NUL bytes are also drawn.
  static constexpr char kAlphabet[] = "|-;\r\n\t C5#b0G1x";
  uint32_t seed = 99;
  for (int round = 0; round < 500; ++round) {
    std::string text;
    const int length = round % 60;
    for (int i = 0; i < length; ++i) {
      // This is a linear congruential step, and its higher bits pick each character.
      seed = seed * 1664525u + 1013904223u;
      text.push_back(kAlphabet[(seed >> 16) % sizeof kAlphabet]);  // includes the NUL
    }
    SplitList list;
    if (parse(text, list)) {
      for (const auto& z : list.zones) {
        // Zones are only checked when parsing succeeds, and then their keys must lie in 0..127.
        EXPECT_TRUE(z.low >= 0 && z.low <= 127 && z.high >= 0 && z.high <= 127);
      }
    }
  }
}

// Serves texts and samples from memory; a sample of n frames holds 1000 + i.
class MemorySource : public WaveSource {
 public:
  // Maps a text's name to its full content.
  std::map<std::string, std::string> texts;
  std::map<std::string, int> sampleFrames;
  // When a sample has no entry here, kNativeRate is used.
  std::map<std::string, uint32_t> sampleRates;
  // Holds each sample request as "name@context", in the order made; a null context is recorded as
  // empty.
  std::vector<std::string> asked;

  int readText(const char* name, const char*, std::unique_ptr<char[]>& text, int32_t& length) override {
    const auto it = texts.find(name);
    if (it == texts.end()) return kWaveFileNotFound;
    length = static_cast<int32_t>(it->second.size());
    // The copy includes the NUL terminator, while length excludes it.
    text = std::make_unique<char[]>(it->second.size() + 1);
    std::memcpy(text.get(), it->second.c_str(), it->second.size() + 1);
    return kWaveOk;
  }
  int readSample(const char* name, const char* context, std::unique_ptr<int16_t[]>& samples,
                 int32_t& byteCount, uint32_t& sampleRate) override {
    asked.push_back(std::string(name) + "@" + (context ? context : ""));
    const auto it = sampleFrames.find(name);
    // A missing name starting with '!' stands for a bad CRC; any other missing name is not found.
    if (it == sampleFrames.end()) return name[0] == '!' ? kWaveBadCrc : kWaveFileNotFound;
    // The four extra samples past the frames are value-initialised to zero.
    samples = std::make_unique<int16_t[]>(static_cast<size_t>(it->second) + 4);
    for (int i = 0; i < it->second; ++i) samples[i] = static_cast<int16_t>(1000 + i);
    // Two bytes for each int16 frame.
    byteCount = 2 * it->second;
    const auto r = sampleRates.find(name);
    sampleRate = r != sampleRates.end() ? r->second : kNativeRate;
    return kWaveOk;
  }
};

struct BuildFixture : ::testing::Test {
  RecordingMessageBox boxes;
  // Declared after boxes, so it is destroyed before boxes and never refers to a destroyed
  // recorder.
  ScopedMessageBoxBackend scope{boxes};
  MemorySource source;
  Multisample ms;

  int build(const std::string& text) {
    return source.buildMultisample(text.c_str(), "ctx", static_cast<int32_t>(text.size()), ms, "list.txt");
  }
};

TEST_F(BuildFixture, MapsKeysToZonesInFileOrder) {
  source.sampleFrames = {{"s.wav", 100}, {"t.wav", 8}};
  ASSERT_EQ(build("Two\nC0-B4|t.wav|60|0|7\nC5-C5|s.wav|C5|0|10\n"), kWaveOk);
  ASSERT_EQ(ms.zoneCount, 2);
  // B4 is key 59, the top of the first zone, and key 60 starts the second.
  EXPECT_EQ(ms.keymap[59], 0);
  EXPECT_EQ(ms.keymap[60], 1);
  const SampleZone* z = ms.zoneForKey(60);
  EXPECT_EQ(z->frames, 100);
  EXPECT_EQ(z->loopStart, 10);
  EXPECT_NEAR(z->rootFrequency, 261.63f, 0.01f);
  // Frame 100 of a 100-frame zone looping from 10 holds frame 10, which is 1010; likewise t.wav
  // gives data[8] = 1007.
  EXPECT_EQ(z->data[100], 1010);  // guard samples repeat the loop start
  EXPECT_EQ(ms.zoneForKey(0)->data[8], 1007);
  // Samples are requested in file order, each with the build's context.
  EXPECT_EQ(source.asked, (std::vector<std::string>{"t.wav@ctx", "s.wav@ctx"}));
  // Keys no range covers still name a zone.
  for (int k = 61; k < 128; ++k) EXPECT_LT(ms.keymap[k], ms.zoneCount);

  // Rebuilding replaces the earlier multisample, even with no zones at all.
  ASSERT_EQ(build("Only a title\n"), kWaveOk);
  EXPECT_EQ(ms.zoneCount, 0);
  EXPECT_EQ(ms.zones(), nullptr);
}

TEST_F(BuildFixture, BadLoopPointKeepsTheOldMultisample) {
  source.sampleFrames = {{"s.wav", 100}, {"t.wav", 8}};
  ASSERT_EQ(build("Old\nC0-G10|t.wav|60|0|0\n"), kWaveOk);
  // With 100 frames, a loop start of 100 and one of -1 both fall outside the valid range 0..99.
  for (const char* loop : {"100", "-1"}) {
    EXPECT_EQ(build(std::string("New\nC0-C5|t.wav|60|0|0\nC6-C6|s.wav|60|0|") + loop + "\n"),
              kWaveBadFileFormat);
    ASSERT_EQ(boxes.entries().size(), 1u);
    EXPECT_EQ(boxes.entries()[0].caption, "s.wav");
    EXPECT_EQ(boxes.entries()[0].text, "Loop point is out of range.\nlist.txt, line 3");
    // Cleared so that the next round expects exactly one box again.
    boxes.clear();
    // After the refused build, the "Old" multisample remains: one zone of 8 frames covering key
    // 72.
    EXPECT_EQ(ms.zoneCount, 1);
    EXPECT_EQ(ms.keymap[72], 0);
    EXPECT_EQ(ms.zoneForKey(72)->frames, 8);
  }
}

TEST_F(BuildFixture, FirstFailingSampleIsReportedAndTheRestLoad) {
  source.sampleFrames = {{"s.wav", 100}};
  // Only the first failure's code is returned, yet all four zones are made, and the failed ones
  // have 0 frames.
  EXPECT_EQ(build("t\n0-9|!bad|60|0|0\n10-19|missing|60|0|0\n20-29|s.wav|60|0|0\n"
                  "30-39|s.wav|x|0|0\n"),
            kWaveBadCrc);
  ASSERT_EQ(ms.zoneCount, 4);
  EXPECT_EQ(ms.zoneForKey(5)->frames, 0);
  EXPECT_EQ(ms.zoneForKey(15)->frames, 0);
  EXPECT_EQ(ms.zoneForKey(25)->frames, 100);
  EXPECT_EQ(ms.zoneForKey(35)->frames, 0);  // no root: a voice could not play it
  // With no read failure before it, a 0 Hz root makes the build return kWaveBadFileFormat.
  EXPECT_EQ(build("t\n20-29|s.wav|60|0|0\n30-39|s.wav|0Hz|0|0\n"), kWaveBadFileFormat);
}

TEST_F(BuildFixture, LoadReadsTheTextFirst) {
  source.texts = {{"Pad", "Pad\nC0-G10|s.wav|60|0|0\n"}, {"Empty", ""}};
  source.sampleFrames = {{"s.wav", 16}};
  // loadMultisample reads the named text first and then builds from it, passing a null context.
  EXPECT_EQ(source.loadMultisample("Pad", nullptr, ms), kWaveOk);
  EXPECT_EQ(ms.zoneCount, 1);
  EXPECT_EQ(source.loadMultisample("Nope", nullptr, ms), kWaveFileNotFound);
  // An empty text is refused as a bad format, and the earlier one-zone multisample stays.
  EXPECT_EQ(source.loadMultisample("Empty", nullptr, ms), kWaveBadFileFormat);
  EXPECT_EQ(ms.zoneCount, 1);
}

}  // namespace
}  // namespace morvo
