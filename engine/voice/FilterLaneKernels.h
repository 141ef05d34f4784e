#pragma once
// The filter families over a vector of lanes, for FilterLanes: written once for any lane type
// L, so that the SSE2 build and the AVX one (a translation unit of its own, used only where the
// processor has it) run the same kernels. L gives:
//   static constexpr int kWidth;                   lanes in one vector
//   static L load(const float*), void store(float*) const;
//   +, -, *, construction from a float, limitBand (see FilterKernels.h);
//   static void run(const float* const* in, float* const* out, int32_t n, Step step):
//     step (one sample of every lane) over n samples of the lanes' buffers.
// Every lane type used here must be local to its translation unit, so that no instantiation
// built for one instruction set can stand in for another.
//
// Threads: any; pure functions over the caller's block. Locks: none.
#include <cstdint>

#include "engine/voice/FilterKernels.h"

namespace morvo::filterlanes {

inline constexpr int kMaxLanes = 8;

// The fields of up to kMaxLanes filters of one type, lane by lane, and their buffers.
struct LaneBlock {
  alignas(32) float coefficient[kMaxLanes];
  alignas(32) float damping[kMaxLanes];
  alignas(32) float shape[kMaxLanes];
  alignas(32) float bandLimit[kMaxLanes];
  alignas(32) float negBandLimit[kMaxLanes];
  alignas(32) float resonance[kMaxLanes];
  alignas(32) float previous[kMaxLanes];
  alignas(32) float state[12][kMaxLanes];
  const float* in[kMaxLanes];
  float* out[kMaxLanes];
};

template <class L, int Stages, int Output>
void runStateVariable(LaneBlock& b, int32_t n) {
  const filterkernel::SvfCoefficients<L> c{L::load(b.coefficient), L::load(b.damping), L::load(b.shape),
                                           L::load(b.bandLimit), L::load(b.negBandLimit)};
  L st[4 * Stages];
  for (int s = 0; s < 4 * Stages; ++s) st[s] = L::load(b.state[s]);
  L previous = L::load(b.previous);
  L::run(b.in, b.out, n, [&](L x) { return filterkernel::svfSample<Stages, Output>(st, previous, x, c); });
  for (int s = 0; s < 4 * Stages; ++s) st[s].store(b.state[s]);
  previous.store(b.previous);
}

template <class L, bool Highpass, int Stages>
void runAnalog(LaneBlock& b, int32_t n) {
  const L b0 = L::load(b.resonance), a1 = L::load(b.coefficient), a2 = L::load(b.damping);
  L st[4 * Stages];
  for (int s = 0; s < 4 * Stages; ++s) st[s] = L::load(b.state[s]);
  L::run(b.in, b.out, n,
         [&](L x) { return filterkernel::analogSample<Highpass, Stages>(st, x, b0, a1, a2); });
  for (int s = 0; s < 4 * Stages; ++s) st[s].store(b.state[s]);
}

template <class L>
void runAllpass(LaneBlock& b, int32_t n) {
  const L a = L::load(b.coefficient);
  L y1 = L::load(b.state[0]);
  L previous = L::load(b.previous);
  L::run(b.in, b.out, n, [&](L x) { return filterkernel::allpassSample(y1, previous, x, a); });
  y1.store(b.state[0]);
  previous.store(b.previous);
}

// Runs the block's lanes as filters of typeId; false for a type without lanes.
template <class L>
bool runBlock(int32_t typeId, LaneBlock& b, int32_t n) {
  using filterkernel::kBand;
  using filterkernel::kHigh;
  using filterkernel::kLow;
  using filterkernel::kNotch;
  switch (typeId) {
    case 1: runStateVariable<L, 1, kLow>(b, n); return true;
    case 2: runStateVariable<L, 2, kLow>(b, n); return true;
    case 9: runStateVariable<L, 3, kLow>(b, n); return true;
    case 3: runStateVariable<L, 1, kHigh>(b, n); return true;
    case 4: runStateVariable<L, 2, kHigh>(b, n); return true;
    case 10: runStateVariable<L, 3, kHigh>(b, n); return true;
    case 5: runStateVariable<L, 1, kBand>(b, n); return true;
    case 6: runStateVariable<L, 2, kBand>(b, n); return true;
    case 11: runStateVariable<L, 3, kBand>(b, n); return true;
    case 7: runStateVariable<L, 1, kNotch>(b, n); return true;
    case 8: runStateVariable<L, 2, kNotch>(b, n); return true;
    case 12: runStateVariable<L, 3, kNotch>(b, n); return true;
    case 13: runAnalog<L, false, 1>(b, n); return true;
    case 14: runAnalog<L, false, 2>(b, n); return true;
    case 15: runAnalog<L, false, 3>(b, n); return true;
    case 16: runAnalog<L, true, 1>(b, n); return true;
    case 17: runAnalog<L, true, 2>(b, n); return true;
    case 18: runAnalog<L, true, 3>(b, n); return true;
    case 30: runAllpass<L>(b, n); return true;
    default: return false;
  }
}

// The eight-lane AVX build of runBlock (FilterLanesAvx.cpp). Call it only where
// avxLanesBuilt holds and the processor has AVX.
bool runBlockAvx(int32_t typeId, LaneBlock& b, int32_t n);
extern const bool avxLanesBuilt;

}  // namespace morvo::filterlanes
