#pragma once
// What the views and the editor object see of the synthesizer: typed operations, never the
// synthesizer itself, in roles by what they are about:
//   EditorBlocks      the blocks of the edit patch: read, edit, announce, bind
//   EditorParameters  parameter values and texts, the type menus, MIDI learn, assign tracking
//   EditorPrograms    the programs, the bank, and its choice of tuning
//   EditorWaves       the wave library, and what an oscillator plays
//   EditorLibrary     the preset library
//   EditorFiles       the file commands and dialogs
//   EditorHost        what goes to the host (gestures, automation, its callback), the install
//                     folder and the settings
// EditorModel is all of them in one object: the editor object owns one (editor/SynthEditorModel.h
// is the one over the synthesizer; the view tests use a fake), and a role is the model seen
// through one of its bases. A view asks for the roles it uses and no more (getBlocks,
// getParameters, ... in editor/SkinControl.h, through its frame's editor or the apply-skin
// message's), and its helpers take a role, so what a view depends on reads off its code and a
// test fakes only that.
//
// Blocks are named by BlockId and read as copies made under the engine lock; an edit runs on such
// a copy with no lock held, which the model then hands back under the lock, and is announced.
// Parameters, programs, the bank, the preset library, the effects' labels and the file commands
// are calls that take and give values.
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

// The blocks of the edit patch.
class EditorBlocks {
 public:
  // A copy of the block, made under the engine lock. The model keeps one copy per block: the
  // pointer stays valid, and the copy is made anew by the next read of the same block. Null for
  // no block. GUI thread; takes the engine lock.
  virtual const PatchBlock* readBlock(BlockId id) = 0;
  // GUI thread; takes the engine lock.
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
  // and inside another edit. GUI thread; takes the engine lock twice.
  static constexpr std::size_t kMaxEditBlocks = 2;
  using BlockEdit = std::function<bool(std::span<PatchBlock* const> copies)>;
  virtual bool changeBlocks(std::span<const BlockId> ids, const BlockEdit& edit) = 0;
  // One block as class T; false (nothing runs) for a block of another class. GUI thread; as
  // changeBlocks.
  template <class T, class F>
  bool change(BlockId id, F&& f) {
    const BlockId ids[] = {id};
    return changeBlocks(ids, [&f](std::span<PatchBlock* const> copies) {
      T* typed = dynamic_cast<T*>(copies[0]);
      if (typed) f(*typed);
      return typed != nullptr;
    });
  }
  // Two blocks in one edit, handed back together. GUI thread; as changeBlocks.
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
  // The block changed: the synthesizer runs its change callback and every view bound to it hears
  // code 0. GUI thread; takes the engine lock for the callback.
  virtual void announce(BlockId id) = 0;
  // change, then announce when the block was taken. GUI thread; as change and announce.
  template <class T, class F>
  bool edit(BlockId id, F&& f) {
    if (!change<T>(id, std::forward<F>(f))) return false;
    announce(id);
    return true;
  }
  // The bind message (code 3) of a block, as the editor sends it, and the block such a message
  // names (none for a message of another model or no block). GUI thread; no lock.
  virtual ControlMessage bindMessage(BlockId id) = 0;
  virtual BlockId blockOfBindMessage(const ControlMessage& message) const = 0;

 protected:
  ~EditorBlocks() = default;
};

// The parameters: values and texts, the type menus, the oscillators' frequencies and the tab
// drags' copies, and how parameters meet controllers (MIDI learn, the user-control assignments).
// A change of a parameter's value is the host's (EditorHost::setParameterAutomated).
class EditorParameters {
 public:
  // GUI thread; takes the engine lock (the apply callback).
  virtual float parameter(ParamId id) = 0;
  // The host's display text of the parameter. GUI thread; takes the engine lock (the effect's
  // texts).
  virtual std::string parameterDisplay(ParamId id) = 0;
  // The parameter's long name ("Freq.Coarse"), or null for no parameter. GUI thread; no lock.
  virtual const char* parameterLongName(ParamId id) = 0;
  // Whether the parameter is shown from the middle; none when nobody answers. GUI thread; takes
  // the engine lock (an effect's own flags).
  virtual std::optional<bool> isBipolar(ParamId id) = 0;
  // The label the current effect of slot 0 or 1 gives its parameter 0..5 (empty: unused); none
  // without an effect. GUI thread; takes the engine lock.
  virtual std::optional<std::string> effectParameterLabel(int slot, int index) = 0;
  // The effect types and the filter types, in menu order ("Off" first). GUI thread; no lock.
  virtual std::vector<TypeChoice> effectTypes() = 0;
  virtual std::vector<TypeChoice> filterTypes() = 0;
  // The frequency ratio the engine plays oscillator 0..5 at: its coarse semitones times its fine
  // ratio. GUI thread; takes the engine lock.
  virtual float oscillatorRatio(int oscillator) = 0;
  // Sets the oscillator's coarse and fine parameters for a frequency ratio, and the host hears
  // of them. GUI thread; takes the engine lock per parameter.
  virtual void setOscillatorFrequency(int oscillator, float ratio) = 0;
  // The tab drags: every parameter and block of an oscillator or filter onto another, and the
  // host hears of the parameters. GUI thread; takes the engine lock.
  virtual void copyOscillator(int from, int to) = 0;
  virtual void copyFilter(int from, int to) = 0;

  // MIDI. "???" while armed, the controller as "%02d", "---" for none. GUI thread; no lock.
  virtual void formatMidiController(ParamId id, char* text, std::size_t size) = 0;
  // Arms the parameter for MIDI learn; no parameter disarms. GUI thread; no lock.
  virtual void armMidiLearn(ParamId id) = 0;
  // Unbinds the parameter's controller. GUI thread; no lock.
  virtual void clearMidiController(ParamId id) = 0;
  // Stores the controller map in the settings. GUI thread; no lock.
  virtual void saveMidiConfig() = 0;
  // Whether parameter changes go out as their controllers. GUI thread; no lock.
  virtual bool midiOut() = 0;
  virtual void setMidiOut(bool on) = 0;

  // The user-control assignment tracking (assign mode): the parameter last moved and its values
  // before and after; no parameter clears it. GUI thread; takes the engine lock.
  virtual void trackAssignTarget(ParamId id, float value) = 0;
  virtual ParamId assignTarget() = 0;
  virtual float assignValueBefore() = 0;
  virtual float assignValueAfter() = 0;

 protected:
  ~EditorParameters() = default;
};

// The programs of the bank, the bank itself, and whether it tunes by the global scale.
class EditorPrograms {
 public:
  // The current program 0..63. GUI thread; no lock.
  virtual int program() = 0;
  // Switches programs (the fades, then the bank's patch applied). GUI thread; takes the engine
  // lock per step.
  virtual void setProgram(int program) = 0;
  // The current program's name, and program i's. GUI thread; takes the engine lock.
  virtual std::string programName() = 0;
  virtual std::string programNameAt(int program) = 0;
  // GUI thread; takes the engine lock.
  virtual void setProgramNameAt(int program, const char* name) = 0;
  // GUI thread; takes the engine lock.
  virtual std::string bankName() = 0;
  virtual void setBankName(const char* name) = 0;
  // The bank menu's commands. GUI thread; the synthesizer's operations take the engine lock
  // where they change the bank.
  virtual bool hasClipboardProgram() = 0;
  virtual void initProgram(int program) = 0;
  virtual void copyProgramToClipboard(int program) = 0;
  virtual void pasteProgram(int program) = 0;
  // The edit patch into the current program, then the bank into the autosave. GUI thread; as
  // the bank menu's commands.
  virtual void writeProgram() = 0;
  // Exchanges two programs of the bank; the current program's edits travel with it. False when
  // nothing was exchanged. GUI thread; takes the engine lock for the copies.
  virtual bool swapPrograms(int a, int b) = 0;
  // Whether the bank holds changes the user made that are not saved to a bank file: to its
  // programs or name, or to the edit patch since the last program switch. May read the bank file
  // of the bank's name (core/BankFileState.h). GUI thread; takes the engine lock.
  virtual bool bankHasUnsavedChanges() = 0;

  // Whether the synthesizer tunes by the global scale, not the patch's. GUI thread; takes the
  // engine lock (a bank loaded on a host thread sets it).
  virtual bool usesGlobalTuning() = 0;
  // Changes nothing else; the caller announces the patch's scale so the notes follow. GUI thread;
  // takes the engine lock.
  virtual void setUsesGlobalTuning(bool on) = 0;
  // The global scale's name. GUI thread; takes the engine lock.
  virtual std::string globalTuningName() = 0;

 protected:
  ~EditorPrograms() = default;
};

// The wave library, and what an oscillator plays from it.
class EditorWaves {
 public:
  // The listed waves of every mounted archive, then the external waves, unsorted. GUI thread; no
  // lock.
  virtual std::vector<std::string> waveNames() = 0;
  // GUI thread; no lock.
  virtual std::vector<WaveArchiveInfo> waveArchives() = 0;
  virtual int externalWaveCount() = 0;
  // What oscillator 0..5 plays at `note`, sampled at `columns` points. GUI thread; takes the
  // engine lock.
  virtual OscillatorPreview previewOscillator(int oscillator, int note, int columns) = 0;

 protected:
  ~EditorWaves() = default;
};

// The preset library. No engine lock but where said.
class EditorLibrary {
 public:
  // Whether the user asked for a list (a click, a search) or it is only being shown (the
  // editor opened, a refresh): a glance neither waits for a library another program holds nor
  // says so.
  enum class LibraryLook { Asked, Glance };
  // Each list is emptied, then filled; false when the library failed (its message shown when
  // asked). GUI thread; no lock.
  virtual bool listCategory(int32_t category, std::vector<LibraryItem>& subcategories,
                            std::vector<LibraryItem>& presets, LibraryLook look) = 0;
  virtual bool searchPresets(const char* keyword, std::vector<LibraryItem>& presets, LibraryLook look) = 0;
  // The last library call found the library held by another program. GUI thread; no lock.
  virtual bool libraryWasBusy() = 0;
  // True when the library answered; the item is untouched when there is no such category. GUI
  // thread; no lock.
  virtual bool findCategory(int32_t id, LibraryItem& item) = 0;
  // GUI thread; no lock.
  virtual bool addCategory(int32_t parent, const char* name) = 0;
  virtual bool renameCategory(int32_t id, const char* name) = 0;
  virtual bool deleteCategory(int32_t id) = 0;
  virtual bool deletePreset(int32_t id, int32_t category) = 0;
  virtual bool movePreset(int32_t id, int32_t category, int32_t oldCategory) = 0;
  // The number of presets, or -1. GUI thread; no lock.
  virtual int countPresets() = 0;
  // The number of presets of that name, or -1. GUI thread; no lock.
  virtual int countPresetsNamed(const char* name) = 0;
  // A preset into the edit patch (applied), or into program 0..63 of the bank (applied when it
  // is the current one is the caller's). GUI thread; take the engine lock to change the patch.
  virtual bool loadPreset(int32_t id) = 0;
  virtual bool loadPresetIntoProgram(int32_t id, int program) = 0;
  // Files a patch of the caller's; a name already there is handled as `duplicates` says. GUI
  // thread; no lock.
  virtual bool storePreset(Patch& patch, int32_t category, DuplicatePresets duplicates) = 0;
  // Files program 0..63 (the edit patch for the current one), copied under the engine lock; a
  // category other than -1 is then written into the program's category block. GUI thread; takes
  // the engine lock to copy and to write the category.
  virtual bool storeProgram(int program, int32_t category) = 0;

 protected:
  ~EditorLibrary() = default;
};

// The file commands. Each reads and checks outside the engine lock and takes it only to change
// the synthesizer. `window` is the parent of a dialog.
class EditorFiles {
 public:
  // Program 0..63 (the current one is the edit patch) as text, or as a preset file. GUI thread;
  // takes the engine lock to change the synthesizer.
  virtual bool exportPatchText(void* window, int program) = 0;
  virtual bool importPatchText(void* window, int program) = 0;
  virtual void importSysex(void* window) = 0;
  // GUI thread; takes the engine lock to change the synthesizer.
  virtual bool loadBankDialog(void* window) = 0;
  virtual bool saveBankDialog(void* window) = 0;
  virtual bool loadPatchDialog(void* window, int program) = 0;
  virtual bool savePatchDialog(void* window, int program) = 0;
  virtual bool loadSequencerDialog(void* window) = 0;
  virtual bool saveSequencerDialog(void* window) = 0;
  // Effect 0 or 1. GUI thread; takes the engine lock to change the synthesizer.
  virtual bool loadEffectDialog(void* window, int effect) = 0;
  virtual bool saveEffectDialog(void* window, int effect) = 0;
  // Into or from the edit patch's block of that id: an envelope, or an additive spectrum. A load
  // announces the block, even when cancelled. GUI thread; takes the engine lock to read or change
  // the block.
  virtual bool loadEnvelopeDialog(void* window, BlockId envelope) = 0;
  virtual bool saveEnvelopeDialog(void* window, BlockId envelope) = 0;
  virtual bool loadAdditiveDialog(void* window, BlockId spectrum) = 0;
  virtual bool saveAdditiveDialog(void* window, BlockId spectrum) = 0;
  virtual bool loadWavDialog(void* window, BlockId spectrum) = 0;
  // A dropped file into a spectrum: analysed (".wav") or loaded (".add"); true (and announced)
  // when it changed. GUI thread; takes the engine lock to change the block.
  virtual bool analyseWavFile(const char* path, BlockId spectrum) = 0;
  virtual bool loadAdditiveFile(const char* path, BlockId spectrum) = 0;
  // A scale file into the global scale while global tuning is on, else the patch's. GUI thread;
  // takes the engine lock to change the scale.
  virtual bool loadTuningDialog(void* window) = 0;
  // A bank file as the synthesizer's bank; a patch file into program 0..63 of the bank. GUI
  // thread; takes the engine lock to change the bank.
  virtual bool loadBank(const char* path) = 0;
  virtual bool loadPatchIntoProgram(const char* path, int program) = 0;
  // Files read into the caller's own bank or patch; the synthesizer is not changed. GUI thread;
  // no lock.
  virtual bool readBankFile(const char* path, ProgramBank& bank) = 0;
  virtual bool readPatchFile(const char* path, Patch& patch) = 0;

 protected:
  ~EditorFiles() = default;
};

// What goes to the host, and where the synthesizer is installed and keeps its settings.
class EditorHost {
 public:
  // Every change of a parameter the editor makes (here and through the operations of the other
  // roles that change parameters) reaches the host: as automation between a begin and an end of
  // an edit, or inside a gesture the editor opened; with MIDI out on, as the parameter's
  // controller. GUI thread; takes the engine lock to set the value.
  virtual void setParameterAutomated(ParamId id, float value) = 0;
  // A gesture (a drag) on the parameter begins or ends. GUI thread; no lock.
  virtual void beginEdit(ParamId id) = 0;
  virtual void endEdit(ParamId id) = 0;
  // The view's tag and value after the editor handled a change (the standalone program's
  // buttons act here). GUI thread; no lock.
  virtual void controlChanged(int32_t tag, float value) = 0;
  // Whether the standalone program's Setup and Record controls do anything: true in the
  // standalone program, false in a plug-in host. GUI thread; no lock.
  virtual bool standaloneControlsWork() = 0;
  // A path in the install folder; none when no folder is known. GUI thread; no lock.
  virtual std::optional<std::string> installPath(const char* name, const char* subfolder = nullptr) = 0;
  // The same path, but to the file there whose name matches in any letter case (the name as given
  // when none does). GUI thread; no lock.
  virtual std::optional<std::string> findInstallFile(const char* name, const char* subfolder) = 0;
  // A settings value of the synthesizer's store; none when it is missing. GUI thread; no lock.
  virtual std::optional<std::string> setting(const char* name) = 0;
  virtual bool settingBool(const char* name, bool fallback) = 0;
  // The host's tempo the engine follows. GUI thread; no lock.
  virtual float tempo() = 0;
  // The plug-in interface's effect the editor belongs to (none in tests). GUI thread; no lock.
  virtual AudioEffect* effect() = 0;
  // A call to the host's callback; 0 without a host. GUI thread; no lock.
  virtual intptr_t callHost(int32_t opcode, int32_t index, intptr_t value) = 0;

 protected:
  ~EditorHost() = default;
};

// Every role in one object, as the editor object owns it.
class EditorModel : public EditorBlocks,
                    public EditorParameters,
                    public EditorPrograms,
                    public EditorWaves,
                    public EditorLibrary,
                    public EditorFiles,
                    public EditorHost {
 public:
  virtual ~EditorModel() = default;
};

}  // namespace morvo
