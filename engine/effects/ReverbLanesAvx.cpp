// The Stereo Reverb's kernel with AVX: lines 0 and 1 of both networks in one vector of four
// doubles, line 2 in one of two. Built with AVX enabled (see engine/CMakeLists.txt) and entered
// only where the processor has it; it uses intrinsics alone, so no inline function of a shared
// header is ever built here for AVX. Every lane does the operations of ReverbNetwork::run and
// StereoReverb's per-frame loop in their order.
#include "engine/effects/ReverbLanes.h"

#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace morvo::reverblanes {

#if defined(__AVX__)

extern const bool avxBuilt = true;

namespace {

__m128 pairAt(const float* left, const float* right) {
  return _mm_unpacklo_ps(_mm_load_ss(left), _mm_load_ss(right));
}

}  // namespace

void runAvx(State& s, const Span& span) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 inputOffset = pairAt(&s.inputOffset[0], &s.inputOffset[1]);
  const __m128 lengths = _mm_set1_ps(s.length);
  const __m128 crossGain = _mm_set1_ps(0.3f);
  const __m128 mix = _mm_set1_ps(s.mix);
  const __m128 gainB = pairAt(&s.gain[0], &s.gain[1]);
  const __m128 gainA = _mm_movelh_ps(gainB, gainB);
  const __m256d offsetA = _mm256_set1_pd(static_cast<double>(s.stateOffset));
  const __m128d offsetB = _mm_set1_pd(static_cast<double>(s.stateOffset));
  // Lanes A: L0 R0 L1 R1; lanes B: L2 R2.
  const __m256d cA = _mm256_cvtps_pd(_mm_loadu_ps(s.allpassC));
  const __m128d cB = _mm_cvtps_pd(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(s.allpassC + 4)));
  const __m256d bA = _mm256_cvtps_pd(_mm_loadu_ps(s.lowB));
  const __m128d bB = _mm_cvtps_pd(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(s.lowB + 4)));
  const __m256d gA = _mm256_cvtps_pd(_mm_loadu_ps(s.lowG));
  const __m128d gB = _mm_cvtps_pd(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(s.lowG + 4)));
  __m128 inA = _mm_loadu_ps(s.allpassIn);
  __m128 inB = _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(s.allpassIn + 4));
  __m128 outA = _mm_loadu_ps(s.allpassOut);
  __m128 outB = _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(s.allpassOut + 4));
  __m128 yA = _mm_loadu_ps(s.low);
  __m128 yB = _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(s.low + 4));
  __m256d x1A = _mm256_cvtps_pd(inA), y1A = _mm256_cvtps_pd(outA);
  __m128d x1B = _mm_cvtps_pd(inB), y1B = _mm_cvtps_pd(outB);
  __m128 out = pairAt(&s.out[0], &s.out[1]);
  const bool dc = s.dc;
  const __m128 dcPole = _mm_set1_ps(s.dcPole);
  const __m128 dcOffset = _mm_setr_ps(1e-24f, -1e-24f, 0.0f, 0.0f);
  __m128 dcX1 = pairAt(&s.dcX1[0], &s.dcX1[1]);
  __m128 dcY1 = pairAt(&s.dcY1[0], &s.dcY1[1]);
  float* const* write = span.write;
  const float* const* read = span.read;
  for (int32_t i = 0; i < span.frames; ++i) {
    __m128 plain = pairAt(span.inL + i, span.inR + i);
    if (dc) {
      const __m128 removed =
          _mm_add_ps(_mm_add_ps(_mm_sub_ps(plain, dcX1), _mm_mul_ps(dcPole, dcY1)), dcOffset);
      dcX1 = plain;
      dcY1 = removed;
      plain = removed;
    }
    const __m128 x = _mm_sub_ps(plain, inputOffset);
    const __m128 crossed = _mm_shuffle_ps(out, out, _MM_SHUFFLE(3, 2, 0, 1));
    const __m128 feed = _mm_add_ps(x, _mm_mul_ps(lengths, _mm_sub_ps(_mm_mul_ps(crossGain, crossed), out)));
    // u0 = y0 - y1 - y2, u1 = y1 - y0 - y2 (lanes A) and u2 = y2 - y0 - y1 (lanes B).
    const __m128 swapped = _mm_shuffle_ps(yA, yA, _MM_SHUFFLE(1, 0, 3, 2));
    inA = _mm_sub_ps(_mm_sub_ps(yA, swapped), _mm_movelh_ps(yB, yB));
    inB = _mm_sub_ps(_mm_sub_ps(yB, yA), swapped);
    const __m256d uA = _mm256_cvtps_pd(inA);
    const __m128d uB = _mm_cvtps_pd(inB);
    outA = _mm256_cvtpd_ps(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(cA, _mm256_sub_pd(uA, y1A)), x1A), offsetA));
    outB = _mm_cvtpd_ps(_mm_add_pd(_mm_add_pd(_mm_mul_pd(cB, _mm_sub_pd(uB, y1B)), x1B), offsetB));
    x1A = uA;
    x1B = uB;
    y1A = _mm256_cvtps_pd(outA);
    y1B = _mm_cvtps_pd(outB);
    const __m128 wA = _mm_add_ps(_mm_mul_ps(outA, gainA), _mm_movelh_ps(feed, feed));
    const __m128 wB = _mm_add_ps(_mm_mul_ps(outB, gainB), feed);
    _mm_store_ss(write[0] + i, wA);
    _mm_store_ss(write[1] + i, _mm_permute_ps(wA, 1));
    _mm_store_ss(write[2] + i, _mm_permute_ps(wA, 2));
    _mm_store_ss(write[3] + i, _mm_permute_ps(wA, 3));
    _mm_store_ss(write[4] + i, wB);
    _mm_store_ss(write[5] + i, _mm_permute_ps(wB, 1));
    const __m128 rA = _mm_movelh_ps(pairAt(read[0] + i, read[1] + i), pairAt(read[2] + i, read[3] + i));
    const __m128 rB = pairAt(read[4] + i, read[5] + i);
    yA = _mm256_cvtpd_ps(_mm256_mul_pd(
        gA,
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(bA, _mm256_cvtps_pd(yA)), _mm256_cvtps_pd(rA)), offsetA)));
    yB = _mm_cvtpd_ps(
        _mm_mul_pd(gB, _mm_add_pd(_mm_add_pd(_mm_mul_pd(bB, _mm_cvtps_pd(yB)), _mm_cvtps_pd(rB)), offsetB)));
    out = _mm_add_ps(_mm_add_ps(yA, _mm_movehl_ps(zero, yA)), yB);
    const __m128 blended = _mm_add_ps(x, _mm_mul_ps(mix, _mm_sub_ps(out, x)));
    _mm_store_ss(span.outL + i, blended);
    _mm_store_ss(span.outR + i, _mm_permute_ps(blended, 1));
  }
  _mm_storeu_ps(s.allpassIn, inA);
  _mm_storel_pi(reinterpret_cast<__m64*>(s.allpassIn + 4), inB);
  _mm_storeu_ps(s.allpassOut, outA);
  _mm_storel_pi(reinterpret_cast<__m64*>(s.allpassOut + 4), outB);
  _mm_storeu_ps(s.low, yA);
  _mm_storel_pi(reinterpret_cast<__m64*>(s.low + 4), yB);
  _mm_storel_pi(reinterpret_cast<__m64*>(s.out), out);
  _mm_storel_pi(reinterpret_cast<__m64*>(s.dcX1), dcX1);
  _mm_storel_pi(reinterpret_cast<__m64*>(s.dcY1), dcY1);
}

#else

extern const bool avxBuilt = false;

void runAvx(State&, const Span&) {}

#endif

}  // namespace morvo::reverblanes
