#pragma once
// Stereo pairs in SSE2 registers for the effects' block loops: lane 0 holds the left side's
// value and lane 1 the right's, and every operation is the lane-wise IEEE one, so each lane
// gives the bytes of the scalar code it stands for. The upper lanes of a float vector stay
// zero, so they never slow the arithmetic down with denormals. Internal to engine/effects;
// any thread, no state.
#if defined(__SSE2__)
#include <emmintrin.h>

namespace morvo::stereolanes {

inline __m128 pairOf(float left, float right) { return _mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right)); }
inline __m128d widePairOf(float left, float right) {
  return _mm_setr_pd(static_cast<double>(left), static_cast<double>(right));
}
inline float leftOf(__m128 v) { return _mm_cvtss_f32(v); }
inline float rightOf(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }
// The pair with its sides exchanged.
inline __m128 crossed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 2, 0, 1)); }

}  // namespace morvo::stereolanes

#endif
