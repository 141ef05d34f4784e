// The FM kernels eight samples at a time. Built with AVX2 enabled (see engine/CMakeLists.txt)
// and entered only where the processor has it; everything instantiated here is local to this
// file (the lane types are), so no AVX2 code stands in for a function the rest of the program
// calls.
#include "engine/simd/LanesAvx.h"
#include "engine/voice/FmKernels.h"
#include "engine/voice/OscillatorLaneKernels.h"

namespace morvo::fm::detail {

#if defined(__AVX2__)

extern const bool avx2Built = true;

void sumAvx2(const Sum& s, float* out, int32_t n) { lanes::sum<simd::F32x8>(s, out, n); }

bool renderAvx2(const Run& r, float& phase, int32_t n) { return lanes::render<simd::F32x8>(r, phase, n); }

#else

extern const bool avx2Built = false;

void sumAvx2(const Sum&, float*, int32_t) {}
bool renderAvx2(const Run&, float&, int32_t) { return false; }

#endif

}  // namespace morvo::fm::detail
