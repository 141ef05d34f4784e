// ns per tick of the envelope player: a looping 5-point envelope with curved segments,
// as a voice's moving players run it; alone, and many players stepped side by side.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/voice/EnvelopePlayer.h"
#include "patch/blocks/Envelope.h"

namespace {

std::unique_ptr<morvo::Envelope> loopingEnvelope(float seconds, int shift) {
  auto env = std::make_unique<morvo::Envelope>("bench", "bench", 128, 4, 0);
  for (int i = 0; i < 4; ++i) {
    env->getSegment(i).duration = seconds * (1.0f + 0.1f * static_cast<float>((i + shift) % 4));
    env->getSegment(i).endLevel = 0.2f * static_cast<float>(1 + (i + shift) % 4);
    env->setCurve(i, 0.3f + 0.1f * static_cast<float>(i));
  }
  env->setLoop(1, 2);
  return env;
}

void envelopePlayerTick(benchmark::State& state) {
  const auto env = loopingEnvelope(0.25f, 0);
  morvo::EnvelopePlayer player;
  // 0.25 s segments at 44.1 kHz, so segment changes and loop wraps are part of the cost.
  player.prepare(1.0f, 44100.0f, 1.0f, *env, 0, 50.0f, morvo::identityLevelMap, nullptr);
  float sink = 0.0f;
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) sink += player.tick();
    benchmark::DoNotOptimize(sink);
  }
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 64.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Args: players, segment hundredths of a second (0.25 s runs in single precision, 4 s in
// double), lane width. One curve lies near power 0 (counted from its start level), so players
// at different segments step in two kinds of lanes, as mixed patches do.
// Runs of 256 ticks, as the voice pool steps a block's moving envelopes.
void envelopePlayerBlocks(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const float seconds = static_cast<float>(state.range(1)) / 100.0f;
  morvo::EnvelopePlayer::limitLaneWidth(static_cast<int>(state.range(2)));
  constexpr int32_t kRun = 256;
  std::vector<std::unique_ptr<morvo::Envelope>> envs;
  std::vector<morvo::EnvelopePlayer> players(static_cast<size_t>(count));
  std::vector<morvo::EnvelopePlayer*> list;
  std::vector<float> rows(static_cast<size_t>(count) * kRun);
  std::vector<float*> outs;
  for (int k = 0; k < count; ++k) {
    envs.push_back(loopingEnvelope(seconds, k));
    players[static_cast<size_t>(k)].prepare(1.0f, 44100.0f, 1.0f, *envs.back(), 0, 50.0f,
                                            morvo::identityLevelMap, nullptr);
    list.push_back(&players[static_cast<size_t>(k)]);
    outs.push_back(rows.data() + static_cast<size_t>(k) * kRun);
  }
  for (auto _ : state) {
    morvo::EnvelopePlayer::tickBlocks(list.data(), outs.data(), count, kRun);
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["ns_per_tick"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRun * count,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  morvo::EnvelopePlayer::limitLaneWidth(4);
}

BENCHMARK(envelopePlayerTick);
BENCHMARK(envelopePlayerBlocks)->ArgsProduct({{1, 4, 8, 14, 32}, {25, 400}, {2, 4}});

}  // namespace
