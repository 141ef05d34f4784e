/*
 * Checks applyHarmonicCommand on arrays of 64 harmonic levels and phases, which it changes in
 * place between indexes A and B. A table of cases, worked out by hand for A = 3 .. B = 8, gives
 * the expected values at indexes 2..9. Every index outside that window must stay bit-for-bit as
 * Fixture set it. Further tests cover the array's edges, a whole-spectrum interpolation, and
 * inputs that must change nothing.
 */
#include "editor/HarmonicCommands.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace morvo {
namespace {

using Spectrum = std::array<float, kHarmonicCount>;

// Indexes 0..9 carry values that each command treats differently (below 1 %, exactly 2 % and
// 10 %, ones that double past 1); index 63 is set too, for the edges. The rest are 0.
struct Fixture {
  Spectrum levels{0.9f, 0.25f, 0.3f, 0.005f, 0.6f, 0.02f, 0.045f, 0.1f, 0.8f, 0.5f};
  Spectrum phases{0.25f, 0.0f, 0.2f, 0.3f, 0.5f, 0.7f, 0.6f, 0.0f, 0.8f, 0.9f};
  Fixture() {
    levels[63] = 0.4f;
    phases[63] = 0.75f;
  }
  void apply(int command, int a, int b) { applyHarmonicCommand(command, a, b, levels, phases); }
};

struct Case {
  HarmonicCommand command;
  int a, b;
  // Indexes 2..9 afterwards; every other index must keep its value.
  std::array<float, 8> levels;
  std::array<float, 8> phases;
};

using C = HarmonicCommand;
// Fixture's values at indexes 2..9, unchanged, for cases whose command touches only the other
// array.
constexpr std::array<float, 8> kLevels{0.3f, 0.005f, 0.6f, 0.02f, 0.045f, 0.1f, 0.8f, 0.5f};
constexpr std::array<float, 8> kPhases{0.2f, 0.3f, 0.5f, 0.7f, 0.6f, 0.0f, 0.8f, 0.9f};

// Worked out by hand for the harmonics A = 3 .. B = 8 (indexes 2 and 9 lie outside).
// clang-format off
const Case kCases[] = {
    {C::kRemoveAll, 3, 8, {0.3f, 0, 0, 0, 0, 0, 0, 0.5f}, {0.2f, 0, 0, 0, 0, 0, 0, 0.9f}},
    // The odd harmonic numbers are the even indexes, from the first even one in the range.
    {C::kRemoveOdds, 3, 8, {0.3f, 0.005f, 0, 0.02f, 0, 0.1f, 0, 0.5f}, {0.2f, 0.3f, 0, 0.7f, 0, 0, 0, 0.9f}},
    {C::kRemoveOdds, 5, 8, {0.3f, 0.005f, 0.6f, 0.02f, 0, 0.1f, 0, 0.5f}, {0.2f, 0.3f, 0.5f, 0.7f, 0, 0, 0, 0.9f}},
    {C::kRemoveEvens, 3, 8, {0.3f, 0, 0.6f, 0, 0.045f, 0, 0.8f, 0.5f}, {0.2f, 0, 0.5f, 0, 0.6f, 0, 0.8f, 0.9f}},
    {C::kNormalize, 3, 8, {0.3f, 0.00625f, 0.75f, 0.025f, 0.05625f, 0.125f, 1.0f, 0.5f}, kPhases},
    {C::kLowerAll, 3, 8, {0.3f, 0.0025f, 0.3f, 0.01f, 0.0225f, 0.05f, 0.4f, 0.5f}, kPhases},
    {C::kLowerOdds, 3, 8, {0.3f, 0.005f, 0.3f, 0.02f, 0.0225f, 0.1f, 0.4f, 0.5f}, kPhases},
    {C::kLowerEvens, 3, 8, {0.3f, 0.0025f, 0.6f, 0.01f, 0.045f, 0.05f, 0.8f, 0.5f}, kPhases},
    {C::kBoostAll, 3, 8, {0.3f, 0.01f, 1.0f, 0.04f, 0.09f, 0.2f, 1.0f, 0.5f}, kPhases},
    {C::kBoostOdds, 3, 8, {0.3f, 0.005f, 1.0f, 0.02f, 0.09f, 0.1f, 1.0f, 0.5f}, kPhases},
    {C::kBoostEvens, 3, 8, {0.3f, 0.01f, 0.6f, 0.04f, 0.045f, 0.2f, 0.8f, 0.5f}, kPhases},
    // Thresholds include their limit.
    {C::kThreshold1, 3, 8, {0.3f, 0, 0.6f, 0.02f, 0.045f, 0.1f, 0.8f, 0.5f}, kPhases},
    {C::kThreshold2, 3, 8, {0.3f, 0, 0.6f, 0, 0.045f, 0.1f, 0.8f, 0.5f}, kPhases},
    {C::kThreshold5, 3, 8, {0.3f, 0, 0.6f, 0, 0, 0.1f, 0.8f, 0.5f}, kPhases},
    {C::kThreshold10, 3, 8, {0.3f, 0, 0.6f, 0, 0, 0, 0.8f, 0.5f}, kPhases},
    // A takes A - 1, which lies outside the range; B + 1 likewise.
    {C::kShiftUp, 3, 8, {0.3f, 0.3f, 0.005f, 0.6f, 0.02f, 0.045f, 0.1f, 0.5f}, {0.2f, 0.2f, 0.3f, 0.5f, 0.7f, 0.6f, 0, 0.9f}},
    {C::kShiftDown, 3, 8, {0.3f, 0.6f, 0.02f, 0.045f, 0.1f, 0.8f, 0.5f, 0.5f}, {0.2f, 0.5f, 0.7f, 0.6f, 0, 0.8f, 0.9f, 0.9f}},
    {C::kMirror, 3, 8, {0.3f, 0.4025f, 0.35f, 0.0325f, 0.0325f, 0.35f, 0.4025f, 0.5f}, kPhases},
    // Cumulative: each harmonic meets its neighbour already smoothed, A meets A - 1.
    {C::kSmooth, 3, 8, {0.3f, 0.1525f, 0.37625f, 0.198125f, 0.1215625f, 0.11078125f, 0.455390625f, 0.5f},
                       {0.2f, 0.25f, 0.375f, 0.5375f, 0.56875f, 0.284375f, 0.5421875f, 0.9f}},
    {C::kInterpolate, 3, 8, {0.3f, 0.005f, 0.164f, 0.323f, 0.482f, 0.641f, 0.8f, 0.5f}, {0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}},
    {C::kLowpass, 3, 8, {0.3f, 0.005f, 0.54f, 0.0162f, 0.032805f, 0.06561f, 0.472392f, 0.5f}, kPhases},
    {C::kLowpassHarder, 3, 8, {0.3f, 0.005f, 0.48f, 0.0128f, 0.02304f, 0.04096f, 0.262144f, 0.5f}, kPhases},
    {C::kLowpassHardest, 3, 8, {0.3f, 0.005f, 0.42f, 0.0098f, 0.015435f, 0.02401f, 0.134456f, 0.5f}, kPhases},
    {C::kHipass, 3, 8, {0.3f, 0.00295245f, 0.39366f, 0.01458f, 0.03645f, 0.09f, 0.8f, 0.5f}, kPhases},
    {C::kHipassHarder, 3, 8, {0.3f, 0.0016384f, 0.24576f, 0.01024f, 0.0288f, 0.08f, 0.8f, 0.5f}, kPhases},
    {C::kHipassHardest, 3, 8, {0.3f, 0.00084035f, 0.14406f, 0.00686f, 0.02205f, 0.07f, 0.8f, 0.5f}, kPhases},
    {C::kClearPhase, 3, 8, kLevels, {0.2f, 0, 0, 0, 0, 0, 0, 0.9f}},
    {C::kAlternatePhase, 3, 8, kLevels, {0.2f, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0.9f}},
    {C::kAlternatePhase, 4, 6, kLevels, {0.2f, 0.3f, 0.5f, 0, 0.5f, 0, 0.8f, 0.9f}},
    // 0.7 + 0.5 wraps to 0.2; 0.5 + 0.5 is 1.0 and stays.
    {C::kInvertPhase, 3, 8, kLevels, {0.2f, 0.8f, 1.0f, 0.2f, 0.1f, 0.5f, 0.3f, 0.9f}},
};
// clang-format on

TEST(HarmonicCommands, EveryCommandOnTheMarkedRange) {
  // Commands are numbered from 1, so the array has one more slot and slot 0 stays unused; names
  // are looked up at command - 1.
  std::array<bool, kHarmonicCommandCount + 1> covered{};
  for (const Case& c : kCases) {
    const int command = int(c.command);
    covered[std::size_t(command)] = true;
    SCOPED_TRACE(std::string(kHarmonicCommandNames[std::size_t(command - 1)]) + " on " + std::to_string(c.a) +
                 ".." + std::to_string(c.b));
    // An untouched copy, to prove that the indexes outside 2..9 keep their exact values.
    const Fixture before;
    Fixture f;
    f.apply(command, c.a, c.b);
    for (int i = 0; i < kHarmonicCount; ++i) {
      const auto k = std::size_t(i);
      // Indexes 2 and 9 sit just outside 3..8, so every case must also show them unchanged. A
      // tolerance covers rounding: for example, Smooth gives index 3 = (0.3 + 0.005) / 2 = 0.1525
      // and index 4 = (0.1525 + 0.6) / 2 = 0.37625. In the same way Lowpass scales index i by
      // 0.9^(i - A), so index 8 becomes 0.8 * 0.9^5 = 0.472392.
      if (i >= 2 && i <= 9) {
        EXPECT_NEAR(f.levels[k], c.levels[k - 2], 1e-6f) << "level " << i;
        EXPECT_NEAR(f.phases[k], c.phases[k - 2], 1e-6f) << "phase " << i;
      } else {
        EXPECT_EQ(f.levels[k], before.levels[k]) << "level " << i;
        EXPECT_EQ(f.phases[k], before.phases[k]) << "phase " << i;
      }
    }
  }
  // Fails if any command from 1 to kHarmonicCommandCount has no case in the table.
  for (int command = 1; command <= kHarmonicCommandCount; ++command)
    EXPECT_TRUE(covered[std::size_t(command)]) << kHarmonicCommandNames[std::size_t(command - 1)];
}

// At the ends of the 64 the harmonics outside read as 0.
TEST(HarmonicCommands, EdgesReadOutsideHarmonicsAsZero) {
  Fixture up;
  // ShiftUp over 0..5 moves index 0's 0.9 to index 1, and index 0 takes the zero from below the
  // array.
  up.apply(int(C::kShiftUp), 0, 5);
  EXPECT_EQ(up.levels[0], 0.0f);
  EXPECT_EQ(up.phases[0], 0.0f);
  EXPECT_EQ(up.levels[1], 0.9f);

  Fixture down;
  // ShiftDown over 60..63 moves index 63's 0.4 to index 62, and index 63 takes the zero from past
  // the end.
  down.apply(int(C::kShiftDown), 60, 63);
  EXPECT_EQ(down.levels[63], 0.0f);
  EXPECT_EQ(down.phases[63], 0.0f);
  EXPECT_EQ(down.levels[62], 0.4f);

  Fixture smooth;
  // Index 0 averages with the zero below it: (0 + 0.9) / 2 = 0.45. Index 1 then averages with that
  // smoothed value: (0.25 + 0.45) / 2.
  smooth.apply(int(C::kSmooth), 0, 1);
  EXPECT_FLOAT_EQ(smooth.levels[0], 0.45f);
  EXPECT_FLOAT_EQ(smooth.levels[1], (0.25f + 0.45f) / 2.0f);
}

TEST(HarmonicCommands, InterpolateAcrossTheWholeSpectrum) {
  Fixture f;
  f.levels.fill(0.3f);
  f.levels[0] = 1.0f;
  f.levels[63] = 0.0f;
  f.apply(int(C::kInterpolate), 0, 63);
  for (int i = 0; i < kHarmonicCount; ++i)
    EXPECT_NEAR(f.levels[std::size_t(i)], 1.0f - float(i) / 63.0f, 1e-6f);
}

TEST(HarmonicCommands, NothingForNoCommandOrAnEmptyRange) {
  const Fixture before;
  // Commands 0 and 29, a reversed range (8..3) and a range past index 63 (64..70) all leave both
  // arrays untouched.
  for (const auto& [command, a, b] : {std::array<int, 3>{0, 0, 63}, {29, 0, 63}, {1, 8, 3}, {1, 64, 70}}) {
    Fixture f;
    f.apply(command, a, b);
    EXPECT_EQ(f.levels, before.levels) << command << " " << a << ".." << b;
    EXPECT_EQ(f.phases, before.phases) << command << " " << a << ".." << b;
  }
  // A silent range stays silent when normalised.
  Fixture silent;
  // Indexes 10..20 are all zero in Fixture, and normalising them leaves them all zero.
  silent.apply(int(C::kNormalize), 10, 20);
  EXPECT_EQ(silent.levels, before.levels);
}

}  // namespace
}  // namespace morvo
