// Cost of each effect type per stereo frame, at its default parameters, half wet, on
// noise, in blocks of 256 frames processed in place (the serial mode); and of the DC remover
// before the first effect, apart and fused.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/effects/Effect.h"
#include "engine/effects/ReverbEffects.h"

namespace morvo {
namespace {

void effectPerFrame(benchmark::State& state) {
  const int32_t typeId = static_cast<int32_t>(state.range(0));
  // A second argument of 0 holds the Stereo Reverb at two lanes to a vector.
  StereoReverb::allowWideLanes(state.range(1) != 0);
  const float rate = 44100.0f;
  std::unique_ptr<Effect> fx = createEffect(typeId, rate);
  fx->setTempoSync(false, 120.0f, 1.0f / 120.0f);
  fx->wetMix = 0.5f;
  const int32_t block = 256;
  std::vector<float> noiseL(block), noiseR(block), l(block), r(block);
  uint32_t seed = 1;
  for (int32_t i = 0; i < block; ++i) {
    seed = seed * 1664525u + 1013904223u;
    noiseL[i] = static_cast<float>(static_cast<int32_t>(seed)) / 4294967296.0f;
    seed = seed * 1664525u + 1013904223u;
    noiseR[i] = static_cast<float>(static_cast<int32_t>(seed)) / 4294967296.0f;
  }
  for (auto _ : state) {
    l = noiseL;
    r = noiseR;
    fx->process(l.data(), r.data(), l.data(), r.data(), block);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * block);
  state.SetLabel(fx->name());
  // Time per stereo frame, printed with its prefix ("25.5ns").
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * block,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The DC remover and the first effect over a block: apart (second argument 0), as the engine
// ran them, or in the effect's fused pass (1).
void dcThenEffect(benchmark::State& state) {
  const int32_t typeId = static_cast<int32_t>(state.range(0));
  const bool fused = state.range(1) != 0;
  std::unique_ptr<Effect> fx = createEffect(typeId, 44100.0f);
  fx->setTempoSync(false, 120.0f, 1.0f / 120.0f);
  fx->wetMix = 0.5f;
  DcRemover dc;
  dc.pole = 1.0f - 256.0f * 0.5f / 44100.0f;
  const int32_t block = 256;
  std::vector<float> noiseL(block), noiseR(block), l(block), r(block);
  uint32_t seed = 1;
  for (int32_t i = 0; i < block; ++i) {
    seed = seed * 1664525u + 1013904223u;
    noiseL[i] = static_cast<float>(static_cast<int32_t>(seed)) / 4294967296.0f;
    seed = seed * 1664525u + 1013904223u;
    noiseR[i] = static_cast<float>(static_cast<int32_t>(seed)) / 4294967296.0f;
  }
  for (auto _ : state) {
    l = noiseL;
    r = noiseR;
    if (fused) {
      fx->processAfterDc(dc, l.data(), r.data(), block);
    } else {
      dc.run(l.data(), r.data(), block);
      fx->process(l.data(), r.data(), l.data(), r.data(), block);
    }
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(fx->name());
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * block,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(dcThenEffect)->ArgsProduct({{0, 1, 9, 20, 30, 40, 80, 81}, {0, 1}});

void allTypes(benchmark::internal::Benchmark* b) {
  for (int i = 0; effectTypeTable[i].id != -1; ++i) b->Args({effectTypeTable[i].id, 1});
  b->Args({40, 0});
}

BENCHMARK(effectPerFrame)->Apply(allTypes);

}  // namespace
}  // namespace morvo
