#pragma once
// Stereo pairs in SSE2 registers for the effects' block loops: lane 0 holds the left side's
// value and lane 1 the right's, and every operation is the lane-wise IEEE one, so each lane
// gives the bytes of the scalar code it stands for. The upper lanes of a float vector stay
// zero, so they never slow the arithmetic down with denormals. Internal to engine/effects;
// any thread, no state.
#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

#include "engine/effects/Effect.h"

namespace morvo::stereolanes {

inline __m128 pairOf(float left, float right) { return _mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right)); }
inline __m128d widePairOf(float left, float right) {
  return _mm_setr_pd(static_cast<double>(left), static_cast<double>(right));
}
inline float leftOf(__m128 v) { return _mm_cvtss_f32(v); }
inline float rightOf(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }
// The pair with its sides exchanged.
inline __m128 crossed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 2, 0, 1)); }

// interpolateWrapped (engine/dsp/DelayLine.h) of both sides at once: lane 0 reads left at
// x[0] and lane 1 right at x[1], each with the scalar steps in their order; the floor, the
// wraps and the next index without branches. -count <= x < 2 count, as the scalar form needs.
inline __m128 interpolatePair(__m128d x, const float* left, const float* right, int32_t count) {
  __m128i i = _mm_cvttpd_epi32(x);
  const __m128d above = _mm_cmpgt_pd(_mm_cvtepi32_pd(i), x);
  i = _mm_add_epi32(i, _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 3, 2, 0)));
  const __m128d f = _mm_sub_pd(x, _mm_cvtepi32_pd(i));
  const __m128i n = _mm_set1_epi32(count);
  const __m128i last = _mm_set1_epi32(count - 1);
  i = _mm_add_epi32(i, _mm_and_si128(_mm_cmplt_epi32(i, _mm_setzero_si128()), n));
  i = _mm_sub_epi32(i, _mm_and_si128(_mm_cmpgt_epi32(i, last), n));
  __m128i j = _mm_sub_epi32(i, _mm_set1_epi32(-1));
  j = _mm_sub_epi32(j, _mm_and_si128(_mm_cmpgt_epi32(j, last), n));
  const __m128 a = pairOf(left[_mm_cvtsi128_si32(i)], right[_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1))]);
  const __m128 b = pairOf(left[_mm_cvtsi128_si32(j)], right[_mm_cvtsi128_si32(_mm_shuffle_epi32(j, 1))]);
  const __m128d wideA = _mm_cvtps_pd(a);
  return _mm_cvtpd_ps(_mm_add_pd(wideA, _mm_mul_pd(f, _mm_sub_pd(_mm_cvtps_pd(b), wideA))));
}

// DcRemover::run's steps (engine/effects/Effect.h) on one input pair at a time, for block loops
// that run the remover inside their own pass; with no remover, step passes the pair through.
// Minus 1e-24 on the right is plus -1e-24.
class DcLanes {
 public:
  explicit DcLanes(const DcRemover* dc)
      : on_(dc != nullptr),
        pole_(_mm_set1_ps(dc ? dc->pole : 0.0f)),
        offset_(pairOf(1e-24f, -1e-24f)),
        x1_(dc ? pairOf(dc->x1[0], dc->x1[1]) : _mm_setzero_ps()),
        y1_(dc ? pairOf(dc->y1[0], dc->y1[1]) : _mm_setzero_ps()) {}

  __m128 step(__m128 plain) {
    if (!on_) return plain;
    const __m128 removed = _mm_add_ps(_mm_add_ps(_mm_sub_ps(plain, x1_), _mm_mul_ps(pole_, y1_)), offset_);
    x1_ = plain;
    y1_ = removed;
    return removed;
  }

  void store(DcRemover* dc) const {
    if (!dc) return;
    dc->x1[0] = leftOf(x1_);
    dc->x1[1] = rightOf(x1_);
    dc->y1[0] = leftOf(y1_);
    dc->y1[1] = rightOf(y1_);
  }

 private:
  bool on_;
  __m128 pole_, offset_, x1_, y1_;
};

}  // namespace morvo::stereolanes

#endif
