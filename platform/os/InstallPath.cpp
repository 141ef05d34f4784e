#include "platform/os/InstallPath.h"

#include "platform/os/RegistryConfig.h"

namespace morvo {

std::string joinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  std::string out(folder);
  if (!out.empty() && out.back() != '/' && !name.empty()) out += '/';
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
  const std::size_t cut = path.rfind('/');
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

}  // namespace morvo
