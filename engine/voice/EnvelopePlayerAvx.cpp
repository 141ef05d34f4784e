// The envelope lanes four doubles to a vector. Built with AVX enabled (see
// engine/CMakeLists.txt) and entered only where the processor has it; everything instantiated
// here is local to this file, so no AVX code stands in for a function the rest of the program
// calls.
#include "engine/voice/EnvelopeLaneKernels.h"

#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace morvo::envelopelanes {

#if defined(__AVX__)

extern const bool avxLanesBuilt = true;

namespace {

struct Quad {
  __m256d v;
  static Quad load(const double* p) { return {_mm256_load_pd(p)}; }
  void store(double* p) const { _mm256_store_pd(p, v); }
  static Quad all(double x) { return {_mm256_set1_pd(x)}; }
  __m128 toFloat() const { return _mm256_cvtpd_ps(v); }
  __m128 narrow() {
    const __m128 f = _mm256_cvtpd_ps(v);
    v = _mm256_cvtps_pd(f);
    return f;
  }
};
inline Quad operator+(Quad a, Quad b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Quad operator-(Quad a, Quad b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline Quad operator*(Quad a, Quad b) { return {_mm256_mul_pd(a.v, b.v)}; }

}  // namespace

bool runAvx(LaneBlock& b, int lanes, int32_t n, bool wide, bool fromStart) {
  run<Quad>(b, lanes, n, wide, fromStart);
  return true;
}

#else

extern const bool avxLanesBuilt = false;

bool runAvx(LaneBlock&, int, int32_t, bool, bool) { return false; }

#endif

}  // namespace morvo::envelopelanes
