#include "engine/voice/FilterLanes.h"

#include <atomic>
#include <cstddef>

#include "engine/simd/LanesSse2.h"
#include "engine/voice/FilterLaneKernels.h"

namespace morvo {

namespace {

// Four lanes: SSE2, or plain arrays without it.
using Lanes = simd::F32x4;

bool avxUsable() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return filterlanes::avxLanesBuilt && __builtin_cpu_supports("avx");
#else
  return false;
#endif
}

// State values a type with lanes uses: four per stage, the allpass one.
int stateCount(int32_t typeId) {
  switch (typeId) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 14:
    case 17: return 8;
    case 9:
    case 10:
    case 11:
    case 12:
    case 15:
    case 18: return 12;
    case 30: return 1;
    default: return 4;
  }
}

// Decided once, at load time, so that the audio path reads a plain value.
const bool avxLanes = avxUsable();
std::atomic<int> widthLimit{kMaxFilterLanes};

}  // namespace

int FilterLanes::width() { return avxLanes && widthLimit.load(std::memory_order_relaxed) >= 8 ? 8 : 4; }

void FilterLanes::limitWidth(int lanes) { widthLimit.store(lanes, std::memory_order_relaxed); }

namespace {
struct BaselineBuild {};
}  // namespace

void FilterLanes::mixVoice(const float* a, const float* b, const float* direct, float gl0, float gl1,
                           float gr0, float gr1, float* sumLeft, float* sumRight, int32_t n) {
  if (avxLanes)
    filterlanes::mixVoiceAvx(a, b, direct, gl0, gl1, gr0, gr1, sumLeft, sumRight, n);
  else
    filterkernel::mixVoice<BaselineBuild>(a, b, direct, gl0, gl1, gr0, gr1, sumLeft, sumRight, n);
}

bool FilterLanes::hasLanes(int32_t typeId) { return (typeId >= 1 && typeId <= 18) || typeId == 30; }

void FilterLanes::loadLane(filterlanes::LaneBlock& b, int k, const Filter& x, int states) {
  b.coefficient[k] = x.coefficient;
  b.damping[k] = x.damping;
  b.shape[k] = x.shape;
  b.bandLimit[k] = x.bandLimit;
  b.negBandLimit[k] = -x.bandLimit;
  b.resonance[k] = x.resonance;
  loadState(b, k, x, states);
}

void FilterLanes::loadState(filterlanes::LaneBlock& b, int k, const Filter& x, int states) {
  b.previous[k] = x.previousInput;
  for (int s = 0; s < states; ++s) b.state[s][k] = x.state[s];
}

void FilterLanes::storeLane(const filterlanes::LaneBlock& b, int k, Filter& x, int states) {
  x.previousInput = b.previous[k];
  for (int s = 0; s < states; ++s) x.state[s] = b.state[s][k];
}

namespace {

// Vectors of four (SSE2) or eight (AVX), one or two side by side: the lanes for count filters.
int lanesFor(int count) {
  if (count <= 4) return 4;
  return count <= 8 ? 8 : 16;
}

bool runLanes(int lanes, int32_t typeId, filterlanes::LaneBlock& b, int32_t n,
              const filterlanes::Schedule& s = {}) {
  if (lanes == 4) return filterlanes::runBlock<Lanes>(typeId, b, n, s);
  if (lanes == 8 && FilterLanes::width() < 8)
    return filterlanes::runBlock<filterlanes::Twin<Lanes>>(typeId, b, n, s);
  return filterlanes::runBlockAvx(lanes, typeId, b, n, s);
}

// Filters of a type that run side by side: two vectors, where the second one fills the time the
// first one's feedback chain leaves idle. The analog biquads leave little, and sixteen of their
// states outgrow the AVX registers: they run eight at a time there.
int groupSize(int32_t typeId) {
  const int width = FilterLanes::width();
  return width == 8 && typeId >= 13 && typeId <= 18 ? 8 : 2 * width;
}

}  // namespace

void FilterLanes::runGroup(int32_t typeId, Filter* const* f, const float* const* in, float* const* out,
                           int count, int32_t n) {
  const int lanes = lanesFor(count);
  const int states = stateCount(typeId);
  filterlanes::LaneBlock b;
  for (int k = 0; k < lanes; ++k) {
    // Unused lanes repeat lane 0: they compute it again and write the same values back.
    const int j = k < count ? k : 0;
    loadLane(b, k, *f[j], states);
    b.in[k] = in[j];
    b.out[k] = out[j];
  }
  if (!runLanes(lanes, typeId, b, n)) {
    for (int k = 0; k < count; ++k) f[k]->processBlock(in[k], out[k], n);
    return;
  }
  for (int k = 0; k < count; ++k) storeLane(b, k, *f[k], states);
}

namespace {

// Hands the items (filters or runs) to group in sets of one type id, up to groupSize each, in
// the order given; types without lanes and unknown ids go to alone.
template <class Item, class TypeOf, class Group, class Alone>
void groupByType(const Item* items, int count, TypeOf typeOf, Group group, Alone alone) {
  constexpr int kIds = 31;  // type ids run 0..30
  const Item* waiting[kIds][kMaxFilterLanes];
  int waitingCount[kIds] = {};
  for (int k = 0; k < count; ++k) {
    const int32_t id = typeOf(items[k]);
    if (id == 0) continue;  // no filter
    if (id < 0 || id >= kIds || !FilterLanes::hasLanes(id)) {
      alone(items[k]);
      continue;
    }
    waiting[id][waitingCount[id]++] = &items[k];
    if (waitingCount[id] == groupSize(id)) {
      group(id, waiting[id], waitingCount[id]);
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
        Filter* f[kMaxFilterLanes];
        const float* i[kMaxFilterLanes];
        float* o[kMaxFilterLanes];
        for (int k = 0; k < m; ++k) {
          const std::ptrdiff_t j = members[k] - filters;
          f[k] = filters[j];
          i[k] = in[j];
          o[k] = out[j];
        }
        if (m == 1)
          f[0]->processBlock(i[0], o[0], n);
        else
          runGroup(id, f, i, o, m, n);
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
  int next[kMaxFilterLanes] = {};  // each run's next update
  int32_t end = 0;
  for (int k = 0; k < count; ++k) end = runs[k]->length > end ? runs[k]->length : end;
  if (count == 1 || !hasLanes(typeId)) {
    for (int k = 0; k < count; ++k) {
      const FilterRun& r = *runs[k];
      int32_t at = 0;
      for (; next[k] < r.updateCount && r.updates[next[k]].sample < r.length; ++next[k]) {
        const FilterUpdate& u = r.updates[next[k]];
        r.filter->processBlock(r.in + at, r.out + at, u.sample - at);
        at = u.sample;
        r.filter->setCutoffAndResonance(u.cutoff, u.resonance);
        r.filter->flushDenormals();
      }
      r.filter->processBlock(r.in + at, r.out + at, r.length - at);
    }
    return;
  }

  // The block stays loaded over the whole run; a lane goes back to its filter only for an
  // update's denormal flush and at its end. The kernel applies each update at its sample, so the
  // group runs in pieces only where a run ends (or too many updates fall into one piece). Lanes
  // without a run (the rest of a partial group, and runs that ended) read silence and write to
  // scratch, from a zero state so that they never reach slow denormals.
  constexpr int32_t kPiece = 256;
  alignas(16) static constexpr float kSilence[kPiece] = {};
  alignas(16) float scratch[kPiece];
  const int lanes = lanesFor(count);
  const int states = stateCount(typeId);
  filterlanes::LaneBlock b;
  bool live[kMaxFilterLanes] = {};
  auto silence = [&](int k) {
    for (int s = 0; s < states; ++s) b.state[s][k] = 0.0f;
    b.previous[k] = 0.0f;
    b.in[k] = kSilence;
    b.out[k] = scratch;
  };
  for (int k = 0; k < lanes; ++k) {
    loadLane(b, k, *runs[k < count ? k : 0]->filter, states);
    live[k] = k < count;
    if (!live[k]) silence(k);
  }
  Updates u;
  u.runs = runs;
  u.states = states;
  int32_t at[kMaxUpdateEvents];  // each event's sample in its piece
  Updates::Event lane[kMaxUpdateEvents];
  int32_t laneAt[kMaxUpdateEvents];
  int place[kPiece + 1];
  for (int32_t from = 0; from < end;) {
    int32_t stop = end - from > kPiece ? from + kPiece : end;
    for (int k = 0; k < count; ++k) {
      if (!live[k]) continue;
      const FilterRun& r = *runs[k];
      if (from >= r.length) {
        storeLane(b, k, *r.filter, states);
        live[k] = false;
        silence(k);
        continue;
      }
      if (r.length < stop) stop = r.length;
    }
    // The piece's updates lane by lane (those at one sample as one). A lane with more than its
    // share ends the piece at the first it has no room for (after its first, so the piece is
    // never empty), and what others have there or later waits for the next.
    int found = 0;
    for (int k = 0; k < count; ++k) {
      if (!live[k]) continue;
      const FilterRun& r = *runs[k];
      int taken = 0;
      for (int i = next[k]; i < r.updateCount && r.updates[i].sample < stop;) {
        const int32_t sample = r.updates[i].sample > from ? r.updates[i].sample : from;
        if (taken++ == kLaneUpdateEvents) {
          stop = sample;
          break;
        }
        const int first = i;
        while (i < r.updateCount && r.updates[i].sample <= sample) ++i;
        lane[found] = {k, first, i, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        laneAt[found++] = sample - from;
      }
    }
    // Merged by sample, each lane's in its order: counted into place.
    const int32_t length = stop - from;
    for (int32_t i = 0; i <= length; ++i) place[i] = 0;
    for (int e = 0; e < found; ++e)
      if (laneAt[e] < length) ++place[laneAt[e] + 1];
    for (int32_t i = 0; i < length; ++i) place[i + 1] += place[i];
    const int events = place[length];
    for (int e = 0; e < found; ++e) {
      if (laneAt[e] >= length) continue;
      const int to = place[laneAt[e]]++;
      u.event[to] = lane[e];
      at[to] = laneAt[e];
    }
    // Each update's coefficients, in each lane's order, worked out before the kernel runs: they
    // depend on the update alone, and a sine or a power there would stall every lane. The filters
    // end with their last update's, as processBlock between the updates leaves them.
    for (int e = 0; e < events; ++e) {
      Updates::Event& v = u.event[e];
      const FilterRun& r = *runs[v.lane];
      for (int i = v.first; i < v.end; ++i)
        r.filter->setCutoffAndResonance(r.updates[i].cutoff, r.updates[i].resonance);
      const Filter& f = *r.filter;
      v.coefficient = f.coefficient, v.damping = f.damping, v.shape = f.shape;
      v.bandLimit = f.bandLimit, v.resonance = f.resonance;
      next[v.lane] = v.end;
    }
    for (int k = 0; k < count; ++k) {
      if (!live[k]) continue;
      b.in[k] = runs[k]->in + from;
      b.out[k] = runs[k]->out + from;
    }
    runLanes(lanes, typeId, b, length, {at, events, &FilterLanes::applyUpdate, &u});
    from = stop;
  }
  for (int k = 0; k < count; ++k) {
    if (live[k]) storeLane(b, k, *runs[k]->filter, states);
  }
}

void FilterLanes::applyUpdate(void* context, int event, filterlanes::LaneBlock& b) {
  const Updates& u = *static_cast<const Updates*>(context);
  const Updates::Event& v = u.event[event];
  const int k = v.lane;
  b.coefficient[k] = v.coefficient;
  b.damping[k] = v.damping;
  b.shape[k] = v.shape;
  b.bandLimit[k] = v.bandLimit;
  b.negBandLimit[k] = -v.bandLimit;
  b.resonance[k] = v.resonance;
  Filter& f = *u.runs[k]->filter;
  storeLane(b, k, f, u.states);
  f.flushDenormals();  // once or as often as updates fell here: the same
  loadState(b, k, f, u.states);
}

}  // namespace morvo
