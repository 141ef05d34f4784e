// Cost of one voice per sample: a light patch (one oscillator straight out) and a heavy one
// (six oscillators with FM, waveshapers, AM, moving envelopes, vibrato and two filters), each
// a sample at a time (the tests' one-sample form) and a run of 256 at a time; the heavy one also without FM,
// the light one also with the oscillator kernels held at four lanes; a pair of oscillators, one modulating
// the other; and the plain and FM oscillator kernels alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/voice/FmKernels.h"
#include "patch/ParameterTable.h"
#include "tests/engine/KernelReferences.h"
#include "tests/engine/VoiceSampleForm.h"
#include "tests/engine/VoiceTestRig.h"

namespace morvo {
namespace {

void makeHeavy(test::VoiceRig& rig) {
  for (int i = 0; i < 6; ++i) {
    rig.setSine(i, 2048);
    rig.settings.oscToFilter1[i] = 0.3f;
    rig.settings.oscToFilter2[i] = 0.2f;
    rig.settings.oscToRaw[i] = 0.1f;
    for (int j = 0; j < 8; ++j) rig.settings.fmAmount[i][j] = 0.01f * static_cast<float>(j + 1);
    rig.settings.coarseIndex[i] = 48 + 12 * (i % 3);
    rig.settings.waveshaperTables[i].reset(new float[256]);
    for (int k = 0; k < 256; ++k) rig.settings.waveshaperTables[i][k] = static_cast<float>(k) / 255.0f;
    test::VoiceRig::shape(*rig.level[i], 0.0f, {{0.05f, 1.0f}, {0.5f, 0.7f}, {0.5f, 1.0f}, {0.3f, 0.0f}}, 1,
                          2);
    test::VoiceRig::shape(*rig.waveshape[i], 0.0f, {{0.2f, 1.0f}, {1.0f, 0.2f}}, 0, 2);
    test::VoiceRig::shape(*rig.pitch[i], 0.6f, {{0.1f, 0.5f}, {1.0f, 0.5f}}, 0, 0);
    test::VoiceRig::shape(*rig.phase[i], 0.0f, {{0.3f, 0.5f}, {0.3f, 0.0f}}, 0, 2);
    rig.settings.pitchModRatio[i] = 1.5f;
    rig.settings.phaseModAmount[i] = 0.1f;
  }
  rig.am1.addSource(0);
  rig.am1.addSource(1);
  rig.am2.addSource(2);
  rig.am2.addSource(6);
  rig.settings.amToFilter1[0] = rig.settings.amToRaw[1] = 0.2f;
  rig.filterMode1.setValue(9);   // three-stage state-variable lowpass
  rig.filterMode2.setValue(15);  // three-stage analog
  rig.parameter(param("Cutoff1")) = rig.parameter(param("Cutoff2")) = 0.6f;
  rig.parameter(param("Rez1")) = rig.parameter(param("Rez2")) = 0.4f;
  rig.parameter(param("EnvMod1")) = rig.parameter(param("EnvMod2")) = 0.5f;
  test::VoiceRig::shape(*rig.filterEnv[0], 0.0f, {{0.2f, 1.0f}, {1.0f, 0.3f}}, 0, 2);
  test::VoiceRig::shape(*rig.globalPitch, 0.5f, {{0.1f, 0.6f}, {0.1f, 0.4f}}, 0, 2);
  rig.settings.vibratoDepth = 0.5f;
}

enum class Kind { kLight, kHeavy, kHeavyNoFm, kFmPair };

void runVoice(benchmark::State& state, Kind patch, bool runs) {
  test::VoiceRig rig;
  if (patch == Kind::kLight) {
    rig.setSine(0, 2048);
  } else if (patch == Kind::kFmPair) {
    // Oscillator 2 modulating 1, as the factory's FM programs do.
    rig.setSine(0, 2048);
    rig.setSine(1, 2048);
    rig.settings.coarseIndex[1] = 60;
    rig.settings.fmAmount[0][1] = 0.3f;
  } else {
    makeHeavy(rig);
    if (patch == Kind::kHeavyNoFm)
      for (auto& row : rig.settings.fmAmount)
        for (float& a : row) a = 0.0f;
  }
  Voice voice(rig.context);
  voice.prepareFilters(*rig.context.filterTables);
  voice.noteOn(60, 100);
  auto buffers = std::make_unique<VoiceRunBuffers>();
  auto stage = std::make_unique<VoiceFilterStage>();
  float left[256] = {};
  float right[256] = {};
  float sink = 0.0f;
  int64_t rendered = 0;
  for (auto _ : state) {
    if (runs) {
      voice.renderBlock(256, *buffers, *stage, left, right);
      sink += left[255];
    } else {
      for (int i = 0; i < 256; ++i) {
        VoiceSampleForm::renderSample(voice);
        sink += voice.getOutLeft();
      }
    }
    rendered += 256;
    // Keep the note inside its held part.
    if (rendered % (44100 * 2) < 256) voice.noteOn(60, 100);
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(rendered);
}

void BM_VoiceLight(benchmark::State& state) { runVoice(state, Kind::kLight, false); }
void BM_VoiceHeavy(benchmark::State& state) { runVoice(state, Kind::kHeavy, false); }
void BM_VoiceHeavyNoFm(benchmark::State& state) { runVoice(state, Kind::kHeavyNoFm, false); }
void BM_VoiceFmPair(benchmark::State& state) { runVoice(state, Kind::kFmPair, false); }
void BM_VoiceFmPairRuns(benchmark::State& state) { runVoice(state, Kind::kFmPair, true); }
void BM_VoiceLightRuns(benchmark::State& state) { runVoice(state, Kind::kLight, true); }
void BM_VoiceHeavyRuns(benchmark::State& state) { runVoice(state, Kind::kHeavy, true); }
void BM_VoiceHeavyNoFmRuns(benchmark::State& state) { runVoice(state, Kind::kHeavyNoFm, true); }
// The runs with the oscillator kernels held at four lanes.
void BM_VoiceLightRunsFourLanes(benchmark::State& state) {
  oscillator::limitWidth(4);
  runVoice(state, Kind::kLight, true);
  oscillator::limitWidth(8);
}

// Plain oscillators' kernel over runs of 64 samples (per oscillator-sample): one or three
// side by side (the second argument), at the lanes given or one sample at a time (0).
void BM_OscillatorPlainRun(benchmark::State& state) {
  const int lanes = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  std::vector<int16_t> samples(2049);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 7919u) & 0xffffu);
  std::vector<float> pitchEnvelope(64, 1.0f), phaseEnvelope(64, 0.0f), pitch(64, 1.0f), level(64, 0.5f);
  std::vector<float> out(3 * 64);
  oscillator::PlainRun runs[3];
  oscillator::PlainResult results[3];
  for (int j = 0; j < 3; ++j) {
    runs[j] = {samples.data(),
               2048.0f,
               2048.0f,
               12.345f + static_cast<float>(j),
               1.0f,
               0.0f,
               pitchEnvelope.data(),
               phaseEnvelope.data(),
               pitch.data(),
               level.data(),
               out.data() + 64 * j};
    results[j] = {0.0f, true};
  }
  oscillator::limitWidth(lanes == 0 ? 8 : lanes);
  int64_t rendered = 0;
  for (auto _ : state) {
    if (lanes == 0) {
      for (int j = 0; j < count; ++j) results[j] = reference::renderPlain(runs[j], results[j].phase, 64);
    } else {
      oscillator::renderPlain(runs, results, count, 64);
    }
    benchmark::DoNotOptimize(out.data());
    rendered += 64 * count;
  }
  oscillator::limitWidth(8);
  state.SetItemsProcessed(rendered);
}

// An FM-modulated oscillator's kernel over runs of 64 samples (per oscillator-sample), its FM
// input a row: at the lanes given or one sample at a time (0).
void BM_FmRun(benchmark::State& state) {
  const int lanes = static_cast<int>(state.range(0));
  std::vector<int16_t> samples(2049);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 7919u) & 0xffffu);
  std::vector<float> pitchEnvelope(64, 1.0f), phaseEnvelope(64, 0.0f), pitch(64, 1.0f), level(64, 0.5f);
  std::vector<float> fm(64), out(64);
  for (size_t t = 0; t < fm.size(); ++t) fm[t] = 300.0f * static_cast<float>((t * 37) % 64) / 64.0f - 150.0f;
  const fm::Run run{{samples.data(), 2048.0f, 2048.0f, 12.345f, 1.0f, 0.0f, pitchEnvelope.data(),
                     phaseEnvelope.data(), pitch.data(), level.data(), out.data()},
                    fm.data()};
  oscillator::limitWidth(lanes == 0 ? 8 : lanes);
  float phase = 0.0f;
  int64_t rendered = 0;
  for (auto _ : state) {
    if (lanes == 0)
      reference::fmRender(run, phase, 64);
    else
      fm::render(run, phase, 64);
    benchmark::DoNotOptimize(out.data());
    rendered += 64;
  }
  oscillator::limitWidth(8);
  state.SetItemsProcessed(rendered);
}

BENCHMARK(BM_VoiceLight);
BENCHMARK(BM_VoiceHeavy);
BENCHMARK(BM_VoiceHeavyNoFm);
BENCHMARK(BM_VoiceLightRuns);
BENCHMARK(BM_VoiceHeavyRuns);
BENCHMARK(BM_VoiceHeavyNoFmRuns);
BENCHMARK(BM_VoiceFmPair);
BENCHMARK(BM_VoiceFmPairRuns);
BENCHMARK(BM_VoiceLightRunsFourLanes);
BENCHMARK(BM_OscillatorPlainRun)->ArgsProduct({{0, 4, 8}, {1, 3}});
BENCHMARK(BM_FmRun)->Arg(0)->Arg(4)->Arg(8);

}  // namespace
}  // namespace morvo
