#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "patch/Patch.h"
#include "patch/blocks/AdditiveBlock.h"
#include "platform/os/AudioThread.h"

namespace morvo {
namespace {

// (1 + cos(pi v / 127)) / 2 to six decimals: 1.0 at 0, 0.493816 at 64, 0.0 at 127.
struct PanTable {
  float v[128];
  PanTable() {
    for (int i = 0; i < 128; ++i) {
      const double x = (1.0 + std::cos(M_PI * i / 127.0)) / 2.0;
      v[i] = static_cast<float>(std::round(x * 1e6) / 1e6);
    }
  }
};
const PanTable kPanTable;

}  // namespace

Engine::Engine() = default;
Engine::~Engine() = default;

void Engine::bindPatch(const Patch& patch) {
  patch_ = &patch;
  voiceContext_.parameters = patch.getParameters();
  bindVoicePatchBlocks(voiceContext_.blocks, patch);
}

// ---- Tables, rates and sizes ----

void Engine::initTables() {
  settings_.initEngineTables();
  for (auto& fx : effects_) fx = createEffect(0, sampleRate_);
  for (auto& spares : spareEffects_) spares.reserve(kMaxSpareEffects);
}

void Engine::freeTables() {
  voicePool_.reset();
  settings_.freeEngineTables();
  for (auto& fx : effects_) fx.reset();
  for (auto& spares : spareEffects_) spares.clear();
  for (auto& b : parallelBuffers_) std::vector<float>().swap(b);
}

void Engine::setSampleRate(float rate) {
  sampleRate_ = rate;
  halfSamplePeriod_ = 0.5f / rate;
  resetVoices();
  initFilterTables(rate);
  for (auto& fx : effects_)
    if (fx) fx->setSampleRate(rate, 1.0f / rate);
  for (auto& spares : spareEffects_)
    for (auto& fx : spares) fx->setSampleRate(rate, 1.0f / rate);
}

void Engine::setBlockSize(int32_t frames, ParallelBuffers& room) {
  blockSize_ = frames;
  for (int i = 0; i < 4; ++i) {
    parallelBuffers_[i].swap(room[i]);
    if (!settings_.serialEffects)
      parallelBuffers_[i].resize(static_cast<std::size_t>(frames), 0.0f);  // within its room
  }
}

void Engine::resizeParallelBuffers() {
  const std::size_t n = static_cast<std::size_t>(blockSize_ > 0 ? blockSize_ : 1024);
  for (auto& b : parallelBuffers_) b.assign(n, 0.0f);
}

void Engine::clearDcRemover() {
  dc_ = DcRemover{};
  dc_.pole = 1.0f - 256.0f * halfSamplePeriod_;
}

void Engine::setTempo(float tempo) {
  tempo_ = tempo;
  inverseTempo_ = 1.0f / tempo;
  for (auto& fx : effects_)
    if (fx) fx->setTempo(tempo_, inverseTempo_);
}

// ---- A block ----

void Engine::queueEvents(const MidiEvent* events, int32_t count) {
  if (runCount_ == kMaxEventRuns)
    --runCount_;  // the last run grows instead
  else
    runStarts_[static_cast<std::size_t>(runCount_)] = queuedCount_;
  for (int32_t i = 0; i < count && queuedCount_ < kMaxQueuedEvents; ++i)
    queuedEvents_[queuedCount_++] = events[i];
  runStarts_[static_cast<std::size_t>(++runCount_)] = queuedCount_;
}

void Engine::dropQueuedEvents(bool carriedToo) {
  queuedCount_ = carriedToo ? 0 : carriedCount_;
  carriedCount_ = queuedCount_;
  runCount_ = queuedCount_ > 0 ? 1 : 0;
  runStarts_[0] = 0;
  runStarts_[1] = queuedCount_;
}

void Engine::render(float** outputs, int32_t frames, MidiEventSink& sink) {
  outputCursor_[0] = outputs[0];
  outputCursor_[1] = outputs[1];
  blockFrame_ = 0;
  // The runs merged in frame order; on equal frames the earlier run goes first.
  int32_t next[kMaxEventRuns];
  for (int32_t r = 0; r < runCount_; ++r) next[r] = runStarts_[static_cast<std::size_t>(r)];
  auto earliest = [&](int32_t& run) -> const MidiEvent* {
    const MidiEvent* best = nullptr;
    for (int32_t r = 0; r < runCount_; ++r) {
      if (next[r] == runStarts_[static_cast<std::size_t>(r) + 1]) continue;
      const MidiEvent* e = &queuedEvents_[next[r]];
      if (!best || e->deltaFrames < best->deltaFrames) {
        best = e;
        run = r;
      }
    }
    return best;
  };
  while (blockFrame_ < frames) {
    int32_t runEnd = frames;
    int32_t run = 0;
    while (const MidiEvent* e = earliest(run)) {
      if (e->deltaFrames >= frames) break;  // belongs to a later block
      if (blockFrame_ < e->deltaFrames) {
        runEnd = e->deltaFrames;
        break;
      }
      ++next[run];
      sink.handleMidiEvent(*e);
    }
    renderVoices(runEnd - blockFrame_);
  }
  // What is left belongs to later blocks: it becomes the next block's first run, in frame
  // order, its frames made relative to that block.
  int32_t kept = 0;
  int32_t run = 0;
  while (const MidiEvent* e = earliest(run)) {
    ++next[run];
    MidiEvent copy = *e;
    copy.deltaFrames = copy.deltaFrames > frames ? copy.deltaFrames - frames : 0;
    spareEvents_[kept++] = copy;
  }
  std::swap(queuedEvents_, spareEvents_);
  queuedCount_ = carriedCount_ = kept;
  dropQueuedEvents(false);
  denormalOffset_ = -denormalOffset_;
}

void Engine::renderVoices(int32_t samples) {
  if (samples <= 0) return;
  float* left = outputCursor_[0];
  float* right = outputCursor_[1];
  if (voicePool_) {
    syncVoiceContext();
    // The outputs were cleared (or hold the host's signal in the accumulating form).
    float l[VoiceRunBuffers::kMaxRun];
    float r[VoiceRunBuffers::kMaxRun];
    for (int32_t done = 0; done < samples;) {
      const int32_t n = std::min(samples - done, VoiceRunBuffers::kMaxRun);
      voicePool_->render(l, r, n);
      // The gains in locals and the sides in separate loops: the stores into the outputs can
      // change neither, so each loop runs in vectors.
      const float gain = settings_.masterGain;
      const float gainLeft = panLeft_;
      const float gainRight = panRight_;
      float* outLeft = left + done;
      float* outRight = right + done;
      for (int32_t i = 0; i < n; ++i) outLeft[i] += l[i] * gain * gainLeft;
      for (int32_t i = 0; i < n; ++i) outRight[i] += r[i] * gain * gainRight;
      done += n;
    }
  }
  outputCursor_[0] += samples;
  outputCursor_[1] += samples;
  blockFrame_ += samples;
}

void Engine::removeDc(float** outputs, int32_t frames) {
  if (settings_.dcRemove) dc_.run(outputs[0], outputs[1], frames);
}

void Engine::runEffects(float** outputs, int32_t frames) {
  if (settings_.bypassEffects || !effects_[0] || !effects_[1]) return;
  EffectBuffers buffers;
  if (!settings_.serialEffects && !parallelBuffers_[0].empty()) {
    buffers.a = parallelBuffers_[0].data();
    buffers.b = parallelBuffers_[1].data();
    buffers.c = parallelBuffers_[2].data();
    buffers.d = parallelBuffers_[3].data();
    buffers.capacity = static_cast<int32_t>(parallelBuffers_[0].size());
  }
  effects_[0]->atRest = effects_[1]->atRest = false;
  processEffects(*effects_[0], *effects_[1], settings_.serialEffects || buffers.capacity == 0, outputs[0],
                 outputs[1], buffers, frames);
}

void Engine::removeDcAndRunEffects(float** outputs, int32_t frames) {
  const bool serial = settings_.serialEffects || parallelBuffers_[0].empty();
  if (!settings_.dcRemove || settings_.bypassEffects || !effects_[0] || !effects_[1] || !serial ||
      frames <= 0) {
    removeDc(outputs, frames);
    runEffects(outputs, frames);
  } else {
    effects_[0]->atRest = effects_[1]->atRest = false;
    effects_[0]->processAfterDc(dc_, outputs[0], outputs[1], frames);
    effects_[1]->process(outputs[0], outputs[1], outputs[0], outputs[1], frames);
  }
  guardOutput(outputs, frames);
}

namespace {

// x - x is 0 for every finite x and NaN for infinities and NaNs. An integer flag rather than
// an early exit or std::isfinite keeps the loop in vectors at the cost of one pass.
bool allFinite(const float* x, int32_t frames) {
  int32_t bad = 0;
  for (int32_t i = 0; i < frames; ++i) bad |= static_cast<int32_t>(x[i] - x[i] != 0.0f);
  return bad == 0;
}

}  // namespace

bool Engine::guardOutput(float** outputs, int32_t frames) {
  if (frames <= 0 || (allFinite(outputs[0], frames) && allFinite(outputs[1], frames))) return false;
  std::fill(outputs[0], outputs[0] + frames, 0.0f);
  std::fill(outputs[1], outputs[1] + frames, 0.0f);
  // Which state holds the value is not known: a filter's, a line's or the remover's feedback
  // would keep it for good, so all of it goes. Ending the voices is cheaper than finding one.
  for (auto& fx : effects_)
    if (fx) fx->reset();
  clearDcRemover();
  if (voicePool_) voicePool_->reset();
  return true;
}

// ---- Voices ----

// The values the voices read are copied in before each call into the pool; the pointers
// never change for the life of the engine.
void Engine::syncVoiceContext() {
  VoiceContext& c = voiceContext_;
  c.settings = &settings_;
  c.oscillatorWaves = oscillatorWaves_;
  c.sampleRate = sampleRate_;
  c.halfSamplePeriod = halfSamplePeriod_;
  c.inverseTempo = inverseTempo_;
  c.voiceControlPeriod = voiceControlPeriod_;
  c.voiceControlStep = voiceControlStep_;
  c.pitchBend = pitchBend_;
  c.channelPressure = channelPressure_;
  c.sustainPedal = sustainPedal_;
}

bool Engine::setPolyphony(int32_t voices) {
  if (voicePool_) {
    if (voicePool_->getPolyphony() != voices) voicePool_->setPolyphony(voices);
    return true;
  }
  syncVoiceContext();
  voiceContext_.filterTables = &initFilterTables(sampleRate_);
  std::unique_ptr<VoicePool> pool(new (std::nothrow) VoicePool(voiceContext_, voices));
  // A pool short of the voices asked for is dropped; the next call tries again.
  if (pool && pool->getVoiceCount() >= voices) voicePool_ = std::move(pool);
  return voicePool_ != nullptr;
}

void Engine::noteOn(uint8_t note, uint8_t velocity) {
  if (!voicePool_) return;
  syncVoiceContext();
  voicePool_->noteOn(note, velocity);
}

void Engine::noteOff(uint8_t note) {
  if (!voicePool_) return;
  syncVoiceContext();
  voicePool_->noteOff(note);
}

void Engine::setPitchBend(uint8_t msb, uint8_t lsb) {
  // The high byte alone moves in sixty-fourths of the range (18.75 cents at 12 semitones) and
  // stops one short of the top: the fine byte places the bend between table entries. 8192 is
  // the centre, exactly unbent; 0 and 16383 are the whole range down and up.
  const int value = (msb & 0x7F) << 7 | (lsb & 0x7F);
  const double position = value <= 8192 ? value / 128.0 : 64.0 + (value - 8192) * 64.0 / 8191.0;
  const int i = static_cast<int>(position);
  const float* table = settings_.bendTable.data();
  pitchBend_ =
      i >= kBendTableSize - 1
          ? table[kBendTableSize - 1]
          : static_cast<float>(table[i] + (position - i) * (static_cast<double>(table[i + 1]) - table[i]));
  if (voicePool_) voicePool_->setPitchBend(pitchBend_);
}

void Engine::setPan(uint8_t value) {
  panLeft_ = kPanTable.v[value & 0x7F];
  panRight_ = 1.0f - panLeft_;
}

void Engine::setPolyPressure(uint8_t note, uint8_t value) {
  channelPressure_ = 0;
  if (voicePool_) voicePool_->setPolyAftertouch(note, value);
}

void Engine::setChannelPressure(uint8_t value) {
  channelPressure_ = value;
  if (voicePool_) voicePool_->setChannelAftertouch(value);
}

void Engine::setSustain(bool down) {
  sustainPedal_ = down;
  if (down || !voicePool_) return;
  syncVoiceContext();
  voicePool_->releaseSustained();
}

void Engine::allNotesOff() {
  sustainPedal_ = false;
  if (!voicePool_) return;
  syncVoiceContext();
  voicePool_->allNotesOff();
}

void Engine::setFilterCutoff(int filter, float value) {
  if (voicePool_) voicePool_->setFilterCutoff(filter, value);
}

void Engine::setFilterResonance(int filter, float value) {
  if (voicePool_) voicePool_->setFilterResonance(filter, value);
}

void Engine::resetVoices() {
  if (!voicePool_) return;
  voicePool_->reset();
  // A new sample rate: the filters follow its tables. Only a rate change gets here, and
  // that happens off the audio thread.
  if (!voiceContext_.filterTables || voiceContext_.filterTables->sampleRate != sampleRate_) {
    syncVoiceContext();
    voiceContext_.filterTables = &initFilterTables(sampleRate_);
    voicePool_->prepareFilters(*voiceContext_.filterTables);
  }
}

bool Engine::killAllVoices() {
  if (!voicePool_) return false;
  voicePool_->killAll();
  return true;
}

int Engine::soundingVoiceCount() const { return voicePool_ ? voicePool_->getSoundingList().count : 0; }

bool Engine::planVoiceGrowth(VoiceGrowth& growth) const {
  growth.pool = voicePool_.get();
  growth.count = missingVoices();
  growth.tables = voiceContext_.filterTables;
  return growth.count > 0;
}

void Engine::makeVoices(VoiceGrowth& growth) {
  if (growth.pool && growth.count > 0) growth.pool->makeVoices(growth.count, growth.tables, growth.voices);
}

void Engine::adoptVoices(VoiceGrowth& growth) {
  if (!voicePool_ || growth.pool != voicePool_.get()) return;
  if (growth.tables != voiceContext_.filterTables && voiceContext_.filterTables) {
    for (auto& v : growth.voices)
      if (!v->prepareFilters(*voiceContext_.filterTables)) v.reset();
    std::erase(growth.voices, nullptr);
  }
  voicePool_->adoptVoices(growth.voices);
}

// ---- Oscillator waves ----

void Engine::setOscillatorWave(int i, std::shared_ptr<const Multisample> wave, const Multisample* view) {
  libraryWaves_[i] = std::move(wave);
  oscillatorWaves_[i] = view;
}

const Multisample& Engine::oscillatorWave(int i) const {
  static const Multisample none;
  const Multisample* wave = (i >= 0 && i < kOscillatorCount) ? oscillatorWaves_[i] : nullptr;
  return wave ? *wave : none;
}

void Engine::playNoWave(int i) {
  if (i < 0 || i >= kOscillatorCount) return;
  waveMissing_[i] = false;
  setOscillatorWave(i, nullptr, nullptr);
}

void Engine::playSpectrum(int i, const AdditiveBlock* spectrum) {
  if (i < 0 || i >= kOscillatorCount) return;
  waveMissing_[i] = false;
  if (spectrum && isAudioThread()) {
    // A program's spectrum was built when the bank was prepared. userWaves_ keeps its
    // memory here: freeing it is left to the next build off the audio thread.
    if (const auto* wave = waveSet_.findSpectrum(spectrum->fingerprint())) {
      setOscillatorWave(i, *wave, wave->get());
      return;
    }
    // Not prepared: built here rather than left silent, and prepared by the next call off
    // the audio thread.
    waveSetStale_ = true;
  }
  setOscillatorWave(i, nullptr, nullptr);
  userWaves_[i].clear();
  if (spectrum) spectrum->buildMultisample(userWaves_[i]);
  setOscillatorWave(i, nullptr, &userWaves_[i]);
}

void Engine::playLibraryWave(int i, const char* name, const std::shared_ptr<const Multisample>& fetched) {
  if (i < 0 || i >= kOscillatorCount) return;
  waveMissing_[i] = false;
  if (const WaveSet::Entry* entry = waveSet_.find(name)) {
    setOscillatorWave(i, entry->wave, entry->wave.get());
    return;
  }
  if (isAudioThread()) {
    // Never read from disk here: the oscillator stays silent until the next call off the
    // audio thread fetches its wave.
    setOscillatorWave(i, nullptr, nullptr);
    waveMissing_[i] = true;
    waveSetStale_ = true;
    return;
  }
  try {
    waveSet_.add(name, fetched);
  } catch (const std::bad_alloc&) {
    waveSetStale_ = true;
  }
  setOscillatorWave(i, fetched, fetched.get());
}

void Engine::swapWaveSet(WaveSet& fresh, const std::array<const char*, kOscillatorCount>& names) {
  for (int i = 0; i < kOscillatorCount; ++i) {
    fresh.retained[static_cast<std::size_t>(i)] = libraryWaves_[i];
    if (!waveMissing_[i]) continue;
    const char* name = names[static_cast<std::size_t>(i)];
    if (const WaveSet::Entry* entry = name ? fresh.find(name) : nullptr) {
      // The oscillator played nothing, so no voice holds a zone of it: no reset needed.
      setOscillatorWave(i, entry->wave, entry->wave.get());
      waveMissing_[i] = false;
    }
  }
  waveSet_.swap(fresh);
}

// ---- Effects ----

bool Engine::setEffectType(int slot, int32_t type, const float (&params)[kEffectParameterCount], float mix,
                           bool sync) {
  if (slot < 0 || slot > 1) return false;
  // An id that names no effect plays as "Off": the Off effect already there is kept.
  const int32_t wanted = effectMenuIndex(type) >= 0 ? type : 0;
  if (effects_[slot] && effects_[slot]->typeId() == wanted) {
    configureSlotEffect(*effects_[slot], params, mix, sync, tempo_, inverseTempo_);
    return true;
  }
  // A spare of the wanted type takes the slot and the replaced effect its place: nothing is
  // made or freed, which matters for a program change on the audio thread.
  for (auto& spare : spareEffects_[slot]) {
    if (spare->typeId() != wanted) continue;
    std::swap(spare, effects_[slot]);
    configureSlotEffect(*effects_[slot], params, mix, sync, tempo_, inverseTempo_);
    return true;
  }
  // An id that names no effect gives the "Off" effect; should even that fail, the slot keeps
  // its old effect, so it is never empty.
  std::unique_ptr<Effect> fx = createSlotEffect(type, sampleRate_, params, mix, sync, tempo_, inverseTempo_);
  if (!fx) return false;
  std::swap(effects_[slot], fx);
  if (fx && spareEffects_[slot].size() < spareEffects_[slot].capacity())
    spareEffects_[slot].push_back(std::move(fx));
  return true;
}

bool Engine::hasEffectOfType(int slot, int32_t type) const {
  if (effects_[slot] && effects_[slot]->typeId() == type) return true;
  for (const auto& fx : spareEffects_[slot])
    if (fx->typeId() == type) return true;
  return false;
}

void Engine::makeSpareEffects(const std::vector<EffectUse>& uses, float sampleRate, float tempo,
                              SpareEffects& made) {
  const float inverseTempo = 1.0f / tempo;
  for (const EffectUse& use : uses) {
    auto& list = made[use.slot];
    auto it =
        std::find_if(list.begin(), list.end(), [&use](const auto& fx) { return fx->typeId() == use.type; });
    if (it == list.end()) {
      auto fx = createEffect(use.type, sampleRate);
      if (!fx || fx->typeId() != use.type) continue;
      list.push_back(std::move(fx));
      it = list.end() - 1;
    }
    configureSlotEffect(**it, use.params, 0.0f, use.sync, tempo, inverseTempo);
  }
}

void Engine::parkSpareEffects(SpareEffects& made) {
  for (int e = 0; e < 2; ++e)
    for (auto& fx : made[e])
      if (!hasEffectOfType(e, fx->typeId()) && spareEffects_[e].size() < spareEffects_[e].capacity())
        spareEffects_[e].push_back(std::move(fx));
}

void Engine::setSerialEffects(bool serial) {
  settings_.serialEffects = serial;
  for (auto& fx : effects_) {
    if (fx && !fx->atRest) fx->reset();
    if (fx) fx->atRest = true;
  }
  // Emptied, not released: a program change on the audio thread switches back to parallel
  // without allocating.
  for (auto& b : parallelBuffers_) b.clear();
  if (!serial) {
    // Without the buffers the audio call runs the effects in series rather than fail.
    try {
      resizeParallelBuffers();
    } catch (const std::bad_alloc&) {
      for (auto& b : parallelBuffers_) b.clear();
    }
  }
}

void Engine::setEffectTempoSync(int slot, bool sync) {
  if (slot < 0 || slot > 1) return;
  settings_.effectSync[slot] = sync;
  if (effects_[slot]) effects_[slot]->setTempoSync(sync, tempo_, inverseTempo_);
}

}  // namespace morvo
