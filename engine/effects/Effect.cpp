/*
 * Holds the shared machinery behind every effect type: the id lookup, the sync beat table, the
 * label and display text, the DC remover's block loop, parameter storing, the factory and slot
 * setup, and the series/parallel runner. `setParameter` limits a value, stores it in `params[]`
 * and hands it to the type's virtual `applyParameter`. Rate, tempo and sync changes later run
 * `applyParameter` again from those stored values. `createEffect` binds the new object to its
 * table row. `configureSlotEffect` then fixes the setup order: sync off, reset, parameters, wet
 * mix, and sync last.
 */
#include "engine/effects/Effect.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace morvo {

// Linear scan up to the end row's id of -1; the first row with a matching id wins.
int effectMenuIndex(int32_t typeId) {
  for (int i = 0; effectTypeTable[i].id != -1; ++i) {
    if (effectTypeTable[i].id == typeId) return i;
  }
  return -1;
}

// Ascending note lengths indexed by `syncIndex`. For example, v = 0.5 gives trunc(12.51) = 12,
// which is one beat ("   1"), and index 25 is eight beats.
const SyncBeat syncBeatTable[kSyncBeatCount] = {
    {1.0f / 32.0f, "1/32"}, {1.0f / 24.0f, "1/24"}, {1.0f / 16.0f, "1/16"}, {1.0f / 12.0f, "1/12"},
    {0.125f, " 1/8"},       {1.0f / 6.0f, " 1/6"},  {0.2f, " 1/5"},         {0.25f, " 1/4"},
    {1.0f / 3.0f, " 1/3"},  {0.5f, " 1/2"},         {2.0f / 3.0f, " 2/3"},  {0.75f, " 3/4"},
    {1.0f, "   1"},         {1.25f, " 5/4"},        {4.0f / 3.0f, " 4/3"},  {1.5f, " 3/2"},
    {5.0f / 3.0f, " 5/3"},  {1.75f, " 7/4"},        {2.0f, "   2"},         {2.5f, " 5/2"},
    {3.0f, "   3"},         {3.5f, " 7/2"},         {4.0f, "   4"},         {5.0f, "   5"},
    {6.0f, "   6"},         {8.0f, "   8"},
};

namespace {

// One row per `EffectLabelGroup`, in the enum's order; "" fills the slots past a family's
// parameters.
const char* const kLabels[kEffectLabelGroupCount][kEffectParameterCount] = {
    {"Left Time", "Right Time", "Feedback", "Damp", "", ""},
    {"Frequency", "Depth", "", "", "", ""},
    {"Min Length", "Mod Depth", "Mod Speed", "Feedback", "", ""},
    {"Speed", "Depth", "Cutoff", "Separation", "", ""},
    {"Speed", "Intensity", "Depth", "Feedback", "", ""},
    {"Speed", "Depth", "Feedback", "Color", "", ""},
    {"Speed 1", "Speed 2", "Amount 1", "Amount 2", "Feedback", ""},
    {"Speed 1", "Speed 2", "Amount", "Feedback", "", ""},
    {"Speed", "Depth", "Feedback", "", "", ""},
    {"Time", "Length", "Damp", "Diffusion", "", ""},
    {"Pre-delay", "Feedback", "Diffusion", "Room size", "Color", "Cutoff"},
    {"Cutoff", "Rez", "Low", "Mid", "High", ""},
    {"Speed 1", "Speed 2", "Depth", "Cutoff", "", ""},
    {"LP Cutoff", "LP Q", "HP Cutoff", "HP Q", "Drive", "Gain"},
};

bool validIndex(int index) { return index >= 0 && index < kEffectParameterCount; }

// NaN and values outside 0..1 come from hosts and stored data; nothing past here sees them.
float limitUnit(float v) {
  // The negated test sends NaN as well as negatives and zero to 0.
  if (!(v > 0.0f)) return 0.0f;
  return v < 1.0f ? v : 1.0f;
}

void writeText(char* text, std::size_t size, const char* value) {
  if (text == nullptr || size == 0) return;
  std::snprintf(text, size, "%s", value);
}

}  // namespace

const char* effectParameterLabel(int group, int index) {
  if (group < 0 || group >= kEffectLabelGroupCount || !validIndex(index)) return "";
  return kLabels[group][index];
}

void displayEffectPercent(float value, char* text, std::size_t size) {
  if (text == nullptr || size == 0) return;
  // For example, 0.5 becomes "050" and 1.0 becomes "100"; truncation makes 0.999 show "099".
  std::snprintf(text, size, "%03d", static_cast<int>(limitUnit(value) * 100.0f));
}

void displayEffectBipolar(float value, char* text, std::size_t size) {
  if (text == nullptr || size == 0) return;
  // 0 shows "-99", 0.5 gives trunc(99) - 99 = "+0", and 1 gives "+99".
  std::snprintf(text, size, "%+02d", static_cast<int>(limitUnit(value) * 198.0f) - 99);
}

Effect::Effect(float rate) {
  // A zero, negative or non-finite rate falls back to 44100, so `inverseSampleRate` is always
  // finite.
  if (!(rate > 0.0f) || !std::isfinite(rate)) rate = 44100.0f;
  sampleRate = rate;
  inverseSampleRate = 1.0f / rate;
}

float Effect::setParameter(int index, float value) {
  if (!validIndex(index)) return 0.0f;
  const float v = limitUnit(value);
  // `params[]` holds the limited but unquantised value; only the return value carries the synced
  // quantisation. Later reapplies therefore start from the value the user set.
  params[index] = v;
  return applyParameter(index, v);
}

float Effect::applyParameter(int, float v) { return v; }

const char* Effect::parameterLabel(int index) const { return effectParameterLabel(typeRow->labels, index); }

void Effect::parameterDisplay(int index, char* text, std::size_t size) const {
  if (!validIndex(index)) {
    writeText(text, size, "");
    return;
  }
  const float v = params[index];
  if (isSynced(index)) {
    writeText(text, size, syncBeatTable[syncIndex(v)].label);
  } else if (isBipolar(index)) {
    displayEffectBipolar(v, text, size);
  } else {
    displayEffectPercent(v, text, size);
  }
}

void DcRemover::run(float* left, float* right, int32_t frames) {
  // The state is copied to locals for the loop and written back after the last frame, so an empty
  // block leaves it unchanged.
  float x1l = x1[0], y1l = y1[0], x1r = x1[1], y1r = y1[1];
  const float p = pole;
  for (int32_t i = 0; i < frames; ++i) {
    const float xl = left[i];
    // The tiny offset, opposite in sign on the two sides, keeps the recursion from settling into
    // denormals when the input goes silent.
    const float yl = xl - x1l + p * y1l + 1e-24f;
    x1l = xl;
    y1l = yl;
    left[i] = yl;
    const float xr = right[i];
    const float yr = xr - x1r + p * y1r - 1e-24f;
    x1r = xr;
    y1r = yr;
    right[i] = yr;
  }
  x1[0] = x1l;
  y1[0] = y1l;
  x1[1] = x1r;
  y1[1] = y1r;
}

void Effect::processAfterDc(DcRemover& dc, float* left, float* right, int32_t frames) {
  dc.run(left, right, frames);
  process(left, right, left, right, frames);
}

void Effect::reset() {}

void Effect::setSampleRate(float rate, float inverseRate) {
  // An unusable rate changes nothing, not even the inverse.
  if (!(rate > 0.0f) || !std::isfinite(rate)) return;
  sampleRate = rate;
  inverseSampleRate = (inverseRate > 0.0f && std::isfinite(inverseRate)) ? inverseRate : 1.0f / rate;
  // Every parameter is reapplied because coefficients and line lengths depend on the rate.
  reapplyAllParameters();
}

void Effect::setTempo(float newTempo, float newInverseTempo) {
  if (!(newTempo > 0.0f) || !std::isfinite(newTempo)) return;
  tempo = newTempo;
  inverseTempo =
      (newInverseTempo > 0.0f && std::isfinite(newInverseTempo)) ? newInverseTempo : 1.0f / newTempo;
  if (tempoSync) reapplySyncedParameters();
}

void Effect::setTempoSync(bool on, float newTempo, float newInverseTempo) {
  // With an unchanged flag, the tempo passed in is ignored as well.
  if (on == tempoSync) return;
  tempoSync = on;
  if (newTempo > 0.0f && std::isfinite(newTempo)) {
    tempo = newTempo;
    inverseTempo =
        (newInverseTempo > 0.0f && std::isfinite(newInverseTempo)) ? newInverseTempo : 1.0f / newTempo;
  }
  reapplySyncedParameters();
}

bool Effect::isBipolar(int) const { return false; }

float Effect::parameter(int index) const { return validIndex(index) ? params[index] : 0.0f; }

bool Effect::isSynced(int index) const {
  return tempoSync && validIndex(index) && ((syncedParameters() >> index) & 1u) != 0;
}

int Effect::syncIndex(float v) {
  // The +0.01 lets a kept value map back to its own index. For example, 0.48 * 25 may land just
  // below 12 in float, and adding 0.01 still truncates to 12.
  const float s = limitUnit(v) * 25.0f + 0.01f;
  const int i = static_cast<int>(s);
  return i < 0 ? 0 : (i >= kSyncBeatCount ? kSyncBeatCount - 1 : i);
}

Effect::SyncedValue Effect::syncedValue(float v) {
  const int s = syncIndex(v);
  // The kept value is s / 25, so index 25 keeps 1.0.
  return {syncBeatTable[s].beats, static_cast<float>(s) * 0.04f};
}

int32_t Effect::syncedDelaySamples(float beats) const {
  // beats * 60 / tempo seconds. For example, 48 kHz, 120 bpm and half a beat give 48000 * 0.5 /
  // 120 * 60 = 12000 samples.
  const float n = sampleRate * (beats * inverseTempo) * 60.0f;
  const float cap = sampleRate * kMaxSyncedDelaySeconds;
  if (!(n >= 2.0f)) return 2;  // also catches NaN before tempo is known
  // The negated test also catches infinity, which gives the cap (768000 samples at 48 kHz).
  if (!(n < cap)) return static_cast<int32_t>(cap);
  return static_cast<int32_t>(n);
}

float Effect::syncedRateCoefficient(float beats) const {
  // 188.49554 * 0.5 is 30π, so the angle is π f / sampleRate with f = 30 * beats / tempo Hz.
  const float angle = inverseSampleRate * (beats * inverseTempo) * 188.49554f * 0.5f;
  return 2.0f * static_cast<float>(std::sin(static_cast<double>(angle)));
}

void Effect::reapplySyncedParameters() {
  const uint32_t mask = syncedParameters();
  for (int i = 0; i < kEffectParameterCount; ++i) {
    // The returned kept values are dropped, and `params[]` stays as stored.
    if ((mask >> i) & 1u) applyParameter(i, params[i]);
  }
}

void Effect::reapplyAllParameters() {
  for (int i = 0; i < kEffectParameterCount; ++i) applyParameter(i, params[i]);
}

void NullEffect::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
  if (frames <= 0) return;
  const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(float);
  // `memmove` tolerates overlapping buffers, and an in-place call copies nothing.
  if (outL != inL) std::memmove(outL, inL, bytes);
  if (outR != inR) std::memmove(outR, inR, bytes);
}

std::unique_ptr<Effect> createEffect(int32_t typeId, float sampleRate) {
  const int row = effectMenuIndex(typeId);
  // An unknown id takes row 0, the "Off" type.
  const EffectTypeInfo& type = effectTypeTable[row < 0 ? 0 : row];
  std::unique_ptr<Effect> effect;
  try {
    effect = type.make(sampleRate);
  } catch (const std::bad_alloc&) {
    effect.reset();
  }
  // The fallback keeps the default row 0. If even this `nothrow` allocation fails, the result is
  // null.
  if (!effect) return std::unique_ptr<Effect>(new (std::nothrow) NullEffect(sampleRate));
  effect->typeRow = &type;
  return effect;
}

std::unique_ptr<Effect> createSlotEffect(int32_t typeId, float sampleRate,
                                         const float (&params)[kEffectParameterCount], float wetMix,
                                         bool sync, float tempo, float inverseTempo) {
  std::unique_ptr<Effect> effect = createEffect(typeId, sampleRate);
  if (effect) configureSlotEffect(*effect, params, wetMix, sync, tempo, inverseTempo);
  return effect;
}

void configureSlotEffect(Effect& effect, const float (&params)[kEffectParameterCount], float wetMix,
                         bool sync, float tempo, float inverseTempo) {
  // Unsynced first, as a new effect is, so the stored values go in unquantised.
  effect.setTempoSync(false, tempo, inverseTempo);
  // Skipping the reset for an effect at rest avoids repeated clears across a program change's
  // several setups.
  if (!effect.atRest) effect.reset();
  effect.atRest = true;
  // Tempo sync is off here, so each value is stored and applied unquantised.
  for (int i = 0; i < kEffectParameterCount; ++i) effect.setParameter(i, params[i]);
  effect.wetMix = limitUnit(wetMix);
  // Turning sync on last makes the synced parameters quantise from the just-stored `params[]`.
  effect.setTempoSync(sync, tempo, inverseTempo);
}

void processEffects(Effect& fx1, Effect& fx2, bool serial, float* left, float* right,
                    const EffectBuffers& buffers, int32_t frames) {
  if (frames <= 0) return;
  if (serial) {
    fx1.process(left, right, left, right, frames);
    fx2.process(left, right, left, right, frames);
    return;
  }
  // Without all four buffers and a positive capacity, the block is left as it came in.
  if (buffers.capacity <= 0 || !buffers.a || !buffers.b || !buffers.c || !buffers.d) return;
  // The block runs in capacity-sized pieces; for example, 300 frames with capacity 128 run as 128,
  // 128 and 44.
  for (int32_t start = 0; start < frames; start += buffers.capacity) {
    const int32_t n = frames - start < buffers.capacity ? frames - start : buffers.capacity;
    float* l = left + start;
    float* r = right + start;
    fx1.process(l, r, buffers.a, buffers.c, n);
    // fx2 reads the same dry `l` and `r` as fx1, because fx1 wrote only to a and c.
    fx2.process(l, r, buffers.b, buffers.d, n);
    for (int32_t i = 0; i < n; ++i) {
      l[i] = buffers.a[i] + buffers.b[i];
      // The right side sums fx2's right output (d) and fx1's right output (c).
      r[i] = buffers.d[i] + buffers.c[i];
    }
  }
}

}  // namespace morvo
