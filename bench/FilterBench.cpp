// ns per filter-sample (and per stage-sample) of every filter type, run as a voice runs it:
// coefficients and the denormal flush once per 64-sample control period, then the period's
// samples one process call at a time, in one processBlock call, or one or two vectors' worth
// of voices' filters of the type side by side in FilterLanes (with their periods in step, or out
// of step).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/voice/Filter.h"
#include "engine/voice/FilterLanes.h"

namespace {

constexpr int kPeriod = 64;

int stagesOf(int32_t id) {
  switch (id) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 14:
    case 17: return 2;
    case 9:
    case 10:
    case 11:
    case 12:
    case 15:
    case 18: return 3;
    default: return 1;
  }
}

enum class Mode { kPerSample, kBlock, kLanes };

// The lane benchmarks' second argument: the vector width; the third: as many filters as one
// vector holds, or two.
int lanesFor(benchmark::State& state) {
  morvo::FilterLanes::limitWidth(static_cast<int>(state.range(1)));
  return morvo::FilterLanes::width() * static_cast<int>(state.range(2));
}

void run(benchmark::State& state, Mode mode) {
  const int32_t id = static_cast<int32_t>(state.range(0));
  const morvo::FilterTables& tables = morvo::initFilterTables(44100.0f);
  const int count = mode == Mode::kLanes ? lanesFor(state) : 1;
  std::vector<std::unique_ptr<morvo::Filter>> filters;
  std::vector<std::vector<float>> input(count), output(count);
  morvo::Filter* f[morvo::kMaxFilterLanes];
  const float* in[morvo::kMaxFilterLanes];
  float* out[morvo::kMaxFilterLanes];
  for (int k = 0; k < count; ++k) {
    filters.push_back(morvo::createFilter(id, tables));
    if (!filters.back()) {
      state.SkipWithError("no filter");
      return;
    }
    input[k].resize(kPeriod);
    output[k].resize(kPeriod);
    for (int i = 0; i < kPeriod; ++i) input[k][i] = std::sin(i * (0.37f + 0.05f * k)) * 0.8f;
    f[k] = filters.back().get();
    in[k] = input[k].data();
    out[k] = output[k].data();
  }
  state.SetLabel(filters[0]->name());
  float cutoff = 0.3f, sink = 0.0f;
  for (auto _ : state) {
    cutoff = cutoff > 0.9f ? 0.3f : cutoff + 0.001f;
    for (int k = 0; k < count; ++k) {
      f[k]->setCutoffAndResonance(cutoff - 0.05f * k, 0.6f);
      f[k]->flushDenormals();
    }
    switch (mode) {
      case Mode::kPerSample:
        for (float x : input[0]) sink += f[0]->process(x);
        break;
      case Mode::kBlock:
        f[0]->processBlock(in[0], out[0], kPeriod);
        sink += out[0][kPeriod - 1];
        break;
      case Mode::kLanes:
        morvo::FilterLanes::process(f, in, out, count, kPeriod);
        sink += out[count - 1][kPeriod - 1];
        break;
    }
    benchmark::DoNotOptimize(sink);
  }
  // Inverted rates of samples per nanosecond: nanoseconds per sample.
  const double samples = static_cast<double>(state.iterations()) * kPeriod * count;
  state.counters["ns_per_sample"] =
      benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ns_per_stage_sample"] =
      benchmark::Counter(samples * stagesOf(id), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void filterPerSample(benchmark::State& state) { run(state, Mode::kPerSample); }
void filterBlock(benchmark::State& state) { run(state, Mode::kBlock); }
void filterLanes(benchmark::State& state) { run(state, Mode::kLanes); }

// A vector's worth of voices' filters over 256-sample runs whose 64-sample control periods are
// out of step, as voices struck at different times give them: the lanes run in pieces.
void filterLanesStaggered(benchmark::State& state) {
  const int32_t id = static_cast<int32_t>(state.range(0));
  constexpr int kRun = 256;
  const morvo::FilterTables& tables = morvo::initFilterTables(44100.0f);
  const int count = lanesFor(state);
  std::unique_ptr<morvo::Filter> filters[morvo::kMaxFilterLanes];
  std::vector<float> input[morvo::kMaxFilterLanes], output[morvo::kMaxFilterLanes];
  std::vector<morvo::FilterUpdate> updates[morvo::kMaxFilterLanes];
  morvo::FilterRun runs[morvo::kMaxFilterLanes];
  for (int k = 0; k < count; ++k) {
    filters[k] = morvo::createFilter(id, tables);
    if (!filters[k]) {
      state.SkipWithError("no filter");
      return;
    }
    input[k].resize(kRun);
    output[k].resize(kRun);
    for (int i = 0; i < kRun; ++i) input[k][i] = std::sin(i * (0.37f + 0.05f * k)) * 0.8f;
    for (int at = (23 * k) % kPeriod; at < kRun; at += kPeriod)
      updates[k].push_back({at, 0.5f - 0.05f * k, 0.6f});
    runs[k] = {filters[k].get(),  input[k].data(),
               output[k].data(),  kRun,
               updates[k].data(), static_cast<int>(updates[k].size())};
  }
  state.SetLabel(filters[0]->name());
  float sink = 0.0f;
  for (auto _ : state) {
    morvo::FilterLanes::process(runs, count);
    sink += output[0][kRun - 1];
    benchmark::DoNotOptimize(sink);
  }
  const double samples = static_cast<double>(state.iterations()) * kRun * count;
  state.counters["ns_per_sample"] =
      benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ns_per_stage_sample"] =
      benchmark::Counter(samples * stagesOf(id), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void allFilterTypes(benchmark::internal::Benchmark* b) {
  for (int i = 1; i < morvo::kFilterTypeCount; ++i) b->Arg(morvo::filterTypeTable[i].id);
}

void allFilterTypesAndWidths(benchmark::internal::Benchmark* b) {
  for (int width : {4, 8}) {
    for (int vectors : {1, 2}) {
      for (int i = 1; i < morvo::kFilterTypeCount; ++i)
        b->Args({morvo::filterTypeTable[i].id, width, vectors});
    }
  }
}

BENCHMARK(filterPerSample)->Apply(allFilterTypes);
BENCHMARK(filterBlock)->Apply(allFilterTypes);
BENCHMARK(filterLanes)->Apply(allFilterTypesAndWidths);
BENCHMARK(filterLanesStaggered)->Apply(allFilterTypesAndWidths);

}  // namespace
