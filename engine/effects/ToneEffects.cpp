/*
 * Implements the 3-bands EQ and the Overdrive over state-variable sections, one set per channel.
 * Each constructor hands its defaults to applyDefaults, and applyParameter turns each normalized
 * value into section coefficients or gains. Each process call runs every frame through both
 * channels with the same denormal offset, blends the result with the dry input by unitMix(wetMix),
 * and calls flipDenormalOffset once at the end.
 */
#include "engine/effects/ToneEffects.h"

#include <cmath>

namespace morvo {

using namespace effectsupport;

// ---- 3-bands EQ ----

ThreeBandEq::ThreeBandEq(float rate) : Effect(rate) {
  applyDefaults(*this, {0.614f, 1.0f, 0.2f, 0.2f, 0.2f});
}

// Index 0 sets both sections' frequency, 1 their Q, and 2 to 4 the low, band and high gains; every
// index returns v unchanged, and unknown indices do nothing.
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
    case 2: gainLow = v; return v;
    case 3: gainMid = v; return v;
    case 4: gainHigh = v; return v;
    default: return v;
  }
}

void ThreeBandEq::reset() {
  svfL.clearState();
  svfR.clearState();
}

void ThreeBandEq::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  const float mix = unitMix(wetMix);
  const float offset = denormalOffset;
  // State in locals: the output arrays could otherwise alias it for the compiler.
  const float f = svfL.f, q = svfL.q;
  float lowL = svfL.low, bandL = svfL.band, highL = svfL.high;
  float lowR = svfR.low, bandR = svfR.band, highR = svfR.high;
  for (int32_t i = 0; i < frames; ++i) {
    const float xL = inL[i];
    const float xR = inR[i];
    // The offset is added to the section's input only, so the dry term passed to blend stays the
    // plain sample.
    StateVariableSection::stepSection(lowL, bandL, highL, f, q, offset + xL);
    StateVariableSection::stepSection(lowR, bandR, highR, f, q, offset + xR);
    outL[i] = blend(xL, gainHigh * highL + gainLow * lowL + gainMid * bandL, mix);
    outR[i] = blend(xR, gainHigh * highR + gainLow * lowR + gainMid * bandR, mix);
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
  applyDefaults(*this, {0.5f, 0.6f, 0.4f, 0.6f, 0.8f, 0.5f});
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
    // Drive spans 0.5 at v = 0 to 16 at v = 1, and gain spans 0.1 to 1.0.
    case 4: drive = v * 15.5f + 0.5f; return v;
    case 5: gain = v * 0.9f + 0.1f; return v;
    default: return v;
  }
}

void Overdrive::reset() {
  // Clears both sections and the DC blocker's memory, so the next block starts from silence.
  for (Channel* ch : {&left, &right}) {
    ch->hp.clearState();
    ch->lp.clearState();
    ch->dcIn = ch->dcOut = 0.0f;
  }
}

// Example: h * drive = 3 halves u twice (3 to 1.5 to 0.75) and doubles t twice to 4 * gain, giving
// 0.75 * 4 * gain * 1.25 = 3.75 * gain. At |h * drive| <= 1 the loop does not run, and 1 gives
// exactly gain.
float Overdrive::shape(float h, float drive, float gain) {
  float hd = h * drive;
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

float Overdrive::run(Channel& ch, float x, float offset, float dcPole) const {
  ch.hp.step(offset + x);
  // The offset is removed after the clipper, so the clipper's shape does not depend on it.
  ch.lp.step(shape(ch.hp.high, drive, gain) - offset);
  ch.dcOut = ch.lp.low - ch.dcIn + dcPole * ch.dcOut + offset;
  ch.dcIn = ch.lp.low;
  return ch.dcOut;
}

void Overdrive::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  const float mix = unitMix(wetMix);
  const float offset = denormalOffset;
  // 31.415927 is 2π * 5, so at 48000 Hz the pole is about 0.99935.
  const float dcPole = 1.0f - 31.415927f * inverseSampleRate;  // a 5 Hz high-pass
  for (int32_t i = 0; i < frames; ++i) {
    const float xL = inL[i];
    const float xR = inR[i];
    const float yL = run(left, xL, offset, dcPole);
    const float yR = run(right, xR, offset, dcPole);
    outL[i] = blend(xL, yL, mix);
    outR[i] = blend(xR, yR, mix);
  }
  flipDenormalOffset();
}

}  // namespace morvo
