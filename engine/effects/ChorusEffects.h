#pragma once
// Modulated short delays: "Chorus 1", "Flanger 1", "Stereo Ensemble", "Cross-Ensemble",
// "Rich Chorus" and "Rich Ensemble".
// Threads: like every effect, used under the engine lock; allocation only in the line
// resizes of the length parameters and the sample rate.

#include "engine/dsp/DelayLine.h"
#include "engine/dsp/QuadratureOscillator.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectParts.h"

namespace morvo {

// One line per side read through a swinging delay, with the last wet sample fed back.
class Chorus : public OscillatorEffect {
 public:
  explicit Chorus(float rate) : Chorus(rate, 5.0f, 75.0f) {}
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) override;
  void reset() override;

  const DelayBuffer& line(int channel) const { return channel == 0 ? lineL : lineR; }
  float halfLengthSamples() const { return halfLength; }

 protected:
  Chorus(float rate, float baseMilliseconds, float rangeMilliseconds);
  float applyParameter(int index, float v) override;
  uint32_t syncedParameters() const override { return 0x1; }

 private:
  friend struct EffectFrameForms;
  bool lanesReady() const;
  // The block loop: both sides in vector lanes, the oscillator a few frames ahead of the reads;
  // with dc, the remover's steps on the input first.
  void runLanes(const float* inL, const float* inR, float* outL, float* outR, int32_t frames, DcRemover* dc);

  DelayBuffer lineL, lineR;
  QuadratureOscillator lfo;
  float baseMs;
  float rangeMs;
  float feedback = 0.0f;
  float halfLength = 0.0f;
  float depth = 0.0f;
  float lastWetL = 0.0f;
  float lastWetR = 0.0f;
};

class Flanger final : public Chorus {
 public:
  explicit Flanger(float rate) : Chorus(rate, 0.25f, 3.75f) {}
};

// What the ensembles share: two 33 ms lines read around 12 ms, two oscillators whose
// rates are parameters 0 and 1 (both synced), and the feedback.
class EnsembleBase : public OscillatorEffect {
 public:
  void reset() override;
  void setSampleRate(float rate, float inverseRate) override;

  const DelayBuffer& line(int channel) const { return channel == 0 ? lineL : lineR; }

 protected:
  explicit EnsembleBase(float rate);
  uint32_t syncedParameters() const override { return 0x3; }
  // Sets lfo1 (index 0) or lfo2 (index 1) from v; free, it runs at hz. Returns the kept value.
  float applyRate(int index, float v, float hz);
  bool ready() const { return !lineL.empty() && !lineR.empty(); }
  // End of a block: both oscillators renormalised, the denormal offset flipped.
  void endBlock() {
    lfo1.renormalise();
    lfo2.renormalise();
    flipDenormalOffset();
  }

  QuadratureOscillator lfo1, lfo2;
  DelayBuffer lineL, lineR;
  float feedback = 0.0f;

 private:
  void sizeLines();
};

// Delays swinging around 12 ms (first oscillator) with an amplitude swing (second).
class Ensemble : public EnsembleBase {
 public:
  explicit Ensemble(float rate);
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) override;
  bool isBipolar(int index) const override { return index == 4; }

 protected:
  float applyParameter(int index, float v) override;
  bool lanesReady() const;
  // The block loop: both sides in vector lanes, the oscillators a few frames ahead of the reads;
  // with dc, the remover's steps on the input first.
  template <bool kCross>
  void runBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t frames, DcRemover* dc);

 private:
  friend struct EffectFrameForms;
  float amount1 = 0.0f;
  float amount2 = 0.0f;
};

// An Ensemble whose feedback crosses sides.
class CrossEnsemble final : public Ensemble {
 public:
  explicit CrossEnsemble(float rate) : Ensemble(rate) {}
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) override;
};

// Four modulated lines with cross-coupled taps; one group per side.
struct ChorusVoiceGroup {
  float center = 0.0f;  // samples
  DelayBuffer line[4];
  QuadratureOscillator lfo[4];
  float depth[4] = {};  // samples
  float tap[4] = {};

  void setup(float centerSamples, float length);
  void restart();
  void renormalise();
  bool ready() const;
};

class RichChorus final : public Effect {
 public:
  explicit RichChorus(float rate);
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void reset() override;
  void setSampleRate(float rate, float inverseRate) override;
  bool isBipolar(int index) const override { return index == 2; }

  const ChorusVoiceGroup& group(int channel) const { return channel == 0 ? left : right; }
  const DelayBuffer& colorLine(int channel) const { return channel == 0 ? preL : preR; }

 protected:
  float applyParameter(int index, float v) override;
  uint32_t syncedParameters() const override { return 0x1; }

 private:
  friend struct EffectFrameForms;
  void setupGroups();

  ChorusVoiceGroup left, right;
  DelayBuffer preL, preR;
  float feedback = 0.0f;
  float outL = 0.0f;
  float outR = 0.0f;
};

// Three phase-shifted taps per side from the sum of two oscillators.
class RichEnsemble final : public EnsembleBase {
 public:
  explicit RichEnsemble(float rate);
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  bool isBipolar(int index) const override { return index == 3; }

 protected:
  float applyParameter(int index, float v) override;

 private:
  friend struct EffectFrameForms;
  float amount = 0.0f;
};

}  // namespace morvo
