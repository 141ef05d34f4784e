/*
 * Holds the process's copy of the parameter rows and the lookups over it. Name lookup scans rows
 * in order with strcmp. Controller access wraps the byte in a relaxed atomic_ref, so readers see
 * whole values without ordering.
 */
#include "patch/ParameterTable.h"

#include <atomic>
#include <cstring>

namespace morvo {

// constinit: filled before any dynamic initialisation runs.
constinit std::array<ParameterInfo, kNumParameters> ParameterTable = kParameterDefinitions;

ParamId findParameterByShortName(const char* shortName) {
  if (shortName == nullptr) return {};
  for (ParamId p : allParameters())
    if (std::strcmp(parameterInfo(p).shortName, shortName) == 0) return p;
  return {};
}

uint8_t getParameterController(ParamId id) {
  if (!id.valid()) return kNoController;
  return std::atomic_ref<uint8_t>(ParameterTable[static_cast<std::size_t>(id.index())].midiController)
      .load(std::memory_order_relaxed);
}

void setParameterController(ParamId id, uint8_t controller) {
  if (!id.valid()) return;
  std::atomic_ref<uint8_t>(ParameterTable[static_cast<std::size_t>(id.index())].midiController)
      .store(controller, std::memory_order_relaxed);
}

}  // namespace morvo
