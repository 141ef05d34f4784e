#include "engine/voice/Voice.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/voice/FmKernels.h"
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

constexpr float kBendFadeStep = 1.0f / kBendFadeSamples;

// Keys a bend ratio moves the pitch, rounded up: the zone chosen is made for a key at or above
// the pitch that sounds, so its partials fit.
int32_t bendKeysOf(float ratio) {
  if (!(ratio > 0.0f) || !std::isfinite(ratio)) return 0;
  const float keys = std::ceil(12.0f * std::log2(ratio) - 0.001f);
  return keys < -127.0f ? -127 : (keys > 127.0f ? 127 : static_cast<int32_t>(keys));
}

// What an oscillator changes from sample to sample, held in locals while a run loops.
struct OscillatorRunState {
  float phase = 0.0f;
  float glideRatio = 1.0f;
  int32_t glideCountdown = 0;
  int32_t fadeCountdown = 0;

  OscillatorRunState() = default;
  explicit OscillatorRunState(const OscillatorSlot& o)
      : phase(o.phase),
        glideRatio(o.glideRatio),
        glideCountdown(o.glideCountdown),
        fadeCountdown(o.fadeCountdown) {}
  void store(OscillatorSlot& o) const {
    o.phase = phase;
    o.glideRatio = glideRatio;
    o.glideCountdown = glideCountdown;
    o.fadeCountdown = fadeCountdown;
  }
};

// What the read position depends on besides the running state, copied out of the slot so a
// loop that stores positions keeps it in registers.
struct OscillatorPitch {
  float increment;
  float length;
  float loopLength;
  float glideStep;
  explicit OscillatorPitch(const OscillatorSlot& o)
      : increment(o.increment), length(o.length), loopLength(o.loopLength), glideStep(o.glideStepPerSample) {}
};

// An oscillator's read position for one sample: the running phase moves (and glides) by the
// pitch; the read adds the phase envelope and FM.
inline float oscillatorPosition(const OscillatorPitch o, OscillatorRunState& st, float pitchEnv,
                                float phaseEnv, float fm, float pitch) {
  if (st.glideCountdown > 0) {
    st.glideRatio += o.glideStep;
    --st.glideCountdown;
  }
  st.phase = st.phase + st.glideRatio * pitchEnv * o.increment * pitch;
  const float p = wrapPosition(st.phase + phaseEnv + fm, o.length, o.loopLength);
  // The running phase wraps forward only in the usual case; a negative one (a negative
  // frequency from detune) is brought back too, so it cannot drift without bound.
  if (st.phase >= o.length || st.phase < 0.0f) st.phase = wrapPosition(st.phase, o.length, o.loopLength);
  return p;
}

// The wave read at a position, through the bend fade, the waveshaper and the level.
inline float oscillatorRead(const OscillatorSlot& o, OscillatorRunState& st, const float* shaper, float p,
                            float waveshapeEnv, float level) {
  // A division by 65536 is the multiplication by its exact reciprocal.
  float y = interpolate16(p, o.samples) * (1.0f / 65536.0f);
  if (st.fadeCountdown > 0) {
    const float leaving = interpolate16(p, o.fadeSamples) * (1.0f / 65536.0f);
    y += (leaving - y) * (static_cast<float>(st.fadeCountdown) * kBendFadeStep);
    --st.fadeCountdown;
  }
  if (shaper) {
    float x = (y + 0.5f) * 255.0f;
    if (!(x >= 0.0f)) x = 0.0f;
    if (x > 255.0f) x = 255.0f;
    const int j = static_cast<int>(x);
    const float t =
        j >= 255 ? shaper[255] : shaper[j] + (shaper[j + 1] - shaper[j]) * (x - static_cast<float>(j));
    y = y + (t - 0.5f - y) * o.waveshapeAmount * waveshapeEnv;
  }
  return y * level;
}

// One sample of an oscillator, given its envelopes' outputs, FM input and the voice's pitch.
inline float oscillatorSample(const OscillatorSlot& o, OscillatorRunState& st, const float* shaper,
                              float pitchEnv, float phaseEnv, float waveshapeEnv, float level, float fm,
                              float pitch) {
  const float p = oscillatorPosition(OscillatorPitch(o), st, pitchEnv, phaseEnv, fm, pitch);
  return oscillatorRead(o, st, shaper, p, waveshapeEnv, level);
}

// What an oscillator's self-feedback reads: the mean of its last two outputs. A loop that
// read only the last one flips sign every sample once its amount is large, a tone at half the
// sample rate; the mean of two alternating samples is 0, so that mode gets no gain.
inline float selfFeedback(float last, float before) { return 0.5f * (last + before); }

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
  if (movingCount >= kMaxMovingPlayers) return;
  int slot = VoiceRunBuffers::kPlayers - 1;  // the global pitch envelope
  for (int i = 0; i < kVoiceOscillators; ++i) {
    const OscillatorSlot& o = oscillators[i];
    const EnvelopePlayer* own[4] = {&o.levelEnvelope, &o.waveshapeEnvelope, &o.pitchEnvelope,
                                    &o.phaseEnvelope};
    for (int k = 0; k < 4; ++k)
      if (own[k] == &player) slot = 4 * i + k;
  }
  movingSlots[movingCount] = static_cast<int8_t>(slot);
  movingPlayers[movingCount++] = &player;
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
    outputs[i] = olderOutputs[i] = 0.0f;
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

// The keys an oscillator starts on, from its fixed pitch or from the note.
struct Voice::OscillatorKeys {
  bool fixed;      // plays its fixed pitch
  int32_t coarse;  // the coarse tuning's index, 0..127
  int k;           // the key of the frequency and detune tables
  int zone;        // the key whose zone it plays
};

void Voice::startOscillator(int i) {
  OscillatorSlot& o = oscillators[i];
  const Multisample* wave = context->oscillatorWaves ? context->oscillatorWaves[i] : nullptr;
  o.enabled = hasWhatOscillatorPlays(i, wave);
  setActive(i, o.enabled);
  if (!o.active) return;
  const OscillatorKeys keys = oscillatorKeys(i);
  if (!startOnZone(i, *wave, keys.zone)) {
    o.enabled = false;
    setActive(i, false);
    return;
  }
  o.increment = oscillatorIncrement(i, keys);
  prepareOscillatorEnvelopes(i);
}

bool Voice::hasWhatOscillatorPlays(int i, const Multisample* wave) const {
  const VoicePatchBlocks& b = context->blocks;
  const ShapeIdBlock* shape = b.shapeIds[i];
  return shape && shape->hasShape() && !shape->isDisabled() && wave && wave->zoneCount > 0 &&
         b.levelEnvelopes[i] && b.waveshapeEnvelopes[i] && b.pitchEnvelopes[i] && b.phaseEnvelopes[i];
}

Voice::OscillatorKeys Voice::oscillatorKeys(int i) const {
  const EngineSettings& s = *context->settings;
  const FixedPitchBlock* fixedPitch = context->blocks.fixedPitch;
  OscillatorKeys keys;
  keys.fixed = fixedPitch && fixedPitch->isEnabled(i);
  keys.coarse = s.coarseIndex[i] < 0 ? 0 : (s.coarseIndex[i] > 127 ? 127 : s.coarseIndex[i]);
  if (keys.fixed) {
    keys.k = clampIndex(fixedPitch->getNote(i));
    keys.zone = keys.k;
  } else {
    const float kp = curve(block("OSC1_KPITCH") + i, note) * 127.0f;
    keys.k = kp >= 0.0f ? clampIndex(static_cast<int>(std::fmin(kp, 127.0f))) : 0;
    keys.zone = clampIndex(keys.coarse + keys.k - 48);
  }
  return keys;
}

bool Voice::startOnZone(int i, const Multisample& wave, int zoneKey) {
  OscillatorSlot& o = oscillators[i];
  const SampleZone* zone = wave.zoneForKey(zoneKey);
  // A zone with no data, no loop or no usable root frequency plays nothing.
  if (zone == nullptr || !zone->data || zone->frames <= 0 || zone->loopStart < 0 ||
      zone->loopStart >= zone->frames || !(zone->rootFrequency > 0.0f) ||
      !std::isfinite(zone->rootFrequency)) {
    return false;
  }
  o.length = static_cast<float>(zone->frames);
  o.loopLength = static_cast<float>(zone->frames - zone->loopStart);
  o.inverseRoot = 1.0f / zone->rootFrequency;
  o.samples = zone->data.get();
  o.wave = &wave;
  o.zoneKey = zoneKey;
  o.fadeCountdown = 0;
  followBend(o, false);
  o.fmBase = o.fmScale = 22050.0f * o.inverseRoot * curve(block("OSC1_FM_VS") + i, velocity) *
                         curve(block("OSC1_FM_KS") + i, note);
  o.phase = 0.0f;
  o.fmInput = 0.0f;
  return true;
}

float Voice::oscillatorIncrement(int i, const OscillatorKeys& keys) const {
  const VoiceContext& c = *context;
  const EngineSettings& s = *c.settings;
  const OscillatorSlot& o = oscillators[i];
  const float detune = curve(block("OSC1_KB_DETUNE") + i, keys.k) * 4.0f - 2.0f;
  float increment;
  if (keys.fixed) {
    increment = (c.blocks.fixedPitch->getFrequency(i) + detune) * o.inverseRoot;
  } else {
    const float randomPitch = randomValue > 1.0f ? 1.0f + (s.randomPitchUp[i] - 1.0f) * (randomValue - 1.0f)
                                                 : 1.0f + (s.randomPitchDown[i] - 1.0f) * randomValue;
    const float fine = 1.0f + (s.fineRatio[i] - 1.0f) * curve(block("OSC1_KS_FINE") + i, note);
    increment = (s.noteFrequencies[keys.k] + detune) * fine * s.lfoFactor[i] * randomPitch *
                semitoneRatioTable[keys.coarse] * o.inverseRoot * 0.25f;
  }
  increment = increment * c.halfSamplePeriod * 88200.0f;
  if (increment > o.length) increment -= o.length * std::trunc(increment / o.length);
  return std::isfinite(increment) ? increment : 0.0f;
}

void Voice::prepareOscillatorEnvelopes(int i) {
  const VoiceContext& c = *context;
  const EngineSettings& s = *c.settings;
  const VoicePatchBlocks& b = c.blocks;
  OscillatorSlot& o = oscillators[i];
  const Envelope& levelEnv = *b.levelEnvelopes[i];
  const Envelope& wsEnv = *b.waveshapeEnvelopes[i];
  const Envelope& pitchEnv = *b.pitchEnvelopes[i];
  const Envelope& phaseEnv = *b.phaseEnvelopes[i];

  const float ts = timeScaleOf(levelEnv, c);
  if (o.levelEnvelope.prepare(
          curve(block("OSC1_VS") + i, velocity) * curve(block("OSC1_KS") + i, note) * levelEnv.getLevel(), ts,
          curve(block("OSC1_VT") + i, velocity) * curve(block("OSC1_KT") + i, note), levelEnv, 0,
          kMinSegmentSamples, identityLevelMap, nullptr)) {
    addMoving(o.levelEnvelope);
  }

  o.waveshaperSlot = &s.waveshaperTables[i];
  if (o.waveshapeEnvelope.prepare(
          curve(block("OSC1_VS_WS") + i, velocity) * curve(block("OSC1_KS_WS") + i, note) * wsEnv.getLevel(),
          timeScaleOf(wsEnv, c),
          curve(block("OSC1_VT_WS") + i, velocity) * curve(block("OSC1_KT_WS") + i, note), wsEnv, 0,
          kMinSegmentSamples, identityLevelMap, nullptr)) {
    addMoving(o.waveshapeEnvelope);
  }

  o.pitchBase = (s.pitchModRatio[i] - 1.0f) * curve(block("OSC1_VS_PITCHENV") + i, velocity) *
                    curve(block("OSC1_KS_PITCHENV") + i, note) * pitchEnv.getLevel() +
                1.0f;
  if (o.pitchEnvelope.prepare(
          1.0f, timeScaleOf(pitchEnv, c),
          curve(block("OSC1_VT_PITCHENV") + i, velocity) * curve(block("OSC1_KT_PITCHENV") + i, note),
          pitchEnv, 0, kMinSegmentSamples, pitchEnvelopeLevelMap, &o.pitchBase)) {
    addMoving(o.pitchEnvelope);
  }

  float a = curve(block("OSC1_KS_PHASE") + i, note) * curve(block("OSC1_VS_PHASE") + i, velocity) *
            phaseEnv.getLevel();
  if (s.randomPhase[i]) {
    a = a * static_cast<float>(static_cast<int32_t>(drawVoiceRandom()) - 32768) / 32768.0f;
  }
  if (o.phaseEnvelope.prepare(s.phaseModAmount[i] * a, timeScaleOf(phaseEnv, c), 1.0f, phaseEnv, 0,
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
    if (filterStage != nullptr) {
      // Applied by the filter stage before this sample of the run.
      filterStage->updates[m][filterStage->updateCount[m]++] = {filterStage->at, cutoff, resonance};
    } else {
      filter->setCutoffAndResonance(cutoff, resonance);
      filter->flushDenormals();
    }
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
  for (int i = 0; i < kVoiceOscillators; ++i) {
    OscillatorSlot& o = oscillators[i];
    if (!o.enabled) continue;
    setActive(i, true);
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

void Voice::beginSample() {
  if (--controlCountdown <= 0) {
    runControlPeriod();
    controlCountdown = context->voiceControlPeriod > 0 ? context->voiceControlPeriod : 1;
    ++age;
  }

  stepSequencer();

  if (--nextEventCountdown <= 0) advanceEnvelopes();
}

void Voice::renderSample(VoiceRunBuffers& buffers, VoiceFilterStage& stage) {
  float left = 0.0f;
  float right = 0.0f;
  renderBlock(1, buffers, stage, &left, &right);
}

int32_t Voice::samplesBeforeSequencerStep() const {
  if (seqState != kKeyVoice || !keyHeld || context->settings->seqStepCount <= 0) return -1;
  return seqCountdown > 1 ? seqCountdown - 1 : 0;
}

int32_t Voice::prepareRun(int32_t n) {
  beginSample();
  sampleBegun = true;
  int32_t m = n;
  if (seqState != kKeyVoice && keyHeld && gateCountdown < m) m = gateCountdown;  // releases there
  // The voice finishes no sooner than the last of its sounding oscillators' level envelopes
  // ends, and one ends no sooner than its segment does.
  uint32_t moving = 0;
  for (int i = 0; i < movingCount; ++i) moving |= 1u << movingSlots[i];
  bool anyActive = false;
  bool endless = false;
  int32_t latest = 0;
  for (uint32_t bits = activeMask; bits != 0; bits &= bits - 1) {
    const int i = std::countr_zero(bits);
    const OscillatorSlot& o = oscillators[i];
    anyActive = true;
    if (!o.levelEnvelope.isRunning()) continue;
    if (!(moving >> (4 * i) & 1u)) endless = true;
    if (o.levelEnvelope.getRemaining() - 1 > latest) latest = o.levelEnvelope.getRemaining() - 1;
  }
  if (!anyActive) endless = !armed && !finished;
  if (finished && !armed) endless = false, latest = 0;
  if (!endless && latest + 1 < m) m = latest + 1;
  return m < 1 ? 1 : m;
}

int32_t Voice::renderBlock(int32_t n, VoiceRunBuffers& buffers, VoiceFilterStage& stage, float* sumLeft,
                           float* sumRight) {
  const int32_t rendered = renderFilterInputs(n, buffers, stage);
  FilterRun runs[kVoiceFilters];
  FilterLanes::process(runs, filterRuns(stage, runs));
  mixFilterOutputs(stage, sumLeft, sumRight);
  return rendered;
}

int Voice::filterRuns(VoiceFilterStage& stage, FilterRun* runs) const {
  int count = 0;
  for (int m = 0; m < kVoiceFilters; ++m) {
    if (filters[m] == nullptr) continue;
    runs[count++] = {filters[m],   stage.signal[m],  stage.signal[m],
                     stage.length, stage.updates[m], stage.updateCount[m]};
  }
  return count;
}

void Voice::mixFilterOutputs(const VoiceFilterStage& stage, float* sumLeft, float* sumRight) {
  // A missing filter adds 0 where the one-sample form adds its 0.
  static constexpr float kSilence[VoiceRunBuffers::kMaxRun] = {};
  const float* a = filters[0] ? stage.signal[0] : kSilence;
  const float* b = filters[1] ? stage.signal[1] : kSilence;
  const float* direct = stage.direct;
  const float gl0 = filterGainLeft[0], gl1 = filterGainLeft[1];
  const float gr0 = filterGainRight[0], gr1 = filterGainRight[1];
  const int32_t n = stage.length;
  FilterLanes::mixVoice(a, b, direct, gl0, gl1, gr0, gr1, sumLeft, sumRight, n);
  if (n > 0) {
    outLeft = a[n - 1] * gl0 + b[n - 1] * gl1 + direct[n - 1];
    outRight = a[n - 1] * gr0 + b[n - 1] * gr1 + direct[n - 1];
  }
}

int32_t Voice::renderFilterInputs(int32_t n, VoiceRunBuffers& buffers, VoiceFilterStage& stage) {
  if (n > VoiceRunBuffers::kMaxRun) n = VoiceRunBuffers::kMaxRun;
  const EngineSettings& s = *context->settings;
  stage.updateCount[0] = stage.updateCount[1] = 0;
  filterStage = &stage;
  uint32_t moving = 0;
  for (int i = 0; i < movingCount; ++i) moving |= 1u << movingSlots[i];
  int32_t done = 0;
  while (done < n) {
    stage.at = done;
    if (!sampleBegun) beginSample();
    sampleBegun = false;
    // The run ends before the next sample at which a countdown fires. Control periods do not
    // end it: they only move the filters, whose stage applies each update at its sample.
    int32_t run = n - done;
    const bool keyStepping = seqState == kKeyVoice && keyHeld && s.seqStepCount > 0;
    const bool gated = seqState != kKeyVoice && keyHeld;
    if (keyStepping && seqCountdown < run) run = seqCountdown;
    if (gated && gateCountdown < run) run = gateCountdown;
    const bool ahead = done < aheadSamples;
    if (ahead && aheadSamples - done < run) run = aheadSamples - done;
    // A sounding oscillator's level envelope ends at the run's last sample at the earliest; one
    // that has ended plays one more sample. A voice with nothing sounding may finish at this one.
    const bool anyActive = activeMask != 0;
    for (uint32_t bits = activeMask; bits != 0; bits &= bits - 1) {
      const int i = std::countr_zero(bits);
      const OscillatorSlot& o = oscillators[i];
      const int slot = 4 * i;
      if (ahead && aheadRows[slot]) {
        const int32_t stop = aheadStop[slot];
        const bool running = done == 0 ? aheadWasRunning[slot] : stop > done - 1;
        if (!running)
          run = 1;
        else if (stop < done + run - 1)
          run = stop - done + 1;
      } else if (!o.levelEnvelope.isRunning()) {
        run = 1;
      } else if ((moving >> slot & 1u) && o.levelEnvelope.getRemaining() < run) {
        run = o.levelEnvelope.getRemaining();
      }
    }
    if (armed && !anyActive) run = 1;
    // A resumed voice can still say finished; only an armed sample writes it anew.
    if (finished && !armed) run = 1;
    if (run < 1) run = 1;

    renderRun(run, ahead ? done : -1, buffers, stage, done);

    // The control periods that fall on the run's later samples, in order.
    const int32_t end = done + run;
    int32_t next = done + controlCountdown;
    while (next < end) {
      stage.at = next;
      runControlPeriod();
      controlCountdown = context->voiceControlPeriod > 0 ? context->voiceControlPeriod : 1;
      ++age;
      next += controlCountdown;
    }
    controlCountdown = next - (end - 1);
    const int32_t rest = run - 1;
    nextEventCountdown -= rest;
    if (keyStepping) seqCountdown -= rest;
    if (gated) gateCountdown -= rest;
    done += run;
    if (finished) break;
  }
  filterStage = nullptr;
  stage.length = done;
  aheadSamples = 0;
  for (float*& row : aheadRows) row = nullptr;
  return done;
}

bool Voice::levelRunsAfter(int i, int32_t ahead, int32_t n) const {
  if (ahead >= 0 && aheadRows[4 * i]) return aheadStop[4 * i] > ahead + n - 1;
  return oscillators[i].levelEnvelope.isRunning();
}

// What the stages of one run share: the rows each oscillator reads, the sources as the FM sums
// and the AM products read them, and what the kernels found.
struct Voice::Run {
  // A sounding oscillator over the run: its rows and where its output goes.
  struct Lane {
    int index;
    const float* shaper;
    const float* level;
    const float* waveshape;
    const float* pitch;
    const float* phase;
    float* out;
    uint32_t held;  // rows a plain oscillator reads as one value (oscillator::kHeld...)
  };

  Run(int32_t length, int32_t aheadAt, VoiceRunBuffers& buffers, VoiceFilterStage& filterStage,
      int32_t stageOffset, const EngineSettings& engineSettings)
      : n(length), ahead(aheadAt), buf(buffers), stage(filterStage), offset(stageOffset), s(engineSettings) {}

  const int32_t n;
  const int32_t ahead;  // >= 0: the envelopes were stepped ahead, and the run starts at this sample of them
  VoiceRunBuffers& buf;
  VoiceFilterStage& stage;
  const int32_t offset;  // the run's first sample in the stage
  const EngineSettings& s;

  // Envelope rows by slot, where bit slot of stepped is set.
  const float* rows[VoiceRunBuffers::kPlayers];
  uint32_t stepped = 0;
  // The voice's pitch: buf.pitch once filled, heldPitch while it does not move.
  float heldPitch = 0.0f;
  bool pitchFilled = false;
  // The values of held envelopes that plain oscillators read without a row.
  float heldValues[VoiceRunBuffers::kPlayers];

  Lane lanes[kVoiceOscillators];
  int laneCount = 0;
  bool coupled[kVoiceOscillators] = {};  // the oscillator has FM input
  bool anyAlone = false;
  bool anyCoupled = false;
  // The sounding oscillators' states before the run, for a pass sample by sample.
  OscillatorRunState saved[kVoiceOscillators];

  // Each source as read at a sample: a run's buffer (stride 1) or a held value (stride 0).
  // Oscillators read by index t + 1 (this sample), FM by index t (the sample before).
  const float* sourceAt[8];
  int32_t sourceStride[8];
  // The AM factors, read at this sample: an oscillator at t + 1, a product at t (the last one).
  const float* amAt[2][3];
  int32_t amStride[2][3];
  bool amConstant = true;        // every factor held
  bool amChained = false;        // a product reads a product: one sample after the other
  bool productRowsRead = false;  // coupled oscillators read the products' rows in the buffers
  // Where the mix and the next run read each product's samples of this run.
  const float* amRow[2];

  // Sources whose samples of this run the kernels found finite.
  bool checked[8] = {};

  // Plain oscillators, gathered for the kernel.
  oscillator::PlainRun plain[kVoiceOscillators];
  oscillator::PlainResult plainResults[kVoiceOscillators];
  int plainIndex[kVoiceOscillators];
  int plainCount = 0;

  // Every coupled oscillator's FM terms, which of them is its own output (-1: none), and
  // whether a zero term was left out of one.
  fm::Sum terms[kVoiceOscillators];
  int selfTerm[kVoiceOscillators] = {-1, -1, -1, -1, -1, -1};
  bool leftOut = false;
};

void Voice::renderRun(int32_t n, int32_t ahead, VoiceRunBuffers& buf, VoiceFilterStage& stage,
                      int32_t offset) {
  Run r(n, ahead, buf, stage, offset, *context->settings);
  stepEnvelopeRows(r);
  setUpLanes(r);
  setUpSources(r);
  runUncoupled(r);
  if (r.anyCoupled) {
    makeFmTerms(r, false);
    if (!runOrderedFm(r)) runCoupledFm(r, false);
  } else {
    runAmProducts(r);
  }
  rerunWhereNotFinite(r);
  mixRun(r);
  endRun(r);
}

void Voice::stepEnvelopeRows(Run& r) {
  if (r.ahead >= 0) {
    // Only the sounding oscillators' slots and the global pitch envelope's are read.
    auto take = [&](int slot) {
      if (!aheadRows[slot]) return;
      r.rows[slot] = aheadRows[slot] + r.ahead;
      r.stepped |= 1u << slot;
    };
    for (uint32_t bits = activeMask; bits != 0; bits &= bits - 1) {
      const int first = 4 * std::countr_zero(bits);
      for (int slot = first; slot < first + 4; ++slot) take(slot);
    }
    take(VoiceRunBuffers::kPlayers - 1);
  } else {
    float* tickOut[kMaxMovingPlayers];
    for (int i = 0; i < movingCount; ++i) {
      const int slot = movingSlots[i];
      tickOut[i] = r.buf.envelopes[slot];
      r.rows[slot] = tickOut[i];
      r.stepped |= 1u << slot;
    }
    EnvelopePlayer::tickBlocks(movingPlayers, tickOut, movingCount, r.n);
  }
  const float v = vibratoAftertouch * r.s.vibratoDepth;
  const bool pitchMoves = (r.stepped >> (VoiceRunBuffers::kPlayers - 1) & 1u) != 0;
  r.heldPitch = pitchMoves ? 0.0f : (v * globalPitchEnvelope.getOutput() + 1.0f - v) * pitchBendRatio;
  if (pitchMoves) {
    const float* g = r.rows[VoiceRunBuffers::kPlayers - 1];
    for (int32_t t = 0; t < r.n; ++t) r.buf.pitch[t] = (v * g[t] + 1.0f - v) * pitchBendRatio;
  }
  r.pitchFilled = pitchMoves;
}

const float* Voice::envelopeRow(Run& r, int slot, const EnvelopePlayer& p) {
  if (r.stepped >> slot & 1u) return r.rows[slot];
  float* e = r.buf.envelopes[slot];
  const float level = p.getOutput();
  for (int32_t t = 0; t < r.n; ++t) e[t] = level;
  return e;
}

void Voice::fillPitchRow(Run& r) {
  if (r.pitchFilled) return;
  for (int32_t t = 0; t < r.n; ++t) r.buf.pitch[t] = r.heldPitch;
  r.pitchFilled = true;
}

void Voice::setUpLanes(Run& r) {
  for (uint32_t bits = activeMask; bits != 0; bits &= bits - 1) {
    const int i = std::countr_zero(bits);
    OscillatorSlot& o = oscillators[i];
    Run::Lane& l = r.lanes[r.laneCount++];
    l.index = i;
    l.shaper = o.waveshaperSlot->get();
    bool zeroRow = true;
    for (float a : r.s.fmAmount[i]) zeroRow = zeroRow && a == 0.0f;
    const bool plain = zeroRow && o.glideCountdown <= 0 && o.fadeCountdown <= 0 && l.shaper == nullptr;
    l.held = 0;
    auto row = [&](int slot, const EnvelopePlayer& p, uint32_t bit) -> const float* {
      if (!plain || (r.stepped >> slot & 1u)) return envelopeRow(r, slot, p);
      r.heldValues[slot] = p.getOutput();
      l.held |= bit;
      return &r.heldValues[slot];
    };
    l.level = row(4 * i, o.levelEnvelope, oscillator::kHeldLevel);
    // Without a waveshaper the waveshape envelope is passed along but never read.
    static constexpr float kUnread[VoiceRunBuffers::kMaxRun] = {};
    l.waveshape = l.shaper ? envelopeRow(r, 4 * i + 1, o.waveshapeEnvelope) : kUnread;
    l.pitch = row(4 * i + 2, o.pitchEnvelope, oscillator::kHeldPitchEnvelope);
    l.phase = row(4 * i + 3, o.phaseEnvelope, oscillator::kHeldPhaseEnvelope);
    if (!plain) fillPitchRow(r);
    l.out = r.buf.sources[i] + 1;
    r.buf.sources[i][0] = outputs[i];
    r.coupled[i] = !zeroRow;
    r.anyAlone = r.anyAlone || zeroRow;
    r.anyCoupled = r.anyCoupled || !zeroRow;
  }
  for (int k = 0; k < r.laneCount; ++k)
    r.saved[r.lanes[k].index] = OscillatorRunState(oscillators[r.lanes[k].index]);
}

void Voice::setUpSources(Run& r) {
  for (int j = 0; j < kVoiceOscillators; ++j) {
    const bool running = (activeMask >> j & 1u) != 0;
    r.sourceAt[j] = running ? r.buf.sources[j] : &outputs[j];
    r.sourceStride[j] = running ? 1 : 0;
  }
  for (int j = 6; j < 8; ++j) {
    r.buf.sources[j][0] = outputs[j];
    r.sourceAt[j] = r.buf.sources[j];
    r.sourceStride[j] = 1;
  }
  for (int a = 0; a < 2; ++a) {
    for (int k = 0; k < 3; ++k) {
      const float* src = amSources[a].source[k];
      const ptrdiff_t j = src - outputs;
      if (j >= 0 && j < 8) {
        r.amAt[a][k] = r.sourceAt[j] + (j < 6 ? r.sourceStride[j] : 0);
        r.amStride[a][k] = r.sourceStride[j];
      } else {
        r.amAt[a][k] = src;
        r.amStride[a][k] = 0;
      }
      r.amConstant = r.amConstant && r.amStride[a][k] == 0;
      r.amChained = r.amChained || j == 6 || j == 7;
    }
  }
  r.amRow[0] = r.buf.sources[6] + 1;
  r.amRow[1] = r.buf.sources[7] + 1;
  for (int k = 0; k < r.laneCount; ++k) {
    const int i = r.lanes[k].index;
    r.productRowsRead =
        r.productRowsRead || (r.coupled[i] && (r.s.fmAmount[i][6] != 0.0f || r.s.fmAmount[i][7] != 0.0f));
  }
}

void Voice::runOneByOne(Run& r, int lane, const float* fmRow, float fm) {
  // Positions first: only the running phase carries over from one sample to the next, so the
  // reads after it overlap freely.
  const Run::Lane& l = r.lanes[lane];
  OscillatorSlot& o = oscillators[l.index];
  OscillatorRunState st(o);
  const OscillatorPitch pitch(o);
  float* position = l.out;
  for (int32_t t = 0; t < r.n; ++t)
    position[t] =
        oscillatorPosition(pitch, st, l.pitch[t], l.phase[t], fmRow ? fmRow[t] : fm, r.buf.pitch[t]);
  for (int32_t t = 0; t < r.n; ++t)
    l.out[t] = oscillatorRead(o, st, l.shaper, position[t], l.waveshape[t], l.level[t]);
  st.store(o);
}

void Voice::runUncoupled(Run& r) {
  for (int k = 0; k < r.laneCount; ++k) {
    const Run::Lane& l = r.lanes[k];
    if (r.coupled[l.index]) continue;
    OscillatorSlot& o = oscillators[l.index];
    const float fm = 0.0f * o.fmScale;
    o.fmInput = fm;
    if (o.glideCountdown > 0 || o.fadeCountdown > 0 || l.shaper != nullptr) {
      runOneByOne(r, k, nullptr, fm);
      continue;
    }
    const bool heldPitchRow = !r.pitchFilled;
    r.plain[r.plainCount] = {
        o.samples,   o.length,     o.loopLength,
        o.increment, o.glideRatio, fm,
        l.pitch,     l.phase,      heldPitchRow ? &r.heldPitch : r.buf.pitch,
        l.level,     l.out,        l.held | (heldPitchRow ? oscillator::kHeldPitch : 0u)};
    r.plainResults[r.plainCount] = {o.phase, true};
    r.plainIndex[r.plainCount++] = l.index;
  }
  oscillator::renderPlain(r.plain, r.plainResults, r.plainCount, r.n);
  for (int k = 0; k < r.plainCount; ++k) {
    oscillators[r.plainIndex[k]].phase = r.plainResults[k].phase;
    r.checked[r.plainIndex[k]] = r.plainResults[k].finite;
  }
}

void Voice::makeFmTerms(Run& r, bool all) {
  for (int k = 0; k < r.laneCount; ++k) {
    const int i = r.lanes[k].index;
    if (!all && !r.coupled[i]) continue;
    fm::Sum& sum = r.terms[i];
    sum.count = 0;
    sum.scale = oscillators[i].fmScale;
    r.selfTerm[i] = -1;
    for (int j = 0; j < 8; ++j) {
      const float a = r.s.fmAmount[i][j];
      if (!all && a == 0.0f) {
        r.leftOut = true;
        continue;
      }
      sum.source[sum.count] = r.sourceAt[j];
      sum.stride[sum.count] = r.sourceStride[j];
      sum.amount[sum.count++] = a;
    }
    // The term that reads the oscillator's own row (each source has its own).
    for (int c = 0; c < sum.count; ++c)
      if (sum.source[c] == r.sourceAt[i]) r.selfTerm[i] = c;
  }
}

bool Voice::runOrderedFm(Run& r) {
  // What each coupled oscillator (0..5) and the products (6) wait for, as bits of the same.
  uint32_t needs[kVoiceOscillators + 1] = {};
  uint32_t pending = 0;
  bool productsRead = false;
  for (int k = 0; k < r.laneCount; ++k) {
    const int i = r.lanes[k].index;
    if (!r.coupled[i]) continue;
    pending |= 1u << i;
    for (int j = 0; j < 8; ++j) {
      if (r.s.fmAmount[i][j] == 0.0f) continue;
      if (j < kVoiceOscillators && r.coupled[j]) needs[i] |= 1u << j;
      if (j >= kVoiceOscillators) needs[i] |= 1u << kVoiceOscillators, productsRead = true;
    }
  }
  if (productsRead) {
    pending |= 1u << kVoiceOscillators;
    for (int a = 0; a < 2; ++a)
      for (int k = 0; k < 3; ++k) {
        const ptrdiff_t j = amSources[a].source[k] - outputs;
        if (j >= 0 && j < kVoiceOscillators && r.coupled[j]) needs[kVoiceOscillators] |= 1u << j;
      }
  }
  int order[kVoiceOscillators + 1];
  int count = 0;
  for (uint32_t left = pending; left != 0;) {
    uint32_t ready = 0;
    for (int node = 0; node <= kVoiceOscillators; ++node)
      if ((left >> node & 1u) && (needs[node] & left) == 0) ready |= 1u << node;
    if (ready == 0) return false;  // a loop: feedback
    for (int node = 0; node <= kVoiceOscillators; ++node)
      if (ready >> node & 1u) order[count++] = node;
    left &= ~ready;
  }
  alignas(16) float fmRow[VoiceRunBuffers::kMaxRun];
  int laneOf[kVoiceOscillators] = {};
  for (int k = 0; k < r.laneCount; ++k) laneOf[r.lanes[k].index] = k;
  for (int c = 0; c < count; ++c) {
    const int i = order[c];
    if (i == kVoiceOscillators) {
      runAmProducts(r);
      continue;
    }
    const Run::Lane& l = r.lanes[laneOf[i]];
    OscillatorSlot& o = oscillators[i];
    fm::sum(r.terms[i], fmRow, r.n);
    if (o.glideCountdown <= 0 && o.fadeCountdown <= 0 && l.shaper == nullptr) {
      const fm::Run run{{o.samples, o.length, o.loopLength, o.increment, o.glideRatio, 0.0f, l.pitch, l.phase,
                         r.buf.pitch, l.level, l.out, 0u},
                        fmRow};
      r.checked[i] = fm::render(run, o.phase, r.n);
    } else {
      runOneByOne(r, laneOf[i], fmRow, 0.0f);
    }
    o.fmInput = fmRow[r.n - 1];
  }
  if (!productsRead) runAmProducts(r);
  return true;
}

void Voice::runCoupledFm(Run& r, bool all) {
  OscillatorRunState states[kVoiceOscillators] = {r.saved[0], r.saved[1], r.saved[2],
                                                  r.saved[3], r.saved[4], r.saved[5]};
  float fm[kVoiceOscillators] = {};
  for (int32_t t = 0; t < r.n; ++t) {
    for (int k = 0; k < r.laneCount; ++k) {
      const int i = r.lanes[k].index;
      if (!all && !r.coupled[i]) continue;
      const fm::Sum& row = r.terms[i];
      const int self = r.selfTerm[i];
      float sum = 0.0f;
      for (int j = 0; j < row.count; ++j) {
        const float x = row.source[j][t * row.stride[j]];
        // The oscillator's own row: index t is its sample before t, index t - 1 the one before.
        sum +=
            row.amount[j] * (j == self ? selfFeedback(x, t > 0 ? row.source[j][t - 1] : olderOutputs[i]) : x);
      }
      fm[i] = sum * row.scale;
    }
    for (int k = 0; k < r.laneCount; ++k) {
      const Run::Lane& l = r.lanes[k];
      const int i = l.index;
      if (!all && !r.coupled[i]) continue;
      l.out[t] = oscillatorSample(oscillators[i], states[i], l.shaper, l.pitch[t], l.phase[t], l.waveshape[t],
                                  l.level[t], fm[i], r.buf.pitch[t]);
    }
    float p[2];
    for (int a = 0; a < 2; ++a)
      p[a] = r.amAt[a][0][t * r.amStride[a][0]] * r.amAt[a][1][t * r.amStride[a][1]] *
             r.amAt[a][2][t * r.amStride[a][2]];
    r.buf.sources[6][t + 1] = p[0];
    r.buf.sources[7][t + 1] = p[1];
  }
  for (int k = 0; k < r.laneCount; ++k) {
    const int i = r.lanes[k].index;
    if (!all && !r.coupled[i]) continue;
    states[i].store(oscillators[i]);
    oscillators[i].fmInput = fm[i];
  }
}

void Voice::runAmProducts(Run& r) {
  float* p1 = r.buf.sources[6] + 1;
  float* p2 = r.buf.sources[7] + 1;
  if (r.amConstant) {
    const float a1 = *r.amAt[0][0] * *r.amAt[0][1] * *r.amAt[0][2];
    const float a2 = *r.amAt[1][0] * *r.amAt[1][1] * *r.amAt[1][2];
    for (int32_t t = 0; t < r.n; ++t) {
      p1[t] = a1;
      p2[t] = a2;
    }
    r.checked[6] = oscillator::allFinite(&a1, 1);
    r.checked[7] = oscillator::allFinite(&a2, 1);
    return;
  }
  if (!r.amChained) {
    for (int a = 0; a < 2; ++a) {
      // One oscillator's row times held ones is that row, bit for bit (x * 1 is x for every
      // value arithmetic makes, NaN included): read it in place when the kernel found it finite.
      int row = -1;
      bool ones = true;
      for (int k = 0; k < 3; ++k) {
        if (r.amStride[a][k] == 0)
          ones = ones && *r.amAt[a][k] == 1.0f;
        else if (row < 0)
          row = k;
        else
          ones = false;
      }
      if (ones && row >= 0 && !r.productRowsRead && r.checked[amSources[a].source[row] - outputs]) {
        r.amRow[a] = r.amAt[a][row];
        r.checked[6 + a] = true;
      } else {
        r.checked[6 + a] = oscillator::product3(r.amAt[a], r.amStride[a], a == 0 ? p1 : p2, r.n);
      }
    }
    return;
  }
  for (int32_t t = 0; t < r.n; ++t) {
    const float a1 = r.amAt[0][0][t * r.amStride[0][0]] * r.amAt[0][1][t * r.amStride[0][1]] *
                     r.amAt[0][2][t * r.amStride[0][2]];
    const float a2 = r.amAt[1][0][t * r.amStride[1][0]] * r.amAt[1][1][t * r.amStride[1][1]] *
                     r.amAt[1][2][t * r.amStride[1][2]];
    p1[t] = a1;
    p2[t] = a2;
  }
}

void Voice::rerunWhereNotFinite(Run& r) {
  if (!r.anyAlone && !r.leftOut) return;
  bool finite = true;
  // A run's buffer holds the sample before the run and the run's samples but the last.
  for (int j = 0; j < 8 && finite; ++j)
    finite = r.sourceStride[j] == 0 || r.checked[j] ? std::isfinite(r.sourceAt[j][0])
                                                    : oscillator::allFinite(r.sourceAt[j], r.n);
  // A left-out self term would have read the sample before the run's first source too.
  for (int k = 0; k < r.laneCount && finite; ++k) finite = std::isfinite(olderOutputs[r.lanes[k].index]);
  if (finite) return;
  // Rows for everything held, for a pass sample by sample over every oscillator.
  fillPitchRow(r);
  for (int k = 0; k < r.laneCount; ++k) {
    Run::Lane& l = r.lanes[k];
    const OscillatorSlot& o = oscillators[l.index];
    if (l.held & oscillator::kHeldLevel) l.level = envelopeRow(r, 4 * l.index, o.levelEnvelope);
    if (l.held & oscillator::kHeldPitchEnvelope) l.pitch = envelopeRow(r, 4 * l.index + 2, o.pitchEnvelope);
    if (l.held & oscillator::kHeldPhaseEnvelope) l.phase = envelopeRow(r, 4 * l.index + 3, o.phaseEnvelope);
    l.held = 0;
  }
  makeFmTerms(r, true);
  runCoupledFm(r, true);
  r.amRow[0] = r.buf.sources[6] + 1;
  r.amRow[1] = r.buf.sources[7] + 1;
  for (bool& c : r.checked) c = false;
}

void Voice::mixRun(Run& r) {
  // A missing filter's input is never read, so it is not mixed.
  float* dest[3] = {filters[0] ? r.stage.signal[0] + r.offset : nullptr,
                    filters[1] ? r.stage.signal[1] + r.offset : nullptr, r.stage.direct + r.offset};
  const float* oscWeights[3] = {r.s.oscToFilter1, r.s.oscToFilter2, r.s.oscToRaw};
  const float* amWeights[3] = {r.s.amToFilter1, r.s.amToFilter2, r.s.amToRaw};
  // A source known to be finite adds a 0 where its weight is 0, which changes no sum here (none
  // is -0: each starts at +0), so it is left out.
  oscillator::MixTarget targets[3];
  int targetCount = 0;
  for (int d = 0; d < 3; ++d) {
    if (dest[d] == nullptr) continue;
    oscillator::MixTarget& m = targets[targetCount++];
    m.to = dest[d];
    m.count = 0;
    for (int k = 0; k < r.laneCount; ++k) {
      const float w = oscWeights[d][r.lanes[k].index];
      if (w == 0.0f && r.checked[r.lanes[k].index]) continue;
      m.source[m.count] = r.lanes[k].out;
      m.weight[m.count++] = w;
    }
    m.amWeight[0] = amWeights[d][0];
    m.amWeight[1] = amWeights[d][1];
    m.am = r.amConstant || m.amWeight[0] != 0.0f || m.amWeight[1] != 0.0f || !(r.checked[6] && r.checked[7]);
  }
  oscillator::mixSources(targets, targetCount, r.amRow[0], r.amRow[1], r.amConstant, r.n);
}

void Voice::endRun(Run& r) {
  // Sources as the last sample left them; oscillators whose level envelope ended stop here.
  bool anyRan = false;
  for (int k = 0; k < r.laneCount; ++k) {
    // A lane's row starts one sample before the run, so this is the run's last sample but one.
    olderOutputs[r.lanes[k].index] = r.lanes[k].out[r.n - 2];
    outputs[r.lanes[k].index] = r.lanes[k].out[r.n - 1];
    if (levelRunsAfter(r.lanes[k].index, r.ahead, r.n))
      anyRan = true;
    else
      setActive(r.lanes[k].index, false);
  }
  outputs[6] = r.amRow[0][r.n - 1];
  outputs[7] = r.amRow[1][r.n - 1];

  // Every sample but the last had the same oscillators running.
  if (r.n > 1 && r.laneCount > 0) armed = true;
  if (!armed)
    armed = anyRan;
  else
    finished = !anyRan;
}

}  // namespace morvo
