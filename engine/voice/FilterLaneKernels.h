#pragma once
// The filter families over a vector of lanes, for FilterLanes: written once for any lane type
// L of engine/simd (F32x4 in the baseline build, F32x8 in the AVX one, a translation unit of
// its own used only where the processor has it), or two of them side by side (Twin). L gives
// kWidth, load/store, gather/scatter (sample i of every lane's buffer), transpose, +, -, *,
// min and max (see limitBand in FilterKernels.h).
// Stores write lane 0 last: a lane that repeats lane 0 writes its buffer with the same values.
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

// kBlock samples of every lane from sample i on, turned so that one vector holds one sample:
// put(j, row) takes, and get(j) gives, the vector of sample i + j.
template <class L>
struct Samples {
  static constexpr int kBlock = L::kWidth;
  template <class Put>
  [[gnu::always_inline]] static void load(const float* const* in, int32_t i, Put put) {
    L r[kBlock];
    for (int k = 0; k < kBlock; ++k) r[k] = L::loadu(in[k] + i);
    L::transpose(r);
    for (int j = 0; j < kBlock; ++j) put(j, r[j]);
  }
  template <class Get>
  [[gnu::always_inline]] static void store(float* const* out, int32_t i, Get get) {
    L r[kBlock];
    for (int j = 0; j < kBlock; ++j) r[j] = get(j);
    L::transpose(r);
    for (int k = kBlock - 1; k >= 0; --k) r[k].storeu(out[k] + i);
  }
};

// Two vectors of L side by side. One lane's feedback chain waits on each operation's latency,
// so a second, independent vector fills the time the first one leaves idle.
template <class L>
struct Twin {
  static constexpr int kWidth = 2 * L::kWidth;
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
};
template <class L>
struct Samples<Twin<L>> {
  static constexpr int kBlock = L::kWidth;
  template <class Put>
  [[gnu::always_inline]] static void load(const float* const* in, int32_t i, Put put) {
    L a[kBlock];
    Samples<L>::load(in, i, [&](int j, L v) { a[j] = v; });
    Samples<L>::load(in + L::kWidth, i, [&](int j, L v) { put(j, Twin<L>(a[j], v)); });
  }
  template <class Get>
  [[gnu::always_inline]] static void store(float* const* out, int32_t i, Get get) {
    Twin<L> rows[kBlock];
    for (int j = 0; j < kBlock; ++j) rows[j] = get(j);
    Samples<L>::store(out + L::kWidth, i, [&](int j) { return rows[j].hi; });
    Samples<L>::store(out, i, [&](int j) { return rows[j].lo; });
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
  return {filterkernel::limitBand(b.lo, limit.lo, negLimit.lo),
          filterkernel::limitBand(b.hi, limit.hi, negLimit.hi)};
}

// Changes to some lanes before given samples of a run (new coefficients and the denormal flush
// of a control period), so that a run need not end where one lane's period does. Before sample
// at[e] (ascending, below the run's length) the kernel leaves every lane's state in the block,
// calls apply(context, e, block) for each event there, and takes the block's fields and state
// up again.
struct Schedule {
  const int32_t* at = nullptr;
  int count = 0;
  void (*apply)(void* context, int event, LaneBlock& b) = nullptr;
  void* context = nullptr;
};

// step (one sample of every lane) over n samples of the lanes' buffers, Samples<L>::kBlock
// samples turned at a time and the rest one by one; sync(e, i) applies the schedule's events from e on that
// fall before sample i and gives the next one.
template <class L, class Step, class Sync>
[[gnu::always_inline]] inline void runSteps(const float* const* in, float* const* out, int32_t n,
                                            const Schedule& schedule, Step step, Sync sync) {
  constexpr int32_t kNever = INT32_MAX;
  int e = 0;
  int32_t next = schedule.count > 0 ? schedule.at[0] : kNever;
  auto due = [&](int32_t i) {
    if (i != next) return;
    e = sync(e, i);
    next = e < schedule.count ? schedule.at[e] : kNever;
  };
  constexpr int kBlock = Samples<L>::kBlock;
  int32_t i = 0;
  L rows[kBlock];
  for (; i + kBlock <= n; i += kBlock) {
    Samples<L>::load(in, i, [&](int j, L v) { rows[j] = v; });
    if (next < i + kBlock) {
      for (int j = 0; j < kBlock; ++j) {
        due(i + j);
        rows[j] = step(rows[j]);
      }
    } else {
      for (int j = 0; j < kBlock; ++j) rows[j] = step(rows[j]);
    }
    Samples<L>::store(out, i, [&](int j) { return rows[j]; });
  }
  for (; i < n; ++i) {
    due(i);
    step(L::gather(in, i)).scatter(out, i);
  }
}

// Runs the schedule's events at sample i from e on; gives the next event.
inline int applyEvents(const Schedule& schedule, int e, int32_t i, LaneBlock& b) {
  while (e < schedule.count && schedule.at[e] == i) schedule.apply(schedule.context, e++, b);
  return e;
}

template <class L, int Stages, int Output>
void runStateVariable(LaneBlock& b, int32_t n, const Schedule& schedule) {
  filterkernel::SvfCoefficients<L> c;
  L st[4 * Stages];
  L previous;
  auto load = [&] {
    c = {L::load(b.coefficient), L::load(b.damping), L::load(b.shape), L::load(b.bandLimit),
         L::load(b.negBandLimit)};
    for (int s = 0; s < 4 * Stages; ++s) st[s] = L::load(b.state[s]);
    previous = L::load(b.previous);
  };
  auto store = [&] {
    for (int s = 0; s < 4 * Stages; ++s) st[s].store(b.state[s]);
    previous.store(b.previous);
  };
  load();
  runSteps<L>(
      b.in, b.out, n, schedule,
      [&](L x) { return filterkernel::svfSample<Stages, Output>(st, previous, x, c); },
      [&](int e, int32_t i) {
        store();
        e = applyEvents(schedule, e, i, b);
        load();
        return e;
      });
  store();
}

template <class L, bool Highpass, int Stages>
void runAnalog(LaneBlock& b, int32_t n, const Schedule& schedule) {
  L b0, a1, a2;
  L st[4 * Stages];
  auto load = [&] {
    b0 = L::load(b.resonance), a1 = L::load(b.coefficient), a2 = L::load(b.damping);
    for (int s = 0; s < 4 * Stages; ++s) st[s] = L::load(b.state[s]);
  };
  auto store = [&] {
    for (int s = 0; s < 4 * Stages; ++s) st[s].store(b.state[s]);
  };
  load();
  runSteps<L>(
      b.in, b.out, n, schedule,
      [&](L x) { return filterkernel::analogSample<Highpass, Stages>(st, x, b0, a1, a2); },
      [&](int e, int32_t i) {
        store();
        e = applyEvents(schedule, e, i, b);
        load();
        return e;
      });
  store();
}

template <class L>
void runAllpass(LaneBlock& b, int32_t n, const Schedule& schedule) {
  L a, y1, previous;
  auto load = [&] {
    a = L::load(b.coefficient);
    y1 = L::load(b.state[0]);
    previous = L::load(b.previous);
  };
  auto store = [&] {
    y1.store(b.state[0]);
    previous.store(b.previous);
  };
  load();
  runSteps<L>(
      b.in, b.out, n, schedule, [&](L x) { return filterkernel::allpassSample(y1, previous, x, a); },
      [&](int e, int32_t i) {
        store();
        e = applyEvents(schedule, e, i, b);
        load();
        return e;
      });
  store();
}

// Runs the block's lanes as filters of typeId; false for a type without lanes.
template <class L>
bool runBlock(int32_t typeId, LaneBlock& b, int32_t n, const Schedule& s) {
  using filterkernel::kBand;
  using filterkernel::kHigh;
  using filterkernel::kLow;
  using filterkernel::kNotch;
  switch (typeId) {
    case 1: runStateVariable<L, 1, kLow>(b, n, s); return true;
    case 2: runStateVariable<L, 2, kLow>(b, n, s); return true;
    case 9: runStateVariable<L, 3, kLow>(b, n, s); return true;
    case 3: runStateVariable<L, 1, kHigh>(b, n, s); return true;
    case 4: runStateVariable<L, 2, kHigh>(b, n, s); return true;
    case 10: runStateVariable<L, 3, kHigh>(b, n, s); return true;
    case 5: runStateVariable<L, 1, kBand>(b, n, s); return true;
    case 6: runStateVariable<L, 2, kBand>(b, n, s); return true;
    case 11: runStateVariable<L, 3, kBand>(b, n, s); return true;
    case 7: runStateVariable<L, 1, kNotch>(b, n, s); return true;
    case 8: runStateVariable<L, 2, kNotch>(b, n, s); return true;
    case 12: runStateVariable<L, 3, kNotch>(b, n, s); return true;
    case 13: runAnalog<L, false, 1>(b, n, s); return true;
    case 14: runAnalog<L, false, 2>(b, n, s); return true;
    case 15: runAnalog<L, false, 3>(b, n, s); return true;
    case 16: runAnalog<L, true, 1>(b, n, s); return true;
    case 17: runAnalog<L, true, 2>(b, n, s); return true;
    case 18: runAnalog<L, true, 3>(b, n, s); return true;
    case 30: runAllpass<L>(b, n, s); return true;
    default: return false;
  }
}

// The AVX builds of runBlock (FilterLanesAvx.cpp), one vector of eight lanes or two (lanes 8
// or 16). Call them only where avxLanesBuilt holds and the processor has AVX.
bool runBlockAvx(int lanes, int32_t typeId, LaneBlock& b, int32_t n, const Schedule& s);
// filterkernel::mixVoice built for AVX, under the same conditions.
void mixVoiceAvx(const float* a, const float* b, const float* direct, float gl0, float gl1, float gr0,
                 float gr1, float* sumLeft, float* sumRight, int32_t n);
extern const bool avxLanesBuilt;

}  // namespace morvo::filterlanes
