#pragma once
// The oscillator stage's loops over a run, in vector lanes over time (OscillatorLaneKernels.h)
// with the IEEE single operations of the voice's single-sample path per sample, in its order,
// so both give the same bytes. The scalar helpers below are that path's.
//
// Threads: pure functions of their arguments; any thread. Allocate nothing; take no lock.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace morvo {

// The scalar helpers are always inlined: a file built for a wider instruction set uses them too,
// and must not leave a copy of its own for the rest of the program to link against.

// Linear interpolation between samples[i] and samples[i + 1], i the integer part of position.
// position must lie in 0..frames (the zone's guard samples cover i + 1).
[[gnu::always_inline]] inline float interpolate16(float position, const int16_t* samples) {
  // For positions of 0 and more the integer part is the truncation; it differs from the
  // nearest integer below position - 0.5 only on exact integers, where both weights give
  // the same value.
  const int32_t i = static_cast<int32_t>(position);
  const float a = samples[i];
  const float b = samples[i + 1];
  return a + (b - a) * (position - static_cast<float>(i));
}

// Brings a read position into 0..length: below 0 by whole lengths, at or past the end by
// loop lengths. Positions far outside (huge FM, a runaway phase) are reduced in one step so
// the loops stay short; a position that is not finite restarts at 0.
[[gnu::always_inline]] inline float wrapPosition(float p, float length, float loopLength) {
  if (p >= 0.0f && p < length) return p;  // the usual case, as the steps below leave it
  if (!(std::fabs(p) < 1.0e30f)) return 0.0f;
  if (p < -4.0f * length) p = std::fmod(p, length);
  while (p < 0.0f) p += length;
  if (p >= length + 4.0f * loopLength) {
    const float loopStart = length - loopLength;
    p = loopStart + std::fmod(p - loopStart, loopLength);
  }
  while (p >= length) p -= loopLength;
  return p;
}

namespace oscillator {

// An oscillator with no FM input, no glide, no bend fade and no waveshaper over a run: the
// running phase moves by ratio * pitchEnvelope[t] * increment * pitch[t], is read at itself
// plus phaseEnvelope[t] plus fm, and the wave read there, scaled down to -0.5..0.5, times
// level[t] goes to out[t].
struct PlainRun {
  const int16_t* samples;  // the zone's frames and its guard frame
  float length;
  float loopLength;
  float increment;
  float ratio;  // the glide ratio, held
  float fm;
  const float* pitchEnvelope;
  const float* phaseEnvelope;
  const float* pitch;
  const float* level;
  float* out;
  uint32_t held = 0;  // rows given as one value for every sample (the bits below)
};

inline constexpr uint32_t kHeldPitchEnvelope = 1;
inline constexpr uint32_t kHeldPhaseEnvelope = 2;
inline constexpr uint32_t kHeldPitch = 4;
inline constexpr uint32_t kHeldLevel = 8;

// A row's value at sample t: its first value where it is held.
[[gnu::always_inline]] inline float rowAt(const float* row, bool held, int32_t t) {
  return row[held ? 0 : t];
}

struct PlainResult {
  float phase;  // the running phase: before the run when given, after it when returned
  bool finite;  // every output finite
};

// Renders count plain runs of n samples each, from and to the running phases in results; the
// runs' running phases advance side by side, so their serial chains overlap. Each sample: the
// running phase moves by its step, the read position is it plus the phase envelope and fm
// brought into the table (wrapPosition), the running phase is brought back where it left the
// table, and the read (interpolate16 / 65536) times the level goes out.
void renderPlain(const PlainRun* runs, PlainResult* results, int count, int32_t n);

// out[t] = factor[0][t * stride[0]] * factor[1][t * stride[1]] * factor[2][t * stride[2]],
// strides 0 (a held value) or 1; out must not overlap a factor. Gives whether every output is
// finite.
bool product3(const float* const* factor, const int32_t* stride, float* out, int32_t n);

// A mix of a run's sources into one destination: weight[k] for source[k], and when am is set
// amWeight for the two AM products.
struct MixTarget {
  float* to;
  int count;
  const float* source[8];
  float weight[8];
  bool am;
  float amWeight[2];
};

// to[t] = (0 + source[0][t] * weight[0] + source[1][t] * weight[1] + ...) + (am1[t] *
// amWeight[0] + am2[t] * amWeight[1]), summed left to right, for each target; with amHeld,
// am1[0] and am2[0] stand for every sample and a term of 0 is not added.
void mixSources(const MixTarget* targets, int targetCount, const float* am1, const float* am2, bool amHeld,
                int32_t n);

// True when every value is finite.
bool allFinite(const float* v, int32_t n);

// Lanes of the kernels above: 4 (SSE2) or 8 where the processor has AVX2. limitWidth(4)
// holds them at 4 (tests); any thread.
int width();
void limitWidth(int lanes);

}  // namespace oscillator
}  // namespace morvo
