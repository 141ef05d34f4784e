/*
 * Manages the engine's working tables: curve tables allocated per block on first use, and
 * per-oscillator waveshaper tables that move between an active slot and a reserved spare, so that
 * dropping and remaking one allocates nothing.
 */
#include "engine/EngineSettings.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace morvo {

EngineSettings::EngineSettings() { initEngineTables(); }

void EngineSettings::initEngineTables() {
  for (auto& t : curveTables) t.reset();
  for (auto& t : waveshaperTables) t.reset();
  // Only missing spares are allocated, zeroed; a failed allocation leaves null, and
  // makeWaveshaperTable then tries to allocate again.
  for (auto& t : spareWaveshaperTables)
    if (!t) t.reset(new (std::nothrow) float[kWaveshaperTableSize]());
  masterGain = 1.0f;
  serialEffects = true;
  fmLinear = false;
  lastNote = 255;
  bendTable.fill(1.0f);
  for (int n = 0; n < 128; ++n)
    noteFrequencies[n] = static_cast<float>(440.0 * std::pow(2.0, (n - 69) / 12.0));
}

void EngineSettings::freeEngineTables() {
  for (auto& t : curveTables) t.reset();
  for (auto& t : waveshaperTables) t.reset();
  for (auto& t : spareWaveshaperTables) t.reset();
}

const float* EngineSettings::curveTable(BlockId block) const {
  return block.valid() ? curveTables[block.number()].get() : nullptr;
}

float* EngineSettings::makeCurveTable(BlockId block) {
  if (!block.valid()) return nullptr;
  auto& t = curveTables[block.number()];
  if (!t) {
    t.reset(new (std::nothrow) float[kCurveTableSize]);
    // Filled with 1.0 only when first allocated; a table that already exists keeps its values.
    if (t) std::fill(t.get(), t.get() + kCurveTableSize, 1.0f);
  }
  return t.get();
}

const float* EngineSettings::waveshaperTable(int oscillator) const {
  return oscillator >= 0 && oscillator < kOscillatorCount ? waveshaperTables[oscillator].get() : nullptr;
}

float* EngineSettings::makeWaveshaperTable(int oscillator) {
  if (oscillator < 0 || oscillator >= kOscillatorCount) return nullptr;
  auto& t = waveshaperTables[oscillator];
  // A reused spare keeps the values it had when dropped; only a fresh allocation starts zeroed.
  if (!t) t = std::move(spareWaveshaperTables[oscillator]);
  if (!t) t.reset(new (std::nothrow) float[kWaveshaperTableSize]());
  return t.get();
}

void EngineSettings::dropWaveshaperTable(int oscillator) {
  if (oscillator < 0 || oscillator >= kOscillatorCount || !waveshaperTables[oscillator]) return;
  spareWaveshaperTables[oscillator] = std::move(waveshaperTables[oscillator]);
}

}  // namespace morvo
