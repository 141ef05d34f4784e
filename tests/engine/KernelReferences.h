#pragma once
// The oscillator and FM kernels one sample at a time, in the voice's single-sample arithmetic:
// the forms the vector kernels (engine/voice/OscillatorLaneKernels.h) must match byte for byte,
// for the tests that compare them and the benchmarks that weigh them.
#include <cstdint>
#include <cstring>

#include "engine/voice/FmKernels.h"
#include "engine/voice/OscillatorKernels.h"

namespace morvo::reference {

using oscillator::kHeldLevel;
using oscillator::kHeldPhaseEnvelope;
using oscillator::kHeldPitch;
using oscillator::kHeldPitchEnvelope;
using oscillator::rowAt;

inline bool isFinite(float x) {
  int32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7fffffff) <= 0x7f7fffff;
}

// oscillator::renderPlain's run, one sample after the other.
inline oscillator::PlainResult renderPlain(const oscillator::PlainRun& r, float phase, int32_t n) {
  bool finite = true;
  for (int32_t t = 0; t < n; ++t) {
    phase = phase + r.ratio * rowAt(r.pitchEnvelope, r.held & kHeldPitchEnvelope, t) * r.increment *
                        rowAt(r.pitch, r.held & kHeldPitch, t);
    const float p = wrapPosition(phase + rowAt(r.phaseEnvelope, r.held & kHeldPhaseEnvelope, t) + r.fm,
                                 r.length, r.loopLength);
    if (phase >= r.length || phase < 0.0f) phase = wrapPosition(phase, r.length, r.loopLength);
    const float y = interpolate16(p, r.samples) / 65536.0f;
    r.out[t] = y * rowAt(r.level, r.held & kHeldLevel, t);
    finite = finite && isFinite(r.out[t]);
  }
  return {phase, finite};
}

// fm::sum, one sample after the other.
inline void fmSum(const fm::Sum& s, float* out, int32_t n) {
  for (int32_t t = 0; t < n; ++t) {
    float acc = 0.0f;
    for (int k = 0; k < s.count; ++k) acc += s.amount[k] * s.source[k][t * s.stride[k]];
    out[t] = acc * s.scale;
  }
}

// fm::render, one sample after the other.
inline bool fmRender(const fm::Run& fr, float& phase, int32_t n) {
  const oscillator::PlainRun& r = fr.run;
  bool finite = true;
  float x = phase;
  for (int32_t t = 0; t < n; ++t) {
    x = x + r.ratio * rowAt(r.pitchEnvelope, r.held & kHeldPitchEnvelope, t) * r.increment *
                rowAt(r.pitch, r.held & kHeldPitch, t);
    const float p = wrapPosition(x + rowAt(r.phaseEnvelope, r.held & kHeldPhaseEnvelope, t) + fr.fm[t],
                                 r.length, r.loopLength);
    if (x >= r.length || x < 0.0f) x = wrapPosition(x, r.length, r.loopLength);
    // A division by 65536 is the multiplication by its exact reciprocal.
    r.out[t] = interpolate16(p, r.samples) * (1.0f / 65536.0f) * rowAt(r.level, r.held & kHeldLevel, t);
    finite = finite && isFinite(r.out[t]);
  }
  phase = x;
  return finite;
}

}  // namespace morvo::reference
