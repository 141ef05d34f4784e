/*
 * Applies the harmonics editor's range commands to a spectrum's level and phase arrays in place,
 * through the spans. applyHarmonicCommand clamps the range to the array, ignores numbers that are
 * no command, and dispatches in a switch to small helpers. forEach walks a range in steps of one
 * or two to pick all, odd or even harmonics. whichOf depends on each command family's All, Odds
 * and Evens being consecutive in the enum. The shifts and Smooth read neighbours through at(),
 * which yields 0 beyond the array ends.
 */
#include "editor/HarmonicCommands.h"

#include <algorithm>

#include "patch/blocks/AdditiveBlock.h"

namespace morvo {

// clang-format off
const std::array<const char*, kHarmonicCommandCount> kHarmonicCommandNames = {
    "Remove All", "Remove Odds", "Remove Evens", "Normalize",
    "Lower All", "Lower Odds", "Lower Evens",
    "Boost All", "Boost Odds", "Boost Evens",
    "Threshold <1", "Threshold <2", "Threshold <5", "Threshold <10",
    "Shift Up", "Shift Down", "Mirror", "Smooth", "Interpolate",
    "Lowpass", "Lowpass (harder)", "Lowpass (hardest)",
    "Hipass", "Hipass (harder)", "Hipass (hardest)",
    "Clear Phase", "Alternate Phase", "Invert Phase",
};
// clang-format on

namespace {

using C = HarmonicCommand;

// Indexes outside 0..63 read as 0, so a shift pulls a zero into the end harmonic.
float at(HarmonicArray v, int i) { return i >= 0 && i < kHarmonicCount ? v[std::size_t(i)] : 0.0f; }

// The harmonics of the range that a command of this kind touches: all of them, the even indexes
// (harmonic numbers 1, 3, 5 ...) or the odd ones.
enum class Which { kAll, kOdds, kEvens };

// For odds, first is a rounded up to an even index; for evens, a forced odd. With a = 3 and b = 8,
// odds visit 4, 6, 8 and evens visit 3, 5, 7.
template <class F>
void forEach(Which which, int a, int b, F f) {
  int first = a;
  int step = 1;
  if (which == Which::kOdds) {
    first = a + (a & 1);
    step = 2;
  } else if (which == Which::kEvens) {
    first = a | 1;
    step = 2;
  }
  for (int i = first; i <= b; i += step) f(std::size_t(i));
}

// The offset from the family's All member picks the kind. kLowerEvens - kLowerAll = 2 gives
// kEvens.
Which whichOf(C command, C all) { return Which(int(command) - int(all)); }

void scaleLevels(HarmonicArray levels, int a, int b, Which which, float factor) {
  forEach(which, a, b, [&](std::size_t i) { levels[i] *= factor; });
}

// Doubling is capped at full level: 0.3 becomes 0.6, and 0.7 becomes 1.0.
void boostLevels(HarmonicArray levels, int a, int b, Which which) {
  forEach(which, a, b, [&](std::size_t i) { levels[i] = std::min(levels[i] * 2.0f, 1.0f); });
}

// Levels at or below the limit are zeroed, the limit itself included.
void threshold(HarmonicArray levels, int a, int b, float limit) {
  forEach(Which::kAll, a, b, [&](std::size_t i) {
    if (levels[i] <= limit) levels[i] = 0.0f;
  });
}

// From A upward (lowpass) or from B downward (hipass), the k-th harmonic times f^k.
void rolloff(HarmonicArray levels, int a, int b, float f, bool fromTop) {
  // Example with f = 0.9 over 10..12: lowpass scales 10, 11 and 12 by 1, 0.9 and 0.81; hipass
  // scales 12, 11 and 10 by the same factors.
  float factor = 1.0f;
  for (int k = 0; k <= b - a; ++k) {
    levels[std::size_t(fromTop ? b - k : a + k)] *= factor;
    factor *= f;
  }
}

}  // namespace

void applyHarmonicCommand(int command, int a, int b, HarmonicArray levels, HarmonicArray phases) {
  // a = -3 and b = 70 become 0..63. An a past 63 leaves a > b, and nothing changes.
  a = std::max(a, 0);
  b = std::min(b, kHarmonicCount - 1);
  // After this check every value reaching the switch is one of the 28 enumerators.
  if (a > b || command < 1 || command > kHarmonicCommandCount) return;
  const C c = C(command);
  switch (c) {
    case C::kRemoveAll:
    case C::kRemoveOdds:
    case C::kRemoveEvens:
      forEach(whichOf(c, C::kRemoveAll), a, b, [&](std::size_t i) { levels[i] = phases[i] = 0.0f; });
      break;
    // The range is passed as both source and destination with b - a + 1 values, so the result
    // replaces the range in place.
    case C::kNormalize: normalizePeak(&levels[std::size_t(a)], &levels[std::size_t(a)], b - a + 1); break;
    case C::kLowerAll:
    case C::kLowerOdds:
    case C::kLowerEvens: scaleLevels(levels, a, b, whichOf(c, C::kLowerAll), 0.5f); break;
    case C::kBoostAll:
    case C::kBoostOdds:
    case C::kBoostEvens: boostLevels(levels, a, b, whichOf(c, C::kBoostAll)); break;
    case C::kThreshold1: threshold(levels, a, b, 0.01f); break;
    case C::kThreshold2: threshold(levels, a, b, 0.02f); break;
    case C::kThreshold5: threshold(levels, a, b, 0.05f); break;
    case C::kThreshold10: threshold(levels, a, b, 0.1f); break;
    case C::kShiftUp:
      // Walking down from b, each harmonic reads its lower neighbour before that neighbour moves.
      // Harmonic a takes a-1's values from outside the range, or 0 at index 0, and b's old values
      // are lost.
      for (int i = b; i >= a; --i) {
        levels[std::size_t(i)] = at(levels, i - 1);
        phases[std::size_t(i)] = at(phases, i - 1);
      }
      break;
    case C::kShiftDown:
      // Walking upward is needed for the same reason. Harmonic b takes b+1's values, or 0 at index
      // 63.
      for (int i = a; i <= b; ++i) {
        levels[std::size_t(i)] = at(levels, i + 1);
        phases[std::size_t(i)] = at(phases, i + 1);
      }
      break;
    case C::kMirror: {
      // The copy is needed because each step reads both ends. In place, the second half would
      // average values that are already mirrored. With a = 0 and b = 3, index 0 becomes (o0 + o3)
      // / 2 and index 3 becomes (o3 + o0) / 2. Phases are untouched.
      std::array<float, kHarmonicCount> old;
      std::copy(levels.begin(), levels.end(), old.begin());
      for (int i = a; i <= b; ++i)
        levels[std::size_t(i)] = (old[std::size_t(i)] + old[std::size_t(a + b - i)]) / 2.0f;
      break;
    }
    case C::kSmooth:
      // Each harmonic meets its neighbour as already smoothed, so the smoothing carries along.
      for (int i = a; i <= b; ++i) {
        // Harmonic a averages with a-1 from outside the range, or 0 at index 0. Levels 1, 0, 0
        // from index 0 become 0.5, 0.25, 0.125.
        levels[std::size_t(i)] = (levels[std::size_t(i)] + at(levels, i - 1)) / 2.0f;
        phases[std::size_t(i)] = (phases[std::size_t(i)] + at(phases, i - 1)) / 2.0f;
      }
      break;
    case C::kInterpolate: {
      const float l0 = levels[std::size_t(a)], l1 = levels[std::size_t(b)];
      const float p0 = phases[std::size_t(a)], p1 = phases[std::size_t(b)];
      for (int i = a; i <= b; ++i) {
        // When a == b, t stays 0 and the single harmonic keeps its value instead of dividing by
        // zero. With a = 0, b = 4, l0 = 1 and l1 = 0, levels become 1, 0.75, 0.5, 0.25, 0.
        const float t = b > a ? float(i - a) / float(b - a) : 0.0f;
        levels[std::size_t(i)] = l0 + (l1 - l0) * t;
        phases[std::size_t(i)] = p0 + (p1 - p0) * t;
      }
      break;
    }
    case C::kLowpass: rolloff(levels, a, b, 0.9f, false); break;
    case C::kLowpassHarder: rolloff(levels, a, b, 0.8f, false); break;
    case C::kLowpassHardest: rolloff(levels, a, b, 0.7f, false); break;
    case C::kHipass: rolloff(levels, a, b, 0.9f, true); break;
    case C::kHipassHarder: rolloff(levels, a, b, 0.8f, true); break;
    case C::kHipassHardest: rolloff(levels, a, b, 0.7f, true); break;
    case C::kClearPhase: forEach(Which::kAll, a, b, [&](std::size_t i) { phases[i] = 0.0f; }); break;
    case C::kAlternatePhase:
      // The pattern counts from a, not from the harmonic number: a, a+2 ... get 0.5, and the
      // others get 0.
      for (int i = a; i <= b; ++i) phases[std::size_t(i)] = (i - a) % 2 == 0 ? 0.5f : 0.0f;
      break;
    case C::kInvertPhase:
      forEach(Which::kAll, a, b, [&](std::size_t i) {
        // Adding half wraps only above 1: 0.7 becomes 0.2, while 0.5 becomes exactly 1.0 and
        // stays.
        const float p = phases[i] + 0.5f;
        phases[i] = p > 1.0f ? p - 1.0f : p;
      });
      break;
  }
}

}  // namespace morvo
