#pragma once
// The program's open and save dialogs, driven by the VST 2 file-select record (declared with
// the rest of the binary interface in platform/vst2/Vst2Types.h).
//
// runFileSelector turns the record into a FileDialogRequest and hands it to a backend: the
// installed one (tests install a ScriptedFileDialog), else, when a desktop exists (Desktop.h),
// a desktop dialog program (zenity or kdialog) run with an argument vector and a cleaned
// environment, else the fallback (the GUI kit's own dialog, when one is installed); headless
// nothing is chosen. On a desktop with none of these a message says what to install, once per
// file command. A host's own file selector is offered first by selectFile when the caller
// passes one; a host that answers with runFileSelector itself (the standalone program) makes
// the command's only dialog, even when nothing is chosen.
//
// Threads: the GUI thread or the constructing thread, never the audio thread (blocks until the
// user answers). Locks: none of the engine's.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/vst2/Vst2Types.h"

namespace morvo {

// What a dialog is asked to do. The filter is the record's file type: its display text
// "name (*.ext)" and its pattern "*.ext" (both empty when the record names no usable type).
struct FileDialogRequest {
  bool save = false;
  void* parentWindow = nullptr;
  std::string title;
  std::string initialFolder;
  std::string filterName;
  std::string filterPattern;
  std::string defaultExtension;  // without the dot
};

class FileDialogBackend {
 public:
  virtual ~FileDialogBackend() = default;
  // The chosen path, or none when the user cancelled.
  virtual std::optional<std::string> choose(const FileDialogRequest& request) = 0;
};

// Installs the backend used in place of all others (nullptr: none). Must outlive its use.
void setFileDialogBackend(FileDialogBackend* backend);
// Installs the dialog used on a desktop without a dialog program (nullptr: none).
void setFallbackFileDialog(FileDialogBackend* backend);

class ScopedFileDialogBackend {
 public:
  explicit ScopedFileDialogBackend(FileDialogBackend& backend);
  ~ScopedFileDialogBackend();
  ScopedFileDialogBackend(const ScopedFileDialogBackend&) = delete;
  ScopedFileDialogBackend& operator=(const ScopedFileDialogBackend&) = delete;

 private:
  FileDialogBackend* previous_;
};

// Answers from a script (first in, first used; then "cancelled") and keeps every request.
class ScriptedFileDialog : public FileDialogBackend {
 public:
  std::optional<std::string> choose(const FileDialogRequest& request) override;
  void pushAnswer(std::optional<std::string> path);
  std::vector<FileDialogRequest> requests() const;

 private:
  mutable std::mutex mutex_;
  std::vector<FileDialogRequest> requests_;
  std::vector<std::optional<std::string>> answers_;
};

// A desktop dialog program. Its answer is the first line it prints when it exits with 0. While
// it runs the modal wait hook runs (MessageBox.h); once modal dialogs are ended the program is
// ended too (asked, then killed) and nothing is chosen, and afterwards none is started.
class DesktopFileDialog : public FileDialogBackend {
 public:
  enum class Tool { Zenity, Kdialog };

  DesktopFileDialog(std::string program, Tool tool) : program_(std::move(program)), tool_(tool) {}

  // zenity, else kdialog, from PATH; none when neither is there.
  static std::unique_ptr<DesktopFileDialog> find();

  // The argument vector the program is started with (argv[0] first).
  std::vector<std::string> arguments(const FileDialogRequest& request) const;
  std::optional<std::string> choose(const FileDialogRequest& request) override;

 private:
  std::string program_;
  Tool tool_;
};

// Runs the record on a dialog: 1 when a file was chosen (its path in returnPath), else 0.
// Without a return buffer a 1024-byte one is allocated into the record (and freed again by
// releaseFileSelector). Command 0 opens (the file must exist), 1 saves (asking before an
// overwrite; a name chosen without extension gets the type's, see addTypeExtension); any other
// command chooses nothing. A path longer than the buffer counts as nothing chosen.
int runFileSelector(VstFileSelect* record, void* parentWindow);

// A name chosen to save to without an extension gets "." and the type's dosType when that fits,
// so that the type's filter shows the file again; when a file of the longer name is there, the
// user is asked first (the dialog asked only about the name as typed). False when he keeps it.
// GUI thread.
bool addTypeExtension(char* path, int size, const VstFileType& type);

// Ends a selection: frees a return buffer that runFileSelector allocated. Returns 1.
int releaseFileSelector(VstFileSelect* record);

// A file type as callers pass it: the display name, ".ext" in macType and the bare extension
// in dosType, unixType and both MIME fields (each cut to its field).
VstFileType makeFileType(const char* name, const char* extension);

// The host's own file selector, offered by plug-in hosts.
class HostFileSelector {
 public:
  virtual ~HostFileSelector() = default;
  // Runs the record on the host's dialog; false when the host offers none.
  virtual bool openFileSelector(VstFileSelect& record) = 0;
  virtual void closeFileSelector(VstFileSelect& record) = 0;
};

// One dialog in one call: a record on the stack with the command (0 load, 1 save), file-select
// type 0, the title, the initial folder (may be null), the caller's return buffer and its size,
// and a copy of the file type as its only type; run on the host's selector when one is given
// and offers itself, else on runFileSelector, then released. True when a file was chosen.
bool selectFile(void* parentWindow, int command, const char* title, const char* initialFolder,
                char* returnPath, int sizeReturnPath, const VstFileType& fileType,
                HostFileSelector* host = nullptr);

}  // namespace morvo
