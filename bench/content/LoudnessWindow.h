#pragma once
// The factory bank's loudness window: how a program's level is read, and where the bank keeps
// it. Whatever sets a program's level to sit among the factory programs (the factory texts, an
// import) reads it this way and aims at kTargetLufs.
//
// A program plays the chord C3-E3-G3-C4 at velocity 100 for kHoldSeconds at 44.1 kHz (a host
// at 120 beats per minute); its level is the integrated loudness (BS.1770: K-weighting, both
// channels weighted 1, 400 ms blocks, absolute and relative gates) of the held part. Over the
// bank the median lies within kMedianLow..kMedianHigh LUFS and the middle half (first to third
// quartile, by linear interpolation) spans at most kMiddleHalfSpan LU.
namespace morvo::measure::window {

inline constexpr int kChord[] = {48, 52, 55, 60};
inline constexpr int kVelocity = 100;
inline constexpr double kHoldSeconds = 3.0;
inline constexpr double kTargetLufs = -16.5;
inline constexpr double kMedianLow = -18.0, kMedianHigh = -14.0, kMiddleHalfSpan = 3.0;

}  // namespace morvo::measure::window
