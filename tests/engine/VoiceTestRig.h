#pragma once
// A synthesizer stand-in for voice tests: engine settings, waves, parameters and the patch
// blocks a voice reads, wired into a VoiceContext. Curve tables are absent (flat 1.0) except
// the key-pitch curves, which map each note to itself.
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/voice/Voice.h"
#include "engine/voice/VoicePool.h"
#include "patch/BlockTable.h"
#include "patch/Multisample.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/AmSourcesBlock.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/FixedPitchBlock.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"

namespace morvo::test {

struct VoiceRig {
  EngineSettings settings;
  Multisample waves[6];
  const Multisample* wavePointers[6] = {&waves[0], &waves[1], &waves[2], &waves[3], &waves[4], &waves[5]};
  float parameters[kNumParameters] = {};
  std::unique_ptr<ShapeIdBlock> shapes[6];
  std::unique_ptr<Envelope> level[6], waveshape[6], pitch[6], phase[6];
  std::unique_ptr<Envelope> filterEnv[2], rezEnv[2], globalPitch;
  FixedPitchBlock fixedPitch{"FIXED_PITCH_VALUES", ""};
  AmSourcesBlock am1{"AM1_SETTINGS", ""};
  AmSourcesBlock am2{"AM2_SETTINGS", ""};
  IntBlock filterMode1{"FLT1_MODE", ""};
  IntBlock filterMode2{"FLT2_MODE", ""};
  VoiceContext context;

  explicit VoiceRig(float sampleRate = 44100.0f) {
    // Level envelopes hold until release and then fade out (their loop ends at the last point).
    auto flat = [](float level, int loopLength = 0) {
      auto e = std::make_unique<Envelope>("ENV", "", 16, 1, 3);
      e->setStartLevel(0, level);
      e->setEndLevel(0, level);
      e->setLoop(0, loopLength);
      return e;
    };
    for (int i = 0; i < 6; ++i) {
      shapes[i] = std::make_unique<ShapeIdBlock>("SHAPE", "");
      shapes[i]->setString("Off");
      level[i] = flat(1.0f, 1);
      waveshape[i] = flat(0.0f);
      pitch[i] = flat(0.5f);  // the pitch map gives ratio 1 at 0.5
      phase[i] = flat(0.0f);
      context.blocks.shapeIds[i] = shapes[i].get();
      context.blocks.levelEnvelopes[i] = level[i].get();
      context.blocks.waveshapeEnvelopes[i] = waveshape[i].get();
      context.blocks.pitchEnvelopes[i] = pitch[i].get();
      context.blocks.phaseEnvelopes[i] = phase[i].get();
      setCurve(block("OSC1_KPITCH") + i, [](int n) { return (static_cast<float>(n) + 0.5f) / 127.0f; });
      setCurve(block("OSC1_KB_DETUNE") + i, [](int) { return 0.5f; });  // no detune
    }
    for (int m = 0; m < 2; ++m) {
      filterEnv[m] = flat(1.0f);
      rezEnv[m] = flat(1.0f);
      context.blocks.filterEnvelopes[m] = filterEnv[m].get();
      context.blocks.resonanceEnvelopes[m] = rezEnv[m].get();
    }
    globalPitch = flat(0.5f);
    context.blocks.globalPitchEnvelope = globalPitch.get();
    context.blocks.fixedPitch = &fixedPitch;
    context.blocks.amSettings[0] = &am1;
    context.blocks.amSettings[1] = &am2;
    context.blocks.filterModes[0] = &filterMode1;
    context.blocks.filterModes[1] = &filterMode2;
    am1.removeSource(0);  // both AM products empty

    for (int n = 0; n < 128; ++n) {
      settings.noteFrequencies[n] = 440.0f * std::pow(2.0f, (static_cast<float>(n) - 69.0f) / 12.0f);
    }
    settings.oscToRaw[0] = 1.0f;
    context.settings = &settings;
    context.oscillatorWaves = wavePointers;
    context.parameters = parameters;
    setSampleRate(sampleRate);
  }

  void setSampleRate(float rate) {
    context.sampleRate = rate;
    context.halfSamplePeriod = 0.5f / rate;
    context.filterTables = &initFilterTables(rate);
  }

  template <class F>
  void setCurve(BlockId curve, F f) {
    auto& table = settings.curveTables[curve.number()];
    table.reset(new float[128]);
    for (int i = 0; i < 128; ++i) table[i] = f(i);
  }
  float& parameter(ParamId id) { return parameters[id.index()]; }

  // One cycle of a sine over `frames` samples, looped whole, for every key of oscillator i.
  void setSine(int i, int frames = 256) {
    auto zones = std::make_unique<SampleZone[]>(1);
    auto data = SampleZone::allocate(frames);
    for (int f = 0; f < frames; ++f) {
      data[f] = static_cast<int16_t>(std::lrint(32767.0 * std::sin(2.0 * std::numbers::pi * f / frames)));
    }
    // A zone read at one frame per sample at 44.1 kHz plays its root frequency.
    zones[0].set(frames, 0, 44100.0f / static_cast<float>(frames), std::move(data));
    waves[i].setZones(1, std::move(zones));
    shapes[i]->setString("Sine");
  }

  // Segments given as {duration in seconds, end level}, starting at `start`; the loop as the
  // envelope takes it (length 0: none).
  static void shape(Envelope& e, float start, std::vector<std::pair<float, float>> segments, int loopStart,
                    int loopLength) {
    while (e.getCount() < static_cast<int>(segments.size())) {
      if (e.insertPoint(e.getTotalTime() * 0.999f, 0.0f) < 0) break;
    }
    e.setStartLevel(0, start);
    for (int i = 0; i < static_cast<int>(segments.size()); ++i) {
      e.setDuration(i, segments[i].first);
      e.setEndLevel(i, segments[i].second);
    }
    e.setLoop(loopStart, loopLength);
  }
};

// One sample of the voice as the pool renders one (a run of one), through buffers kept for the
// tests.
inline void renderSample(Voice& v) {
  static const auto buffers = std::make_unique<VoiceRunBuffers>();
  static const auto stage = std::make_unique<VoiceFilterStage>();
  v.renderSample(*buffers, *stage);
}

// Zero crossings upward per second of a rendered signal.
inline double risingCrossingRate(const std::vector<float>& x, float sampleRate) {
  int first = -1;
  int last = -1;
  int count = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      if (first < 0)
        first = static_cast<int>(i);
      else
        ++count;
      last = static_cast<int>(i);
    }
  }
  if (count == 0) return 0.0;
  return count * sampleRate / static_cast<double>(last - first);
}

}  // namespace morvo::test
