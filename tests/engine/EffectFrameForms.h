/*
 * Gives each effect type a static run overload taking input and output pointers and a frame count,
 * so a generic caller picks the form by overload resolution on the effect's type. Stereo and Cross
 * Delay share one template, and so do Stereo Ensemble and Cross-Ensemble; its bool parameter
 * chooses whether each line feeds back its own side or the other's. Most forms send the input
 * through passDry when a line is empty or the effect isn't ready. Several end each call with
 * renormalise, flipDenormalOffset or endBlock, so their output depends on where block boundaries
 * fall. 8 Taps Reverb and Quad Phaser hand off to the effect's own calls.
 */
#pragma once
// The effects' per-frame forms: each type's processing one frame at a time, with its state kept
// in the effect's members from frame to frame, in the arithmetic the type's block loop must
// match bit for bit. EffectFrameForms is a friend of every effect type it reads.
#include <cstdint>

#include "engine/dsp/DelayLine.h"
#include "engine/effects/ChorusEffects.h"
#include "engine/effects/DelayEffects.h"
#include "engine/effects/EffectSupport.h"
#include "engine/effects/ModulationEffects.h"
#include "engine/effects/ReverbEffects.h"

namespace morvo {

struct EffectFrameForms {
  // ---- Stereo Delay, Cross Delay: through the lines' and smoothers' own calls ----
  template <bool kCross>
  static void delay(StereoDelay& fx, const float* inL, const float* inR, float* outL, float* outR,
                    int32_t frames) {
    using namespace effectsupport;
    if (fx.lineL.empty() || fx.lineR.empty()) return passDry(inL, inR, outL, outR, frames);
    const float mix = unitMix(fx.wetMix);
    for (int32_t i = 0; i < frames; ++i) {
      // Each form reads its input frame before writing that output frame, so a caller may pass one
      // buffer as both input and output.
      const float xL = inL[i];
      const float xR = inR[i];
      const float dL = fx.lineL.readNext();
      const float dR = fx.lineR.readNext();
      // In the crossed form, each side's damping filter and line take the other side's delayed
      // sample. dampL always runs before dampR.
      fx.lineL.write(xL + fx.feedback * fx.dampL.process(kCross ? dR : dL));
      fx.lineR.write(xR + fx.feedback * fx.dampR.process(kCross ? dL : dR));
      outL[i] = blend(xL, dL, mix);
      outR[i] = blend(xR, dR, mix);
    }
  }
  static void run(StereoDelay& fx, const float* inL, const float* inR, float* outL, float* outR, int32_t n) {
    delay<false>(fx, inL, inR, outL, outR, n);
  }
  static void run(CrossDelay& fx, const float* inL, const float* inR, float* outL, float* outR, int32_t n) {
    delay<true>(fx, inL, inR, outL, outR, n);
  }

  // ---- CrazyComb ----
  static void run(CrazyComb& fx, const float* inL, const float* inR, float* outL, float* outR,
                  int32_t frames) {
    using namespace effectsupport;
    if (fx.lineA.empty() || fx.lineB.empty()) return passDry(inL, inR, outL, outR, frames);
    const float mix = unitMix(fx.wetMix);
    const float offset = fx.denormalOffset;
    const int32_t sizeA = fx.lineA.size();
    const int32_t sizeB = fx.lineB.size();
    const float lengthA = static_cast<float>(sizeA);
    const float lengthB = static_cast<float>(sizeB);
    for (int32_t i = 0; i < frames; ++i) {
      // The offset enters with opposite signs on the two sides. It stays in xL and xR, so the dry
      // part of the blend carries it too.
      const float xL = inL[i] - offset;
      const float xR = inR[i] + offset;
      const float s = fx.lfo.step();
      // u is read after step, giving a second phase for line B.
      const float c = fx.lfo.u();
      // The delay swings between 0.02 and 1 times the line; read before this frame's write.
      const float rA = readClamped(fx.lineA, (1.0f - fx.depth * (s + 1.0f)) * lengthA, sizeA);
      // With s or c between -1 and 1, the factor `depth·(s + 1)` spans 0 to 2·depth.
      const float rB = readClamped(fx.lineB, (1.0f - fx.depth * (c + 1.0f)) * lengthB, sizeB);
      // Each line is fed the other line's read, a cross feedback.
      fx.lineA.write(xL + fx.feedback * rB);
      fx.lineB.write(xR + fx.feedback * rA);
      outL[i] = blend(xL, rA, mix);
      outR[i] = blend(xR, rB, mix);
    }
    // The oscillator is renormalised once per call, after the last frame, so the block sizes
    // decide where its rounding is corrected.
    fx.lfo.renormalise();
  }

  // ---- Chorus 1, Flanger 1 ----
  static void run(Chorus& fx, const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
    using namespace effectsupport;
    if (fx.lineL.empty() || fx.lineR.empty()) return passDry(inL, inR, outL, outR, frames);
    const float mix = unitMix(fx.wetMix);
    const float offset = fx.denormalOffset;
    // Computed once per call, so a depth change takes effect at the next call.
    const float swing = fx.depth * fx.halfLength;
    const int32_t size = fx.lineL.size();
    for (int32_t i = 0; i < frames; ++i) {
      const float xL = inL[i] - offset;
      const float xR = inR[i] + offset;
      // Unlike CrazyComb, Chorus writes before it reads. Its feedback is the previous frame's wet
      // output, which lastWetL and lastWetR carry between calls.
      fx.lineL.write(xL + fx.feedback * fx.lastWetL);
      fx.lineR.write(xR + fx.feedback * fx.lastWetR);
      const float s = fx.lfo.step();
      const float c = fx.lfo.u();
      fx.lastWetL = readSwung(fx.lineL, s, swing, size);
      fx.lastWetR = readSwung(fx.lineR, c, swing, size);
      outL[i] = blend(xL, fx.lastWetL, mix);
      outR[i] = blend(xR, fx.lastWetR, mix);
    }
    fx.lfo.renormalise();
    // The flipped offset applies from the next call.
    fx.flipDenormalOffset();
  }

  // ---- Stereo Ensemble, Cross-Ensemble ----
  template <bool kCross>
  static void ensemble(Ensemble& fx, const float* inL, const float* inR, float* outL, float* outR,
                       int32_t frames) {
    using namespace effectsupport;
    if (!fx.ready()) return passDry(inL, inR, outL, outR, frames);
    const float mix = unitMix(fx.wetMix);
    const float offset = fx.denormalOffset;
    const float sr = fx.sampleRate;
    const int32_t size = fx.lineL.size();
    const float* dataL = fx.lineL.samples();
    const float* dataR = fx.lineR.samples();
    for (int32_t i = 0; i < frames; ++i) {
      const float xL = inL[i];
      const float xR = inR[i];
      const float s1 = fx.lfo1.step();
      const float c1 = fx.lfo1.u();
      const float s2 = fx.lfo2.step();
      const float c2 = fx.lfo2.u();
      // Read before this frame's write, so the write position is the oldest sample.
      const float write = static_cast<float>(fx.lineL.writePosition());
      // The delay is `s·amount1 + 0.012` seconds, times the rate in samples, clamped to the line.
      // With amount1 at 0 and a rate of 44100, that is 529.2 samples.
      const float dL = clampDelay((s1 * fx.amount1 + 0.012f) * sr, size);
      const float dR = clampDelay((c1 * fx.amount1 + 0.012f) * sr, size);
      // The wet level is `1 + amount2·(s2 - 1)`, between `1 - 2·amount2` and 1 for s2 between -1
      // and 1.
      const float wL = interpolateWrapped(write - dL, dataL, size) * (1.0f + fx.amount2 * (s2 - 1.0f));
      const float wR = interpolateWrapped(write - dR, dataR, size) * (1.0f + fx.amount2 * (c2 - 1.0f));
      // Crossed feedback sends each side's wet signal into the other side's line. Here the offset
      // is added on both sides, with the same sign.
      if constexpr (kCross) {
        fx.lineL.write(xL + fx.feedback * wR + offset);
        fx.lineR.write(xR + fx.feedback * wL + offset);
      } else {
        fx.lineL.write(xL + fx.feedback * wL + offset);
        fx.lineR.write(xR + fx.feedback * wR + offset);
      }
      outL[i] = blend(xL, wL, mix);
      outR[i] = blend(xR, wR, mix);
    }
    fx.endBlock();
  }
  static void run(Ensemble& fx, const float* inL, const float* inR, float* outL, float* outR, int32_t n) {
    ensemble<false>(fx, inL, inR, outL, outR, n);
  }
  static void run(CrossEnsemble& fx, const float* inL, const float* inR, float* outL, float* outR,
                  int32_t n) {
    ensemble<true>(fx, inL, inR, outL, outR, n);
  }

  // ---- Rich Chorus: one frame of each voice group at a time ----
  static float groupFrame(ChorusVoiceGroup& group, float g) {
    // All four oscillators step before any line is written.
    float s[4];
    for (int i = 0; i < 4; ++i) s[i] = group.lfo[i].step();
    // Each line hears the group input and a tenth of a neighbour's previous tap.
    group.line[0].write(g - 0.1f * group.tap[1]);
    group.line[1].write(g + 0.1f * group.tap[2]);
    group.line[2].write(g - 0.1f * group.tap[3]);
    group.line[3].write(g + 0.1f * group.tap[0]);
    // line[0]'s size serves all four reads.
    const int32_t size = group.line[0].size();
    for (int i = 0; i < 4; ++i)
      group.tap[i] = effectsupport::readClamped(group.line[i], group.center + s[i] * group.depth[i], size);
    return (group.tap[0] + group.tap[1] + group.tap[2] + group.tap[3]) * 0.25f;
  }
  static void run(RichChorus& fx, const float* inL, const float* inR, float* outLeft, float* outRight,
                  int32_t frames) {
    using namespace effectsupport;
    if (fx.preL.empty() || fx.preR.empty() || !fx.left.ready() || !fx.right.ready())
      return passDry(inL, inR, outLeft, outRight, frames);
    const float mix = unitMix(fx.wetMix);
    const float offset = fx.denormalOffset;
    for (int32_t i = 0; i < frames; ++i) {
      const float xL = inL[i] - offset;
      const float xR = inR[i] + offset;
      // Each pre-line delays its side by its size minus one frame.
      const float pL = fx.preL.writeRead(xL);
      const float pR = fx.preR.writeRead(xR);
      // Both inputs take the other side's output of the previous frame.
      const float gL = fx.outR * fx.feedback + xL + pL;
      const float gR = pR + fx.feedback * fx.outL + xR;
      fx.outL = groupFrame(fx.left, gL);
      fx.outR = groupFrame(fx.right, gR);
      outLeft[i] = blend(xL, fx.outL, mix);
      outRight[i] = blend(xR, fx.outR, mix);
    }
    fx.left.renormalise();
    fx.right.renormalise();
    fx.flipDenormalOffset();
  }

  // ---- Rich Ensemble: one side at a time ----
  static void run(RichEnsemble& fx, const float* inL, const float* inR, float* outL, float* outR,
                  int32_t frames) {
    using namespace effectsupport;
    if (!fx.ready()) return passDry(inL, inR, outL, outR, frames);
    const float mix = unitMix(fx.wetMix);
    const float offset = fx.denormalOffset;
    const float sr = fx.sampleRate;
    const float a1 = fx.amount * 0.8660254f;
    const float a2 = fx.amount * 0.5f;
    const int32_t size = fx.lineL.size();
    const float* dataL = fx.lineL.samples();
    const float* dataR = fx.lineR.samples();
    for (int32_t i = 0; i < frames; ++i) {
      const float xL = inL[i];
      const float xR = inR[i];
      // sigma and gamma each sum the two oscillators, after both have stepped.
      const float sigma = fx.lfo1.step() + fx.lfo2.step();
      const float gamma = fx.lfo1.u() + fx.lfo2.u();
      // Three taps share the 0.012-second base and are modulated by different mixes of sigma and
      // gamma.
      const float d[3] = {fx.amount * sigma + 0.012f, a1 * sigma + a2 * gamma + 0.012f,
                          a1 * sigma - a2 * gamma + 0.012f};
      const float write = static_cast<float>(fx.lineL.writePosition());
      float sumL = 0.0f, sumR = 0.0f;
      for (float seconds : d) {
        const float x = write - clampDelay(seconds * sr, size);
        sumL += interpolateWrapped(x, dataL, size);
        sumR += interpolateWrapped(x, dataR, size);
      }
      // The three taps are scaled by 0.3333f exactly as written.
      const float wL = sumL * 0.3333f;
      const float wR = sumR * 0.3333f;
      // The offset is added on the left and subtracted on the right, again with a different
      // operand order per side.
      fx.lineL.write(wL * fx.feedback + offset + xL);
      fx.lineR.write(wR * fx.feedback + xR - offset);
      outL[i] = blend(xL, wL, mix);
      outR[i] = blend(xR, wR, mix);
    }
    fx.endBlock();
  }

  // ---- AutoPan ----
  static void run(AutoPan& fx, const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
    const float mix = effectsupport::unitMix(fx.wetMix);
    // AutoPan keeps no line, so it has no passDry branch.
    const float a = fx.depth * mix;
    for (int32_t i = 0; i < frames; ++i) {
      const float s = fx.lfo.step();
      // g = s² lies between 0 and 1.
      const float g = s * s;
      const float xL = inL[i];
      const float xR = inR[i];
      // With depth 1 and mix 1, s = 0 gives the left side 0 and the right side 1, and s = ±1 gives
      // the left 1 and the right 0.
      outL[i] = xL * (g * a + 1.0f - mix);
      outR[i] = xR * (1.0f - g * a);
    }
    fx.lfo.renormalise();
  }

  // ---- Rotary Speaker: one frame of each rotor at a time ----
  static void rotorFrame(RotaryRotor& rotor, float input) {
    // Both lines are written before they are read, so a zero-length swing reads this frame's
    // input.
    rotor.front.write(input);
    rotor.back.write(input);
    const float s = rotor.lfo.step();
    const int32_t size = rotor.front.size();
    // The front reads at s and the back at -s. Their weights, `s + 1` and `1 - s`, always sum to
    // 2.
    const float m = effectsupport::readSwung(rotor.front, s, rotor.depth, size) * (s + 1.0f);
    const float r = effectsupport::readSwung(rotor.back, -s, rotor.depth, size) * (1.0f - s);
    // separation blends the back into the left output and the front into the right.
    rotor.outL = r * rotor.separation + m;
    rotor.outR = r + rotor.separation * m;
  }
  static void run(RotarySpeaker& fx, const float* inL, const float* inR, float* outL, float* outR,
                  int32_t frames) {
    using namespace effectsupport;
    RotaryRotor& low = fx.lowRotor;
    RotaryRotor& high = fx.highRotor;
    if (low.front.empty() || low.back.empty() || high.front.empty() || high.back.empty())
      return passDry(inL, inR, outL, outR, frames);
    const float mix = unitMix(fx.wetMix);
    for (int32_t i = 0; i < frames; ++i) {
      const float xL = inL[i];
      const float xR = inR[i];
      const float x = xL + xR;
      // The crossover lowpass splits the mono sum; the high rotor takes the remainder, `x - lo`.
      const float lo = fx.crossover.process(x);
      const float hi = x - lo;
      // The low rotor runs before the high one.
      rotorFrame(low, lo);
      rotorFrame(high, hi);
      outL[i] = blend(xL, low.outL + high.outL, mix);
      outR[i] = blend(xR, low.outR + high.outR, mix);
    }
    low.lfo.renormalise();
    high.lfo.renormalise();
  }

  // ---- Ring Modulator ----
  static void run(RingModulator& fx, const float* inL, const float* inR, float* outL, float* outR,
                  int32_t frames) {
    using namespace effectsupport;
    if (fx.line.empty()) return passDry(inL, inR, outL, outR, frames);
    const float mix = unitMix(fx.wetMix);
    const int32_t size = fx.line.size();
    for (int32_t i = 0; i < frames; ++i) {
      const float xL = inL[i];
      const float xR = inR[i];
      // The carrier's output fills the line, and the modulator's two phases read it back at swung
      // positions for each side.
      fx.line.write(fx.carrier.step());
      const float s = fx.modulator.step();
      const float c = fx.modulator.u();
      const float mL = readSwung(fx.line, s, fx.depth, size);
      const float yL = fx.lowL.process(xL * mL);
      const float mR = readSwung(fx.line, c, fx.depth, size);
      const float yR = fx.lowR.process(xR * mR);
      outL[i] = blend(xL, yL, mix);
      outR[i] = blend(xR, yR, mix);
    }
  }

  // ---- Stereo Reverb: one frame of each network at a time ----
  static float networkFrame(ReverbNetwork& n, float x) {
    // The lowpass states from the previous frame are read before any section runs. Each allpass
    // input is its own state minus the other two.
    const float y0 = n.low[0].state();
    const float y1 = n.low[1].state();
    const float y2 = n.low[2].state();
    const float a0 = n.allpass[0].process(y0 - y1 - y2);
    // Each line is written and read before the next allpass runs, in the order 0, 1, 2.
    const float r0 = n.line[0].writeRead(a0 * n.gain + x);
    const float a1 = n.allpass[1].process(y1 - y0 - y2);
    const float r1 = n.line[1].writeRead(a1 * n.gain + x);
    const float a2 = n.allpass[2].process(y2 - y0 - y1);
    const float r2 = n.line[2].writeRead(a2 * n.gain + x);
    // The lowpasses update after all three lines, and their new states start the next frame.
    return n.low[0].process(r0) + n.low[1].process(r1) + n.low[2].process(r2);
  }
  static void run(StereoReverb& fx, const float* inL, const float* inR, float* outLeft, float* outRight,
                  int32_t frames) {
    using namespace effectsupport;
    if (!fx.left.ready() || !fx.right.ready()) return passDry(inL, inR, outLeft, outRight, frames);
    const float mix = unitMix(fx.wetMix);
    const float offset = fx.denormalOffset;
    for (int32_t i = 0; i < frames; ++i) {
      const float xL = inL[i] - offset;
      const float xR = inR[i] + offset;
      // Both feeds use outL and outR from the previous frame, and the left feed is formed before
      // the right.
      const float feedL = xL + fx.length * (0.3f * fx.outR - fx.outL);
      const float feedR = xR + fx.length * (0.3f * fx.outL - fx.outR);
      fx.outL = networkFrame(fx.left, feedL);
      fx.outR = networkFrame(fx.right, feedR);
      outLeft[i] = blend(xL, fx.outL, mix);
      outRight[i] = blend(xR, fx.outR, mix);
    }
    // The offset flips once per call, as in Chorus.
    fx.flipDenormalOffset();
  }

  // ---- 8 Taps Reverb: its per-frame loop is its own, for taps shorter than two frames ----
  static void run(EightTapsReverb& fx, const float* inL, const float* inR, float* outL, float* outR,
                  int32_t n) {
    fx.processFrames(inL, inR, outL, outR, n);
  }

  // ---- Quad Phaser: its only block form is the one after the DC remover ----
  static void run(QuadPhaser& fx, const float* inL, const float* inR, float* outL, float* outR, int32_t n) {
    fx.process(inL, inR, outL, outR, n);
  }
};

}  // namespace morvo
