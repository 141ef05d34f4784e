#pragma once
// Feedback delays and the modulated comb: "Stereo Delay", "Cross Delay" and "CrazyComb".
// Threads: like every effect, used under the engine lock; allocation only in the line
// resizes that the length parameters, the sample rate and (synced) the tempo cause.

#include "engine/dsp/DelayLine.h"
#include "engine/dsp/OnePole.h"
#include "engine/dsp/QuadratureOscillator.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectParts.h"

namespace morvo {

// Two damped feedback delays; only the fed-back signal is damped, the heard echo is the
// plain line output. A line of n samples delays by n - 1.
class StereoDelay : public Effect {
 public:
  explicit StereoDelay(float rate);
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) override;
  void reset() override;
  bool isBipolar(int index) const override { return index == 2; }

  const DelayBuffer& line(int channel) const { return channel == 0 ? lineL : lineR; }
  float feedbackGain() const { return feedback; }
  float dampingCoefficient() const { return dampL.coefficient(); }

 protected:
  float applyParameter(int index, float v) override;
  uint32_t syncedParameters() const override { return 0x3; }
  // Both sides in vector lanes and the line positions held over runs that wrap neither line;
  // kCross: each line is fed by the other line's damped output. With dc, the remover's steps on
  // the input first.
  template <bool kCross>
  void runPaired(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                 DcRemover* dc = nullptr);

  DelayBuffer lineL, lineR;
  OnePoleSmoother dampL, dampR;
  float feedback = 0.0f;

 private:
  friend struct EffectFrameForms;
};

// Each line is fed by the other line's damped output.
class CrossDelay final : public StereoDelay {
 public:
  explicit CrossDelay(float rate) : StereoDelay(rate) {}
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) override;
};

// Two combs whose lengths swing with one oscillator (sine on one side, cosine on the other)
// and whose feedback crosses. Reset leaves the lines ringing.
class CrazyComb final : public OscillatorEffect {
 public:
  explicit CrazyComb(float rate);
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) override;
  bool isBipolar(int index) const override { return index == 3; }

  const DelayBuffer& line(int which) const { return which == 0 ? lineA : lineB; }

 protected:
  float applyParameter(int index, float v) override;
  uint32_t syncedParameters() const override { return 0x4; }

 private:
  friend struct EffectFrameForms;
  // With dc, the remover's steps on each input first.
  void run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames, DcRemover* dc);

  QuadratureOscillator lfo;
  DelayBuffer lineA, lineB;
  float feedback = 0.0f;
  float depth = 0.0f;
};

}  // namespace morvo
