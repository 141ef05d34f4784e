#include "engine/voice/Voice.h"

#include <atomic>
#include <cmath>

#include "engine/voice/VoicePool.h"
#include "patch/BlockTable.h"
#include "patch/Multisample.h"
#include "patch/ParameterTable.h"
#include "patch/Patch.h"
#include "patch/blocks/AmSourcesBlock.h"
#include "patch/blocks/Envelope.h"
#include "patch/blocks/FixedPitchBlock.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"

namespace morvo {

namespace {

constexpr float kMinSegmentSamples = 50.0f;
const float kConstantOne = 1.0f;
const float kConstantZero = 0.0f;

// Shared by every voice of every instance. Racing draws from two audio threads may repeat a
// value; that is harmless for a random source, and the relaxed atomic keeps it defined.
std::atomic<uint16_t> randomState{1};

int clampIndex(int i) { return i < 0 ? 0 : (i > 127 ? 127 : i); }

// Long enough to hide the step between two band limits of one cycle, short enough to follow
// the bend wheel.
constexpr int32_t kBendFadeSamples = 64;
constexpr float kBendFadeStep = 1.0f / kBendFadeSamples;

// Keys a bend ratio moves the pitch, rounded up: the zone chosen is made for a key at or above
// the pitch that sounds, so its partials fit.
int32_t bendKeysOf(float ratio) {
  if (!(ratio > 0.0f) || !std::isfinite(ratio)) return 0;
  const float keys = std::ceil(12.0f * std::log2(ratio) - 0.001f);
  return keys < -127.0f ? -127 : (keys > 127.0f ? 127 : static_cast<int32_t>(keys));
}

// Brings a read position into 0..length: below 0 by whole lengths, at or past the end by
// loop lengths. Positions far outside (huge FM, a runaway phase) are reduced in one step so
// the loops stay short; a position that is not finite restarts at 0.
inline float wrapPosition(float p, float length, float loopLength) {
  if (!(std::fabs(p) < 1.0e30f)) return 0.0f;
  if (p < -4.0f * length) p = std::fmod(p, length);
  while (p < 0.0f) p += length;
  if (p >= length + 4.0f * loopLength) {
    const float loopStart = length - loopLength;
    p = loopStart + std::fmod(p - loopStart, loopLength);
  }
  while (p >= length) p -= loopLength;
  return p;
}

// The parameters a voice reads as they stand, by filter.
constexpr ParamId kCutoff[kVoiceFilters] = {param("Cutoff1"), param("Cutoff2")};
constexpr ParamId kResonance[kVoiceFilters] = {param("Rez1"), param("Rez2")};
constexpr ParamId kCutoffEnvMod[kVoiceFilters] = {param("EnvMod1"), param("EnvMod2")};
constexpr ParamId kResonanceEnvMod[kVoiceFilters] = {param("RezMod1"), param("RezMod2")};

float valueOf(const float* values, ParamId id) { return values ? values[id.index()] : 0.0f; }

float timeScaleOf(const Envelope& e, const VoiceContext& c) {
  if (e.getTempoSync() == 1) return c.sampleRate * (120.0f * c.inverseTempo);
  return c.sampleRate;
}

}  // namespace

void bindVoicePatchBlocks(VoicePatchBlocks& blocks, const Patch& patch) {
  auto env = [&](BlockId b) { return dynamic_cast<const Envelope*>(patch.getBlock(b)); };
  for (int i = 0; i < kVoiceOscillators; ++i) {
    blocks.shapeIds[i] = dynamic_cast<const ShapeIdBlock*>(patch.getBlock(block("OSC1_SHAPE_ID") + i));
    blocks.levelEnvelopes[i] = env(block("OSC1_ENV") + i);
    blocks.waveshapeEnvelopes[i] = env(block("OSC1_WSENV") + i);
    blocks.pitchEnvelopes[i] = env(block("OSC1_PITCHENV") + i);
    blocks.phaseEnvelopes[i] = env(block("OSC1_PHASE_ENV") + i);
  }
  for (int m = 0; m < kVoiceFilters; ++m) {
    blocks.amSettings[m] = dynamic_cast<const AmSourcesBlock*>(patch.getBlock(block("AM1_SETTINGS") + m));
    blocks.filterModes[m] = dynamic_cast<const IntBlock*>(patch.getBlock(block("FLT1_MODE") + m));
    blocks.filterEnvelopes[m] = env(block("FLT1_ENV") + m);
    blocks.resonanceEnvelopes[m] = env(block("FLT1_REZENV") + m);
  }
  blocks.fixedPitch = dynamic_cast<const FixedPitchBlock*>(patch.getBlock(block("FIXED_PITCH_VALUES")));
  blocks.globalPitchEnvelope = env(block("GLOBAL_PITCH_ENV"));
}

float pitchEnvelopeLevelMap(float x, const void* base) {
  return std::pow(*static_cast<const float*>(base), 2.0f * x - 1.0f);
}

float phaseEnvelopeLevelMap(float x, const void* length) { return x * *static_cast<const float*>(length); }

float interpolate16(float position, const int16_t* samples) {
  // For positions of 0 and more the integer part is the truncation; it differs from the
  // nearest integer below position - 0.5 only on exact integers, where both weights give
  // the same value.
  const int32_t i = static_cast<int32_t>(position);
  const float a = samples[i];
  const float b = samples[i + 1];
  return a + (b - a) * (position - static_cast<float>(i));
}

uint16_t drawVoiceRandom() {
  const uint16_t s = static_cast<uint16_t>(randomState.load(std::memory_order_relaxed) * 15625u + 1u);
  randomState.store(s, std::memory_order_relaxed);
  return s;
}

void resetVoiceRandom() { randomState.store(1, std::memory_order_relaxed); }

Voice::Voice(const VoiceContext& c, VoicePool* owner) : context(&c), pool(owner) {
  for (auto& set : amSources) {
    for (auto& s : set.source) s = &kConstantOne;
  }
}

Voice::~Voice() { clear(); }

bool Voice::prepareFilters(const FilterTables& tables) {
  filters[0] = filters[1] = nullptr;
  bool complete = true;
  for (FilterSlot& slot : filterSlots) {
    slot.clear();
    if (!slot.reserve(tables)) complete = false;
  }
  return complete;
}

float Voice::curve(BlockId block, int index) const {
  if (!block.valid()) return 1.0f;
  const auto& table = context->settings->curveTables[block.number()];
  return table ? table[clampIndex(index)] : 1.0f;
}

void Voice::addMoving(EnvelopePlayer& player) {
  for (int i = 0; i < movingCount; ++i) {
    if (movingPlayers[i] == &player) return;
  }
  if (movingCount < kMaxMovingPlayers) movingPlayers[movingCount++] = &player;
}

void Voice::noteOnWithState(uint8_t n, uint8_t v, uint8_t state) {
  noteOn(n, v);
  seqState = state;
}

void Voice::noteOn(uint8_t n, uint8_t v) {
  const VoiceContext& c = *context;
  const VoicePatchBlocks& b = c.blocks;
  used = true;
  note = n > 127 ? 127 : n;
  velocity = v > 127 ? 127 : v;
  keyHeld = true;
  seqState = kKeyVoice;
  controlCountdown = c.voiceControlPeriod;
  finished = sustained = armed = false;
  age = 0;
  returnList = nullptr;
  for (OscillatorSlot& o : oscillators) o.wave = nullptr;  // the last note's waves may be gone
  setPitchBend(c.pitchBend);
  resumed = killed = false;
  movingCount = 0;
  nextEventCountdown = 1;

  randomValue = static_cast<float>(static_cast<int32_t>(drawVoiceRandom()) - 32768) / 16384.0f;
  setupGlide();

  for (int i = 0; i < kVoiceOscillators; ++i) {
    startOscillator(i);
    outputs[i] = 0.0f;
  }
  outputs[6] = outputs[7] = 0.0f;

  for (int m = 0; m < kVoiceFilters; ++m) {
    const Envelope* fe = b.filterEnvelopes[m];
    const Envelope* re = b.resonanceEnvelopes[m];
    const int32_t type = b.filterModes[m] ? b.filterModes[m]->value() : 0;
    filterSlots[m].clear();
    filters[m] = fe && re && c.filterTables ? filterSlots[m].create(type, *c.filterTables) : nullptr;
    if (filters[m]) {
      filterEnvelopes[m].prepare(fe->getLevel(), timeScaleOf(*fe, c) * c.voiceControlStep,
                                 curve(block("FLT1_VT") + m, velocity) * curve(block("FLT1_KT") + m, note),
                                 *fe, 0, kMinSegmentSamples, identityLevelMap, nullptr);
      resonanceEnvelopes[m].prepare(
          re->getLevel(), timeScaleOf(*re, c) * c.voiceControlStep,
          curve(block("FLT1_VRT") + m, velocity) * curve(block("FLT1_KRT") + m, note), *re, 0,
          kMinSegmentSamples, identityLevelMap, nullptr);
    }
    const float byKey = curve(block("FLT1_PAN_KT") + m, note);
    const float byVelocity = curve(block("FLT1_PAN_VS") + m, velocity);
    filterGainLeft[m] = byKey * byVelocity;
    filterGainRight[m] = (1.0f - byVelocity) * (1.0f - byKey);
  }

  for (int a = 0; a < 2; ++a) {
    int32_t index[3] = {-1, -1, -1};
    if (const AmSourcesBlock* am = b.amSettings[a]) {
      for (int k = 0; k < 3; ++k) {
        const int32_t s = am->getSource(k);
        index[k] = s >= 0 && s <= 7 ? s : -1;
      }
    }
    const bool empty = index[0] < 0 && index[1] < 0 && index[2] < 0;
    for (int k = 0; k < 3; ++k) {
      if (empty)
        amSources[a].source[k] = &kConstantZero;
      else
        amSources[a].source[k] = index[k] >= 0 ? &outputs[index[k]] : &kConstantOne;
    }
  }

  seqStep = 0;
  seqCountdown = c.settings->seqStepSamples;

  if (const Envelope* g = b.globalPitchEnvelope) {
    globalPitchBase = curve(block("VIBRATO_AMOUNT_VEL"), velocity) * curve(block("VIBRATO_AMOUNT_KS"), note) *
                          g->getLevel() * 0.122462034f +
                      1.0f;
    if (globalPitchEnvelope.prepare(1.0f, timeScaleOf(*g, c), 1.0f, *g, 0, kMinSegmentSamples,
                                    pitchEnvelopeLevelMap, &globalPitchBase)) {
      addMoving(globalPitchEnvelope);
    }
  }

  setAftertouch(c.channelPressure);
  startFilters();
}

void Voice::setPitchBend(float ratio) {
  pitchBendRatio = ratio;
  const int32_t keys = bendKeysOf(ratio);
  if (keys == bendKeys) return;
  bendKeys = keys;
  for (OscillatorSlot& o : oscillators)
    if (o.active) followBend(o, true);
}

void Voice::followBend(OscillatorSlot& o, bool fade) {
  const Multisample* w = o.wave;
  if (w == nullptr) return;
  const SampleZone* home = w->zoneForKey(o.zoneKey);
  if (home == nullptr) return;
  // The nearest key to the bent one that still belongs to the family of the key played.
  int key = clampIndex(o.zoneKey + bendKeys);
  const int back = key > o.zoneKey ? -1 : 1;
  while (key != o.zoneKey &&
         w->bendFamily[static_cast<size_t>(key)] != w->bendFamily[static_cast<size_t>(o.zoneKey)])
    key += back;
  const SampleZone* zone = w->zoneForKey(key);
  // The read position runs over the zone played at note-on: only a zone of the same shape
  // may take its place.
  if (zone == nullptr || !zone->data || zone->frames != home->frames || zone->loopStart != home->loopStart ||
      zone->rootFrequency != home->rootFrequency)
    zone = home;
  const int16_t* samples = zone->data.get();
  if (samples == o.samples) return;
  if (fade) {
    o.fadeSamples = o.samples;
    o.fadeCountdown = kBendFadeSamples;
  }
  o.samples = samples;
}

void Voice::startOscillator(int i) {
  const VoiceContext& c = *context;
  const EngineSettings& s = *c.settings;
  const VoicePatchBlocks& b = c.blocks;
  OscillatorSlot& o = oscillators[i];
  const ShapeIdBlock* shape = b.shapeIds[i];
  const Multisample* wave = c.oscillatorWaves ? c.oscillatorWaves[i] : nullptr;
  const Envelope* levelEnv = b.levelEnvelopes[i];
  const Envelope* wsEnv = b.waveshapeEnvelopes[i];
  const Envelope* pitchEnv = b.pitchEnvelopes[i];
  const Envelope* phaseEnv = b.phaseEnvelopes[i];
  o.enabled = shape && shape->hasShape() && !shape->isDisabled() && wave && wave->zoneCount > 0 && levelEnv &&
              wsEnv && pitchEnv && phaseEnv;
  o.active = o.enabled;
  if (!o.active) return;

  const bool fixed = b.fixedPitch && b.fixedPitch->isEnabled(i);
  const int32_t coarse = s.coarseIndex[i] < 0 ? 0 : (s.coarseIndex[i] > 127 ? 127 : s.coarseIndex[i]);
  int k;
  int zoneKey;
  if (fixed) {
    k = clampIndex(b.fixedPitch->getNote(i));
    zoneKey = k;
  } else {
    const float kp = curve(block("OSC1_KPITCH") + i, note) * 127.0f;
    k = kp >= 0.0f ? clampIndex(static_cast<int>(std::fmin(kp, 127.0f))) : 0;
    zoneKey = clampIndex(coarse + k - 48);
  }

  const SampleZone* zone = wave->zoneForKey(zoneKey);
  // A zone with no data, no loop or no usable root frequency plays nothing.
  if (zone == nullptr || !zone->data || zone->frames <= 0 || zone->loopStart < 0 ||
      zone->loopStart >= zone->frames || !(zone->rootFrequency > 0.0f) ||
      !std::isfinite(zone->rootFrequency)) {
    o.enabled = o.active = false;
    return;
  }
  o.length = static_cast<float>(zone->frames);
  o.loopLength = static_cast<float>(zone->frames - zone->loopStart);
  o.inverseRoot = 1.0f / zone->rootFrequency;
  o.samples = zone->data.get();
  o.wave = wave;
  o.zoneKey = zoneKey;
  o.fadeCountdown = 0;
  followBend(o, false);
  o.fmBase = o.fmScale = 22050.0f * o.inverseRoot * curve(block("OSC1_FM_VS") + i, velocity) *
                         curve(block("OSC1_FM_KS") + i, note);
  o.phase = 0.0f;
  o.fmInput = 0.0f;

  const float detune = curve(block("OSC1_KB_DETUNE") + i, k) * 4.0f - 2.0f;
  float increment;
  if (fixed) {
    increment = (b.fixedPitch->getFrequency(i) + detune) * o.inverseRoot;
  } else {
    const float randomPitch = randomValue > 1.0f ? 1.0f + (s.randomPitchUp[i] - 1.0f) * (randomValue - 1.0f)
                                                 : 1.0f + (s.randomPitchDown[i] - 1.0f) * randomValue;
    const float fine = 1.0f + (s.fineRatio[i] - 1.0f) * curve(block("OSC1_KS_FINE") + i, note);
    increment = (s.noteFrequencies[k] + detune) * fine * s.lfoFactor[i] * randomPitch *
                semitoneRatioTable[coarse] * o.inverseRoot * 0.25f;
  }
  increment = increment * c.halfSamplePeriod * 88200.0f;
  if (increment > o.length) increment -= o.length * std::trunc(increment / o.length);
  o.increment = std::isfinite(increment) ? increment : 0.0f;

  const float ts = timeScaleOf(*levelEnv, c);
  if (o.levelEnvelope.prepare(
          curve(block("OSC1_VS") + i, velocity) * curve(block("OSC1_KS") + i, note) * levelEnv->getLevel(),
          ts, curve(block("OSC1_VT") + i, velocity) * curve(block("OSC1_KT") + i, note), *levelEnv, 0,
          kMinSegmentSamples, identityLevelMap, nullptr)) {
    addMoving(o.levelEnvelope);
  }

  o.waveshaperSlot = &c.settings->waveshaperTables[i];
  if (o.waveshapeEnvelope.prepare(
          curve(block("OSC1_VS_WS") + i, velocity) * curve(block("OSC1_KS_WS") + i, note) * wsEnv->getLevel(),
          timeScaleOf(*wsEnv, c),
          curve(block("OSC1_VT_WS") + i, velocity) * curve(block("OSC1_KT_WS") + i, note), *wsEnv, 0,
          kMinSegmentSamples, identityLevelMap, nullptr)) {
    addMoving(o.waveshapeEnvelope);
  }

  o.pitchBase = (s.pitchModRatio[i] - 1.0f) * curve(block("OSC1_VS_PITCHENV") + i, velocity) *
                    curve(block("OSC1_KS_PITCHENV") + i, note) * pitchEnv->getLevel() +
                1.0f;
  if (o.pitchEnvelope.prepare(
          1.0f, timeScaleOf(*pitchEnv, c),
          curve(block("OSC1_VT_PITCHENV") + i, velocity) * curve(block("OSC1_KT_PITCHENV") + i, note),
          *pitchEnv, 0, kMinSegmentSamples, pitchEnvelopeLevelMap, &o.pitchBase)) {
    addMoving(o.pitchEnvelope);
  }

  float a = curve(block("OSC1_KS_PHASE") + i, note) * curve(block("OSC1_VS_PHASE") + i, velocity) *
            phaseEnv->getLevel();
  if (s.randomPhase[i]) {
    a = a * static_cast<float>(static_cast<int32_t>(drawVoiceRandom()) - 32768) / 32768.0f;
  }
  if (o.phaseEnvelope.prepare(s.phaseModAmount[i] * a, timeScaleOf(*phaseEnv, c), 1.0f, *phaseEnv, 0,
                              kMinSegmentSamples, phaseEnvelopeLevelMap, &o.length)) {
    addMoving(o.phaseEnvelope);
  }
}

void Voice::startFilters() {
  const float* p = context->parameters;
  for (int m = 0; m < kVoiceFilters; ++m) cutoffTarget[m] = cutoffGlide[m] = 0.0f;
  setFilterCutoff(0, valueOf(p, kCutoff[0]));
  setFilterCutoff(1, valueOf(p, kCutoff[1]));
  cutoffGlide[0] = cutoffGlide[1] = 0.0f;
  setFilterResonance(0, valueOf(p, kResonance[0]));
  setFilterResonance(1, valueOf(p, kResonance[1]));
  ++age;
  runControlPeriod();
}

void Voice::runControlPeriod() {
  const float* p = context->parameters;
  for (int m = 0; m < kVoiceFilters; ++m) {
    Filter* filter = filters[m];
    if (filter == nullptr) continue;
    const float e = valueOf(p, kCutoffEnvMod[m]);
    const float f = filterEnvelopes[m].isRunning() ? filterEnvelopes[m].tick() * e + (1.0f - e) : 1.0f - e;
    const float r0 = valueOf(p, kResonanceEnvMod[m]);
    const float r =
        resonanceEnvelopes[m].isRunning() ? resonanceEnvelopes[m].tick() * r0 + (1.0f - r0) : 1.0f - r0;
    const float resonance = resonanceTarget[m] * atResonance[m] * r;
    const float cutoff = (cutoffTarget[m] - cutoffGlide[m]) * atCutoff[m] * f;
    cutoffGlide[m] = cutoffGlide[m] * filter->getSmoothingFactor();
    if (!(cutoffGlide[m] >= 1e-24f)) cutoffGlide[m] = 1e-24f;
    filter->setCutoffAndResonance(cutoff, resonance);
    filter->flushDenormals();
  }
}

void Voice::setupGlide() {
  EngineSettings& s = *context->settings;
  float r = 1.0f;
  if (s.glideEnabled && s.lastNote < 128) {
    r = s.noteFrequencies[s.lastNote] / s.noteFrequencies[note];
    if (!std::isfinite(r)) r = 1.0f;
  }
  const bool glide = s.glideEnabled && s.lastNote < 128;
  for (int i = 0; i < kVoiceOscillators; ++i) {
    OscillatorSlot& o = oscillators[i];
    o.glideRatio = r;
    o.glideStepPerSample = glide ? (1.0f - r) * s.glideStep[i] : 0.0f;
    o.glideCountdown = glide ? s.glideSamples[i] : 0;
  }
  s.lastNote = note;
}

void Voice::setFilterCutoff(int m, float x) {
  if (m < 0 || m >= kVoiceFilters) return;
  const float old = cutoffTarget[m];
  cutoffTarget[m] = curve(block("FLT1_VS") + m, velocity) * curve(block("FLT1_KS") + m, note) * x;
  cutoffGlide[m] = cutoffTarget[m] - (old - cutoffGlide[m]);
}

void Voice::setFilterResonance(int m, float x) {
  if (m < 0 || m >= kVoiceFilters) return;
  resonanceTarget[m] = curve(block("FLT1_VR") + m, velocity) * curve(block("FLT1_KR") + m, note) * x;
}

void Voice::setAftertouch(uint8_t pressure) {
  const int p = pressure > 127 ? 127 : pressure;
  for (int i = 0; i < kVoiceOscillators; ++i) {
    OscillatorSlot& o = oscillators[i];
    if (!o.active) continue;
    o.waveshapeAmount = curve(block("AFTERTOUCH_OSC1_WS") + i, p);
    o.fmScale = o.fmBase * curve(block("OSC1_FM_AT") + i, p);
  }
  for (int m = 0; m < kVoiceFilters; ++m) {
    if (!filters[m]) continue;
    atCutoff[m] = curve(block("AFTERTOUCH_FLT1_CUTOFF") + m, p);
    atResonance[m] = curve(block("AFTERTOUCH_FLT1_REZ") + m, p);
  }
  vibratoAftertouch = curve(block("VIBRATO_AMOUNT_AFT"), p);
}

void Voice::noteOff() {
  keyHeld = false;
  if (context->sustainPedal)
    sustained = true;
  else
    release();
}

void Voice::release() {
  armed = true;
  // A player whose envelope did not move was never ticked; from here on it must be, so
  // that it reaches its end and the voice can finish.
  for (OscillatorSlot& o : oscillators) {
    if (!o.active) continue;
    for (EnvelopePlayer* p : {&o.levelEnvelope, &o.waveshapeEnvelope, &o.pitchEnvelope, &o.phaseEnvelope}) {
      p->release();
      addMoving(*p);
    }
  }
  for (int m = 0; m < kVoiceFilters; ++m) {
    if (!filters[m]) continue;
    filterEnvelopes[m].release();
    resonanceEnvelopes[m].release();
  }
  if (context->blocks.globalPitchEnvelope) {
    globalPitchEnvelope.release();
    addMoving(globalPitchEnvelope);
  }
  advanceEnvelopes();
}

void Voice::kill(VoiceList* list) {
  returnList = list;
  if (killed) return;
  resumed = false;
  killed = true;
  armed = false;
  bool anyActive = false;
  for (OscillatorSlot& o : oscillators) {
    if (!o.active) continue;
    anyActive = true;
    o.levelEnvelope.kill();
    addMoving(o.levelEnvelope);
  }
  // Nothing to fade: the voice finishes at its next sample.
  if (!anyActive) armed = true;
  advanceEnvelopes();
}

void Voice::resume(VoiceList* list) {
  returnList = list;
  if (resumed) return;
  resumed = true;
  killed = false;
  for (OscillatorSlot& o : oscillators) {
    if (!o.enabled) continue;
    o.active = true;
    o.levelEnvelope.restartLoop();
    addMoving(o.levelEnvelope);
  }
  advanceEnvelopes();
}

void Voice::advanceEnvelopes() {
  int32_t smallest = 1000000000;
  for (int i = 0; i < movingCount; ++i) {
    EnvelopePlayer& p = *movingPlayers[i];
    if (!p.isRunning()) continue;
    if (p.getRemaining() == 0) p.enterSegment(p.getNextSegment());
    if (p.isRunning() && p.getRemaining() < smallest) smallest = p.getRemaining();
  }
  nextEventCountdown = smallest;
}

void Voice::takeOverFilterEnvelopes(const Voice& other) {
  auto follow = [](EnvelopePlayer& mine, const EnvelopePlayer& theirs) {
    const int32_t index = theirs.getCurrentIndex();
    const float samples = theirs.getSegmentSamples(index);
    const float fraction = samples > 0.0f ? static_cast<float>(theirs.getRemaining()) / samples : 0.0f;
    mine.jumpTo(index, theirs.getOutput(), fraction);
  };
  for (int m = 0; m < kVoiceFilters; ++m) {
    if (!filters[m]) continue;
    follow(filterEnvelopes[m], other.filterEnvelopes[m]);
    follow(resonanceEnvelopes[m], other.resonanceEnvelopes[m]);
    cutoffGlide[m] = 0.0f;
  }
  startFilters();
}

void Voice::clear() {
  outLeft = outRight = 0.0f;
  movingCount = 0;
  nextEventCountdown = 1;
  filters[0] = filters[1] = nullptr;
  filterSlots[0].clear();
  filterSlots[1].clear();
  for (OscillatorSlot& o : oscillators) {
    o.glideRatio = 1.0f;
    o.glideStepPerSample = 0.0f;
    o.glideCountdown = 0;
    o.wave = nullptr;
    o.fadeCountdown = 0;
  }
  returnList = nullptr;
  used = false;
}

void Voice::stepSequencer() {
  const EngineSettings& s = *context->settings;
  if (seqState == kKeyVoice) {
    if (s.seqStepCount <= 0 || !keyHeld) return;
    if (--seqCountdown > 0) return;
    seqCountdown = s.seqStepSamples;
    const int32_t count = s.seqStepCount > kSequencerSteps ? kSequencerSteps : s.seqStepCount;
    int32_t step;
    if (s.seqRandom) {
      step = (drawVoiceRandom() >> 12) % count;
    } else {
      step = seqStep + 1;
      if (step >= count) step = 0;
    }
    seqStep = step;
    const int n = clampIndex(note + s.seqTranspose[step]);
    const int v = clampIndex(velocity + s.seqVelocityOffset[step]);
    seqState = kDriverBusy;
    Voice* started = pool ? pool->noteOn(static_cast<uint8_t>(n), static_cast<uint8_t>(v)) : nullptr;
    seqState = kKeyVoice;
    if (started) {
      started->seqState = note;
      started->gateCountdown = s.seqStepLength[step];
    }
  } else if (keyHeld) {
    // Step voices end by their gate whether or not the sequencer is still on.
    if (--gateCountdown <= 0) noteOff();
  }
}

void Voice::renderSample() {
  const VoiceContext& c = *context;
  const EngineSettings& s = *c.settings;

  if (--controlCountdown <= 0) {
    runControlPeriod();
    controlCountdown = c.voiceControlPeriod > 0 ? c.voiceControlPeriod : 1;
    ++age;
  }

  stepSequencer();

  if (--nextEventCountdown <= 0) advanceEnvelopes();
  for (int i = 0; i < movingCount; ++i) movingPlayers[i]->tick();

  for (int i = 0; i < kVoiceOscillators; ++i) {
    OscillatorSlot& o = oscillators[i];
    if (!o.active) continue;
    const auto& row = s.fmAmount[i];
    float sum = 0.0f;
    for (int j = 0; j < 8; ++j) sum += row[j] * outputs[j];
    o.fmInput = sum * o.fmScale;
  }

  const float v = vibratoAftertouch * s.vibratoDepth;
  const float pitch = (v * globalPitchEnvelope.getOutput() + 1.0f - v) * pitchBendRatio;

  float toFilter1 = 0.0f;
  float toFilter2 = 0.0f;
  float direct = 0.0f;
  bool anyRan = false;
  for (int i = 0; i < kVoiceOscillators; ++i) {
    OscillatorSlot& o = oscillators[i];
    if (!o.active) continue;
    if (o.glideCountdown > 0) {
      o.glideRatio += o.glideStepPerSample;
      --o.glideCountdown;
    }
    o.phase = o.phase + o.glideRatio * o.pitchEnvelope.getOutput() * o.increment * pitch;
    const float p = wrapPosition(o.phase + o.phaseEnvelope.getOutput() + o.fmInput, o.length, o.loopLength);
    // The running phase wraps forward only in the usual case; a negative one (a negative
    // frequency from detune) is brought back too, so it cannot drift without bound.
    if (o.phase >= o.length || o.phase < 0.0f) o.phase = wrapPosition(o.phase, o.length, o.loopLength);

    float y = interpolate16(p, o.samples) / 65536.0f;
    if (o.fadeCountdown > 0) {
      const float leaving = interpolate16(p, o.fadeSamples) / 65536.0f;
      y += (leaving - y) * (static_cast<float>(o.fadeCountdown) * kBendFadeStep);
      --o.fadeCountdown;
    }
    if (const float* shaper = o.waveshaperSlot->get()) {
      float x = (y + 0.5f) * 255.0f;
      if (!(x >= 0.0f)) x = 0.0f;
      if (x > 255.0f) x = 255.0f;
      const int j = static_cast<int>(x);
      const float t =
          j >= 255 ? shaper[255] : shaper[j] + (shaper[j + 1] - shaper[j]) * (x - static_cast<float>(j));
      y = y + (t - 0.5f - y) * o.waveshapeAmount * o.waveshapeEnvelope.getOutput();
    }
    y = y * o.levelEnvelope.getOutput();
    outputs[i] = y;
    toFilter1 += y * s.oscToFilter1[i];
    toFilter2 += y * s.oscToFilter2[i];
    direct += y * s.oscToRaw[i];
    if (o.levelEnvelope.isRunning())
      anyRan = true;
    else
      o.active = false;
  }

  const float am1 = *amSources[0].source[0] * *amSources[0].source[1] * *amSources[0].source[2];
  const float am2 = *amSources[1].source[0] * *amSources[1].source[1] * *amSources[1].source[2];
  outputs[6] = am1;
  outputs[7] = am2;
  toFilter1 += am1 * s.amToFilter1[0] + am2 * s.amToFilter1[1];
  toFilter2 += am1 * s.amToFilter2[0] + am2 * s.amToFilter2[1];
  direct += am1 * s.amToRaw[0] + am2 * s.amToRaw[1];

  const float a = filters[0] ? filters[0]->process(toFilter1) : 0.0f;
  const float b = filters[1] ? filters[1]->process(toFilter2) : 0.0f;
  outLeft = a * filterGainLeft[0] + b * filterGainLeft[1] + direct;
  outRight = a * filterGainRight[0] + b * filterGainRight[1] + direct;

  if (!armed)
    armed = anyRan;
  else
    finished = !anyRan;
}

}  // namespace morvo
