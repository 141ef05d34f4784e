#pragma once
// Four-lane forms of the oscillator reads, shared by the plain and the FM kernels. Included only
// by files built for the baseline instruction set, so no wider code stands in for them.
#include <cstdint>
#include <cstring>

#include "engine/voice/OscillatorKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace morvo::oscillator::sse2 {

// Lanes holding a value that is not finite: the magnitude's bits above those of the largest
// finite value (a signed compare, as the sign bit is cleared).
[[gnu::always_inline]] inline __m128i notFinite(__m128 x) {
  const __m128i bits = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(0x7fffffff));
  return _mm_cmpgt_epi32(bits, _mm_set1_epi32(0x7f7fffff));
}

// Four samples of a row from sample t on.
[[gnu::always_inline]] inline __m128 row4(const float* row, bool held, int32_t t) {
  return held ? _mm_set1_ps(row[0]) : _mm_loadu_ps(row + t);
}

// Four reads at the running phases ph (before their wrap) plus the phase envelope and the FM
// input; the division by 65536 is the multiplication by its exact reciprocal.
[[gnu::always_inline]] inline __m128 readFour(const PlainRun& r, __m128 ph, __m128 phaseEnvelope, __m128 fm,
                                              __m128 level) {
  __m128 q = _mm_add_ps(_mm_add_ps(ph, phaseEnvelope), fm);
  const __m128 inside = _mm_and_ps(_mm_cmpge_ps(q, _mm_setzero_ps()), _mm_cmplt_ps(q, _mm_set1_ps(r.length)));
  if (_mm_movemask_ps(inside) != 0xf) {
    // The wrap's usual steps in lanes (see wrapPosition): within four loops past the end one
    // loop back, within one length below 0 one length on, where that lands inside.
    const __m128 length = _mm_set1_ps(r.length);
    const __m128 back = _mm_sub_ps(q, _mm_set1_ps(r.loopLength));
    const __m128 on = _mm_add_ps(q, length);
    const __m128 isBack = _mm_and_ps(
        _mm_and_ps(_mm_cmpge_ps(q, length), _mm_cmplt_ps(q, _mm_set1_ps(r.length + 4.0f * r.loopLength))),
        _mm_cmplt_ps(back, length));
    const __m128 isOn = _mm_and_ps(
        _mm_and_ps(_mm_cmplt_ps(q, _mm_setzero_ps()), _mm_cmpge_ps(q, _mm_sub_ps(_mm_setzero_ps(), length))),
        _mm_cmplt_ps(on, length));
    const __m128 done = _mm_or_ps(inside, _mm_or_ps(isBack, isOn));
    if (_mm_movemask_ps(done) != 0xf) {
      alignas(16) float p[4];
      _mm_store_ps(p, q);
      for (float& x : p) x = wrapPosition(x, r.length, r.loopLength);
      q = _mm_load_ps(p);
    } else {
      q = _mm_or_ps(_mm_and_ps(inside, q), _mm_or_ps(_mm_and_ps(isBack, back), _mm_and_ps(isOn, on)));
    }
  }
  const __m128i i = _mm_cvttps_epi32(q);
  alignas(16) int32_t at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), i);
  // The pair at i and i + 1 in one load; little-endian, so i's frame is the low half.
  int32_t pair[4];
  for (int k = 0; k < 4; ++k) std::memcpy(&pair[k], r.samples + at[k], sizeof pair[k]);
  const __m128i w = _mm_setr_epi32(pair[0], pair[1], pair[2], pair[3]);
  const __m128 a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(w, 16), 16));
  const __m128 b = _mm_cvtepi32_ps(_mm_srai_epi32(w, 16));
  const __m128 fraction = _mm_sub_ps(q, _mm_cvtepi32_ps(i));
  const __m128 y =
      _mm_mul_ps(_mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fraction)), _mm_set1_ps(1.0f / 65536.0f));
  return _mm_mul_ps(y, level);
}

}  // namespace morvo::oscillator::sse2

#endif
