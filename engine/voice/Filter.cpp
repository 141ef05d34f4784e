/*
 * Builds shared lookup tables for each sample rate and the filter kinds that the menu table lists.
 * These are state-variable low, high, band and notch filters in one to three stages, analog low
 * and high passes in one to three stages, a comb on a 30 ms delay line, and an allpass.
 * initFilterTables hands out one table set per rate, and every filter reads it through its tables
 * pointer. buildFilter maps a type id to its concrete class, and two makers use it: createFilter
 * allocates on the heap, while FilterSlot constructs in fixed storage and lends the comb a line
 * reserved earlier. Setters turn 0..1 cutoff and resonance into coefficients, which process and
 * processBlock feed to the shared kernels.
 */
#include "engine/voice/Filter.h"

#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <new>

#include "engine/dsp/Denormal.h"
#include "engine/voice/FilterKernels.h"

namespace morvo {

// Menu order is not id order; for example, id 9 (Lowpass -36dB/Oct) sits at menu index 3. The
// trailing -1 entry ends every scan.
const FilterTypeInfo filterTypeTable[kFilterTypeCount + 1] = {
    {0, "Off"},
    {1, "Lowpass -12dB/Oct"},
    {2, "Lowpass -24dB/Oct"},
    {9, "Lowpass -36dB/Oct"},
    {13, "Analog Lowpass 1"},
    {14, "Analog Lowpass 2"},
    {15, "Analog Lowpass 3"},
    {3, "Hipass -12dB/Oct"},
    {4, "Hipass -24dB/Oct"},
    {10, "Hipass -36dB/Oct"},
    {16, "Analog Highpass 1"},
    {17, "Analog Highpass 2"},
    {18, "Analog Highpass 3"},
    {5, "Bandpass -12dB/Oct"},
    {6, "Bandpass -24dB/Oct"},
    {11, "Bandpass -36dB/Oct"},
    {7, "Notch -12dB/Oct"},
    {8, "Notch -24dB/Oct"},
    {12, "Notch -36dB/Oct"},
    {20, "Comb Filter"},
    {30, "Allpass Filter"},
    {-1, ""},
};

int filterMenuIndex(int32_t typeId) {
  // Linear scan that returns the menu position, or -1 for an id not listed, so filterName gives ""
  // for unknown ids.
  for (int i = 0; filterTypeTable[i].id != -1; ++i) {
    if (filterTypeTable[i].id == typeId) return i;
  }
  return -1;
}

namespace {

const char* filterName(int32_t id) {
  const int i = filterMenuIndex(id);
  return i < 0 ? "" : filterTypeTable[i].name;
}

// Cutoffs and resonances come from envelopes, curves and stored patches.
float limitUnit(float v) {
  // The negated test also catches NaN, which becomes 0 along with negatives.
  if (!(v > 0.0f)) return 0.0f;
  return v < 1.0f ? v : 1.0f;
}

void buildTables(FilterTables& t, float sampleRate) {
  t.sampleRate = sampleRate;
  // The 44100 / sampleRate scaling keeps a given cutoff input at the same frequency across rates;
  // at 44.1 kHz the factor is pi * 0.125, about 0.393.
  t.svfFrequencyFactor = 3.1415927f * 44100.0f / sampleRate * 0.125f;
  const double scale = 3.1415927410125732 * 44100.0 / sampleRate;
  // Below about 21.8 kHz the top entries would pass pi/2 and fold the tangent back,
  // turning the filters unstable; hold them just short of it instead.
  const double limit = 0.4999 * 3.141592653589793;
  for (int i = 0; i < 100; ++i) {
    // Entry i stands for cutoff input 0.01 * i. At 44.1 kHz, entry 99 gives a of about 0.778 rad
    // and a tangent of about 0.984. The limit only binds when 0.2475 * 44100 / rate exceeds
    // 0.4999, that is below about 21.8 kHz.
    double a = scale * (0.01 * i + 0.0025) * 0.24937655860349128;
    if (a > limit) a = limit;
    const double tn = std::tan(a);
    t.highpassWarp[i] = static_cast<float>(tn);
    t.lowpassWarp[i] = static_cast<float>(1.0 / tn);
  }
  // warp interpolates from index 99 to 100 and reads 100 alone at the top, so entry 100 must hold
  // a value.
  t.highpassWarp[100] = t.highpassWarp[99];
  t.lowpassWarp[100] = t.lowpassWarp[99];
}

// ---- state-variable family ----

using filterkernel::kBand;
using filterkernel::kHigh;
using filterkernel::kLow;
using filterkernel::kNotch;

template <int Stages, int Output>
class StateVariableFilter final : public Filter {
 public:
  StateVariableFilter(const FilterTables& t, int32_t id) : Filter(t), id(id) {}
  int32_t typeId() const override { return id; }
  const char* name() const override { return filterName(id); }

  float process(float x) override {
    return filterkernel::svfSample<Stages, Output>(state, previousInput, x, coefficients());
  }

  // Works on local copies of the state and previous input and writes them back once, with
  // coefficients fixed for the whole block; the outputs match n calls of process.
  void processBlock(const float* in, float* out, int32_t n) override {
    const filterkernel::SvfCoefficients<float> c = coefficients();
    float st[4 * Stages];
    std::memcpy(st, state, sizeof st);
    float previous = previousInput;
    for (int32_t i = 0; i < n; ++i) out[i] = filterkernel::svfSample<Stages, Output>(st, previous, in[i], c);
    std::memcpy(state, st, sizeof st);
    previousInput = previous;
  }

 private:
  filterkernel::SvfCoefficients<float> coefficients() const {
    // The kernel gets bandLimit and its negative as a symmetric pair.
    return {coefficient, damping, shape, bandLimit, -bandLimit};
  }

  int32_t id;
};

// ---- analog family ----

template <bool Highpass, int Stages>
class AnalogFilter final : public Filter {
 public:
  AnalogFilter(const FilterTables& t, int32_t id) : Filter(t), id(id) {}
  int32_t typeId() const override { return id; }
  const char* name() const override { return filterName(id); }

  void setCutoff(float x) override {
    c = warp(x);
    updateCoefficients();
  }
  void setResonance(float r) override {
    // d runs from 1.01 at resonance 0 down to 0.08 at resonance 1.
    d = 1.01f - 0.93f * limitUnit(r);
    updateCoefficients();
  }
  void setCutoffAndResonance(float x, float r) override {
    c = warp(x);
    d = 1.01f - 0.93f * limitUnit(r);
    updateCoefficients();
  }
  void flushDenormals() override {}

  float process(float x) override {
    return filterkernel::analogSample<Highpass, Stages>(state, x, resonance, coefficient, damping);
  }

  void processBlock(const float* in, float* out, int32_t n) override {
    const float b0 = resonance, a1 = coefficient, a2 = damping;
    float st[4 * Stages];
    std::memcpy(st, state, sizeof st);
    for (int32_t i = 0; i < n; ++i)
      out[i] = filterkernel::analogSample<Highpass, Stages>(st, in[i], b0, a1, a2);
    std::memcpy(state, st, sizeof st);
  }

 private:
  // Table position limited to 0..100; entry 100 is read alone, never past the end.
  float warp(float x) const {
    const float* table = Highpass ? tables->highpassWarp : tables->lowpassWarp;
    float p = 100.0f * x;
    if (!(p > 0.0f)) p = 0.0f;
    if (p >= 100.0f) return table[100];
    const int i = static_cast<int>(p);
    return table[i] + (table[i + 1] - table[i]) * (p - static_cast<float>(i));
  }
  void updateCoefficients() {
    // Reuses the base fields under other roles: resonance holds the gain 1 / (dc + c² + 1). For
    // example, c = 1 and d = 1.01 give a coefficient of 0, damping of 0.99 and resonance of about
    // 0.332.
    c2 = c * c;
    coefficient = 2.0f - 2.0f * c2;
    damping = c2 + 1.0f - d * c;
    resonance = 1.0f / (d * c + c2 + 1.0f);
  }

  int32_t id;
  float c = 0.0f;
  float d = 0.0f;
  float c2 = 0.0f;
};

// ---- comb ----

int32_t combLength(const FilterTables& t) {
  // 30 ms; computed in double so 44.1 kHz gives 1323 samples.
  double n = std::trunc(0.03 * static_cast<double>(t.sampleRate));
  // NaN and rates under 67 Hz fall back to 2 samples; the result is capped at kMaxCombLength. 48
  // kHz gives 1440.
  if (!(n >= 2.0)) n = 2.0;
  if (n > kMaxCombLength) n = kMaxCombLength;
  return static_cast<int32_t>(n);
}

class CombFilter final : public Filter {
 public:
  // Uses external when it holds capacity >= the line's length; otherwise owns a new line
  // (line() is then null when memory ran out).
  CombFilter(const FilterTables& t, float* external, int32_t capacity) : Filter(t), length(combLength(t)) {
    // A borrowed line is zeroed over the length in use so that samples left by an earlier filter
    // are not heard. The owned line is value-initialised.
    if (external != nullptr && capacity >= length) {
      line = external;
      std::memset(line, 0, sizeof(float) * static_cast<std::size_t>(length));
    } else {
      owned.reset(new (std::nothrow) float[static_cast<std::size_t>(length)]());
      line = owned.get();
    }
  }
  bool hasLine() const { return line != nullptr; }
  int32_t typeId() const override { return 20; }
  const char* name() const override { return filterName(20); }

  // Feedback stays at or below 0.995.
  void setResonance(float r) override { resonance = 0.995f * limitUnit(r); }
  void setCutoff(float x) override {
    // coefficient is the delay in samples: cutoff 1 gives 1, and cutoff 0 with length 1323 gives
    // 1322 * 0.99 + 1 = 1309.78, so the delay stays under length - 1.
    coefficient = static_cast<float>(length - 1) * (1.0f - limitUnit(x)) * 0.99f + 1.0f;
  }
  void setCutoffAndResonance(float x, float r) override {
    setCutoff(x);
    setResonance(r);
  }
  void reset() override {
    Filter::reset();
    std::memset(line, 0, sizeof(float) * static_cast<std::size_t>(length));
  }
  // Alternates the sign of the tiny bias that each write adds to the line between flushes.
  void flushDenormals() override { offset = -offset; }

  float process(float x) override {
    float y;
    processBlock(&x, &y, 1);
    return y;
  }

  void processBlock(const float* in, float* out, int32_t n) override {
    float* const l = line;
    const int32_t size = length;
    const float delay = coefficient, feedback = resonance, bias = offset;
    int32_t w = writePosition;
    for (int32_t k = 0; k < n; ++k) {
      // delay stays in 1..length-1 (limited cutoff), so each index needs one wrap.
      const float x = in[k];
      // The read point trails the write position by delay. For example, w = 0 and delay 1.5 give p
      // = -1.5, so i = size - 2, j = size - 1 and f = 0.5.
      const float p = static_cast<float>(w) - delay;
      const float fl = std::floor(p);
      const float f = p - fl;
      int32_t i = static_cast<int32_t>(fl);
      if (i < 0) i += size;
      int32_t j = i + 1;
      if (j >= size) j -= size;
      const float v = l[i] + f * (l[j] - l[i]);
      // The line stores feedback times the delayed value plus the bias and the input; the output
      // is the delayed value plus the input, with no bias.
      l[w] = v * feedback + bias + x;
      if (++w == size) w = 0;
      out[k] = v + x;
    }
    writePosition = w;
  }

 private:
  float* line = nullptr;
  std::unique_ptr<float[]> owned;
  int32_t length = 0;
  int32_t writePosition = 0;
  float offset = 1e-24f;
};

// ---- allpass ----

class AllpassFilter final : public Filter {
 public:
  explicit AllpassFilter(const FilterTables& t) : Filter(t) {}
  int32_t typeId() const override { return 30; }
  const char* name() const override { return filterName(30); }
  // Maps cutoff 0..1 to a coefficient of -1..0; resonance has no effect on this type.
  void setCutoff(float x) override { coefficient = limitUnit(x) - 1.0f; }
  void setResonance(float) override {}
  void setCutoffAndResonance(float x, float r) override {
    setCutoff(x);
    setResonance(r);
  }
  float process(float x) override {
    return filterkernel::allpassSample(state[0], previousInput, x, coefficient);
  }
  void processBlock(const float* in, float* out, int32_t n) override {
    const float a = coefficient;
    float y1 = state[0], previous = previousInput;
    for (int32_t i = 0; i < n; ++i) out[i] = filterkernel::allpassSample(y1, previous, in[i], a);
    state[0] = y1;
    previousInput = previous;
  }
};

}  // namespace

const FilterTables& initFilterTables(float sampleRate) {
  // Rates that are not positive, NaN or infinite use 44100. Sets are matched by exact float
  // equality, so each distinct rate is built once and kept for the program's life. The list keeps
  // returned references valid as more sets are added.
  if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate)) sampleRate = 44100.0f;
  static std::mutex mutex;
  static std::list<FilterTables> sets;  // stable addresses; never freed while filters may use them
  std::lock_guard<std::mutex> lock(mutex);
  for (const FilterTables& t : sets) {
    if (t.sampleRate == sampleRate) return t;
  }
  FilterTables& t = sets.emplace_back();
  // The set is built under the lock, so no other caller can find it half-filled.
  buildTables(t, sampleRate);
  return t;
}

namespace {

float svfFrequency(float x, float factor) {
  const float f = 2.0f * std::sin((0.999f * limitUnit(x) + 0.001f) * factor);
  if (f > 0.5f) return 0.5f;
  return f > 0.0f ? f : 0.0f;
}

// q = min(2(1 - r^0.25), 2/F - F/2, 2), given its first term
float svfDamping(float q, float f) {
  // The F > 0 guard avoids dividing by zero. With resonance 0 and F = 0.5, q = 2 and the limit is
  // 3.75, so the result is 2; resonance 1 gives 0.
  if (f > 0.0f) {
    const float limit = 2.0f / f - f / 2.0f;
    if (limit < q) q = limit;
  }
  return q > 2.0f ? 2.0f : q;
}

}  // namespace

void Filter::setCutoff(float x) {
  // The negated equality also recomputes every time for NaN. Damping is refreshed regardless,
  // since it depends on the new coefficient.
  if (!(x == cutoffInput)) {
    cutoffInput = x;
    coefficient = svfFrequency(x, tables->svfFrequencyFactor);
  }
  damping = svfDamping(resonanceDamping, coefficient);
}

void Filter::setResonance(float r) {
  resonance = limitUnit(r);
  // pow and sqrt run only when the limited resonance changes. Resonance 0 gives a shape of 0.2 and
  // a bandLimit of sqrt(10), about 3.16; resonance 1 gives 0.3 and about 2.58.
  if (resonance != shapedResonance) {
    shapedResonance = resonance;
    resonanceDamping = 2.0f * (1.0f - std::pow(resonance, 0.25f));
    shape = (resonance + 2.0f) * 0.1f;
    bandLimit = std::sqrt(2.0f / shape);
  }
  damping = svfDamping(resonanceDamping, coefficient);
}

void Filter::setCutoffAndResonance(float x, float r) {
  if (!(x == cutoffInput)) {
    cutoffInput = x;
    coefficient = svfFrequency(x, tables->svfFrequencyFactor);
  }
  // setResonance computes damping from the coefficient just set, so damping is computed once, not
  // twice.
  setResonance(r);
}

void Filter::processBlock(const float* in, float* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = process(in[i]);
}

void Filter::reset() {
  for (float& s : state) s = 0.0f;
}

void Filter::flushDenormals() {
  for (float& s : state) flushDenormal(s);
}

namespace {

// Builds the filter of typeId with make(type tag); one list of ids for both factories.
template <class Make>
Filter* buildFilter(int32_t typeId, const FilterTables& t, Make&& make) {
  // Ids match filterTypeTable. Id 0 ("Off") and unlisted ids give null. The comb goes through
  // make.comb because it needs a delay line.
  switch (typeId) {
    case 1: return make.template operator()<StateVariableFilter<1, kLow>>(t, typeId);
    case 2: return make.template operator()<StateVariableFilter<2, kLow>>(t, typeId);
    case 9: return make.template operator()<StateVariableFilter<3, kLow>>(t, typeId);
    case 3: return make.template operator()<StateVariableFilter<1, kHigh>>(t, typeId);
    case 4: return make.template operator()<StateVariableFilter<2, kHigh>>(t, typeId);
    case 10: return make.template operator()<StateVariableFilter<3, kHigh>>(t, typeId);
    case 5: return make.template operator()<StateVariableFilter<1, kBand>>(t, typeId);
    case 6: return make.template operator()<StateVariableFilter<2, kBand>>(t, typeId);
    case 11: return make.template operator()<StateVariableFilter<3, kBand>>(t, typeId);
    case 7: return make.template operator()<StateVariableFilter<1, kNotch>>(t, typeId);
    case 8: return make.template operator()<StateVariableFilter<2, kNotch>>(t, typeId);
    case 12: return make.template operator()<StateVariableFilter<3, kNotch>>(t, typeId);
    case 13: return make.template operator()<AnalogFilter<false, 1>>(t, typeId);
    case 14: return make.template operator()<AnalogFilter<false, 2>>(t, typeId);
    case 15: return make.template operator()<AnalogFilter<false, 3>>(t, typeId);
    case 16: return make.template operator()<AnalogFilter<true, 1>>(t, typeId);
    case 17: return make.template operator()<AnalogFilter<true, 2>>(t, typeId);
    case 18: return make.template operator()<AnalogFilter<true, 3>>(t, typeId);
    case 20: return make.comb(t);
    case 30: return make.template operator()<AllpassFilter>(t);
    default: return nullptr;
  }
}

struct HeapMaker {
  template <class T, class... A>
  Filter* operator()(A&&... args) const {
    return new (std::nothrow) T(std::forward<A>(args)...);
  }
  Filter* comb(const FilterTables& t) const {
    // A comb whose line could not be allocated is deleted, so callers see a single null for every
    // failure.
    auto* f = new (std::nothrow) CombFilter(t, nullptr, 0);
    if (f != nullptr && !f->hasLine()) {
      delete f;
      return nullptr;
    }
    return f;
  }
};

struct InPlaceMaker {
  void* storage;
  float* line;
  int32_t capacity;
  template <class T, class... A>
  Filter* operator()(A&&... args) const {
    // Checks at compile time that each type built here fits the slot's storage and alignment.
    static_assert(sizeof(T) <= kFilterSlotSize && alignof(T) <= alignof(std::max_align_t));
    return new (storage) T(std::forward<A>(args)...);
  }
  Filter* comb(const FilterTables& t) const {
    static_assert(sizeof(CombFilter) <= kFilterSlotSize);
    // Without a line from reserve that is at least combLength long, returns null rather than
    // allocating.
    if (line == nullptr || capacity < combLength(t)) return nullptr;  // never allocate here
    return new (storage) CombFilter(t, line, capacity);
  }
};

}  // namespace

std::unique_ptr<Filter> createFilter(int32_t typeId, const FilterTables& t) {
  return std::unique_ptr<Filter>(buildFilter(typeId, t, HeapMaker{}));
}

FilterSlot::FilterSlot() = default;

FilterSlot::~FilterSlot() { clear(); }

bool FilterSlot::reserve(const FilterTables& tables) {
  const int32_t needed = combLength(tables);
  // The line only grows. After a failed allocation the capacity is 0, the slot is empty and the
  // result is false.
  if (needed <= combCapacity) return true;
  clear();  // a comb in the slot would keep pointing at the old line
  combLine.reset(new (std::nothrow) float[static_cast<std::size_t>(needed)]());
  combCapacity = combLine ? needed : 0;
  return combLine != nullptr;
}

Filter* FilterSlot::create(int32_t typeId, const FilterTables& tables) {
  // The old filter is destroyed first. When buildFilter gives null (id 0, an unknown id, or a comb
  // without a large enough line), the slot is left empty.
  clear();
  filter = buildFilter(typeId, tables, InPlaceMaker{storage, combLine.get(), combCapacity});
  return filter;
}

void FilterSlot::clear() {
  if (filter != nullptr) {
    // Filters here were built with placement new into storage, so only the destructor runs; there
    // is no delete.
    filter->~Filter();
    filter = nullptr;
  }
}

}  // namespace morvo
