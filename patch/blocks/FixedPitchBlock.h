#pragma once
// Fixed pitches of the six oscillators: per oscillator an enabled flag, a frequency in Hz and
// the MIDI note derived from it (the voice picks the sample zone by that note). Stored form at
// every version: 6 int32 flags, then 6 float frequencies (48 bytes); the notes are not
// stored. Text form: hex.
//
// Threads: edited on the GUI thread (or by a loader), read by the audio thread at note-on
// under the owner's rules. Locks: none.
#include <cstdint>

#include "patch/blocks/PatchBlock.h"

namespace morvo {

class FixedPitchBlock : public PatchBlock {
 public:
  static constexpr int kNumOscillators = 6;
  static constexpr float kMinFrequency = 0.01f;
  static constexpr float kMaxFrequency = 9999.99f;
  static constexpr float kDefaultFrequency = 440.0f;
  static constexpr int32_t kDefaultNote = 69;

  FixedPitchBlock(const char* displayName, const char* groupName);

  int getSize(int version) const override;
  void save(ChunkWriter& cursor) const override;
  // Takes the flags and frequencies as stored (a non-finite frequency becomes 440 Hz) and
  // derives each note from its frequency clamped as setFrequency clamps it. Unchanged when
  // the data runs out.
  void load(ChunkReader& cursor, int version) override;

  // Clamps hz to 0.01..9999.99 (NaN gives 440), stores it and derives the note: the MIDI
  // note at or below the frequency, reached from slightly below for exact A frequencies
  // (440 Hz gives 68).
  void setFrequency(int oscillator, float hz);

  // Oscillators outside 0..5 read as defaults and are ignored when set.
  int32_t getEnabled(int oscillator) const;
  bool isEnabled(int oscillator) const { return getEnabled(oscillator) != 0; }
  void setEnabled(int oscillator, int32_t enabled);
  float getFrequency(int oscillator) const;
  int32_t getNote(int oscillator) const;

 private:
  static bool valid(int oscillator) { return oscillator >= 0 && oscillator < kNumOscillators; }

  int32_t enabled_[kNumOscillators] = {};
  float frequency_[kNumOscillators];
  int32_t note_[kNumOscillators];
};

}  // namespace morvo
