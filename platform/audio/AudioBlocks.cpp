/*
 * Stateless arithmetic the ALSA output uses while opening and rendering: latency to block bytes, a
 * block fitted to a device's ring, and float samples to 16-bit.
 */
#include "platform/audio/AudioBlocks.h"

#include <cmath>

namespace morvo {

int64_t effectiveLatencyMs(int64_t latencyMs) {
  // Example: 0 or 2001 ms both give 50.
  return latencyMs >= 1 && latencyMs <= kMaxLatencyMs ? latencyMs : kDefaultLatencyMs;
}

uint32_t blockBytesFor(uint32_t sampleRate, int64_t latencyMs) {
  // 32 bits wrap at 24 s of latency at 44.1 kHz, which would give an arbitrary small block.
  const uint64_t bytes =
      uint64_t{sampleRate} * kBytesPerFrame * static_cast<uint64_t>(effectiveLatencyMs(latencyMs)) / 1000u;
  const uint64_t whole = bytes - bytes % kBytesPerFrame;
  // UINT32_MAX - 3 is a multiple of 4, so the cap still holds whole frames.
  return whole > UINT32_MAX - 3u ? UINT32_MAX - 3u : static_cast<uint32_t>(whole);
}

uint32_t blockFramesForRing(uint32_t blockFrames, uint64_t ringFrames) {
  if (ringFrames >= uint64_t{blockFrames} * kMinRingBlocks) return blockFrames;
  // Example: block 2400, ring 3000 gives 1500; a ring of 1 gives 0, which open treats as a
  // failure.
  return static_cast<uint32_t>(ringFrames / kMinRingBlocks);
}

int16_t pcm16FromSample(float x) {
  // Examples: 1.0 gives 32767; -1.0 gives -32768, clamped to -32767; 0.0 gives -0.5, which rounds
  // to 0. NaN fails both comparisons, so it is tested after them.
  const float v = x * 32767.5f - 0.5f;
  if (v >= 32767.0f) return 32767;
  if (v <= -32767.0f) return -32767;
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(std::lrintf(v));  // default rounding: nearest, ties to even
}

void convertToPcm16(const float* left, const float* right, int16_t* out, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i) {
    out[2 * i] = pcm16FromSample(left[i]);
    out[2 * i + 1] = pcm16FromSample(right[i]);
  }
}

}  // namespace morvo
