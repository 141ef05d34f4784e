/*
 * Each type keeps its lanes in a plain array field v, and each operation spells the lanes out or
 * loops over them. eachLane, eachTest and eachInt apply one lambda lane by lane, and the
 * arithmetic, comparison, min and max operators are thin wrappers over them. Float comparisons
 * give bool masks (M32x4), while integer comparisons give -1 or 0 in I32x4 lanes. F64x2x2 is two
 * F64x2, with lo holding lanes 0 and 1, and its narrowing goes through lowHalves. Nothing is
 * shared between calls, and the anonymous namespace gives each translation unit its own copy.
 */
#pragma once
// The lane types of LanesSse2.h as plain arrays, for a processor without SSE2: the same names,
// the same operations and the same results lane by lane (the comparisons' failures, the
// truncation of values outside the int32 range and the transposes included), so that every
// kernel builds and gives the same bytes there. LanesSse2.h takes them into morvo::simd where
// the processor has no SSE2; tests build kernels over them directly.
//
// Threads: any; values only. Locks: none.
#include <cstdint>
#include <cstring>

namespace morvo::simd::portable {
namespace {

struct M32x4 {
  bool v[4];
  // Lane k is set when k < m, so m = 2 gives {true, true, false, false}; m <= 0 sets no lane and m
  // >= 4 sets every lane.
  static M32x4 first(int32_t m) { return {{0 < m, 1 < m, 2 < m, 3 < m}}; }
  bool all() const { return v[0] && v[1] && v[2] && v[3]; }
  bool any() const { return v[0] || v[1] || v[2] || v[3]; }
  static M32x4 none() { return {{false, false, false, false}}; }
};
inline M32x4 operator&(M32x4 a, M32x4 b) {
  return {{a.v[0] && b.v[0], a.v[1] && b.v[1], a.v[2] && b.v[2], a.v[3] && b.v[3]}};
}
inline M32x4 operator|(M32x4 a, M32x4 b) {
  return {{a.v[0] || b.v[0], a.v[1] || b.v[1], a.v[2] || b.v[2], a.v[3] || b.v[3]}};
}

struct F32x4 {
  static constexpr int kWidth = 4;
  float v[4];
  F32x4() = default;
  explicit F32x4(float x) : v{x, x, x, x} {}
  F32x4(float a, float b, float c, float d) : v{a, b, c, d} {}
  static F32x4 zero() { return F32x4(0.0f); }
  static F32x4 load(const float* p) { return {p[0], p[1], p[2], p[3]}; }
  // A plain array has no alignment demand, so the unaligned forms are the aligned ones.
  static F32x4 loadu(const float* p) { return load(p); }
  void store(float* p) const {
    for (int k = 0; k < 4; ++k) p[k] = v[k];
  }
  void storeu(float* p) const { store(p); }
  static F32x4 setr(float a, float b, float c, float d) { return {a, b, c, d}; }
  static F32x4 setr(const float* x) { return {x[0], x[1], x[2], x[3]}; }
  // Lanes at and past m keep the +0 of r, and p is read only below m: with m = 3, p[0..2] are read
  // and lane 3 is 0. A negative m reads nothing.
  static F32x4 loadFirst(const float* p, int32_t m) {
    F32x4 r(0.0f);
    for (int k = 0; k < m; ++k) r.v[k] = p[k];
    return r;
  }
  void storeFirst(float* p, int32_t m) const {
    for (int k = 0; k < m; ++k) p[k] = v[k];
  }
  static F32x4 gather(const float* const* in, int32_t i) { return {in[0][i], in[1][i], in[2][i], in[3][i]}; }
  void scatter(float* const* out, int32_t i) const {
    // Lane 3 is written first and lane 0 last, so where two of the out pointers name the same
    // slot, lane 0's value is the one left there.
    for (int k = 3; k >= 0; --k) out[k][i] = v[k];
  }
  template <int k>
  float lane() const {
    return v[k];
  }
  // Each element above the diagonal swaps with its mirror, six swaps in all, for example r[0].v[2]
  // with r[2].v[0]. The diagonal stays in place.
  static void transpose(F32x4* r) {
    for (int j = 0; j < 4; ++j)
      for (int k = j + 1; k < 4; ++k) {
        const float t = r[j].v[k];
        r[j].v[k] = r[k].v[j];
        r[k].v[j] = t;
      }
  }
};

template <class Op>
inline F32x4 eachLane(F32x4 a, F32x4 b, Op op) {
  return {op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])};
}
template <class Op>
inline M32x4 eachTest(F32x4 a, F32x4 b, Op op) {
  return {{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
}
inline F32x4 operator+(F32x4 a, F32x4 b) {
  return eachLane(a, b, [](float x, float y) { return x + y; });
}
inline F32x4 operator-(F32x4 a, F32x4 b) {
  return eachLane(a, b, [](float x, float y) { return x - y; });
}
inline F32x4 operator*(F32x4 a, F32x4 b) {
  return eachLane(a, b, [](float x, float y) { return x * y; });
}
inline F32x4 operator/(F32x4 a, F32x4 b) {
  return eachLane(a, b, [](float x, float y) { return x / y; });
}
inline M32x4 operator<(F32x4 a, F32x4 b) {
  return eachTest(a, b, [](float x, float y) { return x < y; });
}
inline M32x4 operator>(F32x4 a, F32x4 b) {
  return eachTest(a, b, [](float x, float y) { return x > y; });
}
inline M32x4 operator>=(F32x4 a, F32x4 b) {
  return eachTest(a, b, [](float x, float y) { return x >= y; });
}
inline F32x4 min(F32x4 a, F32x4 b) {
  // A failed comparison takes y, so min(NaN, 1) is 1 and min(1, NaN) is NaN, and min(-0, +0) is
  // +0, as _mm_min_ps gives.
  return eachLane(a, b, [](float x, float y) { return x < y ? x : y; });
}
inline F32x4 max(F32x4 a, F32x4 b) {
  return eachLane(a, b, [](float x, float y) { return x > y ? x : y; });
}
inline F32x4 select(M32x4 m, F32x4 a, F32x4 b) {
  return {m.v[0] ? a.v[0] : b.v[0], m.v[1] ? a.v[1] : b.v[1], m.v[2] ? a.v[2] : b.v[2],
          m.v[3] ? a.v[3] : b.v[3]};
}
// Unset lanes come from the zero vector, so they hold +0.
inline F32x4 keep(M32x4 m, F32x4 a) { return select(m, a, F32x4(0.0f)); }
inline M32x4 notFinite(F32x4 x) {
  M32x4 m;
  for (int k = 0; k < 4; ++k) {
    uint32_t bits;
    std::memcpy(&bits, &x.v[k], sizeof bits);
    // With the sign bit cleared, infinity (0x7f800000) and every NaN lie above the largest finite
    // value's bits, and every finite magnitude lies at or below them.
    m.v[k] = (bits & 0x7fffffffu) > 0x7f7fffffu;
  }
  return m;
}

// The upper lanes are +0, as in the SSE2 form.
inline F32x4 pair(float left, float right) { return {left, right, 0.0f, 0.0f}; }
inline F32x4 pairAt(const float* left, const float* right) { return pair(*left, *right); }
// Lanes 0 and 1 change places, and lanes 2 and 3 stay.
inline F32x4 crossed(F32x4 x) { return {x.v[1], x.v[0], x.v[2], x.v[3]}; }
inline F32x4 lowHalves(F32x4 a, F32x4 b) { return {a.v[0], a.v[1], b.v[0], b.v[1]}; }
inline F32x4 highHalf(F32x4 a) { return {a.v[2], a.v[3], 0.0f, 0.0f}; }
inline F32x4 halvesSwapped(F32x4 a) { return {a.v[2], a.v[3], a.v[0], a.v[1]}; }
inline F32x4 loadLow(const float* p) { return {p[0], p[1], 0.0f, 0.0f}; }
inline void storeLow(float* p, F32x4 x) {
  p[0] = x.v[0];
  p[1] = x.v[1];
}

struct I32x4 {
  int32_t v[4];
  static I32x4 all(int32_t x) { return {{x, x, x, x}}; }
  template <int k>
  int32_t lane() const {
    return v[k];
  }
  void store(int32_t* p) const {
    for (int k = 0; k < 4; ++k) p[k] = v[k];
  }
};
template <class Op>
inline I32x4 eachInt(I32x4 a, I32x4 b, Op op) {
  return {{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
}
// Wrapping, as the vector instructions do.
inline I32x4 operator+(I32x4 a, I32x4 b) {
  return eachInt(a, b, [](int32_t x, int32_t y) {
    // Adding in uint32_t wraps modulo 2^32 where signed overflow would be undefined, so INT32_MAX
    // + 1 gives INT32_MIN.
    return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
  });
}
inline I32x4 operator-(I32x4 a, I32x4 b) {
  return eachInt(a, b, [](int32_t x, int32_t y) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
  });
}
inline I32x4 operator&(I32x4 a, I32x4 b) {
  return eachInt(a, b, [](int32_t x, int32_t y) { return x & y; });
}
inline I32x4 operator<(I32x4 a, I32x4 b) {
  // -1 sets every bit of the lane, so the result can go straight into operator&.
  return eachInt(a, b, [](int32_t x, int32_t y) { return x < y ? -1 : 0; });
}
inline I32x4 operator>(I32x4 a, I32x4 b) {
  return eachInt(a, b, [](int32_t x, int32_t y) { return x > y ? -1 : 0; });
}
// A value outside the int32 range (NaN included) gives INT32_MIN, as cvttps2dq does.
inline int32_t truncateLane(double x) {
  // Both bounds lie one past the int32 range and are exclusive, so -2147483648.5 still truncates
  // to INT32_MIN and 2147483647.9 to INT32_MAX. Taking a double lets floorToInt use the same rule
  // for its lanes.
  return x > -2147483649.0 && x < 2147483648.0 ? static_cast<int32_t>(x) : INT32_MIN;
}
inline I32x4 truncate(F32x4 x) {
  return {{truncateLane(x.v[0]), truncateLane(x.v[1]), truncateLane(x.v[2]), truncateLane(x.v[3])}};
}
inline F32x4 toFloat(I32x4 i) {
  return {static_cast<float>(i.v[0]), static_cast<float>(i.v[1]), static_cast<float>(i.v[2]),
          static_cast<float>(i.v[3])};
}
inline I32x4 lowHalfSigned(I32x4 w) {
  I32x4 r;
  // The low 16 bits are read back as int16_t, which sign-extends them, so 0x0001ffff gives -1.
  for (int k = 0; k < 4; ++k) r.v[k] = static_cast<int16_t>(static_cast<uint32_t>(w.v[k]) & 0xffffu);
  return r;
}
inline I32x4 highHalfSigned(I32x4 w) {
  I32x4 r;
  // The right shift of a signed value is arithmetic, so 0xffff0001 gives -1.
  for (int k = 0; k < 4; ++k) r.v[k] = w.v[k] >> 16;
  return r;
}
inline I32x4 gatherPairs(const int16_t* samples, I32x4 i) {
  I32x4 r;
  for (int k = 0; k < 4; ++k) {
    // samples[i] goes into the low half and samples[i + 1] into the high half, so both indices
    // must be in range. Casting to uint16_t first keeps a negative low sample from spreading its
    // sign bits into the high half.
    const uint16_t lo = static_cast<uint16_t>(samples[i.v[k]]);
    const uint16_t hi = static_cast<uint16_t>(samples[i.v[k] + 1]);
    r.v[k] = static_cast<int32_t>(static_cast<uint32_t>(hi) << 16 | lo);
  }
  return r;
}

struct F64x2 {
  double v[2];
  F64x2() = default;
  explicit F64x2(double x) : v{x, x} {}
  F64x2(double a, double b) : v{a, b} {}
  static F64x2 load(const double* p) { return {p[0], p[1]}; }
  void store(double* p) const {
    p[0] = v[0];
    p[1] = v[1];
  }
  static F64x2 setr(double a, double b) { return {a, b}; }
};
inline F64x2 operator+(F64x2 a, F64x2 b) { return {a.v[0] + b.v[0], a.v[1] + b.v[1]}; }
inline F64x2 operator-(F64x2 a, F64x2 b) { return {a.v[0] - b.v[0], a.v[1] - b.v[1]}; }
inline F64x2 operator*(F64x2 a, F64x2 b) { return {a.v[0] * b.v[0], a.v[1] * b.v[1]}; }
// Only lanes 0 and 1 of x are read.
inline F64x2 widen(F32x4 x) { return {static_cast<double>(x.v[0]), static_cast<double>(x.v[1])}; }
inline F32x4 narrow(F64x2 x) { return {static_cast<float>(x.v[0]), static_cast<float>(x.v[1]), 0.0f, 0.0f}; }
inline I32x4 floorToInt(F64x2 x) {
  // Lanes 2 and 3 stay 0 and only lanes 0 and 1 are computed. A truncated value above x is lowered
  // by one: -1.5 truncates to -1, which is above -1.5, so the result is -2, while 1.5 gives 1
  // unchanged.
  I32x4 r{{0, 0, 0, 0}};
  for (int k = 0; k < 2; ++k) {
    r.v[k] = truncateLane(x.v[k]);
    // Minus one, wrapping as the vector add of -1 does.
    if (static_cast<double>(r.v[k]) > x.v[k])
      r.v[k] = static_cast<int32_t>(static_cast<uint32_t>(r.v[k]) - 1u);
  }
  return r;
}
inline F64x2 toDouble(I32x4 i) { return {static_cast<double>(i.v[0]), static_cast<double>(i.v[1])}; }

struct F64x2x2 {
  F64x2 lo, hi;
  static F64x2x2 load(const double* p) { return {F64x2::load(p), F64x2::load(p + 2)}; }
  void store(double* p) const {
    lo.store(p);
    hi.store(p + 2);
  }
  static F64x2x2 all(double x) { return {F64x2(x), F64x2(x)}; }
};
inline F64x2x2 operator+(F64x2x2 a, F64x2x2 b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline F64x2x2 operator-(F64x2x2 a, F64x2x2 b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline F64x2x2 operator*(F64x2x2 a, F64x2x2 b) { return {a.lo * b.lo, a.hi * b.hi}; }
// The two values from lo fill lanes 0 and 1, and the two from hi fill lanes 2 and 3.
inline F32x4 narrow(F64x2x2 x) { return lowHalves(narrow(x.lo), narrow(x.hi)); }
// The float-rounded values are also written back into x, so the double state holds exactly what
// the float result shows. The non-wide step in EnvelopeLaneKernels.h relies on this to match the
// per-tick float rounding.
inline F32x4 roundToFloat(F64x2x2& x) {
  const F32x4 a = narrow(x.lo), b = narrow(x.hi);
  x.lo = widen(a);
  x.hi = widen(b);
  return lowHalves(a, b);
}

}  // namespace
}  // namespace morvo::simd::portable
