#pragma once
// The filter families over a vector of lanes, for FilterLanes: written once for any lane type
// L, so that the SSE2 build and the AVX one (a translation unit of its own, used only where the
// processor has it) run the same kernels. L gives:
//   static constexpr int kWidth;                   lanes in one vector
//   static constexpr int kBlock;                   samples loadSamples turns at once
//   static L load(const float*), void store(float*) const;
//   +, -, *, construction from a float, limitBand (see FilterKernels.h);
//   static L gather(in, i), void scatter(out, i) const: sample i of every lane's buffer;
//   static void loadSamples(in, i, put), storeSamples(out, i, get): kBlock samples from i
//     on, put(j, row) taking and get(j) giving the vector of sample i + j of every lane.
// Stores write lane 0 last: a lane that repeats lane 0 writes its buffer with the same values.
// Every lane type used here must be local to its translation unit, so that no instantiation
// built for one instruction set can stand in for another.
//
// Threads: any; pure functions over the caller's block. Locks: none.
#include <cstdint>

#include "engine/voice/FilterKernels.h"

namespace morvo::filterlanes {

// Two vectors of eight.
inline constexpr int kMaxLanes = 16;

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

// Two vectors of L side by side. One lane's feedback chain waits on each operation's latency,
// so a second, independent vector fills the time the first one leaves idle.
template <class L>
struct Twin {
  static constexpr int kWidth = 2 * L::kWidth;
  static constexpr int kBlock = L::kBlock;
  L lo, hi;
  Twin() = default;
  Twin(L a, L b) : lo(a), hi(b) {}
  explicit Twin(float x) : lo(x), hi(x) {}
  static Twin load(const float* p) { return {L::load(p), L::load(p + L::kWidth)}; }
  void store(float* p) const {
    lo.store(p);
    hi.store(p + L::kWidth);
  }
  static Twin gather(const float* const* in, int32_t i) {
    return {L::gather(in, i), L::gather(in + L::kWidth, i)};
  }
  void scatter(float* const* out, int32_t i) const {
    hi.scatter(out + L::kWidth, i);
    lo.scatter(out, i);
  }
  template <class Put>
  [[gnu::always_inline]] static void loadSamples(const float* const* in, int32_t i, Put put) {
    L a[kBlock];
    L::loadSamples(in, i, [&](int j, L v) { a[j] = v; });
    L::loadSamples(in + L::kWidth, i, [&](int j, L v) { put(j, Twin(a[j], v)); });
  }
  template <class Get>
  [[gnu::always_inline]] static void storeSamples(float* const* out, int32_t i, Get get) {
    Twin rows[kBlock];
    for (int j = 0; j < kBlock; ++j) rows[j] = get(j);
    L::storeSamples(out + L::kWidth, i, [&](int j) { return rows[j].hi; });
    L::storeSamples(out, i, [&](int j) { return rows[j].lo; });
  }
};
template <class L>
inline Twin<L> operator+(Twin<L> a, Twin<L> b) {
  return {a.lo + b.lo, a.hi + b.hi};
}
template <class L>
inline Twin<L> operator-(Twin<L> a, Twin<L> b) {
  return {a.lo - b.lo, a.hi - b.hi};
}
template <class L>
inline Twin<L> operator*(Twin<L> a, Twin<L> b) {
  return {a.lo * b.lo, a.hi * b.hi};
}
template <class L>
inline Twin<L> limitBand(Twin<L> b, Twin<L> limit, Twin<L> negLimit) {
  return {limitBand(b.lo, limit.lo, negLimit.lo), limitBand(b.hi, limit.hi, negLimit.hi)};
}

// step (one sample of every lane) over n samples of the lanes' buffers, kBlock samples turned
// at a time and the rest one by one.
template <class L, class Step>
[[gnu::always_inline]] inline void runSteps(const float* const* in, float* const* out, int32_t n, Step step) {
  int32_t i = 0;
  L rows[L::kBlock];
  for (; i + L::kBlock <= n; i += L::kBlock) {
    L::loadSamples(in, i, [&](int j, L v) { rows[j] = v; });
    for (int j = 0; j < L::kBlock; ++j) rows[j] = step(rows[j]);
    L::storeSamples(out, i, [&](int j) { return rows[j]; });
  }
  for (; i < n; ++i) step(L::gather(in, i)).scatter(out, i);
}

template <class L, int Stages, int Output>
void runStateVariable(LaneBlock& b, int32_t n) {
  const filterkernel::SvfCoefficients<L> c{L::load(b.coefficient), L::load(b.damping), L::load(b.shape),
                                           L::load(b.bandLimit), L::load(b.negBandLimit)};
  L st[4 * Stages];
  for (int s = 0; s < 4 * Stages; ++s) st[s] = L::load(b.state[s]);
  L previous = L::load(b.previous);
  runSteps<L>(b.in, b.out, n,
              [&](L x) { return filterkernel::svfSample<Stages, Output>(st, previous, x, c); });
  for (int s = 0; s < 4 * Stages; ++s) st[s].store(b.state[s]);
  previous.store(b.previous);
}

template <class L, bool Highpass, int Stages>
void runAnalog(LaneBlock& b, int32_t n) {
  const L b0 = L::load(b.resonance), a1 = L::load(b.coefficient), a2 = L::load(b.damping);
  L st[4 * Stages];
  for (int s = 0; s < 4 * Stages; ++s) st[s] = L::load(b.state[s]);
  runSteps<L>(b.in, b.out, n,
              [&](L x) { return filterkernel::analogSample<Highpass, Stages>(st, x, b0, a1, a2); });
  for (int s = 0; s < 4 * Stages; ++s) st[s].store(b.state[s]);
}

template <class L>
void runAllpass(LaneBlock& b, int32_t n) {
  const L a = L::load(b.coefficient);
  L y1 = L::load(b.state[0]);
  L previous = L::load(b.previous);
  runSteps<L>(b.in, b.out, n, [&](L x) { return filterkernel::allpassSample(y1, previous, x, a); });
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

// The AVX builds of runBlock (FilterLanesAvx.cpp), one vector of eight lanes or two (lanes 8
// or 16). Call them only where avxLanesBuilt holds and the processor has AVX.
bool runBlockAvx(int lanes, int32_t typeId, LaneBlock& b, int32_t n);
// filterkernel::mixVoice built for AVX, under the same conditions.
void mixVoiceAvx(const float* a, const float* b, const float* direct, float gl0, float gl1, float gr0,
                 float gr1, float* sumLeft, float* sumRight, int32_t n);
extern const bool avxLanesBuilt;

}  // namespace morvo::filterlanes
