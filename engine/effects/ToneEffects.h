#pragma once
// State-variable tone effects: "3-bands EQ" and "Overdrive".
// Threads: like every effect, used under the engine lock; no allocation.

#include "engine/effects/Effect.h"
#include "engine/effects/EffectSupport.h"

namespace morvo {

// One state-variable section per channel mixing its low, band and high outputs.
class ThreeBandEq final : public Effect {
 public:
  explicit ThreeBandEq(float rate);
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void reset() override;

  const effectsupport::StateVariableSection& section(int channel) const { return channel == 0 ? svfL : svfR; }

 protected:
  float applyParameter(int index, float v) override;

 private:
  effectsupport::StateVariableSection svfL, svfR;
  float gainLow = 0.0f;
  float gainMid = 0.0f;
  float gainHigh = 0.0f;
};

// High-pass section, folding soft clipper, low-pass section.
class Overdrive final : public Effect {
 public:
  explicit Overdrive(float rate);
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
  void reset() override;

  // The clipper: gain * u * (2 - u) with the sign of h below |h * drive| = 1; above, each
  // halving of u doubles the gain. A non-finite h * drive counts as 0.
  static float shape(float h, float drive, float gain);

 protected:
  float applyParameter(int index, float v) override;

 private:
  struct Channel {
    effectsupport::StateVariableSection hp, lp;
    // A DC blocker after the low-pass: the clipper makes DC of any wave with even harmonics,
    // and the synthesizer's DC remover comes before the effects.
    float dcIn = 0.0f, dcOut = 0.0f;
  };
  Channel left, right;
  float drive = 0.0f;
  float gain = 0.0f;

  float run(Channel& ch, float x, float offset, float dcPole) const;
};

}  // namespace morvo
