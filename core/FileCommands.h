#pragma once
// The file commands: the readable text form of one patch (PatchText.cpp), the settings files of
// the sequencer, an effect, an envelope and an additive spectrum, the WAV analysis and the
// tuning file (SettingsFiles.cpp), and the import of a Yamaha bulk dump (SysexImport.cpp). Each
// works through the synthesizer's public operations: values through setParameter and its
// apply callbacks, blocks changed under the engine lock and then announced. Also here: each
// dialog's title, the settings value that keeps its folder, and its file type.
//
// Threads: the GUI thread, or the thread of an import; never the audio thread (dialogs, boxes,
// file I/O). The files are read and checked outside the engine lock, which each command takes
// only to change the synthesizer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "core/SynthState.h"
#include "patch/Ids.h"
#include "platform/vst2/Vst2Types.h"

namespace morvo {

class AdditiveBlock;
class EditorLink;
class Envelope;
class Patch;
class SysexBankSource;

struct FileCommand {
  int32_t command;  // 0 open, 1 save
  const char* title;
  const char* folderValue;  // settings value with the dialog's last folder
  const char* typeName;
  const char* extension;  // without the dot
};

// clang-format off
inline constexpr FileCommand kExportPatchText   {1, "Export Patch",            "importPath",      "Patches",           "txt"};
inline constexpr FileCommand kImportPatchText   {0, "Import Patch",            "importPath",      "Patches",           "txt"};
inline constexpr FileCommand kLoadSequencer     {0, "Load Sequencer Settings", "SequencerPath",   "Seq settings",      "seq"};
inline constexpr FileCommand kSaveSequencer     {1, "Save Sequencer settings", "SequencerPath",   "Seq settings",      "seq"};
inline constexpr FileCommand kLoadEffect        {0, "Load FX Settings",        "EffectsPath",     "FX settings",       "rfx"};
inline constexpr FileCommand kSaveEffect        {1, "Save FX settings",        "EffectsPath",     "FX settings",       "rfx"};
inline constexpr FileCommand kLoadEnvelope      {0, "Load Envelope",           "EnvPath",         "Envelopes",         "env"};
inline constexpr FileCommand kSaveEnvelope      {1, "Save Envelope",           "EnvPath",         "Envelopes",         "env"};
inline constexpr FileCommand kLoadAdditive      {0, "Load Additive Settings",  "additivePath",    "Additive Settings", "add"};
inline constexpr FileCommand kSaveAdditive      {1, "Save Additive Settings",  "additivePath",    "Additive Settings", "add"};
inline constexpr FileCommand kLoadWav           {0, "Load Wav File",           "additiveWavPath", "Wav File",          "wav"};
inline constexpr FileCommand kLoadTuning        {0, "Set Tuning File",         "TuningPath",      "Tuning Files",      "tun"};
// clang-format on

// Writes the file atomically through `write`; message 7 with the path when it cannot be
// created, message 6 when writing fails. True when written.
bool saveFile(const char* path, const std::function<bool(std::FILE*)>& write);
bool saveFile(const char* path, const void* data, std::size_t size);

class FileCommands {
 public:
  // What the commands ask of the synthesizer that owns them: its operations on parameters,
  // blocks and programs, as the editor would use them. Never called with the engine lock held
  // by a command.
  class Host {
   public:
    virtual ~Host() = default;
    // The whole parameter change (the callback under the engine lock, the patch, the editor)
    // and block announcement.
    virtual void setParameter(ParamId id, float value) = 0;
    virtual void notifyBlockChanged(BlockId block) = 0;
    // Program i switched to and applied; the edit patch stored into program i.
    virtual void setProgram(int32_t index) = 0;
    virtual void storeProgram(int32_t index) = 0;
    // The edit patch's new name, and the whole edit patch applied (name, blocks, parameters).
    virtual void setProgramName(const char* name) = 0;
    virtual void applyPatch() = 0;
    // What a program change on the audio thread needs, made again for a changed patch (null:
    // the whole bank).
    virtual void prepareBank(const Patch* changed) = 0;
    // An oscillator's Coarse and Fine from a frequency ratio.
    virtual void setOscillatorFrequency(int32_t oscillator, float ratio) = 0;
    // The file dialog; true with the chosen path.
    virtual bool selectFile(void* parentWindow, int32_t command, const char* title, const char* initialFolder,
                            char* returnPath, int32_t returnSize, const VstFileType& fileType) = 0;
    // The editor to tell, or null. While an import rebuilds programs the editor hears nothing
    // and the host sees none: detachEditor returns the editor to keep idling (null without
    // one), reattachEditor puts back exactly what was there.
    virtual EditorLink* editorLink() const = 0;
    virtual EditorLink* detachEditor() = 0;
    virtual void reattachEditor() = 0;
  };

  FileCommands(Host& host, const SynthState& state);

  // ---- The editor's commands ----
  // Each runs its dialog (the file selector, a 1024-byte path), keeps its folder in its
  // settings value and reports failures with a box; true when a file was chosen and handled.
  // exportPatchText: program 0..63 as text; the current one (also for -1) is the edit patch,
  // stored into it first. importPatchText: a patch text into the bank's program (0..63),
  // applied when it is the current one.
  bool exportPatchText(void* parentWindow, int32_t program = -1);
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
  // The bank menu's "Import Sysex": a DX7 or four-operator 32-voice bulk dump (".syx") into
  // the 32 programs from the current one on; a file of neither kind is refused with a box.
  void importSysexDialog(void* parentWindow);

  // ---- The same files without a dialog (the sysex import, tests) ----
  // Readers change nothing unless the whole file was read and accepted.
  // Patch text: writes program 0..63; the current one (also for -1) is the edit patch, stored
  // into it first.
  bool writePatchText(const char* path, int32_t program = -1);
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

 private:
  // The sysex import builds its programs through the host and the state.
  friend class SysexBankSource;

  // Runs the command's dialog, starting in its remembered folder; true with the chosen path.
  bool chooseFile(void* parentWindow, const FileCommand& command, char (&path)[1024]);
  // Keeps the folder of the chosen path as the command's next starting folder.
  void rememberFolder(const FileCommand& command, const char* path);

  Host& host_;
  SynthState state_;
};

}  // namespace morvo
