/*
 * Implements four oscillator-driven stereo effects. AutoPan scales each channel by a gain built
 * from the square of a quadrature oscillator. RotarySpeaker splits the summed input at a one-pole
 * crossover into two rotors, each reading a front and a back delay line with opposite swings.
 * QuadPhaser runs six allpass stages per channel, swept by the oscillator's two outputs, and
 * RingModulator multiplies each input by a carrier read from a line at swinging delays.
 * applyParameter turns each 0..1 setting into coefficients and returns the value to keep. The
 * block loops copy oscillators, filters and any DcRemover into locals and store them back at the
 * end of the block.
 */
#include "engine/effects/ModulationEffects.h"

#include <cmath>

#include "engine/effects/EffectSupport.h"
#include "engine/effects/StereoLanes.h"

namespace morvo {

using namespace effectsupport;

// ---- AutoPan ----

AutoPan::AutoPan(float rate) : OscillatorEffect(rate) { applyDefaults(*this, {0.5f, 1.0f}); }

// Index 0 is the rate and index 1 the depth. The rate's kept value comes from applyOscillatorRate,
// which is also given the free-running coefficient; its term is v + 0.05, so v = 0 still turns.
float AutoPan::applyParameter(int index, float v) {
  switch (index) {
    case 0: return applyOscillatorRate(lfo, v, rotation((v + 0.05f) * inverseSampleRate * 9.424778f * 0.5f));
    case 1: depth = v; return v;
    default: return v;
  }
}

void AutoPan::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  run(inL, inR, outL, outR, frames, nullptr);
}

void AutoPan::processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) {
  run(l, r, l, r, frames, &dc);
}

void AutoPan::run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                  DcRemover* dc) {
  // The oscillator in a local: as a member, every store into an output could change it, and
  // its serial chain went through memory each frame.
  const float mix = unitMix(wetMix);
  const float a = depth * mix;
  QuadratureOscillator osc = lfo;
  DcRemover remover = dc ? *dc : DcRemover{};
  for (int32_t i = 0; i < frames; ++i) {
    const float s = osc.step();
    // g = s² lies in 0..1 and goes through two swings per oscillator cycle.
    const float g = s * s;
    const float xL = dc ? remover.stepLeft(inL[i]) : inL[i];
    const float xR = dc ? remover.stepRight(inR[i]) : inR[i];
    // Trace with mix = 1 and depth = 1, so a = 1: s = 0.5 gives a left gain of 0.25 and a right
    // gain of 0.75, and the two always sum to 1. With mix = 0, a is 0 and both gains are 1. Only
    // the left gain carries the 1 - mix term.
    outL[i] = xL * (g * a + 1.0f - mix);
    outR[i] = xR * (1.0f - g * a);
  }
  // The remover and the oscillator go back to the members so the next block continues from this
  // one's end. Renormalise runs once per block, on the stored copy.
  if (dc) *dc = remover;
  lfo = osc;
  lfo.renormalise();
}

// ---- Rotary Speaker ----

RotarySpeaker::RotarySpeaker(float rate) : Effect(rate) {
  // Lines are sized before the defaults apply, because Depth (index 1) is scaled by each rotor's
  // halfLength, which sizeLines sets.
  sizeLines();
  applyDefaults(*this, {0.5f, 1.0f, 0.5f, 0.7f});
}

// ms is the number of samples in one millisecond, and all four lines get that length, padded.
// halfLength = ms/2 - 1, which is 23 at 48 kHz. That bounds the swing: the longest delay, 2·depth
// + 1, is 47, which stays inside the 48-sample line.
void RotarySpeaker::sizeLines() {
  const float ms = sampleRate * 0.001f;
  const int32_t n = paddedLineSamples(ms);
  for (RotaryRotor* rotor : {&lowRotor, &highRotor}) {
    rotor->front.resize(n);
    rotor->back.resize(n);
    rotor->halfLength = ms * 0.5f - 1.0f;
  }
}

float RotarySpeaker::applyParameter(int index, float v) {
  switch (index) {
    case 0:
      // As v goes from 0 to 1, the low rotor's rate term runs from 0.1 to 9.0 and the high rotor's
      // from 0.12 to 9.0. At v = 0.5 they are 4.55 and 4.56, so the two rotors turn at slightly
      // different speeds below the top.
      lowRotor.lfo.setCoefficient(rotation(inverseSampleRate * (v * 8.9f + 0.1f) * 3.1415925f * 0.5f));
      highRotor.lfo.setCoefficient(rotation(inverseSampleRate * (v * 8.88f + 0.12f) * 3.1415925f * 0.5f));
      return v;
    case 1:
      // Depth is in samples. The high rotor swings 10% less than the low one.
      lowRotor.depth = v * lowRotor.halfLength;
      highRotor.depth = v * highRotor.halfLength * 0.9f;
      return v;
    // v maps the crossover term from 50 (v = 0) to 7600 (v = 1). What the low-pass keeps goes to
    // the low rotor and the remainder to the high rotor.
    case 2: crossover.setCoefficient(0.15915494f / ((v * 7550.0f + 50.0f) * inverseSampleRate)); return v;
    case 3:
      // Separation 0 sends each rotor's front read only to the left and its back read only to the
      // right. Separation 1 sends their sum to both sides.
      lowRotor.separation = v;
      highRotor.separation = v;
      return v;
    default: return v;
  }
}

// Only the crossover state is cleared; the rotor lines and oscillators keep what they hold.
void RotarySpeaker::reset() { crossover.reset(); }

void RotarySpeaker::setSampleRate(float rate, float inverseRate) {
  // When storeSampleRate reports false, this returns early and the lines and coefficients are left
  // untouched.
  if (!storeSampleRate(rate, inverseRate, sampleRate, inverseSampleRate)) return;
  // Lines and half lengths first: Depth is derived from the new half length.
  sizeLines();
  reapplyAllParameters();
}

bool RotarySpeaker::lanesReady() const {
  // A rotor's two lines are sized and written together: one write position serves all four
  // lines, and the front and back reads of a rotor share the lanes of one vector.
  for (const RotaryRotor* rotor : {&lowRotor, &highRotor}) {
    // Every line is compared with the low rotor's front line, so one empty line, or one mismatch
    // in size or write position, rejects the whole block.
    if (rotor->front.empty() || rotor->back.empty() || rotor->front.size() != lowRotor.front.size() ||
        rotor->back.size() != lowRotor.front.size() ||
        rotor->front.writePosition() != lowRotor.front.writePosition() ||
        rotor->back.writePosition() != lowRotor.front.writePosition())
      return false;
  }
  return true;
}

void RotarySpeaker::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  // Lanes not ready: a line is missing (its allocation failed).
  if (!lanesReady()) return passDry(inL, inR, outL, outR, frames);
  runLanes(inL, inR, outL, outR, frames, nullptr);
}

void RotarySpeaker::processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) {
  if (!lanesReady()) return Effect::processAfterDc(dc, l, r, frames);
  runLanes(l, r, l, r, frames, &dc);
}

void RotarySpeaker::runLanes(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                             DcRemover* dc) {
  using namespace stereolanes;
  const float mix = unitMix(wetMix);
  // size and position are taken from the low front line alone; lanesReady has already checked that
  // the other three match it.
  const int32_t size = lowRotor.front.size();
  const F32x4 top(static_cast<float>(size));
  const F32x4 one(1.0f);
  const F32x4 lowDepth(lowRotor.depth);
  const F32x4 highDepth(highRotor.depth);
  const float lowSeparation = lowRotor.separation;
  const float highSeparation = highRotor.separation;
  float* lowFront = lowRotor.front.mutableSamples();
  float* lowBack = lowRotor.back.mutableSamples();
  float* highFront = highRotor.front.mutableSamples();
  float* highBack = highRotor.back.mutableSamples();
  int32_t position = lowRotor.front.writePosition();
  QuadratureOscillator lowOsc = lowRotor.lfo, highOsc = highRotor.lfo;
  OnePoleLowpass split = crossover;
  // The oscillators' rotations are slow serial chains that nothing else feeds: they run a few
  // frames ahead of the reads. Lanes: the front read (s) and the back read (-s); the delays
  // are readSwung's, then clampDelay's, and the gains s + 1 and 1 - s = -s + 1.
  constexpr int32_t kLead = 8;
  // These rings hold kLead precomputed delay and gain vectors per rotor. The slot index is i &
  // (kLead - 1), so kLead must stay a power of two.
  F32x4 lowDelays[kLead], highDelays[kLead], lowGains[kLead], highGains[kLead];
  auto swung = [&](float s, F32x4 depth, F32x4& delay, F32x4& gain) {
    // Both entries of sides lie in 0..2, so with depth 23 the delay runs from 1 to 47 samples, and
    // the front and back reads move in opposite directions.
    const F32x4 sides = pair(s, -s) + one;
    delay = clampDelays(sides * depth + one, top);
    gain = sides;
  };
  auto oscillate = [&](int32_t slot) {
    swung(lowOsc.step(), lowDepth, lowDelays[slot], lowGains[slot]);
    swung(highOsc.step(), highDepth, highDelays[slot], highGains[slot]);
  };
  // The first min(kLead, frames) slots are filled ahead of the loop. Together with the i + kLead <
  // frames guard below, this steps each oscillator exactly frames times per block, so its phase
  // never runs ahead across blocks.
  for (int32_t k = 0; k < kLead && k < frames; ++k) oscillate(k);
  F32x4 lowPair = F32x4::zero(), highPair = F32x4::zero();
  DcRemover remover = dc ? *dc : DcRemover{};
  for (int32_t i = 0; i < frames; ++i) {
    const int32_t slot = i & (kLead - 1);
    const float xL = dc ? remover.stepLeft(inL[i]) : inL[i];
    const float xR = dc ? remover.stepRight(inR[i]) : inR[i];
    // The rotors receive the mono sum. Since hi = x - lo, the two bands add back to exactly x.
    const float x = xL + xR;
    const float lo = split.process(x);
    const float hi = x - lo;
    // The same band sample goes into both the front and the back line, at the shared write
    // position.
    lowFront[position] = lo;
    lowBack[position] = lo;
    highFront[position] = hi;
    highBack[position] = hi;
    // The position advances before the reads. A delay of 1 therefore lands on the sample just
    // written, and a delay of d on the one written d - 1 frames earlier.
    if (++position == size) position = 0;
    const F64x2 write(static_cast<double>(position));
    lowPair = interpolatePair(write - simd::widen(lowDelays[slot]), lowFront, lowBack, size) * lowGains[slot];
    highPair =
        interpolatePair(write - simd::widen(highDelays[slot]), highFront, highBack, size) * highGains[slot];
    // The slot just consumed is refilled with the delays and gains for frame i + kLead.
    if (i + kLead < frames) oscillate(slot);
    // m is the front lane, r the back one: left = r sep + m, right = r + sep m.
    const float lowM = leftOf(lowPair), lowR = rightOf(lowPair);
    const float highM = leftOf(highPair), highR = rightOf(highPair);
    const float lowLeft = lowR * lowSeparation + lowM;
    const float lowRight = lowR + lowSeparation * lowM;
    const float highLeft = highR * highSeparation + highM;
    const float highRight = highR + highSeparation * highM;
    outL[i] = blend(xL, lowLeft + highLeft, mix);
    outR[i] = blend(xR, lowRight + highRight, mix);
    // The last frame's rotor outputs are kept in the rotors, where rotor() exposes them.
    if (i + 1 == frames) {
      lowRotor.outL = lowLeft;
      lowRotor.outR = lowRight;
      highRotor.outL = highLeft;
      highRotor.outR = highRight;
    }
  }
  // The loop wrote through raw pointers, so each buffer's own write position is advanced by frames
  // to match the local position; without this the next block would overwrite the same samples.
  lowRotor.front.advanceWrite(frames);
  lowRotor.back.advanceWrite(frames);
  highRotor.front.advanceWrite(frames);
  highRotor.back.advanceWrite(frames);
  // Local copies go back to the members before renormalising, so the next block starts from this
  // block's end state.
  lowRotor.lfo = lowOsc;
  highRotor.lfo = highOsc;
  crossover = split;
  if (dc) *dc = remover;
  lowRotor.lfo.renormalise();
  highRotor.lfo.renormalise();
}

// ---- Quad Phaser ----

QuadPhaser::QuadPhaser(float rate) : OscillatorEffect(rate) { applyDefaults(*this, {0.5f, 0.25f, 0.5f}); }

// The rate term runs from 0.01 (v = 0) to 1.0 (v = 1) before it is scaled by the sample period.
float QuadPhaser::applyParameter(int index, float v) {
  switch (index) {
    case 0:
      return applyOscillatorRate(lfo, v,
                                 rotation((v * 0.99f + 0.01f) * inverseSampleRate * 6.2831855f * 0.5f));
    case 1: left.depth = right.depth = v; return v;
    // Feedback tops out at 0.8 at v = 1. It is applied to the sixth stage's previous output at the
    // start of the next sample.
    case 2: left.feedback = right.feedback = v * 0.8f; return v;
    default: return v;
  }
}

// Only the six stage memories of each channel are zeroed; feedback, depth and channelOffset keep
// their values.
void QuadPhaser::reset() {
  for (Channel* ch : {&left, &right}) {
    for (int i = 0; i < 6; ++i) ch->previousInput[i] = ch->output[i] = 0.0f;
  }
}

// Each stage computes y = previous input + a·(x - previous output) and passes y to the next stage.
// Stage 0's x is the input, plus feedback times the last sample's sixth output, plus an offset
// whose sign flips every sample, so the offset cancels over each pair of samples. The result adds
// depth times the sixth stage to the dry input.
float QuadPhaser::Channel::run(float in, float a) {
  float x = in + feedback * output[5] + channelOffset;
  for (int i = 0; i < 6; ++i) {
    const float y = previousInput[i] + a * (x - output[i]);
    previousInput[i] = x;
    output[i] = y;
    x = y;
  }
  channelOffset = -channelOffset;
  return in + depth * output[5];
}

void QuadPhaser::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  run(inL, inR, outL, outR, frames, nullptr);
}

void QuadPhaser::processAfterDc(DcRemover& dc, float* l, float* r, int32_t frames) {
  run(l, r, l, r, frames, &dc);
}

void QuadPhaser::run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                     DcRemover* dc) {
  const float mix = unitMix(wetMix);
  DcRemover remover = dc ? *dc : DcRemover{};
  for (int32_t i = 0; i < frames; ++i) {
    // Left follows u() and right follows the step value, so the two channels' coefficients sweep a
    // quarter cycle apart. A magnitude of 1 gives a = -0.9 and a magnitude of 0 gives -0.5.
    const float s = lfo.step();
    const float c = lfo.u();
    // |s| and |c| may overshoot 1 by a hair between renormalisations.
    const float aL = -0.5f - 0.4f * std::fmin(std::fabs(c), 1.0f);
    const float aR = -0.5f - 0.4f * std::fmin(std::fabs(s), 1.0f);
    const float xL = dc ? remover.stepLeft(inL[i]) : inL[i];
    const float xR = dc ? remover.stepRight(inR[i]) : inR[i];
    const float wetL = left.run(xL, aL);
    const float wetR = right.run(xR, aR);
    outL[i] = blend(xL, wetL, mix);
    outR[i] = blend(xR, wetR, mix);
  }
  if (dc) *dc = remover;
  lfo.renormalise();
}

// ---- Ring Modulator ----

RingModulator::RingModulator(float rate) : Effect(rate) {
  // The line is sized before the defaults, because Depth scales halfLength.
  sizeLine();
  applyDefaults(*this, {0.5f, 0.1f, 0.4f, 0.8f});
}

void RingModulator::sizeLine() {
  // The line is 10 ms long: 480 samples at 48 kHz, with halfLength 239, which bounds Depth's swing
  // in samples.
  const float length = sampleRate * 0.010000001f;
  line.resize(paddedLineSamples(length));
  halfLength = length * 0.5f - 1.0f;
}

namespace {
// Neither oscillator is renormalised; a rotation stays stable only while |k| < 2, which a
// synced rate at an odd host tempo could otherwise reach.
float ringCoefficient(float k) { return clampFloat(k, -1.99f, 1.99f); }
}  // namespace

float RingModulator::applyParameter(int index, float v) {
  switch (index) {
    case 0:
    case 1: {
      QuadratureOscillator& osc = index == 0 ? carrier : modulator;
      // Indices 0 and 1 are the bits of the 0x3 sync mask. In sync mode the beat value sets the
      // clamped coefficient, and synced.kept is returned in place of v.
      if (tempoSync) {
        const SyncedValue synced = syncedValue(v);
        osc.setCoefficient(ringCoefficient(syncedRateCoefficient(synced.beats)));
        return synced.kept;
      }
      // Squaring the setting spreads out the low end. The carrier term runs from 1 (v = 0) to
      // 10000 (v = 1), with v = 0.5 giving 2500.75; the modulator term runs from 0.1 to 1000.
      const float v2 = v * v;
      const float k = index == 0 ? rotation(inverseSampleRate * (v2 * 9999.0f + 1.0f) * 3.1415927f * 0.5f)
                                 : rotation((v2 * 999.9f + 0.1f) * inverseSampleRate * 3.1415927f * 0.5f);
      osc.setCoefficient(ringCoefficient(k));
      return v;
    }
    case 2: depth = v * halfLength; return v;
    case 3: {
      // The low-pass term is v²·19950 + 50, from 50 to 20000, and both channels share it.
      const float b = 0.15915494f / (inverseSampleRate * (v * v * 19950.0f + 50.0f));
      lowL.setCoefficient(b);
      lowR.setCoefficient(b);
      return v;
    }
    default: return v;
  }
}

void RingModulator::reset() {
  lowL.reset();
  lowR.reset();
  line.clear();
}

void RingModulator::setSampleRate(float rate, float inverseRate) {
  if (!storeSampleRate(rate, inverseRate, sampleRate, inverseSampleRate)) return;
  sizeLine();
  reapplyAllParameters();
}

void RingModulator::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  // An empty line, meaning its allocation failed, passes the input dry.
  if (line.empty()) return passDry(inL, inR, outL, outR, frames);
  // The oscillators and low-passes in locals: as members, every store into the line or an
  // output could change them, and their serial chains went through memory each frame.
  const float mix = unitMix(wetMix);
  const float swing = depth;
  const int32_t size = line.size();
  QuadratureOscillator wave = carrier, swinger = modulator;
  OnePoleLowpass left = lowL, right = lowR;
  for (int32_t i = 0; i < frames; ++i) {
    const float xL = inL[i];
    const float xR = inR[i];
    // Each frame the carrier's newest sample enters the line first. The modulator's two quadrature
    // outputs then pick one swung read position per channel, so the left and right carriers are
    // read at delays that move a quarter cycle apart before they multiply the inputs.
    line.write(wave.step());
    const float s = swinger.step();
    const float c = swinger.u();
    const float mL = readSwung(line, s, swing, size);
    const float yL = left.process(xL * mL);
    const float mR = readSwung(line, c, swing, size);
    const float yR = right.process(xR * mR);
    outL[i] = blend(xL, yL, mix);
    outR[i] = blend(xR, yR, mix);
  }
  carrier = wave;
  modulator = swinger;
  lowL = left;
  lowR = right;
}

}  // namespace morvo
