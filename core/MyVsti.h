#pragma once
// The synthesizer object a VST 2 host sees, and the object every other subsystem talks to.
// It keeps the edit patch, the bank, the settings store, the preset database and the editor
// link, and owns the Engine it renders each block through. The work lies in parts it owns,
// each with its own header: ParameterApplier and BlockApplier turn parameters and blocks into
// engine state, ProgramSwitcher switches programs, MidiLearn binds controllers, ChunkCodec
// reads and writes chunks and preset files, BankAutosave keeps the autosaved bank,
// FileCommands runs the other file commands. The names hosts, the editor and the other
// subsystems call stay here, most as one-line forwards. No part sees this class: each works
// over SynthState and asks what it needs of its owner through a small Host interface of its
// own, which the private PartLinks implements.
//
// Every public operation says which threads may call it and which lock it takes. The engine
// lock is re-entrant: MIDI handling inside the audio call, and the apply callbacks of the user
// controls, take it again on the same thread. "Any thread" includes the audio thread for the
// operations a MIDI event reaches (parameters through controllers, programs through program
// changes); the operations that read files, allocate or wait never run on it.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/BankAutosave.h"
#include "core/BankFileState.h"
#include "core/BlockApplier.h"
#include "core/ChunkCodec.h"
#include "core/EditorLink.h"
#include "core/FileCommands.h"
#include "core/MidiLearn.h"
#include "core/ParameterApplier.h"
#include "core/PresetDatabase.h"
#include "core/ProgramSwitcher.h"
#include "core/SynthState.h"
#include "engine/Engine.h"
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

class Envelope;
class AdditiveBlock;

inline constexpr const char* kProductName = "Morvo 2.03";
inline constexpr const char* kVendorName = "Tarnwick";
// The largest magnitude of an output sample (+18 dBFS): both audio calls hold their signal to it.
inline constexpr float kOutputCeiling = 8.0f;

class MyVsti : public AudioEffectX {
 public:
  // The host's thread that creates the plug-in; takes the engine lock for each step that
  // touches the engine.
  explicit MyVsti(audioMasterCallback audioMaster);
  // The host's thread that closes the plug-in (audio stopped); takes the engine lock.
  ~MyVsti() override;

  // Before instances are created, one thread; no lock. None gives a headless editor.
  static void setEditorFactory(EditorFactory factory);
  // Any thread; takes the process's instance lock.
  static int instanceCount();
  // The wave library this instance shares with the others of the process. Any thread; no lock.
  WaveLibrary* waveLibrary() const { return waveLibrary_.get(); }

  // Usable only when true: the editor was made and reported itself ready. Any thread; no lock.
  bool isEditorReady() const { return editorReady_; }
  // Any thread; no lock. Null while an import has the editor detached.
  EditorLink* editorLink() const { return editor && !editorDetached_ ? editorLink_ : nullptr; }

  // ---- Identity: any thread; no lock ----
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  int32_t getVendorVersion() override { return 1; }
  bool getOutputProperties(int32_t index, VstPinProperties* properties) override;
  int32_t canDo(char* text) override;
  bool getParameterProperties(int32_t, VstParameterProperties*) override { return false; }
  bool keysRequired() override { return editor != nullptr; }
  // The host's GUI thread (mouse wheel into the editor); no lock.
  intptr_t vendorSpecific(int32_t a, intptr_t b, void* ptr, float value) override;
  // Any thread; no lock.
  bool updateDisplay() override;

  // ---- Sample rate, block size, suspend and resume ----
  // The host's thread while audio is stopped; takes the engine lock.
  void setSampleRate(float rate) override;
  // The host's thread while audio is stopped; takes the engine lock.
  void setBlockSize(int32_t size) override;
  // The host's thread; takes the engine lock.
  void suspend() override;
  // The host's thread; no lock.
  void resume() override;

  // ---- Audio and MIDI ----
  // The audio thread, or the host's thread between blocks; takes the engine lock to copy the
  // events. A host's list becomes the engine's events here: only its MIDI events play.
  int32_t processEvents(VstEvents* events) override;
  // The audio thread; holds the engine lock for the whole block.
  void processReplacing(float** inputs, float** outputs, int32_t frames) override;
  // The audio thread; holds the engine lock for the whole block. Adds the synthesizer's signal,
  // held to the ceiling, to what the outputs hold (a block longer than the host announced is
  // rendered onto them, and the sum is held).
  void process(float** inputs, float** outputs, int32_t frames) override;
  // The audio thread inside the block, engine lock held; parameters and programs a controller
  // or a program change reach take it again. Events other than MIDI are ignored.
  void handleMidiEvent(const VstEvent* event);
  void handleMidiEvent(const MidiEvent& event);
  // The handlers of pressure, pan and bend: engine lock held (the audio thread's block).
  // The bend's two data bytes; 64, 0 is the centre.
  void onPitchBend(uint8_t msb, uint8_t lsb);
  void onPanController(uint8_t value);
  void onPolyPressure(uint8_t note, uint8_t value);
  void onChannelPressure(uint8_t value);
  // A note a voice's step sequencer starts: the audio thread, engine lock held.
  void sequencerNoteOn(uint8_t note, uint8_t velocity);
  // Off the audio thread (a rate change, construction); takes the engine lock.
  void buildSampleRateTables();
  // Any thread; takes the engine lock.
  void resetVoices();
  // Makes the voices the pool wants (for a raised polyphony, or after a note found none
  // free) and takes them in: off the audio thread; allocates without the engine lock and
  // takes it to take them in. Does nothing on the thread that renders: there the idle
  // worker does it soon after.
  void growVoices();

  // ---- Parameters and blocks ----
  // The host's parameter calls take an index; one outside 0..207 changes nothing: setParameter
  // passes it to the editor with the value held to 0..1, getParameter gives 0, the name and
  // label calls leave the text alone and getParameterDisplay empties it. The synthesizer's own
  // callers name parameters by id. setParameter and getParameter: any thread; take the engine
  // lock.
  void setParameter(int32_t index, float value) override;
  void setParameter(ParamId id, float value);
  float getParameter(int32_t index) override;
  float getParameter(ParamId id);
  // The editor's change: the editor's GUI thread; takes the engine lock, then tells the host
  // (reportEditorChange).
  void setParameterAutomated(int32_t index, float value) override;
  void setParameterAutomated(ParamId id, float value);
  // Tells the host of a change the editor made: with MIDI out on, as the parameter's controller
  // (nothing without one); otherwise as automation of the value, inside a begin and an end of
  // an edit of its own unless a gesture on the parameter is open. The editor's GUI thread; no
  // lock.
  void reportEditorChange(ParamId id, float value);
  // A gesture of the editor (a drag) on the parameter begins or ends: the host hears the begin
  // and the end of an edit (not with MIDI out on), and the changes in between are reported
  // inside them. Ends without a begin are ignored. The editor's GUI thread; no lock.
  void beginParameterGesture(ParamId id);
  void endParameterGesture(ParamId id);
  // Any thread; no lock (the table is constant).
  void getParameterLabel(int32_t index, char* label) override;
  // Any thread; takes the engine lock (the effect texts and the value).
  void getParameterDisplay(int32_t index, char* text) override;
  // Any thread; no lock (the table is constant).
  void getParameterName(int32_t index, char* text) override;
  // The parameter's long name ("Freq.Coarse"), or null for no parameter. Any thread; no lock.
  const char* getParameterLongName(ParamId id) const;
  // Any thread; takes the engine lock for the block's change callback.
  void notifyBlockChanged(BlockId block);
  // The editor's GUI thread; no lock (writes the settings store).
  void setMidiOut(bool on);
  // Any thread; no lock.
  bool getMidiOut() const { return midiOut_; }

  // ---- MIDI learn (MidiLearn) and the process's controller map: bytes changed atomically,
  // no lock ----
  // Arms the parameter for MIDI learn; no parameter disarms. The editor's GUI thread.
  void armMidiLearn(ParamId parameter) { midiLearn_.arm(parameter); }
  // Binds the controller to the parameter (255 clears the parameter's binding). Any thread
  // (the audio thread when learning).
  void assignMidiController(ParamId parameter, int32_t controller) {
    midiLearn_.assign(parameter, controller);
  }
  // "???" while armed, the controller as "%02d", "---" for none. Any thread.
  void formatMidiController(ParamId parameter, char* text, std::size_t size) const {
    midiLearn_.format(parameter, text, size);
  }
  // "midicfg" in the settings store: off the audio thread.
  void saveMidiConfig() { midiLearn_.save(); }
  void loadMidiConfig() { midiLearn_.load(); }

  // ---- Editing operations built on parameters and blocks: the editor's GUI thread ----
  // The user-control assignment tracking; no parameter clears it. Reads the value under the
  // engine lock.
  void trackUserAssignTarget(ParamId parameter, float value);
  ParamId getAssignTarget() const { return assignTarget_; }
  float getAssignValueBefore() const { return assignValueBefore_; }
  float getAssignValueAfter() const { return assignValueAfter_; }
  // These take the engine lock for each parameter and block they change.
  void setOscillatorFrequency(int32_t oscillator, float ratio);
  void copyOscillator(int32_t source, int32_t destination);
  void copyFilter(int32_t source, int32_t destination);

  // ---- Apply callbacks (ParameterApplier): (sub-index, value) -> the value the patch keeps ----
  // setParameter runs them through the parameter table's slots. Engine lock held, on the thread
  // that sets the parameter.
  float applyVoices(int32_t sub, float value) { return parameters_.applyVoices(sub, value); }
  float applyMainLevel(int32_t sub, float value) { return parameters_.applyMainLevel(sub, value); }
  float applyCoarse(int32_t sub, float value) { return parameters_.applyCoarse(sub, value); }
  float applyFine(int32_t sub, float value) { return parameters_.applyFine(sub, value); }
  float applyLfo(int32_t sub, float value) { return parameters_.applyLfo(sub, value); }
  float applyPhaseEnvMod(int32_t sub, float value) { return parameters_.applyPhaseEnvMod(sub, value); }
  float applyFm(int32_t source, int32_t sub, float value) { return parameters_.applyFm(source, sub, value); }
  float applyFmScaling(int32_t sub, float value) { return parameters_.applyFmScaling(sub, value); }
  float applyPitchMod(int32_t sub, float value) { return parameters_.applyPitchMod(sub, value); }
  float applyRandomPitch(int32_t sub, float value) { return parameters_.applyRandomPitch(sub, value); }
  float applyOscOutput(int32_t route, int32_t sub, float value) {
    return parameters_.applyOscOutput(route, sub, value);
  }
  float applyGlideTime(int32_t sub, float value) { return parameters_.applyGlideTime(sub, value); }
  float applyGlideToggle(int32_t sub, float value) { return parameters_.applyGlideToggle(sub, value); }
  float applyAmOutput(int32_t route, int32_t sub, float value) {
    return parameters_.applyAmOutput(route, sub, value);
  }
  float applyCutoff(int32_t sub, float value) { return parameters_.applyCutoff(sub, value); }
  float applyResonance(int32_t sub, float value) { return parameters_.applyResonance(sub, value); }
  float applyStore(int32_t sub, float value) { return parameters_.applyStore(sub, value); }
  float applySeqNote(int32_t sub, float value) { return parameters_.applySeqNote(sub, value); }
  float applySeqVelocity(int32_t sub, float value) { return parameters_.applySeqVelocity(sub, value); }
  float applySeqLength(int32_t sub, float value) { return parameters_.applySeqLength(sub, value); }
  float applySeqSteps(int32_t sub, float value) { return parameters_.applySeqSteps(sub, value); }
  float applySeqSpeed(int32_t sub, float value) { return parameters_.applySeqSpeed(sub, value); }
  float applySeqRandom(int32_t sub, float value) { return parameters_.applySeqRandom(sub, value); }
  float applyEffectParam(int32_t effect, int32_t sub, float value) {
    return parameters_.applyEffectParam(effect, sub, value);
  }
  float applyEffectMix(int32_t sub, float value) { return parameters_.applyEffectMix(sub, value); }
  float applyEffectSerial(int32_t sub, float value) { return parameters_.applyEffectSerial(sub, value); }
  float applyEffectBypass(int32_t sub, float value) { return parameters_.applyEffectBypass(sub, value); }
  float applyDcRemove(int32_t sub, float value) { return parameters_.applyDcRemove(sub, value); }
  float applyEffectTempoSync(int32_t sub, float value) {
    return parameters_.applyEffectTempoSync(sub, value);
  }
  float applyBendRange(int32_t sub, float value) { return parameters_.applyBendRange(sub, value); }
  float applyVibratoDepth(int32_t sub, float value) { return parameters_.applyVibratoDepth(sub, value); }
  float applyUserSlider(int32_t sub, float value) { return parameters_.applyUserSlider(sub, value); }

  // ---- Block-change callbacks (BlockApplier): the changed block ----
  // notifyBlockChanged runs them through the block table's slots. Engine lock held, on the
  // thread that announces the block.
  void renderCurveTable(BlockId block) { blocks_.renderCurveTable(block); }
  void onWaveshapeChanged(BlockId block) { blocks_.onWaveshapeChanged(block); }
  void onShapeIdChanged(BlockId block) { blocks_.onShapeIdChanged(block); }
  void ignoreBlockChange(BlockId block) { blocks_.ignoreBlockChange(block); }
  void onEffectTypeChanged(BlockId block) { blocks_.onEffectTypeChanged(block); }
  void onTuningChanged(BlockId block) { blocks_.onTuningChanged(block); }
  void onAdditiveChanged(BlockId block) { blocks_.onAdditiveChanged(block); }

  // ---- Programs (ProgramSwitcher) ----
  // The host's GUI thread, or the audio thread on a MIDI program change; takes the engine lock
  // for each step. A switch waits for the fading voices only while another thread renders them,
  // and then at most one block's time.
  void setProgram(int32_t program) override { programs_.setProgram(program); }
  void switchProgram(int32_t index) { programs_.switchProgram(index); }
  void applyPatch() { programs_.applyPatch(); }
  // Any thread; takes the engine lock (a program change on the audio thread rewrites the name).
  void setProgramName(char* name) override { programs_.setProgramName(name); }
  void getProgramName(char* name) override { programs_.getProgramName(name); }
  // Any thread; takes the engine lock. The category is not used.
  bool getProgramNameIndexed(int32_t, int32_t index, char* text) override {
    return programs_.getProgramNameIndexed(index, text);
  }
  // The host's GUI thread; takes the engine lock for the copy.
  bool copyProgram(int32_t destination) override { return programs_.copyProgram(destination); }
  // The host's GUI thread (every chunk request stores first); takes the engine lock.
  void storeProgram(int32_t index) { programs_.storeProgram(index); }
  // What a program change on the audio thread needs, made ahead: whoever changes the bank's
  // programs in place calls it. Any thread but the audio thread (where it does nothing); takes
  // the engine lock briefly, doing the slow work outside it.
  void prepareBank(const Patch* changed = nullptr) { programs_.prepareBank(changed); }

  // ---- Chunks and preset files (ChunkCodec): the host's or the editor's GUI thread, never
  // the audio thread. The files are read and checked outside the engine lock, which each takes
  // only to read or change the synthesizer. ----
  int32_t getChunk(void** data, bool isProgram) override { return chunks_.getChunk(data, isProgram); }
  int32_t setChunk(void* data, int32_t size, bool isProgram) override {
    autosave_.hostChunkBegins();
    const int32_t read = chunks_.setChunk(data, size, isProgram);
    autosave_.hostChunkEnded(read != 0);
    if (read && !isProgram) bankFile_.markSaved();  // the host's project keeps it
    return read;
  }
  // The chunk's version, or 0 when refused (message shown). The cursor ends after the patch.
  int32_t readProgramChunk(ChunkReader& cursor, Patch& patch) {
    return chunks_.readProgramChunk(cursor, patch);
  }
  bool writeBankFile(std::FILE* file) { return chunks_.writeBankFile(file); }
  bool writePatchFile(const char* path, int32_t program = -1) {
    return chunks_.writePatchFile(path, program);
  }
  bool loadBankFile(const char* path, ProgramBank& bank) {
    const bool loaded = chunks_.loadBankFile(path, bank);
    if (loaded && &bank == &bank_) {
      bankFile_.markSaved();
      autosave_.bankReplaced();
    }
    return loaded;
  }
  bool loadPatchFile(const char* path, Patch& patch) { return chunks_.loadPatchFile(path, patch); }
  // The bank menu's file commands. Names are the file's name without its folder.
  bool loadBankDialog(void* parentWindow, char* name, std::size_t capacity) {
    const bool loaded = chunks_.loadBankDialog(parentWindow, name, capacity);
    if (loaded) {
      bankFile_.markSaved();
      autosave_.bankReplaced();
    }
    return loaded;
  }
  bool saveBankDialog(void* parentWindow, char* name, std::size_t capacity) {
    const bool saved = chunks_.saveBankDialog(parentWindow, name, capacity);
    if (saved) bankFile_.markSaved();
    return saved;
  }
  bool loadPatchDialog(void* parentWindow, int32_t program) {
    return chunks_.loadPatchDialog(parentWindow, program);
  }
  bool savePatchDialog(void* parentWindow, int32_t program = -1) {
    return chunks_.savePatchDialog(parentWindow, program);
  }
  // The autosave's Write command (BankAutosave).
  void autosaveBank() { autosave_.write(); }

  // ---- Patch text, settings files and the sysex import (FileCommands) ----
  // The editor's file commands (true when a file was chosen and handled) and the same files
  // without a dialog. GUI thread (or an import's), never the audio thread; the engine lock is
  // taken only to change the synthesizer.
  bool exportPatchText(void* parentWindow, int32_t program = -1) {
    return files_.exportPatchText(parentWindow, program);
  }
  bool importPatchText(void* parentWindow, int32_t program) {
    return files_.importPatchText(parentWindow, program);
  }
  bool loadSequencerDialog(void* parentWindow) { return files_.loadSequencerDialog(parentWindow); }
  bool saveSequencerDialog(void* parentWindow) { return files_.saveSequencerDialog(parentWindow); }
  bool loadEffectDialog(void* parentWindow, int32_t effect) {
    return files_.loadEffectDialog(parentWindow, effect);
  }
  bool saveEffectDialog(void* parentWindow, int32_t effect) {
    return files_.saveEffectDialog(parentWindow, effect);
  }
  bool loadEnvelopeDialog(void* parentWindow, Envelope& envelope) {
    return files_.loadEnvelopeDialog(parentWindow, envelope);
  }
  bool saveEnvelopeDialog(void* parentWindow, const Envelope& envelope) {
    return files_.saveEnvelopeDialog(parentWindow, envelope);
  }
  bool loadAdditiveDialog(void* parentWindow, AdditiveBlock& block) {
    return files_.loadAdditiveDialog(parentWindow, block);
  }
  bool saveAdditiveDialog(void* parentWindow, const AdditiveBlock& block) {
    return files_.saveAdditiveDialog(parentWindow, block);
  }
  bool loadWavDialog(void* parentWindow, AdditiveBlock& block) {
    return files_.loadWavDialog(parentWindow, block);
  }
  bool loadTuningDialog(void* parentWindow) { return files_.loadTuningDialog(parentWindow); }
  void loadEffectFile(const char* path, int32_t effect, bool quiet) {
    files_.loadEffectFile(path, effect, quiet);
  }
  bool loadAdditiveFile(const char* path, AdditiveBlock& block) {
    return files_.loadAdditiveFile(path, block);
  }
  bool analyseWavFile(const char* path, AdditiveBlock& block) { return files_.analyseWavFile(path, block); }
  void importSysexDialog(void* parentWindow) { files_.importSysexDialog(parentWindow); }

  // ---- Preset database: the editor's GUI thread ----
  // Files the patch in the database; true when it was added. No lock.
  bool storePreset(Patch& patch, int32_t category);
  // Loads a preset into the patch; the edit patch is then applied. Takes the engine lock to
  // change the patch.
  bool loadPreset(int32_t id, Patch& patch);

  // ---- Own operations after the interface's ----
  // The editor's GUI thread; take the engine lock for each copy and switch.
  virtual void initProgram(int32_t index, bool builtIn) { programs_.initProgram(index, builtIn); }
  virtual void setProgramNameAt(int32_t index, const char* name) { programs_.setProgramNameAt(index, name); }
  virtual void copyProgramToClipboard(int32_t index) { programs_.copyProgramToClipboard(index); }
  virtual void pasteProgram(int32_t index) { programs_.pasteProgram(index); }
  // The editor's GUI thread; no lock.
  virtual Patch* getClipboardProgram() { return programs_.clipboard(); }
  // The editor's GUI thread; take the engine lock.
  virtual void stepParameterUp(ParamId id);
  virtual void stepParameterDown(ParamId id);
  // False for no parameter; otherwise true, with the flag (1 bipolar) written when asked for.
  // Any thread; takes the engine lock (an effect's own flags).
  virtual bool isParameterBipolar(ParamId id, int32_t* bipolar);
  // The editor's GUI thread; no lock.
  virtual void onControlChanged(int32_t, float) {}
  // Whether onControlChanged acts on the standalone program's Setup and Record controls: only
  // the standalone program does; in a plug-in host the editor shows them unavailable. Any
  // thread; no lock.
  virtual bool actsOnStandaloneControls() const { return false; }

  // ---- Install folder and dialogs: off the audio thread; no lock ----
  std::optional<std::string> makeInstallPath(const char* name, const char* subfolder = nullptr) const;
  // A name chosen to save without an extension gets the file type's, so that the type's filter
  // finds the file again; should a file of that name be there, the user is asked first.
  bool selectFile(void* parentWindow, int32_t command, const char* title, const char* initialFolder,
                  char* returnPath, int32_t returnSize, const VstFileType& fileType);

  // ---- The parts: what a part offers beyond the names above is reached through them ----
  // The references: any thread; no lock (each operation says its own).
  ProgramSwitcher& programSwitcher() { return programs_; }
  // The same files as the commands above without a dialog, and the sysex import.
  FileCommands& fileCommands() { return files_; }
  // Whether the bank holds changes not saved to a bank file.
  BankFileState& bankFileState() { return bankFile_; }

  // ---- What the synthesizer keeps ----
  // The patch, bank and engine are read and changed under the engine lock (a program change
  // on the audio thread rewrites them); the settings store and the database are used off the
  // audio thread. The references: any thread; no lock.
  Patch& getEditPatch() { return editPatch_; }
  ProgramBank& getBank() { return bank_; }
  RegistryConfig& getRegistry() { return registry_; }
  PresetDatabase& getDatabase() { return database_; }
  TuningScaleBlock& getGlobalTuning() { return globalTuning_; }
  const Engine& engine() const { return engine_; }
  std::recursive_mutex& engineLock() { return engineLock_; }
  // Any thread; no lock (a whole int, set by the GUI thread).
  int32_t getUseGlobalTuning() const { return useGlobalTuning_; }
  void setUseGlobalTuning(int32_t on) { useGlobalTuning_ = on; }
  int32_t getCurrentProgram() const { return curProgram; }
  // The host's tempo the engine follows. Any thread; no lock.
  float getTempo() const { return engine_.tempo(); }

 private:
  // Hands the audio call's MIDI events back to handleMidiEvent.
  struct EventSink : MidiEventSink {
    explicit EventSink(MyVsti& synth) : synth_(synth) {}
    void handleMidiEvent(const MidiEvent& event) override { synth_.handleMidiEvent(event); }
    MyVsti& synth_;
  };
  // What the parts ask of the synthesizer.
  struct PartLinks final : ParameterApplier::Targets,
                           BlockApplier::Owner,
                           ProgramSwitcher::Host,
                           ChunkCodec::Host,
                           BankAutosave::Host,
                           FileCommands::Host {
    explicit PartLinks(MyVsti& synth) : synth_(synth) {}
    void setParameter(ParamId id, float value) override { synth_.setParameter(id, value); }
    void notifyBlockChanged(BlockId block) override { synth_.notifyBlockChanged(block); }
    void prepareBankWaves() override { synth_.programs_.prepareBankWaves(); }
    EditorLink* editorLink() const override { return synth_.editorLink(); }
    void updateDisplay() override { synth_.updateDisplay(); }
    void programSwitched(int32_t index) override {
      synth_.bankFile_.programSwitched();
      synth_.autosave_.programApplied(index);
    }
    float blockSeconds() const override { return synth_.getBlockSize() / synth_.getSampleRate(); }
    std::optional<std::string> makeInstallPath(const char* name, const char* subfolder) const override {
      return synth_.makeInstallPath(name, subfolder);
    }
    int32_t readProgramChunk(ChunkReader& cursor, Patch& patch) override {
      return synth_.chunks_.readProgramChunk(cursor, patch);
    }
    void storeProgram(int32_t index) override { synth_.storeProgram(index); }
    void setProgram(int32_t index) override { synth_.setProgram(index); }
    void prepareBank(const Patch* changed) override { synth_.prepareBank(changed); }
    bool selectFile(void* parentWindow, int32_t command, const char* title, const char* initialFolder,
                    char* returnPath, int32_t returnSize, const VstFileType& fileType) override {
      return synth_.selectFile(parentWindow, command, title, initialFolder, returnPath, returnSize, fileType);
    }
    void setProgramName(const char* name) override { synth_.programs_.setProgramName(name); }
    void applyPatch() override { synth_.applyPatch(); }
    void setOscillatorFrequency(int32_t oscillator, float ratio) override {
      synth_.setOscillatorFrequency(oscillator, ratio);
    }
    EditorLink* detachEditor() override { return synth_.detachEditor(); }
    void reattachEditor() override { synth_.reattachEditor(); }
    MyVsti& synth_;
  };

  // Construction, when no install folder is known or found: message 20 and the dialog for the
  // preset library's file, whose folder becomes "path"; without one, a note of what is missing.
  void askForInstallFolder();
  void initEngineTables();
  void freeEngineTables();
  // Copies a block of the edit patch onto another and announces it.
  void copyBlock(BlockId from, BlockId to);
  // The audio call into cleared (or pre-filled) outputs.
  void renderBlock(float** outputs, int32_t frames);
  // The host's tempo, when it gives one: the engine and the tempo-dependent values follow.
  void followHostTempo();
  void onControlChange(uint8_t controller, uint8_t value);
  // The events of the coming block as one list (the caller's again at once), the engine's own
  // form of what processEvents takes. Dropped while a program switch runs. Engine lock taken.
  void queueMidiEvents(const MidiEvent* events, int32_t count);
  void clearDcRemover();
  void destroyEditor();
  // While an import rebuilds programs no notification reaches the editor and the host sees no
  // editor; returns the editor link to keep idling, null without one. reattachEditor puts
  // back exactly what was there. GUI thread; no lock.
  EditorLink* detachEditor();
  void reattachEditor();

  std::recursive_mutex engineLock_;
  Engine engine_;
  // Raised by the audio call when the pool wants voices; the idle worker grows them.
  std::atomic<bool> voicesWanted_{false};
  bool idleWorkerAdded_ = false;
  bool midiOut_ = false;
  Patch editPatch_;
  ProgramBank bank_;
  RegistryConfig registry_;
  PresetDatabase database_;
  // A host's list in the engine's form, as processEvents hands it over (engine lock held).
  std::array<MidiEvent, Engine::kMaxQueuedEvents> incomingEvents_{};
  // The synthesizer's own signal in the accumulating form, one block long.
  std::vector<float> accumulateBuffers_[2];
  ParamId assignTarget_;
  // The editor's open gestures on each parameter, and whether the host heard their begin.
  struct Gesture {
    uint8_t open = 0;
    bool announced = false;
  };
  std::array<Gesture, kNumParameters> gestures_{};
  float assignValueBefore_ = 1.0f;
  float assignValueAfter_ = 0.0f;
  bool editorReady_ = false;
  int32_t useGlobalTuning_ = 0;
  TuningScaleBlock globalTuning_;
  EditorLink* editorLink_ = nullptr;
  // Read by notifications on any thread while an import detaches the editor.
  std::atomic<bool> editorDetached_{false};
  bool editorFlagBeforeDetach_ = false;
  std::shared_ptr<WaveLibrary> waveLibrary_;

  // What construction got to, so that destruction undoes only that.
  bool instanceCounted_ = false;
  bool tablesBuilt_ = false;

  // The parts, over the state above.
  SynthState state_{engineLock_, editPatch_, bank_, curProgram, registry_, globalTuning_, useGlobalTuning_};
  PartLinks links_{*this};
  ParameterApplier parameters_{engine_, editPatch_, links_};
  BlockApplier blocks_{engineLock_, engine_, editPatch_,
                       BlockApplier::Sources{registry_, waveLibrary_, globalTuning_, useGlobalTuning_},
                       links_};
  ProgramSwitcher programs_{links_, state_, engine_, curProgram, parameters_, blocks_, waveLibrary_};
  MidiLearn midiLearn_{registry_};
  ChunkCodec chunks_{links_, state_};
  BankAutosave autosave_{links_, state_, chunks_};
  FileCommands files_{links_, state_};
  BankFileState bankFile_{engineLock_, bank_};
};

}  // namespace morvo
