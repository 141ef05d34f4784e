// The FM oscillator read eight samples at a time. Built with AVX2 enabled (see
// engine/CMakeLists.txt) and entered only where the processor has it; everything defined here
// is local to this file but the entry point, so no AVX2 code stands in for an inline function
// the rest of the program calls.
#include <cstring>

#include "engine/voice/FmKernels.h"
#include "engine/voice/OscillatorLanesAvx2.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace morvo::fm::detail {

#if defined(__AVX2__)

extern const bool avx2Built = true;

namespace {

using oscillator::avx2::notFinite;
using oscillator::avx2::row8;

using oscillator::kHeldLevel;
using oscillator::kHeldPhaseEnvelope;
using oscillator::kHeldPitch;
using oscillator::kHeldPitchEnvelope;
using oscillator::PlainRun;
using oscillator::rowAt;

constexpr int32_t kPiece = 32;

// Eight reads at running phases ph with their phase envelope and FM input (see the four-lane
// form).
inline __m256 readEight(const PlainRun& r, __m256 ph, __m256 phaseEnvelope, __m256 fm, __m256 level) {
  __m256 q = _mm256_add_ps(_mm256_add_ps(ph, phaseEnvelope), fm);
  const __m256 length = _mm256_set1_ps(r.length);
  const __m256 inside =
      _mm256_and_ps(_mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_GE_OQ), _mm256_cmp_ps(q, length, _CMP_LT_OQ));
  if (_mm256_movemask_ps(inside) != 0xff) q = oscillator::avx2::wrapEight(r, q);
  const __m256i i = _mm256_cvttps_epi32(q);
  // The pair at i and i + 1 in one 32-bit read; little-endian, so i's frame is the low half.
  const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(r.samples), i, 2);
  const __m256 a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16));
  const __m256 b = _mm256_cvtepi32_ps(_mm256_srai_epi32(w, 16));
  const __m256 fraction = _mm256_sub_ps(q, _mm256_cvtepi32_ps(i));
  // A division by 65536 is the multiplication by its exact reciprocal.
  const __m256 y = _mm256_mul_ps(_mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fraction)),
                                 _mm256_set1_ps(1.0f / 65536.0f));
  return _mm256_mul_ps(y, level);
}

}  // namespace

bool renderAvx2(const Run& fr, float& phase, int32_t n) {
  const PlainRun r = fr.run;  // a copy: the stores to out cannot alias it
  const float* fm = fr.fm;
  const bool heldPitchEnvelope = (r.held & kHeldPitchEnvelope) != 0;
  const bool heldPitch = (r.held & kHeldPitch) != 0;
  const bool heldPhaseEnvelope = (r.held & kHeldPhaseEnvelope) != 0;
  const bool heldLevel = (r.held & kHeldLevel) != 0;
  const __m256 ratio = _mm256_set1_ps(r.ratio);
  const __m256 increment = _mm256_set1_ps(r.increment);
  __m256i bad = _mm256_setzero_si256();
  bool finite = true;
  float x = phase;
  alignas(32) float ph[1][kPiece];
  for (int32_t c = 0; c < n; c += kPiece) {
    const int32_t m = n - c < kPiece ? n - c : kPiece;
    const int32_t vectors = m & ~7;
    for (int32_t k = 0; k < vectors; k += 8) {
      const __m256 step = _mm256_mul_ps(
          _mm256_mul_ps(_mm256_mul_ps(ratio, row8(r.pitchEnvelope, heldPitchEnvelope, c + k)), increment),
          row8(r.pitch, heldPitch, c + k));
      _mm256_store_ps(ph[0] + k, step);
    }
    for (int32_t k = vectors; k < m; ++k)
      ph[0][k] = r.ratio * rowAt(r.pitchEnvelope, heldPitchEnvelope, c + k) * r.increment *
                 rowAt(r.pitch, heldPitch, c + k);
    oscillator::advancePhases<1, kPiece>(&r, &x, ph, m);
    for (int32_t k = 0; k < vectors; k += 8) {
      const __m256 y =
          readEight(r, _mm256_load_ps(ph[0] + k), row8(r.phaseEnvelope, heldPhaseEnvelope, c + k),
                    _mm256_loadu_ps(fm + c + k), row8(r.level, heldLevel, c + k));
      bad = _mm256_or_si256(bad, notFinite(y));
      _mm256_storeu_ps(r.out + c + k, y);
    }
    if (vectors < m) {
      // The last few samples through the lanes too, from copies padded with zeros (whose outputs
      // are dropped); vectors + 8 <= kPiece here, so the padding fits in ph.
      const int32_t rest = m - vectors;
      alignas(32) float phaseEnvelope[8] = {};
      alignas(32) float fmRest[8] = {};
      alignas(32) float level[8] = {};
      alignas(32) float y[8];
      for (int32_t k = 0; k < rest; ++k) {
        phaseEnvelope[k] = rowAt(r.phaseEnvelope, heldPhaseEnvelope, c + vectors + k);
        fmRest[k] = fm[c + vectors + k];
        level[k] = rowAt(r.level, heldLevel, c + vectors + k);
      }
      for (int32_t k = rest; k < 8; ++k) ph[0][vectors + k] = 0.0f;
      _mm256_store_ps(y, readEight(r, _mm256_load_ps(ph[0] + vectors), _mm256_load_ps(phaseEnvelope),
                                   _mm256_load_ps(fmRest), _mm256_load_ps(level)));
      for (int32_t k = 0; k < rest; ++k) {
        r.out[c + vectors + k] = y[k];
        int32_t bits;
        std::memcpy(&bits, &y[k], sizeof bits);
        finite = finite && (bits & 0x7fffffff) <= 0x7f7fffff;
      }
    }
  }
  phase = x;
  return finite && _mm256_testz_si256(bad, bad);
}

#else

extern const bool avx2Built = false;

bool renderAvx2(const Run& r, float& phase, int32_t n) { return renderScalar(r, phase, n); }

#endif

}  // namespace morvo::fm::detail
