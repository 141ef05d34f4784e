#include "platform/os/InstallPath.h"

#include "platform/os/RegistryConfig.h"

namespace morvo {

std::string joinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  while (folder.size() > 1 && isPathSeparator(folder.back())) folder.remove_suffix(1);
  while (!name.empty() && isPathSeparator(name.front())) name.remove_prefix(1);
  std::string out(folder);
  if (!out.empty() && !isPathSeparator(out.back()) && !name.empty()) out += '/';
  out.append(name);
  return out;
}

std::optional<std::string> makeInstallPath(const RegistryConfig& config, std::string_view name,
                                           std::string_view subfolder) {
  std::optional<std::string> folder = config.getString("path");
  if (!folder || folder->empty()) return std::nullopt;
  std::string path = std::move(*folder);
  if (!subfolder.empty()) path = joinPath(path, subfolder);
  return joinPath(path, name);
}

std::string folderOfPath(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return std::string();
  // The root keeps its separator: an empty folder would mean "no folder" to the next dialog.
  return cut == 0 ? std::string("/") : std::string(path.substr(0, cut));
}

std::string fileNameOfPath(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace morvo
