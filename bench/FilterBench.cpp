// ns per sample of every filter type, run as a voice runs it: coefficients and the denormal
// flush once per 64-sample control period, one process call per sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/voice/Filter.h"

namespace {

void filterPerSample(benchmark::State& state) {
  const int32_t id = static_cast<int32_t>(state.range(0));
  const morvo::FilterTables& tables = morvo::initFilterTables(44100.0f);
  auto filter = morvo::createFilter(id, tables);
  if (!filter) {
    state.SkipWithError("no filter");
    return;
  }
  state.SetLabel(filter->name());
  std::vector<float> input(64);
  for (int i = 0; i < 64; ++i) input[i] = std::sin(i * 0.37f) * 0.8f;
  float cutoff = 0.3f, sink = 0.0f;
  for (auto _ : state) {
    cutoff = cutoff > 0.9f ? 0.3f : cutoff + 0.001f;
    filter->setCutoffAndResonance(cutoff, 0.6f);
    filter->flushDenormals();
    for (float x : input) sink += filter->process(x);
    benchmark::DoNotOptimize(sink);
  }
  // Inverted rate of samples per nanosecond: nanoseconds per sample.
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 64.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void allFilterTypes(benchmark::internal::Benchmark* b) {
  for (int i = 1; i < morvo::kFilterTypeCount; ++i) b->Arg(morvo::filterTypeTable[i].id);
}

BENCHMARK(filterPerSample)->Apply(allFilterTypes);

}  // namespace
