#pragma once
// The static description of the 208 automatable parameters: names for the host, the
// editor and the text forms, the display function, the default and editor range, and the
// apply callback that turns a value into engine state.
//
// The apply callbacks are members of the synthesizer object, which lives in a layer above
// this one; the table names them by id (`ApplyCallback`) and the synthesizer maps each id to
// its member.
//
// Threads: the table is read from every thread without a lock. Only `midiController` changes
// after start-up (MIDI learn, the stored controller map); read and write it through
// getParameterController / setParameterController, which make the byte access atomic.
#include <array>
#include <cstdint>

#include "patch/Constants.h"
#include "patch/ParameterDisplay.h"

namespace morvo {

// Apply callback slots, one per synthesizer member. Families whose members differ only by
// matrix column or route have one slot per column.
enum class ApplyCallback : uint8_t {
  Voices,       // applyVoices
  MainLevel,    // applyMainLevel
  Coarse,       // applyCoarse
  Fine,         // applyFine
  Lfo,          // applyLfo
  PhaseEnvMod,  // applyPhaseEnvMod
  Fm1,          // applyFm, source column 0 (oscillator 1)
  Fm2,
  Fm3,
  Fm4,
  Fm5,
  Fm6,
  FmRing1,           // applyFm, source column 6 (AM product 1)
  FmRing2,           // applyFm, source column 7 (AM product 2)
  PitchMod,          // applyPitchMod
  OscOutputFilter1,  // applyOscOutput into filter 1
  OscOutputFilter2,  // applyOscOutput into filter 2
  OscOutputRaw,      // applyOscOutput, raw
  GlideTime,         // applyGlideTime
  GlideToggle,       // applyGlideToggle
  AmOutputFilter1,   // applyAmOutput into filter 1
  AmOutputFilter2,   // applyAmOutput into filter 2
  AmOutputRaw,       // applyAmOutput, raw
  Cutoff,            // applyCutoff
  Resonance,         // applyResonance
  Store,             // applyStore
  SeqNote,           // applySeqNote
  SeqVelocity,       // applySeqVelocity
  SeqLength,         // applySeqLength
  SeqSteps,          // applySeqSteps
  SeqSpeed,          // applySeqSpeed
  EffectParam1,      // applyEffectParam on effect 1
  EffectParam2,      // applyEffectParam on effect 2
  EffectMix,         // applyEffectMix
  EffectSerial,      // applyEffectSerial
  EffectBypass,      // applyEffectBypass
  SeqRandom,         // applySeqRandom
  DcRemove,          // applyDcRemove
  EffectTempoSync,   // applyEffectTempoSync
  FmScaling,         // applyFmScaling
  BendRange,         // applyBendRange
  VibratoDepth,      // applyVibratoDepth
  RandomPitch,       // applyRandomPitch
  UserSlider,        // applyUserSlider
};
inline constexpr int kNumApplyCallbacks = static_cast<int>(ApplyCallback::UserSlider) + 1;

inline constexpr uint8_t kNoController = 255;

struct ParameterInfo {
  uint8_t midiController;  // 0..127, kNoController for none; see getParameterController
  const char* const longName;
  const char* const groupName;
  const char* const shortName;  // unique; the stable key for hosts, text files and skins
  const char* const unitLabel;
  const ApplyCallback applyCallback;
  const DisplayFunction displayFunction;
  const int32_t subIndex;  // member of the family, passed to the apply callback
  const bool userAssignable;
  const float defaultValue;
  const float minValue;
  const float maxValue;
  const float stepSize;
};

// Indexed by parameter number; callers check the index against 0..207 themselves.
extern constinit std::array<ParameterInfo, kNumParameters> ParameterTable;

// Index of the parameter with this short name (exact, case-sensitive), or -1.
int findParameterByShortName(const char* shortName);

uint8_t getParameterController(int index);
void setParameterController(int index, uint8_t controller);

}  // namespace morvo
