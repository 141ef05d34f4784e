#pragma once
// Lane types over SSE2, the x86-64 baseline: four floats (F32x4, with the masks M32x4 and the
// integers I32x4 beside them), two doubles (F64x2) and four doubles as two of those (F64x2x2).
// Kernels are written once over a lane type and built once per instruction set; the types
// here are the only place, besides LanesAvx.h, that names an instruction.
//
// Every arithmetic operation is the lane-wise IEEE single or double one, rounded once, in the
// order written: a lane gives the bits of the scalar code it stands for. Nothing is fused or
// reordered.
//
// The types live in an anonymous namespace: each translation unit has its own, so that no
// kernel instantiated in a file built for a wider instruction set can stand in for one
// instantiated here, or the other way round. Without SSE2 the same types are plain arrays
// (LanesPortable.h).
//
// Threads: any; values only. Locks: none.
#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace morvo::simd {
namespace {

#define MORVO_LANE [[gnu::always_inline]] inline

// A mask of four lanes: every bit of a lane set, or none.
struct M32x4 {
  __m128 v;
  MORVO_LANE static M32x4 first(int32_t m) {  // the lanes below m
    return {_mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(m), _mm_setr_epi32(0, 1, 2, 3)))};
  }
  MORVO_LANE bool all() const { return _mm_movemask_ps(v) == 0xf; }
  MORVO_LANE bool any() const { return _mm_movemask_ps(v) != 0; }
  MORVO_LANE static M32x4 none() { return {_mm_setzero_ps()}; }
};
MORVO_LANE M32x4 operator&(M32x4 a, M32x4 b) { return {_mm_and_ps(a.v, b.v)}; }
MORVO_LANE M32x4 operator|(M32x4 a, M32x4 b) { return {_mm_or_ps(a.v, b.v)}; }

struct F32x4 {
  static constexpr int kWidth = 4;
  __m128 v;
  F32x4() = default;
  MORVO_LANE explicit F32x4(__m128 x) : v(x) {}
  MORVO_LANE explicit F32x4(float x) : v(_mm_set1_ps(x)) {}
  MORVO_LANE static F32x4 zero() { return F32x4(_mm_setzero_ps()); }
  MORVO_LANE static F32x4 load(const float* p) { return F32x4(_mm_load_ps(p)); }  // aligned
  MORVO_LANE static F32x4 loadu(const float* p) { return F32x4(_mm_loadu_ps(p)); }
  MORVO_LANE void store(float* p) const { _mm_store_ps(p, v); }  // aligned
  MORVO_LANE void storeu(float* p) const { _mm_storeu_ps(p, v); }
  MORVO_LANE static F32x4 setr(float a, float b, float c, float d) { return F32x4(_mm_setr_ps(a, b, c, d)); }
  // From four values, lane 0 first (kept in registers where they are).
  MORVO_LANE static F32x4 setr(const float* x) { return setr(x[0], x[1], x[2], x[3]); }
  // Lanes below m from p, the others +0; reads nothing at or past p + m.
  MORVO_LANE static F32x4 loadFirst(const float* p, int32_t m) {
    alignas(16) float f[4] = {};
    std::memcpy(f, p, sizeof(float) * static_cast<size_t>(m));
    return load(f);
  }
  // Lanes below m to p; writes nothing at or past p + m.
  MORVO_LANE void storeFirst(float* p, int32_t m) const {
    alignas(16) float f[4];
    store(f);
    std::memcpy(p, f, sizeof(float) * static_cast<size_t>(m));
  }
  // Sample i of each lane's buffer, and back (lane 0 written last).
  MORVO_LANE static F32x4 gather(const float* const* in, int32_t i) {
    return setr(in[0][i], in[1][i], in[2][i], in[3][i]);
  }
  MORVO_LANE void scatter(float* const* out, int32_t i) const {
    alignas(16) float f[4];
    store(f);
    for (int k = 3; k >= 0; --k) out[k][i] = f[k];
  }
  // Lane k.
  template <int k>
  MORVO_LANE float lane() const {
    if constexpr (k == 0)
      return _mm_cvtss_f32(v);
    else
      return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k)));
  }
  // Rows of four lanes turned into columns: lane k of r[j] goes to lane j of r[k].
  MORVO_LANE static void transpose(F32x4* r) { _MM_TRANSPOSE4_PS(r[0].v, r[1].v, r[2].v, r[3].v); }
};
MORVO_LANE F32x4 operator+(F32x4 a, F32x4 b) { return F32x4(_mm_add_ps(a.v, b.v)); }
MORVO_LANE F32x4 operator-(F32x4 a, F32x4 b) { return F32x4(_mm_sub_ps(a.v, b.v)); }
MORVO_LANE F32x4 operator*(F32x4 a, F32x4 b) { return F32x4(_mm_mul_ps(a.v, b.v)); }
MORVO_LANE F32x4 operator/(F32x4 a, F32x4 b) { return F32x4(_mm_div_ps(a.v, b.v)); }
MORVO_LANE M32x4 operator<(F32x4 a, F32x4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
MORVO_LANE M32x4 operator>(F32x4 a, F32x4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
MORVO_LANE M32x4 operator>=(F32x4 a, F32x4 b) { return {_mm_cmpge_ps(a.v, b.v)}; }
// a < b ? a : b and a > b ? a : b lane by lane: b wherever the comparison fails (NaN, -0 and +0).
MORVO_LANE F32x4 min(F32x4 a, F32x4 b) { return F32x4(_mm_min_ps(a.v, b.v)); }
MORVO_LANE F32x4 max(F32x4 a, F32x4 b) { return F32x4(_mm_max_ps(a.v, b.v)); }
// a where m is set, b elsewhere.
MORVO_LANE F32x4 select(M32x4 m, F32x4 a, F32x4 b) {
  return F32x4(_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v)));
}
// a where m is set, +0 elsewhere.
MORVO_LANE F32x4 keep(M32x4 m, F32x4 a) { return F32x4(_mm_and_ps(m.v, a.v)); }
// Lanes holding a value that is not finite: the magnitude's bits above those of the largest
// finite value (a signed compare, the sign bit cleared).
MORVO_LANE M32x4 notFinite(F32x4 x) {
  const __m128i bits = _mm_and_si128(_mm_castps_si128(x.v), _mm_set1_epi32(0x7fffffff));
  return {_mm_castsi128_ps(_mm_cmpgt_epi32(bits, _mm_set1_epi32(0x7f7fffff)))};
}

// Stereo pairs: lane 0 the left side, lane 1 the right, the upper lanes +0 (so they never slow
// the arithmetic down with denormals).
MORVO_LANE F32x4 pair(float left, float right) {
  return F32x4(_mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right)));
}
MORVO_LANE F32x4 pairAt(const float* left, const float* right) {
  return F32x4(_mm_unpacklo_ps(_mm_load_ss(left), _mm_load_ss(right)));
}
// The pair with its sides exchanged.
MORVO_LANE F32x4 crossed(F32x4 x) { return F32x4(_mm_shuffle_ps(x.v, x.v, _MM_SHUFFLE(3, 2, 0, 1))); }
// Lanes 0 and 1 of a, then lanes 0 and 1 of b; and lanes 2 and 3 of a beside +0 ones.
MORVO_LANE F32x4 lowHalves(F32x4 a, F32x4 b) { return F32x4(_mm_movelh_ps(a.v, b.v)); }
MORVO_LANE F32x4 highHalf(F32x4 a) { return F32x4(_mm_movehl_ps(_mm_setzero_ps(), a.v)); }
// Lanes 2, 3, 0, 1.
MORVO_LANE F32x4 halvesSwapped(F32x4 a) { return F32x4(_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2))); }
// Lanes 0 and 1 from p, the upper lanes +0; and lanes 0 and 1 to p.
MORVO_LANE F32x4 loadLow(const float* p) {
  return F32x4(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p)));
}
MORVO_LANE void storeLow(float* p, F32x4 x) { _mm_storel_pi(reinterpret_cast<__m64*>(p), x.v); }

struct I32x4 {
  __m128i v;
  MORVO_LANE static I32x4 all(int32_t x) { return {_mm_set1_epi32(x)}; }
  template <int k>
  MORVO_LANE int32_t lane() const {
    if constexpr (k == 0)
      return _mm_cvtsi128_si32(v);
    else
      return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, k));
  }
  MORVO_LANE void store(int32_t* p) const { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }  // aligned
};
MORVO_LANE I32x4 operator+(I32x4 a, I32x4 b) { return {_mm_add_epi32(a.v, b.v)}; }
MORVO_LANE I32x4 operator-(I32x4 a, I32x4 b) { return {_mm_sub_epi32(a.v, b.v)}; }
MORVO_LANE I32x4 operator&(I32x4 a, I32x4 b) { return {_mm_and_si128(a.v, b.v)}; }
// All bits of a lane where the comparison holds.
MORVO_LANE I32x4 operator<(I32x4 a, I32x4 b) { return {_mm_cmplt_epi32(a.v, b.v)}; }
MORVO_LANE I32x4 operator>(I32x4 a, I32x4 b) { return {_mm_cmpgt_epi32(a.v, b.v)}; }
// Lane by lane toward zero, as a cast does.
MORVO_LANE I32x4 truncate(F32x4 x) { return {_mm_cvttps_epi32(x.v)}; }
MORVO_LANE F32x4 toFloat(I32x4 i) { return F32x4(_mm_cvtepi32_ps(i.v)); }
// The low and the high halves of each lane's 32 bits as signed 16-bit values.
MORVO_LANE I32x4 lowHalfSigned(I32x4 w) { return {_mm_srai_epi32(_mm_slli_epi32(w.v, 16), 16)}; }
MORVO_LANE I32x4 highHalfSigned(I32x4 w) { return {_mm_srai_epi32(w.v, 16)}; }
// The 32 bits at samples + i of each lane (two 16-bit samples, i's in the low half).
MORVO_LANE I32x4 gatherPairs(const int16_t* samples, I32x4 i) {
  alignas(16) int32_t at[4];
  i.store(at);
  int32_t pair[4];
  for (int k = 0; k < 4; ++k) std::memcpy(&pair[k], samples + at[k], sizeof pair[k]);
  return {_mm_setr_epi32(pair[0], pair[1], pair[2], pair[3])};
}

struct F64x2 {
  __m128d v;
  F64x2() = default;
  MORVO_LANE explicit F64x2(__m128d x) : v(x) {}
  MORVO_LANE explicit F64x2(double x) : v(_mm_set1_pd(x)) {}
  MORVO_LANE static F64x2 load(const double* p) { return F64x2(_mm_load_pd(p)); }  // aligned
  MORVO_LANE void store(double* p) const { _mm_store_pd(p, v); }
  MORVO_LANE static F64x2 setr(double a, double b) { return F64x2(_mm_setr_pd(a, b)); }
};
MORVO_LANE F64x2 operator+(F64x2 a, F64x2 b) { return F64x2(_mm_add_pd(a.v, b.v)); }
MORVO_LANE F64x2 operator-(F64x2 a, F64x2 b) { return F64x2(_mm_sub_pd(a.v, b.v)); }
MORVO_LANE F64x2 operator*(F64x2 a, F64x2 b) { return F64x2(_mm_mul_pd(a.v, b.v)); }
// Lanes 0 and 1 widened exactly; rounded to float into lanes 0 and 1, the upper lanes +0.
MORVO_LANE F64x2 widen(F32x4 x) { return F64x2(_mm_cvtps_pd(x.v)); }
MORVO_LANE F32x4 narrow(F64x2 x) { return F32x4(_mm_cvtpd_ps(x.v)); }
// Each lane's floor as an integer in lanes 0 and 1 (for values inside the int32 range; the
// other lanes are left unspecified).
MORVO_LANE I32x4 floorToInt(F64x2 x) {
  const __m128i i = _mm_cvttpd_epi32(x.v);
  const __m128d above = _mm_cmpgt_pd(_mm_cvtepi32_pd(i), x.v);
  return {_mm_add_epi32(i, _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 3, 2, 0)))};
}
// Lanes 0 and 1 as doubles.
MORVO_LANE F64x2 toDouble(I32x4 i) { return F64x2(_mm_cvtepi32_pd(i.v)); }

// Four doubles as two SSE2 pairs, lanes 0 and 1 in lo.
struct F64x2x2 {
  F64x2 lo, hi;
  MORVO_LANE static F64x2x2 load(const double* p) { return {F64x2::load(p), F64x2::load(p + 2)}; }
  MORVO_LANE void store(double* p) const {
    lo.store(p);
    hi.store(p + 2);
  }
  MORVO_LANE static F64x2x2 all(double x) { return {F64x2(x), F64x2(x)}; }
};
MORVO_LANE F64x2x2 operator+(F64x2x2 a, F64x2x2 b) { return {a.lo + b.lo, a.hi + b.hi}; }
MORVO_LANE F64x2x2 operator-(F64x2x2 a, F64x2x2 b) { return {a.lo - b.lo, a.hi - b.hi}; }
MORVO_LANE F64x2x2 operator*(F64x2x2 a, F64x2x2 b) { return {a.lo * b.lo, a.hi * b.hi}; }
MORVO_LANE F32x4 narrow(F64x2x2 x) { return lowHalves(narrow(x.lo), narrow(x.hi)); }
// The lanes rounded to float precision in place, and given as floats.
MORVO_LANE F32x4 roundToFloat(F64x2x2& x) {
  const F32x4 a = narrow(x.lo), b = narrow(x.hi);
  x.lo = widen(a);
  x.hi = widen(b);
  return lowHalves(a, b);
}

#undef MORVO_LANE

}  // namespace
}  // namespace morvo::simd

#else
#include "engine/simd/LanesPortable.h"

namespace morvo::simd {
using portable::crossed;
using portable::F32x4;
using portable::F64x2;
using portable::F64x2x2;
using portable::floorToInt;
using portable::gatherPairs;
using portable::halvesSwapped;
using portable::highHalf;
using portable::highHalfSigned;
using portable::I32x4;
using portable::keep;
using portable::loadLow;
using portable::lowHalfSigned;
using portable::lowHalves;
using portable::M32x4;
using portable::max;
using portable::min;
using portable::narrow;
using portable::notFinite;
using portable::pair;
using portable::pairAt;
using portable::roundToFloat;
using portable::select;
using portable::storeLow;
using portable::toDouble;
using portable::toFloat;
using portable::truncate;
using portable::widen;
}  // namespace morvo::simd
#endif
