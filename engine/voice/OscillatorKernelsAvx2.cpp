// The oscillator kernels eight samples at a time. Built with AVX2 enabled (see
// engine/CMakeLists.txt) and entered only where the processor has it; everything instantiated
// here is local to this file (the lane types are), so no AVX2 code stands in for a function
// the rest of the program calls.
#include "engine/simd/LanesAvx.h"
#include "engine/voice/OscillatorKernels.h"
#include "engine/voice/OscillatorLaneKernels.h"

namespace morvo::oscillator::detail {

#if defined(__AVX2__)

extern const bool avx2Built = true;

void renderPlainAvx2(const PlainRun* runs, PlainResult* results, int count, int32_t n) {
  lanes::renderPlain<simd::F32x8>(runs, results, count, n);
}

bool product3Avx2(const float* const* factor, const int32_t* stride, float* out, int32_t n) {
  return lanes::product3<simd::F32x8>(factor, stride, out, n);
}

void mixSourcesAvx2(const MixTarget* targets, int targetCount, const float* am1, const float* am2,
                    bool amHeld, int32_t n) {
  lanes::mixSources<simd::F32x8>(targets, targetCount, am1, am2, amHeld, n);
}

bool allFiniteAvx2(const float* v, int32_t n) { return lanes::allFinite<simd::F32x8>(v, n); }

#else

extern const bool avx2Built = false;

void renderPlainAvx2(const PlainRun*, PlainResult*, int, int32_t) {}
bool product3Avx2(const float* const*, const int32_t*, float*, int32_t) { return false; }
void mixSourcesAvx2(const MixTarget*, int, const float*, const float*, bool, int32_t) {}
bool allFiniteAvx2(const float*, int32_t) { return false; }

#endif

}  // namespace morvo::oscillator::detail
