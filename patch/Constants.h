#pragma once
// Constants every subsystem shares.
namespace morvo {

inline constexpr int kFormatVersion = 21;
inline constexpr int kNumParameters = 208;
inline constexpr int kNumBlocks = 225;
inline constexpr int kNumPrograms = 64;

}  // namespace morvo
