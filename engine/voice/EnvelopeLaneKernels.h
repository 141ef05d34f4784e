#pragma once
// The envelope step over lanes of doubles, for EnvelopePlayer::tickBlocks: written once for any
// quad type Q (four lanes), so that the SSE2 build and the AVX one (a translation unit of its
// own, used only where the processor has it) run the same kernel. Q gives:
//   static Q load(const double*), void store(double*) const, static Q all(double);
//   +, -, *: the lane-wise IEEE double operations;
//   __m128 toFloat() const: the lanes rounded to float;
//   __m128 narrow(): rounds the lanes to float precision in place and gives them as floats.
// Every quad type used here must be local to its translation unit, so that no instantiation
// built for one instruction set can stand in for another.
//
// Threads: any; pure functions over the caller's block. Locks: none.
#include <emmintrin.h>

#include <cstdint>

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
__m128 step(Q& p, Q& dv, const Q& sf, const Q& pw, const Q& sd, __m128 base) {
  const Q one = Q::all(1.0);
  const Q d = p * sf;
  if constexpr (FromStart)  // the same growth, counted from the start level
    dv = dv + (sd + dv) * (d * pw);
  else
    dv = dv * (one + d * pw);
  p = p * (one - d);
  if constexpr (Wide) return _mm_add_ps(base, dv.toFloat());
  p.narrow();
  return _mm_add_ps(base, dv.narrow());
}

// Quads vectors of four lanes over n ticks. The chains of all lanes interleave, so that one
// lane's latency hides another's; outputs go out four ticks at a time.
template <class Q, bool Wide, bool FromStart, int Quads>
void runQuads(LaneBlock& b, int32_t n) {
  Q p[Quads], dv[Quads], sf[Quads], pw[Quads], sd[Quads];
  __m128 base[Quads];
  for (int q = 0; q < Quads; ++q) {
    p[q] = Q::load(b.progress + 4 * q);
    dv[q] = Q::load(b.deviation + 4 * q);
    sf[q] = Q::load(b.stepFactor + 4 * q);
    pw[q] = Q::load(b.power + 4 * q);
    sd[q] = Q::load(b.segmentDeviation + 4 * q);
    base[q] = _mm_load_ps(b.base + 4 * q);
  }
  float* const* out = b.out;
  int32_t t = 0;
  for (; t + 4 <= n; t += 4) {
    __m128 r[Quads][4];
    for (int j = 0; j < 4; ++j)
      for (int q = 0; q < Quads; ++q)
        r[q][j] = step<Q, Wide, FromStart>(p[q], dv[q], sf[q], pw[q], sd[q], base[q]);
    for (int q = 0; q < Quads; ++q) {
      _MM_TRANSPOSE4_PS(r[q][0], r[q][1], r[q][2], r[q][3]);
      for (int k = 0; k < 4; ++k) _mm_storeu_ps(out[4 * q + k] + t, r[q][k]);
    }
  }
  for (; t < n; ++t) {
    for (int q = 0; q < Quads; ++q) {
      alignas(16) float v[4];
      _mm_store_ps(v, step<Q, Wide, FromStart>(p[q], dv[q], sf[q], pw[q], sd[q], base[q]));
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
