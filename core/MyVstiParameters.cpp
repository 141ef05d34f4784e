// Parameter changes and their reports outwards (editor, host automation, MIDI out), block-change
// notifications, the MIDI controller dispatch, and the editing operations built on parameters
// and blocks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/MyVsti.h"
#include "engine/voice/Filter.h"
#include "patch/BlockTable.h"
#include "patch/ParameterDisplay.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/IntBlock.h"
#include "platform/os/AudioThread.h"

namespace morvo {
namespace {

// MIDI controllers the synthesizer handles itself.
constexpr uint8_t kPanController = 10;
constexpr uint8_t kSustainController = 64;
constexpr uint8_t kDataIncrement = 96;
constexpr uint8_t kDataDecrement = 97;
constexpr uint8_t kAllSoundOffController = 120;
constexpr uint8_t kAllNotesOffController = 123;
// Outgoing MIDI events declare 24 bytes, the size this instrument has always given them,
// rather than the record's own 32.
constexpr int32_t kMidiOutByteSize = 24;

}  // namespace

// ---- Parameter values ----

void MyVsti::setParameter(int32_t index, float value) {
  const ParamId id = ParamId::fromIndex(index);
  if (id.valid()) {
    setParameter(id, value);
  } else if (EditorLink* link = editorLink(); link && !std::isnan(value)) {
    // An index that is no parameter reaches the editor as given.
    link->setParameter(index, std::clamp(value, 0.0f, 1.0f));
  }
}

void MyVsti::setParameter(ParamId id, float value) {
  // What a host reads back and saves must be a parameter value: NaN changes nothing, and
  // anything else is held to 0..1 before any callback sees it.
  if (std::isnan(value)) return;
  value = std::clamp(value, 0.0f, 1.0f);
  float kept = value;
  if (id.valid()) {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    kept = parameters_.apply(id, value);
    editPatch_.setParameter(id, kept);
  }
  if (id == param("Voices")) growVoices();
  if (EditorLink* link = editorLink()) link->setParameter(id.tag(), kept);
}

float MyVsti::getParameter(int32_t index) { return getParameter(ParamId::fromIndex(index)); }

float MyVsti::getParameter(ParamId id) {
  if (!id.valid()) return 0.0f;
  // A program switch on the audio thread may be rewriting the edit patch.
  std::lock_guard<std::recursive_mutex> lock(engineLock_);
  return editPatch_.getParameter(id);
}

void MyVsti::setParameterAutomated(int32_t index, float value) {
  const ParamId id = ParamId::fromIndex(index);
  if (id.valid())
    setParameterAutomated(id, value);
  else
    setParameter(index, value);
}

void MyVsti::setParameterAutomated(ParamId id, float value) {
  if (std::isnan(value)) return;
  value = std::clamp(value, 0.0f, 1.0f);  // the host hears of the value that was set
  setParameter(id, value);
  reportEditorChange(id, value);
}

void MyVsti::reportEditorChange(ParamId id, float value) {
  if (!id.valid() || std::isnan(value)) return;
  value = std::clamp(value, 0.0f, 1.0f);
  const int32_t index = id.index();
  if (midiOut_) {
    const uint8_t controller = getParameterController(id);
    if (controller == kNoController) return;  // nothing goes out, not even automation
    float scaled = value * 127.0f;
    if (!(scaled >= 0.0f)) scaled = 0.0f;
    if (scaled > 127.0f) scaled = 127.0f;
    VstMidiEvent event{};
    event.type = vst::kVstMidiType;
    event.byteSize = kMidiOutByteSize;
    // Inside a block at the frame it was made (a MIDI-driven change); from any other thread at
    // the start of the host's next block: the engine's frame belongs to the audio thread, and
    // after a block it points past the end.
    event.deltaFrames = isAudioThread() ? engine_.blockFrame() : 0;
    event.midiData[0] = static_cast<char>(0xB0);  // channel 1
    event.midiData[1] = static_cast<char>(controller);
    event.midiData[2] = static_cast<char>(static_cast<int>(scaled));
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&event);
    sendVstEventsToHost(&list);
    return;
  }
  // A host records a change, and groups it for undo, only between a begin and an end.
  const bool inGesture = gestures_[std::size_t(index)].announced;
  if (!inGesture) callHost(vst::audioMasterBeginEdit, index);
  callHost(vst::audioMasterAutomate, index, 0, nullptr, value);
  if (!inGesture) callHost(vst::audioMasterEndEdit, index);
}

void MyVsti::beginParameterGesture(ParamId id) {
  if (!id.valid()) return;
  Gesture& g = gestures_[std::size_t(id.index())];
  if (g.open == UINT8_MAX) return;
  if (g.open++ == 0 && !midiOut_) {
    g.announced = true;
    callHost(vst::audioMasterBeginEdit, id.index());
  }
}

void MyVsti::endParameterGesture(ParamId id) {
  if (!id.valid()) return;
  Gesture& g = gestures_[std::size_t(id.index())];
  if (g.open == 0 || --g.open != 0) return;
  // The end answers the begin the host heard, also when MIDI out changed meanwhile.
  if (g.announced) callHost(vst::audioMasterEndEdit, id.index());
  g.announced = false;
}

void MyVsti::getParameterLabel(int32_t index, char* label) {
  const ParamId id = ParamId::fromIndex(index);
  if (id.valid() && label) vstCopyString(label, parameterInfo(id).unitLabel, 8);
}

void MyVsti::getParameterName(int32_t index, char* text) {
  const ParamId id = ParamId::fromIndex(index);
  if (id.valid() && text) vstCopyString(text, parameterInfo(id).shortName, 14);
}

const char* MyVsti::getParameterLongName(ParamId id) const {
  return id.valid() ? parameterInfo(id).longName : nullptr;
}

void MyVsti::getParameterDisplay(int32_t index, char* text) {
  if (!text) return;
  const ParamId id = ParamId::fromIndex(index);
  if (!id.valid()) {
    text[0] = '\0';
    if (!isAudioThread()) std::fputs("out of range parameter\n", stderr);
    return;
  }
  if (const EffectParameter fx = effectParameterOf(id); fx.slot >= 0) {
    // Another thread may replace the effect meanwhile.
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (const Effect* effect = engine_.effect(fx.slot)) {
      effect->parameterDisplay(fx.index, text, kDisplayTextSize);
      return;
    }
  }
  if (parameterInfo(id).displayFunction)
    parameterInfo(id).displayFunction(getParameter(id), text);
  else
    text[0] = '\0';
}

void MyVsti::stepParameterUp(ParamId id) {
  if (!id.valid()) return;
  const float v = getParameter(id) + parameterInfo(id).stepSize;
  if (v <= 1.0f) setParameterAutomated(id, v);
}

void MyVsti::stepParameterDown(ParamId id) {
  if (!id.valid()) return;
  const float v = getParameter(id) - parameterInfo(id).stepSize;
  if (v >= 0.0f) setParameterAutomated(id, v);
}

bool MyVsti::isParameterBipolar(ParamId id, int32_t* bipolar) {
  if (!id.valid()) return false;
  int32_t flag = 0;
  // The oscillators' Coarse and Fine rows are bipolar; an effect says so of its own.
  if (id >= param("Coarse1") && id <= param("Fine6")) {
    flag = 1;
  } else if (const EffectParameter fx = effectParameterOf(id); fx.slot >= 0) {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (const Effect* effect = engine_.effect(fx.slot)) flag = effect->isBipolar(fx.index) ? 1 : 0;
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

void MyVsti::notifyBlockChanged(BlockId block) {
  if (!block.valid()) return;
  blocks_.apply(block);
  if (EditorLink* link = editorLink()) link->blockChanged(block);
}

// ---- MIDI controllers ----

void MyVsti::onControlChange(uint8_t controller, uint8_t value) {
  switch (controller) {
    // A host's panic: silent at once, releases and fades cut short.
    case kAllSoundOffController: engine_.resetVoices(); return;
    case kAllNotesOffController: engine_.allNotesOff(); return;
    case kSustainController: engine_.setSustain(value >= 64); return;
    case kPanController: onPanController(value); return;
    case kDataIncrement:
    case kDataDecrement: {
      const ParamId p = MidiLearn::controllerParameter(value);
      if (!p.valid()) return;
      const float current = getParameter(p);
      const float step = parameterInfo(p).stepSize;
      float next = controller == kDataIncrement ? current + step : current - step;
      if (next > 1.0f) next = 1.0f;
      if (next < 0.0f) next = 0.0f;
      if (next != current) setParameter(p, next);
      return;
    }
    default: break;
  }
  if (const ParamId target = midiLearn_.takeTarget(); target.valid()) {
    assignMidiController(target, controller);
    return;
  }
  const ParamId p = MidiLearn::controllerParameter(controller);
  if (p.valid()) setParameter(p, static_cast<float>(value) / 127.0f);
}

// ---- Editing operations ----

void MyVsti::trackUserAssignTarget(ParamId parameter, float value) {
  if (parameter == assignTarget_) {
    assignValueAfter_ = value;
  } else if (parameter.valid()) {
    assignValueBefore_ = getParameter(parameter);
    assignTarget_ = parameter;
  } else {
    assignTarget_ = {};
  }
}

void MyVsti::setOscillatorFrequency(int32_t oscillator, float ratio) {
  if (oscillator < 0 || oscillator >= kOscillatorCount) return;
  const auto& T = semitoneRatioTable;
  const ParamId coarse = param("Coarse1") + oscillator, fine = param("Fine1") + oscillator,
                lfo = param("Lfo1") + oscillator;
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
// What copying an oscillator or a filter takes along, named by the first member's key; the
// FM matrix cells and the output routes stay.
constexpr BlockId kOscillatorBlocks[] = {
    block("OSC1_ENV"),         block("OSC1_WSENV"),       block("OSC1_PITCHENV"),
    block("OSC1_KS"),          block("OSC1_KT"),          block("OSC1_KS_WS"),
    block("OSC1_KT_WS"),       block("OSC1_VS_PITCHENV"), block("OSC1_VT_PITCHENV"),
    block("OSC1_KS_PITCHENV"), block("OSC1_KT_PITCHENV"), block("OSC1_VS_PHASE"),
    block("OSC1_KS_PHASE"),    block("OSC1_KPITCH"),      block("OSC1_VS"),
    block("OSC1_VT"),          block("OSC1_VS_WS"),       block("OSC1_VT_WS"),
    block("OSC1_WAVESHAPE"),   block("OSC1_SHAPE_ID"),    block("OSC1_FM_VS"),
    block("OSC1_FM_AT"),       block("OSC1_FM_KS"),       block("OSC1_PHASE_ENV"),
    block("OSC1_KS_FINE"),     block("OSC1_KB_DETUNE")};
constexpr ParamId kOscillatorParameters[] = {param("Coarse1"),       param("Fine1"),     param("Lfo1"),
                                             param("PhaseEnvMod1"),  param("PitchMod1"), param("GlideTime1"),
                                             param("RndPitchDepth1")};
constexpr BlockId kFilterBlocks[] = {block("FLT1_ENV"),
                                     block("FLT1_KS"),
                                     block("FLT1_KT"),
                                     block("FLT1_KR"),
                                     block("FLT1_VS"),
                                     block("FLT1_VT"),
                                     block("FLT1_VR"),
                                     block("FLT1_MODE"),
                                     block("FLT1_PAN_KT"),
                                     block("FLT1_PAN_VS"),
                                     block("AFTERTOUCH_FLT1_CUTOFF"),
                                     block("AFTERTOUCH_FLT1_REZ"),
                                     block("FLT1_REZENV"),
                                     block("FLT1_KRT"),
                                     block("FLT1_VRT")};
constexpr ParamId kFilterParameters[] = {param("Cutoff1"), param("Rez1"), param("EnvMod1"), param("RezMod1")};
constexpr int kFilterCount = 2;
}  // namespace

void MyVsti::copyOscillator(int32_t source, int32_t destination) {
  if (source < 0 || source >= kOscillatorCount || destination < 0 || destination >= kOscillatorCount) return;
  for (BlockId first : kOscillatorBlocks) copyBlock(first + source, first + destination);
  for (ParamId first : kOscillatorParameters) setParameter(first + destination, getParameter(first + source));
}

void MyVsti::copyFilter(int32_t source, int32_t destination) {
  if (source < 0 || source >= kFilterCount || destination < 0 || destination >= kFilterCount) return;
  for (BlockId first : kFilterBlocks) copyBlock(first + source, first + destination);
  for (ParamId first : kFilterParameters) setParameter(first + destination, getParameter(first + source));
}

void MyVsti::copyBlock(BlockId from, BlockId to) {
  PatchBlock* target = editPatch_.getBlock(to);
  const PatchBlock* source = editPatch_.getBlock(from);
  if (!target || !source) return;
  {
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    target->copyFrom(*source);
  }
  notifyBlockChanged(to);
}

}  // namespace morvo
