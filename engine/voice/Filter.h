#pragma once
// The voice filters: 20 types in four families (oversampled nonlinear state-variable,
// bilinear "analog" biquads, comb, first-order allpass), made by type id.
//
// Threads: a filter belongs to one voice and is used under the engine lock.
// `initFilterTables` may be called from any thread (it takes a private mutex and
// never runs on the audio path); the tables it returns are immutable and live for
// the whole process, so filters made at one rate never see another instance's rate.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace morvo {

inline constexpr int kFilterTypeCount = 21;  // 20 types and "Off"
inline constexpr int kFilterWarpSize = 101;
// Longest comb line in samples (30 ms at a rate far above any real one).
inline constexpr int32_t kMaxCombLength = 1 << 22;
// Bytes a FilterSlot holds, enough for every filter type.
inline constexpr std::size_t kFilterSlotSize = 192;

struct FilterTypeInfo {
  int32_t id;
  const char* name;
};
// Menu order, ending with {-1, ""}.
extern const FilterTypeInfo filterTypeTable[kFilterTypeCount + 1];

// Position of typeId in filterTypeTable, -1 when it is not there.
int filterMenuIndex(int32_t typeId);

// Values that depend on the sample rate, shared by every filter made at that rate.
struct FilterTables {
  float sampleRate;          // the rate they were built for (the comb sizes its line from it)
  float svfFrequencyFactor;  // K = pi * 44100 / sampleRate * 0.125
  float lowpassWarp[kFilterWarpSize];
  float highpassWarp[kFilterWarpSize];
};

// The tables for sampleRate, built on first use and kept for the process. A rate that
// is not finite and positive gives the 44100 Hz tables.
const FilterTables& initFilterTables(float sampleRate);

class Filter {
 public:
  virtual ~Filter() = default;
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  virtual int32_t typeId() const = 0;
  virtual const char* name() const = 0;
  // Cutoff and resonance are limited to 0..1 (NaN counts as 0).
  virtual void setResonance(float r);
  virtual void setCutoff(float x);
  virtual void setCutoffAndResonance(float x, float r);
  virtual void reset();
  virtual float process(float x) = 0;
  // n samples in order with the arithmetic of n calls of process(); out may be in.
  virtual void processBlock(const float* in, float* out, int32_t n);
  // Once per control period.
  virtual void flushDenormals();

  float getSmoothingFactor() const { return smoothingFactor; }

 protected:
  explicit Filter(const FilterTables& t) : tables(&t) {}
  // Runs filters side by side on their own state and coefficients.
  friend class FilterLanes;

  const FilterTables* tables;
  float resonance = 0.0f;
  float coefficient = 0.0f;
  float damping = 0.0f;
  float shape = 0.0f;
  float state[12] = {};
  float previousInput = 0.0f;
  float smoothingFactor = 0.95f;
  float bandLimit = 3.0e38f;  // state-variable: stability edge of the cubic limiter

 private:
  // State-variable: what a cutoff and a resonance gave last time, so that a control period that
  // sets them again skips the sine, the power and the root. The damping's resonance term
  // 2 (1 - resonance^0.25) always belongs to resonance; shape and bandLimit belong to
  // shapedResonance (none yet: they keep their first values until a resonance is set).
  float cutoffInput = std::numeric_limits<float>::quiet_NaN();  // equal to no cutoff
  float resonanceDamping = 2.0f;
  float shapedResonance = -1.0f;
};

// A new filter of that type for the tables' rate; null for 0 ("Off"), an id outside
// the table, or when memory runs out.
std::unique_ptr<Filter> createFilter(int32_t typeId, const FilterTables& tables);

// Storage for one voice filter, so that note-on builds filters without allocating: the
// filter is constructed in place, the comb filter's line comes from reserve().
class FilterSlot {
 public:
  FilterSlot();
  ~FilterSlot();
  FilterSlot(const FilterSlot&) = delete;
  FilterSlot& operator=(const FilterSlot&) = delete;

  // Makes room for a comb filter at the tables' rate. Allocates: call it when the sample
  // rate is set, never on the audio path. Clears the slot when the line must grow.
  bool reserve(const FilterTables& tables);
  // Replaces the slot's filter by a new one of that type (as createFilter, but in place and
  // allocation-free). Null for "Off", an id outside the table, or a comb filter whose line
  // was not reserved for the tables' rate.
  Filter* create(int32_t typeId, const FilterTables& tables);
  // Destroys the slot's filter, if any.
  void clear();
  Filter* get() const { return filter; }

 private:
  alignas(std::max_align_t) unsigned char storage[kFilterSlotSize];
  Filter* filter = nullptr;
  std::unique_ptr<float[]> combLine;
  int32_t combCapacity = 0;
};

}  // namespace morvo
