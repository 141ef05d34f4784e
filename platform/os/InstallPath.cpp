/*
 * Locates the synthesizer's installed content and builds paths inside it. makeInstallPath reads
 * the "path" setting and joins the subfolder and name through joinPath, while folderOfPath and
 * fileNameOfPath split a chosen file's path at its last separator of either kind.
 * findInstalledContent takes the folders of installFolderCandidates in order and returns the first
 * that holdsFactoryContent accepts: first the XDG data folder, then the share folder beside the
 * running module. Every filesystem check uses an error_code overload, so a missing or unreadable
 * path counts as not matching rather than throwing.
 */
#include "platform/os/InstallPath.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/os/RegistryConfig.h"

namespace morvo {
namespace {

namespace fs = std::filesystem;

bool isFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool holdsWaveArchive(const fs::path& waves) {
  std::error_code error;
  fs::directory_iterator it(waves, error);
  // The loop ends on the first iteration error, so a missing or unreadable waves folder holds no
  // archive. The extension compare is case-sensitive, so "bank.VFS" does not count.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    if (it->path().extension() == ".vfs" && isFile(it->path())) return true;
  }
  return false;
}

// The file of the module this code is linked into: the plug-in's shared object, or the program
// itself. Empty when neither can be told.
std::string runningModule() {
  Dl_info info{};
  link_map* module = nullptr;
  // The address of this function lies inside the module that holds this code, so dladdr1 reports
  // that module's link map entry.
  void* const self = reinterpret_cast<void*>(&runningModule);
  // The program itself is the module without a name.
  if (dladdr1(self, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) != 0 && module &&
      module->l_name && module->l_name[0] != '\0') {
    return module->l_name;
  }
  std::error_code error;
  // Reached when dladdr1 fails or names the program itself. Any failure to read the link gives the
  // empty string.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.string();
}

}  // namespace

std::string joinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  while (folder.size() > 1 && isPathSeparator(folder.back())) folder.remove_suffix(1);
  while (!name.empty() && isPathSeparator(name.front())) name.remove_prefix(1);
  std::string out(folder);
  // Example: "/usr/" and "/share" trim to "/usr" and "share" and join as "/usr/share". The root
  // "/" is never trimmed below one character and already ends in a separator, so "/" and "a" give
  // "/a".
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

bool holdsFactoryContent(const std::string& folder) {
  if (folder.empty()) return false;
  const fs::path root(folder);
  return isFile(root / "skin" / "skin.ini") && isFile(root / "skin" / "skin.dat") &&
         isFile(root / "presets" / "default.fxp") && isFile(root / "presets" / "Factory.fxb") &&
         holdsWaveArchive(root / "waves");
}

std::optional<std::string> contentBesideBinary(std::string_view binaryPath) {
  const fs::path binary(binaryPath);
  if (!binary.is_absolute()) return std::nullopt;
  const fs::path folder = binary.parent_path();
  fs::path prefix;
  // Example: "/usr/bin/morvo" gives prefix "/usr" and so "/usr/share/morvo", and
  // "/opt/m/lib/vst/morvo.so" gives "/opt/m/share/morvo".
  if (folder.filename() == "bin") {
    prefix = folder.parent_path();
  } else if (folder.filename() == "vst" && folder.parent_path().filename() == "lib") {
    prefix = folder.parent_path().parent_path();
  } else {
    return std::nullopt;
  }
  return (prefix / "share" / "morvo").string();
}

std::vector<std::string> installFolderCandidates() {
  std::vector<std::string> candidates;
  // As the XDG rules say, a relative XDG_DATA_HOME is ignored.
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // An absolute XDG_DATA_HOME wins. HOME is used only when XDG_DATA_HOME is unset or relative, and
  // a relative HOME adds no candidate.
  if (data && data[0] == '/')
    candidates.push_back(joinPath(data, "morvo"));
  else if (home && home[0] == '/')
    candidates.push_back(joinPath(home, ".local/share/morvo"));
  const std::string module = runningModule();
  if (!module.empty()) {
    std::error_code error;
    // Resolving links judges a module linked in from elsewhere by its real location. When
    // resolving fails, the path as reported is used.
    const fs::path resolved = fs::canonical(module, error);
    if (auto beside = contentBesideBinary(error ? module : resolved.string())) candidates.push_back(*beside);
  }
  return candidates;
}

std::optional<std::string> findInstalledContent() {
  for (const std::string& folder : installFolderCandidates())
    if (holdsFactoryContent(folder)) return folder;
  return std::nullopt;
}

}  // namespace morvo
