// The block-change callbacks: a changed block of the edit patch becomes engine state the voices
// read without further work (curve tables, waveshaper tables, oscillator waves, effects, note
// frequencies). They run under the engine lock, inside MyVsti::notifyBlockChanged.
#include <cstring>
#include <utility>

#include "core/MyVsti.h"
#include "engine/WaveLibrary.h"
#include "patch/AdditiveBlock.h"
#include "patch/BlockTable.h"
#include "patch/BreakpointCurve.h"
#include "patch/IntBlock.h"
#include "patch/StringBlock.h"
#include "patch/TuningScaleBlock.h"
#include "platform/os/AudioThread.h"
#include "platform/os/ErrorMessages.h"

namespace morvo {
namespace {

constexpr int kFirstWaveshaper = 122;
constexpr int kFirstShapeId = 128;
constexpr int kFirstEffectType = 140;
constexpr int kTuningBlock = 145;
constexpr int kFirstAdditive = 184;
constexpr int kFirstEffectParameter = 167;
constexpr int kFirstEffectMix = 179;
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

}  // namespace

void MyVsti::runBlockCallback(int32_t block) {
  using B = BlockCallback;
  switch (blockTable[block].changeCallback) {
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

void MyVsti::renderCurveTable(int32_t block) {
  const auto* curve = dynamic_cast<const BreakpointCurve*>(editPatch_.getBlock(block));
  if (!curve) return;
  float* table = engineSettings_.makeCurveTable(block);
  if (!table) {
    showError(1, 0, "Morvo Error");
    return;
  }
  curve->render(table, kCurveTableSize);
}

void MyVsti::onWaveshapeChanged(int32_t block) {
  const int i = block - kFirstWaveshaper;
  const auto* curve = dynamic_cast<const BreakpointCurve*>(editPatch_.getBlock(block));
  if (!curve || i < 0 || i >= kOscillatorCount) return;
  if (curve->getEnabled() != 0) {
    float* table = engineSettings_.makeWaveshaperTable(i);
    if (!table) {
      showError(1, 0, "Morvo Error");
      return;
    }
    curve->render(table, kWaveshaperTableSize);
  } else {
    engineSettings_.dropWaveshaperTable(i);
  }
}

void MyVsti::onShapeIdChanged(int32_t block) {
  const int i = block - kFirstShapeId;
  auto* shape = dynamic_cast<ShapeIdBlock*>(editPatch_.getBlock(block));
  if (!shape || i < 0 || i >= kOscillatorCount) return;
  resetVoices();
  const std::string name = shape->getString();
  // A program change arrives on the audio thread: a wave already loaded for the same name is
  // kept rather than read from disk again there.
  if (isAudioThread() && !userWaveNumber(name.c_str()) && name == loadedWaveNames_[i] &&
      oscillatorWaves_[i].zoneCount > 0)
    return;
  oscillatorWaves_[i].clear();
  loadedWaveNames_[i].clear();
  if (name == kClearedShapeName) {
    shape->setString("Off");
    return;
  }
  if (name == "Off") return;
  if (const int k = userWaveNumber(name.c_str())) {
    if (const auto* spectrum = dynamic_cast<const AdditiveBlock*>(editPatch_.getBlock(kFirstAdditive - 1 + k)))
      spectrum->buildMultisample(oscillatorWaves_[i]);
  } else if (name.compare(0, std::strlen(kUserWavePrefix), kUserWavePrefix) == 0) {
    return;  // no spectrum has that number: the oscillator has no wave
  } else if (preparedWave_ && preparedWave_->oscillator == i && preparedWave_->name == name) {
    oscillatorWaves_[i] = std::move(preparedWave_->wave);
  } else if (waveLibrary_) {
    waveLibrary_->loadWave(registry_, name.c_str(), oscillatorWaves_[i]);
  }
  if (oscillatorWaves_[i].zoneCount > 0) loadedWaveNames_[i] = name;
}

void MyVsti::prepareWave(int32_t block, PreparedWave& out) {
  const int i = block - kFirstShapeId;
  const auto* shape = dynamic_cast<const ShapeIdBlock*>(editPatch_.getBlock(block));
  if (!shape || i < 0 || i >= kOscillatorCount || !waveLibrary_ || isAudioThread()) return;
  out.name = shape->getString();
  if (out.name == "Off" || out.name == kClearedShapeName ||
      out.name.compare(0, std::strlen(kUserWavePrefix), kUserWavePrefix) == 0)
    return;
  out.oscillator = i;
  waveLibrary_->loadWave(registry_, out.name.c_str(), out.wave);
}

void MyVsti::ignoreBlockChange(int32_t) {}

void MyVsti::onEffectTypeChanged(int32_t block) {
  const int e = block - kFirstEffectType;
  const auto* type = dynamic_cast<const IntBlock*>(editPatch_.getBlock(block));
  if (!type || e < 0 || e > 1) return;
  float params[kEffectParameterCount];
  for (int i = 0; i < kEffectParameterCount; ++i)
    params[i] = getParameter(kFirstEffectParameter + kEffectParameterCount * e + i);
  // An id that names no effect gives the "Off" effect; should even that fail, the slot keeps
  // its old effect, so it is never empty.
  std::unique_ptr<Effect> fx = createSlotEffect(type->value(), sampleRate, params,
                                                getParameter(kFirstEffectMix + e), engineSettings_.effectSync[e],
                                                tempo_, inverseTempo_);
  if (fx) std::swap(effects_[e], fx);
}

void MyVsti::onTuningChanged(int32_t) {
  const auto* patchScale = dynamic_cast<const TuningScaleBlock*>(editPatch_.getBlock(kTuningBlock));
  const TuningScaleBlock* scale = (useGlobalTuning_ != 0 || !patchScale) ? &globalTuning_ : patchScale;
  buildNoteFrequencies(scale->getCents(), scale->getBaseFrequency(), engineSettings_.noteFrequencies.data());
}

void MyVsti::onAdditiveChanged(int32_t block) {
  const int k = block - (kFirstAdditive - 1);
  for (int i = 0; i < kOscillatorCount; ++i) {
    const auto* shape = dynamic_cast<const ShapeIdBlock*>(editPatch_.getBlock(kFirstShapeId + i));
    if (shape && userWaveNumber(shape->getString()) == k) notifyBlockChanged(kFirstShapeId + i);
  }
}

}  // namespace morvo
