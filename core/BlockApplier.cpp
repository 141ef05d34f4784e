/*
 * Carries a patch's block changes into the engine: apply looks up each block's change callback in
 * the block table and runs it under the engine lock, rendering curve and waveshaper tables,
 * switching an oscillator's wave, setting an effect type, rebuilding note frequencies or
 * re-announcing shapes that use a changed spectrum. Finding a library wave can decode, so
 * prepareWave does it before the lock is taken and apply hands the result to onShapeIdChanged
 * through preparedWave_. On the audio thread nothing is prepared and names are compared in place,
 * without building strings.
 */
#include "core/BlockApplier.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/waves/WaveLibrary.h"
#include "patch/BlockTable.h"
#include "patch/Patch.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "platform/os/AudioThread.h"
#include "platform/os/ErrorMessages.h"

namespace morvo {
namespace {

// The first of each family of blocks and parameters these callbacks serve; a member is the
// first plus its oscillator, effect slot or spectrum.
constexpr BlockId kWaveshapers = block("OSC1_WAVESHAPE");
constexpr BlockId kShapeIds = block("OSC1_SHAPE_ID");
constexpr BlockId kEffectTypes = block("FX1_TYPE");
constexpr BlockId kSpectra = block("ADDITIVE_SETTINGS1");
constexpr ParamId kEffectParameters = param("FX1-Param1");
constexpr ParamId kEffectMixes = param("FX1-DryWetMix");
constexpr ParamId kEffectSyncs = param("FX1-TempoSync");
constexpr const char* kUserWavePrefix = "User-Defined\\User";
constexpr const char* kClearedShapeName = "*****************";  // seventeen

// The block of spectrum k (1..6) of a patch.
BlockId spectrumBlock(int k) { return kSpectra + (k - 1); }

}  // namespace

// Gives the spectrum number of a user wave name, which must be the prefix followed by exactly one
// digit 1 to 6: the prefix plus "3" gives 3, while the prefix plus "7" or "12", or any other name,
// gives 0, which callers read as false.
int BlockApplier::userWaveNumber(const char* name) {
  const std::size_t n = std::strlen(kUserWavePrefix);
  if (std::strncmp(name, kUserWavePrefix, n) != 0) return 0;
  const char k = name[n];
  if (k < '1' || k > '6' || name[n + 1] != '\0') return 0;
  return k - '0';
}

// A name the wave library is asked for: not "Off", not cleared, not a user spectrum.
bool BlockApplier::isLibraryWaveName(const char* name) {
  // Null and empty names are refused too, and so is every name starting with the user prefix, even
  // one userWaveNumber rejects (the prefix plus "9"), so such a name plays no wave.
  return name && *name && std::strcmp(name, "Off") != 0 && std::strcmp(name, kClearedShapeName) != 0 &&
         std::strncmp(name, kUserWavePrefix, std::strlen(kUserWavePrefix)) != 0;
}

BlockApplier::BlockApplier(std::recursive_mutex& engineLock, Engine& engine, Patch& patch,
                           const Sources& sources, Owner& owner)
    : engineLock_(engineLock), engine_(engine), patch_(patch), sources_(sources), owner_(owner) {}

void BlockApplier::apply(BlockId block) {
  if (!block.valid()) return;
  PreparedWave prepared;
  // Only a shape-id block prepares a wave, and it does so before the lock, so any decoding happens
  // outside it.
  if (blockEntry(block).changeCallback == BlockCallback::OnShapeIdChanged) prepareWave(block, prepared);
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  // The prepared wave lives in this frame, so the pointer is set only for the callback and the
  // outer one is put back after it.
  PreparedWave* outer = preparedWave_;
  preparedWave_ = &prepared;
  runBlockCallback(block);
  preparedWave_ = outer;
}

void BlockApplier::runBlockCallback(BlockId block) {
  using B = BlockCallback;
  switch (blockEntry(block).changeCallback) {
    case B::None: break;
    case B::RenderCurveTable: renderCurveTable(block); break;
    case B::OnWaveshapeChanged: onWaveshapeChanged(block); break;
    case B::OnShapeIdChanged: onShapeIdChanged(block); break;
    case B::IgnoreBlockChange: ignoreBlockChange(block); break;
    case B::OnEffectTypeChanged: onEffectTypeChanged(block); break;
    case B::OnTuningChanged: onTuningChanged(block); break;
    case B::OnAdditiveChanged: onAdditiveChanged(block); break;
  }
}

void BlockApplier::renderCurveTable(BlockId block) {
  const auto* curve =
      std::as_const(patch_).blockOfKind<BreakpointCurve>(block, BlockKind::Curve, BlockKind::Envelope);
  if (!curve) return;
  float* table = engine_.settings().makeCurveTable(block);
  if (!table) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return;
  }
  // A curve already rendered at this size is copied rather than rendered again.
  if (const float* ready = preparedCurves_.find(*curve, kCurveTableSize))
    std::copy_n(ready, kCurveTableSize, table);
  else
    curve->render(table, kCurveTableSize);
}

void BlockApplier::onWaveshapeChanged(BlockId block) {
  // The oscillator is the block's offset from the first waveshaper; blocks outside 0 to
  // kOscillatorCount-1 are ignored.
  const int i = block - kWaveshapers;
  const auto* curve =
      std::as_const(patch_).blockOfKind<BreakpointCurve>(block, BlockKind::Curve, BlockKind::Envelope);
  if (!curve || i < 0 || i >= kOscillatorCount) return;
  // A disabled curve drops the oscillator's waveshaper table instead of rendering one.
  if (curve->getEnabled() != 0) {
    float* table = engine_.settings().makeWaveshaperTable(i);
    if (!table) {
      showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
      return;
    }
    if (const float* ready = preparedCurves_.find(*curve, kWaveshaperTableSize))
      std::copy_n(ready, kWaveshaperTableSize, table);
    else
      curve->render(table, kWaveshaperTableSize);
  } else {
    engine_.settings().dropWaveshaperTable(i);
  }
}

void BlockApplier::onShapeIdChanged(BlockId block) {
  const int i = block - kShapeIds;
  auto* shape = patch_.blockOfKind<ShapeIdBlock>(block, BlockKind::ShapeId);
  if (!shape || i < 0 || i >= kOscillatorCount) return;
  engine_.resetVoices();
  // Names are compared in place: a program change runs this on the audio thread, where no
  // string may be built. Every wave let go of here is still owned by the wave set.
  const char* name = shape->getString();
  // A cleared name plays nothing and is stored back as "Off".
  if (std::strcmp(name, kClearedShapeName) == 0) {
    engine_.playNoWave(i);
    shape->setString("Off");
    return;
  }
  if (const int k = userWaveNumber(name)) {
    engine_.playSpectrum(
        i, std::as_const(patch_).blockOfKind<AdditiveBlock>(spectrumBlock(k), BlockKind::Additive));
    return;
  }
  if (!isLibraryWaveName(name)) {
    engine_.playNoWave(i);
    return;
  }
  std::shared_ptr<const Multisample> wave;
  // A wave is looked up only off the audio thread and only when the wave set lacks the name. The
  // prepared one is used only if it was made for this oscillator and this name; otherwise the
  // library's cache is asked. On the audio thread the engine gets the name with no wave.
  if (!isAudioThread() && !engine_.waveSet().find(name)) {
    if (preparedWave_ && preparedWave_->oscillator == i && preparedWave_->name == name)
      wave = preparedWave_->wave;
    else if (sources_.waveLibrary)
      wave = sources_.waveLibrary->cachedWave(sources_.registry, name);
  }
  engine_.playLibraryWave(i, name, wave);
}

void BlockApplier::prepareWave(BlockId block, PreparedWave& out) {
  const int i = block - kShapeIds;
  // Nothing is prepared for an oscillator out of range, without a wave library, or on the audio
  // thread.
  if (i < 0 || i >= kOscillatorCount || !sources_.waveLibrary || isAudioThread()) return;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    const auto* shape = dynamic_cast<const ShapeIdBlock*>(patch_.getBlock(block));
    if (!shape || !isLibraryWaveName(shape->getString())) return;
    // The name is copied under the lock, since the block may change once the lock is released.
    out.name = shape->getString();
  }
  // Only for a library wave: a spectrum change announces its user-wave shapes with the engine
  // lock held, and preparing the bank there would decode under it.
  if (engine_.waveSetStale()) owner_.prepareBankWaves();
  out.oscillator = i;
  out.wave = sources_.waveLibrary->cachedWave(sources_.registry, out.name.c_str());
}

void BlockApplier::ignoreBlockChange(BlockId) {}

void BlockApplier::onEffectTypeChanged(BlockId block) {
  const int e = block - kEffectTypes;
  const auto* type = std::as_const(patch_).blockOfKind<IntBlock>(block, BlockKind::EffectType);
  // Only effect slots 0 and 1 exist.
  if (!type || e < 0 || e > 1) return;
  float params[kEffectParameterCount];
  for (int i = 0; i < kEffectParameterCount; ++i)
    params[i] = patch_.getParameter(kEffectParameters + kEffectParameterCount * e + i);
  const float mix = patch_.getParameter(kEffectMixes + e);
  // The patch's own flag, not the one still in force: a program change announces the type
  // before it applies the parameters, and the effect quantises synced values with its flag.
  const bool sync = patch_.getParameter(kEffectSyncs + e) != 0.0f;
  effectsSetUp_[e] = engine_.setEffectType(e, type->value(), params, mix, sync);
}

// The block passed in is unused; the global tuning is used when it is switched on or when the
// patch has no scale block.
void BlockApplier::onTuningChanged(BlockId) {
  const auto* patchScale =
      std::as_const(patch_).blockOfKind<TuningScaleBlock>(block("MICROTUNING_SCALE"), BlockKind::TuningScale);
  const TuningScaleBlock* scale =
      (sources_.useGlobalTuning != 0 || !patchScale) ? &sources_.globalTuning : patchScale;
  auto& table = engine_.settings().noteFrequencies;
  NoteCache& c = notes_;
  const float base = scale->getBaseFrequency();
  // The rebuild is skipped only when base, cents and the current table all match the cache byte
  // for byte, so a table changed elsewhere is still rebuilt.
  if (c.valid && std::memcmp(&base, &c.baseFrequency, sizeof base) == 0 &&
      std::memcmp(scale->getCents(), c.cents.data(), sizeof c.cents) == 0 &&
      std::memcmp(table.data(), c.noteFrequencies.data(), sizeof table) == 0)
    return;
  buildNoteFrequencies(scale->getCents(), base, table.data());
  std::memcpy(c.cents.data(), scale->getCents(), sizeof c.cents);
  c.baseFrequency = base;
  c.noteFrequencies = table;
  c.valid = true;
}

void BlockApplier::onAdditiveChanged(BlockId block) {
  // The spectrum's number is one more than its offset, so ADDITIVE_SETTINGS1 gives 1. Every
  // oscillator whose shape names that user spectrum is announced again to the owner.
  const int k = block - kSpectra + 1;
  for (int i = 0; i < kOscillatorCount; ++i) {
    const auto* shape = std::as_const(patch_).blockOfKind<ShapeIdBlock>(kShapeIds + i, BlockKind::ShapeId);
    if (shape && userWaveNumber(shape->getString()) == k) owner_.notifyBlockChanged(kShapeIds + i);
  }
}

}  // namespace morvo
