#pragma once
// The arithmetic the audio driver plays by: how long a block is for a latency, how a ring of
// blocks fits a device, and how a float sample becomes a 16-bit one.
//
// Threads: any. Locks: none. Allocates nothing.
#include <cstdint>

namespace morvo {

// Bytes of one interleaved 16-bit stereo frame.
inline constexpr uint32_t kBytesPerFrame = 4;
// Blocks in the ring of the normal (not primary) mode.
inline constexpr uint32_t kRingBlocks = 5;
// The fewest blocks a ring holds: with one, the block being written is always the one playing.
inline constexpr uint32_t kMinRingBlocks = 2;

// The latency setting's default and its largest value, in ms (the standalone's settings keep
// them too).
inline constexpr int32_t kDefaultLatencyMs = 50;
inline constexpr int32_t kMaxLatencyMs = 2000;

// The latency a setting stands for: 1..2000 ms as given, anything else 50.
int64_t effectiveLatencyMs(int64_t latencyMs);

// Bytes of one block: sampleRate x 4 x latency / 1000 in 64 bits, rounded down to whole frames.
// Zero only for a zero sample rate.
uint32_t blockBytesFor(uint32_t sampleRate, int64_t latencyMs);

// The block that fits a ring of ringFrames: the block itself when the ring holds at least two,
// else half the ring (never below one frame while the ring has two).
uint32_t blockFramesForRing(uint32_t blockFrames, uint64_t ringFrames);

// One sample as the device takes it: the integer nearest x * 32767.5 - 0.5 (ties to even),
// within -32767..32767; NaN is silence.
int16_t pcm16FromSample(float x);

// Interleaves left and right into 16-bit stereo frames (out holds 2 x frames values).
void convertToPcm16(const float* left, const float* right, int16_t* out, uint32_t frames);

}  // namespace morvo
