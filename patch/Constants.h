#pragma once
// Constants every subsystem shares.
namespace morvo {

inline constexpr int kFormatVersion = 21;
inline constexpr int kNumParameters = 208;
inline constexpr int kNumBlocks = 225;
inline constexpr int kNumPrograms = 64;
inline constexpr int kOscillatorCount = 6;
// Pitch-bend ratios a sixty-fourth of the bend range apart: the whole range down at entry 0,
// none at 64, the whole range up at 128.
inline constexpr int kBendTableSize = 129;

}  // namespace morvo
