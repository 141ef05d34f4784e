#include "platform/vst2/AudioEffect.h"

#include <cstring>

namespace morvo {
namespace {

// No exception may cross into the host, whose code cannot catch it: a call that throws (memory
// running out, in practice) is refused as a call the plug-in cannot do, and the instance, which
// changes nothing until it has what it needs, stays usable.
intptr_t dispatchEffect(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  AudioEffect* fx = AudioEffect::fromAeffect(e);
  if (!fx) return 0;
  if (opcode == vst::effClose) {
    try {
      fx->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {}
    delete fx;
    return 1;
  }
  try {
    return fx->dispatcher(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

void processAccumulating(AEffect* e, float** in, float** out, int32_t frames) {
  try {
    if (AudioEffect* fx = AudioEffect::fromAeffect(e)) fx->process(in, out, frames);
  } catch (...) {}
}

void processReplacingProc(AEffect* e, float** in, float** out, int32_t frames) {
  try {
    if (AudioEffect* fx = AudioEffect::fromAeffect(e)) fx->processReplacing(in, out, frames);
  } catch (...) {}
}

void setParameterProc(AEffect* e, int32_t index, float value) {
  try {
    if (AudioEffect* fx = AudioEffect::fromAeffect(e)) fx->setParameter(index, value);
  } catch (...) {}
}

float getParameterProc(AEffect* e, int32_t index) {
  try {
    AudioEffect* fx = AudioEffect::fromAeffect(e);
    return fx ? fx->getParameter(index) : 0.0f;
  } catch (...) {
    return 0.0f;
  }
}

}  // namespace

void vstCopyString(char* dest, const char* source, std::size_t maxChars) {
  if (!dest) return;
  std::size_t n = 0;
  if (source)
    while (n < maxChars && source[n] != '\0') ++n;
  if (n) std::memcpy(dest, source, n);
  dest[n] = '\0';
}

AudioEffect::AudioEffect(audioMasterCallback master, int32_t programs, int32_t params)
    : audioMaster(master), numPrograms(programs), numParams(params) {
  cEffect.magic = vst::kEffectMagic;
  cEffect.dispatcher = dispatchEffect;
  cEffect.process = processAccumulating;
  cEffect.setParameter = setParameterProc;
  cEffect.getParameter = getParameterProc;
  cEffect.numPrograms = programs;
  cEffect.numParams = params;
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  cEffect.ioRatio = 1.0f;
  cEffect.object = this;
  cEffect.uniqueID = vst::fourCC('N', 'o', 'E', 'f');
  cEffect.version = 1;
  cEffect.processReplacing = processReplacingProc;
}

AudioEffect::~AudioEffect() {
  delete editor;
  editor = nullptr;
}

intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setParameterAutomated(int32_t index, float value) {
  setParameter(index, value);
  callHost(vst::audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::process(float**, float**, int32_t) {}

void AudioEffect::processReplacing(float**, float** outputs, int32_t frames) {
  if (!outputs || frames <= 0) return;
  for (int32_t c = 0; c < cEffect.numOutputs; ++c)
    if (outputs[c]) std::memset(outputs[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case vst::effOpen: open(); return 0;
    case vst::effClose: close(); return 0;
    case vst::effSetProgram:
      if (value >= 0 && value < numPrograms) setProgram(static_cast<int32_t>(value));
      return 0;
    case vst::effGetProgram: return getProgram();
    case vst::effSetProgramName:
      if (text) setProgramName(text);
      return 0;
    case vst::effGetProgramName:
      if (text) getProgramName(text);
      return 0;
    case vst::effGetParamLabel:
      if (text) getParameterLabel(index, text);
      return 0;
    case vst::effGetParamDisplay:
      if (text) getParameterDisplay(index, text);
      return 0;
    case vst::effGetParamName:
      if (text) getParameterName(index, text);
      return 0;
    case vst::effSetSampleRate: setSampleRate(opt); return 0;
    case vst::effSetBlockSize: setBlockSize(static_cast<int32_t>(value)); return 0;
    case vst::effMainsChanged:
      if (value)
        resume();
      else
        suspend();
      return 0;
    case vst::effGetChunk:
      if (!ptr) return 0;
      return getChunk(static_cast<void**>(ptr), index != 0);
    case vst::effSetChunk:
      if (!ptr || value < 0 || value > INT32_MAX) return 0;
      return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    case vst::effEditGetRect:
      if (editor && ptr) return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
      if (ptr) *static_cast<ERect**>(ptr) = nullptr;
      return 0;
    case vst::effEditOpen: return editor ? (editor->open(ptr) ? 1 : 0) : 0;
    case vst::effEditClose:
      if (editor) editor->close();
      return 0;
    case vst::effEditIdle:
      if (editor) editor->idle();
      return 0;
    default: return 0;
  }
}

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case vst::effProcessEvents: return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case vst::effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
    case vst::effGetProgramNameIndexed:
      return text ? (getProgramNameIndexed(static_cast<int32_t>(value), index, text) ? 1 : 0) : 0;
    case vst::effCopyProgram: return copyProgram(index) ? 1 : 0;
    case vst::effGetInputProperties:
      return ptr ? (getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0) : 0;
    case vst::effGetOutputProperties:
      return ptr ? (getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0) : 0;
    case vst::effGetPlugCategory: return getPlugCategory();
    case vst::effGetEffectName: return text ? (getEffectName(text) ? 1 : 0) : 0;
    case vst::effGetVendorString: return text ? (getVendorString(text) ? 1 : 0) : 0;
    case vst::effGetProductString: return text ? (getProductString(text) ? 1 : 0) : 0;
    case vst::effGetVendorVersion: return getVendorVersion();
    case vst::effVendorSpecific: return vendorSpecific(index, value, ptr, opt);
    case vst::effCanDo: return text ? canDo(text) : 0;
    case vst::effGetParameterProperties:
      return ptr ? (getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0) : 0;
    case vst::effKeysRequired: return keysRequired() ? 1 : 0;
    case vst::effGetVstVersion: return getVstVersion();
    case vst::effGetNumMidiInputChannels: return getNumMidiInputChannels();
    case vst::effGetNumMidiOutputChannels: return getNumMidiOutputChannels();
    case vst::effEditKeyDown:
    case vst::effEditKeyUp: {
      if (!editor) return 0;
      VstKeyCode key{index, static_cast<unsigned char>(value), static_cast<unsigned char>(opt)};
      // Editors answer -1 for a key they leave alone; the host must then keep it.
      return (opcode == vst::effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key)) > 0 ? 1 : 0;
    }
    case vst::effSetEditKnobMode:
      return editor ? (editor->setKnobMode(static_cast<int32_t>(value)) ? 1 : 0) : 0;
    default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

bool AudioEffectX::updateDisplay() { return callHost(vst::audioMasterUpdateDisplay) != 0; }

bool AudioEffectX::wantEvents(int32_t filter) { return callHost(vst::audioMasterWantMidi, 0, filter) != 0; }

VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter) {
  return reinterpret_cast<VstTimeInfo*>(callHost(vst::audioMasterGetTime, 0, filter));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events) {
  return callHost(vst::audioMasterProcessEvents, 0, 0, events) == 1;
}

}  // namespace morvo
