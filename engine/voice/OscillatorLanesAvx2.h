#pragma once
// Eight-lane forms of the oscillator reads' helpers, shared by the plain and the FM kernels.
// Included only by files built with AVX2; the helpers have internal linkage, so no AVX2 copy
// can stand in for a function the rest of the program calls.
#include <cstdint>

#include "engine/voice/OscillatorKernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace morvo::oscillator::avx2 {
namespace {

// The scalar wrap, compiled here so that it stays local to this file.
inline float wrapHere(float p, float length, float loopLength) { return wrapPosition(p, length, loopLength); }

// Lanes holding a value that is not finite (see the four-lane form).
inline __m256i notFinite(__m256 x) {
  const __m256i bits = _mm256_and_si256(_mm256_castps_si256(x), _mm256_set1_epi32(0x7fffffff));
  return _mm256_cmpgt_epi32(bits, _mm256_set1_epi32(0x7f7fffff));
}

// Eight samples of a row from sample t on.
inline __m256 row8(const float* row, bool held, int32_t t) {
  return held ? _mm256_set1_ps(row[0]) : _mm256_loadu_ps(row + t);
}

// The wrap of eight read positions q (see wrapPosition) where some lie outside 0..length: the
// usual steps in lanes (within four loops past the end one loop back, within one length below 0
// one length on, where that lands inside), the rest one at a time.
inline __m256 wrapEight(const PlainRun& r, __m256 q) {
  const __m256 length = _mm256_set1_ps(r.length);
  const __m256 inside =
      _mm256_and_ps(_mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_GE_OQ), _mm256_cmp_ps(q, length, _CMP_LT_OQ));
  const __m256 back = _mm256_sub_ps(q, _mm256_set1_ps(r.loopLength));
  const __m256 on = _mm256_add_ps(q, length);
  const __m256 isBack = _mm256_and_ps(
      _mm256_and_ps(_mm256_cmp_ps(q, length, _CMP_GE_OQ),
                    _mm256_cmp_ps(q, _mm256_set1_ps(r.length + 4.0f * r.loopLength), _CMP_LT_OQ)),
      _mm256_cmp_ps(back, length, _CMP_LT_OQ));
  const __m256 isOn =
      _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_LT_OQ),
                                  _mm256_cmp_ps(q, _mm256_sub_ps(_mm256_setzero_ps(), length), _CMP_GE_OQ)),
                    _mm256_cmp_ps(on, length, _CMP_LT_OQ));
  const __m256 done = _mm256_or_ps(inside, _mm256_or_ps(isBack, isOn));
  if (_mm256_movemask_ps(done) != 0xff) {
    alignas(32) float p[8];
    _mm256_store_ps(p, q);
    for (float& x : p) x = wrapHere(x, r.length, r.loopLength);
    return _mm256_load_ps(p);
  }
  return _mm256_blendv_ps(_mm256_blendv_ps(q, back, isBack), on, isOn);
}

}  // namespace
}  // namespace morvo::oscillator::avx2

#endif
