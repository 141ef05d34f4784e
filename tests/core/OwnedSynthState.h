#pragma once
// The state a part of the synthesizer works on, owned by a test rather than a synthesizer. A rig
// derives from it first, so the state is there before the part the rig builds over it.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/SynthState.h"
#include "patch/Patch.h"
#include "patch/ProgramBank.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "platform/os/RegistryConfig.h"

namespace morvo::test {

struct OwnedSynthState {
  std::recursive_mutex lock;
  Patch editPatch;
  ProgramBank bank;
  std::atomic<int32_t> current{0};
  RegistryConfig registry;
  TuningScaleBlock globalTuning{"Global Tuning Scale", "Global Tuning"};
  int32_t useGlobalTuning = 0;
  SynthState state{lock, editPatch, bank, current, registry, globalTuning, useGlobalTuning};
};

}  // namespace morvo::test
