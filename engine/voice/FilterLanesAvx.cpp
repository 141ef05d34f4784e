// The filter lanes eight at a time. Built with AVX enabled (see engine/CMakeLists.txt) and
// entered only where the processor has it; everything instantiated here is local to this
// file, so no AVX code stands in for a function the rest of the program calls.
#include "engine/voice/FilterLaneKernels.h"

#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace morvo::filterlanes {

#if defined(__AVX__)

extern const bool avxLanesBuilt = true;

namespace {

// Eight single-precision lanes; every operator is the lane-wise IEEE operation.
struct Lanes8 {
  static constexpr int kWidth = 8;
  __m256 v;
  Lanes8() = default;
  explicit Lanes8(__m256 x) : v(x) {}
  explicit Lanes8(float x) : v(_mm256_set1_ps(x)) {}
  static Lanes8 load(const float* p) { return Lanes8(_mm256_load_ps(p)); }
  void store(float* p) const { _mm256_store_ps(p, v); }

  template <class Step>
  static void run(const float* const* in, float* const* out, int32_t n, Step step) {
    alignas(32) float x[8];
    for (int32_t i = 0; i < n; ++i) {
      for (int k = 0; k < 8; ++k) x[k] = in[k][i];
      step(load(x)).store(x);
      // Lane 0 last: a repeated lane writes lane 0's buffer with the same values.
      for (int k = 7; k >= 0; --k) out[k][i] = x[k];
    }
  }
};
inline Lanes8 operator+(Lanes8 a, Lanes8 b) { return Lanes8(_mm256_add_ps(a.v, b.v)); }
inline Lanes8 operator-(Lanes8 a, Lanes8 b) { return Lanes8(_mm256_sub_ps(a.v, b.v)); }
inline Lanes8 operator*(Lanes8 a, Lanes8 b) { return Lanes8(_mm256_mul_ps(a.v, b.v)); }

// As the four-lane one: vminps and vmaxps give their second operand whenever the comparison
// fails, which is what the scalar tests do with NaN and -0.
inline Lanes8 limitBand(Lanes8 b, Lanes8 limit, Lanes8 negLimit) {
  return Lanes8(_mm256_max_ps(negLimit.v, _mm256_min_ps(limit.v, b.v)));
}

}  // namespace

bool runBlockAvx(int32_t typeId, LaneBlock& b, int32_t n) { return runBlock<Lanes8>(typeId, b, n); }

#else

extern const bool avxLanesBuilt = false;

bool runBlockAvx(int32_t, LaneBlock&, int32_t) { return false; }

#endif

}  // namespace morvo::filterlanes
