#pragma once
// The sound engine of one synthesizer: the MIDI events of a block scheduled at their frames,
// the voices, the oscillators' waves and the wave set a program change picks from, the two
// effects with their spares, and the DC remover. The synthesizer object owns one, turns
// parameters and blocks into its state, and renders a block as render, then
// removeDcAndRunEffects (removeDc and runEffects in one); tests drive an engine alone.
//
// The engine knows the patch it plays only through bindPatch; it reads the patch's values
// and blocks, never writes them.
//
// Threads: the owner serialises every call with its engine lock (the audio call holds it for
// the whole block; MIDI handling inside render takes it again). Calls marked "off the audio
// thread" allocate or free; everything else allocates nothing. An engine driven by one
// thread alone (a test) needs no lock.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/EngineSettings.h"
#include "engine/MidiEvent.h"
#include "engine/effects/Effect.h"
#include "engine/voice/Voice.h"
#include "engine/voice/VoicePool.h"
#include "engine/waves/WaveLibrary.h"
#include "patch/Multisample.h"

namespace morvo {

class AdditiveBlock;
class Patch;

// Takes the MIDI events of a block, each when the block reaches its frame.
class MidiEventSink {
 public:
  virtual ~MidiEventSink() = default;
  virtual void handleMidiEvent(const MidiEvent& event) = 0;
};

// How a program uses an effect slot, for making a spare effect ahead of its program change.
struct EffectUse {
  int slot = 0;
  int32_t type = 0;
  float params[kEffectParameterCount] = {};
  bool sync = false;
};

class Engine {
 public:
  // Room for the MIDI events waiting for their frame, and for the lists handed over for one
  // block; a flood beyond either is dropped (the last run grows instead of a new one).
  static constexpr int32_t kMaxQueuedEvents = 4096;
  static constexpr int32_t kMaxEventRuns = 16;
  // Spare effects per slot: room for every type is reserved up front.
  static constexpr std::size_t kMaxSpareEffects = 32;

  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The patch whose values and blocks the voices read; it must outlive the engine (or the
  // next bind) and never replace its blocks.
  void bindPatch(const Patch& patch);

  // ---- Tables, rates and sizes (off the audio thread) ----
  // Empty tables, "Off" effects in both slots, room for the spares.
  void initTables();
  void freeTables();
  // The filter tables and every effect follow the rate; the DC remover is cleared.
  void setSampleRate(float rate);
  float sampleRate() const { return sampleRate_; }
  // Buffers for the parallel effects, made before the lock with room for a block (the size is
  // refused when they cannot be had). Reserved while in series, so a later switch to parallel
  // allocates nothing.
  using ParallelBuffers = std::vector<float>[4];
  // Takes the buffers, which hold room for a block of this size.
  void setBlockSize(int32_t frames, ParallelBuffers& room);
  void clearDcRemover();
  // The host's tempo; the effects follow it. Audio thread too.
  void setTempo(float tempo);
  float tempo() const { return tempo_; }
  float inverseTempo() const { return inverseTempo_; }

  // ---- A block: events at their frames, the voice sum, the DC remover, the effects ----
  // Copies the events handed over for the coming block as a run of their own (also when there
  // are none): the caller's list is its own again at once.
  void queueEvents(const MidiEvent* events, int32_t count);
  // Forgets the lists handed over since the last block, and with carriedToo also what earlier
  // blocks left for later frames.
  void dropQueuedEvents(bool carriedToo);
  // Adds the voices into outputs (cleared, or holding what they should be added to) and hands
  // each event to the sink when the block reaches its frame: the runs merged by frame, an
  // earlier run first on equal frames. What is left for later blocks stays queued.
  void render(float** outputs, int32_t frames, MidiEventSink& sink);
  void removeDc(float** outputs, int32_t frames);
  void runEffects(float** outputs, int32_t frames);
  // removeDc then runEffects, the remover run inside the first effect's pass where it can;
  // then the block goes through guardOutput.
  void removeDcAndRunEffects(float** outputs, int32_t frames);
  // A block holding a sample that is not finite is zeroed, and everything that may carry the
  // value on (the effects, the DC remover, the voices) starts afresh, so that the next notes
  // sound again. True when it found one. Allocates nothing.
  bool guardOutput(float** outputs, int32_t frames);
  // The frame of the block the event being handled belongs to.
  int32_t blockFrame() const { return blockFrame_; }

  // ---- Voices ----
  // Creates the pool on first use (off the audio thread then) or changes its polyphony, 1..32,
  // allocating nothing: a higher one makes the pool want voices (see VoiceGrowth). False when
  // a pool could not be made (the next call tries again).
  bool setPolyphony(int32_t voices);
  const VoicePool* voicePool() const { return voicePool_.get(); }
  void noteOn(uint8_t note, uint8_t velocity);
  void noteOff(uint8_t note);
  // The bend's two data bytes (64, 0 the centre), read through the bend table.
  void setPitchBend(uint8_t msb, uint8_t lsb);
  float pitchBend() const { return pitchBend_; }
  void setPan(uint8_t value);
  void setPolyPressure(uint8_t note, uint8_t value);
  void setChannelPressure(uint8_t value);
  // Pedal down holds released notes; pedal up releases them.
  void setSustain(bool down);
  void allNotesOff();
  void setFilterCutoff(int filter, float value);
  void setFilterResonance(int filter, float value);
  // Every voice back to the pool; after a rate change (off the audio thread) the filters
  // follow the new tables.
  void resetVoices();
  // Every voice into its kill fade; false without a pool.
  bool killAllVoices();
  int soundingVoiceCount() const;

  // ---- Growing the pool (off the audio thread) ----
  // The pool holds the voices of its polyphony; a raised polyphony or a dropped note makes it
  // want more. The owner plans under its lock, makes the voices without it, and adopts them
  // under it again, so the audio thread never waits for an allocation.
  struct VoiceGrowth {
    VoicePool* pool = nullptr;
    int32_t count = 0;
    const FilterTables* tables = nullptr;
    VoicePool::VoiceBatch voices;
  };
  // Voices the pool wants beyond those it has; 0 without a pool. Audio thread too.
  int32_t missingVoices() const { return voicePool_ ? voicePool_->missingVoices() : 0; }
  // Under the lock: false when nothing is missing.
  bool planVoiceGrowth(VoiceGrowth& growth) const;
  // Without the lock.
  static void makeVoices(VoiceGrowth& growth);
  // Under the lock. Voices made for other filter tables (the rate changed meanwhile) are
  // remade for the current ones first.
  void adoptVoices(VoiceGrowth& growth);

  // ---- Oscillator waves ----
  // The wave oscillator i plays (an empty one for none).
  const Multisample& oscillatorWave(int i) const;
  void playNoWave(int i);
  // The wave of a spectrum: on the audio thread the one the wave set built for the bank,
  // else (or when it has none) built here.
  void playSpectrum(int i, const AdditiveBlock* spectrum);
  // A library wave by name: from the wave set; off the audio thread, when the set lacks it,
  // the wave given (fetched from the library), which the set then keeps. On the audio thread a
  // wave the set lacks leaves the oscillator silent and marked missing until swapWaveSet.
  void playLibraryWave(int i, const char* name, const std::shared_ptr<const Multisample>& fetched);
  // True when the wave set misses something a program change asked for.
  bool waveSetStale() const { return waveSetStale_.load(); }
  void setWaveSetStale(bool stale) { waveSetStale_ = stale; }
  const WaveSet& waveSet() const { return waveSet_; }
  // Takes a fresh set (off the audio thread, under the lock): the waves the oscillators hold
  // are retained by it, and an oscillator left silent for lack of a wave plays its name's wave
  // from the fresh set (names: the edit patch's shape names, null for none).
  void swapWaveSet(WaveSet& fresh, const std::array<const char*, kOscillatorCount>& names);

  // ---- Effects ----
  // The slot's effect (0, 1), never null after initTables.
  Effect* effect(int slot) const { return slot == 0 || slot == 1 ? effects_[slot].get() : nullptr; }
  // The slot plays an effect of the type (an id that names no effect: "Off") set up with the
  // values: the slot's own effect when of that type, else a spare, else a new one (off the
  // audio thread); the slot is never left empty. False when the slot kept its old effect
  // (nothing could be made), which then did not take the values.
  bool setEffectType(int slot, int32_t type, const float (&params)[kEffectParameterCount], float mix,
                     bool sync);
  bool hasEffectOfType(int slot, int32_t type) const;
  // Spare effects, one per slot and type the uses name, made and set up as those programs
  // would: off the audio thread and without the lock, so their lines reach full length here.
  using SpareEffects = std::vector<std::unique_ptr<Effect>>[2];
  static void makeSpareEffects(const std::vector<EffectUse>& uses, float sampleRate, float tempo,
                               SpareEffects& made);
  // Under the lock: the spares of types a slot lacks join it; the rest stay in `made`.
  void parkSpareEffects(SpareEffects& made);
  // In series (and the effects reset), or in parallel through buffers of the block size.
  void setSerialEffects(bool serial);
  void setEffectTempoSync(int slot, bool sync);

  // ---- State the parameters and blocks are turned into ----
  EngineSettings& settings() { return settings_; }
  const EngineSettings& settings() const { return settings_; }
  float dcPole() const { return dc_.pole; }

 private:
  void syncVoiceContext();
  void renderVoices(int32_t samples);
  void resizeParallelBuffers();
  // Where the oscillator's wave comes from: a library wave (kept alive by libraryWaves_) or the
  // oscillator's own built from a spectrum; null for none.
  void setOscillatorWave(int i, std::shared_ptr<const Multisample> wave, const Multisample* view);

  EngineSettings settings_;
  VoiceContext voiceContext_;
  std::unique_ptr<VoicePool> voicePool_;
  const Patch* patch_ = nullptr;

  float sampleRate_ = 44100.0f;
  float halfSamplePeriod_ = 0.5f / 44100.0f;
  float tempo_ = 120.0f;
  float inverseTempo_ = 1.0f / 120.0f;
  int32_t voiceControlPeriod_ = 64;
  float voiceControlStep_ = 1.0f / 64.0f;
  float pitchBend_ = 1.0f;
  uint8_t channelPressure_ = 0;
  bool sustainPedal_ = false;
  float panLeft_ = 0.5f;
  float panRight_ = 0.5f;

  // MIDI events waiting for their frame, in runs each in its list's order: first what earlier
  // blocks left for later frames, then the lists handed over since.
  int32_t blockFrame_ = 0;
  std::array<MidiEvent, kMaxQueuedEvents> eventBuffers_[2]{};
  MidiEvent* queuedEvents_ = eventBuffers_[0].data();
  MidiEvent* spareEvents_ = eventBuffers_[1].data();  // where a block leaves the events it kept
  int32_t queuedCount_ = 0;
  int32_t carriedCount_ = 0;  // the first events of the queue, kept by earlier blocks
  std::array<int32_t, kMaxEventRuns + 1> runStarts_{};
  int32_t runCount_ = 0;
  float* outputCursor_[2] = {nullptr, nullptr};
  float denormalOffset_ = 1e-24f;

  // What each oscillator plays, as the voices see it (null for none): a library wave, shared
  // and immutable, or the oscillator's own wave built from an additive spectrum.
  const Multisample* oscillatorWaves_[kOscillatorCount] = {};
  std::shared_ptr<const Multisample> libraryWaves_[kOscillatorCount];
  Multisample userWaves_[kOscillatorCount];
  // The waves a program change may pick on the audio thread. A name it did not find marks the
  // set stale (and its oscillator missing) for the next call off the audio thread to mend.
  WaveSet waveSet_;
  std::atomic<bool> waveSetStale_{false};
  bool waveMissing_[kOscillatorCount] = {};

  std::unique_ptr<Effect> effects_[2];
  // Effects of other types for each slot, at most one per type, never of the slot's own type;
  // the audio thread parks a replaced effect here instead of freeing it.
  std::vector<std::unique_ptr<Effect>> spareEffects_[2];
  std::vector<float> parallelBuffers_[4];
  int32_t blockSize_ = 1024;

  DcRemover dc_;
};

}  // namespace morvo
