/*
 * Implements three reverbs. StereoReverb runs a left and a right three-line network: each line is
 * fed an allpass of its own low-passed output minus the other two, and Length cross-feeds the two
 * channels. A block takes one of two paths. runPaired copies every filter state into a
 * reverblanes::State, laid out as lane 2k + side, hands a lane kernel contiguous spans of the six
 * lines, and copies the states back. The Oktaverb instead goes frame by frame through runOctave
 * and runDouble. EightTapsReverb diffuses and colours each input, writes it with cross feedback
 * into a main line, and damps the sum of eight weighted taps; lines whose allocation failed make
 * either reverb pass the input dry.
 */
#include "engine/effects/ReverbEffects.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/effects/EffectSupport.h"
#include "engine/effects/ReverbLaneKernels.h"
#include "engine/effects/ReverbLanes.h"
#include "engine/simd/LanesSse2.h"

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

// The allpasses start at 0.5. The defaults then size the lines and set Length, Damp and Diffusion,
// and Diffusion overwrites all six coefficients.
StereoReverb::StereoReverb(float rate, bool limited) : Effect(rate), limited(limited) {
  for (ReverbNetwork* n : {&left, &right}) {
    for (FirstOrderAllpass& a : n->allpass) a.setCoefficient(0.5f);
  }
  applyDefaults(*this, {0.614f, 1.0f, 0.0f, 0.95f});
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
// The limit falls linearly below 44.1 kHz. At 32 kHz, scale = 1 - 0.3·12100/22050 ≈ 0.835, so the
// limit is about 0.25.
float lengthLimit(float sampleRate) {
  if (sampleRate >= 44100.0f) return 0.3f;
  const float scale = 1.0f - 0.3f * (44100.0f - sampleRate) / 22050.0f;
  return scale > 0.0f ? 0.3f * scale : 0.0f;
}

}  // namespace

float StereoReverb::applyParameter(int index, float v) {
  switch (index) {
    case 0: {
      // a is a length in samples. At the default 0.614 and 48 kHz, a = 1.9192·48000 ≈ 92122. The
      // left lines then get about 5619, 6620 and 6892 samples and the right ones about 5820, 4882
      // and 5235, before padding. Resizing here allocates.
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
      // Length tops out at 0.3. When limited, lengthLimit lowers that ceiling at rates below 44.1
      // kHz.
      length = v * 0.3f;
      if (limited) length = std::fmin(length, lengthLimit(sampleRate));
      return v;
    case 2: {
      // A higher Damp lowers a: v = 0 gives a·rate ≈ 2761 and v = 1 gives ≈ 5.5. Each of the six
      // low-passes then scales a by its own factor from kDampLeft or kDampRight, so the two
      // networks damp different bands.
      const float a = ((1.0f - v) * 0.4999f + 0.001f) * inverseSampleRate * 5512.5f;
      for (int i = 0; i < 3; ++i) {
        left.low[i].setCoefficient(0.15915494f / (a * kDampLeft[i]));
        right.low[i].setCoefficient(0.15915494f / (a * kDampRight[i]));
      }
      return v;
    }
    case 3: {
      const float top = limited ? kMaxDiffusion : 1.0f;
      // Only left allpass 2 and right allpass 0 follow v all the way to -1 (stopping at -0.985
      // when limited). The other four scale v by factors between about 0.73 and 0.75, so they
      // never reach -1.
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

// outL and outR are the cross-feed memory, so they are cleared along with both networks.
void StereoReverb::reset() {
  left.reset();
  right.reset();
  outL = 0.0f;
  outR = 0.0f;
}

void StereoReverb::runOctave(const float* inL, const float* inR, float* outLeft, float* outRight,
                             int32_t frames) {
  if (!left.ready() || !right.ready()) return passDry(inL, inR, outLeft, outRight, frames);
  const float mix = unitMix(wetMix);
  const float offset = denormalOffset;
  for (int32_t i = 0; i < frames; ++i) {
    const float plainL = inL[i];
    const float plainR = inR[i];
    // The two inputs carry offsets of opposite sign, and flipDenormalOffset alternates that sign
    // from block to block.
    const float xL = plainL - offset;
    const float xR = plainR + offset;
    // Each network gets its input plus Length times (0.3 of the other side's last output minus its
    // own). For example, with length 0.3, outL 0.2 and outR 0.1: feedL = xL + 0.3·(0.03 - 0.2) =
    // xL - 0.051.
    const float feedL = xL + length * (0.3f * outR - outL);
    const float feedR = xR + length * (0.3f * outL - outR);
    outL = left.runDouble(feedL, true);
    outR = right.runDouble(feedR, false);
    outLeft[i] = blend(plainL, outL, mix);
    outRight[i] = blend(plainR, outR, mix);
  }
  flipDenormalOffset();
}

namespace {

using simd::F32x4;
using simd::F64x2;

// The six lines of reverblanes::runLines as three stereo pairs: line k of the left network in
// lane 0 of a vector, of the right one in lane 1.
struct WidePairs;
// The lane order 2k + side matches both the State arrays and the lines array in runPaired, so
// load, store, gather and scatter move data between them without reindexing.
struct Pairs {
  using Wide = WidePairs;
  F32x4 line[3];
  static Pairs load(const float* p) {
    return {{simd::pair(p[0], p[1]), simd::pair(p[2], p[3]), simd::pair(p[4], p[5])}};
  }
  void store(float* p) const {
    for (int k = 0; k < 3; ++k) {
      p[2 * k] = line[k].lane<0>();
      p[2 * k + 1] = line[k].lane<1>();
    }
  }
  static Pairs repeat(F32x4 x) { return {{x, x, x}}; }
  static Pairs gather(const float* const* p, int32_t i) {
    return {{simd::pair(p[0][i], p[1][i]), simd::pair(p[2][i], p[3][i]), simd::pair(p[4][i], p[5][i])}};
  }
  void scatter(float* const* p, int32_t i) const {
    for (int k = 0; k < 3; ++k) {
      p[2 * k][i] = line[k].lane<0>();
      p[2 * k + 1][i] = line[k].lane<1>();
    }
  }
  // Both use the same grouping as runDouble's y0 - y1 - y2 and its sum of three low-passes, so
  // each lane does the scalar network's operations in the same order.
  Pairs allpassInputs() const {
    return {{(line[0] - line[1]) - line[2], (line[1] - line[0]) - line[2], (line[2] - line[0]) - line[1]}};
  }
  F32x4 sum() const { return (line[0] + line[1]) + line[2]; }
  WidePairs widen() const;
};
// This is the double-lane form reached through Pairs::Wide; widen and narrow convert all three
// pairs at once.
struct WidePairs {
  F64x2 line[3];
  static WidePairs all(double x) { return {{F64x2(x), F64x2(x), F64x2(x)}}; }
  Pairs narrow() const { return {{simd::narrow(line[0]), simd::narrow(line[1]), simd::narrow(line[2])}}; }
};
inline WidePairs Pairs::widen() const {
  return {{simd::widen(line[0]), simd::widen(line[1]), simd::widen(line[2])}};
}
inline Pairs operator+(const Pairs& a, const Pairs& b) {
  return {{a.line[0] + b.line[0], a.line[1] + b.line[1], a.line[2] + b.line[2]}};
}
inline Pairs operator*(const Pairs& a, const Pairs& b) {
  return {{a.line[0] * b.line[0], a.line[1] * b.line[1], a.line[2] * b.line[2]}};
}
inline WidePairs operator+(const WidePairs& a, const WidePairs& b) {
  return {{a.line[0] + b.line[0], a.line[1] + b.line[1], a.line[2] + b.line[2]}};
}
inline WidePairs operator-(const WidePairs& a, const WidePairs& b) {
  return {{a.line[0] - b.line[0], a.line[1] - b.line[1], a.line[2] - b.line[2]}};
}
inline WidePairs operator*(const WidePairs& a, const WidePairs& b) {
  return {{a.line[0] * b.line[0], a.line[1] * b.line[1], a.line[2] * b.line[2]}};
}

// Returns true only on x86 builds whose kernel was built with AVX and whose running CPU reports
// AVX; it returns false everywhere else.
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
// This is the switch behind allowWideLanes. runPaired reads it once per block, so a change takes
// effect from the next block.
std::atomic<bool> wideLanesAllowed{true};

}  // namespace

bool StereoReverb::wideLanes() { return avxLanes && wideLanesAllowed.load(std::memory_order_relaxed); }

void StereoReverb::allowWideLanes(bool allowed) {
  wideLanesAllowed.store(allowed, std::memory_order_relaxed);
}

void StereoReverb::runPaired(const float* inL, const float* inR, float* outLeft, float* outRight,
                             int32_t frames, DcRemover* dc) {
  if (!left.ready() || !right.ready()) return passDry(inL, inR, outLeft, outRight, frames);
  // The State is a copy of everything the kernel touches: the DC remover's pole and memories, and,
  // per lane 2k + side, the allpass coefficient and memories and the low-pass pole, gain and
  // state.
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
  // The two sides get input offsets of opposite sign.
  s.inputOffset[0] = denormalOffset;
  s.inputOffset[1] = -denormalOffset;
  s.stateOffset = kDenormalOffset;
  s.length = length;
  s.mix = unitMix(wetMix);
  // The kernel is chosen once per block, so allowWideLanes never switches it mid-block.
  const bool wide = wideLanes();
  DelayBuffer* const lines[6] = {&left.line[0],  &right.line[0], &left.line[1],
                                 &right.line[1], &left.line[2],  &right.line[2]};
  // Each pass runs the smaller of the frames left and the smallest span() of the six lines. The
  // kernel gets each line's write and read pointers, then every line is skipped forward by the
  // same count. For example, with 256 frames left and spans of 100 and 300, the pass runs 100
  // frames and the next one starts at done = 100.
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
      reverblanes::runLines<Pairs>(s, span);
    for (DelayBuffer* line : lines) line->skip(span.frames);
    done += span.frames;
  }
  // Only the allpass and low-pass states are written back; the coefficients stay as applyParameter
  // set them.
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
  // The remover's memories are written back only when one was passed in.
  if (dc) {
    for (int side = 0; side < 2; ++side) {
      dc->x1[side] = s.dcX1[side];
      dc->y1[side] = s.dcY1[side];
    }
  }
  flipDenormalOffset();
}

void StereoReverb::processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) {
  if (!left.ready() || !right.ready()) return Effect::processAfterDc(dc, l, r, frames);
  runPaired(l, r, l, r, frames, &dc);
}

void StereoOktaverb::processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) {
  // The Oktaverb bypasses StereoReverb's lane path and uses the base Effect::processAfterDc.
  Effect::processAfterDc(dc, l, r, frames);
}

void StereoReverb::process(const float* inL, const float* inR, float* outLeft, float* outRight,
                           int32_t frames) {
  runPaired(inL, inR, outLeft, outRight, frames);
}

void StereoOktaverb::process(const float* inL, const float* inR, float* outLeft, float* outRight,
                             int32_t frames) {
  runOctave(inL, inR, outLeft, outRight, frames);
}

// ---- 8 Taps Reverb ----

namespace {
const float kTapTimeL[8] = {0.0607f, 0.3036f, 0.3785f, 0.421f, 0.685f, 0.8079f, 0.84039f, 0.999f};
const float kTapTimeR[8] = {0.0617f, 0.3026f, 0.3695f, 0.401f, 0.695f, 0.8168f, 0.83138f, 0.9718f};
const float kTapWeightL[8] = {0.841f, -0.504f, 0.379f, -0.246f, 0.272f, -0.192f, 0.217f, 0.181f};
const float kTapWeightR[8] = {0.831f, 0.514f, -0.369f, -0.256f, 0.242f, 0.212f, -0.207f, 0.191f};
}  // namespace

EightTapsReverb::EightTapsReverb(float rate) : Effect(rate) {
  // The lines must exist before the defaults apply, because the taps (index 0) are fractions of
  // lineLength.
  resizeLines();
  applyDefaults(*this, {0.614f, 1.0f, 0.0f, 0.5f, 0.95f, 0.95f});
}

void EightTapsReverb::resizeLines() {
  // lineLength stays 0 unless both main lines were sized, and a length of 0 makes ready() false,
  // so every block passes dry.
  const int32_t n = lineSamples(sampleRate);
  const bool okL = mainL.resize(n), okR = mainR.resize(n);  // both, even when the first fails
  lineLength = okL && okR ? n : 0;
}

float EightTapsReverb::applyParameter(int index, float v) {
  switch (index) {
    case 0: {
      // At the default 0.614 with a 48000-sample line, a = 0.6912·48000 ≈ 33178. The first left
      // tap is then 2013 samples back and the first right one 2047. The largest time factor,
      // 0.999, keeps every tap below lineLength even at v = 1.
      const float a = (v * 0.8f + 0.2f) * static_cast<float>(lineLength);
      for (int i = 0; i < 8; ++i) {
        tapsL[i] = static_cast<int32_t>(a * kTapTimeL[i]);
        tapsR[i] = static_cast<int32_t>(a * kTapTimeR[i]);
      }
      return v;
    }
    // Feedback runs from 0 to -0.4 and is applied to the other channel's last output.
    case 1: feedback = -0.4f * v; return v;
    case 2:
      // The diffuser coefficient runs from -0.3 to -0.9 on the left and from -0.31 to -0.89 on the
      // right.
      diffuseL.set(-0.3f - 0.6f * v);
      diffuseR.set(-0.31f - 0.58f * v);
      return v;
    case 3:
      // The diffusion lines run from 0.01 to 0.2 s on the left and from 0.015 to 0.195 s on the
      // right. A failed resize leaves a line empty, and then ready() turns blocks dry.
      diffL.resize(lineSamples((v * 0.19f + 0.01f) * sampleRate));
      diffR.resize(lineSamples(sampleRate * (v * 0.18f + 0.015f)));
      return v;
    case 4:
      // The colour lines run from 0.5 to 3 ms on the left and from 0.4 to 3 ms on the right.
      colorL.resize(lineSamples(sampleRate * (v * 0.0025f + 0.0005f)));
      colorR.resize(lineSamples(sampleRate * (v * 0.0026f + 0.0004f)));
      return v;
    case 5: {
      // Both channels share one damping coefficient, from a corner term of 500 (v = 0) to 11000 (v
      // = 1).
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

// Every line must be non-empty and lineLength set; any failed resize fails this check.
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
  // For example, a shortest tap of 2013 gives stretch = min(2012, kTapStretch). A tap of 1, or
  // main lines out of step, sends the block to processFrames instead.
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
        // from is frame 0's read for tap d. Since d ≥ shortest > n, from + k stays at least one
        // slot before next for every k < n, which is a sample written before the stretch began.
        int32_t from = next + 1 - taps[t];
        if (from < 0) from += size;
        // The reads are copied in at most two pieces. For example, with size 48000, from 47990 and
        // n 64, first is 10 samples taken from the end, and the other 54 come from the start.
        const int32_t first = std::min(n, size - from);
        std::memcpy(tap, data + from, static_cast<std::size_t>(first) * sizeof(float));
        if (first < n) std::memcpy(tap + first, data, static_cast<std::size_t>(n - first) * sizeof(float));
        const float w = weights[t];
        for (int32_t k = 0; k < n; ++k) sum[k] += w * tap[k];
      }
    }
    // This is the same per-frame chain as processFrames, except that the tap sums are the ones
    // precomputed above. Each write advances the main lines' write position, so next is correct
    // for the following stretch.
    for (int32_t k = 0; k < n; ++k) {
      const int32_t i = done + k;
      const float inLeft = inL[i];
      const float inRight = inR[i];
      const float xL = inLeft - kDenormalOffset;
      const float dL = diffL.feedbackStep(xL, diffuseL.k) * diffuseL.inverseKMinusK - xL * diffuseL.inverseK;
      const float xR = inRight + kDenormalOffset;
      const float dR = diffR.feedbackStep(xR, diffuseR.k) * diffuseR.inverseKMinusK - xR * diffuseR.inverseK;
      const float cL = colorL.writeRead(dL);
      // Each main line takes the other channel's last damped output times feedback, plus the
      // diffused input minus its coloured copy, plus an offset of opposite sign on each side.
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

// This fallback reads every tap from the main line after the frame's write, one frame at a time.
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
