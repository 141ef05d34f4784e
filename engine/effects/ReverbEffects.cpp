#include "engine/effects/ReverbEffects.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/effects/EffectSupport.h"
#include "engine/effects/ReverbLanes.h"

#include "engine/effects/StereoLanes.h"

namespace morvo {

using namespace effectsupport;

// ---- Stereo Reverb, Stereo Oktaverb ----

void ReverbNetwork::reset() {
  for (int i = 0; i < 3; ++i) {
    line[i].clear();
    allpass[i].reset();
    low[i].reset();
  }
}

float ReverbNetwork::run(float x) {
  const float y0 = low[0].state();
  const float y1 = low[1].state();
  const float y2 = low[2].state();
  const float a0 = allpass[0].process(y0 - y1 - y2);
  const float r0 = line[0].writeRead(a0 * gain + x);
  const float a1 = allpass[1].process(y1 - y0 - y2);
  const float r1 = line[1].writeRead(a1 * gain + x);
  const float a2 = allpass[2].process(y2 - y0 - y1);
  const float r2 = line[2].writeRead(a2 * gain + x);
  return low[0].process(r0) + low[1].process(r1) + low[2].process(r2);
}

float ReverbNetwork::runDouble(float x, bool lineOneReadFirst) {
  const float y0 = low[0].state();
  const float y1 = low[1].state();
  const float y2 = low[2].state();
  const float a0 = allpass[0].process(y0 - y1 - y2);
  line[0].write(a0 * gain + x);
  const float r0a = line[0].readNext();
  const float r0b = line[0].readNext();
  const float a1 = allpass[1].process(y1 - y0 - y2);
  float r1a, r1b;
  if (lineOneReadFirst) {
    r1a = line[1].readNext();
    line[1].write(a1 * gain + x);
    r1b = line[1].readNext();
  } else {
    line[1].write(a1 * gain + x);
    r1a = line[1].readNext();
    r1b = line[1].readNext();
  }
  const float a2 = allpass[2].process(y2 - y0 - y1);
  line[2].write(a2 * gain + x);
  const float r2a = line[2].readNext();
  const float r2b = line[2].readNext();
  return low[0].process((r0a + r0b) * 0.5f) + low[1].process((r1a + r1b) * 0.5f) +
         low[2].process((r2a + r2b) * 0.5f);
}

StereoReverb::StereoReverb(float rate, bool limited) : Effect(rate), limited(limited) {
  for (ReverbNetwork* n : {&left, &right}) {
    for (FirstOrderAllpass& a : n->allpass) a.setCoefficient(0.5f);
  }
  applyDefaults(*this, {0.614f, 1.0f, 0.0f, 0.95f});
}

const char* StereoReverb::parameterLabel(int index) const {
  return effectParameterLabel(kLabelsReverb, index);
}

namespace {
const float kDampLeft[3] = {0.93f, 0.49f, 0.77f};
const float kDampRight[3] = {0.43f, 0.79f, 0.97f};

// Limits of the Stereo Reverb, whose network rings up instead of decaying near the top of
// two settings. A diffuser coefficient of -1 degenerates the allpass (a pole at z = 1): at
// 48 kHz Diffusion 1 grows without bound, so the magnitude stops at 0.985. Below 44.1 kHz
// the self-feed of Length diverges with Damp near 0 (already at the default Diffusion at
// 22.05 kHz), so its top falls with the rate: 0.3 at 44.1 kHz and above, 0.21 at 22.05 kHz.
constexpr float kMaxDiffusion = 0.985f;
float lengthLimit(float sampleRate) {
  if (sampleRate >= 44100.0f) return 0.3f;
  const float scale = 1.0f - 0.3f * (44100.0f - sampleRate) / 22050.0f;
  return scale > 0.0f ? 0.3f * scale : 0.0f;
}

}  // namespace

float StereoReverb::applyParameter(int index, float v) {
  switch (index) {
    case 0: {
      const float a = (v * 2.8f + 0.2f) * sampleRate;
      const float b = a * 0.061f;
      const float b2 = a * 0.053f;
      left.line[0].resize(paddedLineSamples(b));
      left.line[1].resize(paddedLineSamples(b + 1001.0f));
      left.line[2].resize(paddedLineSamples(b + 1273.0f));
      right.line[0].resize(paddedLineSamples(b2 + 937.0f));
      right.line[1].resize(paddedLineSamples(b2));
      right.line[2].resize(paddedLineSamples(b2 + 353.0f));
      return v;
    }
    case 1:
      length = v * 0.3f;
      if (limited) length = std::fmin(length, lengthLimit(sampleRate));
      return v;
    case 2: {
      const float a = ((1.0f - v) * 0.4999f + 0.001f) * inverseSampleRate * 5512.5f;
      for (int i = 0; i < 3; ++i) {
        left.low[i].setCoefficient(0.15915494f / (a * kDampLeft[i]));
        right.low[i].setCoefficient(0.15915494f / (a * kDampRight[i]));
      }
      return v;
    }
    case 3: {
      const float top = limited ? kMaxDiffusion : 1.0f;
      const float c = -std::fmin(v, top);
      left.allpass[0].setCoefficient(-0.7465277f * v);
      left.allpass[1].setCoefficient(-0.729166f * v);
      left.allpass[2].setCoefficient(c);
      right.allpass[0].setCoefficient(c);
      right.allpass[1].setCoefficient(-0.7265277f * v);
      right.allpass[2].setCoefficient(-0.749166f * v);
    }
      return v;
    default: return v;
  }
}

void StereoReverb::reset() {
  left.reset();
  right.reset();
  outL = 0.0f;
  outR = 0.0f;
}

template <bool kOctave>
void StereoReverb::run(const float* inL, const float* inR, float* outLeft, float* outRight, int32_t frames) {
  if (!left.ready() || !right.ready()) return passDry(inL, inR, outLeft, outRight, frames);
  const float mix = unitMix(wetMix);
  const float offset = denormalOffset;
  for (int32_t i = 0; i < frames; ++i) {
    const float plainL = inL[i];
    const float plainR = inR[i];
    const float xL = plainL - offset;
    const float xR = plainR + offset;
    const float feedL = xL + length * (0.3f * outR - outL);
    const float feedR = xR + length * (0.3f * outL - outR);
    if constexpr (kOctave) {
      outL = left.runDouble(feedL, true);
      outR = right.runDouble(feedR, false);
    } else {
      outL = left.run(feedL);
      outR = right.run(feedR);
    }
    outLeft[i] = blend(kOctave ? plainL : xL, outL, mix);
    outRight[i] = blend(kOctave ? plainR : xR, outR, mix);
  }
  flipDenormalOffset();
}

namespace {

#if defined(__SSE2__)
// The same as reverblanes::runAvx with two lanes to a vector: the left network in lane 0,
// the right in lane 1.
void runPairs(reverblanes::State& s, const reverblanes::Span& span) {
  using namespace stereolanes;
  const __m128 inputOffset = pairOf(s.inputOffset[0], s.inputOffset[1]);
  const __m128 lengths = _mm_set1_ps(s.length);
  const __m128 crossGain = _mm_set1_ps(0.3f);
  const __m128 mix = _mm_set1_ps(s.mix);
  const __m128 gain = pairOf(s.gain[0], s.gain[1]);
  const __m128d stateOffset = _mm_set1_pd(static_cast<double>(s.stateOffset));
  __m128d allpassC[3], lowB[3], lowG[3], allpassX1[3], allpassY1[3];
  __m128 allpassIn[3], allpassOut[3], y[3];
  for (int k = 0; k < 3; ++k) {
    allpassC[k] = widePairOf(s.allpassC[2 * k], s.allpassC[2 * k + 1]);
    allpassIn[k] = pairOf(s.allpassIn[2 * k], s.allpassIn[2 * k + 1]);
    allpassOut[k] = pairOf(s.allpassOut[2 * k], s.allpassOut[2 * k + 1]);
    lowB[k] = widePairOf(s.lowB[2 * k], s.lowB[2 * k + 1]);
    lowG[k] = widePairOf(s.lowG[2 * k], s.lowG[2 * k + 1]);
    y[k] = pairOf(s.low[2 * k], s.low[2 * k + 1]);
    allpassX1[k] = _mm_cvtps_pd(allpassIn[k]);
    allpassY1[k] = _mm_cvtps_pd(allpassOut[k]);
  }
  __m128 out = pairOf(s.out[0], s.out[1]);
  const bool dc = s.dc;
  const __m128 dcPole = _mm_set1_ps(s.dcPole);
  const __m128 dcOffset = pairOf(1e-24f, -1e-24f);
  __m128 dcX1 = pairOf(s.dcX1[0], s.dcX1[1]);
  __m128 dcY1 = pairOf(s.dcY1[0], s.dcY1[1]);
  for (int32_t i = 0; i < span.frames; ++i) {
    __m128 plain = pairOf(span.inL[i], span.inR[i]);
    if (dc) {
      // DcRemover::run's steps; minus 1e-24 on the right is plus -1e-24.
      const __m128 removed =
          _mm_add_ps(_mm_add_ps(_mm_sub_ps(plain, dcX1), _mm_mul_ps(dcPole, dcY1)), dcOffset);
      dcX1 = plain;
      dcY1 = removed;
      plain = removed;
    }
    const __m128 x = _mm_sub_ps(plain, inputOffset);
    const __m128 feed =
        _mm_add_ps(x, _mm_mul_ps(lengths, _mm_sub_ps(_mm_mul_ps(crossGain, crossed(out)), out)));
    allpassIn[0] = _mm_sub_ps(_mm_sub_ps(y[0], y[1]), y[2]);
    allpassIn[1] = _mm_sub_ps(_mm_sub_ps(y[1], y[0]), y[2]);
    allpassIn[2] = _mm_sub_ps(_mm_sub_ps(y[2], y[0]), y[1]);
    for (int k = 0; k < 3; ++k) {
      const __m128d u = _mm_cvtps_pd(allpassIn[k]);
      const __m128d a = _mm_add_pd(
          _mm_add_pd(_mm_mul_pd(allpassC[k], _mm_sub_pd(u, allpassY1[k])), allpassX1[k]), stateOffset);
      allpassOut[k] = _mm_cvtpd_ps(a);
      allpassX1[k] = u;
      allpassY1[k] = _mm_cvtps_pd(allpassOut[k]);
      const __m128 w = _mm_add_ps(_mm_mul_ps(allpassOut[k], gain), feed);
      span.write[2 * k][i] = leftOf(w);
      span.write[2 * k + 1][i] = rightOf(w);
      const __m128 r = pairOf(span.read[2 * k][i], span.read[2 * k + 1][i]);
      const __m128d sum =
          _mm_add_pd(_mm_add_pd(_mm_mul_pd(lowB[k], _mm_cvtps_pd(y[k])), _mm_cvtps_pd(r)), stateOffset);
      y[k] = _mm_cvtpd_ps(_mm_mul_pd(lowG[k], sum));
    }
    out = _mm_add_ps(_mm_add_ps(y[0], y[1]), y[2]);
    const __m128 blended = _mm_add_ps(x, _mm_mul_ps(mix, _mm_sub_ps(out, x)));
    span.outL[i] = leftOf(blended);
    span.outR[i] = rightOf(blended);
  }
  for (int k = 0; k < 3; ++k) {
    for (int side = 0; side < 2; ++side) {
      const int lane = 2 * k + side;
      s.allpassIn[lane] = side == 0 ? leftOf(allpassIn[k]) : rightOf(allpassIn[k]);
      s.allpassOut[lane] = side == 0 ? leftOf(allpassOut[k]) : rightOf(allpassOut[k]);
      s.low[lane] = side == 0 ? leftOf(y[k]) : rightOf(y[k]);
    }
  }
  s.out[0] = leftOf(out);
  s.out[1] = rightOf(out);
  s.dcX1[0] = leftOf(dcX1);
  s.dcX1[1] = rightOf(dcX1);
  s.dcY1[0] = leftOf(dcY1);
  s.dcY1[1] = rightOf(dcY1);
}
#endif

bool avxUsable() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return reverblanes::avxBuilt && __builtin_cpu_supports("avx");
#else
  return false;
#endif
}

// Decided once, at load time, so that the audio path reads a plain value.
const bool avxLanes = avxUsable();
std::atomic<bool> wideLanesAllowed{true};

}  // namespace

bool StereoReverb::wideLanes() { return avxLanes && wideLanesAllowed.load(std::memory_order_relaxed); }

void StereoReverb::allowWideLanes(bool allowed) {
  wideLanesAllowed.store(allowed, std::memory_order_relaxed);
}

void StereoReverb::runPaired(const float* inL, const float* inR, float* outLeft, float* outRight,
                             int32_t frames, DcRemover* dc) {
#if defined(__SSE2__)
  if (!left.ready() || !right.ready()) return passDry(inL, inR, outLeft, outRight, frames);
  reverblanes::State s;
  s.dc = dc != nullptr;
  s.dcPole = dc ? dc->pole : 0.0f;
  for (int side = 0; side < 2; ++side) {
    s.dcX1[side] = dc ? dc->x1[side] : 0.0f;
    s.dcY1[side] = dc ? dc->y1[side] : 0.0f;
  }
  const ReverbNetwork* const networks[2] = {&left, &right};
  for (int k = 0; k < 3; ++k) {
    for (int side = 0; side < 2; ++side) {
      const ReverbNetwork& n = *networks[side];
      const int lane = 2 * k + side;
      s.allpassC[lane] = n.allpass[k].coefficient();
      s.allpassIn[lane] = n.allpass[k].previousInput();
      s.allpassOut[lane] = n.allpass[k].previousOutput();
      s.lowB[lane] = n.low[k].pole();
      s.lowG[lane] = n.low[k].gain();
      s.low[lane] = n.low[k].state();
    }
  }
  s.gain[0] = left.gain;
  s.gain[1] = right.gain;
  s.out[0] = outL;
  s.out[1] = outR;
  s.inputOffset[0] = denormalOffset;
  s.inputOffset[1] = -denormalOffset;
  s.stateOffset = kDenormalOffset;
  s.length = length;
  s.mix = unitMix(wetMix);
  const bool wide = wideLanes();
  DelayBuffer* const lines[6] = {&left.line[0],  &right.line[0], &left.line[1],
                                 &right.line[1], &left.line[2],  &right.line[2]};
  for (int32_t done = 0; done < frames;) {
    reverblanes::Span span;
    span.frames = frames - done;
    for (int k = 0; k < 6; ++k) {
      span.frames = std::min(span.frames, lines[k]->span());
      span.write[k] = lines[k]->writeSpan();
      span.read[k] = lines[k]->readSpan();
    }
    span.inL = inL + done;
    span.inR = inR + done;
    span.outL = outLeft + done;
    span.outR = outRight + done;
    if (wide)
      reverblanes::runAvx(s, span);
    else
      runPairs(s, span);
    for (DelayBuffer* line : lines) line->skip(span.frames);
    done += span.frames;
  }
  for (int k = 0; k < 3; ++k) {
    for (int side = 0; side < 2; ++side) {
      ReverbNetwork& n = side == 0 ? left : right;
      const int lane = 2 * k + side;
      n.allpass[k].setState(s.allpassIn[lane], s.allpassOut[lane]);
      n.low[k].setState(s.low[lane]);
    }
  }
  outL = s.out[0];
  outR = s.out[1];
  if (dc) {
    for (int side = 0; side < 2; ++side) {
      dc->x1[side] = s.dcX1[side];
      dc->y1[side] = s.dcY1[side];
    }
  }
  flipDenormalOffset();
#else
  if (dc) return Effect::processAfterDc(*dc, outLeft, outRight, frames);
  run<false>(inL, inR, outLeft, outRight, frames);
#endif
}

void StereoReverb::processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) {
  if (!left.ready() || !right.ready()) return Effect::processAfterDc(dc, l, r, frames);
  runPaired(l, r, l, r, frames, &dc);
}

void StereoOktaverb::processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) {
  Effect::processAfterDc(dc, l, r, frames);
}

void StereoReverb::process(const float* inL, const float* inR, float* outLeft, float* outRight,
                           int32_t frames) {
  runPaired(inL, inR, outLeft, outRight, frames);
}

void StereoReverb::processFrames(const float* inL, const float* inR, float* outLeft, float* outRight,
                                 int32_t frames) {
  run<false>(inL, inR, outLeft, outRight, frames);
}

void StereoOktaverb::process(const float* inL, const float* inR, float* outLeft, float* outRight,
                             int32_t frames) {
  run<true>(inL, inR, outLeft, outRight, frames);
}

// ---- 8 Taps Reverb ----

namespace {
const float kTapTimeL[8] = {0.0607f, 0.3036f, 0.3785f, 0.421f, 0.685f, 0.8079f, 0.84039f, 0.999f};
const float kTapTimeR[8] = {0.0617f, 0.3026f, 0.3695f, 0.401f, 0.695f, 0.8168f, 0.83138f, 0.9718f};
const float kTapWeightL[8] = {0.841f, -0.504f, 0.379f, -0.246f, 0.272f, -0.192f, 0.217f, 0.181f};
const float kTapWeightR[8] = {0.831f, 0.514f, -0.369f, -0.256f, 0.242f, 0.212f, -0.207f, 0.191f};
}  // namespace

EightTapsReverb::EightTapsReverb(float rate) : Effect(rate) {
  resizeLines();
  applyDefaults(*this, {0.614f, 1.0f, 0.0f, 0.5f, 0.95f, 0.95f});
}

void EightTapsReverb::resizeLines() {
  const int32_t n = lineSamples(sampleRate);
  const bool okL = mainL.resize(n), okR = mainR.resize(n);  // both, even when the first fails
  lineLength = okL && okR ? n : 0;
}

const char* EightTapsReverb::parameterLabel(int index) const {
  return effectParameterLabel(kLabelsEightTaps, index);
}

float EightTapsReverb::applyParameter(int index, float v) {
  switch (index) {
    case 0: {
      const float a = (v * 0.8f + 0.2f) * static_cast<float>(lineLength);
      for (int i = 0; i < 8; ++i) {
        tapsL[i] = static_cast<int32_t>(a * kTapTimeL[i]);
        tapsR[i] = static_cast<int32_t>(a * kTapTimeR[i]);
      }
      return v;
    }
    case 1: feedback = -0.4f * v; return v;
    case 2:
      diffuseL.set(-0.3f - 0.6f * v);
      diffuseR.set(-0.31f - 0.58f * v);
      return v;
    case 3:
      diffL.resize(lineSamples((v * 0.19f + 0.01f) * sampleRate));
      diffR.resize(lineSamples(sampleRate * (v * 0.18f + 0.015f)));
      return v;
    case 4:
      colorL.resize(lineSamples(sampleRate * (v * 0.0025f + 0.0005f)));
      colorR.resize(lineSamples(sampleRate * (v * 0.0026f + 0.0004f)));
      return v;
    case 5: {
      const float c = dampingCoefficient(v * 10500.0f + 500.0f, inverseSampleRate);
      dampL.setCoefficient(c);
      dampR.setCoefficient(c);
      return v;
    }
    default: return v;
  }
}

void EightTapsReverb::reset() {
  for (DelayBuffer* line : {&mainL, &mainR, &diffL, &diffR, &colorL, &colorR}) line->clear();
  dampL.reset();
  dampR.reset();
}

void EightTapsReverb::setSampleRate(float rate, float inverseRate) {
  if (!storeSampleRate(rate, inverseRate, sampleRate, inverseSampleRate)) return;
  // The taps are derived from the new line length.
  resizeLines();
  reapplyAllParameters();
}

bool EightTapsReverb::ready() const {
  return lineLength > 0 && !mainL.empty() && !mainR.empty() && !diffL.empty() && !diffR.empty() &&
         !colorL.empty() && !colorR.empty();
}

void EightTapsReverb::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  if (!ready()) return passDry(inL, inR, outL, outR, frames);
  // A frame's taps read what the main lines took at least the shortest tap minus one frames
  // earlier. Over a stretch no longer than that, every tap reads samples written before the
  // stretch began: the weighted sums of the whole stretch come first, tap by tap over the
  // frames in vectors (each frame's sum still adds its taps in their order, from +0), and
  // the serial part follows frame by frame.
  int32_t shortest = lineLength;
  for (int t = 0; t < 8; ++t) shortest = std::min({shortest, tapsL[t], tapsR[t]});
  const int32_t stretch = std::min(shortest - 1, kTapStretch);
  if (stretch < 1 || mainL.size() != mainR.size() || mainL.writePosition() != mainR.writePosition())
    return processFrames(inL, inR, outL, outR, frames);
  const float mix = unitMix(wetMix);
  const int32_t size = mainL.size();
  float sumL[kTapStretch], sumR[kTapStretch], tap[kTapStretch];
  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(frames - done, stretch);
    // Frame k of the stretch reads tap d at the sample written d - 1 - k frames before it.
    const int32_t next = mainL.writePosition();
    for (int side = 0; side < 2; ++side) {
      const float* data = (side == 0 ? mainL : mainR).samples();
      const int32_t* taps = side == 0 ? tapsL : tapsR;
      const float* weights = side == 0 ? kTapWeightL : kTapWeightR;
      float* sum = side == 0 ? sumL : sumR;
      for (int32_t k = 0; k < n; ++k) sum[k] = 0.0f;
      for (int t = 0; t < 8; ++t) {
        int32_t from = next + 1 - taps[t];
        if (from < 0) from += size;
        const int32_t first = std::min(n, size - from);
        std::memcpy(tap, data + from, static_cast<std::size_t>(first) * sizeof(float));
        if (first < n) std::memcpy(tap + first, data, static_cast<std::size_t>(n - first) * sizeof(float));
        const float w = weights[t];
        for (int32_t k = 0; k < n; ++k) sum[k] += w * tap[k];
      }
    }
    for (int32_t k = 0; k < n; ++k) {
      const int32_t i = done + k;
      const float inLeft = inL[i];
      const float inRight = inR[i];
      const float xL = inLeft - kDenormalOffset;
      const float dL = diffL.feedbackStep(xL, diffuseL.k) * diffuseL.inverseKMinusK - xL * diffuseL.inverseK;
      const float xR = inRight + kDenormalOffset;
      const float dR = diffR.feedbackStep(xR, diffuseR.k) * diffuseR.inverseKMinusK - xR * diffuseR.inverseK;
      const float cL = colorL.writeRead(dL);
      mainL.write(feedback * lastR - 0.87f * cL + dL + kDenormalOffset);
      const float cR = colorR.writeRead(dR);
      mainR.write(feedback * lastL - 0.89f * cR + dR - kDenormalOffset);
      lastL = dampL.process(sumL[k]);
      lastR = dampR.process(sumR[k]);
      outL[i] = blend(inLeft, lastL, mix);
      outR[i] = blend(inRight, lastR, mix);
    }
    done += n;
  }
}

void EightTapsReverb::processFrames(const float* inL, const float* inR, float* outL, float* outR,
                                    int32_t frames) {
  if (!ready()) return passDry(inL, inR, outL, outR, frames);
  const float mix = unitMix(wetMix);
  for (int32_t i = 0; i < frames; ++i) {
    const float inLeft = inL[i];
    const float inRight = inR[i];
    const float xL = inLeft - kDenormalOffset;
    const float dL = diffL.feedbackStep(xL, diffuseL.k) * diffuseL.inverseKMinusK - xL * diffuseL.inverseK;
    const float xR = inRight + kDenormalOffset;
    const float dR = diffR.feedbackStep(xR, diffuseR.k) * diffuseR.inverseKMinusK - xR * diffuseR.inverseK;
    const float cL = colorL.writeRead(dL);
    mainL.write(feedback * lastR - 0.87f * cL + dL + kDenormalOffset);
    const float cR = colorR.writeRead(dR);
    mainR.write(feedback * lastL - 0.89f * cR + dR - kDenormalOffset);
    float sumL = 0.0f, sumR = 0.0f;
    for (int t = 0; t < 8; ++t) {
      sumL += kTapWeightL[t] * mainL.tap(tapsL[t]);
      sumR += kTapWeightR[t] * mainR.tap(tapsR[t]);
    }
    lastL = dampL.process(sumL);
    lastR = dampR.process(sumR);
    outL[i] = blend(inLeft, lastL, mix);
    outR[i] = blend(inRight, lastR, mix);
  }
}

}  // namespace morvo
