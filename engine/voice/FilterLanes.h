#pragma once
// Several voices' filters run side by side in vector lanes, one lane per filter. The
// recursive filters are bound by the latency of their feedback chain, so four (SSE2, the
// x86-64 baseline) or eight (AVX, where the processor has it) independent filters in one
// vector cost little more than one, and two such vectors interleaved little more again. Each lane performs
// its filter's own single-precision operations in the filter's order: outputs and states come out bit for bit
// as the filter's processBlock leaves them. Without SSE2 the same kernels run on plain arrays of four.
//
// Threads: the audio thread, under the engine lock that guards the voices owning the
// filters (limitWidth: any thread). Allocates nothing; takes no lock.
#include <cstdint>

#include "engine/voice/Filter.h"

namespace morvo {

namespace filterlanes {
struct LaneBlock;
}

// Most filters run side by side: two vectors of eight.
inline constexpr int kMaxFilterLanes = 16;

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
  // Filters one vector holds here: 8 with AVX, otherwise 4.
  static int width();
  // Holds the width at 4 (lanes 4) or lets it be 8 again where the processor has AVX; for
  // tests and benchmarks that compare the two.
  static void limitWidth(int lanes);

  // True when filters of this type share vectors; the others (the comb filter, whose reads
  // land at a different place of each line) always run one by one through processBlock.
  static bool hasLanes(int32_t typeId);

  // Runs count filters, each over the same n samples: filters[k] reads in[k] and writes
  // out[k] (out[k] may be in[k]; no other two buffers may overlap; null filters are
  // skipped). Filters of one type id are grouped up to two vectors at a time in the order given; what
  // is left alone runs through processBlock. Every output and every state ends exactly as
  // filters[k]->processBlock(in[k], out[k], n) would leave it, so a filter may move between
  // lanes and processBlock at any run boundary. Coefficients must not change inside the run:
  // the caller ends a run wherever any filter's control period updates them.
  static void process(Filter* const* filters, const float* const* in, float* const* out, int count,
                      int32_t n);

  // Runs count filter runs of any types and lengths (null filters skipped; no two runs share a
  // filter or overlapping buffers, except a run's own in and out). Filters of one type share
  // vectors, up to two at a time, in the order given; a group runs in pieces between its
  // members' updates and ends, each update applied to its filter alone at its sample. Outputs
  // and states end exactly as processBlock over the same pieces with the updates between.
  static void process(const FilterRun* runs, int count);

  // Adds a voice's filter outputs a and b and its direct signal into the sums over n samples:
  // sum += a * g0 + b * g1 + direct, left and right, with AVX where the processor has it.
  static void mixVoice(const float* a, const float* b, const float* direct, float gl0, float gl1, float gr0,
                       float gr1, float* sumLeft, float* sumRight, int32_t n);

 private:
  // Updates that fall inside one piece of a scheduled group, for the kernel to apply.
  static constexpr int kLaneUpdateEvents = 8;
  static constexpr int kMaxUpdateEvents = kMaxFilterLanes * kLaneUpdateEvents;
  struct Updates {
    struct Event {
      int lane, first, end;  // the run's updates first..end-1, applied at one sample
      float coefficient, damping, shape, bandLimit, resonance;
    };
    const FilterRun* const* runs;
    int states;
    Event event[kMaxUpdateEvents];
  };

  // Up to two vectors of runs of one type, in pieces between their ends; each update is applied
  // to its lane alone at its sample.
  static void runScheduled(int32_t typeId, const FilterRun* const* runs, int count);
  // One update event of an Updates (the context) on its lane of b: its coefficients and the
  // filter's denormal flush.
  static void applyUpdate(void* context, int event, filterlanes::LaneBlock& b);
  // count (2..two vectors) filters of one type side by side over n samples.
  static void runGroup(int32_t typeId, Filter* const* filters, const float* const* in, float* const* out,
                       int count, int32_t n);
  // Lane k of a block from a filter's fields and state values (or its state values alone), and
  // the state back.
  static void loadLane(filterlanes::LaneBlock& b, int k, const Filter& x, int states);
  static void loadState(filterlanes::LaneBlock& b, int k, const Filter& x, int states);
  static void storeLane(const filterlanes::LaneBlock& b, int k, Filter& x, int states);
};

}  // namespace morvo
