// The envelope lanes four doubles to a vector. Built with AVX enabled (see
// engine/CMakeLists.txt) and entered only where the processor has it; everything instantiated
// here is local to this file, so no AVX code stands in for a function the rest of the program
// calls.
#include "engine/simd/LanesAvx.h"
#include "engine/voice/EnvelopeLaneKernels.h"

namespace morvo::envelopelanes {

#if defined(__AVX__)

extern const bool avxLanesBuilt = true;

bool runAvx(LaneBlock& b, int lanes, int32_t n, bool wide, bool fromStart) {
  run<simd::F64x4>(b, lanes, n, wide, fromStart);
  return true;
}

#else

extern const bool avxLanesBuilt = false;

bool runAvx(LaneBlock&, int, int32_t, bool, bool) { return false; }

#endif

}  // namespace morvo::envelopelanes
