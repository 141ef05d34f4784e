#include "core/ProgramSwitcher.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "core/BlockApplier.h"
#include "core/ChunkCodec.h"
#include "core/EditorLink.h"
#include "core/ParameterApplier.h"
#include "engine/CurveTableCache.h"
#include "engine/Engine.h"
#include "engine/waves/WaveLibrary.h"
#include "patch/BlockTable.h"
#include "patch/Patch.h"
#include "patch/ProgramBank.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "platform/os/AudioThread.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/FileBuffer.h"
#include "platform/vst2/AudioEffect.h"

namespace morvo {
namespace {

constexpr std::size_t kProgramNameLength = 24;

bool validProgram(int32_t index) { return index >= 0 && index < kNumPrograms; }

// The initial patch is ours to trust only when it looks like a program file.
bool isProgramFileHeader(const uint8_t* bytes, std::size_t size) {
  return std::memcmp(bytes, "CcnK", 4) == 0 && std::memcmp(bytes + 8, "FPCh", 4) == 0 &&
         loadBE32(bytes + 56) <= size - kFxpHeaderSize;
}

// The first of each family of blocks and parameters the preparations read; a member is the
// first plus its oscillator or effect slot.
constexpr BlockId kShapeIds = block("OSC1_SHAPE_ID");
constexpr BlockId kEffectTypes = block("FX1_TYPE");
constexpr BlockId kSpectra = block("ADDITIVE_SETTINGS1");
constexpr ParamId kEffectParameters = param("FX1-Param1");
constexpr ParamId kEffectSyncs = param("FX1-TempoSync");

}  // namespace

ProgramSwitcher::ProgramSwitcher(Host& host, const SynthState& state, Engine& engine,
                                 std::atomic<int32_t>& currentProgram, ParameterApplier& parameters,
                                 BlockApplier& blocks, const std::shared_ptr<WaveLibrary>& waveLibrary)
    : host_(host),
      state_(state),
      engine_(engine),
      engineLock_(state.engineLock),
      editPatch_(state.editPatch),
      bank_(state.bank),
      currentProgram_(currentProgram),
      parameters_(parameters),
      blocks_(blocks),
      waveLibrary_(waveLibrary) {}

ProgramSwitcher::~ProgramSwitcher() = default;

void ProgramSwitcher::reserveScratch(std::size_t bytes) { patchScratch_.assign(bytes, 0); }

std::chrono::steady_clock::time_point ProgramSwitcher::now() {
  return clock_ ? clock_->now() : std::chrono::steady_clock::now();
}

void ProgramSwitcher::noteAudioCall() {
  renderThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  lastRenderTime_.store(now().time_since_epoch().count(), std::memory_order_relaxed);
}

bool ProgramSwitcher::isRenderThread() const {
  return renderThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void ProgramSwitcher::setProgram(int32_t program) {
  if (!validProgram(program)) return;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    engine_.settings().lastNote = 255;
  }
  switchProgram(program);
}

void ProgramSwitcher::waitForFades() {
  // On the thread that renders (a MIDI program change inside the audio call, or a host's
  // automation or offline bounce between two of its calls) nobody renders the fades while we
  // wait: the voices are returned at once instead, as below. Elsewhere the fades get at most
  // one block's time, and only while the audio calls go on: a host that stopped calling
  // (suspended, or between blocks of a bounce on another thread) gets the switch at once.
  // What still sounds after that is cut, as on the audio thread.
  if (isAudioThread() || isRenderThread()) return;
  using Steady = std::chrono::steady_clock;
  const auto block =
      std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(host_.blockSeconds()));
  const auto start = now();
  const Steady::time_point lastCall{Steady::duration{lastRenderTime_.load(std::memory_order_relaxed)}};
  if (start - lastCall > 2 * block + std::chrono::milliseconds(5)) return;
  const auto deadline = start + block;
  while (soundingVoiceCount() > 0) {
    const auto at = now();
    if (at >= deadline) return;
    const auto pause = std::min<Steady::duration>(deadline - at, std::chrono::microseconds(250));
    if (clock_)
      clock_->sleepFor(pause);
    else
      std::this_thread::sleep_for(pause);
  }
}

bool ProgramSwitcher::killAllVoices() {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  return engine_.killAllVoices();
}

int ProgramSwitcher::soundingVoiceCount() {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  return engine_.soundingVoiceCount();
}

void ProgramSwitcher::clearDcRemover() {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  engine_.clearDcRemover();
}

void ProgramSwitcher::switchProgram(int32_t index) {
  if (!validProgram(index)) return;
  if (killAllVoices()) waitForFades();
  const float savedGain = parameters_.defaultGain();
  parameters_.setDefaultGain(0.0f);
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    engine_.resetVoices();
  }
  host_.setParameter(param("FxBypassMode"), 1.0f);
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    currentProgram_ = index;
    editPatch_.assignUsing(*bank_.getProgram(index), patchScratch_.data(), patchScratch_.size());
  }
  clearDcRemover();
  applyPatch();
  parameters_.setDefaultGain(savedGain);
  host_.setParameter(param("MainLevel"), storedValue(param("MainLevel")));
  host_.updateDisplay();
  host_.programSwitched(index);
}

float ProgramSwitcher::storedValue(ParamId id) {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  return editPatch_.getParameter(id);
}

void ProgramSwitcher::applyPatch() {
  char name[kProgramNameLength + 1];
  getProgramName(name);
  setProgramName(name);
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    blocks_.clearEffectsSetUp();
  }
  for (BlockId b : allBlocks()) host_.notifyBlockChanged(b);
  // An effect its type's announcement set up holds the stored values already: applying them
  // again would give the same effect (costly for one with long lines), so only the editor
  // hears of them.
  bool setUp[2];
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    setUp[0] = blocks_.effectSetUp(0);
    setUp[1] = blocks_.effectSetUp(1);
  }
  for (ParamId p : allParameters()) {
    if (const int slot = effectParameterOf(p).slot; slot >= 0) {
      if (setUp[slot])
        announceStoredParameter(p);
      else
        applyStoredParameter(p);
    } else {
      host_.setParameter(p, storedValue(p));
    }
  }
  // The effects run in parallel only when both slots hold one. Read under the lock: a MIDI
  // program change on the audio thread may be rewriting the edit patch meanwhile.
  bool bothEffects;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    bothEffects = effectTypeOfBlock(block("FX1_TYPE")) != 0 && effectTypeOfBlock(block("FX2_TYPE")) != 0;
  }
  if (!bothEffects) host_.setParameter(param("FxSerialMode"), 1.0f);
}

void ProgramSwitcher::applyStoredParameter(ParamId id) {
  float stored;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    stored = editPatch_.getParameter(id);
    parameters_.apply(id, stored);
  }
  if (EditorLink* link = host_.editorLink()) link->setParameter(id.tag(), stored);
}

void ProgramSwitcher::announceStoredParameter(ParamId id) {
  if (EditorLink* link = host_.editorLink()) link->setParameter(id.tag(), storedValue(id));
}

int32_t ProgramSwitcher::effectTypeOfBlock(BlockId block) const {
  const auto* b = dynamic_cast<const EffectTypeBlock*>(editPatch_.getBlock(block));
  return b ? b->value() : 0;
}

void ProgramSwitcher::storeProgram(int32_t index) {
  if (!validProgram(index)) return;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    bank_.getProgram(index)->assign(editPatch_);
  }
  // The edit patch's waves are in the wave set already (every shape change puts them there),
  // so a store, which every chunk request makes, needs no new set.
  if (index != currentProgram_) setProgram(index);
}

bool ProgramSwitcher::copyProgram(int32_t destination) {
  if (!validProgram(destination)) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    bank_.getProgram(destination)->assign(editPatch_);
  }
  prepareBank();
  return true;
}

void ProgramSwitcher::getProgramName(char* name) {
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  vstCopyString(name, editPatch_.getName(), kProgramNameLength);
}

void ProgramSwitcher::setProgramName(const char* name) {
  char cut[kProgramNameLength + 1];
  vstCopyString(cut, name, kProgramNameLength);
  {
    // A MIDI program change on the audio thread may be rewriting the edit patch.
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    editPatch_.setName(cut);
  }
  if (EditorLink* link = host_.editorLink()) link->programNameChanged(cut);
  host_.updateDisplay();
}

void ProgramSwitcher::setProgramNameAt(int32_t index, const char* name) {
  if (!validProgram(index)) return;
  char cut[kProgramNameLength + 1];
  vstCopyString(cut, name, kProgramNameLength);
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    bank_.setProgramName(index, cut);
    if (index == currentProgram_) editPatch_.setName(cut);
  }
  if (EditorLink* link = host_.editorLink()) link->programNameChangedAt(index, cut);
  host_.updateDisplay();
}

bool ProgramSwitcher::getProgramNameIndexed(int32_t index, char* text) {
  if (!validProgram(index) || !text) return false;
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  // The current program is the edit patch, as its chunk is: a rename shows before any store.
  const Patch& program = index == currentProgram_ ? editPatch_ : *bank_.getProgram(index);
  vstCopyString(text, program.getName(), kProgramNameLength);
  return true;
}

void ProgramSwitcher::copyProgramToClipboard(int32_t index) {
  if (!validProgram(index)) return;
  if (!clipboardPatch_) {
    clipboardPatch_.reset(new (std::nothrow) Patch());
    if (!clipboardPatch_) return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    clipboardPatch_->assign(index == currentProgram_ ? editPatch_ : *bank_.getProgram(index));
  }
}

void ProgramSwitcher::pasteProgram(int32_t index) {
  if (!validProgram(index) || !clipboardPatch_) return;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    bank_.getProgram(index)->assign(*clipboardPatch_);
  }
  prepareBank();
  if (index == currentProgram_) setProgram(index);
}

void ProgramSwitcher::initProgram(int32_t index, bool builtIn) {
  if (!validProgram(index)) return;
  bool loaded = false;
  if (!builtIn) {
    if (auto path = host_.makeInstallPath("default.fxp", "presets")) {
      std::vector<uint8_t> bytes;
      const std::size_t n = readFileBuffer(path->c_str(), bytes);
      if (n >= static_cast<std::size_t>(kFxpHeaderSize) && isProgramFileHeader(bytes.data(), n)) {
        // Read into a scratch patch so a refused file leaves the program as it was.
        Patch scratch;
        ChunkReader cursor(bytes.data() + kFxpHeaderSize, n - kFxpHeaderSize);
        if (host_.readProgramChunk(cursor, scratch) != 0) {
          std::lock_guard<std::recursive_mutex> lock(engineLock_);
          bank_.getProgram(index)->assign(scratch);
          loaded = true;
        }
      } else if (n > 0) {
        showError(MessageId::InvalidFormat, BoxKind::Warning, "Morvo Error");
      }
    }
  }
  if (!loaded) {
    const Patch fresh;
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    bank_.getProgram(index)->assign(fresh);
  }
  prepareBank();
  if (index == currentProgram_) setProgram(index);
}

// ---- What a switch on the audio thread needs, made ahead ----

void ProgramSwitcher::prepareBank(const Patch* changed) {
  prepareBankWaves(changed);
  prepareBankEffects();
  prepareBankCurves(changed);
}

void ProgramSwitcher::prepareBankWaves(const Patch* changed) {
  WaveLibrary* library = waveLibrary_.get();
  if (!library || isAudioThread()) return;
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
              k ? dynamic_cast<const AdditiveBlock*>(patch.getBlock(kSpectra + (k - 1))) : nullptr;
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
    for (const std::string& name : names) fresh.add(name, library->cachedWave(state_.registry, name.c_str()));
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

void ProgramSwitcher::prepareBankCurves(const Patch* changed) {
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

void ProgramSwitcher::prepareBankEffects() {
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
        EffectUse use{e, type && effectMenuIndex(type->value()) >= 0 ? type->value() : 0, {}, false};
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
