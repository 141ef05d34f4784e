// The plain-oscillator kernel alone, set up as the factory programs near the median run it: a
// single-cycle table of 8192 frames read with a phase offset of half of it (so half of the reads
// wrap), steps of 30 to 370 frames; or a long multisample zone read near its root pitch. Per
// oscillator-sample; arguments: run length, oscillators side by side, lanes (0: one sample at a
// time), rows held (1) or moving (0), and the zone (0: table, 1: multisample).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/voice/OscillatorKernels.h"
#include "tests/engine/KernelReferences.h"

namespace morvo {
namespace {

void BM_OscillatorKernel(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const int lanes = static_cast<int>(state.range(2));
  const bool held = state.range(3) != 0;
  const bool zone = state.range(4) != 0;
  const int32_t frames = zone ? 40000 : 8192;
  std::vector<int16_t> samples(static_cast<size_t>(frames) + 1);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 7919u) & 0xffffu);
  const float offset = zone ? 0.0f : 4137.37f;
  std::vector<float> pitchEnvelope(n, 1.0f), phaseEnvelope(n, offset), pitch(n, 1.0f), level(n, 0.5f);
  for (int32_t t = 0; t < n; ++t) {
    pitchEnvelope[t] = 1.0f + 0.001f * static_cast<float>(t);
    level[t] = 0.5f - 0.001f * static_cast<float>(t);
  }
  // Eight voices one after the other, as the engine renders them; each voice's phases carry over
  // from one call to its next only.
  constexpr int kVoices = 8;
  std::vector<float> out(static_cast<size_t>(kVoices * 2 * n));
  oscillator::PlainRun runs[kVoices][2];
  oscillator::PlainResult results[kVoices][2];
  for (int v = 0; v < kVoices; ++v) {
    for (int j = 0; j < 2; ++j) {
      const float step =
          zone ? 1.0f + 0.37f * static_cast<float>(v) : 32.4f * (1.0f + 0.3f * static_cast<float>(v));
      runs[v][j] = {
          samples.data(),
          static_cast<float>(frames),
          static_cast<float>(frames),
          j == 0 ? step : 2.0f * step,
          1.0f,
          0.0f,
          pitchEnvelope.data(),
          phaseEnvelope.data(),
          pitch.data(),
          level.data(),
          out.data() + n * (2 * v + j),
          held ? oscillator::kHeldPitchEnvelope | oscillator::kHeldPhaseEnvelope | oscillator::kHeldPitch
               : 0u};
      results[v][j] = {1000.0f * static_cast<float>(v + j), true};
    }
  }
  oscillator::limitWidth(lanes == 0 ? 8 : lanes);
  int64_t rendered = 0;
  for (auto _ : state) {
    for (int v = 0; v < kVoices; ++v) {
      if (lanes == 0) {
        for (int j = 0; j < count; ++j)
          results[v][j] = reference::renderPlain(runs[v][j], results[v][j].phase, n);
      } else {
        oscillator::renderPlain(runs[v], results[v], count, n);
      }
    }
    benchmark::DoNotOptimize(out.data());
    rendered += kVoices * n * count;
  }
  oscillator::limitWidth(8);
  state.SetItemsProcessed(rendered);
}

BENCHMARK(BM_OscillatorKernel)
    ->ArgNames({"n", "oscillators", "lanes", "held", "zone"})
    ->ArgsProduct({{64, 45, 29}, {1, 2}, {0, 4, 8}, {0, 1}, {0, 1}});

}  // namespace
}  // namespace morvo
