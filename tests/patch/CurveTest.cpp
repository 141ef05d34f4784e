/*
 * Tests CurveSegment, one power-law segment between two levels, and BreakpointCurve, a list of
 * such segments sharing a span of time. setCurve turns a 0..1 curve value into a power and a
 * matching coefficient. render writes samples that land exactly on both levels. load clamps levels
 * and replaces power and coefficient pairs that setCurve could not have produced. The
 * BreakpointCurve tests cover rendering by duration, point insert, remove and move, point-indexed
 * level setters, preset shapes, the stored form with hostile counts, copying and the text form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "patch/ChunkStream.h"
#include "patch/Constants.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/CurveSegment.h"

namespace morvo {
namespace {

// Serialises a block into exactly getSize bytes. Comparing these bytes before and after an
// operation is how the tests prove that the operation changed nothing.
std::vector<uint8_t> saved(const PatchBlock& block) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(block.getSize(kFormatVersion)));
  ChunkWriter w(bytes.data(), bytes.size());
  block.save(w);
  EXPECT_FALSE(w.failed());
  EXPECT_EQ(bytes.size(), w.offset());
  return bytes;
}

std::unique_ptr<CurveSegment> segment(float start, float end, float curve) {
  auto s = std::make_unique<CurveSegment>();
  s->startLevel = start;
  s->endLevel = end;
  s->setCurve(curve);
  return s;
}

// Value 0.5 gives the straight pair of power 1 and coefficient 1 in either direction. Other values
// give direction-dependent powers: 0.2 gives about 26.92 rising and -11.96 falling. A NaN
// coefficient in the table means it must equal 1 / (2^power - 1).
TEST(CurveSegment, SetCurveGivesPowerForRisingAndFallingSegments) {
  struct Case {
    float start, end, value, power, coefficient;
  } cases[] = {
      {0, 1, 0.2f, 26.92f, NAN},        {1, 0, 0.2f, -11.96f, NAN},  {0, 1, 0.5f, 1.0f, 1.0f},
      {1, 0, 0.5f, 1.0f, 1.0f},         {0, 1, 0.0f, 120.928f, NAN}, {0, 1, 1.0f, -58.964f, NAN},
      {0.5f, 0.5f, 0.2f, -11.96f, NAN},  // flat counts as falling
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "->" << c.end << " curve " << c.value);
    const auto seg = segment(c.start, c.end, c.value);
    const CurveSegment& s = *seg;
    EXPECT_NEAR(c.power, s.power, 2e-3);
    const float expected =
        std::isnan(c.coefficient) ? 1.0 / (std::exp2(double(s.power)) - 1.0) : c.coefficient;
    EXPECT_FLOAT_EQ(expected, s.coefficient);
  }
  // Out-of-range values are clamped into the stored curve value.
  EXPECT_EQ(1.0f, segment(0, 1, 7.0f)->curveValue);
}

TEST(CurveSegment, RenderHitsBothLevelsExactly) {
  std::vector<float> out(9, -5.0f);
  // Eight samples are written into a vector of 9, so out[8] must keep its -5 and show that nothing
  // is written past n.
  segment(0, 1, 0.5f)->render(out.data(), 8);
  EXPECT_EQ(0.0f, out[0]);
  EXPECT_EQ(1.0f, out[7]);
  // A straight segment over 8 samples steps by 1/7, from 0 at the first sample to 1 at the last.
  for (int j = 1; j < 7; ++j) EXPECT_NEAR(j / 7.0, out[j], 2e-3) << j;
  EXPECT_EQ(-5.0f, out[8]);

  // Exact end points must hold for every length, curve and direction, including mid-range levels
  // where rounding could otherwise miss them.
  for (int n : {2, 3, 8, 16, 127, 128, 256, 1000}) {
    for (float curve : {0.0f, 0.1f, 0.37f, 0.5f, 0.63f, 0.9f, 1.0f}) {
      for (auto [a, b] : {std::pair{0.0f, 1.0f}, {1.0f, 0.0f}, {0.3f, 0.8f}, {0.9f, 0.15f}}) {
        std::vector<float> v(static_cast<std::size_t>(n));
        segment(a, b, curve)->render(v.data(), n);
        ASSERT_EQ(a, v[0]) << n << " " << curve;
        ASSERT_EQ(b, v[static_cast<std::size_t>(n - 1)]) << n << " " << curve << " " << a << "->" << b;
      }
    }
  }
}

TEST(CurveSegment, RenderFollowsThePowerLaw) {
  const int n = 128;
  for (float curve : {0.3f, 0.4f, 0.6f, 0.7f}) {
    const auto seg = segment(0, 1, curve);
    const double p = seg->power;
    std::vector<float> out(n);
    seg->render(out.data(), n);
    for (int j = 0; j < n; j += 8) {
      // Sample j sits at x = j / n. The expected shape (1 + x)^p - 1 is normalised by its value at
      // the last sample rather than at x = 1.
      const double x = double(j) / n;
      const double end = std::pow(1 + double(n - 1) / n, p) - 1;  // the last sample is the end level
      EXPECT_NEAR((std::pow(1 + x, p) - 1) / end, out[j], 0.01) << curve << " at " << j;
    }
  }
  // Steep curves are checked only for never falling from one sample to the next.
  for (float curve : {0.0f, 0.2f, 0.8f, 1.0f}) {
    std::vector<float> out(n);
    segment(0, 1, curve)->render(out.data(), n);
    for (int j = 1; j < n; ++j) ASSERT_GE(out[j], out[j - 1]) << curve;
  }
}

TEST(CurveSegment, RenderShortAndDegenerateCases) {
  float one = -1.0f;
  // With a single sample, the output is the midpoint of the two levels: 0.4 for a segment from 0.2
  // to 0.6.
  segment(0.2f, 0.6f, 0.9f)->render(&one, 1);
  EXPECT_FLOAT_EQ(0.4f, one);
  float untouched = -1.0f;
  // n = 0 must write nothing at all.
  segment(0, 1, 0.5f)->render(&untouched, 0);
  EXPECT_EQ(-1.0f, untouched);

  // A shape pair that does not rise (power 0) or overflows still gives finite levels.
  for (auto [power, coefficient] : {std::pair{0.0f, 1.0f}, {1e30f, 1.0f}, {-1e30f, 3.0f}}) {
    CurveSegment s;
    s.startLevel = 0.25f;
    s.endLevel = 0.75f;
    s.power = power;
    s.coefficient = coefficient;
    std::vector<float> out(16);
    s.render(out.data(), 16);
    for (float v : out) ASSERT_TRUE(std::isfinite(v)) << power;
    // Both ends must stay exact even with these broken pairs.
    EXPECT_EQ(0.25f, out[0]);
    EXPECT_EQ(0.75f, out[15]);
  }
}

// Seven floats are stored per segment, in the order start time, duration, start level, end level,
// power, coefficient and curve value, for 28 bytes. Here the NaN start time becomes 0 and the -inf
// duration becomes 1. A start level of 1.5 clamps to 1, the NaN end level reads as 1, and the NaN
// curve value becomes 0.5.
TEST(CurveSegment, LoadClampsLevelsAndReplacesNonFiniteFields) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float stored[7] = {nan, -inf, 1.5f, nan, 3.0f, inf, nan};
  uint8_t bytes[28];
  ChunkWriter w(bytes, sizeof bytes);
  putFloats(w, stored, 7);
  CurveSegment s;
  ChunkReader r(bytes, sizeof bytes);
  s.load(r, kFormatVersion);
  EXPECT_EQ(0.0f, s.startTime);
  EXPECT_EQ(1.0f, s.duration);
  EXPECT_EQ(1.0f, s.startLevel);
  EXPECT_EQ(1.0f, s.endLevel);
  EXPECT_EQ(1.0f, s.power);  // one non-finite half of the pair makes the segment straight
  EXPECT_EQ(1.0f, s.coefficient);
  EXPECT_EQ(0.5f, s.curveValue);

  const float fine[7] = {0.5f, 2.0f, -0.5f, 0.3f, 26.92f, 7.8751e-9f, 0.2f};
  ChunkWriter w2(bytes, sizeof bytes);
  putFloats(w2, fine, 7);
  ChunkReader r2(bytes, sizeof bytes);
  // Version 5 reads the same seven floats. The start level -0.5 clamps to 0, and the finite pair
  // 26.92 / 7.8751e-9 is kept exactly as stored.
  s.load(r2, 5);
  EXPECT_EQ(0.5f, s.startTime);
  EXPECT_EQ(2.0f, s.duration);
  EXPECT_EQ(0.0f, s.startLevel);
  EXPECT_EQ(0.3f, s.endLevel);
  EXPECT_EQ(26.92f, s.power);
  EXPECT_EQ(7.8751e-9f, s.coefficient);
  EXPECT_EQ(0.2f, s.curveValue);
  // The segment size is 28 bytes at version 1 as well.
  EXPECT_EQ(28, s.getSize(1));
}

// Damaged chunks reached players with powers setCurve never gives (one byte of 1.0 turned
// into 0xCF: -2.1e9) or coefficients that do not belong to their power; a player grows the
// deviation by 1 + step x power per sample, so such a voice overflowed to infinity. Every pair
// setCurve makes must load as it was stored.
TEST(CurveSegment, LoadKeepsOnlyPowerAndCoefficientPairsThatSetCurveGives) {
  // Stores a rising segment from 0 to 1 over the full unit of time with the given pair, and
  // returns the pair that load keeps.
  auto load = [](float power, float coefficient) {
    const float stored[7] = {0.0f, 1.0f, 0.0f, 1.0f, power, coefficient, 0.5f};
    uint8_t bytes[28];
    ChunkWriter w(bytes, sizeof bytes);
    putFloats(w, stored, 7);
    CurveSegment s;
    ChunkReader r(bytes, sizeof bytes);
    s.load(r, kFormatVersion);
    return std::pair{s.power, s.coefficient};
  };
  // The coefficient setCurve pairs with power 26.92. A case with the right power but a wrong
  // coefficient expects this value in its place.
  const float derived = static_cast<float>(1.0 / (std::exp2(26.92) - 1.0));
  struct Case {
    float power, coefficient, wantPower, wantCoefficient;
  } cases[] = {
      {-2.1474836e9f, 0.5f, 1.0f, 1.0f}, {-2.0e27f, 1.0f, 1.0f, 1.0f}, {1e30f, 0.0f, 1.0f, 1.0f},
      {-60.0f, 1.0f, 1.0f, 1.0f},        {122.0f, 0.0f, 1.0f, 1.0f},   {26.92f, 0.01f, 26.92f, derived},
      {1.0f, 1e30f, 1.0f, 1.0f},         {1.0f, -3.0f, 1.0f, 1.0f},    {26.92f, derived, 26.92f, derived},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.power << " " << c.coefficient);
    const auto [power, coefficient] = load(c.power, c.coefficient);
    EXPECT_EQ(c.wantPower, power);
    EXPECT_EQ(c.wantCoefficient, coefficient);
  }
  // Sweeps 1001 curve values in both directions and requires every resulting pair to load bit for
  // bit. Any acceptance check in load must therefore admit them all exactly.
  for (int i = 0; i <= 1000; ++i) {
    for (float end : {0.0f, 1.0f}) {
      CurveSegment made;
      made.startLevel = 1.0f - end;
      made.endLevel = end;
      made.setCurve(static_cast<float>(i) / 1000.0f);
      const auto [power, coefficient] = load(made.power, made.coefficient);
      ASSERT_EQ(made.power, power) << i;
      ASSERT_EQ(made.coefficient, coefficient) << i;
    }
  }
}

TEST(BreakpointCurve, NewScalingCurveRendersFlatTable) {
  // The arguments are display name, group, capacity 8, one segment and level 1. The size is a
  // 12-byte header (count, capacity, enabled) plus 28 bytes per segment in use. The maximum size
  // counts all 8 segments of capacity.
  BreakpointCurve curve("Osc1 KT Level", "Level", 8, 1, 1.0f);
  std::vector<float> table(128, 0.0f);
  curve.render(table.data(), 128);
  for (float v : table) ASSERT_EQ(1.0f, v);
  EXPECT_EQ(12 + 28, curve.getSize(kFormatVersion));
  EXPECT_EQ(12 + 28 * 8, curve.getMaxSize(kFormatVersion));
  EXPECT_EQ(0, curve.getEnabled());
}

TEST(BreakpointCurve, RenderSplitsSamplesByDuration) {
  // Durations 0.25 and 0.75 split 8 samples into 2 and 6. The first segment renders 0 then 1, and
  // the second stays flat at 1.
  BreakpointCurve curve("c", "g", 8, 2, 0.0f);
  curve.setDuration(0, 0.25f);
  curve.setDuration(1, 0.75f);
  curve.setEndLevel(0, 1.0f);
  curve.setEndLevel(1, 1.0f);
  std::vector<float> out(8);
  curve.render(out.data(), 8);
  const float expected[8] = {0, 1, 1, 1, 1, 1, 1, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], out[i]) << i;

  // A rising 0 -> 1 key curve maps every key to itself through trunc(value * 127): no value
  // may fall an ulp below j/127, and the last is exactly 1.
  BreakpointCurve keys("k", "g", 8, 1, 0.0f);
  keys.setEndLevel(0, 1.0f);
  std::vector<float> table(128);
  keys.render(table.data(), 128);
  for (int j = 0; j < 128; ++j) ASSERT_EQ(j, static_cast<int>(table[j] * 127.0f)) << j;
  EXPECT_EQ(1.0f, table[127]);
}

// Zero, negative, non-finite or wildly unbalanced durations must still fill exactly n samples with
// the flat level 0.5. The four guard values after the buffer must keep -9.
TEST(BreakpointCurve, RenderNeverOverrunsWithHostileDurations) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> cases = {
      {0, 0}, {-1, 2}, {2, -1}, {nan, 1}, {inf, 1}, {1, nan}, {1e30f, 1e-30f}, {0, 0, 0, 0},
  };
  for (const auto& durations : cases) {
    BreakpointCurve curve("c", "g", 8, static_cast<int>(durations.size()), 0.5f);
    for (std::size_t i = 0; i < durations.size(); ++i) curve.setDuration(static_cast<int>(i), durations[i]);
    for (int n : {1, 7, 128}) {
      std::vector<float> out(static_cast<std::size_t>(n) + 4, -9.0f);
      curve.render(out.data(), n);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(0.5f, out[static_cast<std::size_t>(i)]) << durations[0] << " n " << n;
      for (int i = n; i < n + 4; ++i) ASSERT_EQ(-9.0f, out[static_cast<std::size_t>(i)]);
    }
  }
}

// Inserting at time 0.5 with level 0.3 splits segment 0 into two halves that both keep curve value
// 0.8 and the same power. The call returns the index of the split segment. The new half is named
// "unnamed".
TEST(BreakpointCurve, InsertPointSplitsTheContainingSegment) {
  BreakpointCurve curve("c", "g", 8, 1, 1.0f);
  curve.setCurve(0, 0.8f);
  EXPECT_EQ(0, curve.insertPoint(0.5f, 0.3f));
  ASSERT_EQ(2, curve.getCount());
  for (int i = 0; i < 2; ++i) {
    EXPECT_FLOAT_EQ(0.5f, curve.getSegment(i).duration);
    EXPECT_FLOAT_EQ(0.8f, curve.getSegment(i).curveValue);
  }
  EXPECT_EQ(0.3f, curve.getSegment(0).endLevel);
  EXPECT_EQ(0.3f, curve.getSegment(1).startLevel);
  EXPECT_EQ(0.5f, curve.getSegment(1).startTime);
  EXPECT_EQ(curve.getSegment(0).power, curve.getSegment(1).power);
  EXPECT_STREQ("unnamed", curve.getSegment(1).getDisplayName());

  // Exactly at an existing point: the earlier segment splits at its end.
  EXPECT_EQ(0, curve.insertPoint(0.5f, 0.9f));
  ASSERT_EQ(3, curve.getCount());
  EXPECT_EQ(0.5f, curve.getSegment(0).duration);
  EXPECT_EQ(0.0f, curve.getSegment(1).duration);
  EXPECT_EQ(0.5f, curve.getSegment(2).duration);
  // Inserting a point never changes the total time of 1.
  EXPECT_EQ(1.0f, curve.getTotalTime());
}

// A curve already at its capacity (2 of 2) and a time outside 0..1 or non-finite are refused with
// -1, and the stored bytes stay identical.
TEST(BreakpointCurve, InsertPointRefusesWithoutChange) {
  BreakpointCurve full("c", "g", 2, 2, 1.0f);
  const std::vector<uint8_t> fullBefore = saved(full);
  EXPECT_EQ(-1, full.insertPoint(0.25f, 0.0f));
  EXPECT_EQ(fullBefore, saved(full));

  BreakpointCurve curve("c", "g", 8, 2, 1.0f);
  const std::vector<uint8_t> before = saved(curve);
  for (float t :
       {-0.01f, 1.01f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(-1, curve.insertPoint(t, 0.0f)) << t;
    EXPECT_EQ(before, saved(curve)) << t;
  }
}

// removePoint(i) removes the point joining segments i and i + 1 and merges them. The merged
// duration is 1/3 + 1/3, and the earlier segment's curve value is kept. Index 2 is the curve's
// final point, so like -1, 3 and 100 it is ignored.
TEST(BreakpointCurve, RemovePointMergesAndIgnoresOutOfRange) {
  BreakpointCurve curve("c", "g", 8, 3, 0.0f);
  curve.setEndLevel(0, 0.2f);
  curve.setEndLevel(1, 0.4f);
  curve.setEndLevel(2, 0.6f);
  curve.setCurve(0, 0.3f);
  const std::vector<uint8_t> before = saved(curve);
  for (int i : {-1, 2, 3, 100}) {
    curve.removePoint(i);
    EXPECT_EQ(before, saved(curve)) << i;
  }
  curve.removePoint(0);
  ASSERT_EQ(2, curve.getCount());
  EXPECT_FLOAT_EQ(2.0f / 3.0f, curve.getSegment(0).duration);
  EXPECT_EQ(0.4f, curve.getSegment(0).endLevel);
  EXPECT_EQ(0.3f, curve.getSegment(0).curveValue);
  EXPECT_EQ(0.6f, curve.getSegment(1).endLevel);
  EXPECT_FLOAT_EQ(2.0f / 3.0f, curve.getSegment(1).startTime);
}

// Moving point 0 by +10 or -10 clamps it to the end or the start of the two segments it joins, so
// the total stays 1. Index 2 is the final point and is ignored with the other bad indexes.
TEST(BreakpointCurve, MovePointStaysWithinTheJointSpan) {
  BreakpointCurve curve("c", "g", 8, 3, 1.0f);  // durations 1/3 each
  curve.movePoint(0, 10.0f);
  EXPECT_FLOAT_EQ(2.0f / 3.0f, curve.getSegment(0).duration);
  EXPECT_FLOAT_EQ(0.0f, curve.getSegment(1).duration);
  curve.movePoint(0, -10.0f);
  EXPECT_FLOAT_EQ(0.0f, curve.getSegment(0).duration);
  EXPECT_FLOAT_EQ(2.0f / 3.0f, curve.getSegment(1).duration);
  EXPECT_FLOAT_EQ(1.0f, curve.getTotalTime());
  const std::vector<uint8_t> before = saved(curve);
  for (int i : {-1, 2, 7, 1000}) curve.movePoint(i, 0.1f);
  EXPECT_EQ(before, saved(curve));
}

// Point i is the start of segment i and the end of segment i - 1. setStartLevel(i) addresses point
// i, and setEndLevel(i) addresses point i + 1, so setEndLevel(-1) reaches point 0.
TEST(BreakpointCurve, LevelSettersAddressPointsAndIgnoreBadIndexes) {
  BreakpointCurve curve("c", "g", 4, 2, 0.5f);
  curve.setStartLevel(2, 0.9f);  // point 2: end of the last segment
  EXPECT_EQ(0.9f, curve.getSegment(1).endLevel);
  curve.setEndLevel(-1, 0.1f);  // point 0
  EXPECT_EQ(0.1f, curve.getSegment(0).startLevel);
  curve.setStartLevel(1, 0.7f);
  EXPECT_EQ(0.7f, curve.getSegment(0).endLevel);
  EXPECT_EQ(0.7f, curve.getSegment(1).startLevel);
  const std::vector<uint8_t> before = saved(curve);
  for (int i : {-100, -2, 5, 4096}) {
    curve.setStartLevel(i, 0.0f);
    curve.setEndLevel(i, 0.0f);
    curve.setDuration(i, 5.0f);
    curve.setCurve(i, 0.1f);
  }
  EXPECT_EQ(before, saved(curve));
}

// Shape 0 is the five-segment attack-decay shape through the listed points. Shapes 1, 2 and 3 set
// every point to 0.5, 0 and 1. Shapes 4 and -1 leave the curve unchanged.
TEST(BreakpointCurve, PresetShapes) {
  BreakpointCurve ad("c", "g", 128, 5, 1.0f);
  ad.applyPresetShape(0);
  const float points[6] = {0.0f, 1.0f, 0.5f, 0.35f, 0.15f, 0.0f};
  EXPECT_EQ(points[0], ad.getSegment(0).startLevel);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(points[i + 1], ad.getSegment(i).endLevel) << i;
    EXPECT_EQ(points[i], ad.getSegment(i).startLevel) << i;
  }
  for (auto [shape, level] : {std::pair{1, 0.5f}, {2, 0.0f}, {3, 1.0f}}) {
    BreakpointCurve c("c", "g", 8, 3, 0.25f);
    c.applyPresetShape(shape);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(level, c.getSegment(i).startLevel);
      EXPECT_EQ(level, c.getSegment(i).endLevel);
    }
  }
  BreakpointCurve other("c", "g", 8, 3, 0.25f);
  const std::vector<uint8_t> before = saved(other);
  other.applyPresetShape(4);
  other.applyPresetShape(-1);
  EXPECT_EQ(before, saved(other));
}

TEST(BreakpointCurve, StoredFormRoundTripsAndCopies) {
  BreakpointCurve a("A", "GA", 8, 1, 0.0f);
  a.setEnabled(1);
  a.insertPoint(0.25f, 0.6f);
  a.setCurve(1, 0.1f);
  const std::vector<uint8_t> bytes = saved(a);
  // After the insert there are two segments: 12 header bytes plus 2 * 28.
  ASSERT_EQ(12u + 56u, bytes.size());
  // loadBE32 reads the big-endian header words: count 2, then capacity 8.
  EXPECT_EQ(2u, loadBE32(bytes.data()));
  EXPECT_EQ(8u, loadBE32(bytes.data() + 4));

  BreakpointCurve b("B", "GB", 8, 1, 1.0f);
  b.setIndex(BlockId::fromNumber(42));
  ChunkReader r(bytes.data(), bytes.size());
  b.load(r, 1);
  EXPECT_TRUE(r.atEnd());
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(bytes, saved(b));

  BreakpointCurve c("C", "GC", 8, 1, 1.0f);
  c.setIndex(BlockId::fromNumber(7));
  // assign copies the segments and the enabled flag but keeps C's own name, group and index.
  EXPECT_EQ(&c, &c.assign(a));
  EXPECT_EQ(bytes, saved(c));
  EXPECT_STREQ("C", c.getDisplayName());
  EXPECT_STREQ("GC", c.getGroupName());
  EXPECT_EQ(BlockId::fromNumber(7), c.getIndex());
  EXPECT_EQ(&c, &c.assign(c));
  EXPECT_EQ(bytes, saved(c));

  // A copy goes through the loader: levels set out of range come back clamped.
  a.setEndLevel(0, 3.0f);
  // copyFrom goes through load, so the out-of-range level 3.0 arrives clamped to 1 at the shared
  // point.
  c.copyFrom(a);
  EXPECT_EQ(1.0f, c.getSegment(0).endLevel);
  EXPECT_EQ(1.0f, c.getSegment(1).startLevel);

  std::FILE* f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  b.writeText(f);
  std::fputs("next\n", f);
  std::rewind(f);
  BreakpointCurve d("D", "GD", 8, 1, 1.0f);
  // readText must consume exactly b's lines, so the "next" line written after them is read next.
  EXPECT_TRUE(d.readText(f, kFormatVersion, b.getSize(kFormatVersion)));
  EXPECT_EQ(bytes, saved(d));
  char line[16] = {};
  ASSERT_NE(nullptr, std::fgets(line, sizeof line, f));
  EXPECT_STREQ("next\n", line);
  std::fclose(f);
}

// Stored count, capacity and enabled, then `segments` segments, then a marker.
std::vector<uint8_t> storedCurve(int32_t count, int32_t capacity, int segments, int extraBytes = 0) {
  // Room for the header, the segments, a 4-byte marker and extraBytes. Segment i starts at time i
  // with duration 1, levels 0.25 to 0.75 and the straight pair.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(12 + 28 * segments + 4 + extraBytes));
  ChunkWriter w(bytes.data(), bytes.size());
  putInt32(w, count);
  putInt32(w, capacity);
  putInt32(w, 1);
  for (int i = 0; i < segments; ++i) {
    const float s[7] = {float(i), 1.0f, 0.25f, 0.75f, 1.0f, 1.0f, 0.5f};
    putFloats(w, s, 7);
  }
  putInt32(w, 0x1234);
  return bytes;
}

// A zero or negative count, or a count larger than the segments actually present, fails the reader
// and leaves the curve unchanged. Count 10 above capacity 8 loads 8 segments and consumes the
// other 2, so the marker follows. A stored capacity of 200 is ignored and the capacity stays 8.
TEST(BreakpointCurve, HostileCountsAreRefusedOrClamped) {
  struct Case {
    const char* what;
    int32_t count, capacity;
    int segments;
    bool refused;
    int loadedCount;
  } cases[] = {
      {"zero count", 0, 8, 0, true, 0},
      {"negative count", -3, 8, 0, true, 0},
      {"count past the data", 5, 8, 2, true, 0},
      {"huge count", 0x7FFFFFFF, 8, 1, true, 0},
      {"count above capacity", 10, 10, 10, false, 8},
      {"stored capacity ignored", 3, 200, 3, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BreakpointCurve curve("c", "g", 8, 1, 0.5f);
    const std::vector<uint8_t> before = saved(curve);
    const std::vector<uint8_t> data = storedCurve(c.count, c.capacity, c.segments);
    ChunkReader r(data.data(), data.size());
    curve.load(r, kFormatVersion);
    EXPECT_EQ(8, curve.getCapacity());
    if (c.refused) {
      EXPECT_TRUE(r.failed());
      EXPECT_EQ(before, saved(curve));
    } else {
      EXPECT_FALSE(r.failed());
      EXPECT_EQ(c.loadedCount, curve.getCount());
      EXPECT_EQ(1, curve.getEnabled());
      EXPECT_EQ(0.75f, curve.getSegment(c.loadedCount - 1).endLevel);
      int32_t marker = 0;
      EXPECT_TRUE(getInt32(r, marker));  // the extra segments were consumed
      EXPECT_EQ(0x1234, marker);
    }
  }
  // Truncated anywhere: refused, nothing read past the end.
  const std::vector<uint8_t> data = storedCurve(2, 8, 2);
  // Every length shorter than the header plus two segments must fail, keeping the curve's single
  // segment.
  for (std::size_t len = 0; len < 12 + 56; ++len) {
    BreakpointCurve curve("c", "g", 8, 1, 0.5f);
    ChunkReader r(data.data(), len);
    curve.load(r, kFormatVersion);
    EXPECT_TRUE(r.failed()) << len;
    EXPECT_EQ(1, curve.getCount()) << len;
  }
}

}  // namespace
}  // namespace morvo
