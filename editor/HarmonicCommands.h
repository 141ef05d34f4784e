#pragma once
// The range commands of the harmonics editor: 28 edits of the levels and phases of the harmonics
// between the editor's two markers, as pure functions over a spectrum's two arrays of 64 floats.
// "Odd" harmonics are the harmonic numbers 1, 3, 5 ..., which sit at the even indexes; a
// harmonic outside the 64 reads as level 0 and phase 0 (the shifts and Smooth at the edges).
//
// Threads: any; they touch only the arrays given. Locks: none.
#include <array>
#include <span>

namespace morvo {

inline constexpr int kHarmonicCount = 64;

// The commands by their 1-based menu item.
enum class HarmonicCommand : int {
  kRemoveAll = 1,
  kRemoveOdds,
  kRemoveEvens,
  kNormalize,
  kLowerAll,
  kLowerOdds,
  kLowerEvens,
  kBoostAll,
  kBoostOdds,
  kBoostEvens,
  kThreshold1,
  kThreshold2,
  kThreshold5,
  kThreshold10,
  kShiftUp,
  kShiftDown,
  kMirror,
  kSmooth,
  kInterpolate,
  kLowpass,
  kLowpassHarder,
  kLowpassHardest,
  kHipass,
  kHipassHarder,
  kHipassHardest,
  kClearPhase,
  kAlternatePhase,
  kInvertPhase,
};
inline constexpr int kHarmonicCommandCount = 28;

// The menu's texts in item order: item k is command k.
extern const std::array<const char*, kHarmonicCommandCount> kHarmonicCommandNames;

using HarmonicArray = std::span<float, kHarmonicCount>;

// Applies a command to the harmonics a..b (indexes, limited to 0..63). A number that is no
// command, or a > b, changes nothing.
void applyHarmonicCommand(int command, int a, int b, HarmonicArray levels, HarmonicArray phases);

}  // namespace morvo
