/*
 * Binds a plug-in object to the AEffect record a host calls. The constructor fills the record with
 * this file's static trampolines and stores the object in its object field. Each trampoline
 * recovers the object through fromAeffect, forwards to a virtual operation and stops any exception
 * at the boundary. AudioEffectX::dispatcher answers the extended opcodes and hands the rest to
 * AudioEffect::dispatcher. Text going to the host is converted from stored bytes to UTF-8, and
 * names from the host are converted back to stored bytes.
 */
#include "platform/vst2/AudioEffect.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/vst2/StoredText.h"

namespace morvo {
namespace {

// Room the host gives for each text (what the synthesizer has always written), and the longest
// text read from a host.
constexpr std::size_t kProgramNameBytes = 24;
constexpr std::size_t kParamLabelBytes = 8;
constexpr std::size_t kParamDisplayBytes = 8;
constexpr std::size_t kParamNameBytes = 14;
constexpr std::size_t kEffectNameBytes = 32;
constexpr std::size_t kVendorTextBytes = 64;
constexpr std::size_t kHostTextLimit = 255;

// The synthesizer's texts are stored bytes; a host reads UTF-8. `get` writes a stored text into
// a scratch buffer, which is then handed to the host converted, in at most `limit` bytes, or in
// as many as the stored text has when that is more (the host always had room for those). A
// call that writes nothing leaves the host's buffer alone, as it did before.
template <class Get>
void textToHost(char* dest, std::size_t limit, Get get) {
  // Filled with 0xFF so that, when no zero byte turns up afterwards, the getter is taken to have
  // written nothing.
  char raw[256];
  std::memset(raw, 0xFF, sizeof raw);
  get(raw);
  const void* end = std::memchr(raw, 0, sizeof raw);
  if (!end) return;
  const std::size_t stored = std::size_t(static_cast<const char*>(end) - raw);
  // The limit grows to the stored length so a long name is not cut: a 30-byte stored name with a
  // limit of 24 converts into up to 30 bytes, stopping before any character that would pass that.
  storedTextToUtf8(raw, dest, std::max(limit, stored));
}

template <class Get>
intptr_t hostString(char* dest, std::size_t limit, Get get) {
  // The text is converted whenever the getter wrote a terminated one; the result reports only what
  // the getter returned, and 0 for a null buffer.
  if (!dest) return 0;
  bool ok = false;
  textToHost(dest, limit, [&](char* raw) { ok = get(raw); });
  return ok ? 1 : 0;
}

// A text field of a record the host reads, converted in place within its size.
void fieldToHost(char* field, std::size_t size) {
  // Copied first because the conversion writes into the same field it reads; strnlen stops at the
  // field's end when no zero byte is there.
  std::string raw(field, strnlen(field, size));
  // One byte is kept for the terminator: a 64-byte label takes at most 63 bytes of UTF-8.
  storedTextToUtf8(raw.c_str(), field, size - 1);
}

// No exception may cross into the host, whose code cannot catch it: a call that throws (memory
// running out, in practice) is refused as a call the plug-in cannot do, and the instance, which
// changes nothing until it has what it needs, stays usable.
intptr_t dispatchEffect(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  AudioEffect* fx = AudioEffect::fromAeffect(e);
  if (!fx) return 0;
  // Close runs through the dispatcher so close() is called, then the object is deleted and 1
  // returned; the AEffect lives inside that object, so it is gone afterwards.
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

// The processing and parameter trampolines have no error result, so a throw is dropped and a null
// effect does nothing; getParameterProc answers 0 in both cases.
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

// Copies up to the first zero or maxChars bytes, and a null source gives an empty text: "Hello"
// with maxChars 3 writes "Hel" and a zero into four bytes.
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
  // fromAeffect finds this instance through this field of the record the host passes back.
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

// The value is applied before the host hears of it through audioMasterAutomate, with the index and
// the value in opt.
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
      // A program number outside 0..numPrograms-1 is ignored, and the call still answers 0.
      if (value >= 0 && value < numPrograms) setProgram(static_cast<int32_t>(value));
      return 0;
    case vst::effGetProgram: return getProgram();
    case vst::effSetProgramName:
      if (text) {
        // The host's text is read for at most 255 bytes even without a terminator and turned into
        // stored bytes; a character with no stored byte becomes '?'.
        std::string stored = utf8ToStoredText(std::string_view(text, strnlen(text, kHostTextLimit)));
        setProgramName(stored.data());
      }
      return 0;
    case vst::effGetProgramName:
      if (text) textToHost(text, kProgramNameBytes, [this](char* raw) { getProgramName(raw); });
      return 0;
    case vst::effGetParamLabel:
      if (text) textToHost(text, kParamLabelBytes, [&](char* raw) { getParameterLabel(index, raw); });
      return 0;
    case vst::effGetParamDisplay:
      if (text) textToHost(text, kParamDisplayBytes, [&](char* raw) { getParameterDisplay(index, raw); });
      return 0;
    case vst::effGetParamName:
      if (text) textToHost(text, kParamNameBytes, [&](char* raw) { getParameterName(index, raw); });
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
      // A nonzero index asks for one program's chunk and zero for the bank; the answer is the
      // chunk's size.
      return getChunk(static_cast<void**>(ptr), index != 0);
    case vst::effSetChunk:
      // The size arrives as intptr_t and must fit the int32_t that setChunk takes, so a negative
      // or oversized value is refused.
      if (!ptr || value < 0 || value > INT32_MAX) return 0;
      return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    case vst::effEditGetRect:
      if (editor && ptr) return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
      // Without an editor the host's rect pointer is cleared so it reads no stale rectangle.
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

// Handles the opcodes of the extended interface and passes every other one, unknown ones included,
// to AudioEffect::dispatcher.
intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case vst::effProcessEvents: return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case vst::effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
    case vst::effGetProgramNameIndexed: {
      if (!text) return 0;
      bool found = false;
      textToHost(text, kProgramNameBytes,
                 [&](char* raw) { found = getProgramNameIndexed(static_cast<int32_t>(value), index, raw); });
      return found ? 1 : 0;
    }
    case vst::effCopyProgram: return copyProgram(index) ? 1 : 0;
    case vst::effGetInputProperties:
      return ptr ? (getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0) : 0;
    case vst::effGetOutputProperties: {
      auto* pin = static_cast<VstPinProperties*>(ptr);
      if (!pin || !getOutputProperties(index, pin)) return 0;
      // The override fills the record with stored bytes; before the host reads it, each text field
      // is turned into UTF-8 in place within its own array size.
      fieldToHost(pin->label, sizeof pin->label);
      fieldToHost(pin->shortLabel, sizeof pin->shortLabel);
      return 1;
    }
    case vst::effGetPlugCategory: return getPlugCategory();
    case vst::effGetEffectName:
      return hostString(text, kEffectNameBytes, [this](char* raw) { return getEffectName(raw); });
    case vst::effGetVendorString:
      return hostString(text, kVendorTextBytes, [this](char* raw) { return getVendorString(raw); });
    case vst::effGetProductString:
      return hostString(text, kVendorTextBytes, [this](char* raw) { return getProductString(raw); });
    case vst::effGetVendorVersion: return getVendorVersion();
    case vst::effVendorSpecific: return vendorSpecific(index, value, ptr, opt);
    case vst::effCanDo: return text ? canDo(text) : 0;
    case vst::effGetParameterProperties: {
      auto* p = static_cast<VstParameterProperties*>(ptr);
      if (!p || !getParameterProperties(index, p)) return 0;
      fieldToHost(p->label, sizeof p->label);
      fieldToHost(p->shortLabel, sizeof p->shortLabel);
      fieldToHost(p->categoryLabel, sizeof p->categoryLabel);
      return 1;
    }
    case vst::effKeysRequired: return keysRequired() ? 1 : 0;
    case vst::effGetVstVersion: return getVstVersion();
    case vst::effGetNumMidiInputChannels: return getNumMidiInputChannels();
    case vst::effGetNumMidiOutputChannels: return getNumMidiOutputChannels();
    case vst::effEditKeyDown:
    case vst::effEditKeyUp: {
      if (!editor) return 0;
      // The character comes from index, the virtual key from value and the modifiers from opt, the
      // last two narrowed to bytes.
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
  // The host answers with a pointer carried in the integer result; 0, as when there is no host
  // callback, gives null.
  return reinterpret_cast<VstTimeInfo*>(callHost(vst::audioMasterGetTime, 0, filter));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events) {
  // Only an answer of exactly 1 counts as the host taking the events.
  return callHost(vst::audioMasterProcessEvents, 0, 0, events) == 1;
}

}  // namespace morvo
