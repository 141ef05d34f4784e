#pragma once
// Several voices' filters run side by side in vector lanes, one lane per filter. The
// recursive filters are bound by the latency of their feedback chain, so four independent
// filters in one vector cost little more than one. Each lane performs its filter's own
// single-precision operations in the filter's order: outputs and states come out bit for
// bit as the filter's processBlock leaves them.
//
// Threads: the audio thread, under the engine lock that guards the voices owning the
// filters. Allocates nothing; takes no lock.
#include <cstdint>

#include "engine/voice/Filter.h"

namespace morvo {

// Filters one vector holds (SSE2, the x86-64 baseline; elsewhere a plain array of four).
inline constexpr int kFilterLanes = 4;

// New coefficients for a filter before the given sample of a run: what a voice's control
// period gives it (setCutoffAndResonance, then flushDenormals).
struct FilterUpdate {
  int32_t sample;
  float cutoff;
  float resonance;
};

// One filter's part of a run: length samples from in to out (out may be in), with the
// control periods that fall inside, by ascending sample below length.
struct FilterRun {
  Filter* filter;
  const float* in;
  float* out;
  int32_t length;
  const FilterUpdate* updates;
  int updateCount;
};

class FilterLanes {
 public:
  // True when filters of this type share vectors; the others (the comb filter, whose reads
  // land at a different place of each line) always run one by one through processBlock.
  static bool hasLanes(int32_t typeId);

  // Runs count filters, each over the same n samples: filters[k] reads in[k] and writes
  // out[k] (out[k] may be in[k]; no other two buffers may overlap; null filters are
  // skipped). Filters of one type id are grouped kFilterLanes at a time in the order
  // given; what is left alone runs through processBlock. Every output and every state
  // ends exactly as filters[k]->processBlock(in[k], out[k], n) would leave it, so a filter
  // may move between lanes and processBlock at any run boundary. Coefficients must not
  // change inside the run: the caller ends a run wherever any filter's control period
  // updates them.
  static void process(Filter* const* filters, const float* const* in, float* const* out, int count,
                      int32_t n);

  // Runs count filter runs of any types and lengths (null filters skipped; no two runs share a
  // filter or overlapping buffers, except a run's own in and out). Filters of one type share
  // vectors kFilterLanes at a time in the order given; a group runs in pieces between its
  // members' updates and ends, each update applied to its filter alone at its sample. Outputs
  // and states end exactly as processBlock over the same pieces with the updates between.
  static void process(const FilterRun* runs, int count);

 private:
  // Up to kFilterLanes runs of one type, in pieces between their updates and ends.
  static void runScheduled(int32_t typeId, const FilterRun* const* runs, int count);
  // One vector of lanes; the unused lanes of a partial group repeat lane 0.
  static void runGroup(int32_t typeId, Filter* const* filters, const float* const* in, float* const* out,
                       int32_t n);
  template <int Stages, int Output>
  static void runStateVariable(Filter* const* f, const float* const* in, float* const* out, int32_t n);
  template <bool Highpass, int Stages>
  static void runAnalog(Filter* const* f, const float* const* in, float* const* out, int32_t n);
  static void runAllpass(Filter* const* f, const float* const* in, float* const* out, int32_t n);
};

}  // namespace morvo
