#pragma once
// An additive spectrum of 64 harmonics (amplitude and start phase each). It renders single
// cycles for the editor, builds band-limited multisamples for the oscillators (one table per
// non-zero harmonic, keys mapped to the richest table below Nyquist), and is filled by the
// analysis of one cycle of a sample.
//
// Threads: edited on the GUI thread. buildMultisample allocates: run it off the audio path
// and swap the result in under the engine lock. Locks: none.
#include <array>
#include <cstdint>

#include "patch/Multisample.h"
#include "patch/blocks/PatchBlock.h"

namespace morvo {

class AdditiveBlock : public PatchBlock {
 public:
  static constexpr int kHarmonics = 64;
  static constexpr int kTableFrames = 4096;

  AdditiveBlock(const char* displayName, const char* groupName);

  // 512 bytes from version 11 on, the old 16-entry form (192 bytes) before.
  int getSize(int version) const override;
  void save(ChunkWriter& cursor) const override;
  // Non-finite values load as 0; data that runs out leaves the block unchanged.
  void load(ChunkReader& cursor, int version) override;
  // What a save of other and a load at the current version would do, without the stored form.
  void copyLoaded(const AdditiveBlock& other);

  // Out-of-range harmonics are ignored.
  void setAmplitude(int h, float value);
  void setPhase(int h, float value);
  float* getAmplitudes() { return amplitudes_.data(); }
  const float* getAmplitudes() const { return amplitudes_.data(); }
  float* getPhases() { return phases_.data(); }
  const float* getPhases() const { return phases_.data(); }

  // Adds amplitude[h] * sin(2 pi phase[h] - i (h + 1) step) to buffer[0..n-1]; a step of 0
  // stands for 2 pi / n.
  void addPartial(float* buffer, int n, int h, float step) const;
  // One peak-normalised cycle of the first `harmonics` harmonics in n floats.
  void renderCycle(float* buffer, int n, int harmonics = kHarmonics) const;
  // Rebuilds ms from the spectrum; an all-zero spectrum leaves it without zones.
  void buildMultisample(Multisample& ms) const;
  // A 64-bit hash (FNV-1a) of exactly what buildMultisample reads: the position, amplitude and
  // phase bits of each non-zero harmonic. Equal fingerprints build equal multisamples.
  // Allocates nothing.
  uint64_t fingerprint() const;
  // Replaces the spectrum by the analysis of `length` samples taken as one cycle. Fewer than
  // 2 samples leave the spectrum unchanged.
  void analyzeSample(const int16_t* samples, int length);

 private:
  std::array<float, kHarmonics> amplitudes_{};
  std::array<float, kHarmonics> phases_{};
};

// For each MIDI key, how many harmonics stay below 22050 Hz (at most 64).
const std::array<uint8_t, 128>& harmonicsPerKey();

// destination[i] = source[i] / max |source|, or all 0 for a silent source. The two may be the
// same array.
void normalizePeak(const float* source, float* destination, int n);

}  // namespace morvo
