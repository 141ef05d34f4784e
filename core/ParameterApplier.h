#pragma once
// The parameter application: each of the 208 parameters has an apply callback that turns a new
// normalised value into the engine's working values (the EngineSettings the voices and the
// audio call read, the voice pool, the two effects) and returns the value the patch keeps.
// MyVsti::setParameter runs them through apply and stores what they return.
//
// The ratios and tables a callback builds are kept with their inputs (the derived cache): a
// program change applies every value again, mostly the same ones, and each costs powers. A
// kept result is used only while the engine still holds exactly it.
//
// Values from hosts and files may lie outside 0..1 or be NaN. A value is kept as its formula
// gives it, but every number derived from it that indexes a table or counts samples is clamped
// first, so no value reaches undefined conversion or a read outside a table.
//
// Threads: apply, onTempoChanged and the callbacks run with the engine lock held, on the
// thread that set the parameter (the audio thread for MIDI controllers and tempo changes);
// they allocate nothing except the voice pool's first creation (never on the audio thread: the
// constructor's first application creates it). The default gain is atomic: any thread, no
// lock.
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/Engine.h"
#include "engine/EngineSettings.h"
#include "patch/Ids.h"

namespace morvo {

class Patch;

class ParameterApplier {
 public:
  // Where a user control sends its targets: each through the synthesizer's whole parameter
  // change (its callback, the patch, the editor), with the engine lock held.
  class Targets {
   public:
    virtual ~Targets() = default;
    virtual void setParameter(ParamId id, float value) = 0;
  };

  // The engine the values drive and the patch whose masks, assignments and stored values the
  // callbacks read; both outlive the applier.
  ParameterApplier(Engine& engine, const Patch& patch, Targets& targets);

  // Runs the parameter's apply callback with its sub-index; the value to keep.
  float apply(ParamId id, float value);
  // The host's tempo changed: the sequencer's step length follows the patch's Speed.
  void onTempoChanged();

  // A factor of the main level: the settings' "DefaultGain", and zero while a program switch
  // runs (the output falls silent, incoming event lists are dropped). Any thread; no lock.
  float defaultGain() const { return defaultGain_.load(); }
  void setDefaultGain(float gain) { defaultGain_ = gain; }

  // ---- The apply callbacks: (sub-index, value) -> the value the patch keeps ----
  float applyVoices(int32_t sub, float value);
  float applyMainLevel(int32_t sub, float value);
  float applyCoarse(int32_t sub, float value);
  float applyFine(int32_t sub, float value);
  float applyLfo(int32_t sub, float value);
  float applyPhaseEnvMod(int32_t sub, float value);
  float applyFm(int32_t source, int32_t sub, float value);
  float applyFmScaling(int32_t sub, float value);
  float applyPitchMod(int32_t sub, float value);
  float applyRandomPitch(int32_t sub, float value);
  float applyOscOutput(int32_t route, int32_t sub, float value);
  float applyGlideTime(int32_t sub, float value);
  float applyGlideToggle(int32_t sub, float value);
  float applyAmOutput(int32_t route, int32_t sub, float value);
  float applyCutoff(int32_t sub, float value);
  float applyResonance(int32_t sub, float value);
  float applyStore(int32_t sub, float value);
  float applySeqNote(int32_t sub, float value);
  float applySeqVelocity(int32_t sub, float value);
  float applySeqLength(int32_t sub, float value);
  float applySeqSteps(int32_t sub, float value);
  float applySeqSpeed(int32_t sub, float value);
  float applySeqRandom(int32_t sub, float value);
  float applyEffectParam(int32_t effect, int32_t sub, float value);
  float applyEffectMix(int32_t sub, float value);
  float applyEffectSerial(int32_t sub, float value);
  float applyEffectBypass(int32_t sub, float value);
  float applyDcRemove(int32_t sub, float value);
  float applyEffectTempoSync(int32_t sub, float value);
  float applyBendRange(int32_t sub, float value);
  float applyVibratoDepth(int32_t sub, float value);
  float applyUserSlider(int32_t sub, float value);

 private:
  // The FM matrix cell of the parameter: through the curve unless linear, 0 when masked.
  float fmCell(ParamId parameter, float value) const;

  Engine& engine_;
  const Patch& patch_;
  Targets& targets_;
  std::atomic<float> defaultGain_{1.0f};
  // The inputs and results of the last ratios and tables built.
  struct DerivedCache {
    int32_t bendSemitones = -1;
    std::array<float, kBendTableSize> bendTable{};
    uint32_t fineValue[kOscillatorCount] = {};
    float fineRatio[kOscillatorCount] = {};
    bool fineValid[kOscillatorCount] = {};
    uint32_t randomPitchValue[kOscillatorCount] = {};
    float randomPitchUp[kOscillatorCount] = {};
    bool randomPitchValid[kOscillatorCount] = {};
  };
  DerivedCache derived_;
};

}  // namespace morvo
