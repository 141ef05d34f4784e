#include "engine/voice/OscillatorKernels.h"

#include <atomic>

#include "engine/simd/LanesSse2.h"
#include "engine/voice/OscillatorLaneKernels.h"

namespace morvo::oscillator {

namespace detail {
// Defined by OscillatorKernelsAvx2.cpp when it is built with AVX2 enabled.
extern const bool avx2Built;
void renderPlainAvx2(const PlainRun* runs, PlainResult* results, int count, int32_t n);
bool product3Avx2(const float* const* factor, const int32_t* stride, float* out, int32_t n);
void mixSourcesAvx2(const MixTarget* targets, int targetCount, const float* am1, const float* am2,
                    bool amHeld, int32_t n);
bool allFiniteAvx2(const float* v, int32_t n);
}  // namespace detail

namespace {

bool avx2Usable() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return detail::avx2Built && __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Decided once, at load time, so that the audio path reads a plain value.
const bool avx2Lanes = avx2Usable();
std::atomic<int> widthLimit{8};

// Four lanes: SSE2, or plain arrays without it.
using Lanes = simd::F32x4;

}  // namespace

void renderPlain(const PlainRun* runs, PlainResult* results, int count, int32_t n) {
  const bool eight = width() == 8;
  while (count > 0) {
    // Up to three chains at a time: more would not stay in registers.
    const int group = count == 4 ? 2 : (count < 3 ? count : 3);
    if (eight)
      detail::renderPlainAvx2(runs, results, group, n);
    else
      lanes::renderPlain<Lanes>(runs, results, group, n);
    runs += group;
    results += group;
    count -= group;
  }
}

bool product3(const float* const* factor, const int32_t* stride, float* out, int32_t n) {
  if (width() == 8) return detail::product3Avx2(factor, stride, out, n);
  return lanes::product3<Lanes>(factor, stride, out, n);
}

void mixSources(const MixTarget* targets, int targetCount, const float* am1, const float* am2, bool amHeld,
                int32_t n) {
  if (width() == 8)
    detail::mixSourcesAvx2(targets, targetCount, am1, am2, amHeld, n);
  else
    lanes::mixSources<Lanes>(targets, targetCount, am1, am2, amHeld, n);
}

bool allFinite(const float* v, int32_t n) {
  if (width() == 8) return detail::allFiniteAvx2(v, n);
  return lanes::allFinite<Lanes>(v, n);
}

int width() { return avx2Lanes && widthLimit.load(std::memory_order_relaxed) >= 8 ? 8 : 4; }

void limitWidth(int lanes) { widthLimit.store(lanes, std::memory_order_relaxed); }

}  // namespace morvo::oscillator
