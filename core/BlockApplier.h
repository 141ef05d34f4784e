#pragma once
// The block application: most data blocks of the edit patch have a change callback that turns
// the block's new content into engine state the voices read without further work (curve
// tables, waveshaper tables, oscillator waves, effects, note frequencies). MyVsti announces a
// changed block through apply, then tells the editor.
//
// A program change runs every callback, maybe on the audio thread: curve tables are copied
// from the tables rendered ahead for the bank (swapPreparedCurves), waves come from the
// engine's wave set, and the note frequencies are rebuilt only when the scale differs from the
// one they were built from.
//
// Threads: apply on any thread (the audio thread for a MIDI program change); it takes the
// engine lock around the callback and fetches a library wave before it, never on the audio
// thread. The callbacks and the other operations run with the engine lock held.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/CurveTableCache.h"
#include "engine/Engine.h"
#include "patch/Ids.h"
#include "patch/blocks/TuningScaleBlock.h"

namespace morvo {

class Multisample;
class Patch;
class RegistryConfig;
class WaveLibrary;

class BlockApplier {
 public:
  // What the callbacks call back into.
  class Owner {
   public:
    virtual ~Owner() = default;
    // A block announced as the synthesizer announces it (its callback, then the editor): a
    // changed spectrum re-announces the oscillators that play it.
    virtual void notifyBlockChanged(BlockId block) = 0;
    // The wave set brought up to the bank's programs again (off the audio thread, no lock held).
    virtual void prepareBankWaves() = 0;
  };
  // Where waves and the global scale come from; all outlive the applier.
  struct Sources {
    RegistryConfig& registry;
    const std::shared_ptr<WaveLibrary>& waveLibrary;  // may be null
    const TuningScaleBlock& globalTuning;
    const int32_t& useGlobalTuning;  // not 0: the global scale tunes every patch
  };

  BlockApplier(std::recursive_mutex& engineLock, Engine& engine, Patch& patch, const Sources& sources,
               Owner& owner);

  // Runs the block's change callback, if it has one, under the engine lock.
  void apply(BlockId block);

  // ---- The change callbacks: the changed block ----
  void renderCurveTable(BlockId block);
  void onWaveshapeChanged(BlockId block);
  void onShapeIdChanged(BlockId block);
  void ignoreBlockChange(BlockId block);
  void onEffectTypeChanged(BlockId block);
  void onTuningChanged(BlockId block);
  void onAdditiveChanged(BlockId block);

  // What the shape callback makes of a wave name: the spectrum number 1..6 of a
  // "User-Defined\UserK" name (0 for any other), and whether the wave library is asked for it.
  static int userWaveNumber(const char* name);
  static bool isLibraryWaveName(const char* name);

  // Takes the curve tables rendered ahead; the old ones go back in `fresh` to be freed off the
  // audio thread.
  void swapPreparedCurves(CurveTableCache& fresh) { preparedCurves_.swap(fresh); }
  // Whether the slot's last effect-type announcement set its effect up with the patch's
  // stored values (after clearEffectsSetUp, none did).
  bool effectSetUp(int slot) const { return (slot == 0 || slot == 1) && effectsSetUp_[slot]; }
  void clearEffectsSetUp() { effectsSetUp_[0] = effectsSetUp_[1] = false; }

 private:
  // A wave fetched from the library before the engine lock is taken, for the shape callback.
  struct PreparedWave {
    int oscillator = -1;
    std::string name;
    std::shared_ptr<const Multisample> wave;
  };
  void runBlockCallback(BlockId block);
  void prepareWave(BlockId block, PreparedWave& out);

  std::recursive_mutex& engineLock_;
  Engine& engine_;
  Patch& patch_;
  Sources sources_;
  Owner& owner_;
  CurveTableCache preparedCurves_;
  PreparedWave* preparedWave_ = nullptr;
  bool effectsSetUp_[2] = {false, false};
  // The scale the note frequencies were last built from, and what they were.
  struct NoteCache {
    std::array<float, TuningScaleBlock::kNotes> cents{};
    float baseFrequency = 0.0f;
    std::array<float, 128> noteFrequencies{};
    bool valid = false;
  };
  NoteCache notes_;
};

}  // namespace morvo
