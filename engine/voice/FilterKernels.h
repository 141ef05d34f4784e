#pragma once
// One sample of each recursive filter family, written once for any number type V with
// +, -, * and construction from a float: float for a filter on its own, a vector of lanes
// for several filters side by side. Every lane then performs exactly the single-precision
// operations of the scalar filter, in the same order, so both give the same bits.
//
// V also needs min and max, found by argument-dependent lookup (see limitBand).
//
// Threads: any; pure functions over the caller's state. Locks: none.
#include <cstdint>

namespace morvo::filterkernel {

// State-variable family. Past sqrt(2/g) one explicit cubic step overshoots with growing
// magnitude and the state runs off to infinity within a few samples (loud inputs, high
// cutoffs); holding B at that edge keeps it bounded and leaves quieter signals untouched.
// NaN passes through unchanged.
inline float limitBand(float b, float limit, float negLimit) {
  if (b > limit) return limit;
  if (b < negLimit) return negLimit;
  return b;
}
// The same over a vector of lanes (engine/simd): min(a, b) and max(a, b) give b wherever the
// comparison fails, which is what the tests above do with NaN and -0; limit is never negative,
// so the second test changes nothing where the first one held.
template <class V>
inline V limitBand(V b, V limit, V negLimit) {
  return max(negLimit, min(limit, b));
}

// Which state value a state-variable stage gives.
enum SvfOutput { kLow = 0, kBand = 1, kHigh = 2, kNotch = 3 };

template <class V>
struct SvfCoefficients {
  V f, q, g, limit, negLimit;
};

// st: low, band, high, notch of one stage. Returns the chosen output after the sub-step.
template <int Output, class V>
inline V svfSubStep(V* st, V u, const SvfCoefficients<V>& c) {
  const V b = limitBand(st[1], c.limit, c.negLimit);
  st[3] = u - c.q * b;
  st[0] = st[0] + c.f * b;
  st[2] = u - c.q * b - st[0];
  st[1] = b + c.f * st[2] - c.g * (b * b * b);
  return st[Output];
}

// Two sub-steps per stage at the doubled rate: the first stage on the interpolated and the
// current input, later stages on the previous stage's output held; each stage gives the
// mean of its two outputs.
template <int Stages, int Output, class V>
inline V svfSample(V* st, V& previous, V x, const SvfCoefficients<V>& c) {
  static_assert(Stages >= 1 && Stages <= 3);
  V u1 = (x + previous) * V(0.5f);
  V u2 = x;
  previous = x;
  V y = x;
  for (int s = 0; s < Stages; ++s) {
    const V a = svfSubStep<Output>(st + 4 * s, u1, c);
    const V b = svfSubStep<Output>(st + 4 * s, u2, c);
    y = (a + b) * V(0.5f);
    u1 = y;
    u2 = y;
  }
  return y;
}

// Analog family: per stage a direct-form biquad; st holds x1, x2, y1, y2 of each stage.
// The alternating tiny offsets keep decaying state out of the denormal range.
template <bool Highpass, int Stages, class V>
inline V analogSample(V* st, V u, V b0, V a1, V a2) {
  static_assert(Stages >= 1 && Stages <= 3);
  constexpr float kOffsets[3] = {1e-24f, -1e-24f, 1e-24f};
  for (int s = 0; s < Stages; ++s) {
    V* t = st + 4 * s;
    V y;
    if constexpr (Highpass) {
      y = b0 * (u - V(2.0f) * t[0] + t[1] + a1 * t[2] - a2 * t[3]) + V(kOffsets[s]);
    } else {
      y = b0 * (u + V(2.0f) * t[0] + t[1] - a1 * t[2] - a2 * t[3]) + V(kOffsets[s]);
    }
    t[1] = t[0];
    t[0] = u;
    t[3] = t[2];
    t[2] = y;
    u = y;
  }
  return u;
}

// First-order allpass with coefficient a; y1 is the previous output.
template <class V>
inline V allpassSample(V& y1, V& previous, V x, V a) {
  const V y = (x - y1) * a + previous + V(1e-24f);
  previous = x;
  y1 = y;
  return y;
}

// One voice's two filter outputs and direct signal added into the sums, in the form the voice
// adds them sample by sample. Tag makes each instruction set's copy its own (see
// FilterLanes::mixVoice), so that the AVX build can never stand in for the other.
template <class Tag>
void mixVoice(const float* a, const float* b, const float* direct, float gl0, float gl1, float gr0, float gr1,
              float* sumLeft, float* sumRight, int32_t n) {
  for (int32_t t = 0; t < n; ++t) {
    sumLeft[t] += a[t] * gl0 + b[t] * gl1 + direct[t];
    sumRight[t] += a[t] * gr0 + b[t] * gr1 + direct[t];
  }
}

}  // namespace morvo::filterkernel
