// The numbers the audio driver plays by.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/audio/AudioBlocks.h"

namespace morvo {
namespace {

TEST(AudioBlocks, BlockAndRingFollowTheLatency) {
  struct Case {
    uint32_t rate;
    int64_t latencyMs;
    uint32_t blockBytes;
  };
  // clang-format off
  const Case cases[] = {
      {44100,   50,   8820},   // 2205 frames, a ring of five is 44100 bytes
      {44100,   15,   2644},   // 2646 would split a frame
      {48000,   50,   9600},
      {44100,    1,    176},
      {44100, 2000, 352800},
      {96000, 2000, 768000},
      {44100,    0,   8820},   // outside 1..2000 ms: 50 ms, never an empty block
      {44100,   -5,   8820},
      {44100, 2001,   8820},
      {96000, 30000,  19200},  // would wrap in 32 bits
      {0,       50,      0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.latencyMs << " ms");
    EXPECT_EQ(c.blockBytes, blockBytesFor(c.rate, c.latencyMs));
  }
  EXPECT_EQ(2205u, blockBytesFor(44100, 50) / kBytesPerFrame);
  EXPECT_EQ(44100u, blockBytesFor(44100, 50) * kRingBlocks);
  EXPECT_EQ(661u, blockBytesFor(44100, 15) / kBytesPerFrame);
}

TEST(AudioBlocks, BlockFitsTwiceIntoTheRing) {
  EXPECT_EQ(2205u, blockFramesForRing(2205, 11025));
  EXPECT_EQ(2205u, blockFramesForRing(2205, 4410));
  EXPECT_EQ(2204u, blockFramesForRing(2205, 4409));  // never the whole ring: it would never play
  EXPECT_EQ(512u, blockFramesForRing(2205, 1024));
  EXPECT_EQ(0u, blockFramesForRing(2205, 1));
}

TEST(AudioBlocks, SamplesBecomeSixteenBits) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x;
    int16_t pcm;
  };
  // clang-format off
  const Case cases[] = {
      { 1.0f,  32767}, {-1.0f, -32767}, { 2.0f,  32767}, {-2.0f, -32767},
      { 0.0f,      0},  // -0.5 rounds to the even 0, not to -1
      { 0.5f,  16383},  // 16383.25
      {-0.5f, -16384},  // -16384.25
      { inf,   32767}, {-inf, -32767}, {std::nanf(""), 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(c.pcm, pcm16FromSample(c.x));
  }
  const float left[2] = {1.0f, 0.0f};
  const float right[2] = {-1.0f, 2.0f};
  int16_t out[4] = {};
  convertToPcm16(left, right, out, 2);
  EXPECT_EQ(32767, out[0]);
  EXPECT_EQ(-32767, out[1]);
  EXPECT_EQ(0, out[2]);
  EXPECT_EQ(32767, out[3]);
}

}  // namespace
}  // namespace morvo
