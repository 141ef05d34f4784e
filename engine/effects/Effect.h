#pragma once
// Stereo effect slots: the `Effect` base shared by every effect type, the type table
// the menus read, the factory, tempo sync and the series/parallel runner.
//
// Adding an effect type:
//  1. Write its class, derived from `Effect`: a constructor taking the sample rate that sets
//     the defaults, `process`, and as it needs `applyParameter`, `reset`, `setSampleRate`,
//     `syncedParameters` and `isBipolar`. It names no id, menu name or labels.
//  2. Add its row to `effectTypeTable` in engine/effects/EffectTypes.cpp, at its place in the
//     menu: {id, menu name, label group, &makeEffect<TheClass>}, and raise kEffectTypeCount
//     below. The id is what patches store: a new one, never one used before.
//  3. If no label group fits its knobs, add one to `EffectLabelGroup` below and its six texts
//     to kLabels in Effect.cpp, and raise kEffectLabelGroupCount.
//  4. Give it a row in kTypes of tests/engine/EffectsBehaviourTest.cpp.
// The menus, `createEffect`, `Effect::typeId`, `Effect::name` and `Effect::parameterLabel` all
// read the row; the compiler checks that ids, names and makers are not repeated. An id with
// no row gives the "Off" effect, so a slot is never empty.
//
// Threads: every operation of an effect runs under the engine lock (audio call,
// parameter and block callbacks) or before the object is shared. Effects take no
// lock of their own. The text operations only read, but callers off the audio
// thread must still hold the engine lock, since the slot may be replaced meanwhile.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/dsp/DelayLine.h"  // kDenormalOffset

namespace morvo {

// The tests' per-frame forms of the effects' block loops (tests/engine/EffectFrameForms.h): a
// friend of every effect type whose block loop they check.
struct EffectFrameForms;

inline constexpr int kEffectParameterCount = 6;
inline constexpr int kEffectTypeCount = 19;  // 18 effects and "Off"
inline constexpr int kSyncBeatCount = 26;
inline constexpr int kEffectLabelGroupCount = 14;
// A buffer of this size holds every parameter display text.
inline constexpr std::size_t kEffectDisplaySize = 16;
// Longest synced delay line: 8 beats at 30 beats per minute.
inline constexpr float kMaxSyncedDelaySeconds = 16.0f;

// Label groups, one per effect family; each holds six texts ("" past the family's parameters).
// A type's row in effectTypeTable names its group.
enum EffectLabelGroup : int {
  kNoLabels = -1,  // every label ""
  kLabelsDelay = 0,
  kLabelsAutoPan,
  kLabelsCrazyComb,
  kLabelsRotary,
  kLabelsChorus,
  kLabelsRichChorus,
  kLabelsEnsemble,
  kLabelsRichEnsemble,
  kLabelsPhaser,
  kLabelsReverb,
  kLabelsEightTaps,
  kLabelsEq,
  kLabelsRingModulator,
  kLabelsOverdrive,
};
// "" for a group or index out of range.
const char* effectParameterLabel(int group, int index);

class Effect;
using EffectMaker = std::unique_ptr<Effect> (*)(float sampleRate);

// One row per effect type; the only place its id, name and labels are written.
struct EffectTypeInfo {
  int32_t id;        // what patches, chunks and .rfx files store
  const char* name;  // the menu's text and Effect::name
  int labels;        // the EffectLabelGroup of its knobs
  EffectMaker make;  // null only in the end row
};
// Menu order, ending with {-1, "", kNoLabels, nullptr}.
extern const EffectTypeInfo effectTypeTable[kEffectTypeCount + 1];

// Position of typeId in effectTypeTable, -1 when it is not there.
int effectMenuIndex(int32_t typeId);

struct SyncBeat {
  float beats;
  const char* label;  // four characters, right-aligned
};
extern const SyncBeat syncBeatTable[kSyncBeatCount];

// The display forms, written bounded into text (size bytes, always terminated).
void displayEffectPercent(float value, char* text, std::size_t size);  // "%03d" of trunc(v*100)
void displayEffectBipolar(float value, char* text, std::size_t size);  // "%+02d" of trunc(v*198)-99

// The synthesizer's DC remover, a first-order high-pass per side run before the effects:
// y = x - x1 + pole y1, plus 1e-24 on the left and minus 1e-24 on the right.
struct DcRemover {
  float pole = 0.99f;
  float x1[2] = {0.0f, 0.0f};  // previous inputs, left and right
  float y1[2] = {0.0f, 0.0f};  // previous outputs
  // One block in place, frame by frame.
  void run(float* left, float* right, int32_t frames);
  // One frame's step of run on each side, for loops that run the remover inside their own pass
  // (with the state copied into a local remover, so that it stays in registers).
  float stepLeft(float x) {
    const float y = x - x1[0] + pole * y1[0] + 1e-24f;
    x1[0] = x;
    y1[0] = y;
    return y;
  }
  float stepRight(float x) {
    const float y = x - x1[1] + pole * y1[1] - 1e-24f;
    x1[1] = x;
    y1[1] = y;
    return y;
  }
};

class Effect {
 public:
  virtual ~Effect() = default;
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  // From the type's row in effectTypeTable.
  int32_t typeId() const { return typeRow->id; }
  const char* name() const { return typeRow->name; }

  // Limits value to 0..1 (NaN counts as 0), keeps it in params[index] and derives the
  // type's internal values through applyParameter. Returns the value the patch keeps:
  // the limited value, or its quantised form for a synced parameter in synced mode.
  // An index outside 0..5 changes nothing and gives 0.
  float setParameter(int index, float value);

  // The text of index in the row's label group; "" out of range.
  const char* parameterLabel(int index) const;
  // Beat label for a synced parameter in synced mode, the bipolar form when
  // isBipolar(index), else the percent form. Always terminated within size bytes.
  virtual void parameterDisplay(int index, char* text, std::size_t size) const;

  // For each frame, reads inL[i] and inR[i] before writing outL[i] and outR[i], so
  // the outputs may be the inputs.
  virtual void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) = 0;
  // dc.run over left and right, then process in place: the same bytes, in one pass over the
  // block where the type has one (the remover's serial chain then overlaps the effect's).
  virtual void processAfterDc(DcRemover& dc, float* left, float* right, int32_t frames);
  virtual void reset();
  // Stores the rate and re-applies all six parameters.
  virtual void setSampleRate(float rate, float inverseRate);
  // Ignores a tempo that is not finite and positive. Re-applies the synced
  // parameters only while synced: in free mode a tempo change must not empty lines.
  void setTempo(float newTempo, float newInverseTempo);
  // Does nothing when on equals the current flag; otherwise stores it, takes the
  // tempo (when valid) and re-applies the synced parameters from params[].
  void setTempoSync(bool on, float newTempo, float newInverseTempo);
  virtual bool isBipolar(int index) const;

  float parameter(int index) const;
  bool isTempoSynced() const { return tempoSync; }
  float getSampleRate() const { return sampleRate; }
  float getTempo() const { return tempo; }

  // Written directly by the synthesizer from the mix parameter.
  float wetMix = 0.0f;
  // True while nothing was processed since the setup's last reset: a reset would change
  // nothing (a reset only clears state and a parameter only sets coefficients or empties
  // lines, so the two commute), and a program change, which resets several times over,
  // skips it. Set by the setup that resets, cleared by the engine before it processes.
  bool atRest = false;

 protected:
  Effect(float rate);

  // Derives the type's internal values from v (already limited to 0..1 and stored in
  // params[index]); returns the value to keep. The base keeps v.
  virtual float applyParameter(int index, float v);
  // Bit i set when parameter i follows the tempo in synced mode.
  virtual uint32_t syncedParameters() const { return 0; }

  bool isSynced(int index) const;
  struct SyncedValue {
    float beats;  // note length from syncBeatTable
    float kept;   // s * 0.04, the value the patch keeps
  };
  // s = trunc(v*25 + 0.01), limited to 0..25.
  static int syncIndex(float v);
  static SyncedValue syncedValue(float v);
  // trunc(sampleRate * (beats * inverseTempo) * 60), limited to 2..16 s of samples.
  int32_t syncedDelaySamples(float beats) const;
  // Oscillator coefficient for f = 30 * beats / tempo Hz.
  float syncedRateCoefficient(float beats) const;
  // Runs applyParameter again for every synced parameter; the kept values are dropped.
  void reapplySyncedParameters();
  void reapplyAllParameters();
  void flipDenormalOffset() { denormalOffset = -denormalOffset; }

  float params[kEffectParameterCount] = {};
  float sampleRate;
  float inverseSampleRate;
  float tempo = 0.0f;
  float inverseTempo = 0.0f;
  bool tempoSync = false;
  float denormalOffset = kDenormalOffset;

 private:
  friend std::unique_ptr<Effect> createEffect(int32_t typeId, float sampleRate);
  // Set by createEffect; an effect built directly (the tests' block-loop checks) and the
  // factory's fallback keep the "Off" row.
  const EffectTypeInfo* typeRow = &effectTypeTable[0];
};

// "Off": passes its input through.
class NullEffect final : public Effect {
 public:
  explicit NullEffect(float rate) : Effect(rate) {}
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override;
};

// The maker of a row: a new T, null when memory runs out.
template <class T>
std::unique_ptr<Effect> makeEffect(float sampleRate) {
  return std::unique_ptr<Effect>(new (std::nothrow) T(sampleRate));
}

// A ready effect of that type (sample rate stored, lines sized, defaults applied), bound to
// its row. An id with no row or a failed allocation gives the "Off" effect; null only when
// even that cannot be allocated. Callers replace a slot's effect only after the new one exists.
std::unique_ptr<Effect> createEffect(int32_t typeId, float sampleRate);

// A ready effect for a slot whose type changed, set up in the synthesizer's order: created,
// reset, the six stored parameter values applied, the wet mix written, then the patch's own
// sync flag with the current tempo. The parameters go in while the new effect is still free,
// so stored values are never quantised by a sync state they do not belong to. The caller
// puts it in the slot and only then deletes the old effect.
std::unique_ptr<Effect> createSlotEffect(int32_t typeId, float sampleRate,
                                         const float (&params)[kEffectParameterCount], float wetMix,
                                         bool sync, float tempo, float inverseTempo);

// Sets up an effect already in a slot as createSlotEffect sets up a new one: a program switch
// that keeps the slot's type reuses its effect and allocates nothing. The reset is skipped
// for an effect at rest.
void configureSlotEffect(Effect& effect, const float (&params)[kEffectParameterCount], float wetMix,
                         bool sync, float tempo, float inverseTempo);

// The four parallel-mode buffers, each of capacity floats.
struct EffectBuffers {
  float* a = nullptr;
  float* b = nullptr;
  float* c = nullptr;
  float* d = nullptr;
  int32_t capacity = 0;
};

// Runs both effects over one block of the synthesizer's output. Serial: fx1 then fx2
// in place. Parallel: fx1 into A (left) and C (right), fx2 into B and D, then
// left = A + B and right = D + C; a block longer than the buffers is run in pieces.
void processEffects(Effect& fx1, Effect& fx2, bool serial, float* left, float* right,
                    const EffectBuffers& buffers, int32_t frames);

}  // namespace morvo
