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

namespace morvo {

class AdditiveBlock;
class Envelope;
class MyVsti;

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

// Runs the command's dialog, starting in its remembered folder; true with the chosen path.
bool chooseCommandFile(MyVsti& synth, void* parentWindow, const FileCommand& command, char (&path)[1024]);
// Keeps the folder of the chosen path as the command's next starting folder.
void rememberFolder(MyVsti& synth, const FileCommand& command, const char* path);

// Writes the file atomically through `write`; message 7 with the path when it cannot be
// created, message 6 when writing fails. True when written.
bool saveFile(const char* path, const std::function<bool(std::FILE*)>& write);
bool saveFile(const char* path, const void* data, std::size_t size);

class FileCommands {
 public:
  explicit FileCommands(MyVsti& synth);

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
  MyVsti& synth_;
};

}  // namespace morvo
