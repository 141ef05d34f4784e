// ns per tick of the envelope player: a looping 5-point envelope with curved segments,
// as a voice's moving players run it.
#include <benchmark/benchmark.h>

#include "engine/voice/EnvelopePlayer.h"
#include "patch/blocks/Envelope.h"

namespace {

void envelopePlayerTick(benchmark::State& state) {
  morvo::Envelope env("bench", "bench", 128, 4, 0);
  for (int i = 0; i < 4; ++i) {
    env.getSegment(i).duration = 0.25f;
    env.setCurve(i, 0.3f + 0.1f * i);
  }
  env.setLoop(1, 2);
  morvo::EnvelopePlayer player;
  // 0.25 s segments at 44.1 kHz, so segment changes and loop wraps are part of the cost.
  player.prepare(1.0f, 44100.0f, 1.0f, env, 0, 50.0f, morvo::identityLevelMap, nullptr);
  float sink = 0.0f;
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) sink += player.tick();
    benchmark::DoNotOptimize(sink);
  }
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 64.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(envelopePlayerTick);

}  // namespace
