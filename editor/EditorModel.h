#pragma once
// What the views and the editor object see of the synthesizer: typed operations, never the
// synthesizer itself. Blocks are named by BlockId and read as copies made under the engine lock;
// an edit runs on such a copy with no lock held, which the model then hands back under the lock,
// and is announced. Parameters, programs, the bank, the preset library, the effects' labels and
// the file commands are calls that take and give values.
//
// The editor object owns one model (editor/SynthEditorModel.h is the one over the synthesizer;
// the view tests use a fake). A view finds it through its frame's editor (getModel in
// editor/SkinControl.h), or, during the apply-skin message, through the message's editor.
//
// The implementation over the synthesizer is the only editor code that sees the synthesizer, the
// engine or the engine lock; it holds the lock only to copy a block or a value out, or to apply
// one change. No view code runs under it: the audio thread waits on that lock for its block.
//
// Threads: the GUI thread, for every operation. Locks: as each says; none is held on return.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/ControlMessage.h"
#include "patch/Ids.h"
#include "patch/blocks/PatchBlock.h"

namespace morvo {

class AudioEffect;
class Patch;
class ProgramBank;

// One row of the preset library: a category {id, name, parent (-1 top level), presets in its
// subtree} or a preset {id, name, category, 0}.
struct LibraryItem {
  int32_t id = 0;
  std::string text;
  int32_t parent = -1;
  int32_t count = 0;
};

// One choice of the effect or filter type menus: the type id the block keeps, and its name.
struct TypeChoice {
  int32_t id = 0;
  std::string name;
};

// A wave archive the wave library mounted, and how many listed waves it holds.
struct WaveArchiveInfo {
  std::string name;
  long long waves = 0;
};

// What filing a preset does with a name the library holds already: ask (message 15), file it
// anyway, or leave it out.
enum class DuplicatePresets { Ask, Add, Skip };

// What an oscillator plays at one note, sampled for a display.
struct OscillatorPreview {
  // The oscillator's wave has zones.
  bool hasZones = false;
  // The note's zone has samples: then `samples` holds the requested count, spread evenly over the
  // zone's frames, -1..1.
  bool sampled = false;
  std::vector<float> samples;
  // The oscillator's waveshaper table as the engine built it; empty when there is none.
  std::vector<float> shaperTable;
};

class EditorModel {
 public:
  virtual ~EditorModel() = default;

  // ---- Blocks of the edit patch ----
  // A copy of the block, made under the engine lock. The model keeps one copy per block: the
  // pointer stays valid, and the copy is made anew by the next read of the same block. Null for
  // no block. Takes the engine lock.
  virtual const PatchBlock* readBlock(BlockId id) = 0;
  template <class T>
  const T* read(BlockId id) {
    return dynamic_cast<const T*>(readBlock(id));
  }
  // An edit of up to kMaxEditBlocks different blocks of the edit patch. `edit` runs with no lock
  // held, on copies made under the engine lock (in the order of `ids`), and answers whether it
  // took them; the model then takes the lock again only to hand the edited copies back into the
  // edit patch, all of them or none. When a block moved meanwhile (a program change on the audio
  // thread, a chunk from a host thread), a stale copy must not overwrite the newer block: nothing
  // is handed back and `edit` runs again on fresh copies, so it gives its result from the copies
  // alone and never adds to what it captured. Reads inside `edit` see the edit patch, not the
  // copies. False when `edit` did not take the blocks, for no block, for a block that kept moving,
  // and inside another edit. Takes the engine lock twice.
  static constexpr std::size_t kMaxEditBlocks = 2;
  using BlockEdit = std::function<bool(std::span<PatchBlock* const> copies)>;
  virtual bool changeBlocks(std::span<const BlockId> ids, const BlockEdit& edit) = 0;
  // One block as class T; false (nothing runs) for a block of another class.
  template <class T, class F>
  bool change(BlockId id, F&& f) {
    const BlockId ids[] = {id};
    return changeBlocks(ids, [&f](std::span<PatchBlock* const> copies) {
      T* typed = dynamic_cast<T*>(copies[0]);
      if (typed) f(*typed);
      return typed != nullptr;
    });
  }
  // Two blocks in one edit, handed back together.
  template <class A, class B, class F>
  bool change(BlockId a, BlockId b, F&& f) {
    const BlockId ids[] = {a, b};
    return changeBlocks(ids, [&f](std::span<PatchBlock* const> copies) {
      A* first = dynamic_cast<A*>(copies[0]);
      B* second = dynamic_cast<B*>(copies[1]);
      if (first && second) f(*first, *second);
      return first && second;
    });
  }
  // The block changed: the synthesizer runs its change callback (under the engine lock) and
  // every view bound to it hears code 0.
  virtual void announce(BlockId id) = 0;
  // change, then announce when the block was taken.
  template <class T, class F>
  bool edit(BlockId id, F&& f) {
    if (!change<T>(id, std::forward<F>(f))) return false;
    announce(id);
    return true;
  }
  // The bind message (code 3) of a block, as the editor sends it, and the block such a message
  // names (none for a message of another model or no block). No lock.
  virtual ControlMessage bindMessage(BlockId id) = 0;
  virtual BlockId blockOfBindMessage(const ControlMessage& message) const = 0;

  // ---- Parameters ----
  // Take the engine lock (the apply callback, the effect's texts).
  virtual float parameter(ParamId id) = 0;
  // Every change of a parameter the editor makes (here and through the operations below that
  // change parameters) reaches the host: as automation between a begin and an end of an edit,
  // or inside a gesture the editor opened; with MIDI out on, as the parameter's controller.
  virtual void setParameterAutomated(ParamId id, float value) = 0;
  // A gesture (a drag) on the parameter begins or ends. No lock.
  virtual void beginEdit(ParamId id) = 0;
  virtual void endEdit(ParamId id) = 0;
  // The host's display text of the parameter.
  virtual std::string parameterDisplay(ParamId id) = 0;
  // The parameter's long name ("Freq.Coarse"), or null for no parameter. No lock.
  virtual const char* parameterLongName(ParamId id) = 0;
  // Whether the parameter is shown from the middle; none when nobody answers. Takes the engine
  // lock (an effect's own flags).
  virtual std::optional<bool> isBipolar(ParamId id) = 0;
  // The label the current effect of slot 0 or 1 gives its parameter 0..5 (empty: unused); none
  // without an effect. Takes the engine lock.
  virtual std::optional<std::string> effectParameterLabel(int slot, int index) = 0;
  // The effect types and the filter types, in menu order ("Off" first). No lock.
  virtual std::vector<TypeChoice> effectTypes() = 0;
  virtual std::vector<TypeChoice> filterTypes() = 0;
  // The frequency ratio the engine plays oscillator 0..5 at: its coarse semitones times its fine
  // ratio. Takes the engine lock.
  virtual float oscillatorRatio(int oscillator) = 0;
  // Sets the oscillator's coarse and fine parameters for a frequency ratio. Takes the engine lock
  // per parameter.
  virtual void setOscillatorFrequency(int oscillator, float ratio) = 0;
  // The tab drags: every parameter and block of an oscillator or filter onto another.
  virtual void copyOscillator(int from, int to) = 0;
  virtual void copyFilter(int from, int to) = 0;
  // The view's tag and value after the editor handled a change (the standalone program's
  // buttons act here). No lock.
  virtual void controlChanged(int32_t tag, float value) = 0;
  // Whether the standalone program's Setup and Record controls do anything: true in the
  // standalone program, false in a plug-in host. No lock.
  virtual bool standaloneControlsWork() = 0;

  // ---- MIDI: no lock ----
  // "???" while armed, the controller as "%02d", "---" for none.
  virtual void formatMidiController(ParamId id, char* text, std::size_t size) = 0;
  // Arms the parameter for MIDI learn; no parameter disarms.
  virtual void armMidiLearn(ParamId id) = 0;
  // Unbinds the parameter's controller.
  virtual void clearMidiController(ParamId id) = 0;
  // Stores the controller map in the settings.
  virtual void saveMidiConfig() = 0;
  virtual bool midiOut() = 0;
  virtual void setMidiOut(bool on) = 0;

  // ---- The user-control assignment tracking (assign mode): take the engine lock ----
  // The parameter last moved and its values before and after; no parameter clears it.
  virtual void trackAssignTarget(ParamId id, float value) = 0;
  virtual ParamId assignTarget() = 0;
  virtual float assignValueBefore() = 0;
  virtual float assignValueAfter() = 0;

  // ---- Tuning ----
  // Whether the synthesizer tunes by the global scale, not the patch's. Takes the engine lock (a
  // bank loaded on a host thread sets it).
  virtual bool usesGlobalTuning() = 0;
  // Changes nothing else; the caller announces the patch's scale so the notes follow. Takes the
  // engine lock.
  virtual void setUsesGlobalTuning(bool on) = 0;
  // The global scale's name. Takes the engine lock.
  virtual std::string globalTuningName() = 0;

  // ---- The wave library: no lock ----
  // The listed waves of every mounted archive, then the external waves, unsorted.
  virtual std::vector<std::string> waveNames() = 0;
  virtual std::vector<WaveArchiveInfo> waveArchives() = 0;
  virtual int externalWaveCount() = 0;
  // What oscillator 0..5 plays at `note`, sampled at `columns` points. Takes the engine lock.
  virtual OscillatorPreview previewOscillator(int oscillator, int note, int columns) = 0;

  // ---- Programs and the bank ----
  // The current program 0..63. No lock.
  virtual int program() = 0;
  // Switches programs (the fades, then the bank's patch applied). Takes the engine lock per step.
  virtual void setProgram(int program) = 0;
  // The current program's name, and program i's. Take the engine lock.
  virtual std::string programName() = 0;
  virtual std::string programNameAt(int program) = 0;
  virtual void setProgramNameAt(int program, const char* name) = 0;
  // Take the engine lock.
  virtual std::string bankName() = 0;
  virtual void setBankName(const char* name) = 0;
  // The bank menu's commands.
  virtual bool hasClipboardProgram() = 0;
  virtual void initProgram(int program) = 0;
  virtual void copyProgramToClipboard(int program) = 0;
  virtual void pasteProgram(int program) = 0;
  // The edit patch into the current program, then the bank into the autosave.
  virtual void writeProgram() = 0;
  // Exchanges two programs of the bank; the current program's edits travel with it. False when
  // nothing was exchanged. Takes the engine lock for the copies.
  virtual bool swapPrograms(int a, int b) = 0;
  // Whether the bank holds changes the user made that are not saved to a bank file: to its
  // programs or name, or to the edit patch since the last program switch. May read the bank file
  // of the bank's name (core/BankFileState.h). Takes the engine lock.
  virtual bool bankHasUnsavedChanges() = 0;

  // ---- Files: each reads and checks outside the engine lock and takes it only to change the
  // synthesizer. `window` is the parent of a dialog. ----
  // Program 0..63 (the current one is the edit patch) as text, or as a preset file.
  virtual bool exportPatchText(void* window, int program) = 0;
  virtual bool importPatchText(void* window, int program) = 0;
  virtual void importSysex(void* window) = 0;
  virtual bool loadBankDialog(void* window) = 0;
  virtual bool saveBankDialog(void* window) = 0;
  virtual bool loadPatchDialog(void* window, int program) = 0;
  virtual bool savePatchDialog(void* window, int program) = 0;
  virtual bool loadSequencerDialog(void* window) = 0;
  virtual bool saveSequencerDialog(void* window) = 0;
  // Effect 0 or 1.
  virtual bool loadEffectDialog(void* window, int effect) = 0;
  virtual bool saveEffectDialog(void* window, int effect) = 0;
  // Into or from the edit patch's block of that id: an envelope, or an additive spectrum. A load
  // announces the block, even when cancelled.
  virtual bool loadEnvelopeDialog(void* window, BlockId envelope) = 0;
  virtual bool saveEnvelopeDialog(void* window, BlockId envelope) = 0;
  virtual bool loadAdditiveDialog(void* window, BlockId spectrum) = 0;
  virtual bool saveAdditiveDialog(void* window, BlockId spectrum) = 0;
  virtual bool loadWavDialog(void* window, BlockId spectrum) = 0;
  // A dropped file into a spectrum: analysed (".wav") or loaded (".add"); true (and announced)
  // when it changed.
  virtual bool analyseWavFile(const char* path, BlockId spectrum) = 0;
  virtual bool loadAdditiveFile(const char* path, BlockId spectrum) = 0;
  // A scale file into the global scale while global tuning is on, else the patch's.
  virtual bool loadTuningDialog(void* window) = 0;
  // A bank file as the synthesizer's bank; a patch file into program 0..63 of the bank.
  virtual bool loadBank(const char* path) = 0;
  virtual bool loadPatchIntoProgram(const char* path, int program) = 0;
  // Files read into the caller's own bank or patch; the synthesizer is not changed.
  virtual bool readBankFile(const char* path, ProgramBank& bank) = 0;
  virtual bool readPatchFile(const char* path, Patch& patch) = 0;

  // ---- The preset library: no engine lock but where said ----
  // Whether the user asked for a list (a click, a search) or it is only being shown (the
  // editor opened, a refresh): a glance neither waits for a library another program holds nor
  // says so.
  enum class LibraryLook { Asked, Glance };
  // Each list is emptied, then filled; false when the library failed (its message shown when
  // asked).
  virtual bool listCategory(int32_t category, std::vector<LibraryItem>& subcategories,
                            std::vector<LibraryItem>& presets, LibraryLook look) = 0;
  virtual bool searchPresets(const char* keyword, std::vector<LibraryItem>& presets, LibraryLook look) = 0;
  // The last library call found the library held by another program.
  virtual bool libraryWasBusy() = 0;
  // True when the library answered; the item is untouched when there is no such category.
  virtual bool findCategory(int32_t id, LibraryItem& item) = 0;
  virtual bool addCategory(int32_t parent, const char* name) = 0;
  virtual bool renameCategory(int32_t id, const char* name) = 0;
  virtual bool deleteCategory(int32_t id) = 0;
  virtual bool deletePreset(int32_t id, int32_t category) = 0;
  virtual bool movePreset(int32_t id, int32_t category, int32_t oldCategory) = 0;
  // The number of presets, or -1.
  virtual int countPresets() = 0;
  // The number of presets of that name, or -1.
  virtual int countPresetsNamed(const char* name) = 0;
  // A preset into the edit patch (applied), or into program 0..63 of the bank (applied when it
  // is the current one is the caller's). Take the engine lock to change the patch.
  virtual bool loadPreset(int32_t id) = 0;
  virtual bool loadPresetIntoProgram(int32_t id, int program) = 0;
  // Files a patch of the caller's; a name already there is handled as `duplicates` says.
  virtual bool storePreset(Patch& patch, int32_t category, DuplicatePresets duplicates) = 0;
  // Files program 0..63 (the edit patch for the current one), copied under the engine lock; a
  // category other than -1 is then written into the program's category block.
  virtual bool storeProgram(int program, int32_t category) = 0;

  // ---- Install folder, settings and host: no lock ----
  // A path in the install folder; none when no folder is known.
  virtual std::optional<std::string> installPath(const char* name, const char* subfolder = nullptr) = 0;
  // The same path, but to the file there whose name matches in any letter case (the name as given
  // when none does).
  virtual std::optional<std::string> findInstallFile(const char* name, const char* subfolder) = 0;
  // A settings value of the synthesizer's store; none when it is missing.
  virtual std::optional<std::string> setting(const char* name) = 0;
  virtual bool settingBool(const char* name, bool fallback) = 0;
  // The host's tempo the engine follows.
  virtual float tempo() = 0;
  // The plug-in interface's effect the editor belongs to (none in tests).
  virtual AudioEffect* effect() = 0;
  // A call to the host's callback; 0 without a host.
  virtual intptr_t callHost(int32_t opcode, int32_t index, intptr_t value) = 0;
};

}  // namespace morvo
