#pragma once
// The Stereo Reverb's block kernels' data: both networks' values lane by lane in the order L0,
// R0, L1, R1, L2, R2 (line k of the left network, then of the right), and a stretch of frames
// in which no line wraps. The kernel (ReverbLaneKernels.h) is built in ReverbEffects.cpp and,
// for AVX, in ReverbLanesAvx.cpp, entered only where the processor has it.
// Threads: any; the caller's data only. Locks: none. Allocates nothing.
#include <cstdint>

namespace morvo::reverblanes {

struct State {
  float allpassC[6];
  float allpassIn[6];   // previous allpass inputs
  float allpassOut[6];  // previous allpass outputs
  float lowB[6];
  float lowG[6];
  float low[6];          // low-pass states
  float gain[2];         // per network
  float out[2];          // last frame's network outputs
  float inputOffset[2];  // subtracted from the input
  float stateOffset;     // added by every recursion, widened to double
  float length;
  float mix;
  // The DC remover run on the input first (DcRemover::run's steps), when dc is set.
  bool dc;
  float dcPole;
  float dcX1[2];
  float dcY1[2];
};

struct Span {
  float* write[6];
  const float* read[6];
  const float* inL;
  const float* inR;
  float* outL;
  float* outR;
  int32_t frames;
};

// True when ReverbLanesAvx.cpp was built with AVX.
extern const bool avxBuilt;
// Runs span with state, four lanes to a double vector; only where the processor has AVX.
void runAvx(State& state, const Span& span);

}  // namespace morvo::reverblanes
