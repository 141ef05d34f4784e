#pragma once
// The envelope step over lanes of doubles, for EnvelopePlayer::tickBlocks: written once for any
// type Q of four double lanes of engine/simd (F64x2x2 in the baseline build, F64x4 in the AVX
// one, a translation unit of its own used only where the processor has it). Q gives load,
// store, all and +, -, *, and beside it narrow(q) (the lanes rounded to float) and
// roundToFloat(q) (the same, rounding q itself too).
//
// Threads: any; pure functions over the caller's block. Locks: none.
#include <cstdint>

#include "engine/simd/LanesSse2.h"

namespace morvo::envelopelanes {

inline constexpr int kMaxLanes = 32;

// Players' runs side by side, one lane each; every lane's segment lasts the whole run. Lanes
// past the last player repeat an earlier one, out included: they write the same values again.
struct LaneBlock {
  alignas(32) double progress[kMaxLanes];
  alignas(32) double deviation[kMaxLanes];
  alignas(32) double stepFactor[kMaxLanes];
  alignas(32) double power[kMaxLanes];
  alignas(32) double segmentDeviation[kMaxLanes];
  alignas(16) float base[kMaxLanes];
  float* out[kMaxLanes];
};

// The AVX build of run (four lanes to a vector); false where it was not built.
extern const bool avxLanesBuilt;
bool runAvx(LaneBlock& b, int lanes, int32_t n, bool wide, bool fromStart);

// One tick of four lanes, in the order EnvelopePlayer::tick takes it. A wide run keeps its
// state in double; the others round progress and deviation to float each tick.
template <class Q, bool Wide, bool FromStart>
simd::F32x4 step(Q& p, Q& dv, const Q& sf, const Q& pw, const Q& sd, simd::F32x4 base) {
  const Q one = Q::all(1.0);
  const Q d = p * sf;
  if constexpr (FromStart)  // the same growth, counted from the start level
    dv = dv + (sd + dv) * (d * pw);
  else
    dv = dv * (one + d * pw);
  p = p * (one - d);
  if constexpr (Wide) return base + narrow(dv);
  roundToFloat(p);
  return base + roundToFloat(dv);
}

// Quads vectors of four lanes over n ticks. The chains of all lanes interleave, so that one
// lane's latency hides another's; outputs go out four ticks at a time.
template <class Q, bool Wide, bool FromStart, int Quads>
void runQuads(LaneBlock& b, int32_t n) {
  using simd::F32x4;
  Q p[Quads], dv[Quads], sf[Quads], pw[Quads], sd[Quads];
  F32x4 base[Quads];
  for (int q = 0; q < Quads; ++q) {
    p[q] = Q::load(b.progress + 4 * q);
    dv[q] = Q::load(b.deviation + 4 * q);
    sf[q] = Q::load(b.stepFactor + 4 * q);
    pw[q] = Q::load(b.power + 4 * q);
    sd[q] = Q::load(b.segmentDeviation + 4 * q);
    base[q] = F32x4::load(b.base + 4 * q);
  }
  float* const* out = b.out;
  int32_t t = 0;
  for (; t + 4 <= n; t += 4) {
    F32x4 r[Quads][4];
    for (int j = 0; j < 4; ++j)
      for (int q = 0; q < Quads; ++q)
        r[q][j] = step<Q, Wide, FromStart>(p[q], dv[q], sf[q], pw[q], sd[q], base[q]);
    for (int q = 0; q < Quads; ++q) {
      F32x4::transpose(r[q]);
      for (int k = 0; k < 4; ++k) r[q][k].storeu(out[4 * q + k] + t);
    }
  }
  for (; t < n; ++t) {
    for (int q = 0; q < Quads; ++q) {
      alignas(16) float v[4];
      step<Q, Wide, FromStart>(p[q], dv[q], sf[q], pw[q], sd[q], base[q]).store(v);
      for (int k = 0; k < 4; ++k) out[4 * q + k][t] = v[k];
    }
  }
  for (int q = 0; q < Quads; ++q) {
    p[q].store(b.progress + 4 * q);
    dv[q].store(b.deviation + 4 * q);
  }
}

template <class Q, bool Wide, bool FromStart>
void runKind(LaneBlock& b, int lanes, int32_t n) {
  switch ((lanes + 3) / 4) {
    case 1: runQuads<Q, Wide, FromStart, 1>(b, n); break;
    case 2: runQuads<Q, Wide, FromStart, 2>(b, n); break;
    case 3: runQuads<Q, Wide, FromStart, 3>(b, n); break;
    case 4: runQuads<Q, Wide, FromStart, 4>(b, n); break;
    case 5: runQuads<Q, Wide, FromStart, 5>(b, n); break;
    case 6: runQuads<Q, Wide, FromStart, 6>(b, n); break;
    case 7: runQuads<Q, Wide, FromStart, 7>(b, n); break;
    default: runQuads<Q, Wide, FromStart, 8>(b, n); break;
  }
}

// lanes (a multiple of four, at most kMaxLanes) of b over n ticks, all of one kind.
template <class Q>
void run(LaneBlock& b, int lanes, int32_t n, bool wide, bool fromStart) {
  if (wide)
    fromStart ? runKind<Q, true, true>(b, lanes, n) : runKind<Q, true, false>(b, lanes, n);
  else
    fromStart ? runKind<Q, false, true>(b, lanes, n) : runKind<Q, false, false>(b, lanes, n);
}

}  // namespace morvo::envelopelanes
