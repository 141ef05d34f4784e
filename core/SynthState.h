#pragma once
// What the synthesizer keeps that its parts read and change, as references into the object that
// owns it. Each part is handed these at construction, with a small interface of its own for what
// it asks of its owner, so a part is built and tested over state of a test's own rather than a
// whole synthesizer.
//
// Threads: the edit patch, the bank, the global scale and its switch are read and changed under
// the engine lock (a program change on the audio thread rewrites them); the current program is
// atomic, set only by a program switch; the settings store is used off the audio thread.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace morvo {

class Patch;
class ProgramBank;
class RegistryConfig;
class TuningScaleBlock;

struct SynthState {
  std::recursive_mutex& engineLock;
  Patch& editPatch;
  ProgramBank& bank;
  const std::atomic<int32_t>& currentProgram;
  RegistryConfig& registry;
  TuningScaleBlock& globalTuning;
  int32_t& useGlobalTuning;  // not 0: the global scale tunes every patch
};

}  // namespace morvo
