#pragma once
// All voices of one synthesizer, moved between three lists by relinking: free (ready for a
// note), sounding (rendered, fading ones included) and held (mono mode: voices set aside
// while their key is still down). Decides which voice to steal at the polyphony limit and
// plays the mono (legato) mode, where releasing a key falls back to a note still held.
//
// The pool holds the voices its polyphony asks for, not all 128 (a voice is some 60 kB):
// a higher polyphony, or a note that finds few voices free, makes it want more, which are
// made off the audio thread (makeVoices) and taken in under the lock (adoptVoices). Until
// then it plays with what it has.
//
// Threads: every operation runs under the synthesizer's engine lock (the audio thread, or
// the thread applying a parameter); the pool takes no lock of its own. Construction,
// destruction, `makeVoices` and `prepareFilters` allocate and belong off the audio path;
// nothing else allocates.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/voice/Voice.h"

namespace morvo {

class VoicePool {
 public:
  static constexpr int32_t kMaxVoices = 128;
  static constexpr int32_t kMaxPolyphony = 32;
  // Voices beyond those a polyphony needs; the step a pool grows by when a note finds no more
  // free than a chord of the polyphony and kLowVoices more, so the next chord still fits while
  // the voices are made.
  static constexpr int32_t kSpareVoices = 8;
  static constexpr int32_t kGrowthStep = 16;
  static constexpr int32_t kLowVoices = 4;

  // The voices a polyphony asks for: every voice struck again at once (the old ones fade out
  // while the new ones start) and kSpareVoices more, at most kMaxVoices.
  static int32_t voicesFor(int32_t polyphony);

  // Creates the voices the polyphony asks for, at most maxVoices (itself at most 128),
  // stopping at the first that cannot be allocated; each voice makes its filters for the
  // context's filter tables. The pool never grows beyond maxVoices.
  VoicePool(const VoiceContext& context, int32_t polyphony, int32_t maxVoices = kMaxVoices);
  ~VoicePool();
  VoicePool(const VoicePool&) = delete;
  VoicePool& operator=(const VoicePool&) = delete;

  int32_t getVoiceCount() const { return voiceCount; }
  int32_t getPolyphony() const { return polyphony; }
  // 1 is mono (legato) mode; values are kept within 1..32. A higher polyphony makes the pool
  // want the voices it asks for; none are made here, and none are ever given back.
  void setPolyphony(int32_t n);

  // Voices the pool wants beyond those it has.
  int32_t missingVoices() const { return wanted > voiceCount ? wanted - voiceCount : 0; }
  using VoiceBatch = std::vector<std::unique_ptr<Voice>>;
  // Adds n new voices for this pool to `made`, their filters made for the tables. Allocates:
  // off the audio thread. Reads and writes nothing of the pool, so it needs no lock.
  void makeVoices(int32_t n, const FilterTables* tables, VoiceBatch& made);
  // Takes voices of `made` in at the end of the free list, as many as the pool wants (two
  // threads growing it at once take in no more than that); what it did not take stays in
  // `made`. Allocation-free.
  void adoptVoices(VoiceBatch& made);

  // Remakes every voice's filters for new filter tables (after a sample-rate change).
  bool prepareFilters(const FilterTables& tables);

  // The started voice, or none when the free list is empty (the note is dropped).
  Voice* noteOn(uint8_t note, uint8_t velocity);
  void noteOff(uint8_t note);
  // Releases every voice held by the pedal, each once (the caller lifts the pedal first).
  void releaseSustained();
  void allNotesOff();
  void killAll();
  void setPitchBend(float ratio);
  void setChannelAftertouch(uint8_t pressure);
  void setPolyAftertouch(uint8_t note, uint8_t pressure);
  void setFilterCutoff(int filter, float value);
  void setFilterResonance(int filter, float value);

  // Takes a finished voice out of its list and puts it where it was bound; gives the voice
  // that followed it, so a walk over the list can go on.
  Voice* returnVoice(Voice* voice);
  // Every voice back to the free list at once, cleared.
  void reset();
  Voice* chooseVoiceToSteal(bool protectLowest);

  // One sample of every sounding voice, summed; finished voices are returned on the way.
  void renderSample(float& left, float& right);
  // n samples (at most VoiceRunBuffers::kMaxRun) into left and right, as many renderSample
  // calls would give them: each voice renders a run at a time into the sums in list order,
  // and a sample at which a sequencer starts a note goes through renderSample.
  void render(float* left, float* right, int32_t n);

  const VoiceList& getFreeList() const { return freeList; }
  const VoiceList& getSoundingList() const { return soundingList; }
  const VoiceList& getHeldList() const { return heldList; }

 private:
  void unlink(Voice* v);
  void pushHead(VoiceList& list, Voice* v);
  void deleteList(VoiceList& list);
  int32_t liveVoiceCount() const;

  const VoiceContext* context;
  int32_t polyphony;
  int32_t maxVoices;
  int32_t wanted = 0;
  VoiceList freeList;
  VoiceList soundingList;
  VoiceList heldList;
  int32_t voiceCount = 0;
  // No note since the last reset: every voice is free and cleared already.
  bool clean = false;
  struct Finished {
    int32_t samples;  // rendered before it finished
    Voice* voice;
  };
  Finished finishedVoices[kMaxVoices] = {};
  VoiceRunBuffers runBuffers;
  // Voices whose filters run side by side: enough for two full vectors of eight of one type.
  static constexpr int kFilterBatch = kMaxFilterLanes;
  VoiceFilterStage filterStages[kFilterBatch];
  // Envelope rows the voices' moving envelopes step ahead into, side by side, before the
  // voices render; voices beyond the room step their own.
  static constexpr int kAheadRows = 128;
  float aheadArena[kAheadRows][VoiceRunBuffers::kMaxRun];
  EnvelopePlayer* aheadPlayers[kAheadRows] = {};
  float* aheadOut[kAheadRows] = {};
  Voice* aheadOwner[kAheadRows] = {};
  int8_t aheadSlot[kAheadRows] = {};
  int32_t aheadStop[kAheadRows] = {};
};

}  // namespace morvo
