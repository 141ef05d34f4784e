/*
 * Checks the DelayBuffer ring, the wrapped table read and three DSP primitives against values
 * worked out by hand. The primitives are the quadrature oscillator, the one-pole sections and the
 * first-order allpass. For the ring, the tests cover the `size - 1` delay of writeRead, what
 * resize keeps and refuses, taps and fractional reads that count back from the last write, and the
 * feedback step. The oscillator test measures its rate and amplitude over 20 seconds with
 * renormalisation every 64 frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/dsp/DelayLine.h"
#include "engine/dsp/OnePole.h"
#include "engine/dsp/QuadratureOscillator.h"

namespace morvo {
namespace {

TEST(DelayBuffer, WriteReadDelaysBySizeMinusOne) {
  // The line starts zeroed and the test writes i + 1, so a written sample is never 0. For n = 3
  // the first two calls return 0, the third returns 1 and the fourth returns 2, and the later loop
  // expects `i + 2 - n`.
  for (int32_t n : {2, 3, 44, 1000}) {
    DelayBuffer line;
    ASSERT_TRUE(line.resize(n));
    for (int32_t i = 0; i < n - 1; ++i)
      ASSERT_EQ(line.writeRead(static_cast<float>(i + 1)), 0.0f) << "n=" << n << " i=" << i;
    // Full cycles later the line keeps returning the sample written n - 1 calls before.
    for (int32_t i = n - 1; i < 3 * n; ++i)
      ASSERT_EQ(line.writeRead(static_cast<float>(i + 1)), static_cast<float>(i + 2 - n)) << "n=" << n;
  }
}

TEST(DelayBuffer, ResizeAlwaysEmptiesAndRewinds) {
  DelayBuffer line;
  EXPECT_TRUE(line.empty());
  ASSERT_TRUE(line.resize(4));
  for (int i = 0; i < 6; ++i) line.write(1.0f);
  ASSERT_TRUE(line.resize(4));  // same size still clears
  // Read sits one slot past write, which gives writeRead its delay of `size - 1` frames.
  EXPECT_EQ(line.writePosition(), 0);
  EXPECT_EQ(line.readPosition(), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(line.samples()[i], 0.0f);

  line.write(2.0f);
  line.clear();  // zeroes but keeps positions
  EXPECT_EQ(line.writePosition(), 1);
  // tap(1) is the sample written last, so a 0 here shows that clear dropped the data while the
  // write position stayed at 1.
  EXPECT_EQ(line.tap(1), 0.0f);
}

TEST(DelayBuffer, RefusedSizesLeaveAnEmptyLine) {
  DelayBuffer line;
  ASSERT_TRUE(line.resize(8));
  // A negative size or one past kMaxDelayBufferSize returns false and leaves a line of size 0,
  // even though it held 8 before.
  for (int32_t n : {-1, kMaxDelayBufferSize + 1}) {
    EXPECT_FALSE(line.resize(n));
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(line.size(), 0);
  }
  // Zero is an accepted size, but it makes an empty line.
  EXPECT_TRUE(line.resize(0));
  EXPECT_TRUE(line.empty());
  EXPECT_TRUE(line.resize(8));
  EXPECT_FALSE(line.empty());
}

// A delay time moved back and forth (a controller on the audio thread) reuses the line's memory.
TEST(DelayBuffer, ShorterSizesKeepTheMemoryOfTheLongest) {
  DelayBuffer line;
  ASSERT_TRUE(line.resize(100));
  const float* memory = line.samples();
  for (int32_t n : {10, 0, 100, 57}) {
    ASSERT_TRUE(line.resize(n));
    // The pointer stays the same through shrinking to 0 and growing back to 100, so no resize up
    // to the longest size reallocates.
    EXPECT_EQ(line.samples(), memory);
    EXPECT_EQ(line.size(), n);
    EXPECT_EQ(line.empty(), n == 0);
  }
  for (int i = 0; i < 60; ++i) line.write(1.0f);
  EXPECT_EQ(line.writePosition(), 60 % 57);  // wraps at the size, not at the memory's length
}

TEST(DelayBuffer, TapsAndFractionalReadsCountBackFromTheLastWrite) {
  DelayBuffer line;
  ASSERT_TRUE(line.resize(5));
  // Wrap the write position several times so reads cross the end of the array.
  for (int i = 1; i <= 13; ++i) {
    line.write(static_cast<float>(i));
    EXPECT_EQ(line.tap(1), static_cast<float>(i));
    EXPECT_FLOAT_EQ(line.readFractional(1.0f), static_cast<float>(i));
    if (i >= 2) {
      // From the second write on, 1.5 falls halfway between the newest sample i and the one before
      // it, i - 1.
      EXPECT_FLOAT_EQ(line.readFractional(1.5f), i - 0.5f);
    }
    if (i >= 5) {
      // On a line of 5, tap(5) reaches the oldest sample still held, written four calls before the
      // newest.
      EXPECT_EQ(line.tap(5), static_cast<float>(i - 4));
      // 4.25 blends tap 4 (i - 3) a quarter of the way toward tap 5 (i - 4), giving i - 3.25.
      EXPECT_FLOAT_EQ(line.readFractional(4.25f), i - 3.25f);
      // d = size reads the oldest sample, blended with the newest, inside the array.
      EXPECT_FLOAT_EQ(line.readFractional(5.0f), static_cast<float>(i - 4));
    }
  }
}

TEST(DelayBuffer, FeedbackStepRecirculatesWhatItReads) {
  DelayBuffer line;
  ASSERT_TRUE(line.resize(4));  // 3 samples of delay
  std::vector<float> out;
  // One impulse at frame 0 goes into a gain of 0.5 and reappears every 3 frames, halved each time.
  for (int i = 0; i < 13; ++i) out.push_back(line.feedbackStep(i == 0 ? 1.0f : 0.0f, 0.5f));
  for (int i = 0; i < 13; ++i) {
    // At i = 3 the exponent is 0, so the output is 1; at i = 9 it is 2, giving 0.25. Every frame
    // off the multiples of 3 stays 0.
    const float expected = (i > 0 && i % 3 == 0) ? std::pow(0.5f, static_cast<float>(i / 3 - 1)) : 0.0f;
    EXPECT_FLOAT_EQ(out[i], expected) << i;
  }
}

TEST(InterpolateWrapped, ReadsAroundTheTableEnd) {
  std::vector<float> t(101);
  // Squares give each segment its own slope, so a blend with the wrong neighbour shows in the
  // result.
  for (int i = 0; i < 101; ++i) t[i] = static_cast<float>(i * i);
  struct Case {
    double x;
    float expected;
  } cases[] = {
      {100.0, t[100]},
      {99.5, (t[99] + t[100]) / 2},
      {100.5, (t[100] + t[0]) / 2},
      {0.25, t[0] + 0.25f * (t[1] - t[0])},
      {-0.5, (t[100] + t[0]) / 2},
      {-101.0, t[0]},
      {201.75, t[100] + 0.75f * (t[0] - t[100])},
  };
  // Positions wrap modulo 101: 100.5 and -0.5 blend t[100] with t[0], -101 lands on t[0], and
  // 201.75 is 100.75 after one wrap.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(interpolateWrapped(c.x, t.data(), 101), c.expected) << c.x;
}

TEST(QuadratureOscillator, QuarterRateCycle) {
  QuadratureOscillator osc;
  // With no coefficient set, step returns 0.
  EXPECT_EQ(osc.step(), 0.0f);  // stands still until k is set
  // With k = √2 the pair turns a quarter cycle per step, so v and u repeat every 4 steps, as the
  // two tables list.
  osc.setCoefficient(std::sqrt(2.0f));
  const float r2 = std::sqrt(2.0f);
  const float v[] = {-r2, 0, r2, 0};
  const float u[] = {1, -1, -1, 1};
  for (int cycle = 0; cycle < 3; ++cycle) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(osc.step(), v[i], 1e-5f);
      EXPECT_NEAR(osc.u(), u[i], 1e-5f);
    }
  }
}

TEST(QuadratureOscillator, BlockRenormalisationHoldsAmplitudeAndRate) {
  const double sr = 44100.0;
  for (double f : {0.01, 0.5, 7.0, 60.0}) {
    QuadratureOscillator osc;
    // The coefficient `2·sin(π·f/sr)` sets f in Hz, so 20 seconds should show f·20 upward zero
    // crossings, within one.
    osc.setCoefficient(static_cast<float>(2.0 * std::sin(M_PI * f / sr)));
    int crossings = 0;
    float last = 0.0f;
    double worst = 0.0;
    const int frames = static_cast<int>(sr * 20);
    for (int i = 0; i < frames; ++i) {
      const float s = osc.step();
      if (last < 0.0f && s >= 0.0f) ++crossings;
      last = s;
      // Renormalising every 64 frames must keep u² + v² within 0.005 of 1 at each check.
      if (i % 64 == 63) {
        osc.renormalise();
        const double r = double(osc.u()) * osc.u() + double(osc.v()) * osc.v();
        worst = std::max(worst, std::fabs(r - 1.0));
      }
    }
    EXPECT_LT(worst, 0.005) << f;
    EXPECT_NEAR(crossings, f * 20.0, 1.0) << f;
  }
}

TEST(FirstOrderSections, SettleAsExpected) {
  OnePoleLowpass low;
  // The gain a default-built lowpass reports.
  EXPECT_FLOAT_EQ(low.gain(), 0.6110155f);
  low.setCoefficient(0.15915494f / (100.0f / 44100.0f));
  OnePoleSmoother smooth;
  // a = 1 - 200/44100 ≈ 0.99546; the smoother takes a².
  const float a = 1.0f - 2.0f * 100.0f / 44100.0f;
  smooth.setCoefficient(a * a);
  for (float target : {0.7f, -3.0f}) {
    float y = 0.0f, z = 0.0f;
    // Both filters keep their state from the first target, so the second run to -3 starts from
    // about 0.7 and settles downward.
    for (int i = 0; i < 20000; ++i) {
      y = low.process(target);
      z = smooth.process(target);
    }
    EXPECT_NEAR(y, target, 1e-5f);
    EXPECT_NEAR(z, target, 1e-4f);
  }

  // The allpass passes every frequency at unit gain.
  for (float c : {-0.9f, -0.5f, 0.3f}) {
    FirstOrderAllpass ap;
    ap.setCoefficient(c);
    double peak = 0.0;
    for (int i = 0; i < 20000; ++i) {
      const float y = ap.process(static_cast<float>(std::sin(i * 0.3)));
      // The first 1000 frames are skipped so that the start-up transient doesn't count toward the
      // peak.
      if (i > 1000) peak = std::max(peak, std::fabs(double(y)));
    }
    EXPECT_NEAR(peak, 1.0, 1e-3) << c;
  }
}

}  // namespace
}  // namespace morvo
