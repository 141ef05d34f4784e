#pragma once
// Base classes of a VST 2 plug-in object: they fill the AEffect record a host talks to and
// route its dispatcher opcodes to virtual operations. Only what the synthesizer uses.
//
// Threads: the dispatcher runs on whichever host thread calls it (GUI or audio); the base
// classes hold no state of their own that needs locking. Locks: none.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/vst2/Vst2Types.h"

namespace morvo {

class AudioEffect;

// Copies at most maxChars characters and always terminates: dest must hold maxChars + 1.
void vstCopyString(char* dest, const char* source, std::size_t maxChars);

// The editor as the base classes see it; the GUI kit derives its editor base from it.
class AEffEditor {
 public:
  explicit AEffEditor(AudioEffect* effect) : effect_(effect) {}
  virtual ~AEffEditor() = default;
  AEffEditor(const AEffEditor&) = delete;
  AEffEditor& operator=(const AEffEditor&) = delete;

  virtual bool getRect(ERect** rect) {
    *rect = nullptr;
    return false;
  }
  virtual bool open(void* parentWindow) {
    systemWindow_ = parentWindow;
    return true;
  }
  virtual void close() { systemWindow_ = nullptr; }
  virtual void idle() {}
  virtual int32_t onKeyDown(const VstKeyCode&) { return 0; }
  virtual int32_t onKeyUp(const VstKeyCode&) { return 0; }
  virtual bool setKnobMode(int32_t) { return false; }
  // Mouse wheel forwarded by hosts through the vendor-specific opcode; 1 when handled.
  virtual int32_t onWheel(float) { return 0; }

  AudioEffect* getEffect() const { return effect_; }
  void* getSystemWindow() const { return systemWindow_; }

 protected:
  AudioEffect* effect_;
  void* systemWindow_ = nullptr;
};

class AudioEffect {
 public:
  AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
  // Deletes the editor.
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  AEffect* getAeffect() { return &cEffect; }
  static AudioEffect* fromAeffect(AEffect* e) { return e ? static_cast<AudioEffect*>(e->object) : nullptr; }

  virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  virtual void open() {}
  virtual void close() {}
  virtual void setParameter(int32_t, float) {}
  virtual float getParameter(int32_t) { return 0.0f; }
  // Sets the parameter and reports it to the host as automation.
  virtual void setParameterAutomated(int32_t index, float value);
  virtual void process(float** inputs, float** outputs, int32_t frames);
  virtual void processReplacing(float** inputs, float** outputs, int32_t frames);
  virtual void setProgram(int32_t program) { curProgram = program; }
  virtual int32_t getProgram() { return curProgram; }
  virtual void setProgramName(char*) {}
  virtual void getProgramName(char* name) { name[0] = '\0'; }
  virtual void getParameterLabel(int32_t, char* label) { label[0] = '\0'; }
  virtual void getParameterDisplay(int32_t, char* text) { text[0] = '\0'; }
  virtual void getParameterName(int32_t, char* text) { text[0] = '\0'; }
  // Chunks: isPreset true for one program, false for the bank.
  virtual int32_t getChunk(void** data, bool) {
    *data = nullptr;
    return 0;
  }
  virtual int32_t setChunk(void*, int32_t, bool) { return 0; }
  virtual void setSampleRate(float rate) { sampleRate = rate; }
  virtual void setBlockSize(int32_t size) { blockSize = size; }
  virtual void suspend() {}
  virtual void resume() {}

  float getSampleRate() const { return sampleRate; }
  int32_t getBlockSize() const { return blockSize; }
  AEffEditor* getEditor() const { return editor; }
  audioMasterCallback getAudioMaster() const { return audioMaster; }

 protected:
  void setNumInputs(int32_t n) { cEffect.numInputs = n; }
  void setNumOutputs(int32_t n) { cEffect.numOutputs = n; }
  void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
  void setFlag(int32_t flag, bool on) {
    cEffect.flags = on ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
  }
  void canProcessReplacing(bool on = true) { setFlag(vst::effFlagsCanReplacing, on); }
  void programsAreChunks(bool on = true) { setFlag(vst::effFlagsProgramChunks, on); }
  void isSynth(bool on = true) { setFlag(vst::effFlagsIsSynth, on); }
  void hasClip(bool on) { setFlag(vst::effFlagsHasClip, on); }
  // Installs (or clears) the editor and its flag; the object owns it from then on.
  void setEditor(AEffEditor* e) {
    editor = e;
    setFlag(vst::effFlagsHasEditor, e != nullptr);
  }
  intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);

  float sampleRate = 44100.0f;
  AEffEditor* editor = nullptr;
  audioMasterCallback audioMaster;
  int32_t blockSize = 1024;
  int32_t numPrograms;
  int32_t numParams;
  // Written by a program change on the audio thread, read by the host on others.
  std::atomic<int32_t> curProgram{0};
  AEffect cEffect{};
};

class AudioEffectX : public AudioEffect {
 public:
  using AudioEffect::AudioEffect;

  intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

  virtual int32_t processEvents(VstEvents*) { return 0; }
  virtual bool canParameterBeAutomated(int32_t index) { return index >= 0 && index < numParams; }
  virtual bool getProgramNameIndexed(int32_t, int32_t, char*) { return false; }
  virtual bool copyProgram(int32_t) { return false; }
  virtual bool getInputProperties(int32_t, VstPinProperties*) { return false; }
  virtual bool getOutputProperties(int32_t, VstPinProperties*) { return false; }
  virtual int32_t getPlugCategory() {
    return (cEffect.flags & vst::effFlagsIsSynth) ? vst::kPlugCategSynth : vst::kPlugCategEffect;
  }
  virtual bool getEffectName(char*) { return false; }
  virtual bool getVendorString(char*) { return false; }
  virtual bool getProductString(char*) { return false; }
  virtual int32_t getVendorVersion() { return 0; }
  virtual intptr_t vendorSpecific(int32_t, intptr_t, void*, float) { return 0; }
  virtual int32_t canDo(char*) { return 0; }
  virtual bool getParameterProperties(int32_t, VstParameterProperties*) { return false; }
  virtual bool keysRequired() { return false; }
  virtual int32_t getVstVersion() { return vst::kVstVersion; }
  virtual int32_t getNumMidiInputChannels() { return 16; }
  virtual int32_t getNumMidiOutputChannels() { return 16; }
  // Asks the host to refresh its view of the plug-in.
  virtual bool updateDisplay();

  // Host services.
  bool wantEvents(int32_t filter = 1);
  // The host's time info with at least the asked fields, or null.
  VstTimeInfo* getTimeInfo(int32_t filter);
  bool sendVstEventsToHost(VstEvents* events);
};

}  // namespace morvo
