#include "engine/voice/FilterLanes.h"

#include <cstddef>

#include "engine/voice/FilterKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvo {

namespace {

using filterkernel::kBand;
using filterkernel::kHigh;
using filterkernel::kLow;
using filterkernel::kNotch;

#if defined(__SSE2__)

// Four single-precision lanes; every operator is the lane-wise IEEE operation.
struct Lanes {
  __m128 v;
  Lanes() = default;
  explicit Lanes(__m128 x) : v(x) {}
  explicit Lanes(float x) : v(_mm_set1_ps(x)) {}
  Lanes(float a, float b, float c, float d) : v(_mm_setr_ps(a, b, c, d)) {}
  float operator[](int k) const {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[k];
  }
};
inline Lanes operator+(Lanes a, Lanes b) { return Lanes(_mm_add_ps(a.v, b.v)); }
inline Lanes operator-(Lanes a, Lanes b) { return Lanes(_mm_sub_ps(a.v, b.v)); }
inline Lanes operator*(Lanes a, Lanes b) { return Lanes(_mm_mul_ps(a.v, b.v)); }

// The scalar (b > limit ? limit : b < negLimit ? negLimit : b) lane by lane. minps and maxps
// give their second operand whenever the comparison fails, so NaN and -0 pass as in the
// scalar tests; limit is never negative, so the second test changes nothing where the first
// one held.
inline Lanes limitBand(Lanes b, Lanes limit, Lanes negLimit) {
  return Lanes(_mm_max_ps(negLimit.v, _mm_min_ps(limit.v, b.v)));
}

#else

struct Lanes {
  float v[4];
  Lanes() = default;
  explicit Lanes(float x) : v{x, x, x, x} {}
  Lanes(float a, float b, float c, float d) : v{a, b, c, d} {}
  float operator[](int k) const { return v[k]; }
};
inline Lanes operator+(Lanes a, Lanes b) {
  return {a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]};
}
inline Lanes operator-(Lanes a, Lanes b) {
  return {a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]};
}
inline Lanes operator*(Lanes a, Lanes b) {
  return {a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]};
}
inline Lanes limitBand(Lanes b, Lanes limit, Lanes negLimit) {
  Lanes r;
  for (int k = 0; k < 4; ++k) r.v[k] = filterkernel::limitBand(b.v[k], limit.v[k], negLimit.v[k]);
  return r;
}

#endif

static_assert(kFilterLanes == 4);

// One value of each of the four filters, read through get.
template <class Get>
Lanes gather(Filter* const* f, Get get) {
  return Lanes(get(*f[0]), get(*f[1]), get(*f[2]), get(*f[3]));
}

// Runs step (one sample of all lanes) over the n samples of the four lanes' buffers.
template <class Step>
void runSamples(const float* const* in, float* const* out, int32_t n, Step&& step) {
  int32_t i = 0;
#if defined(__SSE2__)
  // Four samples of four lanes at a time, turned so that one vector holds one sample.
  for (; i + 4 <= n; i += 4) {
    __m128 r0 = _mm_loadu_ps(in[0] + i);
    __m128 r1 = _mm_loadu_ps(in[1] + i);
    __m128 r2 = _mm_loadu_ps(in[2] + i);
    __m128 r3 = _mm_loadu_ps(in[3] + i);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    r0 = step(Lanes(r0)).v;
    r1 = step(Lanes(r1)).v;
    r2 = step(Lanes(r2)).v;
    r3 = step(Lanes(r3)).v;
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    // Lane 0 last: a repeated lane writes lane 0's buffer with the same values.
    _mm_storeu_ps(out[3] + i, r3);
    _mm_storeu_ps(out[2] + i, r2);
    _mm_storeu_ps(out[1] + i, r1);
    _mm_storeu_ps(out[0] + i, r0);
  }
#endif
  for (; i < n; ++i) {
    const Lanes y = step(Lanes(in[0][i], in[1][i], in[2][i], in[3][i]));
    for (int k = 3; k >= 0; --k) out[k][i] = y[k];
  }
}

}  // namespace

bool FilterLanes::hasLanes(int32_t typeId) { return (typeId >= 1 && typeId <= 18) || typeId == 30; }

template <int Stages, int Output>
void FilterLanes::runStateVariable(Filter* const* f, const float* const* in, float* const* out, int32_t n) {
  const filterkernel::SvfCoefficients<Lanes> c{
      gather(f, [](const Filter& x) { return x.coefficient; }),
      gather(f, [](const Filter& x) { return x.damping; }),
      gather(f, [](const Filter& x) { return x.shape; }),
      gather(f, [](const Filter& x) { return x.bandLimit; }),
      gather(f, [](const Filter& x) { return -x.bandLimit; }),
  };
  Lanes st[4 * Stages];
  for (int s = 0; s < 4 * Stages; ++s) st[s] = gather(f, [s](const Filter& x) { return x.state[s]; });
  Lanes previous = gather(f, [](const Filter& x) { return x.previousInput; });
  runSamples(in, out, n,
             [&](Lanes x) { return filterkernel::svfSample<Stages, Output>(st, previous, x, c); });
  for (int k = 0; k < kFilterLanes; ++k) {
    for (int s = 0; s < 4 * Stages; ++s) f[k]->state[s] = st[s][k];
    f[k]->previousInput = previous[k];
  }
}

template <bool Highpass, int Stages>
void FilterLanes::runAnalog(Filter* const* f, const float* const* in, float* const* out, int32_t n) {
  const Lanes b0 = gather(f, [](const Filter& x) { return x.resonance; });
  const Lanes a1 = gather(f, [](const Filter& x) { return x.coefficient; });
  const Lanes a2 = gather(f, [](const Filter& x) { return x.damping; });
  Lanes st[4 * Stages];
  for (int s = 0; s < 4 * Stages; ++s) st[s] = gather(f, [s](const Filter& x) { return x.state[s]; });
  runSamples(in, out, n,
             [&](Lanes x) { return filterkernel::analogSample<Highpass, Stages>(st, x, b0, a1, a2); });
  for (int k = 0; k < kFilterLanes; ++k) {
    for (int s = 0; s < 4 * Stages; ++s) f[k]->state[s] = st[s][k];
  }
}

void FilterLanes::runAllpass(Filter* const* f, const float* const* in, float* const* out, int32_t n) {
  const Lanes a = gather(f, [](const Filter& x) { return x.coefficient; });
  Lanes y1 = gather(f, [](const Filter& x) { return x.state[0]; });
  Lanes previous = gather(f, [](const Filter& x) { return x.previousInput; });
  runSamples(in, out, n, [&](Lanes x) { return filterkernel::allpassSample(y1, previous, x, a); });
  for (int k = 0; k < kFilterLanes; ++k) {
    f[k]->state[0] = y1[k];
    f[k]->previousInput = previous[k];
  }
}

void FilterLanes::runGroup(int32_t typeId, Filter* const* f, const float* const* in, float* const* out,
                           int32_t n) {
  switch (typeId) {
    case 1: return runStateVariable<1, kLow>(f, in, out, n);
    case 2: return runStateVariable<2, kLow>(f, in, out, n);
    case 9: return runStateVariable<3, kLow>(f, in, out, n);
    case 3: return runStateVariable<1, kHigh>(f, in, out, n);
    case 4: return runStateVariable<2, kHigh>(f, in, out, n);
    case 10: return runStateVariable<3, kHigh>(f, in, out, n);
    case 5: return runStateVariable<1, kBand>(f, in, out, n);
    case 6: return runStateVariable<2, kBand>(f, in, out, n);
    case 11: return runStateVariable<3, kBand>(f, in, out, n);
    case 7: return runStateVariable<1, kNotch>(f, in, out, n);
    case 8: return runStateVariable<2, kNotch>(f, in, out, n);
    case 12: return runStateVariable<3, kNotch>(f, in, out, n);
    case 13: return runAnalog<false, 1>(f, in, out, n);
    case 14: return runAnalog<false, 2>(f, in, out, n);
    case 15: return runAnalog<false, 3>(f, in, out, n);
    case 16: return runAnalog<true, 1>(f, in, out, n);
    case 17: return runAnalog<true, 2>(f, in, out, n);
    case 18: return runAnalog<true, 3>(f, in, out, n);
    case 30: return runAllpass(f, in, out, n);
    default:
      for (int k = 0; k < kFilterLanes; ++k) f[k]->processBlock(in[k], out[k], n);
  }
}

namespace {

// Hands the items (filters or runs) to group in sets of one type id, up to kFilterLanes each,
// in the order given; types without lanes and unknown ids go to alone.
template <class Item, class TypeOf, class Group, class Alone>
void groupByType(const Item* items, int count, TypeOf typeOf, Group group, Alone alone) {
  constexpr int kIds = 31;  // type ids run 0..30
  const Item* waiting[kIds][kFilterLanes];
  int waitingCount[kIds] = {};
  for (int k = 0; k < count; ++k) {
    const int32_t id = typeOf(items[k]);
    if (id == 0) continue;  // no filter
    if (id < 0 || id >= kIds || !FilterLanes::hasLanes(id)) {
      alone(items[k]);
      continue;
    }
    waiting[id][waitingCount[id]++] = &items[k];
    if (waitingCount[id] == kFilterLanes) {
      group(id, waiting[id], kFilterLanes);
      waitingCount[id] = 0;
    }
  }
  for (int id = 0; id < kIds; ++id) {
    if (waitingCount[id] > 0) group(id, waiting[id], waitingCount[id]);
  }
}

}  // namespace

void FilterLanes::process(Filter* const* filters, const float* const* in, float* const* out, int count,
                          int32_t n) {
  if (n <= 0) return;
  groupByType(
      filters, count, [](Filter* f) { return f ? f->typeId() : 0; },
      [&](int32_t id, Filter* const* const* members, int m) {
        Filter* f[kFilterLanes];
        const float* i[kFilterLanes];
        float* o[kFilterLanes];
        for (int k = 0; k < kFilterLanes; ++k) {
          const std::ptrdiff_t j = members[k < m ? k : 0] - filters;
          f[k] = filters[j];
          i[k] = in[j];
          o[k] = out[j];
        }
        if (m == 1) {
          f[0]->processBlock(i[0], o[0], n);
        } else {
          // Repeated lanes compute lane 0 again and write back the same output and state.
          runGroup(id, f, i, o, n);
        }
      },
      [&](Filter* const& f) { f->processBlock(in[&f - filters], out[&f - filters], n); });
}

void FilterLanes::process(const FilterRun* runs, int count) {
  groupByType(
      runs, count, [](const FilterRun& r) { return r.filter && r.length > 0 ? r.filter->typeId() : 0; },
      [](int32_t id, const FilterRun* const* members, int m) { runScheduled(id, members, m); },
      [](const FilterRun& r) {
        const FilterRun* one = &r;
        runScheduled(r.filter->typeId(), &one, 1);
      });
}

void FilterLanes::runScheduled(int32_t typeId, const FilterRun* const* runs, int count) {
  int next[kFilterLanes] = {};  // each run's next update
  int32_t end = 0;
  for (int k = 0; k < count; ++k) end = runs[k]->length > end ? runs[k]->length : end;
  for (int32_t at = 0; at < end;) {
    Filter* f[kFilterLanes] = {};
    const float* i[kFilterLanes] = {};
    float* o[kFilterLanes] = {};
    int active = 0;
    int32_t stop = end;
    for (int k = 0; k < count; ++k) {
      const FilterRun& r = *runs[k];
      if (at >= r.length) continue;
      for (; next[k] < r.updateCount && r.updates[next[k]].sample <= at; ++next[k]) {
        r.filter->setCutoffAndResonance(r.updates[next[k]].cutoff, r.updates[next[k]].resonance);
        r.filter->flushDenormals();
      }
      if (r.length < stop) stop = r.length;
      if (next[k] < r.updateCount && r.updates[next[k]].sample < stop) stop = r.updates[next[k]].sample;
      f[active] = r.filter;
      i[active] = r.in + at;
      o[active] = r.out + at;
      ++active;
    }
    if (active == 1 || !hasLanes(typeId)) {
      for (int k = 0; k < active; ++k) f[k]->processBlock(i[k], o[k], stop - at);
    } else {
      for (int k = active; k < kFilterLanes; ++k) {
        f[k] = f[0];
        i[k] = i[0];
        o[k] = o[0];
      }
      runGroup(typeId, f, i, o, stop - at);
    }
    at = stop;
  }
}

}  // namespace morvo
