#pragma once
// A microtuning scale: the frequency of MIDI note 0 and, per note, an offset in cents from
// it. The block's text (60 characters) is the scale's name. Read from ".tun" files.
//
// Threads: edited and loaded on the GUI thread; the synthesizer builds its note frequencies
// from it under the engine lock. loadTunFile reads the whole file before it changes the
// block, and changes it without a lock: callers that share the block with the audio thread
// load into a temporary and assign it under the engine lock. Locks: none.
#include <memory>

#include "patch/Constants.h"
#include "patch/blocks/StringBlock.h"

namespace morvo {

inline constexpr float kDefaultBaseFrequency = 8.1757989f;  // 440 * 2^-5.75

class TuningScaleBlock : public StringBlock {
 public:
  static constexpr int kNameSize = 60;
  static constexpr int kNotes = 128;

  TuningScaleBlock(const char* displayName, const char* groupName);

  int getSize(int version) const override;
  void save(ChunkWriter& cursor) const override;
  // A stored base of 0 or a non-finite base takes the default; a non-finite cents value takes
  // its equal-tempered default. Data that runs out leaves the block unchanged.
  void load(ChunkReader& cursor, int version) override;
  // The hex text form, not the one-line form of texts.
  void writeText(std::FILE* file) const override;
  bool readText(std::FILE* file, int version, int size) override;
  bool hasHexText() const override { return true; }

  // Reads a ".tun" file. False when it cannot be opened (message 7, scale unchanged), when it
  // is larger than 1 MiB (message 4, scale unchanged: refused from its size, nothing read) or
  // when its integer section does not hold exactly 128 note lines (message 4, equal
  // temperament).
  bool loadTunFile(const char* path);
  // Equal temperament with the default base, named "Equal Temperament".
  void resetToEqualTemperament();

  float getBaseFrequency() const { return baseFrequency_; }
  void setBaseFrequency(float hz) { baseFrequency_ = hz; }
  const float* getCents() const { return cents_.get(); }
  float* getCents() { return cents_.get(); }

 private:
  float baseFrequency_ = kDefaultBaseFrequency;
  std::unique_ptr<float[]> cents_;
};

// out[i] = baseFrequency * 2^(1/12)^(cents[i] * 0.01) for the 128 notes. A result that is not
// finite (hostile cents) becomes 0.
void buildNoteFrequencies(const float* cents, float baseFrequency, float* out);
// out[i] = r^(i/64 - 1), r = 2^(semitones/12): kBendTableSize pitch-bend ratios, 1.0 at index 64.
void buildBendTable(float* out, float semitones);

}  // namespace morvo
