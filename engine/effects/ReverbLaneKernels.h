#pragma once
// The Stereo Reverb's block kernel, written once over a layout of its six lines in vector lanes
// (L0, R0, L1, R1, L2, R2: line k of the left network, then of the right): three pairs in the
// baseline build (ReverbEffects.cpp), lines 0 and 1 in one vector of four and line 2 in a pair
// in the AVX one (ReverbLanesAvx.cpp, used only where the processor has it). Every lane does
// the operations of the Stereo Reverb's per-frame form in their order (each network's frame: the
// allpasses, the lines' writes and reads, the low-passes; the cross-feed and the blend). Lines
// gives:
//   load/store (six floats), gather/scatter (sample i of each line's buffer), repeat (a stereo
//   pair for every line), +, *, allpassInputs (y_k - y_a - y_b, the other two lines in the
//   per-frame form's order) and sum ((y0 + y1) + y2 as a stereo pair);
//   Wide, its six doubles: widen, narrow, all(double), +, -, *.
//
// Threads: any; the caller's data only. Locks: none. Allocates nothing.
#include <cstdint>

#include "engine/effects/ReverbLanes.h"
#include "engine/simd/LanesSse2.h"

namespace morvo::reverblanes {

template <class Lines>
void runLines(State& s, const Span& span) {
  using simd::F32x4;
  using Wide = typename Lines::Wide;
  const F32x4 inputOffset = simd::pairAt(&s.inputOffset[0], &s.inputOffset[1]);
  const F32x4 lengths(s.length);
  const F32x4 crossGain(0.3f);
  const F32x4 mix(s.mix);
  const Lines gain = Lines::repeat(simd::pairAt(&s.gain[0], &s.gain[1]));
  const Wide stateOffset = Wide::all(static_cast<double>(s.stateOffset));
  const Wide allpassC = Lines::load(s.allpassC).widen();
  const Wide lowB = Lines::load(s.lowB).widen();
  const Wide lowG = Lines::load(s.lowG).widen();
  Lines allpassIn = Lines::load(s.allpassIn);
  Lines allpassOut = Lines::load(s.allpassOut);
  Lines y = Lines::load(s.low);
  Wide x1 = allpassIn.widen(), y1 = allpassOut.widen();
  F32x4 out = simd::pairAt(&s.out[0], &s.out[1]);
  const bool dc = s.dc;
  const F32x4 dcPole(s.dcPole);
  const F32x4 dcOffset = simd::pair(1e-24f, -1e-24f);
  F32x4 dcX1 = simd::pairAt(&s.dcX1[0], &s.dcX1[1]);
  F32x4 dcY1 = simd::pairAt(&s.dcY1[0], &s.dcY1[1]);
  for (int32_t i = 0; i < span.frames; ++i) {
    F32x4 plain = simd::pairAt(span.inL + i, span.inR + i);
    if (dc) {
      // DcRemover::run's steps; minus 1e-24 on the right is plus -1e-24.
      const F32x4 removed = ((plain - dcX1) + dcPole * dcY1) + dcOffset;
      dcX1 = plain;
      dcY1 = removed;
      plain = removed;
    }
    const F32x4 x = plain - inputOffset;
    const F32x4 feed = x + lengths * (crossGain * simd::crossed(out) - out);
    allpassIn = y.allpassInputs();
    const Wide u = allpassIn.widen();
    allpassOut = ((allpassC * (u - y1) + x1) + stateOffset).narrow();
    x1 = u;
    y1 = allpassOut.widen();
    (allpassOut * gain + Lines::repeat(feed)).scatter(span.write, i);
    const Lines r = Lines::gather(span.read, i);
    y = (lowG * ((lowB * y.widen() + r.widen()) + stateOffset)).narrow();
    out = y.sum();
    const F32x4 blended = x + mix * (out - x);
    span.outL[i] = blended.lane<0>();
    span.outR[i] = blended.lane<1>();
  }
  allpassIn.store(s.allpassIn);
  allpassOut.store(s.allpassOut);
  y.store(s.low);
  simd::storeLow(s.out, out);
  simd::storeLow(s.dcX1, dcX1);
  simd::storeLow(s.dcY1, dcY1);
}

}  // namespace morvo::reverblanes
