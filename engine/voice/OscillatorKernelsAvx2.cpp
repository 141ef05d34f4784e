// The oscillator kernels eight samples at a time. Built with AVX2 enabled (see
// engine/CMakeLists.txt) and entered only where the processor has it; everything defined here
// is local to this file but the entry points, so no AVX2 code stands in for an inline function
// the rest of the program calls.
#include <cstring>

#include "engine/voice/OscillatorKernels.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace morvo::oscillator::detail {

#if defined(__AVX2__)

extern const bool avx2Built = true;

namespace {

constexpr int32_t kPiece = 32;

// The scalar wrap, compiled here so that it stays local to this file.
inline float wrapHere(float p, float length, float loopLength) { return wrapPosition(p, length, loopLength); }

// Lanes holding a value that is not finite (see the four-lane form).
inline __m256i notFinite(__m256 x) {
  const __m256i bits = _mm256_and_si256(_mm256_castps_si256(x), _mm256_set1_epi32(0x7fffffff));
  return _mm256_cmpgt_epi32(bits, _mm256_set1_epi32(0x7f7fffff));
}

// Eight samples of a row from sample t on.
inline __m256 row8(const float* row, bool held, int32_t t) {
  return held ? _mm256_set1_ps(row[0]) : _mm256_loadu_ps(row + t);
}

inline __m256 readEight(const PlainRun& r, __m256 ph, __m256 phaseEnvelope, __m256 level) {
  __m256 q = _mm256_add_ps(_mm256_add_ps(ph, phaseEnvelope), _mm256_set1_ps(r.fm));
  const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_GE_OQ),
                                      _mm256_cmp_ps(q, _mm256_set1_ps(r.length), _CMP_LT_OQ));
  if (_mm256_movemask_ps(inside) != 0xff) {
    // The wrap's usual steps in lanes (see wrapPosition): within four loops past the end one
    // loop back, within one length below 0 one length on, where that lands inside.
    const __m256 length = _mm256_set1_ps(r.length);
    const __m256 back = _mm256_sub_ps(q, _mm256_set1_ps(r.loopLength));
    const __m256 on = _mm256_add_ps(q, length);
    const __m256 isBack = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(q, length, _CMP_GE_OQ),
                      _mm256_cmp_ps(q, _mm256_set1_ps(r.length + 4.0f * r.loopLength), _CMP_LT_OQ)),
        _mm256_cmp_ps(back, length, _CMP_LT_OQ));
    const __m256 isOn =
        _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_LT_OQ),
                                    _mm256_cmp_ps(q, _mm256_sub_ps(_mm256_setzero_ps(), length), _CMP_GE_OQ)),
                      _mm256_cmp_ps(on, length, _CMP_LT_OQ));
    const __m256 wrapped = _mm256_blendv_ps(_mm256_blendv_ps(q, back, isBack), on, isOn);
    const __m256 done = _mm256_or_ps(inside, _mm256_or_ps(isBack, isOn));
    if (_mm256_movemask_ps(done) != 0xff) {
      alignas(32) float p[8];
      _mm256_store_ps(p, q);
      for (float& x : p) x = wrapHere(x, r.length, r.loopLength);
      q = _mm256_load_ps(p);
    } else {
      q = wrapped;
    }
  }
  const __m256i i = _mm256_cvttps_epi32(q);
  // The pair at i and i + 1 in one 32-bit read; little-endian, so i's frame is the low half.
  const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(r.samples), i, 2);
  const __m256 a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16));
  const __m256 b = _mm256_cvtepi32_ps(_mm256_srai_epi32(w, 16));
  const __m256 fraction = _mm256_sub_ps(q, _mm256_cvtepi32_ps(i));
  const __m256 y =
      _mm256_div_ps(_mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fraction)), _mm256_set1_ps(65536.0f));
  return _mm256_mul_ps(y, level);
}

}  // namespace

namespace {

template <int N>
void renderN(const PlainRun* runs, PlainResult* results, int32_t n) {
  PlainRun r[N];  // copies the stores to out cannot alias
  float phase[N];
  __m256i bad[N];
  bool finite[N];
  for (int j = 0; j < N; ++j) {
    r[j] = runs[j];
    phase[j] = results[j].phase;
    bad[j] = _mm256_setzero_si256();
    finite[j] = true;
  }
  alignas(32) float ph[N][kPiece];
  for (int32_t c = 0; c < n; c += kPiece) {
    const int32_t m = n - c < kPiece ? n - c : kPiece;
    const int32_t vectors = m & ~7;
    for (int j = 0; j < N; ++j) {
      const bool heldPitchEnvelope = (r[j].held & kHeldPitchEnvelope) != 0;
      const bool heldPitch = (r[j].held & kHeldPitch) != 0;
      const __m256 ratio = _mm256_set1_ps(r[j].ratio);
      const __m256 increment = _mm256_set1_ps(r[j].increment);
      for (int32_t k = 0; k < vectors; k += 8) {
        const __m256 step = _mm256_mul_ps(
            _mm256_mul_ps(_mm256_mul_ps(ratio, row8(r[j].pitchEnvelope, heldPitchEnvelope, c + k)),
                          increment),
            row8(r[j].pitch, heldPitch, c + k));
        _mm256_store_ps(ph[j] + k, step);
      }
      for (int32_t k = vectors; k < m; ++k)
        ph[j][k] = r[j].ratio * rowAt(r[j].pitchEnvelope, heldPitchEnvelope, c + k) * r[j].increment *
                   rowAt(r[j].pitch, heldPitch, c + k);
    }
    advancePhases<N, kPiece>(r, phase, ph, m);
    for (int j = 0; j < N; ++j) {
      const bool heldPhaseEnvelope = (r[j].held & kHeldPhaseEnvelope) != 0;
      const bool heldLevel = (r[j].held & kHeldLevel) != 0;
      for (int32_t k = 0; k < vectors; k += 8) {
        const __m256 y =
            readEight(r[j], _mm256_load_ps(ph[j] + k), row8(r[j].phaseEnvelope, heldPhaseEnvelope, c + k),
                      row8(r[j].level, heldLevel, c + k));
        bad[j] = _mm256_or_si256(bad[j], notFinite(y));
        _mm256_storeu_ps(r[j].out + c + k, y);
      }
      if (vectors < m) {
        // The last few samples through the lanes too, from copies padded with zeros (whose
        // outputs are dropped); vectors + 8 <= kPiece here, so the padding fits in ph.
        const int32_t rest = m - vectors;
        alignas(32) float phaseEnvelope[8] = {};
        alignas(32) float level[8] = {};
        alignas(32) float y[8];
        for (int32_t k = 0; k < rest; ++k) {
          phaseEnvelope[k] = rowAt(r[j].phaseEnvelope, heldPhaseEnvelope, c + vectors + k);
          level[k] = rowAt(r[j].level, heldLevel, c + vectors + k);
        }
        for (int32_t k = rest; k < 8; ++k) ph[j][vectors + k] = 0.0f;
        _mm256_store_ps(y, readEight(r[j], _mm256_load_ps(ph[j] + vectors), _mm256_load_ps(phaseEnvelope),
                                     _mm256_load_ps(level)));
        for (int32_t k = 0; k < rest; ++k) {
          r[j].out[c + vectors + k] = y[k];
          int32_t bits;
          std::memcpy(&bits, &y[k], sizeof bits);
          finite[j] = finite[j] && (bits & 0x7fffffff) <= 0x7f7fffff;
        }
      }
    }
  }
  for (int j = 0; j < N; ++j) results[j] = {phase[j], finite[j] && _mm256_movemask_epi8(bad[j]) == 0};
}

}  // namespace

void renderPlainAvx2(const PlainRun* runs, PlainResult* results, int count, int32_t n) {
  if (count == 1)
    renderN<1>(runs, results, n);
  else if (count == 2)
    renderN<2>(runs, results, n);
  else
    renderN<3>(runs, results, n);
}

#else

extern const bool avx2Built = false;

PlainResult renderPlainAvx2(const PlainRun& r, float phase, int32_t n) {
  return renderPlainScalar(r, phase, n);
}

#endif

}  // namespace morvo::oscillator::detail
