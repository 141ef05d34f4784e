#pragma once
// The working values from which the engine plays a patch: parameter-derived values, tables
// rendered from curve blocks and the note frequencies of the tuning in force. One group per
// synthesizer instance (it is a member of the synthesizer object).
//
// Threads: written only under the engine lock (parameter apply callbacks, block-change
// callbacks, and the voices for lastNote); read by the voices and the audio call inside the
// audio block, under the same lock. initEngineTables / freeEngineTables allocate and free,
// so they never run on the audio path; a curve table is allocated on its block's first
// announcement, and the waveshaper make/drop calls reuse reserved memory.

#include <array>
#include <cstdint>
#include <memory>

#include "patch/Constants.h"
#include "patch/Ids.h"

namespace morvo {

inline constexpr int kAmProductCount = 2;
inline constexpr int kFmSourceCount = 8;
inline constexpr int kSequencerSteps = 16;
inline constexpr int kCurveTableSize = 128;
inline constexpr int kWaveshaperTableSize = 256;
inline constexpr int kSemitoneRatioCount = 128;

namespace detail {
// 2^(r/12) for r = 0..11, to double precision.
inline constexpr double kSemitoneSteps[12] = {
    1.0,
    1.0594630943592953,
    1.122462048309373,
    1.189207115002721,
    1.2599210498948732,
    1.3348398541700344,
    1.4142135623730951,
    1.4983070768766815,
    1.5874010519681994,
    1.681792830507429,
    1.7817974362806785,
    1.8877486253633868,
};
constexpr std::array<float, kSemitoneRatioCount> makeSemitoneRatios() {
  std::array<float, kSemitoneRatioCount> t{};
  for (int i = 0; i < kSemitoneRatioCount; ++i) {
    const int n = i - 24;
    const int octave = (n >= 0 ? n : n - 11) / 12;  // floor division
    double r = kSemitoneSteps[n - 12 * octave];
    for (int k = 0; k < octave; ++k) r *= 2.0;
    for (int k = 0; k > octave; --k) r *= 0.5;
    t[i] = static_cast<float>(r);
  }
  return t;
}
}  // namespace detail

// Entry i = 2^((i - 24)/12): entry 24 = 1, 0 = 0.25, 36 = 2; exact to float precision.
inline constexpr std::array<float, kSemitoneRatioCount> semitoneRatioTable = detail::makeSemitoneRatios();

struct EngineSettings {
  // ---- derived from parameters ----
  float masterGain = 1.0f;
  int32_t coarseIndex[kOscillatorCount] = {48, 48, 48, 48, 48, 48};  // 48: no transposition
  float fineRatio[kOscillatorCount] = {1, 1, 1, 1, 1, 1};
  float lfoFactor[kOscillatorCount] = {1, 1, 1, 1, 1, 1};
  float phaseModAmount[kOscillatorCount] = {};
  bool randomPhase[kOscillatorCount] = {};
  // Row: the modulated oscillator; columns 0..5 oscillators 1..6, 6 and 7 the AM products.
  float fmAmount[kOscillatorCount][kFmSourceCount] = {};
  bool fmLinear = false;
  float pitchModRatio[kOscillatorCount] = {1, 1, 1, 1, 1, 1};
  float randomPitchUp[kOscillatorCount] = {1, 1, 1, 1, 1, 1};
  float randomPitchDown[kOscillatorCount] = {1, 1, 1, 1, 1, 1};
  float oscToFilter1[kOscillatorCount] = {};
  float oscToFilter2[kOscillatorCount] = {};
  float oscToRaw[kOscillatorCount] = {};
  float amToFilter1[kAmProductCount] = {};
  float amToFilter2[kAmProductCount] = {};
  float amToRaw[kAmProductCount] = {};
  int32_t glideSamples[kOscillatorCount] = {};
  float glideStep[kOscillatorCount] = {};
  bool glideEnabled = false;
  uint8_t lastNote = 255;  // 255: none
  int32_t seqTranspose[kSequencerSteps] = {};
  int32_t seqVelocityOffset[kSequencerSteps] = {};
  int32_t seqStepLength[kSequencerSteps] = {};
  int32_t seqStepCount = 0;
  int32_t seqStepSamples = 0;
  bool seqRandom = false;
  bool serialEffects = true;
  bool bypassEffects = false;
  bool dcRemove = false;
  bool effectSync[2] = {};
  float vibratoDepth = 0.0f;
  // Pitch-bend ratios, read between entries by the whole 14-bit bend value.
  std::array<float, kBendTableSize> bendTable{};

  // ---- rendered from blocks ----
  // One 128-point table per scaling-curve block, by block number, or none.
  std::array<std::unique_ptr<float[]>, kNumBlocks> curveTables;
  // Each oscillator's waveshaper transfer curve; none while its curve is disabled.
  std::array<std::unique_ptr<float[]>, kOscillatorCount> waveshaperTables;
  // A disabled curve's memory, kept for its next use: a program change on the audio thread
  // turns waveshapers on and off without allocating or freeing.
  std::array<std::unique_ptr<float[]>, kOscillatorCount> spareWaveshaperTables;
  // Frequency in Hz of each MIDI note under the tuning in force.
  std::array<float, 128> noteFrequencies{};

  EngineSettings();

  // Empties every curve and waveshaper table (reserving the waveshapers' memory), masterGain 1, serial
  // effects on, no last note; bends flat and notes in equal temperament until the patch's values are applied.
  void initEngineTables();
  void freeEngineTables();

  // The table of a curve block, or null when the block has none (or for no block).
  const float* curveTable(BlockId block) const;
  // The block's table, allocated on first use; null for no block or when memory runs out.
  float* makeCurveTable(BlockId block);

  const float* waveshaperTable(int oscillator) const;
  // The oscillator's table, taken from its reserved memory when there is some; null out of
  // range or when memory runs out. Dropping keeps the memory for the next make.
  float* makeWaveshaperTable(int oscillator);
  void dropWaveshaperTable(int oscillator);
};

}  // namespace morvo
