#pragma once
// Stereo pairs in vector lanes for the effects' block loops (engine/simd): lane 0 holds the
// left side's value and lane 1 the right's, and every operation is the lane-wise IEEE one, so
// each lane gives the bytes of the scalar code it stands for. The upper lanes of a float pair
// stay zero, so they never slow the arithmetic down with denormals. Internal to
// engine/effects; any thread, no state.
#include <cstdint>

#include "engine/effects/Effect.h"
#include "engine/simd/LanesSse2.h"

namespace morvo::stereolanes {
// Local to each file, as the lane types are.
namespace {

using simd::crossed;
using simd::F32x4;
using simd::F64x2;
using simd::I32x4;
using simd::pair;

inline float leftOf(F32x4 v) { return v.lane<0>(); }
inline float rightOf(F32x4 v) { return v.lane<1>(); }
inline F64x2 widePair(float left, float right) {
  return F64x2::setr(static_cast<double>(left), static_cast<double>(right));
}
// clampDelay of both sides: d > 0 ? min(d, top) : +0, NaN giving +0.
inline F32x4 clampDelays(F32x4 d, F32x4 top) { return simd::keep(d > F32x4::zero(), simd::min(d, top)); }

// interpolateWrapped (engine/dsp/DelayLine.h) of both sides at once: lane 0 reads left at
// x[0] and lane 1 right at x[1], each with the scalar steps in their order; the floor, the
// wraps and the next index without branches. -count <= x < 2 count, as the scalar form needs.
inline F32x4 interpolatePair(F64x2 x, const float* left, const float* right, int32_t count) {
  I32x4 i = simd::floorToInt(x);
  const F64x2 f = x - simd::toDouble(i);
  const I32x4 n = I32x4::all(count);
  const I32x4 last = I32x4::all(count - 1);
  i = i + ((i < I32x4::all(0)) & n);
  i = i - ((i > last) & n);
  I32x4 j = i + I32x4::all(1);
  j = j - ((j > last) & n);
  const F32x4 a = pair(left[i.lane<0>()], right[i.lane<1>()]);
  const F32x4 b = pair(left[j.lane<0>()], right[j.lane<1>()]);
  const F64x2 wideA = simd::widen(a);
  return simd::narrow(wideA + f * (simd::widen(b) - wideA));
}

// DcRemover::run's steps (engine/effects/Effect.h) on one input pair at a time, for block loops
// that run the remover inside their own pass; with no remover, step passes the pair through.
// Minus 1e-24 on the right is plus -1e-24.
class DcLanes {
 public:
  explicit DcLanes(const DcRemover* dc)
      : on_(dc != nullptr),
        pole_(dc ? dc->pole : 0.0f),
        offset_(pair(1e-24f, -1e-24f)),
        x1_(dc ? pair(dc->x1[0], dc->x1[1]) : F32x4::zero()),
        y1_(dc ? pair(dc->y1[0], dc->y1[1]) : F32x4::zero()) {}

  F32x4 step(F32x4 plain) {
    if (!on_) return plain;
    const F32x4 removed = ((plain - x1_) + pole_ * y1_) + offset_;
    x1_ = plain;
    y1_ = removed;
    return removed;
  }

  void store(DcRemover* dc) const {
    if (!dc) return;
    dc->x1[0] = leftOf(x1_);
    dc->x1[1] = rightOf(x1_);
    dc->y1[0] = leftOf(y1_);
    dc->y1[1] = rightOf(y1_);
  }

 private:
  bool on_;
  F32x4 pole_, offset_, x1_, y1_;
};

}  // namespace
}  // namespace morvo::stereolanes
