/*
 * Tests the text program format. resetToBase's keyboard-pitch curves must reproduce every key, and
 * a sample text must parse into parameters, enumerated blocks, shapes, envelopes, curves and AM
 * sources. Effect parameters the text leaves out must take their type's defaults whatever the line
 * order. Malformed lines must be refused with an error that starts with the expected line-numbered
 * message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/ProgramText.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/AmSourcesBlock.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"

namespace morvo::content {
namespace {

// Looks the block up by its key and casts by reference, so a block of the wrong type throws
// std::bad_cast and fails the test instead of yielding null.
template <class T>
T& blockOf(Patch& patch, const char* key) {
  return dynamic_cast<T&>(*patch.getBlock(findBlockByKey(key)));
}

TEST(ProgramText, BaseFollowsTheKeyboardNoteForNote) {
  // The voice takes trunc(curve x 127) as the key: a rising curve must give every key itself.
  Patch patch;
  resetToBase(patch);
  for (int osc = 1; osc <= 6; ++osc) {
    const std::string key = "OSC" + std::to_string(osc) + "_KPITCH";
    float table[128];
    blockOf<BreakpointCurve>(patch, key.c_str()).render(table, 128);
    // fmin caps the product at 127 so that note 127 can pass; each note n needs a curve value of
    // at least n/127, e.g. note 64 needs about 0.50394, or truncation gives 63.
    for (int note = 0; note < 128; ++note)
      ASSERT_EQ(static_cast<int>(std::fmin(table[note] * 127.0f, 127.0f)), note) << key;
  }
}

TEST(ProgramText, ParsesProgramsWithParametersBlocksAndShapes) {
  // The text covers a comment line, two programs split by a blank line, parameters by short name
  // (one containing a space), and block values given by key in every syntax the parser knows.
  const std::string text =
      "# two programs\n"
      "program Bass One\n"
      "category Bass/Synth\n"
      "Cutoff1 = 0.25\n"
      "Glide Toggle = 1\n"
      "OSC1_SHAPE_ID = Single Cycle\\Saw\n"
      "FLT1_MODE = Lowpass -24dB/Oct\n"
      "FX1_TYPE = Stereo Delay\n"
      "OSC1_ENV = adsr 0.01 0.2 0.5 0.3 level 0.8\n"
      "OSC2_ENV = env 0 0.1:1 0.5:0.2 loop 1 1\n"
      "OSC1_VS = levels 0.2 0.6 1\n"
      "AM1_SETTINGS = 0 2\n"
      "\n"
      "program Two\n"
      "category Lead\n";
  std::vector<FactoryProgram> programs;
  std::string error;
  ASSERT_TRUE(parsePrograms(text, programs, error)) << error;
  ASSERT_EQ(programs.size(), 2u);
  Patch& p = *programs[0].patch;
  EXPECT_EQ(programs[0].category, "Bass/Synth");
  EXPECT_STREQ(p.getName(), "Bass One");
  EXPECT_FLOAT_EQ(p.getParameter(findParameterByShortName("Cutoff1")), 0.25f);
  EXPECT_FLOAT_EQ(p.getParameter(findParameterByShortName("Glide Toggle")), 1.0f);
  EXPECT_STREQ(blockOf<ShapeIdBlock>(p, "OSC1_SHAPE_ID").getString(), "Single Cycle\\Saw");
  // These pin the name-to-index mapping: "Lowpass -24dB/Oct" reads as 2 and "Stereo Delay" as 1.
  EXPECT_EQ(blockOf<IntBlock>(p, "FLT1_MODE").value(), 2);
  EXPECT_EQ(blockOf<IntBlock>(p, "FX1_TYPE").value(), 1);

  auto& adsr = blockOf<Envelope>(p, "OSC1_ENV");
  // "adsr" gives four segments: attack, decay, a one-segment sustain loop at index 2, and release,
  // with the level 0.8 kept apart from the segments.
  ASSERT_EQ(adsr.getCount(), 4);
  EXPECT_EQ(adsr.getLoopStart(), 2);
  EXPECT_EQ(adsr.getLoopLength(), 1);
  EXPECT_FLOAT_EQ(adsr.getLevel(), 0.8f);
  EXPECT_FLOAT_EQ(adsr.getSegment(0).startLevel, 0.0f);
  EXPECT_FLOAT_EQ(adsr.getSegment(0).duration, 0.01f);
  EXPECT_FLOAT_EQ(adsr.getSegment(1).endLevel, 0.5f);
  EXPECT_FLOAT_EQ(adsr.getSegment(3).endLevel, 0.0f);
  // The release starts at 0.01 + 0.2 + 1.0 = 1.21, so the looped sustain segment counts as 1 s
  // long.
  EXPECT_FLOAT_EQ(adsr.getSegment(3).startTime, 1.21f);

  auto& env = blockOf<Envelope>(p, "OSC2_ENV");
  // A start level and two time:level points give two segments; "loop 1 1" loops the second of
  // them.
  ASSERT_EQ(env.getCount(), 2);
  EXPECT_EQ(env.getLoopStart(), 1);
  EXPECT_FLOAT_EQ(env.getSegment(1).endLevel, 0.2f);

  auto& vs = blockOf<BreakpointCurve>(p, "OSC1_VS");
  // Three levels give three breakpoints and so two segments, from 0.2 up to 1.
  ASSERT_EQ(vs.getCount(), 2);
  EXPECT_FLOAT_EQ(vs.getSegment(0).startLevel, 0.2f);
  EXPECT_FLOAT_EQ(vs.getSegment(1).endLevel, 1.0f);

  auto& am = blockOf<AmSourcesBlock>(p, "AM1_SETTINGS");
  EXPECT_EQ(am.getSource(0), 0);
  EXPECT_EQ(am.getSource(1), 2);
  // Only two sources are named, so the third slot reads -1.
  EXPECT_EQ(am.getSource(2), -1);
}

// Unnamed effect parameters take the type's defaults, whether the type comes before or after
// the parameters the text names; a slot left "Off" keeps zeros.
TEST(ProgramText, EffectParametersDefaultToTheirType) {
  const std::string text =
      "program Echo\n"
      "FX1-Param2 = 0.3\n"
      "FX1_TYPE = Stereo Delay\n"
      "FX2_TYPE = Stereo Reverb\n"
      "FX2-Param1 = 0.8\n"
      "program Dry\n";
  std::vector<FactoryProgram> programs;
  std::string error;
  ASSERT_TRUE(parsePrograms(text, programs, error)) << error;
  ASSERT_EQ(programs.size(), 2u);
  // Each case lists the expected Param1..Param6 of one slot. FX1's Param2 is set before its type
  // and keeps 0.3 while the rest take Stereo Delay's defaults; program Dry names no effect and
  // keeps zeros.
  const struct {
    size_t program;
    const char* slot;
    float values[6];
  } cases[] = {
      {0, "FX1-Param", {0.5f, 0.3f, 0.95f, 0.5f, 0.0f, 0.0f}},
      {0, "FX2-Param", {0.8f, 1.0f, 0.0f, 0.95f, 0.0f, 0.0f}},
      {1, "FX1-Param", {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases)
    for (int i = 0; i < 6; ++i) {
      const std::string key = c.slot + std::to_string(i + 1);
      EXPECT_FLOAT_EQ(programs[c.program].patch->getParameter(findParameterByShortName(key.c_str())),
                      c.values[i])
          << "program " << c.program << " " << key;
    }
}

// Each case breaks one rule: a setting before any program, a misspelt parameter, a value outside
// 0..1 or not a number, an unknown filter name, a sustain above 1, a loop past the segments, too
// few levels, an unknown word, an AM source out of range, a name or text too long, or a line
// without '='.
TEST(ProgramText, RefusesWhatItDoesNotUnderstandWithTheLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"Cutoff1 = 0.5\n", "line 1: setting before program"},
      {"program A\nCutof1 = 0.5\n", "line 2: no parameter"},
      {"program A\nCutoff1 = 1.5\n", "line 2: Cutoff1: a value 0..1"},
      {"program A\nCutoff1 = nan\n", "line 2: Cutoff1"},
      {"program A\nFLT1_MODE = Lowpass\n", "line 2: FLT1_MODE: unknown filter type"},
      {"program A\nOSC1_ENV = adsr 0.1 0.1 2 0.1\n", "line 2: OSC1_ENV: sustain above 1"},
      {"program A\nOSC1_ENV = env 0 0.1:1 loop 1 3\n", "line 2: OSC1_ENV: loop outside"},
      {"program A\nOSC1_VS = levels 0.5\n", "line 2: OSC1_VS: levels needs"},
      {"program A\nOSC1_VS = ramp wobble\n", "line 2: OSC1_VS: unexpected"},
      {"program A\nAM1_SETTINGS = 0 9\n", "line 2: AM1_SETTINGS: AM source outside"},
      {"program A name that is far too long\n", "line 1: a program name"},
      {"program A\nPATCH_AUTHOR = an author name longer than the field allows\n",
       "line 2: PATCH_AUTHOR: text"},
      {"program A\njunk\n", "line 2: expected"},
  };
  for (const auto& c : cases) {
    std::vector<FactoryProgram> programs;
    std::string error;
    // Each case starts from an empty vector and error string, so one case's output cannot satisfy
    // the next.
    EXPECT_FALSE(parsePrograms(c.text, programs, error)) << c.text;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " gave: " << error;
  }
}

}  // namespace
}  // namespace morvo::content
