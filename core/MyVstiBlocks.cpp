// The block-change callbacks: a changed block of the edit patch becomes engine state the voices
// read without further work (curve tables, waveshaper tables, oscillator waves, effects, note
// frequencies). They run under the engine lock, inside MyVsti::notifyBlockChanged.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/MyVsti.h"
#include "engine/waves/WaveLibrary.h"
#include "patch/BlockTable.h"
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

// The spectrum number 1..6 of a "User-Defined\UserK" name; 0 for any other name.
int userWaveNumber(const char* name) {
  const std::size_t n = std::strlen(kUserWavePrefix);
  if (std::strncmp(name, kUserWavePrefix, n) != 0) return 0;
  const char k = name[n];
  if (k < '1' || k > '6' || name[n + 1] != '\0') return 0;
  return k - '0';
}

// A name the wave library is asked for: not "Off", not cleared, not a user spectrum.
bool isLibraryWaveName(const char* name) {
  return name && *name && std::strcmp(name, "Off") != 0 && std::strcmp(name, kClearedShapeName) != 0 &&
         std::strncmp(name, kUserWavePrefix, std::strlen(kUserWavePrefix)) != 0;
}

// The block of spectrum k (1..6) of a patch.
BlockId spectrumBlock(int k) { return kSpectra + (k - 1); }

}  // namespace

void MyVsti::runBlockCallback(BlockId block) {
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

void MyVsti::renderCurveTable(BlockId block) {
  const auto* curve =
      std::as_const(editPatch_).blockOfKind<BreakpointCurve>(block, BlockKind::Curve, BlockKind::Envelope);
  if (!curve) return;
  float* table = engine_.settings().makeCurveTable(block);
  if (!table) {
    showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
    return;
  }
  if (const float* ready = curveCache_.find(*curve, kCurveTableSize))
    std::copy_n(ready, kCurveTableSize, table);
  else
    curve->render(table, kCurveTableSize);
}

void MyVsti::onWaveshapeChanged(BlockId block) {
  const int i = block - kWaveshapers;
  const auto* curve =
      std::as_const(editPatch_).blockOfKind<BreakpointCurve>(block, BlockKind::Curve, BlockKind::Envelope);
  if (!curve || i < 0 || i >= kOscillatorCount) return;
  if (curve->getEnabled() != 0) {
    float* table = engine_.settings().makeWaveshaperTable(i);
    if (!table) {
      showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
      return;
    }
    if (const float* ready = curveCache_.find(*curve, kWaveshaperTableSize))
      std::copy_n(ready, kWaveshaperTableSize, table);
    else
      curve->render(table, kWaveshaperTableSize);
  } else {
    engine_.settings().dropWaveshaperTable(i);
  }
}

void MyVsti::onShapeIdChanged(BlockId block) {
  const int i = block - kShapeIds;
  auto* shape = editPatch_.blockOfKind<ShapeIdBlock>(block, BlockKind::ShapeId);
  if (!shape || i < 0 || i >= kOscillatorCount) return;
  resetVoices();
  // Names are compared in place: a program change runs this on the audio thread, where no
  // string may be built. Every wave let go of here is still owned by the wave set.
  const char* name = shape->getString();
  if (std::strcmp(name, kClearedShapeName) == 0) {
    engine_.playNoWave(i);
    shape->setString("Off");
    return;
  }
  if (const int k = userWaveNumber(name)) {
    engine_.playSpectrum(
        i, std::as_const(editPatch_).blockOfKind<AdditiveBlock>(spectrumBlock(k), BlockKind::Additive));
    return;
  }
  if (!isLibraryWaveName(name)) {
    engine_.playNoWave(i);
    return;
  }
  std::shared_ptr<const Multisample> wave;
  if (!isAudioThread() && !engine_.waveSet().find(name)) {
    if (preparedWave_ && preparedWave_->oscillator == i && preparedWave_->name == name)
      wave = preparedWave_->wave;
    else if (waveLibrary_)
      wave = waveLibrary_->cachedWave(registry_, name);
  }
  engine_.playLibraryWave(i, name, wave);
}

void MyVsti::prepareWave(BlockId block, PreparedWave& out) {
  const int i = block - kShapeIds;
  if (i < 0 || i >= kOscillatorCount || !waveLibrary_ || isAudioThread()) return;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    const auto* shape = dynamic_cast<const ShapeIdBlock*>(editPatch_.getBlock(block));
    if (!shape || !isLibraryWaveName(shape->getString())) return;
    out.name = shape->getString();
  }
  // Only for a library wave: a spectrum change announces its user-wave shapes with the engine
  // lock held, and preparing the bank there would decode under it.
  if (engine_.waveSetStale()) prepareBankWaves();
  out.oscillator = i;
  out.wave = waveLibrary_->cachedWave(registry_, out.name.c_str());
}

void MyVsti::prepareBankWaves(const Patch* changed) {
  if (!waveLibrary_ || isAudioThread()) return;
  if (changed) {
    int p = 0;
    while (p < kNumPrograms && bank_.getProgram(p) != changed) ++p;
    if (p == kNumPrograms) return;
  }
  engine_.setWaveSetStale(false);
  try {
    std::vector<std::string> names;
    // The user spectra the programs play, once per fingerprint: the wave the set built
    // already, or a copy of the spectrum to build.
    struct Spectrum {
      uint64_t fingerprint = 0;
      std::shared_ptr<const Multisample> wave;
      std::array<float, AdditiveBlock::kHarmonics> amplitudes{};
      std::array<float, AdditiveBlock::kHarmonics> phases{};
    };
    std::vector<Spectrum> spectra;
    {
      std::lock_guard<std::recursive_mutex> lock(engineLock_);
      names.reserve((kNumPrograms + 1) * kOscillatorCount);
      auto collect = [&names](const Patch& patch) {
        for (int i = 0; i < kOscillatorCount; ++i) {
          const auto* shape = dynamic_cast<const ShapeIdBlock*>(patch.getBlock(kShapeIds + i));
          if (shape && isLibraryWaveName(shape->getString())) names.emplace_back(shape->getString());
        }
      };
      auto collectSpectra = [this, &spectra](const Patch& patch) {
        for (int i = 0; i < kOscillatorCount; ++i) {
          const auto* shape = dynamic_cast<const ShapeIdBlock*>(patch.getBlock(kShapeIds + i));
          const int k = shape ? userWaveNumber(shape->getString()) : 0;
          const auto* block =
              k ? dynamic_cast<const AdditiveBlock*>(patch.getBlock(spectrumBlock(k))) : nullptr;
          if (!block) continue;
          const uint64_t fingerprint = block->fingerprint();
          if (std::any_of(spectra.begin(), spectra.end(),
                          [fingerprint](const Spectrum& s) { return s.fingerprint == fingerprint; }))
            continue;
          Spectrum& s = spectra.emplace_back();
          s.fingerprint = fingerprint;
          if (const auto* built = engine_.waveSet().findSpectrum(fingerprint)) {
            s.wave = *built;
          } else {
            std::copy_n(block->getAmplitudes(), AdditiveBlock::kHarmonics, s.amplitudes.begin());
            std::copy_n(block->getPhases(), AdditiveBlock::kHarmonics, s.phases.begin());
          }
        }
      };
      for (int p = 0; p < kNumPrograms; ++p) {
        collect(*bank_.getProgram(p));
        collectSpectra(*bank_.getProgram(p));
      }
      collect(editPatch_);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // Decoded (or found in the library's cache) and built before the engine lock is taken.
    WaveSet fresh;
    for (const std::string& name : names) fresh.add(name, waveLibrary_->cachedWave(registry_, name.c_str()));
    AdditiveBlock scratch("", "");
    for (Spectrum& s : spectra) {
      if (!s.wave) {
        std::copy(s.amplitudes.begin(), s.amplitudes.end(), scratch.getAmplitudes());
        std::copy(s.phases.begin(), s.phases.end(), scratch.getPhases());
        try {
          auto wave = std::make_shared<Multisample>();
          scratch.buildMultisample(*wave);
          s.wave = std::move(wave);
        } catch (const std::bad_alloc&) {
          continue;  // left out: a program change builds it on the spot
        }
      }
      fresh.addSpectrum(s.fingerprint, std::move(s.wave));
    }
    {
      std::lock_guard<std::recursive_mutex> lock(engineLock_);
      std::array<const char*, kOscillatorCount> names{};
      for (int i = 0; i < kOscillatorCount; ++i)
        if (const auto* shape = dynamic_cast<const ShapeIdBlock*>(editPatch_.getBlock(kShapeIds + i)))
          names[static_cast<std::size_t>(i)] = shape->getString();
      engine_.swapWaveSet(fresh, names);
    }
    // The old set is freed here, off the audio thread.
  } catch (const std::bad_alloc&) {
    engine_.setWaveSetStale(true);
  }
}

void MyVsti::prepareBankCurves(const Patch* changed) {
  if (isAudioThread()) return;
  try {
    CurveTableCache fresh;
    {
      std::lock_guard<std::recursive_mutex> lock(engineLock_);
      if (changed) {
        int p = 0;
        while (p < kNumPrograms && bank_.getProgram(p) != changed) ++p;
        if (p == kNumPrograms && changed != &editPatch_) return;
      }
      auto collect = [&fresh](const Patch& patch) {
        for (BlockId b : allBlocks()) {
          const BlockCallback callback = blockEntry(b).changeCallback;
          const int size = callback == BlockCallback::RenderCurveTable     ? kCurveTableSize
                           : callback == BlockCallback::OnWaveshapeChanged ? kWaveshaperTableSize
                                                                           : 0;
          if (size == 0) continue;
          if (const auto* curve = dynamic_cast<const BreakpointCurve*>(patch.getBlock(b)))
            fresh.collect(*curve, size);
        }
      };
      for (int p = 0; p < kNumPrograms; ++p) collect(*bank_.getProgram(p));
      collect(editPatch_);
    }
    // Rendered outside the lock; the old tables are freed after it, off the audio thread.
    fresh.build();
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    curveCache_.swap(fresh);
  } catch (const std::bad_alloc&) {
    // Without tables a program change renders its curves itself, as before.
  }
}

void MyVsti::ignoreBlockChange(BlockId) {}

void MyVsti::onEffectTypeChanged(BlockId block) {
  const int e = block - kEffectTypes;
  const auto* type = std::as_const(editPatch_).blockOfKind<IntBlock>(block, BlockKind::EffectType);
  if (!type || e < 0 || e > 1) return;
  float params[kEffectParameterCount];
  for (int i = 0; i < kEffectParameterCount; ++i)
    params[i] = getParameter(kEffectParameters + kEffectParameterCount * e + i);
  const float mix = getParameter(kEffectMixes + e);
  // The patch's own flag, not the one still in force: a program change announces the type
  // before it applies the parameters, and the effect quantises synced values with its flag.
  const bool sync = getParameter(kEffectSyncs + e) != 0.0f;
  effectsSetUp_[e] = engine_.setEffectType(e, type->value(), params, mix, sync);
}

void MyVsti::prepareBankEffects() {
  if (isAudioThread()) return;
  // How each program sets up each slot, read under the lock; the missing types are made
  // outside it and parked under the lock again.
  std::vector<EffectUse> uses;
  Engine::SpareEffects made;
  float rate = 44100.0f;
  float tempo = 120.0f;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    rate = engine_.sampleRate();
    tempo = engine_.tempo();
    for (int p = 0; p < kNumPrograms; ++p) {
      const Patch& program = *bank_.getProgram(p);
      for (int e = 0; e < 2; ++e) {
        const auto* type = dynamic_cast<const IntBlock*>(program.getBlock(kEffectTypes + e));
        EffectUse use{e, type && effectMaker(type->value()) ? type->value() : 0, {}, false};
        if (engine_.hasEffectOfType(e, use.type)) continue;
        for (int i = 0; i < kEffectParameterCount; ++i)
          use.params[i] = program.getParameter(kEffectParameters + kEffectParameterCount * e + i);
        use.sync = program.getParameter(kEffectSyncs + e) != 0.0f;
        uses.push_back(use);
      }
    }
  }
  Engine::makeSpareEffects(uses, rate, tempo, made);
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    engine_.parkSpareEffects(made);
  }
  // What was made twice over meanwhile is freed here, off the audio thread.
}

void MyVsti::onTuningChanged(BlockId) {
  const auto* patchScale =
      std::as_const(editPatch_)
          .blockOfKind<TuningScaleBlock>(block("MICROTUNING_SCALE"), BlockKind::TuningScale);
  const TuningScaleBlock* scale = (useGlobalTuning_ != 0 || !patchScale) ? &globalTuning_ : patchScale;
  auto& table = engine_.settings().noteFrequencies;
  DerivedCache& c = derived_;
  const float base = scale->getBaseFrequency();
  if (c.notesValid && std::memcmp(&base, &c.baseFrequency, sizeof base) == 0 &&
      std::memcmp(scale->getCents(), c.cents.data(), sizeof c.cents) == 0 &&
      std::memcmp(table.data(), c.noteFrequencies.data(), sizeof table) == 0)
    return;
  buildNoteFrequencies(scale->getCents(), base, table.data());
  std::memcpy(c.cents.data(), scale->getCents(), sizeof c.cents);
  c.baseFrequency = base;
  c.noteFrequencies = table;
  c.notesValid = true;
}

void MyVsti::onAdditiveChanged(BlockId block) {
  const int k = block - kSpectra + 1;
  for (int i = 0; i < kOscillatorCount; ++i) {
    const auto* shape =
        std::as_const(editPatch_).blockOfKind<ShapeIdBlock>(kShapeIds + i, BlockKind::ShapeId);
    if (shape && userWaveNumber(shape->getString()) == k) notifyBlockChanged(kShapeIds + i);
  }
}

}  // namespace morvo
