#pragma once
// The editor model over the synthesizer object: every operation of EditorModel as a call of the
// synthesizer's public operations. It is the one editor source that sees the synthesizer, its
// engine and its engine lock; see editor/EditorModel.h for what each operation does.
//
// Threads: the GUI thread. Locks: the engine lock, only to copy a block or a value out or to
// apply one change; an edit's own code runs outside it.
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "editor/EditorModel.h"
#include "patch/Constants.h"

namespace morvo {

class MyVsti;

class SynthEditorModel : public EditorModel {
 public:
  explicit SynthEditorModel(MyVsti& synth);
  ~SynthEditorModel() override;

  // EditorBlocks
  const PatchBlock* readBlock(BlockId id) override;
  bool changeBlocks(std::span<const BlockId> ids, const BlockEdit& edit) override;
  void announce(BlockId id) override;
  ControlMessage bindMessage(BlockId id) override;
  BlockId blockOfBindMessage(const ControlMessage& message) const override;

  // EditorParameters
  float parameter(ParamId id) override;
  std::string parameterDisplay(ParamId id) override;
  const char* parameterLongName(ParamId id) override;
  std::optional<bool> isBipolar(ParamId id) override;
  std::optional<std::string> effectParameterLabel(int slot, int index) override;
  std::vector<TypeChoice> effectTypes() override;
  std::vector<TypeChoice> filterTypes() override;
  float oscillatorRatio(int oscillator) override;
  void setOscillatorFrequency(int oscillator, float ratio) override;
  void copyOscillator(int from, int to) override;
  void copyFilter(int from, int to) override;
  void formatMidiController(ParamId id, char* text, std::size_t size) override;
  void armMidiLearn(ParamId id) override;
  void clearMidiController(ParamId id) override;
  void saveMidiConfig() override;
  bool midiOut() override;
  void setMidiOut(bool on) override;
  void trackAssignTarget(ParamId id, float value) override;
  ParamId assignTarget() override;
  float assignValueBefore() override;
  float assignValueAfter() override;

  // EditorPrograms
  int program() override;
  void setProgram(int program) override;
  std::string programName() override;
  std::string programNameAt(int program) override;
  void setProgramNameAt(int program, const char* name) override;
  std::string bankName() override;
  void setBankName(const char* name) override;
  bool hasClipboardProgram() override;
  void initProgram(int program) override;
  void copyProgramToClipboard(int program) override;
  void pasteProgram(int program) override;
  void writeProgram() override;
  bool swapPrograms(int a, int b) override;
  bool bankHasUnsavedChanges() override;
  bool usesGlobalTuning() override;
  void setUsesGlobalTuning(bool on) override;
  std::string globalTuningName() override;

  // EditorWaves
  std::vector<std::string> waveNames() override;
  std::vector<WaveArchiveInfo> waveArchives() override;
  int externalWaveCount() override;
  OscillatorPreview previewOscillator(int oscillator, int note, int columns) override;

  // EditorLibrary
  bool listCategory(int32_t category, std::vector<LibraryItem>& subcategories,
                    std::vector<LibraryItem>& presets, LibraryLook look) override;
  bool searchPresets(const char* keyword, std::vector<LibraryItem>& presets, LibraryLook look) override;
  bool libraryWasBusy() override;
  bool findCategory(int32_t id, LibraryItem& item) override;
  bool addCategory(int32_t parent, const char* name) override;
  bool renameCategory(int32_t id, const char* name) override;
  bool deleteCategory(int32_t id) override;
  bool deletePreset(int32_t id, int32_t category) override;
  bool movePreset(int32_t id, int32_t category, int32_t oldCategory) override;
  int countPresets() override;
  int countPresetsNamed(const char* name) override;
  bool loadPreset(int32_t id) override;
  bool loadPresetIntoProgram(int32_t id, int program) override;
  bool storePreset(Patch& patch, int32_t category, DuplicatePresets duplicates) override;
  bool storeProgram(int program, int32_t category) override;

  // EditorFiles
  bool exportPatchText(void* window, int program) override;
  bool importPatchText(void* window, int program) override;
  void importSysex(void* window) override;
  bool loadBankDialog(void* window) override;
  bool saveBankDialog(void* window) override;
  bool loadPatchDialog(void* window, int program) override;
  bool savePatchDialog(void* window, int program) override;
  bool loadSequencerDialog(void* window) override;
  bool saveSequencerDialog(void* window) override;
  bool loadEffectDialog(void* window, int effect) override;
  bool saveEffectDialog(void* window, int effect) override;
  bool loadEnvelopeDialog(void* window, BlockId envelope) override;
  bool saveEnvelopeDialog(void* window, BlockId envelope) override;
  bool loadAdditiveDialog(void* window, BlockId spectrum) override;
  bool saveAdditiveDialog(void* window, BlockId spectrum) override;
  bool loadWavDialog(void* window, BlockId spectrum) override;
  bool analyseWavFile(const char* path, BlockId spectrum) override;
  bool loadAdditiveFile(const char* path, BlockId spectrum) override;
  bool loadTuningDialog(void* window) override;
  bool loadBank(const char* path) override;
  bool loadPatchIntoProgram(const char* path, int program) override;
  bool readBankFile(const char* path, ProgramBank& bank) override;
  bool readPatchFile(const char* path, Patch& patch) override;

  // EditorHost
  void setParameterAutomated(ParamId id, float value) override;
  void beginEdit(ParamId id) override;
  void endEdit(ParamId id) override;
  void controlChanged(int32_t tag, float value) override;
  bool standaloneControlsWork() override;
  std::optional<std::string> installPath(const char* name, const char* subfolder) override;
  std::optional<std::string> findInstallFile(const char* name, const char* subfolder) override;
  std::optional<std::string> setting(const char* name) override;
  bool settingBool(const char* name, bool fallback) override;
  float tempo() override;
  AudioEffect* effect() override;
  intptr_t callHost(int32_t opcode, int32_t index, intptr_t value) override;

 private:
  using ParameterValues = std::array<float, kNumParameters>;
  // The edit patch's parameters, read under the engine lock.
  ParameterValues parameterValues();
  // Tells the host of each parameter that differs from `before`.
  void reportChangesSince(const ParameterValues& before);
  // The user changed the edit patch (when `edited`), which a program switch drops. Passes
  // `edited` on.
  bool editPatchEdited(bool edited = true);
  // The one road of a change to the bank's programs (their names among them) that the editor
  // made: the host and the editor's bank views hear of it. Passes `changed` on.
  bool programsChanged(bool changed = true);
  // Runs an operation that may change parameters (an editor's compound change), then tells the
  // host of each it changed.
  template <class F>
  auto reportingChanges(F&& operation);

  MyVsti& synth_;
  // One copy of each block of the edit patch, made anew by each read.
  std::unique_ptr<Patch> copies_;
  // The edit patch's blocks by address, sorted, for the bind messages.
  std::vector<std::pair<const PatchBlock*, BlockId>> blocksByAddress_;
  // One copy of each block of the edit patch for the edits to work on.
  std::unique_ptr<Patch> edits_;
  // Room for one block's stored form, for the copies.
  std::vector<uint8_t> scratch_;
  // What each block of an edit held when it was copied out, in the edit patch and in its copy,
  // and room for what one holds now: their stored forms (imageOf in the source), to tell whether
  // the edit changed the copy and whether the block moved meanwhile.
  std::array<std::vector<uint8_t>, kMaxEditBlocks> liveBefore_;
  std::array<std::vector<uint8_t>, kMaxEditBlocks> copyBefore_;
  std::vector<uint8_t> imageNow_;
  // An edit runs; another inside it is refused.
  bool editing_ = false;
};

// The model over the synthesizer; none without one.
std::unique_ptr<EditorModel> makeSynthEditorModel(MyVsti* synth);

}  // namespace morvo
