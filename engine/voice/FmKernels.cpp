#include "engine/voice/FmKernels.h"

#include "engine/simd/LanesSse2.h"
#include "engine/voice/OscillatorLaneKernels.h"

namespace morvo::fm {

namespace detail {
// Defined by FmKernelsAvx2.cpp when it is built with AVX2 enabled.
extern const bool avx2Built;
void sumAvx2(const Sum& s, float* out, int32_t n);
bool renderAvx2(const Run& r, float& phase, int32_t n);
}  // namespace detail

namespace {

// Four lanes: SSE2, or plain arrays without it.
using Lanes = simd::F32x4;

// Eight lanes where the oscillator kernels use them (the processor has AVX2, and no test holds
// the lanes at four).
bool eight() { return detail::avx2Built && oscillator::width() == 8; }

}  // namespace

void sum(const Sum& s, float* out, int32_t n) {
  if (eight())
    detail::sumAvx2(s, out, n);
  else
    lanes::sum<Lanes>(s, out, n);
}

bool render(const Run& r, float& phase, int32_t n) {
  if (eight()) return detail::renderAvx2(r, phase, n);
  return lanes::render<Lanes>(r, phase, n);
}

}  // namespace morvo::fm
