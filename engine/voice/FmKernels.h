#pragma once
// Loops for oscillators with FM input over a run whose modulators are already rendered: the FM
// sum of each sample from the non-zero rows only, and the oscillator read at its running phase
// plus a per-sample FM input. In lanes over time (OscillatorLaneKernels.h), with the IEEE
// single operations of the voice's single-sample path per sample, in its order.
//
// Threads: pure functions of their arguments; any thread. Allocate nothing; take no lock.
#include <cstdint>

#include "engine/voice/OscillatorKernels.h"

namespace morvo::fm {

// The terms of one oscillator's FM sum: source k read at t * stride[k] (stride 0: a held
// value, 1: a row), times amount[k].
struct Sum {
  int count = 0;
  const float* source[8];
  int32_t stride[8];
  float amount[8];
  float scale = 0.0f;
};

// out[t] = (0 + amount[0] * source[0][t * stride[0]] + amount[1] * ... ) * scale, summed left
// to right; the leading 0 makes a sum of -0 +0, as a sum that starts at +0 does.
void sum(const Sum& s, float* out, int32_t n);

// An oscillator with no glide, bend fade or waveshaper over a run, read at its running phase
// plus phaseEnvelope[t] plus fm[t] (run.fm is not read; rows may be held as in a plain run).
struct Run {
  oscillator::PlainRun run;
  const float* fm;
};

// Renders the run from and to the running phase, in eight lanes where oscillator::width() is 8
// and four otherwise; gives whether every output is finite.
bool render(const Run& r, float& phase, int32_t n);

}  // namespace morvo::fm
