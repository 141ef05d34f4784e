#include "engine/voice/FmKernels.h"

#include <cstring>

#include "engine/voice/OscillatorLanesSse2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvo::fm {

namespace detail {
// Defined by FmKernelsAvx2.cpp when it is built with AVX2 enabled.
extern const bool avx2Built;
bool renderAvx2(const Run& r, float& phase, int32_t n);
}  // namespace detail

namespace {

using oscillator::kHeldLevel;
using oscillator::kHeldPhaseEnvelope;
using oscillator::kHeldPitch;
using oscillator::kHeldPitchEnvelope;
using oscillator::rowAt;

// A division by 65536 is the multiplication by its exact reciprocal.
constexpr float kSampleScale = 1.0f / 65536.0f;

inline bool isFinite(float x) {
  int32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7fffffff) <= 0x7f7fffff;
}

inline float readAt(const oscillator::PlainRun& r, float p, float level) {
  return interpolate16(p, r.samples) * kSampleScale * level;
}

#if defined(__SSE2__)
using oscillator::sse2::notFinite;
using oscillator::sse2::readFour;
using oscillator::sse2::row4;

// Samples per piece: the running phase of a piece is a serial chain; the reads of the piece
// overlap with the next one's.
constexpr int32_t kPiece = 16;

#endif

}  // namespace

void sumScalar(const Sum& s, float* out, int32_t n) {
  for (int32_t t = 0; t < n; ++t) {
    float acc = 0.0f;
    for (int k = 0; k < s.count; ++k) acc += s.amount[k] * s.source[k][t * s.stride[k]];
    out[t] = acc * s.scale;
  }
}

void sum(const Sum& s, float* out, int32_t n) {
  int32_t t = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(s.scale);
  for (; t + 4 <= n; t += 4) {
    __m128 acc = _mm_setzero_ps();
    for (int k = 0; k < s.count; ++k) {
      const __m128 x = s.stride[k] != 0 ? _mm_loadu_ps(s.source[k] + t) : _mm_set1_ps(s.source[k][0]);
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(s.amount[k]), x));
    }
    _mm_storeu_ps(out + t, _mm_mul_ps(acc, scale));
  }
#endif
  for (; t < n; ++t) {
    float acc = 0.0f;
    for (int k = 0; k < s.count; ++k) acc += s.amount[k] * s.source[k][t * s.stride[k]];
    out[t] = acc * s.scale;
  }
}

bool renderScalar(const Run& fr, float& phase, int32_t n) {
  const oscillator::PlainRun& r = fr.run;
  bool finite = true;
  float x = phase;
  for (int32_t t = 0; t < n; ++t) {
    x = x + r.ratio * rowAt(r.pitchEnvelope, r.held & kHeldPitchEnvelope, t) * r.increment *
                rowAt(r.pitch, r.held & kHeldPitch, t);
    const float p = wrapPosition(x + rowAt(r.phaseEnvelope, r.held & kHeldPhaseEnvelope, t) + fr.fm[t],
                                 r.length, r.loopLength);
    if (x >= r.length || x < 0.0f) x = wrapPosition(x, r.length, r.loopLength);
    r.out[t] = readAt(r, p, rowAt(r.level, r.held & kHeldLevel, t));
    finite = finite && isFinite(r.out[t]);
  }
  phase = x;
  return finite;
}

bool render(const Run& fr, float& phase, int32_t n) {
  // Eight lanes where the oscillator kernels use them (the processor has AVX2, and no test holds
  // the lanes at four).
  if (detail::avx2Built && oscillator::width() == 8) return detail::renderAvx2(fr, phase, n);
#if defined(__SSE2__)
  const oscillator::PlainRun r = fr.run;  // a copy: the stores to out cannot alias it
  const float* fm = fr.fm;
  const bool heldPitchEnvelope = (r.held & kHeldPitchEnvelope) != 0;
  const bool heldPitch = (r.held & kHeldPitch) != 0;
  const bool heldPhaseEnvelope = (r.held & kHeldPhaseEnvelope) != 0;
  const bool heldLevel = (r.held & kHeldLevel) != 0;
  const __m128 ratio = _mm_set1_ps(r.ratio);
  const __m128 increment = _mm_set1_ps(r.increment);
  __m128i bad = _mm_setzero_si128();
  bool finite = true;
  float x = phase;
  alignas(16) float ph[1][kPiece];
  for (int32_t c = 0; c < n; c += kPiece) {
    const int32_t m = n - c < kPiece ? n - c : kPiece;
    const int32_t vectors = m & ~3;
    for (int32_t k = 0; k < vectors; k += 4) {
      const __m128 step = _mm_mul_ps(
          _mm_mul_ps(_mm_mul_ps(ratio, row4(r.pitchEnvelope, heldPitchEnvelope, c + k)), increment),
          row4(r.pitch, heldPitch, c + k));
      _mm_store_ps(ph[0] + k, step);
    }
    for (int32_t k = vectors; k < m; ++k)
      ph[0][k] = r.ratio * rowAt(r.pitchEnvelope, heldPitchEnvelope, c + k) * r.increment *
                 rowAt(r.pitch, heldPitch, c + k);
    oscillator::advancePhases<1, kPiece>(&r, &x, ph, m);
    for (int32_t k = 0; k < vectors; k += 4) {
      const __m128 y = readFour(r, _mm_load_ps(ph[0] + k), row4(r.phaseEnvelope, heldPhaseEnvelope, c + k),
                                _mm_loadu_ps(fm + c + k), row4(r.level, heldLevel, c + k));
      bad = _mm_or_si128(bad, notFinite(y));
      _mm_storeu_ps(r.out + c + k, y);
    }
    for (int32_t k = vectors; k < m; ++k) {
      const float p = wrapPosition(ph[0][k] + rowAt(r.phaseEnvelope, heldPhaseEnvelope, c + k) + fm[c + k],
                                   r.length, r.loopLength);
      r.out[c + k] = readAt(r, p, rowAt(r.level, heldLevel, c + k));
      finite = finite && isFinite(r.out[c + k]);
    }
  }
  phase = x;
  return finite && _mm_movemask_epi8(bad) == 0;
#else
  return renderScalar(fr, phase, n);
#endif
}

}  // namespace morvo::fm
