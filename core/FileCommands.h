#pragma once
// The dialogs of the patch text and settings-file commands: title, the settings value that
// keeps each one's folder, and its file type. Shared by the files that implement them.
//
// Threads: the GUI thread (dialogs, boxes, file I/O). Locks: none.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace morvo {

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

}  // namespace morvo
