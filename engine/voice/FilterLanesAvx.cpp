// The filter lanes eight or sixteen at a time. Built with AVX enabled (see engine/CMakeLists.txt) and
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
  static constexpr int kBlock = 8;
  __m256 v;
  Lanes8() = default;
  explicit Lanes8(__m256 x) : v(x) {}
  explicit Lanes8(float x) : v(_mm256_set1_ps(x)) {}
  static Lanes8 load(const float* p) { return Lanes8(_mm256_load_ps(p)); }
  void store(float* p) const { _mm256_store_ps(p, v); }
  static Lanes8 gather(const float* const* in, int32_t i) {
    return Lanes8(
        _mm256_setr_ps(in[0][i], in[1][i], in[2][i], in[3][i], in[4][i], in[5][i], in[6][i], in[7][i]));
  }
  void scatter(float* const* out, int32_t i) const {
    alignas(32) float f[8];
    _mm256_store_ps(f, v);
    for (int k = 7; k >= 0; --k) out[k][i] = f[k];
  }
  // Eight samples of eight lanes, turned so that one vector holds one sample.
  template <class Put>
  [[gnu::always_inline]] static void loadSamples(const float* const* in, int32_t i, Put put) {
    __m256 r[8];
    for (int k = 0; k < 8; ++k) r[k] = _mm256_loadu_ps(in[k] + i);
    transpose(r);
    for (int j = 0; j < 8; ++j) put(j, Lanes8(r[j]));
  }
  template <class Get>
  [[gnu::always_inline]] static void storeSamples(float* const* out, int32_t i, Get get) {
    __m256 r[8];
    for (int j = 0; j < 8; ++j) r[j] = get(j).v;
    transpose(r);
    for (int k = 7; k >= 0; --k) _mm256_storeu_ps(out[k] + i, r[k]);
  }
  [[gnu::always_inline]] static void transpose(__m256* r) {
    __m256 t[8], s[8];
    for (int k = 0; k < 8; k += 2) {
      t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
      t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
      s[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
      s[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xEE);
      s[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
      s[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xEE);
    }
    for (int k = 0; k < 4; ++k) {
      r[k] = _mm256_permute2f128_ps(s[k], s[k + 4], 0x20);
      r[k + 4] = _mm256_permute2f128_ps(s[k], s[k + 4], 0x31);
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

struct AvxBuild {};

}  // namespace

void mixVoiceAvx(const float* a, const float* b, const float* direct, float gl0, float gl1, float gr0,
                 float gr1, float* sumLeft, float* sumRight, int32_t n) {
  filterkernel::mixVoice<AvxBuild>(a, b, direct, gl0, gl1, gr0, gr1, sumLeft, sumRight, n);
}

bool runBlockAvx(int lanes, int32_t typeId, LaneBlock& b, int32_t n, const Schedule& s) {
  return lanes == 16 ? runBlock<Twin<Lanes8>>(typeId, b, n, s) : runBlock<Lanes8>(typeId, b, n, s);
}

#else

extern const bool avxLanesBuilt = false;

bool runBlockAvx(int, int32_t, LaneBlock&, int32_t, const Schedule&) { return false; }

void mixVoiceAvx(const float*, const float*, const float*, float, float, float, float, float*, float*,
                 int32_t) {}

#endif

}  // namespace morvo::filterlanes
