/*
 * Keeps the controller bindings in two places that must agree: each parameter's controller byte in
 * the parameter table, and a process-wide 128-entry map from controller to parameter index. assign
 * edits both sides and clears stale entries, so that a controller names one parameter.
 * loadStoredForm reads the stored text into the table and then rebuilds the map from it, while
 * storedForm writes the table's bytes as hex. Map bytes go through atomic_ref, so the audio thread
 * reads them without a lock.
 */
#include "core/MidiLearn.h"

#include <array>
#include <atomic>
#include <cstdio>

#include "patch/ParameterTable.h"
#include "platform/os/RegistryConfig.h"

namespace morvo {
namespace {

constexpr char kMidiConfigKey[] = "midicfg";

// The controller-to-parameter map of the process: entry c is the parameter bound to
// controller c, 255 for none. Read on the audio thread and written by learn and by loading,
// without a lock: each byte is accessed atomically.
constinit std::array<uint8_t, 128> gControllerMap = [] {
  std::array<uint8_t, 128> map{};
  map.fill(kNoController);
  return map;
}();

uint8_t mapEntry(int controller) {
  return std::atomic_ref<uint8_t>(gControllerMap[controller]).load(std::memory_order_relaxed);
}
void setMapEntry(int controller, uint8_t parameter) {
  std::atomic_ref<uint8_t>(gControllerMap[controller]).store(parameter, std::memory_order_relaxed);
}

// One stored hexadecimal digit: a character up to '@' counts as a digit, any other as a letter.
int hexDigit(char c) { return static_cast<unsigned char>(c) <= 64 ? c - '0' : c - 'A' + 10; }

}  // namespace

MidiLearn::MidiLearn(RegistryConfig& registry) : registry_(registry) {}

ParamId MidiLearn::controllerParameter(int32_t controller) {
  return controller >= 0 && controller < 128 ? ParamId::fromIndex(mapEntry(controller)) : ParamId();
}

void MidiLearn::assign(ParamId parameter, int32_t controller) {
  if (!parameter.valid()) return;
  const auto mapped = static_cast<uint8_t>(parameter.index());
  const uint8_t old = getParameterController(parameter);
  if (controller == kNoController) {
    if (old < 128 && mapEntry(old) == mapped) setMapEntry(old, kNoController);
    setParameterController(parameter, kNoController);
    return;
  }
  if (controller < 0 || controller >= 128) return;
  // The old controller's map entry is cleared only while it still points at this parameter,
  // because another parameter may have taken that controller since.
  if (old < 128 && mapEntry(old) == mapped) setMapEntry(old, kNoController);
  // Unbinds every parameter whose byte still names this controller, so the controller ends up on
  // this parameter alone.
  for (ParamId p : allParameters())
    if (getParameterController(p) == controller) setParameterController(p, kNoController);
  setParameterController(parameter, static_cast<uint8_t>(controller));
  setMapEntry(controller, mapped);
}

void MidiLearn::format(ParamId parameter, char* text, std::size_t size) const {
  if (!text || size == 0) return;
  const uint8_t c = getParameterController(parameter);
  if (parameter.valid() && parameter.index() == target_)
    std::snprintf(text, size, "???");
  else if (c == kNoController)
    std::snprintf(text, size, "---");
  else
    std::snprintf(text, size, "%02d", c);
}

std::string MidiLearn::storedForm() {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text(2 * kNumParameters, '0');
  for (ParamId p : allParameters()) {
    const uint8_t c = getParameterController(p);
    // For example, byte 255 (none) becomes "FF" and controller 7 becomes "07".
    text[2 * p.index()] = kHex[c >> 4];
    text[2 * p.index() + 1] = kHex[c & 15];
  }
  return text;
}

void MidiLearn::loadStoredForm(const std::optional<std::string>& text) {
  for (int c = 0; c < 128; ++c) setMapEntry(c, kNoController);
  for (ParamId p : allParameters()) {
    const std::size_t at = 2 * static_cast<std::size_t>(p.index());
    if (text && text->size() >= at + 2) {
      // For example, "3F" reads as 3*16 + 15 = 63; the mask keeps the result of any stray
      // character within a byte.
      const int byte = (hexDigit((*text)[at]) * 16 + hexDigit((*text)[at + 1])) & 0xFF;
      setParameterController(p, static_cast<uint8_t>(byte));
    }
    uint8_t c = getParameterController(p);
    // Bytes 128..254 name no controller the map can hold, so they become none in the table as
    // well.
    if (c >= 128 && c != kNoController) {
      c = kNoController;
      setParameterController(p, c);
    }
    if (c < 128) setMapEntry(c, static_cast<uint8_t>(p.index()));
  }
}

void MidiLearn::save() { registry_.setString(kMidiConfigKey, storedForm()); }

void MidiLearn::load() { loadStoredForm(registry_.getString(kMidiConfigKey)); }

}  // namespace morvo
