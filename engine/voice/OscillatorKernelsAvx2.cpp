// The oscillator kernels eight samples at a time. Built with AVX2 enabled (see
// engine/CMakeLists.txt) and entered only where the processor has it; everything defined here
// is local to this file but the entry points, so no AVX2 code stands in for an inline function
// the rest of the program calls.
#include <cstring>

#include "engine/voice/OscillatorKernels.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace morvo::oscillator::detail {

#if defined(__AVX2__)

extern const bool avx2Built = true;

namespace {

constexpr int32_t kPiece = 32;

// The scalar helpers, compiled here so that they stay local to this file.
inline float wrapHere(float p, float length, float loopLength) { return wrapPosition(p, length, loopLength); }

inline float readHere(const int16_t* samples, float p, float level) {
  const float y = interpolate16(p, samples) / 65536.0f;
  return y * level;
}

// Lanes holding a value that is not finite (see the four-lane form).
inline __m256i notFinite(__m256 x) {
  const __m256i bits = _mm256_and_si256(_mm256_castps_si256(x), _mm256_set1_epi32(0x7fffffff));
  return _mm256_cmpgt_epi32(bits, _mm256_set1_epi32(0x7f7fffff));
}

inline __m256 readEight(const PlainRun& r, __m256 ph, const float* phaseEnvelope, const float* level) {
  __m256 q = _mm256_add_ps(_mm256_add_ps(ph, _mm256_loadu_ps(phaseEnvelope)), _mm256_set1_ps(r.fm));
  const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_GE_OQ),
                                      _mm256_cmp_ps(q, _mm256_set1_ps(r.length), _CMP_LT_OQ));
  if (_mm256_movemask_ps(inside) != 0xff) {
    alignas(32) float p[8];
    _mm256_store_ps(p, q);
    for (float& x : p) x = wrapHere(x, r.length, r.loopLength);
    q = _mm256_load_ps(p);
  }
  const __m256i i = _mm256_cvttps_epi32(q);
  // The pair at i and i + 1 in one 32-bit read; little-endian, so i's frame is the low half.
  // Eight plain loads rather than a gather instruction, whose cost varies with the processor's
  // microcode; the loads hide behind the running phase's chain.
  alignas(32) int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), i);
  int32_t pair[8];
  for (int k = 0; k < 8; ++k) std::memcpy(&pair[k], r.samples + at[k], sizeof pair[k]);
  const __m256i w = _mm256_setr_epi32(pair[0], pair[1], pair[2], pair[3], pair[4], pair[5], pair[6], pair[7]);
  const __m256 a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16));
  const __m256 b = _mm256_cvtepi32_ps(_mm256_srai_epi32(w, 16));
  const __m256 fraction = _mm256_sub_ps(q, _mm256_cvtepi32_ps(i));
  const __m256 y =
      _mm256_div_ps(_mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fraction)), _mm256_set1_ps(65536.0f));
  return _mm256_mul_ps(y, _mm256_loadu_ps(level));
}

}  // namespace

PlainResult renderPlainAvx2(const PlainRun& run, float phase, int32_t n) {
  const PlainRun r = run;  // a copy the stores to out cannot alias
  alignas(32) float ph[kPiece];
  __m256i bad = _mm256_setzero_si256();
  bool finite = true;
  const __m256 ratio = _mm256_set1_ps(r.ratio);
  const __m256 increment = _mm256_set1_ps(r.increment);
  for (int32_t c = 0; c < n; c += kPiece) {
    const int32_t m = n - c < kPiece ? n - c : kPiece;
    const int32_t vectors = m & ~7;
    for (int32_t k = 0; k < vectors; k += 8) {
      const __m256 step = _mm256_mul_ps(
          _mm256_mul_ps(_mm256_mul_ps(ratio, _mm256_loadu_ps(r.pitchEnvelope + c + k)), increment),
          _mm256_loadu_ps(r.pitch + c + k));
      _mm256_store_ps(ph + k, step);
    }
    for (int32_t k = vectors; k < m; ++k)
      ph[k] = r.ratio * r.pitchEnvelope[c + k] * r.increment * r.pitch[c + k];
    for (int32_t k = 0; k < m; ++k) {
      phase = phase + ph[k];
      ph[k] = phase;
      if (phase >= r.length || phase < 0.0f) phase = wrapHere(phase, r.length, r.loopLength);
    }
    for (int32_t k = 0; k < vectors; k += 8) {
      const __m256 y = readEight(r, _mm256_load_ps(ph + k), r.phaseEnvelope + c + k, r.level + c + k);
      bad = _mm256_or_si256(bad, notFinite(y));
      _mm256_storeu_ps(r.out + c + k, y);
    }
    for (int32_t k = vectors; k < m; ++k) {
      const float p = wrapHere(ph[k] + r.phaseEnvelope[c + k] + r.fm, r.length, r.loopLength);
      const float y = readHere(r.samples, p, r.level[c + k]);
      r.out[c + k] = y;
      int32_t bits;
      std::memcpy(&bits, &y, sizeof bits);
      finite = finite && (bits & 0x7fffffff) <= 0x7f7fffff;
    }
  }
  return {phase, finite && _mm256_movemask_epi8(bad) == 0};
}

#else

extern const bool avx2Built = false;

PlainResult renderPlainAvx2(const PlainRun& r, float phase, int32_t n) {
  return renderPlainScalar(r, phase, n);
}

#endif

}  // namespace morvo::oscillator::detail
