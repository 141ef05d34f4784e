/*
 * Holds six oscillators' enabled flags, frequencies and derived notes. setFrequency and load are
 * the only writers of a frequency, and each recomputes the note beside it, so the two cannot drift
 * apart. Out-of-range oscillator indices read as defaults and are ignored on write.
 */
#include "patch/blocks/FixedPitchBlock.h"

#include <cmath>

namespace morvo {

namespace {

float clampFrequency(float hz) {
  // NaN fails both comparisons below, so it must be caught first or it would pass through
  // unchanged.
  if (std::isnan(hz)) return FixedPitchBlock::kDefaultFrequency;
  if (hz < FixedPitchBlock::kMinFrequency) return FixedPitchBlock::kMinFrequency;
  if (hz > FixedPitchBlock::kMaxFrequency) return FixedPitchBlock::kMaxFrequency;
  return hz;
}

// Note 9 is A at 13.75 Hz. The two factors are single precision, the rest double; the
// clamped frequency keeps the result well inside int32 (-116 .. 123).
int32_t noteForFrequency(float hz) {
  const float k1 = 1.0f / 13.75f;
  const float k2 = static_cast<float>(12.0 / std::log(2.0));
  const double note =
      std::log(static_cast<double>(hz) * static_cast<double>(k1)) * static_cast<double>(k2) + 9.0;
  // The cast truncates toward zero: 1000 Hz gives about 83.2, stored as 83.
  return static_cast<int32_t>(note);
}

}  // namespace

FixedPitchBlock::FixedPitchBlock(const char* displayName, const char* groupName)
    : PatchBlock(displayName, groupName) {
  for (int i = 0; i < kNumOscillators; ++i) {
    // enabled_ is zero-initialized in its declaration, so every oscillator starts disabled at 440
    // Hz with note 69.
    frequency_[i] = kDefaultFrequency;
    note_[i] = kDefaultNote;
  }
}

int FixedPitchBlock::getSize(int) const { return kNumOscillators * 8; }

void FixedPitchBlock::save(ChunkWriter& cursor) const {
  putFloats(cursor, enabled_, kNumOscillators);
  putFloats(cursor, frequency_, kNumOscillators);
}

void FixedPitchBlock::load(ChunkReader& cursor, int) {
  int32_t enabled[kNumOscillators];
  float frequency[kNumOscillators];
  getFloats(cursor, enabled, kNumOscillators);
  // Reading into locals first leaves the block unchanged when this last read fails.
  if (!getFloats(cursor, frequency, kNumOscillators)) return;
  for (int i = 0; i < kNumOscillators; ++i) {
    enabled_[i] = enabled[i];
    // A finite frequency outside the range is kept as stored; only the note uses the clamped
    // value, so 20000 Hz keeps that frequency but gets the note of 9999.99 Hz.
    frequency_[i] = std::isfinite(frequency[i]) ? frequency[i] : kDefaultFrequency;
    // The note follows the frequency, or a switched patch would keep the previous one's.
    note_[i] = noteForFrequency(clampFrequency(frequency_[i]));
  }
}

void FixedPitchBlock::setFrequency(int oscillator, float hz) {
  if (!valid(oscillator)) return;
  frequency_[oscillator] = clampFrequency(hz);
  note_[oscillator] = noteForFrequency(frequency_[oscillator]);
}

int32_t FixedPitchBlock::getEnabled(int oscillator) const {
  return valid(oscillator) ? enabled_[oscillator] : 0;
}

void FixedPitchBlock::setEnabled(int oscillator, int32_t enabled) {
  if (valid(oscillator)) enabled_[oscillator] = enabled;
}

float FixedPitchBlock::getFrequency(int oscillator) const {
  return valid(oscillator) ? frequency_[oscillator] : kDefaultFrequency;
}

int32_t FixedPitchBlock::getNote(int oscillator) const {
  return valid(oscillator) ? note_[oscillator] : kDefaultNote;
}

}  // namespace morvo
