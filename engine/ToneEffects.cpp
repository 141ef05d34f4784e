/*
 * Two stereo effects, each built on state-variable filter sections, one set per channel: a
 * three-band EQ that reweights a section's low, band and high outputs, and an overdrive that runs
 * a high-pass, a soft clipper and a low-pass in turn. Each constructor sets every parameter
 * through setParameter, and applyParameter turns the 0..1 value into filter frequency, Q or a
 * gain. process mixes the wet signal into the dry input and adds the denormal offset inside each
 * recursion.
 */
#include "engine/ToneEffects.h"

#include <cmath>

namespace morvo {

using namespace effectsupport;

// ---- 3-bands EQ ----

ThreeBandEq::ThreeBandEq(float rate) : Effect(rate) {
  setParameter(0, 0.614f);
  setParameter(1, 1.0f);
  setParameter(2, 0.2f);
  setParameter(3, 0.2f);
  setParameter(4, 0.2f);
}

const char* ThreeBandEq::parameterLabel(int index) const {
  return effectParameterLabel(kLabelsEq, index);
}

// Every index returns v unchanged; an unknown index is ignored.
float ThreeBandEq::applyParameter(int index, float v) {
  switch (index) {
    case 0: {
      const float f = sectionFrequency(v, inverseSampleRate);
      svfL.setFrequency(f);
      svfR.setFrequency(f);
      return v;
    }
    case 1: {
      const float q = sectionQ(v);
      svfL.setQ(q);
      svfR.setQ(q);
      return v;
    }
    case 2:
      gainLow = v;
      return v;
    case 3:
      gainMid = v;
      return v;
    case 4:
      gainHigh = v;
      return v;
    default:
      return v;
  }
}

void ThreeBandEq::reset() {
  svfL.clearState();
  svfR.clearState();
}

void ThreeBandEq::process(const float* inL, const float* inR, float* outL, float* outR,
                          int32_t frames) {
  const float mix = unitMix(wetMix);
  const float offset = denormalOffset;
  // State in locals: the output arrays could otherwise alias it for the compiler.
  const float f = svfL.f, q = svfL.q;
  float lowL = svfL.low, bandL = svfL.band, highL = svfL.high;
  float lowR = svfR.low, bandR = svfR.band, highR = svfR.high;
  for (int32_t i = 0; i < frames; ++i) {
    const float xL = inL[i];
    const float xR = inR[i];
    // One filter step: low from the previous band, high from the new low, band from the new high.
    // f and q come from svfL alone, because applyParameter always sets both channels alike.
    lowL = lowL + f * bandL;
    highL = offset + xL - q * bandL - lowL;
    bandL = bandL + f * highL;
    lowR = lowR + f * bandR;
    highR = offset + xR - q * bandR - lowR;
    bandR = bandR + f * highR;
    // Blends as x + mix * (wet - x): mix 0 passes the input unchanged.
    outL[i] = xL + mix * (gainHigh * highL + gainLow * lowL + gainMid * bandL - xL);
    outR[i] = xR + mix * (gainHigh * highR + gainLow * lowR + gainMid * bandR - xR);
  }
  svfL.low = lowL;
  svfL.band = bandL;
  svfL.high = highL;
  svfR.low = lowR;
  svfR.band = bandR;
  svfR.high = highR;
  flipDenormalOffset();
}

// ---- Overdrive ----

Overdrive::Overdrive(float rate) : Effect(rate) {
  setParameter(0, 0.5f);
  setParameter(1, 0.6f);
  setParameter(2, 0.4f);
  setParameter(3, 0.6f);
  setParameter(4, 0.8f);
  setParameter(5, 0.5f);
}

const char* Overdrive::parameterLabel(int index) const {
  return effectParameterLabel(kLabelsOverdrive, index);
}

float Overdrive::applyParameter(int index, float v) {
  switch (index) {
    case 0:
    case 2: {
      const float f = sectionFrequency(v, inverseSampleRate);
      if (index == 0) {
        left.lp.setFrequency(f);
        right.lp.setFrequency(f);
      } else {
        left.hp.setFrequency(f);
        right.hp.setFrequency(f);
      }
      return v;
    }
    case 1:
    case 3: {
      const float q = sectionQ(v);
      if (index == 1) {
        left.lp.setQ(q);
        right.lp.setQ(q);
      } else {
        left.hp.setQ(q);
        right.hp.setQ(q);
      }
      return v;
    }
    case 4:
      // Drive spans 0.5..16 for v in 0..1; the default 0.8 gives 12.9.
      drive = v * 15.5f + 0.5f;
      return v;
    case 5:
      // Gain spans 0.1..1; the default 0.5 gives 0.55.
      gain = v * 0.9f + 0.1f;
      return v;
    default:
      return v;
  }
}

void Overdrive::reset() {
  for (Channel* ch : {&left, &right}) {
    ch->hp.clearState();
    ch->lp.clearState();
  }
}

// Soft clipper: for |h * drive| <= 1 the result is gain * u * (2 - u), signed like the input.
// Above 1, u is halved until it reaches 1 while t doubles. For example, hd = 3 and gain 0.5 give u
// 0.75 and t 2, so the result is 1.875.
float Overdrive::shape(float h, float drive, float gain) {
  float hd = h * drive;
  // A non-finite product is treated as 0, so the output is 0.
  if (!std::isfinite(hd)) hd = 0.0f;
  // Double precision: t doubles once per halving and would overflow a float near the
  // top of its range. A finite float needs at most 128 halvings.
  double t = hd < 0.0f ? -static_cast<double>(gain) : static_cast<double>(gain);
  double u = std::fabs(static_cast<double>(hd));
  for (int n = 0; u > 1.0 && n < 160; ++n) {
    u *= 0.5;
    t *= 2.0;
  }
  return static_cast<float>(u * (t * (2.0 - u)));
}

float Overdrive::run(Channel& ch, float x, float offset) const {
  StateVariableSection& hp = ch.hp;
  // Per sample: high-pass, shape, then low-pass. The low-pass output is the wet signal, and the
  // offset added before the high-pass is subtracted at the low-pass input.
  hp.low = hp.low + hp.f * hp.band;
  hp.high = offset + x - hp.q * hp.band - hp.low;
  hp.band = hp.band + hp.f * hp.high;
  const float w = shape(hp.high, drive, gain);
  StateVariableSection& lp = ch.lp;
  lp.low = lp.low + lp.f * lp.band;
  lp.high = w - offset - lp.q * lp.band - lp.low;
  lp.band = lp.band + lp.f * lp.high;
  return lp.low;
}

void Overdrive::process(const float* inL, const float* inR, float* outL, float* outR,
                        int32_t frames) {
  const float mix = unitMix(wetMix);
  const float offset = denormalOffset;
  for (int32_t i = 0; i < frames; ++i) {
    const float xL = inL[i];
    const float xR = inR[i];
    const float yL = run(left, xL, offset);
    const float yR = run(right, xR, offset);
    outL[i] = xL + (yL - xL) * mix;
    outR[i] = xR + (yR - xR) * mix;
  }
  flipDenormalOffset();
}

}  // namespace morvo
