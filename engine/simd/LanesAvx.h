#pragma once
// Lane types over AVX, for the files built with it (see engine/CMakeLists.txt) and entered only
// where the processor has it: eight floats (F32x8, with the masks M32x8 and, with AVX2, the
// integers I32x8) and four doubles (F64x4), beside the four-lane types of LanesSse2.h. The
// operations and their promises are those of LanesSse2.h; the parts that need AVX2 exist only
// in files built with it.
//
// Threads: any; values only. Locks: none.
#include "engine/simd/LanesSse2.h"

#if defined(__AVX__)
#include <immintrin.h>

#include <cstdint>

namespace morvo::simd {
namespace {

#define MORVO_LANE [[gnu::always_inline]] inline

struct M32x8 {
  __m256 v;
  MORVO_LANE bool all() const { return _mm256_movemask_ps(v) == 0xff; }
  MORVO_LANE bool any() const { return _mm256_movemask_ps(v) != 0; }
  MORVO_LANE static M32x8 none() { return {_mm256_setzero_ps()}; }
#if defined(__AVX2__)
  MORVO_LANE static M32x8 first(int32_t m) {
    return {_mm256_castsi256_ps(
        _mm256_cmpgt_epi32(_mm256_set1_epi32(m), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)))};
  }
#endif
};
MORVO_LANE M32x8 operator&(M32x8 a, M32x8 b) { return {_mm256_and_ps(a.v, b.v)}; }
MORVO_LANE M32x8 operator|(M32x8 a, M32x8 b) { return {_mm256_or_ps(a.v, b.v)}; }

struct F32x8 {
  static constexpr int kWidth = 8;
  __m256 v;
  F32x8() = default;
  MORVO_LANE explicit F32x8(__m256 x) : v(x) {}
  MORVO_LANE explicit F32x8(float x) : v(_mm256_set1_ps(x)) {}
  MORVO_LANE static F32x8 zero() { return F32x8(_mm256_setzero_ps()); }
  MORVO_LANE static F32x8 load(const float* p) { return F32x8(_mm256_load_ps(p)); }  // aligned
  MORVO_LANE static F32x8 loadu(const float* p) { return F32x8(_mm256_loadu_ps(p)); }
  MORVO_LANE void store(float* p) const { _mm256_store_ps(p, v); }  // aligned
  MORVO_LANE void storeu(float* p) const { _mm256_storeu_ps(p, v); }
  // From eight values, lane 0 first (kept in registers where they are).
  MORVO_LANE static F32x8 setr(const float* x) {
    return F32x8(_mm256_setr_ps(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]));
  }
#if defined(__AVX2__)
  // Lanes below m from p, the others +0; reads nothing at or past p + m.
  MORVO_LANE static F32x8 loadFirst(const float* p, int32_t m) {
    return F32x8(_mm256_maskload_ps(p, _mm256_castps_si256(M32x8::first(m).v)));
  }
  // Lanes below m to p; writes nothing at or past p + m.
  MORVO_LANE void storeFirst(float* p, int32_t m) const {
    _mm256_maskstore_ps(p, _mm256_castps_si256(M32x8::first(m).v), v);
  }
#endif
  MORVO_LANE static F32x8 gather(const float* const* in, int32_t i) {
    return F32x8(
        _mm256_setr_ps(in[0][i], in[1][i], in[2][i], in[3][i], in[4][i], in[5][i], in[6][i], in[7][i]));
  }
  MORVO_LANE void scatter(float* const* out, int32_t i) const {
    alignas(32) float f[8];
    store(f);
    for (int k = 7; k >= 0; --k) out[k][i] = f[k];
  }
  MORVO_LANE static void transpose(F32x8* r) {
    __m256 t[8], s[8];
    for (int k = 0; k < 8; k += 2) {
      t[k] = _mm256_unpacklo_ps(r[k].v, r[k + 1].v);
      t[k + 1] = _mm256_unpackhi_ps(r[k].v, r[k + 1].v);
    }
    for (int k = 0; k < 8; k += 4) {
      s[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
      s[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xEE);
      s[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
      s[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xEE);
    }
    for (int k = 0; k < 4; ++k) {
      r[k].v = _mm256_permute2f128_ps(s[k], s[k + 4], 0x20);
      r[k + 4].v = _mm256_permute2f128_ps(s[k], s[k + 4], 0x31);
    }
  }
};
MORVO_LANE F32x8 operator+(F32x8 a, F32x8 b) { return F32x8(_mm256_add_ps(a.v, b.v)); }
MORVO_LANE F32x8 operator-(F32x8 a, F32x8 b) { return F32x8(_mm256_sub_ps(a.v, b.v)); }
MORVO_LANE F32x8 operator*(F32x8 a, F32x8 b) { return F32x8(_mm256_mul_ps(a.v, b.v)); }
MORVO_LANE F32x8 operator/(F32x8 a, F32x8 b) { return F32x8(_mm256_div_ps(a.v, b.v)); }
MORVO_LANE M32x8 operator<(F32x8 a, F32x8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
MORVO_LANE M32x8 operator>(F32x8 a, F32x8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
MORVO_LANE M32x8 operator>=(F32x8 a, F32x8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)}; }
MORVO_LANE F32x8 min(F32x8 a, F32x8 b) { return F32x8(_mm256_min_ps(a.v, b.v)); }
MORVO_LANE F32x8 max(F32x8 a, F32x8 b) { return F32x8(_mm256_max_ps(a.v, b.v)); }
MORVO_LANE F32x8 select(M32x8 m, F32x8 a, F32x8 b) { return F32x8(_mm256_blendv_ps(b.v, a.v, m.v)); }
MORVO_LANE F32x8 keep(M32x8 m, F32x8 a) { return F32x8(_mm256_and_ps(m.v, a.v)); }

#if defined(__AVX2__)
MORVO_LANE M32x8 notFinite(F32x8 x) {
  const __m256i bits = _mm256_and_si256(_mm256_castps_si256(x.v), _mm256_set1_epi32(0x7fffffff));
  return {_mm256_castsi256_ps(_mm256_cmpgt_epi32(bits, _mm256_set1_epi32(0x7f7fffff)))};
}

struct I32x8 {
  __m256i v;
};
MORVO_LANE I32x8 truncate(F32x8 x) { return {_mm256_cvttps_epi32(x.v)}; }
MORVO_LANE F32x8 toFloat(I32x8 i) { return F32x8(_mm256_cvtepi32_ps(i.v)); }
MORVO_LANE I32x8 lowHalfSigned(I32x8 w) { return {_mm256_srai_epi32(_mm256_slli_epi32(w.v, 16), 16)}; }
MORVO_LANE I32x8 highHalfSigned(I32x8 w) { return {_mm256_srai_epi32(w.v, 16)}; }
// The 32 bits at samples + i of each lane in one gather (i's sample in the low half).
MORVO_LANE I32x8 gatherPairs(const int16_t* samples, I32x8 i) {
  return {_mm256_i32gather_epi32(reinterpret_cast<const int*>(samples), i.v, 2)};
}
#endif

struct F64x4 {
  __m256d v;
  MORVO_LANE static F64x4 load(const double* p) { return {_mm256_load_pd(p)}; }  // aligned
  MORVO_LANE void store(double* p) const { _mm256_store_pd(p, v); }
  MORVO_LANE static F64x4 all(double x) { return {_mm256_set1_pd(x)}; }
};
MORVO_LANE F64x4 operator+(F64x4 a, F64x4 b) { return {_mm256_add_pd(a.v, b.v)}; }
MORVO_LANE F64x4 operator-(F64x4 a, F64x4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
MORVO_LANE F64x4 operator*(F64x4 a, F64x4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
// Four floats widened exactly, and four doubles rounded to float.
MORVO_LANE F64x4 widen4(F32x4 x) { return {_mm256_cvtps_pd(x.v)}; }
MORVO_LANE F32x4 narrow(F64x4 x) { return F32x4(_mm256_cvtpd_ps(x.v)); }
MORVO_LANE F32x4 roundToFloat(F64x4& x) {
  const __m128 f = _mm256_cvtpd_ps(x.v);
  x.v = _mm256_cvtps_pd(f);
  return F32x4(f);
}

#undef MORVO_LANE

}  // namespace
}  // namespace morvo::simd

#endif
