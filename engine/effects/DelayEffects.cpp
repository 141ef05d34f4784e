/*
 * Two feedback delay effects: a stereo delay with damped feedback (plus a crossed variant) and a
 * comb with swinging delays. StereoDelay and CrossDelay share runPaired, which reads each line,
 * smooths the read through a one-pole damper, writes the input plus the scaled damped read, and
 * blends the undamped read with the dry input. CrazyComb reads two short lines at delays driven by
 * the two phases of one oscillator, and feeds each line from the other's read. Both keep their
 * oscillator, damper and DC remover state in locals over the block and store it back at the end.
 */
#include "engine/effects/DelayEffects.h"

#include <algorithm>

#include "engine/effects/EffectSupport.h"
#include "engine/effects/StereoLanes.h"

namespace morvo {

using namespace effectsupport;

StereoDelay::StereoDelay(float rate) : Effect(rate) { applyDefaults(*this, {0.5f, 0.25f, 0.95f, 0.5f}); }

float StereoDelay::applyParameter(int index, float v) {
  switch (index) {
    case 0:
    case 1: {
      float kept = v;
      int32_t n;
      if (tempoSync) {
        const SyncedValue synced = syncedValue(v);
        n = syncedDelaySamples(synced.beats);
        kept = synced.kept;
      } else {
        // Free time maps v linearly onto 1 ms to 500 ms; at 48000 Hz, v = 0.5 gives 0.2505 s,
        // about 12024 samples.
        n = lineSamples((v * 0.499f + 0.001f) * sampleRate);
      }
      (index == 0 ? lineL : lineR).resize(n);
      return kept;
    }
    case 2: feedback = bipolarFeedback(v, 0.98f); return v;
    case 3: {
      // The cutoff falls as v rises: v = 0 gives 22050 Hz and v = 1 gives 100 Hz. One coefficient
      // serves both sides.
      const float c = effectsupport::dampingCoefficient((1.0f - v) * 21950.0f + 100.0f, inverseSampleRate);
      dampL.setCoefficient(c);
      dampR.setCoefficient(c);
      return v;
    }
    default: return v;
  }
}

void StereoDelay::reset() {
  lineL.clear();
  lineR.clear();
  dampL.reset();
  dampR.reset();
}

template <bool kCross>
void StereoDelay::runPaired(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                            DcRemover* dc) {
  using namespace stereolanes;
  if (lineL.empty() || lineR.empty()) return passDry(inL, inR, outL, outR, frames);
  // The operations of the per-frame form (the lines' and smoothers' own calls, each line read
  // before it is written) and OnePoleSmoother::process in their order, the left
  // side in lane 0 and the right in lane 1.
  const F32x4 mix(unitMix(wetMix));
  const F32x4 gain(feedback);
  const F64x2 damping = widePair(dampL.coefficient(), dampR.coefficient());
  const F64x2 stateOffset(static_cast<double>(kDenormalOffset));
  F32x4 damped = pair(dampL.state(), dampR.state());
  DcLanes remover(dc);
  for (int32_t done = 0; done < frames;) {
    // Each pass takes no more frames than both lines' current spans offer, so the span pointers
    // are indexed only below n; skip then advances both lines by the same count.
    const int32_t n = std::min({frames - done, lineL.span(), lineR.span()});
    const float* readL = lineL.readSpan();
    const float* readR = lineR.readSpan();
    float* writeL = lineL.writeSpan();
    float* writeR = lineR.writeSpan();
    for (int32_t j = 0; j < n; ++j) {
      const int32_t i = done + j;
      const F32x4 x = remover.step(pair(inL[i], inR[i]));
      const F32x4 d = pair(readL[j], readR[j]);
      // In the crossed form the lanes swap here, so each line is fed from the other side's damped
      // read.
      const F64x2 fed = simd::widen(kCross ? crossed(d) : d);
      // OnePoleSmoother::process on both lanes in double: the state moves towards the read by 1 -
      // c each frame, plus kDenormalOffset.
      damped = simd::narrow((fed + damping * (simd::widen(damped) - fed)) + stateOffset);
      const F32x4 w = x + gain * damped;
      writeL[j] = leftOf(w);
      writeR[j] = rightOf(w);
      // The wet output is the undamped read; damping acts only on what is fed back.
      const F32x4 out = x + mix * (d - x);
      outL[i] = leftOf(out);
      outR[i] = rightOf(out);
    }
    lineL.skip(n);
    lineR.skip(n);
    done += n;
  }
  dampL.setState(leftOf(damped));
  dampR.setState(rightOf(damped));
  remover.store(dc);
}

void StereoDelay::processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) {
  // Empty lines take the base DC path, since runPaired's own empty-line exit would pass dry
  // without stepping the remover.
  if (lineL.empty() || lineR.empty()) return Effect::processAfterDc(dc, l, r, frames);
  runPaired<false>(l, r, l, r, frames, &dc);
}

void CrossDelay::processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) {
  if (lineL.empty() || lineR.empty()) return Effect::processAfterDc(dc, l, r, frames);
  runPaired<true>(l, r, l, r, frames, &dc);
}

void StereoDelay::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  runPaired<false>(inL, inR, outL, outR, frames);
}

void CrossDelay::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  runPaired<true>(inL, inR, outL, outR, frames);
}

CrazyComb::CrazyComb(float rate) : OscillatorEffect(rate) { applyDefaults(*this, {0.5f, 1.0f, 0.25f, 0.5f}); }

float CrazyComb::applyParameter(int index, float v) {
  switch (index) {
    case 0:
      lineA.resize(lineSamples((v * 0.0025f + 0.0005f) * sampleRate));
      lineB.resize(lineSamples((v * 0.0026f + 0.0004f) * sampleRate));
      return v;
    case 1: {
      const float v2 = v * v;
      // Fourth-power curve: v = 0.5 gives about 0.0306 and v = 1 gives 0.49, which keeps the
      // shortest delay at 0.02 of the line.
      depth = v2 * v2 * 0.49f;
      return v;
    }
    case 2: return applyOscillatorRate(lfo, v, rotation((v + 0.05f) * inverseSampleRate * 9.424778f * 0.5f));
    case 3: feedback = bipolarFeedback(v, 0.98f); return v;
    default: return v;
  }
}

void CrazyComb::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  run(inL, inR, outL, outR, frames, nullptr);
}

void CrazyComb::processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) {
  // Same reason as StereoDelay: run's empty-line exit would skip the remover.
  if (lineA.empty() || lineB.empty()) return Effect::processAfterDc(dc, l, r, frames);
  run(l, r, l, r, frames, &dc);
}

void CrazyComb::run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                    DcRemover* dc) {
  if (lineA.empty() || lineB.empty()) return passDry(inL, inR, outL, outR, frames);
  // The oscillator and the coefficients in locals: as members, every store into a line or an
  // output could change them, and the oscillator's serial chain went through memory.
  const float mix = unitMix(wetMix);
  const float offset = denormalOffset;
  const float swing = depth;
  const float gain = feedback;
  const int32_t sizeA = lineA.size();
  const int32_t sizeB = lineB.size();
  const float lengthA = static_cast<float>(sizeA);
  const float lengthB = static_cast<float>(sizeB);
  QuadratureOscillator osc = lfo;
  // A local copy, written back after the loop only when dc was given.
  DcRemover remover = dc ? *dc : DcRemover{};
  for (int32_t i = 0; i < frames; ++i) {
    // The denormal offset enters the two sides with opposite signs.
    const float xL = (dc ? remover.stepLeft(inL[i]) : inL[i]) - offset;
    const float xR = (dc ? remover.stepRight(inR[i]) : inR[i]) + offset;
    const float s = osc.step();
    const float c = osc.u();
    // The delay swings between 0.02 and 1 times the line; read before this frame's write.
    const float rA = readClamped(lineA, (1.0f - swing * (s + 1.0f)) * lengthA, sizeA);
    const float rB = readClamped(lineB, (1.0f - swing * (c + 1.0f)) * lengthB, sizeB);
    // Each line takes its own side's input plus the other line's read, so the feedback crosses
    // between the combs.
    lineA.write(xL + gain * rB);
    lineB.write(xR + gain * rA);
    outL[i] = blend(xL, rA, mix);
    outR[i] = blend(xR, rB, mix);
  }
  if (dc) *dc = remover;
  lfo = osc;
  // The stepped oscillator goes back to lfo; its amplitude is then pulled towards 1 once per
  // block.
  lfo.renormalise();
}

}  // namespace morvo
