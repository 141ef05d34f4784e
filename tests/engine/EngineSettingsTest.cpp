#include "engine/EngineSettings.h"
#include "patch/BlockTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace morvo {
namespace {

static_assert(semitoneRatioTable[24] == 1.0f);
static_assert(semitoneRatioTable[48] * 0.25f == 1.0f);  // coarse 48 is the untransposed pitch

TEST(SemitoneRatioTable, ExactRatios) {
  EXPECT_EQ(semitoneRatioTable[0], 0.25f);
  EXPECT_EQ(semitoneRatioTable[36], 2.0f);
  EXPECT_NEAR(semitoneRatioTable[127], 383.5666, 1e-3);
  for (int i = 0; i < kSemitoneRatioCount; ++i) {
    const double exact = std::pow(2.0, (i - 24) / 12.0);
    EXPECT_NEAR(semitoneRatioTable[i] / exact, 1.0, 1e-7) << i;  // float rounding only
  }
}

TEST(EngineSettings, FreshStateAndTableLifecycle) {
  EngineSettings s;
  EXPECT_EQ(s.masterGain, 1.0f);
  EXPECT_TRUE(s.serialEffects);
  EXPECT_FALSE(s.fmLinear);
  EXPECT_EQ(s.lastNote, 255);
  EXPECT_EQ(s.bendTable[64], 1.0f);
  EXPECT_FLOAT_EQ(s.noteFrequencies[69], 440.0f);
  for (BlockId b : allBlocks()) ASSERT_EQ(s.curveTable(b), nullptr);

  // A curve block's table is made on first use and kept; out-of-range blocks are refused.
  float* t = s.makeCurveTable(block("OSC5_KT_WS"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(s.curveTable(block("OSC5_KT_WS")), t);
  EXPECT_EQ(s.makeCurveTable(block("OSC5_KT_WS")), t);  // reused, not re-made
  for (BlockId bad : {BlockId::fromNumber(-1), BlockId::fromNumber(kNumBlocks)}) {
    EXPECT_EQ(s.makeCurveTable(bad), nullptr);
    EXPECT_EQ(s.curveTable(bad), nullptr);
  }

  ASSERT_NE(s.makeWaveshaperTable(5), nullptr);
  EXPECT_EQ(s.makeWaveshaperTable(6), nullptr);
  s.dropWaveshaperTable(5);
  EXPECT_EQ(s.waveshaperTable(5), nullptr);
  s.makeWaveshaperTable(2);

  s.masterGain = 0.1f;
  s.lastNote = 60;
  s.serialEffects = false;
  s.initEngineTables();
  EXPECT_EQ(s.curveTable(block("OSC5_KT_WS")), nullptr);
  EXPECT_EQ(s.waveshaperTable(2), nullptr);
  EXPECT_EQ(s.masterGain, 1.0f);
  EXPECT_EQ(s.lastNote, 255);
  EXPECT_TRUE(s.serialEffects);
}

// A program change on the audio thread turns waveshapers off and on: the memory stays, so
// nothing is freed or allocated there. Another allocation between the two would take a freed
// table's memory.
TEST(EngineSettings, WaveshaperTablesKeepTheirMemoryWhenDropped) {
  EngineSettings s;
  for (int i = 0; i < kOscillatorCount; ++i) {
    float* table = s.makeWaveshaperTable(i);
    ASSERT_NE(table, nullptr);
    s.dropWaveshaperTable(i);
    EXPECT_EQ(s.waveshaperTable(i), nullptr);
    const std::unique_ptr<float[]> other(new float[kWaveshaperTableSize]);
    volatile float* used = other.get();  // a real allocation, not one the compiler drops
    used[0] = 1.0f;
    EXPECT_EQ(s.makeWaveshaperTable(i), table);
    EXPECT_EQ(s.waveshaperTable(i), table);
  }
}

}  // namespace
}  // namespace morvo
