#pragma once
// The synthesizer object a VST 2 host sees, and the object every other subsystem talks to.
// It owns the edit patch, the bank, the engine state, the voices, the two effects, the editor
// link and the settings store.
//
// Threads and locks, per group of operations:
// - construction and destruction: the host's thread that creates or closes the plug-in; no lock.
// - processEvents, process, processReplacing: the audio thread; the audio call holds the engine
//   lock for the whole block (re-entrant: MIDI handling inside it takes it again).
// - setParameter and notifyBlockChanged: any thread; they take the engine lock.
// - programs, chunks and files: the host's GUI thread or the editor's; they take the engine
//   lock for each step that touches the engine; the file I/O happens outside it.
// - the informational calls: any thread; no lock.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/EditorLink.h"
#include "core/PresetDatabase.h"
#include "engine/EngineSettings.h"
#include "engine/effects/Effect.h"
#include "engine/voice/Voice.h"
#include "engine/voice/VoicePool.h"
#include "engine/waves/WaveLibrary.h"
#include "patch/ChunkStream.h"
#include "patch/Constants.h"
#include "patch/Ids.h"
#include "patch/Multisample.h"
#include "patch/Patch.h"
#include "patch/ProgramBank.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "platform/os/RegistryConfig.h"
#include "platform/vst2/AudioEffect.h"

namespace morvo {

struct DialogKind;
class Envelope;
class AdditiveBlock;

inline constexpr int32_t kUniqueId = vst::fourCC('M', 'V', 'T', '4');
inline constexpr int32_t kLegacyChunkMagic = vst::fourCC('M', 'V', 'T', '3');
inline constexpr const char* kProductName = "Morvo 2.03";
inline constexpr const char* kVendorName = "Tarnwick";
inline constexpr const char* kAutosaveName = "tmp.sav";
inline constexpr int kEditorStateWords = 31;
inline constexpr int kEditorStateSize = kEditorStateWords * 4;
inline constexpr int kFxbHeaderSize = 160;
inline constexpr int kFxpHeaderSize = 60;

class MyVsti : public AudioEffectX {
 public:
  explicit MyVsti(audioMasterCallback audioMaster);
  ~MyVsti() override;

  // The editor factory the plug-in or the standalone program installs before creating
  // instances; none gives a headless editor.
  static void setEditorFactory(EditorFactory factory);
  // Instances alive in this process, and the shared wave library (none without instances).
  static int instanceCount();
  // The wave library this instance shares with the others of the process.
  WaveLibrary* waveLibrary() const { return waveLibrary_.get(); }

  // Usable only when true: the editor was made and reported itself ready.
  bool isEditorReady() const { return editorReady_; }
  EditorLink* editorLink() const { return editor && !editorDetached_ ? editorLink_ : nullptr; }

  // ---- Identity ----
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  int32_t getVendorVersion() override { return 1; }
  bool getOutputProperties(int32_t index, VstPinProperties* properties) override;
  int32_t canDo(char* text) override;
  bool getParameterProperties(int32_t, VstParameterProperties*) override { return false; }
  bool keysRequired() override { return editor != nullptr; }
  intptr_t vendorSpecific(int32_t a, intptr_t b, void* ptr, float value) override;
  bool updateDisplay() override;

  // ---- Sample rate, block size, suspend and resume ----
  void setSampleRate(float rate) override;
  void setBlockSize(int32_t size) override;
  void suspend() override;
  void resume() override;

  // ---- Audio and MIDI ----
  int32_t processEvents(VstEvents* events) override;
  void processReplacing(float** inputs, float** outputs, int32_t frames) override;
  void process(float** inputs, float** outputs, int32_t frames) override;
  void handleMidiEvent(const VstEvent* event);
  // The bend's two data bytes; 64, 0 is the centre.
  void onPitchBend(uint8_t msb, uint8_t lsb);
  void onPanController(uint8_t value);
  void onPolyPressure(uint8_t note, uint8_t value);
  void onChannelPressure(uint8_t value);
  void buildSampleRateTables();
  void resetVoices();
  void sequencerNoteOn(uint8_t note, uint8_t velocity);

  // ---- Parameters and blocks ----
  // The host's parameter calls take its index (anything: out of range is refused as below);
  // the synthesizer's own callers name parameters by id.
  void setParameter(int32_t index, float value) override;
  void setParameter(ParamId id, float value);
  float getParameter(int32_t index) override;
  float getParameter(ParamId id);
  void setParameterAutomated(int32_t index, float value) override;
  void setParameterAutomated(ParamId id, float value);
  void getParameterLabel(int32_t index, char* label) override;
  void getParameterDisplay(int32_t index, char* text) override;
  void getParameterName(int32_t index, char* text) override;
  void notifyBlockChanged(BlockId block);
  void setMidiOut(bool on);
  bool getMidiOut() const { return midiOut_; }
  // The parameter's long name ("Freq.Coarse"), or null for no parameter.
  const char* getParameterLongName(ParamId id) const;

  // ---- MIDI learn and controller map (process-wide; no lock) ----
  // Arms the parameter for MIDI learn; no parameter disarms.
  void armMidiLearn(ParamId parameter);
  ParamId getLearnTarget() const { return ParamId::fromIndex(learnTarget_); }
  // Binds the controller to the parameter (255 clears the parameter's binding).
  void assignMidiController(ParamId parameter, int32_t controller);
  // "???" while armed, the controller as "%02d", "---" for none.
  void formatMidiController(ParamId parameter, char* text, std::size_t size) const;
  void saveMidiConfig();
  void loadMidiConfig();
  // The parameter bound to a controller 0..127, or no parameter.
  static ParamId controllerParameter(int32_t controller);

  // ---- Editing operations built on parameters and blocks ----
  // The editor's user-control assignment tracking; no parameter clears it.
  void trackUserAssignTarget(ParamId parameter, float value);
  ParamId getAssignTarget() const { return assignTarget_; }
  float getAssignValueBefore() const { return assignValueBefore_; }
  float getAssignValueAfter() const { return assignValueAfter_; }
  void setOscillatorFrequency(int32_t oscillator, float ratio);
  void copyOscillator(int32_t source, int32_t destination);
  void copyFilter(int32_t source, int32_t destination);

  // ---- Apply callbacks: (sub-index, value) -> the value the patch keeps; engine lock held ----
  float applyVoices(int32_t sub, float value);
  float applyMainLevel(int32_t sub, float value);
  float applyCoarse(int32_t sub, float value);
  float applyFine(int32_t sub, float value);
  float applyLfo(int32_t sub, float value);
  float applyPhaseEnvMod(int32_t sub, float value);
  float applyFm(int32_t source, int32_t sub, float value);
  float applyFmScaling(int32_t sub, float value);
  float applyPitchMod(int32_t sub, float value);
  float applyRandomPitch(int32_t sub, float value);
  float applyOscOutput(int32_t route, int32_t sub, float value);
  float applyGlideTime(int32_t sub, float value);
  float applyGlideToggle(int32_t sub, float value);
  float applyAmOutput(int32_t route, int32_t sub, float value);
  float applyCutoff(int32_t sub, float value);
  float applyResonance(int32_t sub, float value);
  float applyStore(int32_t sub, float value);
  float applySeqNote(int32_t sub, float value);
  float applySeqVelocity(int32_t sub, float value);
  float applySeqLength(int32_t sub, float value);
  float applySeqSteps(int32_t sub, float value);
  float applySeqSpeed(int32_t sub, float value);
  float applySeqRandom(int32_t sub, float value);
  float applyEffectParam(int32_t effect, int32_t sub, float value);
  float applyEffectMix(int32_t sub, float value);
  float applyEffectSerial(int32_t sub, float value);
  float applyEffectBypass(int32_t sub, float value);
  float applyDcRemove(int32_t sub, float value);
  float applyEffectTempoSync(int32_t sub, float value);
  float applyBendRange(int32_t sub, float value);
  float applyVibratoDepth(int32_t sub, float value);
  float applyUserSlider(int32_t sub, float value);

  // ---- Block-change callbacks: the changed block; engine lock held ----
  void renderCurveTable(BlockId block);
  void onWaveshapeChanged(BlockId block);
  void onShapeIdChanged(BlockId block);
  void ignoreBlockChange(BlockId block);
  void onEffectTypeChanged(BlockId block);
  void onTuningChanged(BlockId block);
  void onAdditiveChanged(BlockId block);

  // ---- Programs ----
  void setProgram(int32_t program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
  bool copyProgram(int32_t destination) override;
  void switchProgram(int32_t index);
  void applyPatch();
  void storeProgram(int32_t index);
  // Decodes the waves the bank's programs name and swaps them in as the set a program change
  // on the audio thread picks from; whoever changes a program's shapes in place calls it. With
  // `changed`, only when that patch is one of the bank's programs. Any thread but the audio
  // thread (where it does nothing); takes the engine lock briefly, decoding outside it.
  void prepareBankWaves(const Patch* changed = nullptr);
  // Makes, off the audio thread, a spare effect of every type the bank's programs use in each
  // slot, so a program change on the audio thread swaps effects instead of creating them.
  void prepareBankEffects();
  // Both of the above: whoever changes the bank's programs in place calls it.
  void prepareBank(const Patch* changed = nullptr) {
    prepareBankWaves(changed);
    prepareBankEffects();
  }

  // ---- Chunks and preset files ----
  int32_t getChunk(void** data, bool isProgram) override;
  int32_t setChunk(void* data, int32_t size, bool isProgram) override;
  // The chunk's version, or 0 when refused (message shown). The cursor ends after the patch.
  int32_t readProgramChunk(ChunkReader& cursor, Patch& patch);
  // 1 on success, 0 when refused (message shown; nothing changed).
  int32_t readBankChunk(ChunkReader& cursor, ProgramBank& bank);
  void writeGlobalData(ChunkWriter& cursor) const;
  int getGlobalDataSize(int version) const;
  bool writeBankFile(std::FILE* file);
  bool writePatchFile(const char* path);
  bool loadBankFile(const char* path, ProgramBank& bank);
  bool loadPatchFile(const char* path, Patch& patch);
  // The bank menu's file commands. Names are the file's name without its folder.
  bool loadBankDialog(void* parentWindow, char* name, std::size_t capacity);
  bool saveBankDialog(void* parentWindow, char* name, std::size_t capacity);
  bool loadPatchDialog(void* parentWindow, int32_t program);
  bool savePatchDialog(void* parentWindow);
  // Writes the bank to the autosave file of the install folder, atomically.
  void autosaveBank();
  // The same at close, only when the bank changed since it was loaded or last written, and
  // never over an autosave this instance could not read.
  void autosaveChangedBank();

  // ---- Patch text and settings files ----
  // The editor's file commands. Each runs its dialog (the file selector, a 1024-byte path),
  // keeps its folder in its settings value and reports failures with a box; true when a file
  // was chosen and handled. GUI thread, never the audio thread; the files are read and checked
  // outside the engine lock, which each takes only to change the synthesizer.
  // - exportPatchText: the edit patch, stored into the current program first, as text.
  // - importPatchText: a patch text into the bank's program (0..63), applied when it is the
  //   current one.
  bool exportPatchText(void* parentWindow);
  bool importPatchText(void* parentWindow, int32_t program);
  bool loadSequencerDialog(void* parentWindow);
  bool saveSequencerDialog(void* parentWindow);
  // Effect 0 or 1.
  bool loadEffectDialog(void* parentWindow, int32_t effect);
  bool saveEffectDialog(void* parentWindow, int32_t effect);
  // The envelope is announced as changed afterwards (by its index), even when cancelled.
  bool loadEnvelopeDialog(void* parentWindow, Envelope& envelope);
  bool saveEnvelopeDialog(void* parentWindow, const Envelope& envelope);
  bool loadAdditiveDialog(void* parentWindow, AdditiveBlock& block);
  bool saveAdditiveDialog(void* parentWindow, const AdditiveBlock& block);
  // The block is announced as changed afterwards, even when cancelled.
  bool loadWavDialog(void* parentWindow, AdditiveBlock& block);
  // Into the global scale while global tuning is on, else into the edit patch's scale.
  bool loadTuningDialog(void* parentWindow);

  // The same files without a dialog (the sysex import, tests). Readers change nothing unless
  // the whole file was read and accepted. GUI thread (or an import's); takes the engine lock
  // only to change the synthesizer.
  // Patch text: writes the edit patch after storing it into the current program.
  bool writePatchText(const char* path);
  // Patch text into bank program 0..63. Damaged blocks and values are skipped one by one
  // (the program keeps what they would have replaced); false when the file could not be read.
  bool readPatchText(const char* path, int32_t program);
  // Sequencer settings: the random mode and the 50 step values, applied as parameters.
  bool loadSequencerFile(const char* path);
  bool writeSequencerFile(const char* path);
  // Effect e (0, 1): its type, six parameters, mix and tempo sync, then the effect is made
  // anew. Quiet suppresses only the box for a file of another kind.
  void loadEffectFile(const char* path, int32_t effect, bool quiet);
  bool writeEffectFile(const char* path, int32_t effect);
  // Announces the block when loaded (analysed); true then.
  bool loadAdditiveFile(const char* path, AdditiveBlock& block);
  bool analyseWavFile(const char* path, AdditiveBlock& block);

  // ---- Sysex import (SysexImport.cpp) ----
  // The bank menu's "Import Sysex": a DX7 or four-operator 32-voice bulk dump (".syx") into
  // the 32 programs from the current one on; a file of neither kind is ignored. GUI thread;
  // takes the engine lock for each step.
  void importSysexDialog(void* parentWindow);
  // While an import rebuilds programs no notification reaches the editor and the host sees no
  // editor; returns the editor link to keep idling, null without one. reattachEditor puts
  // back exactly what was there. GUI thread; no lock.
  EditorLink* detachEditor();
  void reattachEditor();

  // ---- Preset database ----
  // Files the patch in the database; true when it was added.
  bool storePreset(Patch& patch, int32_t category);
  // Loads a preset into the patch; the edit patch is then applied.
  bool loadPreset(int32_t id, Patch& patch);

  // ---- Own operations after the interface's ----
  virtual void initProgram(int32_t index, bool builtIn);
  virtual void setProgramNameAt(int32_t index, const char* name);
  virtual void copyProgramToClipboard(int32_t index);
  virtual void pasteProgram(int32_t index);
  virtual Patch* getClipboardProgram() { return clipboardPatch_.get(); }
  virtual void stepParameterUp(ParamId id);
  virtual void stepParameterDown(ParamId id);
  // False for no parameter; otherwise true, with the flag (1 bipolar) written when asked for.
  virtual bool isParameterBipolar(ParamId id, int32_t* bipolar);
  virtual void onControlChanged(int32_t, float) {}

  // ---- Install folder and dialogs ----
  std::optional<std::string> makeInstallPath(const char* name, const char* subfolder = nullptr) const;
  bool selectFile(void* parentWindow, int32_t command, const char* title, const char* initialFolder,
                  char* returnPath, int32_t returnSize, const VstFileType& fileType);

  // ---- State for the engine and tests ----
  Patch& getEditPatch() { return editPatch_; }
  ProgramBank& getBank() { return bank_; }
  RegistryConfig& getRegistry() { return registry_; }
  PresetDatabase& getDatabase() { return database_; }
  TuningScaleBlock& getGlobalTuning() { return globalTuning_; }
  StringBlock& getBankInfo() { return bankInfo_; }
  int32_t getUseGlobalTuning() const { return useGlobalTuning_; }
  void setUseGlobalTuning(int32_t on) { useGlobalTuning_ = on; }
  int32_t getCurrentProgram() const { return curProgram; }
  float getTempo() const { return tempo_; }
  float getDefaultGain() const { return defaultGain_; }
  // The ratio the last pitch bend gives the voices.
  float getPitchBend() const { return pitchBend_; }
  float getDcPole() const { return dcPole_; }
  Effect* getEffect(int slot) const { return (slot == 0 || slot == 1) ? effects_[slot].get() : nullptr; }
  std::recursive_mutex& engineLock() { return engineLock_; }
  const EngineSettings& getEngineSettings() const { return engineSettings_; }
  VoicePool* getVoicePool() const { return voicePool_.get(); }
  // The wave oscillator i plays (an empty one for none).
  const Multisample& getOscillatorWave(int i) const;

 protected:
 private:
  void initEngineTables();
  void freeEngineTables();
  void loadControllerConfiguration();
  // Runs the parameter's apply callback; the value to keep.
  float runApplyCallback(ParamId id, float value);
  // Applies the edit patch's value and keeps it as stored, whatever the callback returns: an
  // effect keeps the value given and quantises a synced one for itself, so a program change
  // must not turn the stored value into the quantised one. Any thread; takes the engine lock.
  void applyStoredParameter(ParamId id);
  void runBlockCallback(BlockId block);
  // A wave fetched from the library before the engine lock is taken, for the shape callback.
  struct PreparedWave {
    int oscillator = -1;
    std::string name;
    std::shared_ptr<const Multisample> wave;
  };
  void prepareWave(BlockId block, PreparedWave& out);
  void setOscillatorWave(int oscillator, std::shared_ptr<const Multisample> wave, const Multisample* view);
  float fmCell(ParamId parameter, float value) const;
  // Copies a block of the edit patch onto another and announces it.
  void copyBlock(BlockId from, BlockId to);
  void resizeParallelBuffers();
  // Sends every voice into its kill fade, under the engine lock; true when a pool exists.
  bool killAllVoices();
  int soundingVoiceCount();
  int32_t effectTypeOfBlock(BlockId block) const;
  // Renders `samples` samples of the voice sum at the output cursors and advances them.
  void renderVoices(int32_t samples);
  // The audio call into cleared (or pre-filled) outputs.
  void renderBlock(float** outputs, int32_t frames);
  void voiceNoteOn(uint8_t note, uint8_t velocity);
  void voiceNoteOff(uint8_t note);
  void voicesSetPitchBend(float ratio);
  void voicesSetPolyAftertouch(uint8_t note, uint8_t value);
  void voicesSetChannelAftertouch(uint8_t value);
  void voicesAllNotesOff();
  void voicesReleaseSustained();
  void onControlChange(uint8_t controller, uint8_t value);
  // The host tempo changed: tempo-dependent engine values follow.
  void onTempoChanged();
  void buildFilterTables(float rate);
  void readEditorState(ChunkReader& cursor, int version);
  // Writes the bank as an .fxb into a temporary file beside path and renames it over path.
  bool writeBankFileAtomically(const std::string& path);
  void clearDcRemover();
  void destroyEditor();
  // Without editorState the chunk carries the default editor state, as at close.
  bool buildChunk(bool isProgram, std::vector<uint8_t>& out, bool editorState = true);
  std::size_t chunkSize(bool isProgram);  // engine lock held
  bool writeChunk(bool isProgram, std::vector<uint8_t>& out,
                  bool editorState);  // engine lock held, out sized
  // A fingerprint of the bank as closing would autosave it; 0 when it could not be made.
  uint64_t autosaveFingerprint();
  bool chooseFile(void* parentWindow, const DialogKind& kind, char (&path)[1024]);

  // Chunks handed to the host; valid until the next chunk of the same kind.
  std::vector<uint8_t> programChunk_;
  std::vector<uint8_t> bankChunk_;
  int32_t blockFrame_ = 0;
  // The thread of the last audio call and how many there were: a program switch waits for the
  // voices' fades only while another thread goes on rendering them.
  std::atomic<std::thread::id> renderThread_{};
  std::atomic<uint64_t> renderCalls_{0};
  void waitForFades();
  // MIDI events waiting for their frame, copied as they arrive: a host's list is its own again
  // once the next audio call returns, and is gone after a suspend. The queue holds runs, each
  // in its list's order: first what earlier blocks left for later frames, then the lists
  // handed over since. A flood beyond its room is dropped. Engine lock held.
  static constexpr int32_t kMaxQueuedEvents = 4096;
  static constexpr int32_t kMaxEventRuns = 16;
  std::array<VstMidiEvent, kMaxQueuedEvents> eventBuffers_[2]{};
  VstMidiEvent* queuedEvents_ = eventBuffers_[0].data();
  VstMidiEvent* spareEvents_ = eventBuffers_[1].data();  // where a block leaves the events it kept
  int32_t queuedCount_ = 0;
  int32_t carriedCount_ = 0;  // the first events of the queue, kept by earlier blocks
  std::array<int32_t, kMaxEventRuns + 1> runStarts_{};
  int32_t runCount_ = 0;
  void queueEvents(const VstEvents& events);
  void dropQueuedEvents(bool carriedToo);
  bool midiOut_ = false;
  std::recursive_mutex engineLock_;
  PreparedWave* preparedWave_ = nullptr;
  // The waves a program change may pick on the audio thread. A name it did not find marks the
  // set stale (and its oscillator missing) for the next call off the audio thread to mend.
  WaveSet waveSet_;
  std::atomic<bool> waveSetStale_{false};
  bool waveMissing_[6] = {};
  float pitchBend_ = 1.0f;
  std::atomic<float> defaultGain_{1.0f};
  Patch editPatch_;
  ProgramBank bank_;
  RegistryConfig registry_;
  PresetDatabase database_;
  // Room for one patch's stored form, so a program switch copies without allocating.
  std::vector<uint8_t> patchScratch_;
  // The synthesizer's own signal in the accumulating form, one block long.
  std::vector<float> accumulateBuffers_[2];
  int32_t voiceControlPeriod_ = 64;
  float voiceControlStep_ = 1.0f / 64.0f;
  std::unique_ptr<Patch> clipboardPatch_;
  // Armed on the editor's thread, taken by the audio thread's controller dispatch.
  // The armed parameter's index, -1 for none.
  std::atomic<int32_t> learnTarget_{-1};
  ParamId assignTarget_;
  float assignValueBefore_ = 1.0f;
  float assignValueAfter_ = 0.0f;
  bool editorReady_ = false;
  bool sustainPedal_ = false;
  uint8_t channelPressure_ = 0;
  float tempo_ = 120.0f;
  float inverseTempo_ = 1.0f / 120.0f;
  float panLeft_ = 0.5f;
  float panRight_ = 0.5f;
  float halfSamplePeriod_ = 0.5f / 44100.0f;
  float denormalOffset_ = 1e-24f;
  // What each oscillator plays, as the voices see it (null for none): a library wave, shared
  // and immutable, or the oscillator's own wave built from an additive spectrum.
  const Multisample* oscillatorWaves_[6] = {};
  std::shared_ptr<const Multisample> libraryWaves_[6];
  Multisample userWaves_[6];
  // The voices (MyVstiVoices.cpp): the engine values they read, their view of this
  // synthesizer, and the pool, which the Voices parameter creates (applyVoices).
  float applyVoices(float value);
  void syncVoiceContext();
  EngineSettings engineSettings_;
  VoiceContext voiceContext_;
  std::unique_ptr<VoicePool> voicePool_;
  std::unique_ptr<Effect> effects_[2];
  // Effects of other types for each slot, at most one per type, never of the slot's own type;
  // room for every type is reserved up front, so the audio thread parks a replaced effect here
  // instead of freeing it.
  std::vector<std::unique_ptr<Effect>> spareEffects_[2];
  static constexpr std::size_t kMaxSpareEffects = 32;
  bool hasEffectOfType(int slot, int32_t id) const;  // engine lock held
  std::vector<float> parallelBuffers_[4];
  float dcState_[4] = {0, 0, 0, 0};
  float dcPole_ = 0.99f;
  int32_t useGlobalTuning_ = 0;
  TuningScaleBlock globalTuning_;
  StringBlock bankInfo_;
  float* outputCursor_[2] = {nullptr, nullptr};
  EditorLink* editorLink_ = nullptr;
  // Read by notifications on any thread while an import detaches the editor.
  std::atomic<bool> editorDetached_{false};
  bool editorFlagBeforeDetach_ = false;
  std::shared_ptr<WaveLibrary> waveLibrary_;

  // An autosave file was there but gave no bank (damaged, of a newer version, not a file):
  // it may be the user's only copy, so this instance never writes over it.
  bool autosaveRefused_ = false;
  // The bank as it was loaded from or last written to the autosave: closing writes only a bank
  // that differs, so an untouched instance never puts back an older bank over another's edits.
  uint64_t autosavedFingerprint_ = 0;

  // What construction got to, so that destruction undoes only that.
  bool instanceCounted_ = false;
  bool tablesBuilt_ = false;
};

}  // namespace morvo
