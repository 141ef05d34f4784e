#pragma once
// The voice one sample at a time, in the order of its steps: the arithmetic that every run of
// Voice::renderBlock and VoicePool::render must match bit for bit, for the tests that compare
// them and the benchmark that weighs them. A friend of the voice.
#include <cstdint>

#include "engine/voice/OscillatorKernels.h"
#include "engine/voice/Voice.h"
#include "engine/voice/VoicePool.h"

namespace morvo {

struct VoiceSampleForm {
  // One sample of the voice: sets its outputs (getOutLeft, getOutRight), finished and armed.
  static void renderSample(Voice& voice) {
    Voice& v = voice;
    const EngineSettings& s = *v.context->settings;

    v.beginSample();
    for (int i = 0; i < v.movingCount; ++i) v.movingPlayers[i]->tick();

    // FM from the sources' previous samples; self-feedback reads the mean of an oscillator's
    // last two.
    for (int i = 0; i < kVoiceOscillators; ++i) {
      OscillatorSlot& o = v.oscillators[i];
      if (!o.active) continue;
      const auto& row = s.fmAmount[i];
      float sum = 0.0f;
      for (int j = 0; j < 8; ++j)
        sum += row[j] * (j == i ? 0.5f * (v.outputs[i] + v.olderOutputs[i]) : v.outputs[j]);
      o.fmInput = sum * o.fmScale;
    }

    const float vibrato = v.vibratoAftertouch * s.vibratoDepth;
    const float pitch = (vibrato * v.globalPitchEnvelope.getOutput() + 1.0f - vibrato) * v.pitchBendRatio;

    float toFilter1 = 0.0f;
    float toFilter2 = 0.0f;
    float direct = 0.0f;
    bool anyRan = false;
    for (int i = 0; i < kVoiceOscillators; ++i) {
      OscillatorSlot& o = v.oscillators[i];
      if (!o.active) continue;
      const float y = oscillatorSample(o, pitch);
      v.olderOutputs[i] = v.outputs[i];
      v.outputs[i] = y;
      toFilter1 += y * s.oscToFilter1[i];
      toFilter2 += y * s.oscToFilter2[i];
      direct += y * s.oscToRaw[i];
      if (o.levelEnvelope.isRunning())
        anyRan = true;
      else
        v.setActive(i, false);
    }

    const AmSourceSet* am = v.amSources;
    const float am1 = *am[0].source[0] * *am[0].source[1] * *am[0].source[2];
    const float am2 = *am[1].source[0] * *am[1].source[1] * *am[1].source[2];
    v.outputs[6] = am1;
    v.outputs[7] = am2;
    toFilter1 += am1 * s.amToFilter1[0] + am2 * s.amToFilter1[1];
    toFilter2 += am1 * s.amToFilter2[0] + am2 * s.amToFilter2[1];
    direct += am1 * s.amToRaw[0] + am2 * s.amToRaw[1];

    const float a = v.filters[0] ? v.filters[0]->process(toFilter1) : 0.0f;
    const float b = v.filters[1] ? v.filters[1]->process(toFilter2) : 0.0f;
    v.outLeft = a * v.filterGainLeft[0] + b * v.filterGainLeft[1] + direct;
    v.outRight = a * v.filterGainRight[0] + b * v.filterGainRight[1] + direct;

    if (!v.armed)
      v.armed = anyRan;
    else
      v.finished = !anyRan;
  }

  // One sample of every sounding voice of the pool, summed in list order; a voice that
  // finishes goes back to the pool on the way.
  static void renderSample(VoicePool& pool, float& left, float& right) {
    float l = 0.0f;
    float r = 0.0f;
    for (Voice* v = pool.getSoundingList().head; v;) {
      renderSample(*v);
      l += v->outLeft;
      r += v->outRight;
      v = v->finished ? pool.returnVoice(v) : v->next;
    }
    left = l;
    right = r;
  }

 private:
  // One oscillator's sample from its envelopes' outputs, its FM input and the voice's pitch:
  // glide, phase, read position, the wave (through a bend's fade), the waveshaper, the level.
  static float oscillatorSample(OscillatorSlot& o, float pitch) {
    if (o.glideCountdown > 0) {
      o.glideRatio += o.glideStepPerSample;
      --o.glideCountdown;
    }
    o.phase = o.phase + o.glideRatio * o.pitchEnvelope.getOutput() * o.increment * pitch;
    const float p = wrapPosition(o.phase + o.phaseEnvelope.getOutput() + o.fmInput, o.length, o.loopLength);
    if (o.phase >= o.length || o.phase < 0.0f) o.phase = wrapPosition(o.phase, o.length, o.loopLength);

    float y = interpolate16(p, o.samples) * (1.0f / 65536.0f);
    if (o.fadeCountdown > 0) {
      const float leaving = interpolate16(p, o.fadeSamples) * (1.0f / 65536.0f);
      y += (leaving - y) * (static_cast<float>(o.fadeCountdown) * (1.0f / kBendFadeSamples));
      --o.fadeCountdown;
    }
    if (const float* shaper = o.waveshaperSlot->get()) {
      float x = (y + 0.5f) * 255.0f;
      if (!(x >= 0.0f)) x = 0.0f;
      if (x > 255.0f) x = 255.0f;
      const int j = static_cast<int>(x);
      const float t =
          j >= 255 ? shaper[255] : shaper[j] + (shaper[j + 1] - shaper[j]) * (x - static_cast<float>(j));
      y = y + (t - 0.5f - y) * o.waveshapeAmount * o.waveshapeEnvelope.getOutput();
    }
    return y * o.levelEnvelope.getOutput();
  }
};

}  // namespace morvo
