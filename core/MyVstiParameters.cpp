// Parameter changes and their reports outwards (editor, host automation, MIDI out), block-change
// notifications, MIDI controllers with MIDI learn and the stored controller map, and the
// editing operations built on parameters and blocks.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/MyVsti.h"
#include "engine/Filter.h"
#include "patch/BlockTable.h"
#include "patch/IntBlock.h"
#include "patch/ParameterDisplay.h"
#include "patch/ParameterTable.h"
#include "platform/os/AudioThread.h"

namespace morvo {
namespace {

constexpr int kNoParameter = kNumParameters;  // learn disarmed
constexpr int kControllerDataIncrement = 96;
constexpr int kControllerDataDecrement = 97;
constexpr char kMidiConfigKey[] = "midicfg";
// Outgoing MIDI events declare 24 bytes, the size this instrument has always given them,
// rather than the record's own 32.
constexpr int32_t kMidiOutByteSize = 24;

bool validParameter(int32_t index) { return index >= 0 && index < kNumParameters; }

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

// ---- Parameter values ----

void MyVsti::setParameter(int32_t index, float value) {
  // What a host reads back and saves must be a parameter value: NaN changes nothing, and
  // anything else is held to 0..1 before any callback sees it.
  if (std::isnan(value)) return;
  value = std::clamp(value, 0.0f, 1.0f);
  float kept = value;
  if (validParameter(index)) {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    kept = runApplyCallback(index, value);
    editPatch_.setParameter(index, kept);
  }
  if (EditorLink* link = editorLink()) link->setParameter(index, kept);
}

float MyVsti::getParameter(int32_t index) {
  if (!validParameter(index)) return 0.0f;
  // A program switch on the audio thread may be rewriting the edit patch.
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  return editPatch_.getParameter(index);
}

void MyVsti::setParameterAutomated(int32_t index, float value) {
  if (std::isnan(value)) return;
  value = std::clamp(value, 0.0f, 1.0f);  // the host hears of the value that was set
  setParameter(index, value);
  if (!validParameter(index)) return;
  if (midiOut_) {
    const uint8_t controller = getParameterController(index);
    if (controller == kNoController) return;  // nothing goes out, not even automation
    float scaled = value * 127.0f;
    if (!(scaled >= 0.0f)) scaled = 0.0f;
    if (scaled > 127.0f) scaled = 127.0f;
    VstMidiEvent event{};
    event.type = vst::kVstMidiType;
    event.byteSize = kMidiOutByteSize;
    event.deltaFrames = blockFrame_;
    event.midiData[0] = static_cast<char>(0xB0);  // channel 1
    event.midiData[1] = static_cast<char>(controller);
    event.midiData[2] = static_cast<char>(static_cast<int>(scaled));
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&event);
    sendVstEventsToHost(&list);
  } else {
    callHost(vst::audioMasterAutomate, index, 0, nullptr, value);
  }
}

void MyVsti::getParameterLabel(int32_t index, char* label) {
  if (validParameter(index) && label) vstCopyString(label, ParameterTable[index].unitLabel, 8);
}

void MyVsti::getParameterName(int32_t index, char* text) {
  if (validParameter(index) && text) vstCopyString(text, ParameterTable[index].shortName, 14);
}

const char* MyVsti::getParameterLongName(int32_t index) const {
  return validParameter(index) ? ParameterTable[index].longName : nullptr;
}

void MyVsti::getParameterDisplay(int32_t index, char* text) {
  if (!text) return;
  if (!validParameter(index)) {
    text[0] = '\0';
    if (!isAudioThread()) std::fputs("out of range parameter\n", stderr);
    return;
  }
  const int effect = index >= 167 && index <= 172 ? 0 : (index >= 173 && index <= 178 ? 1 : -1);
  if (effect >= 0) {
    // Another thread may replace the effect meanwhile.
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (effects_[effect]) {
      effects_[effect]->parameterDisplay(index - (effect == 0 ? 167 : 173), text, kDisplayTextSize);
      return;
    }
  }
  if (ParameterTable[index].displayFunction)
    ParameterTable[index].displayFunction(getParameter(index), text);
  else
    text[0] = '\0';
}

void MyVsti::stepParameterUp(int32_t index) {
  if (!validParameter(index)) return;
  const float v = getParameter(index) + ParameterTable[index].stepSize;
  if (v <= 1.0f) setParameterAutomated(index, v);
}

void MyVsti::stepParameterDown(int32_t index) {
  if (!validParameter(index)) return;
  const float v = getParameter(index) - ParameterTable[index].stepSize;
  if (v >= 0.0f) setParameterAutomated(index, v);
}

bool MyVsti::isParameterBipolar(int32_t index, int32_t* bipolar) {
  if (!validParameter(index)) return false;
  int32_t flag = 0;
  if (index >= 2 && index <= 13) {
    flag = 1;
  } else if (index >= 167 && index <= 178) {
    const int effect = index <= 172 ? 0 : 1;
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (effects_[effect]) flag = effects_[effect]->isBipolar(index - (effect == 0 ? 167 : 173)) ? 1 : 0;
  }
  if (bipolar) *bipolar = flag;
  return true;
}

void MyVsti::setMidiOut(bool on) {
  if (on == midiOut_) return;
  midiOut_ = on;
  registry_.setInt("MidiOut", on ? 1 : 0);
}

// ---- Blocks ----

void MyVsti::notifyBlockChanged(int32_t block) {
  if (block < 0 || block >= kNumBlocks) return;
  PreparedWave prepared;
  if (blockTable[block].changeCallback == BlockCallback::OnShapeIdChanged) prepareWave(block, prepared);
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    PreparedWave* outer = preparedWave_;
    preparedWave_ = &prepared;
    runBlockCallback(block);
    preparedWave_ = outer;
  }
  if (EditorLink* link = editorLink()) link->blockChanged(block);
}

// ---- MIDI controllers ----

void MyVsti::onControlChange(uint8_t controller, uint8_t value) {
  switch (controller) {
    case 123:
      sustainPedal_ = false;
      voicesAllNotesOff();
      return;
    case 64:
      sustainPedal_ = value >= 64;
      if (value < 64) voicesReleaseSustained();
      return;
    case 10: onPanController(value); return;
    case kControllerDataIncrement:
    case kControllerDataDecrement: {
      const uint8_t p = controllerParameter(value);
      if (p == kNoController) return;
      const float current = getParameter(p);
      float next = controller == kControllerDataIncrement ? current + ParameterTable[p].stepSize
                                                          : current - ParameterTable[p].stepSize;
      if (next > 1.0f) next = 1.0f;
      if (next < 0.0f) next = 0.0f;
      if (next != current) setParameter(p, next);
      return;
    }
    default: break;
  }
  if (const int32_t target = learnTarget_.exchange(kNoParameter); target != kNoParameter) {
    assignMidiController(target, controller);
    return;
  }
  const uint8_t p = controllerParameter(controller);
  if (p != kNoController) setParameter(p, static_cast<float>(value) / 127.0f);
}

uint8_t MyVsti::controllerParameter(int32_t controller) {
  return controller >= 0 && controller < 128 ? mapEntry(controller) : kNoController;
}

void MyVsti::armMidiLearn(int32_t parameter) {
  learnTarget_ = validParameter(parameter) ? parameter : kNoParameter;
}

void MyVsti::assignMidiController(int32_t parameter, int32_t controller) {
  if (!validParameter(parameter)) return;
  const uint8_t old = getParameterController(parameter);
  if (controller == kNoController) {
    if (old < 128 && mapEntry(old) == parameter) setMapEntry(old, kNoController);
    setParameterController(parameter, kNoController);
    return;
  }
  if (controller < 0 || controller >= 128) return;
  if (old < 128 && mapEntry(old) == parameter) setMapEntry(old, kNoController);
  for (int p = 0; p < kNumParameters; ++p)
    if (getParameterController(p) == controller) setParameterController(p, kNoController);
  setParameterController(parameter, static_cast<uint8_t>(controller));
  setMapEntry(controller, static_cast<uint8_t>(parameter));
}

void MyVsti::formatMidiController(int32_t parameter, char* text, std::size_t size) const {
  if (!text || size == 0) return;
  const uint8_t c = getParameterController(parameter);
  if (parameter == learnTarget_)
    std::snprintf(text, size, "???");
  else if (c == kNoController)
    std::snprintf(text, size, "---");
  else
    std::snprintf(text, size, "%02d", c);
}

void MyVsti::saveMidiConfig() {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text(2 * kNumParameters, '0');
  for (int p = 0; p < kNumParameters; ++p) {
    const uint8_t c = getParameterController(p);
    text[2 * p] = kHex[c >> 4];
    text[2 * p + 1] = kHex[c & 15];
  }
  registry_.setString(kMidiConfigKey, text);
}

void MyVsti::loadMidiConfig() {
  for (int c = 0; c < 128; ++c) setMapEntry(c, kNoController);
  const std::optional<std::string> text = registry_.getString(kMidiConfigKey);
  for (int p = 0; p < kNumParameters; ++p) {
    if (text && text->size() >= static_cast<std::size_t>(2 * p + 2)) {
      const int byte = (hexDigit((*text)[2 * p]) * 16 + hexDigit((*text)[2 * p + 1])) & 0xFF;
      setParameterController(p, static_cast<uint8_t>(byte));
    }
    uint8_t c = getParameterController(p);
    if (c >= 128 && c != kNoController) {
      c = kNoController;
      setParameterController(p, c);
    }
    if (c < 128) setMapEntry(c, static_cast<uint8_t>(p));
  }
}

void MyVsti::loadControllerConfiguration() { loadMidiConfig(); }

// ---- Editing operations ----

void MyVsti::trackUserAssignTarget(int32_t parameter, float value) {
  if (parameter == assignTarget_) {
    assignValueAfter_ = value;
  } else if (parameter != -1) {
    assignValueBefore_ = getParameter(parameter);
    assignTarget_ = parameter;
  } else {
    assignTarget_ = -1;
  }
}

void MyVsti::setOscillatorFrequency(int32_t oscillator, float ratio) {
  if (oscillator < 0 || oscillator >= kOscillatorCount) return;
  const auto& T = semitoneRatioTable;
  const int32_t coarse = 2 + oscillator, fine = 8 + oscillator, lfo = 14 + oscillator;
  if (std::isnan(ratio)) return;
  if (ratio > T[96] * 1.0594631f) {
    setParameter(coarse, 1.0f);
    setParameter(fine, 1.0f);
    return;
  }
  if (ratio < T[0] * 0.9438742f) {
    setParameter(coarse, 0.0f);
    setParameter(fine, 0.0f);
    return;
  }
  int lo = 0, hi = 127;
  while (hi - lo > 1) {
    const int middle = (lo + hi) / 2;
    if (T[middle] < ratio)
      lo = middle;
    else
      hi = middle;
  }
  int n = (T[hi] - ratio <= ratio - T[lo]) ? hi : lo;
  if (n > 96) n = 96;  // never a Coarse above 1.0
  float coarseValue =
      n >= 48 ? (static_cast<float>(n) + 0.1f) / 96.0f : (static_cast<float>(n) - 0.1f) / 96.0f;
  // The ends of the table would land just outside 0..1; the ends themselves give the same index.
  if (coarseValue > 1.0f) coarseValue = 1.0f;
  if (coarseValue < 0.0f) coarseValue = 0.0f;
  setParameter(coarse, coarseValue);
  const float e = ratio / T[n] - 1.0f;
  setParameter(fine, 0.5f + 8.656170245f * e * (1.0f - e * (0.5f - e / 3.0f)));
  setParameter(lfo, 0.0f);
}

namespace {
constexpr int kOscillatorBlockOffsets[] = {0,  6,  12, 18, 24,  30,  36,  42,  48,  54,  60,  66,  72,
                                           78, 84, 90, 96, 102, 122, 128, 171, 177, 194, 200, 206, 219};
constexpr int kOscillatorParameterOffsets[] = {2, 8, 14, 20, 74, 98, 196};
constexpr int kFilterBlockOffsets[] = {108, 110, 112, 114, 116, 118, 120, 134,
                                       136, 138, 146, 148, 213, 215, 217};
constexpr int kFilterParameterOffsets[] = {111, 113, 115, 188};
}  // namespace

void MyVsti::copyOscillator(int32_t source, int32_t destination) {
  if (source < 0 || source >= kOscillatorCount || destination < 0 || destination >= kOscillatorCount) return;
  for (int k : kOscillatorBlockOffsets) {
    PatchBlock* to = editPatch_.getBlock(destination + k);
    const PatchBlock* from = editPatch_.getBlock(source + k);
    if (!to || !from) continue;
    {
      std::lock_guard<std::recursive_mutex> lock(engineLock_);
      to->copyFrom(*from);
    }
    notifyBlockChanged(destination + k);
  }
  for (int k : kOscillatorParameterOffsets) setParameter(destination + k, getParameter(source + k));
}

void MyVsti::copyFilter(int32_t source, int32_t destination) {
  if (source < 0 || source > 1 || destination < 0 || destination > 1) return;
  for (int k : kFilterBlockOffsets) {
    PatchBlock* to = editPatch_.getBlock(destination + k);
    const PatchBlock* from = editPatch_.getBlock(source + k);
    if (!to || !from) continue;
    {
      std::lock_guard<std::recursive_mutex> lock(engineLock_);
      to->copyFrom(*from);
    }
    notifyBlockChanged(destination + k);
  }
  for (int k : kFilterParameterOffsets) setParameter(destination + k, getParameter(source + k));
}

// ---- Engine state tied to the sample rate ----

void MyVsti::resizeParallelBuffers() {
  const std::size_t n = static_cast<std::size_t>(blockSize > 0 ? blockSize : 1024);
  for (auto& b : parallelBuffers_) b.assign(n, 0.0f);
}

void MyVsti::buildFilterTables(float rate) { initFilterTables(rate); }

int32_t MyVsti::effectTypeOfBlock(int block) const {
  const auto* b = dynamic_cast<const EffectTypeBlock*>(editPatch_.getBlock(block));
  return b ? b->value() : 0;
}

}  // namespace morvo
