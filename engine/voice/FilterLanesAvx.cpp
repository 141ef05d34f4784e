// The filter lanes eight or sixteen at a time. Built with AVX enabled (see engine/CMakeLists.txt) and
// entered only where the processor has it; everything instantiated here is local to this
// file (the lane types are), so no AVX code stands in for a function the rest of the program
// calls.
#include "engine/simd/LanesAvx.h"
#include "engine/voice/FilterLaneKernels.h"

namespace morvo::filterlanes {

#if defined(__AVX__)

extern const bool avxLanesBuilt = true;

namespace {

using simd::F32x8;

struct AvxBuild {};

}  // namespace

void mixVoiceAvx(const float* a, const float* b, const float* direct, float gl0, float gl1, float gr0,
                 float gr1, float* sumLeft, float* sumRight, int32_t n) {
  filterkernel::mixVoice<AvxBuild>(a, b, direct, gl0, gl1, gr0, gr1, sumLeft, sumRight, n);
}

bool runBlockAvx(int lanes, int32_t typeId, LaneBlock& b, int32_t n, const Schedule& s) {
  return lanes == 16 ? runBlock<Twin<F32x8>>(typeId, b, n, s) : runBlock<F32x8>(typeId, b, n, s);
}

#else

extern const bool avxLanesBuilt = false;

bool runBlockAvx(int, int32_t, LaneBlock&, int32_t, const Schedule&) { return false; }

void mixVoiceAvx(const float*, const float*, const float*, float, float, float, float, float*, float*,
                 int32_t) {}

#endif

}  // namespace morvo::filterlanes
