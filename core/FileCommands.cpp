/*
 * Holds the helpers the file commands share. Each dialog starts in the folder kept in its
 * command's settings value, and afterwards the chosen file's folder is written back there as the
 * next start. Saving goes through an atomic write, and each kind of failure becomes a warning box,
 * so callers only check the returned bool.
 */
#include "core/FileCommands.h"

#include <string>

#include "platform/os/AtomicFile.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/FileSelect.h"
#include "platform/os/InstallPath.h"
#include "platform/os/RegistryConfig.h"

namespace morvo {

FileCommands::FileCommands(Host& host, const SynthState& state) : host_(host), state_(state) {}

bool FileCommands::chooseFile(void* parentWindow, const FileCommand& command, char (&path)[1024]) {
  path[0] = '\0';
  const std::optional<std::string> folder = state_.registry.getString(command.folderValue);
  return host_.selectFile(parentWindow, command.command, command.title, folder ? folder->c_str() : nullptr,
                          path, sizeof path, makeFileType(command.typeName, command.extension));
}

void FileCommands::rememberFolder(const FileCommand& command, const char* path) {
  state_.registry.setString(command.folderValue, folderOfPath(path ? path : ""));
}

bool saveFile(const char* path, const std::function<bool(std::FILE*)>& write) {
  switch (writeFileAtomically(path, write)) {
    case FileWriteResult::Written: return true;
    case FileWriteResult::CannotCreate:
      showError(MessageId::OpenError, BoxKind::Warning, "Morvo Error", path ? path : "");
      return false;
    case FileWriteResult::WriteFailed:
      showError(MessageId::WriteError, BoxKind::Warning, "Morvo Error");
      return false;
  }
  // Reached only for a result outside the three handled cases.
  return false;
}

// An empty buffer writes nothing and counts as written; otherwise fwrite must take every byte.
bool saveFile(const char* path, const void* data, std::size_t size) {
  return saveFile(path,
                  [&](std::FILE* file) { return size == 0 || std::fwrite(data, 1, size, file) == size; });
}

}  // namespace morvo
