// What a program change on the audio thread needs, made ahead off it: the bank's waves, spare
// effects and curve tables.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/BlockApplier.h"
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

// The first of each family of blocks and parameters the preparations read; a member is the
// first plus its oscillator or effect slot.
constexpr BlockId kShapeIds = block("OSC1_SHAPE_ID");
constexpr BlockId kEffectTypes = block("FX1_TYPE");
constexpr BlockId kSpectra = block("ADDITIVE_SETTINGS1");
constexpr ParamId kEffectParameters = param("FX1-Param1");
constexpr ParamId kEffectSyncs = param("FX1-TempoSync");

// The block of spectrum k (1..6) of a patch.
BlockId spectrumBlock(int k) { return kSpectra + (k - 1); }

}  // namespace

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
          if (shape && BlockApplier::isLibraryWaveName(shape->getString()))
            names.emplace_back(shape->getString());
        }
      };
      auto collectSpectra = [this, &spectra](const Patch& patch) {
        for (int i = 0; i < kOscillatorCount; ++i) {
          const auto* shape = dynamic_cast<const ShapeIdBlock*>(patch.getBlock(kShapeIds + i));
          const int k = shape ? BlockApplier::userWaveNumber(shape->getString()) : 0;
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
    blocks_.swapPreparedCurves(fresh);
  } catch (const std::bad_alloc&) {
    // Without tables a program change renders its curves itself, as before.
  }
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

}  // namespace morvo
