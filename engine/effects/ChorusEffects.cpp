#include "engine/effects/ChorusEffects.h"

#include "engine/effects/EffectSupport.h"
#include "engine/effects/StereoLanes.h"

namespace morvo {

using namespace effectsupport;

// ---- Chorus 1, Flanger 1 ----

Chorus::Chorus(float rate, float baseMilliseconds, float rangeMilliseconds)
    : OscillatorEffect(rate), baseMs(baseMilliseconds), rangeMs(rangeMilliseconds) {
  applyDefaults(*this, {0.5f, 0.25f, 1.0f, 0.15f});
}

float Chorus::applyParameter(int index, float v) {
  switch (index) {
    case 0:
      return applyOscillatorRate(lfo, v, rotation((v + 0.025f) * inverseSampleRate * 3.1415927f * 0.5f));
    case 1: {
      const float a = (v * rangeMs + baseMs) * sampleRate * 0.001f;
      const int32_t n = paddedLineSamples(a);
      lineL.resize(n);
      lineR.resize(n);
      halfLength = a * 0.5f - 1.0f;
      return v;
    }
    case 2: depth = v; return v;
    case 3: feedback = -0.95f * v; return v;
    default: return v;
  }
}

void Chorus::reset() {
  lfo.restart();
  lineL.clear();
  lineR.clear();
  lastWetL = 0.0f;
  lastWetR = 0.0f;
}

bool Chorus::lanesReady() const {
  // Both lines are sized and written together, so they share the write position.
  return !lineL.empty() && !lineR.empty() && lineL.size() == lineR.size() &&
         lineL.writePosition() == lineR.writePosition();
}

void Chorus::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  // Lanes not ready: a line is missing (its allocation failed).
  if (!lanesReady()) return passDry(inL, inR, outL, outR, frames);
  runLanes(inL, inR, outL, outR, frames, nullptr);
}

void Chorus::processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) {
  if (!lanesReady()) return Effect::processAfterDc(dc, l, r, frames);
  runLanes(l, r, l, r, frames, &dc);
}

void Chorus::runLanes(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                      DcRemover* dc) {
  using namespace stereolanes;
  // The operations of the per-frame form, both sides in the two lanes of vectors, the oscillator
  // a few frames ahead of the reads (its rotation is a slow serial chain that nothing else feeds),
  // the fed-back samples and the write position in locals.
  const F32x4 mix(unitMix(wetMix));
  const F32x4 inputOffset = pair(denormalOffset, -denormalOffset);
  const F32x4 swing(depth * halfLength);
  const F32x4 gain(feedback);
  const F32x4 one(1.0f);
  const int32_t size = lineL.size();
  const F32x4 top(static_cast<float>(size));
  float* dataL = lineL.mutableSamples();
  float* dataR = lineR.mutableSamples();
  int32_t position = lineL.writePosition();
  QuadratureOscillator osc = lfo;
  constexpr int32_t kLead = 8;
  F32x4 delays[kLead];
  auto oscillate = [&](int32_t slot) {
    const float s = osc.step();
    const float c = osc.u();
    // readSwung's delay, then clampDelay.
    delays[slot] = clampDelays(((pair(s, c) + one) * swing) + one, top);
  };
  for (int32_t k = 0; k < kLead && k < frames; ++k) oscillate(k);
  F32x4 wet = pair(lastWetL, lastWetR);
  DcLanes remover(dc);
  for (int32_t i = 0; i < frames; ++i) {
    const int32_t slot = i & (kLead - 1);
    const F32x4 x = remover.step(pair(inL[i], inR[i])) - inputOffset;
    const F32x4 fed = x + gain * wet;
    dataL[position] = leftOf(fed);
    dataR[position] = rightOf(fed);
    if (++position == size) position = 0;
    const F64x2 at = F64x2(static_cast<double>(position)) - simd::widen(delays[slot]);
    wet = interpolatePair(at, dataL, dataR, size);
    if (i + kLead < frames) oscillate(slot);
    const F32x4 out = x + mix * (wet - x);
    outL[i] = leftOf(out);
    outR[i] = rightOf(out);
  }
  lineL.advanceWrite(frames);
  lineR.advanceWrite(frames);
  lastWetL = leftOf(wet);
  lastWetR = rightOf(wet);
  remover.store(dc);
  lfo = osc;
  lfo.renormalise();
  flipDenormalOffset();
}

// ---- Ensemble types ----

EnsembleBase::EnsembleBase(float rate) : OscillatorEffect(rate) { sizeLines(); }

void EnsembleBase::sizeLines() {
  lineL.resize(lineSamples(sampleRate * 0.033f));
  lineR.resize(lineSamples(sampleRate * 0.033f));
}

float EnsembleBase::applyRate(int index, float v, float hz) {
  return applyOscillatorRate(index == 0 ? lfo1 : lfo2, v,
                             rotation(hz * inverseSampleRate * 6.2831855f * 0.5f));
}

void EnsembleBase::reset() {
  lineL.clear();
  lineR.clear();
}

void EnsembleBase::setSampleRate(float rate, float inverseRate) {
  if (!validRate(rate)) return;
  Effect::setSampleRate(rate, inverseRate);
  sizeLines();
}

// ---- Stereo Ensemble, Cross-Ensemble ----

Ensemble::Ensemble(float rate) : EnsembleBase(rate) { applyDefaults(*this, {0.5f, 0.25f, 0.5f, 0.5f, 0.5f}); }

float Ensemble::applyParameter(int index, float v) {
  switch (index) {
    case 0: return applyRate(index, v, v * 9.99f + 0.01f);
    case 1: return applyRate(index, v, v * 18.0f + 2.0f);
    case 2: amount1 = v * 0.0025f; return v;
    case 3: amount2 = v * 0.5f; return v;
    case 4: feedback = bipolarFeedback(v, 0.98f); return v;
    default: return v;
  }
}

bool Ensemble::lanesReady() const {
  // Both lines are sized and written together, so they share the write position.
  return ready() && lineL.size() == lineR.size() && lineL.writePosition() == lineR.writePosition();
}

template <bool kCross>
void Ensemble::runBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                        DcRemover* dc) {
  // Lanes not ready: a line is missing (its allocation failed).
  if (!lanesReady()) {
    if (dc) return Effect::processAfterDc(*dc, outL, outR, frames);  // in place, as its callers are
    return passDry(inL, inR, outL, outR, frames);
  }
  using namespace stereolanes;
  // The operations of the per-frame form, both sides in the two lanes of vectors and the
  // oscillators and the write position in locals over the block.
  const F32x4 mix(unitMix(wetMix));
  const F32x4 offset(denormalOffset);
  const F32x4 sr(sampleRate);
  const F32x4 depth1(amount1);
  const F32x4 depth2(amount2);
  const F32x4 gain(feedback);
  const F32x4 base(0.012f);
  const F32x4 one(1.0f);
  const int32_t size = lineL.size();
  const F32x4 top(static_cast<float>(size));
  float* dataL = lineL.mutableSamples();
  float* dataR = lineR.mutableSamples();
  int32_t position = lineL.writePosition();
  QuadratureOscillator osc1 = lfo1, osc2 = lfo2;
  // The oscillators' rotations are a serial chain of slow steps that nothing else feeds: they
  // run kLead frames ahead of the line reads, so that the reads of a frame never wait on them.
  constexpr int32_t kLead = 8;
  F32x4 delays[kLead], swings[kLead];
  auto oscillate = [&](int32_t slot) {
    const float s1 = osc1.step();
    const float c1 = osc1.u();
    const float s2 = osc2.step();
    const float c2 = osc2.u();
    delays[slot] = clampDelays(((pair(s1, c1) * depth1) + base) * sr, top);
    swings[slot] = one + depth2 * (pair(s2, c2) - one);
  };
  for (int32_t k = 0; k < kLead && k < frames; ++k) oscillate(k);
  DcLanes remover(dc);
  for (int32_t i = 0; i < frames; ++i) {
    const int32_t slot = i & (kLead - 1);
    const F32x4 x = remover.step(pair(inL[i], inR[i]));
    const F32x4 at = F32x4(static_cast<float>(position)) - delays[slot];
    const F32x4 w = interpolatePair(simd::widen(at), dataL, dataR, size) * swings[slot];
    if (i + kLead < frames) oscillate(slot);
    const F32x4 fed = (x + gain * (kCross ? crossed(w) : w)) + offset;
    dataL[position] = leftOf(fed);
    dataR[position] = rightOf(fed);
    if (++position == size) position = 0;
    const F32x4 out = x + mix * (w - x);
    outL[i] = leftOf(out);
    outR[i] = rightOf(out);
  }
  lineL.advanceWrite(frames);
  lineR.advanceWrite(frames);
  remover.store(dc);
  lfo1 = osc1;
  lfo2 = osc2;
  endBlock();
}

void Ensemble::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  runBlock<false>(inL, inR, outL, outR, frames, nullptr);
}

void Ensemble::processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) {
  runBlock<false>(l, r, l, r, frames, &dc);
}

void CrossEnsemble::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  runBlock<true>(inL, inR, outL, outR, frames, nullptr);
}

void CrossEnsemble::processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) {
  runBlock<true>(l, r, l, r, frames, &dc);
}

// ---- Rich Chorus ----

namespace {
const float kRichChorusRatio[2][4] = {{1.0f, 1.25f, 1.575f, 1.1f}, {1.05f, 1.325f, 1.525f, 0.975f}};
const float kRichChorusDepth[2][4] = {{0.0012f, 0.0009f, 0.00087f, 0.0011f},
                                      {0.0013f, 0.00091f, 0.00086f, 0.001f}};
}  // namespace

void ChorusVoiceGroup::setup(float centerSamples, float length) {
  center = centerSamples;
  const int32_t n = paddedLineSamples(length);
  for (DelayBuffer& l : line) l.resize(n);
}

void ChorusVoiceGroup::restart() {
  for (QuadratureOscillator& o : lfo) o.restart();
}

void ChorusVoiceGroup::renormalise() {
  for (QuadratureOscillator& o : lfo) o.renormalise();
}

bool ChorusVoiceGroup::ready() const {
  return !line[0].empty() && !line[1].empty() && !line[2].empty() && !line[3].empty();
}

RichChorus::RichChorus(float rate) : Effect(rate) {
  setupGroups();
  applyDefaults(*this, {0.5f, 1.0f, 0.5f, 0.25f});
}

void RichChorus::setupGroups() {
  const float center = sampleRate * 0.01f;
  left.setup(center, sampleRate * 0.0115f);
  right.setup(center, sampleRate * 0.0115f);
}

float RichChorus::applyParameter(int index, float v) {
  switch (index) {
    case 0: {
      float o, h, kept = v;
      if (tempoSync) {
        const SyncedValue synced = syncedValue(v);
        o = synced.beats * inverseTempo * inverseSampleRate * 188.49554f;
        h = 0.5f;
        kept = synced.kept;
      } else {
        o = (v + 0.05f) * inverseSampleRate * 3.1415927f;
        h = 2.0f;
      }
      for (int i = 0; i < 4; ++i) {
        left.lfo[i].setCoefficient(lfoCoefficient(rotation(o * (h * kRichChorusRatio[0][i]))));
        right.lfo[i].setCoefficient(lfoCoefficient(rotation(o * (h * kRichChorusRatio[1][i]))));
      }
      return kept;
    }
    case 1: {
      const float a = (v * 0.95f + 0.05f) * sampleRate;
      for (int i = 0; i < 4; ++i) {
        left.depth[i] = a * kRichChorusDepth[0][i];
        right.depth[i] = a * kRichChorusDepth[1][i];
      }
      return v;
    }
    case 2: feedback = bipolarFeedback(v, 0.8f); return v;
    case 3: {
      const float a = v * 0.049f + 0.001f;
      preL.resize(lineSamples(sampleRate * a));
      preR.resize(lineSamples(a * sampleRate));
      return v;
    }
    default: return v;
  }
}

void RichChorus::reset() {
  left.restart();
  right.restart();
  preL.clear();
  preR.clear();
  outL = 0.0f;
  outR = 0.0f;
}

void RichChorus::setSampleRate(float rate, float inverseRate) {
  if (!validRate(rate)) return;
  Effect::setSampleRate(rate, inverseRate);
  setupGroups();
}

void RichChorus::process(const float* inL, const float* inR, float* outLeft, float* outRight,
                         int32_t frames) {
  if (preL.empty() || preR.empty() || !left.ready() || !right.ready())
    return passDry(inL, inR, outLeft, outRight, frames);
  // Every voice line of both groups is sized and written together: one size, one position.
  const int32_t size = left.line[0].size();
  const int32_t start = left.line[0].writePosition();
  for (const ChorusVoiceGroup* group : {&left, &right}) {
    for (const DelayBuffer& line : group->line) {
      if (line.size() != size || line.writePosition() != start)
        return passDry(inL, inR, outLeft, outRight, frames);  // never: they move together
    }
  }
  using namespace stereolanes;
  // The operations of the per-frame form with voice k of both groups in the two lanes of vectors
  // (the oscillators' rotations, the reads, the line inputs and the mean), the oscillators a
  // few frames ahead of the reads.
  const F32x4 mix(unitMix(wetMix));
  const F32x4 tenth(0.1f);
  const F32x4 quarter(0.25f);
  const F32x4 center = pair(left.center, right.center);
  const F32x4 top(static_cast<float>(size));
  const float offset = denormalOffset;
  const float gain = feedback;
  F32x4 u[4], v[4], depth[4], tap[4];
  F64x2 k[4];
  float* data[2][4];
  for (int i = 0; i < 4; ++i) {
    u[i] = pair(left.lfo[i].u(), right.lfo[i].u());
    v[i] = pair(left.lfo[i].v(), right.lfo[i].v());
    k[i] = widePair(left.lfo[i].coefficient(), right.lfo[i].coefficient());
    depth[i] = pair(left.depth[i], right.depth[i]);
    tap[i] = pair(left.tap[i], right.tap[i]);
    data[0][i] = left.line[i].mutableSamples();
    data[1][i] = right.line[i].mutableSamples();
  }
  constexpr int32_t kLead = 8;
  F32x4 delays[kLead][4];
  auto oscillate = [&](int32_t slot) {
    for (int i = 0; i < 4; ++i) {
      u[i] = simd::narrow(simd::widen(u[i]) + k[i] * simd::widen(v[i]));
      v[i] = simd::narrow(simd::widen(v[i]) - k[i] * simd::widen(u[i]));
      // readClamped's clampDelay.
      delays[slot][i] = clampDelays(center + v[i] * depth[i], top);
    }
  };
  for (int32_t n = 0; n < kLead && n < frames; ++n) oscillate(n);
  int32_t position = start;
  F32x4 out = pair(outL, outR);
  for (int32_t f = 0; f < frames; ++f) {
    const int32_t slot = f & (kLead - 1);
    const float xL = inL[f] - offset;
    const float xR = inR[f] + offset;
    const float pL = preL.writeRead(xL);
    const float pR = preR.writeRead(xR);
    // Both inputs take the other side's output of the previous frame.
    const float gL = rightOf(out) * gain + xL + pL;
    const float gR = pR + gain * leftOf(out) + xR;
    const F32x4 g = pair(gL, gR);
    // Each line hears the group input and a tenth of a neighbour's previous tap.
    const F32x4 in[4] = {g - tenth * tap[1], g + tenth * tap[2], g - tenth * tap[3], g + tenth * tap[0]};
    for (int i = 0; i < 4; ++i) {
      data[0][i][position] = leftOf(in[i]);
      data[1][i][position] = rightOf(in[i]);
    }
    if (++position == size) position = 0;
    const F64x2 write(static_cast<double>(position));
    for (int i = 0; i < 4; ++i)
      tap[i] = interpolatePair(write - simd::widen(delays[slot][i]), data[0][i], data[1][i], size);
    if (f + kLead < frames) oscillate(slot);
    out = (((tap[0] + tap[1]) + tap[2]) + tap[3]) * quarter;
    const F32x4 x = pair(xL, xR);
    const F32x4 blended = x + mix * (out - x);
    outLeft[f] = leftOf(blended);
    outRight[f] = rightOf(blended);
  }
  for (int i = 0; i < 4; ++i) {
    left.lfo[i].setState(leftOf(u[i]), leftOf(v[i]));
    right.lfo[i].setState(rightOf(u[i]), rightOf(v[i]));
    left.tap[i] = leftOf(tap[i]);
    right.tap[i] = rightOf(tap[i]);
    left.line[i].advanceWrite(frames);
    right.line[i].advanceWrite(frames);
  }
  outL = leftOf(out);
  outR = rightOf(out);
  left.renormalise();
  right.renormalise();
  flipDenormalOffset();
}

// ---- Rich Ensemble ----

RichEnsemble::RichEnsemble(float rate) : EnsembleBase(rate) {
  applyDefaults(*this, {0.5f, 0.25f, 1.0f, 0.5f});
}

float RichEnsemble::applyParameter(int index, float v) {
  switch (index) {
    case 0:
    case 1: return applyRate(index, v, v * 9.99f + 0.01f);
    case 2: amount = v * 0.00075f; return v;
    case 3: feedback = bipolarFeedback(v, 0.98f); return v;
    default: return v;
  }
}

void RichEnsemble::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  if (!ready()) return passDry(inL, inR, outL, outR, frames);
  // The two lines are always sized and written together: every tap reads both at one index.
  if (lineL.size() != lineR.size() || lineL.writePosition() != lineR.writePosition())
    return passDry(inL, inR, outL, outR, frames);  // never: they move together
  using namespace stereolanes;
  // The operations of the per-frame form, the interpolations of both sides in the two lanes of
  // vectors (each lane doing interpolateWrapped's in their order), the oscillators in locals
  // over the block.
  QuadratureOscillator osc1 = lfo1, osc2 = lfo2;
  const F32x4 mix(unitMix(wetMix));
  const F32x4 gain(feedback);
  const F32x4 third(0.3333f);
  const float offset = denormalOffset;
  const float sr = sampleRate;
  const float a0 = amount;
  const float a1 = amount * 0.8660254f;
  const float a2 = amount * 0.5f;
  const int32_t size = lineL.size();
  const float* dataL = lineL.samples();
  const float* dataR = lineR.samples();
  for (int32_t i = 0; i < frames; ++i) {
    const float xL = inL[i];
    const float xR = inR[i];
    const float sigma = osc1.step() + osc2.step();
    const float gamma = osc1.u() + osc2.u();
    const float d[3] = {a0 * sigma + 0.012f, a1 * sigma + a2 * gamma + 0.012f,
                        a1 * sigma - a2 * gamma + 0.012f};
    const float write = static_cast<float>(lineL.writePosition());
    F32x4 sum = F32x4::zero();
    for (float seconds : d) {
      const double x = write - clampDelay(seconds * sr, size);
      int32_t k = static_cast<int32_t>(x);
      if (static_cast<double>(k) > x) --k;
      const double f = x - static_cast<double>(k);
      if (k < 0)
        k += size;
      else if (k >= size)
        k -= size;
      int32_t next = k + 1;
      if (next >= size) next -= size;
      const F64x2 a = simd::widen(pair(dataL[k], dataR[k]));
      const F64x2 b = simd::widen(pair(dataL[next], dataR[next]));
      sum = sum + simd::narrow(a + F64x2(f) * (b - a));
    }
    const F32x4 w = sum * third;
    // Left: w * feedback + offset + xL; right: w * feedback + xR - offset.
    const F32x4 fed = ((w * gain) + pair(offset, xR)) + pair(xL, -offset);
    lineL.write(leftOf(fed));
    lineR.write(rightOf(fed));
    const F32x4 x = pair(xL, xR);
    const F32x4 out = x + mix * (w - x);
    outL[i] = leftOf(out);
    outR[i] = rightOf(out);
  }
  lfo1 = osc1;
  lfo2 = osc2;
  endBlock();
}

}  // namespace morvo
