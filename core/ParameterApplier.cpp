/*
 * Turns normalised parameter values into the engine's working values. `apply` looks up the
 * parameter's callback and sub-index, and that callback writes the `EngineSettings` fields, the
 * polyphony or an effect, then returns the value the patch should keep. Three inputs change how
 * values are derived: the patch's flag masks zero matrix cells, `fmLinear` chooses between a raw
 * FM amount and a lookup curve, and the engine's sample rate and tempo feed the sample counts.
 * Fine tuning, random pitch and bend range keep their last input and result in `derived_`, so a
 * repeated value skips the costly powers.
 */
#include "core/ParameterApplier.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/Patch.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "patch/blocks/UserAssignBlock.h"

namespace morvo {
namespace {

// The ratio of one equal-tempered semitone. Raising it to 2v-1 spans one semitone down (v=0) to
// one semitone up (v=1).
constexpr double kSemitone = 1.0594631433486938;

// Host automation can send anything; engine values never take NaN or infinity.
float notNan(float v) { return std::isfinite(v) ? v : 0.0f; }

// A level from a damaged file or a careless host stays a level: the stored value is kept, but
// the engine never multiplies the signal by more than the control's full scale.
float unitLevel(float v) { return std::clamp(notNan(v), 0.0f, 1.0f); }

// trunc(x) limited to lo..hi; NaN gives lo.
int32_t truncLimited(double x, int32_t lo, int32_t hi) {
  // Written as `!(x >= lo)` so that NaN also takes this branch. A plain `x < lo` would be false
  // for NaN, and NaN would then reach the cast.
  if (!(x >= lo)) return lo;
  if (x >= static_cast<double>(hi)) return hi;
  return static_cast<int32_t>(x);
}

// The upper limit for every sample count derived here. Lengths, steps and glide times saturate at
// this value and never overflow the cast.
constexpr int32_t kMaxSamples = std::numeric_limits<int32_t>::max() / 2;

// FM amount for a matrix value x 100: 0 at entry 0, then rising by a constant factor between
// the anchors, three quarters of a decibel per step from entry 50 up.
struct FmAmountCurve {
  float v[101];
  FmAmountCurve() {
    struct Anchor {
      int at;
      double value;
    };
    // Between two anchors the entries grow geometrically. For example, `step = (0.003756 /
    // 0.000064)^(1/19)` covers entries 1 to 20.
    static constexpr Anchor kAnchors[] = {{1, 0.000064},  {20, 0.003756}, {50, 0.054876},
                                          {80, 0.738416}, {84, 1.04428},  {100, 4.177084}};
    v[0] = 0.0f;
    for (std::size_t a = 0; a + 1 < std::size(kAnchors); ++a) {
      const Anchor lo = kAnchors[a], hi = kAnchors[a + 1];
      const double step = std::pow(hi.value / lo.value, 1.0 / (hi.at - lo.at));
      // Each segment writes its upper anchor's entry, and the next segment writes the same entry
      // again from its exact `lo.value`. A shared anchor therefore ends up exact, whatever
      // rounding `pow` left there.
      for (int i = lo.at; i <= hi.at; ++i) v[i] = static_cast<float>(lo.value * std::pow(step, i - lo.at));
    }
  }
};
const FmAmountCurve& fmAmountCurve() {
  // Built once on first use. Function-local static initialisation is thread-safe in C++.
  static const FmAmountCurve curve;
  return curve;
}

// Reads the curve at p = v x 100 with linear interpolation; p is limited to 0..100.
float fmCurveAt(float v) {
  const float* c = fmAmountCurve().v;
  float p = v * 100.0f;
  // Also catches NaN, which returns entry 0.
  if (!(p > 0.0f)) return c[0];
  if (p >= 100.0f) return c[100];
  // For example, v = 0.505 gives p = 50.5 and i = 50, so the result lies halfway between entries
  // 50 and 51. Because p < 100 here, i + 1 is at most 100.
  const int i = static_cast<int>(std::floor(p));
  return c[i] + (p - static_cast<float>(i)) * (c[i + 1] - c[i]);
}

bool validSub(int32_t sub, int32_t count) { return sub >= 0 && sub < count; }

}  // namespace

ParameterApplier::ParameterApplier(Engine& engine, const Patch& patch, Targets& targets)
    : engine_(engine), patch_(patch), targets_(targets) {}

// Fm1..Fm6 and the two ring entries share `applyFm` and differ only in the source row they pass.
// An unlisted callback value leaves the value unchanged.
float ParameterApplier::apply(ParamId id, float value) {
  const ParameterInfo& info = parameterInfo(id);
  const int32_t s = info.subIndex;
  using A = ApplyCallback;
  switch (info.applyCallback) {
    case A::Voices: return applyVoices(s, value);
    case A::MainLevel: return applyMainLevel(s, value);
    case A::Coarse: return applyCoarse(s, value);
    case A::Fine: return applyFine(s, value);
    case A::Lfo: return applyLfo(s, value);
    case A::PhaseEnvMod: return applyPhaseEnvMod(s, value);
    case A::Fm1: return applyFm(0, s, value);
    case A::Fm2: return applyFm(1, s, value);
    case A::Fm3: return applyFm(2, s, value);
    case A::Fm4: return applyFm(3, s, value);
    case A::Fm5: return applyFm(4, s, value);
    case A::Fm6: return applyFm(5, s, value);
    case A::FmRing1: return applyFm(6, s, value);
    case A::FmRing2: return applyFm(7, s, value);
    case A::PitchMod: return applyPitchMod(s, value);
    case A::OscOutputFilter1: return applyOscOutput(0, s, value);
    case A::OscOutputFilter2: return applyOscOutput(1, s, value);
    case A::OscOutputRaw: return applyOscOutput(2, s, value);
    case A::GlideTime: return applyGlideTime(s, value);
    case A::GlideToggle: return applyGlideToggle(s, value);
    case A::AmOutputFilter1: return applyAmOutput(0, s, value);
    case A::AmOutputFilter2: return applyAmOutput(1, s, value);
    case A::AmOutputRaw: return applyAmOutput(2, s, value);
    case A::Cutoff: return applyCutoff(s, value);
    case A::Resonance: return applyResonance(s, value);
    case A::Store: return applyStore(s, value);
    case A::SeqNote: return applySeqNote(s, value);
    case A::SeqVelocity: return applySeqVelocity(s, value);
    case A::SeqLength: return applySeqLength(s, value);
    case A::SeqSteps: return applySeqSteps(s, value);
    case A::SeqSpeed: return applySeqSpeed(s, value);
    case A::EffectParam1: return applyEffectParam(0, s, value);
    case A::EffectParam2: return applyEffectParam(1, s, value);
    case A::EffectMix: return applyEffectMix(s, value);
    case A::EffectSerial: return applyEffectSerial(s, value);
    case A::EffectBypass: return applyEffectBypass(s, value);
    case A::SeqRandom: return applySeqRandom(s, value);
    case A::DcRemove: return applyDcRemove(s, value);
    case A::EffectTempoSync: return applyEffectTempoSync(s, value);
    case A::FmScaling: return applyFmScaling(s, value);
    case A::BendRange: return applyBendRange(s, value);
    case A::VibratoDepth: return applyVibratoDepth(s, value);
    case A::RandomPitch: return applyRandomPitch(s, value);
    case A::UserSlider: return applyUserSlider(s, value);
  }
  return value;
}

// Quantises the value to a voice count. For example, 0.5 gives x = 15.6 and 16 voices, and the
// method returns 15/31 ≈ 0.4839 (0.032258064 is 1/31). The patch therefore stores the step it
// landed on.
float ParameterApplier::applyVoices(int32_t, float value) {
  // Limited before the conversion: a huge value or NaN has no integer to truncate to.
  const float x = value * 31.0f + 0.1f;
  int32_t n = 1;
  if (x >= static_cast<float>(VoicePool::kMaxPolyphony - 1))
    n = VoicePool::kMaxPolyphony;
  else if (x >= 1.0f)
    n = static_cast<int32_t>(x) + 1;
  engine_.setPolyphony(n);
  return static_cast<float>(n - 1) * 0.032258064f;
}

float ParameterApplier::applyMainLevel(int32_t, float value) {
  const float level = unitLevel(value);
  // `defaultGain_` is zero while a program switch runs, so the output falls silent. Otherwise
  // value 0.5 at gain 1 gives a `masterGain` of 2.
  engine_.settings().masterGain = level * defaultGain_.load() * 4.0f;
  return value;
}

float ParameterApplier::applyCoarse(int32_t sub, float value) {
  if (!validSub(sub, kOscillatorCount)) return value;
  const float x = (notNan(value) - 0.5f) * 96.0f;
  // The index ranges from 0 to 96 with 48 at the centre: 0.75 gives x = 24 and index 72.
  // Truncation goes toward zero, so x = -0.5 also lands on 48.
  engine_.settings().coarseIndex[sub] = 48 + truncLimited(x, -48, 48);
  return value;
}

float ParameterApplier::applyFine(int32_t sub, float value) {
  if (!validSub(sub, kOscillatorCount)) return value;
  float& ratio = engine_.settings().fineRatio[sub];
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  DerivedCache& c = derived_;
  // The kept ratio is reused only if the input bits match and the engine still holds exactly that
  // ratio. A ratio overwritten elsewhere forces a rebuild.
  if (c.fineValid[sub] && c.fineValue[sub] == bits &&
      std::bit_cast<uint32_t>(ratio) == std::bit_cast<uint32_t>(c.fineRatio[sub]))
    return value;
  // A NaN value becomes 0 here, which gives one semitone down.
  ratio = static_cast<float>(std::pow(kSemitone, 2.0 * notNan(value) - 1.0));
  c.fineValue[sub] = bits;
  c.fineRatio[sub] = ratio;
  c.fineValid[sub] = true;
  return value;
}

float ParameterApplier::applyLfo(int32_t sub, float value) {
  if (!validSub(sub, kOscillatorCount)) return value;
  const int32_t k = truncLimited(2.0 * notNan(value), -(1 << 24), 1 << 24);
  // v below 0.5 gives k = 0, from 0.5 to just under 1 gives k = 1, and exactly 1 gives k = 2. Any
  // other k leaves `lfoFactor` as it was, yet the method still returns k/2.
  if (k == 0)
    engine_.settings().lfoFactor[sub] = 1.0f;
  else if (k == 1)
    engine_.settings().lfoFactor[sub] = 0.01f;
  else if (k == 2)
    engine_.settings().lfoFactor[sub] = 0.0001f;
  return static_cast<float>(k) * 0.5f;
}

float ParameterApplier::applyPhaseEnvMod(int32_t sub, float value) {
  if (!validSub(sub, kOscillatorCount)) return value;
  const float v = notNan(value);
  // Above 0.99 the amount stays at its previous value and only random phase is switched on. Below
  // that, 1.010101 scales 0.99 to about 1.
  if (v > 0.99f) {
    engine_.settings().randomPhase[sub] = true;
  } else {
    engine_.settings().randomPhase[sub] = false;
    engine_.settings().phaseModAmount[sub] = v * 1.010101f;
  }
  return value;
}

namespace {
// The FM matrix cell of a source (oscillators 1..6, the AM products) modulating an oscillator.
ParamId fmParameter(int32_t source, int32_t modulated) {
  // The FM cells are laid out as one row of `kOscillatorCount` parameters per source, in source
  // order.
  return param("FM1/1") + kOscillatorCount * source + modulated;
}
}  // namespace

float ParameterApplier::fmCell(ParamId parameter, float value) const {
  float v = notNan(value);
  // The value is doubled after the curve. For example, v = 0.5 gives `2 * c[50] = 0.109752` on the
  // curve, and 1.0 in linear mode.
  if (!engine_.settings().fmLinear) v = fmCurveAt(v);
  const auto* mask =
      patch_.blockOfKind<FlagMaskBlock>(block("MATRIX_DISABLED_FM_SETTINGS"), BlockKind::FlagMask);
  // A masked cell drives the engine with 0, while the patch still keeps the value it was given.
  if (mask && !mask->isParameterEnabled(parameter)) return 0.0f;
  return 2.0f * v;
}

float ParameterApplier::applyFm(int32_t source, int32_t sub, float value) {
  if (!validSub(source, kFmSourceCount) || !validSub(sub, kOscillatorCount)) return value;
  engine_.settings().fmAmount[sub][source] = fmCell(fmParameter(source, sub), value);
  return value;
}

float ParameterApplier::applyFmScaling(int32_t, float value) {
  // Only an exact 1.0 selects linear scaling.
  const bool linear = value == 1.0f;
  // Every stored cell depends on the scaling mode, so a change of mode recomputes all of them from
  // the patch's stored values. Without this, the amounts would stay in the old mode until each
  // cell was touched again.
  if (linear != engine_.settings().fmLinear) {
    engine_.settings().fmLinear = linear;
    for (int t = 0; t < kOscillatorCount; ++t)
      for (int s = 0; s < kFmSourceCount; ++s) {
        const ParamId p = fmParameter(s, t);
        engine_.settings().fmAmount[t][s] = fmCell(p, patch_.getParameter(p));
      }
  }
  return linear ? 1.0f : 0.0f;
}

float ParameterApplier::applyPitchMod(int32_t sub, float value) {
  if (!validSub(sub, kOscillatorCount)) return value;
  const int32_t i = truncLimited(96.0f * notNan(value), 0, 96);
  // Dividing by entry 0 makes v = 0 give a ratio of exactly 1. v = 0.5 reads entry 48.
  engine_.settings().pitchModRatio[sub] = semitoneRatioTable[i] / semitoneRatioTable[0];
  return value;
}

float ParameterApplier::applyRandomPitch(int32_t sub, float value) {
  if (!validSub(sub, kOscillatorCount)) return value;
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  DerivedCache& c = derived_;
  // The up and down ratios are both checked against the kept result, so a change to either one in
  // the engine forces a rebuild.
  if (c.randomPitchValid[sub] && c.randomPitchValue[sub] == bits &&
      std::bit_cast<uint32_t>(engine_.settings().randomPitchUp[sub]) ==
          std::bit_cast<uint32_t>(c.randomPitchUp[sub]) &&
      std::bit_cast<uint32_t>(engine_.settings().randomPitchDown[sub]) ==
          std::bit_cast<uint32_t>(1.0f / c.randomPitchUp[sub]))
    return value;
  float up = static_cast<float>(std::pow(kSemitone, static_cast<double>(notNan(value))));
  // `pow` of a positive base overflows to infinity for a huge value and underflows to 0 for a very
  // negative one. Either case falls back to no spread, which keeps the reciprocal finite.
  if (!std::isfinite(up) || up <= 0.0f) up = 1.0f;
  engine_.settings().randomPitchUp[sub] = up;
  engine_.settings().randomPitchDown[sub] = 1.0f / up;
  c.randomPitchValue[sub] = bits;
  c.randomPitchUp[sub] = up;
  c.randomPitchValid[sub] = true;
  return value;
}

float ParameterApplier::applyOscOutput(int32_t route, int32_t sub, float value) {
  if (!validSub(route, 3) || !validSub(sub, kOscillatorCount)) return value;
  const auto* mask =
      patch_.blockOfKind<FlagMaskBlock>(block("MATRIX_DISABLED_OSC_OUT_SETTINGS"), BlockKind::FlagMask);
  const bool enabled = !mask || mask->isParameterEnabled(param("Out1->F1") + kOscillatorCount * route + sub);
  const float v = unitLevel(value);
  float* gains[3] = {engine_.settings().oscToFilter1, engine_.settings().oscToFilter2,
                     engine_.settings().oscToRaw};
  // The two filter routes get four times the level, while the raw route keeps it as given. A
  // masked cell gets 0.
  gains[route][sub] = !enabled ? 0.0f : (route < 2 ? v * 4.0f : v);
  return value;
}

float ParameterApplier::applyGlideTime(int32_t sub, float value) {
  if (!validSub(sub, kOscillatorCount)) return value;
  // At 48000 Hz, v = 0 gives 192 samples and v = 1 gives 19200 samples.
  const float samples = (99.0f * notNan(value) + 1.0f) * engine_.sampleRate() * 0.004f;
  // At least one sample, so the step stays finite.
  const int32_t n = truncLimited(samples, 1, kMaxSamples);
  engine_.settings().glideSamples[sub] = n;
  engine_.settings().glideStep[sub] = 1.0f / static_cast<float>(n);
  return value;
}

float ParameterApplier::applyGlideToggle(int32_t, float value) {
  engine_.settings().glideEnabled = value != 0.0f;
  // Resets `lastNote` to 255, the same value `setProgram` writes before a switch.
  engine_.settings().lastNote = 255;
  return value;
}

float ParameterApplier::applyAmOutput(int32_t route, int32_t sub, float value) {
  if (!validSub(route, 3) || !validSub(sub, kAmProductCount)) return value;
  const auto* mask =
      patch_.blockOfKind<FlagMaskBlock>(block("MATRIX_DISABLED_FLT_OUT_SETTINGS"), BlockKind::FlagMask);
  const bool enabled = !mask || mask->isParameterEnabled(param("AM1->F1") + kAmProductCount * route + sub);
  float* gains[3] = {engine_.settings().amToFilter1, engine_.settings().amToFilter2,
                     engine_.settings().amToRaw};
  // Unlike the oscillator outputs, the AM products feed both filters without the factor of four.
  gains[route][sub] = enabled ? unitLevel(value) : 0.0f;
  return value;
}

float ParameterApplier::applyCutoff(int32_t sub, float value) {
  engine_.setFilterCutoff(sub, value);
  return value;
}

float ParameterApplier::applyResonance(int32_t sub, float value) {
  engine_.setFilterResonance(sub, value);
  return value;
}

// Nothing in the engine follows this parameter; the patch only keeps its value.
float ParameterApplier::applyStore(int32_t, float value) { return value; }

float ParameterApplier::applySeqNote(int32_t sub, float value) {
  if (!validSub(sub, kSequencerSteps)) return value;
  // v = 0 gives -48, v = 1 gives +48 and v = 0.5 gives 0. Truncation toward zero maps 0.51 (0.96)
  // to 0 as well.
  engine_.settings().seqTranspose[sub] = truncLimited((2.0f * notNan(value) - 1.0f) * 48.0f, -48, 48);
  return value;
}

float ParameterApplier::applySeqVelocity(int32_t sub, float value) {
  if (!validSub(sub, kSequencerSteps)) return value;
  engine_.settings().seqVelocityOffset[sub] = truncLimited((2.0f * notNan(value) - 1.0f) * 64.0f, -64, 64);
  return value;
}

float ParameterApplier::applySeqLength(int32_t sub, float value) {
  if (!validSub(sub, kSequencerSteps)) return value;
  // The step length spans 0.01 to 2 seconds of samples. For example, v = 1 at 44100 Hz gives 88200
  // samples.
  engine_.settings().seqStepLength[sub] =
      truncLimited((1.99f * notNan(value) + 0.01f) * engine_.sampleRate(), 0, kMaxSamples);
  return value;
}

float ParameterApplier::applySeqSteps(int32_t, float value) {
  // v = 0.5 gives 8 steps, and the count never exceeds `kSequencerSteps`.
  engine_.settings().seqStepCount = truncLimited(16.0f * notNan(value), 0, kSequencerSteps);
  return value;
}

float ParameterApplier::applySeqSpeed(int32_t, float value) {
  // The power is 0.25 at v = 0, 1 at v = 0.5 and 4 at v = 1.
  const double power = std::pow(4.0, 2.0 * static_cast<double>(notNan(value)) - 1.0);
  const double samples =
      static_cast<double>(engine_.sampleRate()) * 60.0 / (power * static_cast<double>(engine_.tempo()));
  // At 48000 Hz and 120 BPM, v = 0.5 gives 24000 samples per step. A tempo of 0 divides to
  // infinity, which saturates at `kMaxSamples`.
  engine_.settings().seqStepSamples = truncLimited(samples, 1, kMaxSamples);
  return value;
}

float ParameterApplier::applySeqRandom(int32_t, float value) {
  engine_.settings().seqRandom = value != 0.0f;
  return value;
}

float ParameterApplier::applyEffectParam(int32_t effect, int32_t sub, float value) {
  Effect* fx = engine_.effect(effect);
  // The effect may adjust the value, and the patch keeps what the effect returns.
  return fx ? fx->setParameter(sub, value) : value;
}

float ParameterApplier::applyEffectMix(int32_t sub, float value) {
  if (Effect* fx = engine_.effect(sub)) fx->wetMix = unitLevel(value);
  return value;
}

float ParameterApplier::applyEffectSerial(int32_t, float value) {
  engine_.setSerialEffects(value != 0.0f);
  // Returns what the engine actually set, which is not always what was asked for.
  return engine_.settings().serialEffects ? 1.0f : 0.0f;
}

float ParameterApplier::applyEffectBypass(int32_t, float value) {
  engine_.settings().bypassEffects = value != 0.0f;
  return engine_.settings().bypassEffects ? 1.0f : 0.0f;
}

float ParameterApplier::applyDcRemove(int32_t, float value) {
  engine_.settings().dcRemove = value != 0.0f;
  return value;
}

float ParameterApplier::applyEffectTempoSync(int32_t sub, float value) {
  if (!validSub(sub, 2)) return value;
  engine_.setEffectTempoSync(sub, value != 0.0f);
  return value;
}

float ParameterApplier::applyBendRange(int32_t, float value) {
  // The extra 0.1 keeps a value such as 0.07, whose product may sit just below 7, from truncating
  // to 6. The result is limited to 0..12 semitones and returned as semitones/100, so the stored
  // value is quantised.
  const int32_t semitones = truncLimited(notNan(value) * 100.0f + 0.1f, 0, 12);
  auto& table = engine_.settings().bendTable;
  DerivedCache& c = derived_;
  // The table is rebuilt when the range changes or when the engine's table no longer matches the
  // kept copy.
  if (c.bendSemitones != semitones || std::memcmp(table.data(), c.bendTable.data(), sizeof table) != 0) {
    buildBendTable(table.data(), static_cast<float>(semitones));
    c.bendSemitones = semitones;
    c.bendTable = table;
  }
  return static_cast<float>(semitones) * 0.01f;
}

float ParameterApplier::applyVibratoDepth(int32_t, float value) {
  engine_.settings().vibratoDepth = value;
  return value;
}

float ParameterApplier::applyUserSlider(int32_t sub, float value) {
  const auto* assign =
      patch_.blockOfKind<UserAssignBlock>(block("USER_CONTROLS_ASSIGNMENT"), BlockKind::UserAssign);
  if (!assign || !validSub(sub, UserAssignBlock::kNumControls)) return value;
  // A user control never drives a user control, so no chain of them can loop.
  for (int r = 0; r < UserAssignBlock::kNumRows; ++r) {
    const ParamId target = assign->getTarget(r, sub);
    // Rows are read in order, and the first row without a valid target ends the list.
    if (!target.valid()) break;
    if (isUserControl(target)) continue;
    const float a = assign->getValue0(r, sub);
    const float b = assign->getValue1(r, sub);
    // Each target gets the interpolation from a to b. For example, value 0.25 with a = 0.2 and b =
    // 0.6 sends 0.3.
    targets_.setParameter(target, a + (b - a) * value);
  }
  return value;
}

// Reapplies the patch's stored Speed, because the step length in samples depends on the tempo.
void ParameterApplier::onTempoChanged() { applySeqSpeed(0, patch_.getParameter(param("Speed"))); }

}  // namespace morvo
