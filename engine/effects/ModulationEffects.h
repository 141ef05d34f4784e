#pragma once
// Oscillator-driven effects: "AutoPan", "Rotary Speaker", "Quad Phaser" and
// "Ring Modulator".
// Threads: like every effect, used under the engine lock; allocation only in the line
// resizes of the constructors and the sample rate.

#include "engine/dsp/DelayLine.h"
#include "engine/dsp/OnePole.h"
#include "engine/dsp/QuadratureOscillator.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectParts.h"

namespace morvo {

// Gains that swing at twice the oscillator's rate: left s^2, right 1 - s^2.
class AutoPan final : public OscillatorEffect {
 public:
  explicit AutoPan(float rate);
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) override;

 protected:
  float applyParameter(int index, float v) override;
  uint32_t syncedParameters() const override { return 0x1; }

 private:
  friend struct EffectFrameForms;
  // With dc, the remover's steps on each input first.
  void run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames, DcRemover* dc);

  QuadratureOscillator lfo;
  float depth = 0.0f;
};

// One band of the rotary speaker: a front and a back line read with opposite swings.
struct RotaryRotor {
  QuadratureOscillator lfo;
  DelayBuffer front, back;
  float depth = 0.0f;  // samples
  float halfLength = 0.0f;
  float separation = 0.0f;
  float outL = 0.0f;
  float outR = 0.0f;
};

class RotarySpeaker final : public Effect {
 public:
  explicit RotarySpeaker(float rate);
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) override;
  void reset() override;
  void setSampleRate(float rate, float inverseRate) override;

  const RotaryRotor& rotor(int which) const { return which == 0 ? lowRotor : highRotor; }

 protected:
  float applyParameter(int index, float v) override;

 private:
  friend struct EffectFrameForms;
  void sizeLines();
  bool lanesReady() const;
  // The block loop: each rotor's front and back reads in vector lanes, the oscillators a few
  // frames ahead of the reads; with dc, the remover's steps on each input first.
  void runLanes(const float* inL, const float* inR, float* outL, float* outR, int32_t frames, DcRemover* dc);

  RotaryRotor lowRotor, highRotor;
  OnePoleLowpass crossover;
};

// Six first-order allpass stages per channel with feedback; the stage coefficient swings
// between -0.9 and -0.5.
class QuadPhaser final : public OscillatorEffect {
 public:
  explicit QuadPhaser(float rate);
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) override;
  void reset() override;

 protected:
  float applyParameter(int index, float v) override;
  uint32_t syncedParameters() const override { return 0x1; }

 private:
  struct Channel {
    float previousInput[6] = {};
    float output[6] = {};
    float feedback = 0.0f;
    float depth = 0.0f;
    float channelOffset = kDenormalOffset;

    float run(float in, float a);
  };

  // With dc, the remover's steps on each input first.
  void run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames, DcRemover* dc);

  QuadratureOscillator lfo;
  Channel left, right;
};

// The input times a sine carrier read from a line through a swinging delay, low-passed.
class RingModulator final : public Effect {
 public:
  explicit RingModulator(float rate);
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void reset() override;
  void setSampleRate(float rate, float inverseRate) override;

  const DelayBuffer& carrierLine() const { return line; }
  float lowpassPole() const { return lowL.pole(); }

 protected:
  float applyParameter(int index, float v) override;
  uint32_t syncedParameters() const override { return 0x3; }

 private:
  friend struct EffectFrameForms;
  void sizeLine();

  QuadratureOscillator carrier, modulator;
  DelayBuffer line;
  OnePoleLowpass lowL, lowR;
  float depth = 0.0f;
  float halfLength = 0.0f;
};

}  // namespace morvo
