// The Stereo Reverb's kernel with AVX: lines 0 and 1 of both networks in one vector of four
// doubles, line 2 in one of two. Built with AVX enabled (see engine/CMakeLists.txt) and entered
// only where the processor has it; everything instantiated here is local to this file (the
// lane types are), so no AVX code stands in for a function the rest of the program calls.
#include "engine/effects/ReverbLaneKernels.h"
#include "engine/effects/ReverbLanes.h"
#include "engine/simd/LanesAvx.h"

namespace morvo::reverblanes {

#if defined(__AVX__)

extern const bool avxBuilt = true;

namespace {

using simd::F32x4;
using simd::F64x2;
using simd::F64x4;

// The six lines of runLines as a vector of four (L0 R0 L1 R1) and a pair (L2 R2, its upper
// lanes unused).
struct WideQuads;
struct Quads {
  using Wide = WideQuads;
  F32x4 a, b;
  static Quads load(const float* p) { return {F32x4::loadu(p), simd::loadLow(p + 4)}; }
  void store(float* p) const {
    a.storeu(p);
    simd::storeLow(p + 4, b);
  }
  static Quads repeat(F32x4 x) { return {simd::lowHalves(x, x), x}; }
  static Quads gather(const float* const* p, int32_t i) {
    return {simd::lowHalves(simd::pairAt(p[0] + i, p[1] + i), simd::pairAt(p[2] + i, p[3] + i)),
            simd::pairAt(p[4] + i, p[5] + i)};
  }
  void scatter(float* const* p, int32_t i) const {
    p[0][i] = a.lane<0>();
    p[1][i] = a.lane<1>();
    p[2][i] = a.lane<2>();
    p[3][i] = a.lane<3>();
    p[4][i] = b.lane<0>();
    p[5][i] = b.lane<1>();
  }
  // u0 = y0 - y1 - y2, u1 = y1 - y0 - y2 (in a) and u2 = y2 - y0 - y1 (in b).
  Quads allpassInputs() const {
    const F32x4 swapped = simd::halvesSwapped(a);
    return {(a - swapped) - simd::lowHalves(b, b), (b - a) - swapped};
  }
  F32x4 sum() const { return (a + simd::highHalf(a)) + b; }
  WideQuads widen() const;
};
struct WideQuads {
  F64x4 a;
  F64x2 b;
  static WideQuads all(double x) { return {F64x4::all(x), F64x2(x)}; }
  Quads narrow() const { return {simd::narrow(a), simd::narrow(b)}; }
};
inline WideQuads Quads::widen() const { return {simd::widen4(a), simd::widen(b)}; }
inline Quads operator+(const Quads& x, const Quads& y) { return {x.a + y.a, x.b + y.b}; }
inline Quads operator*(const Quads& x, const Quads& y) { return {x.a * y.a, x.b * y.b}; }
inline WideQuads operator+(const WideQuads& x, const WideQuads& y) { return {x.a + y.a, x.b + y.b}; }
inline WideQuads operator-(const WideQuads& x, const WideQuads& y) { return {x.a - y.a, x.b - y.b}; }
inline WideQuads operator*(const WideQuads& x, const WideQuads& y) { return {x.a * y.a, x.b * y.b}; }

}  // namespace

void runAvx(State& s, const Span& span) { runLines<Quads>(s, span); }

#else

extern const bool avxBuilt = false;

void runAvx(State&, const Span&) {}

#endif

}  // namespace morvo::reverblanes
