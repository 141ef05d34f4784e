#pragma once
// Paths in the install folder, whose location the settings value "path" holds.
//
// Threads: any but the audio thread (reads the settings file). Locks: none.
#include <optional>
#include <string>
#include <string_view>

namespace morvo {

class RegistryConfig;

// Paths written on Windows use '\\' between folders; both it and '/' count as separators here.
inline bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// The folder and the name joined with exactly one '/' between them (separators of either kind
// at the joint are merged); either may be empty.
std::string joinPath(std::string_view folder, std::string_view name);

// "path" + subfolder (when given) + name, with one '/' at each joint; none when the settings
// have no "path" or an empty one (which would name files relative to the host's folder).
std::optional<std::string> makeInstallPath(const RegistryConfig& config, std::string_view name,
                                           std::string_view subfolder = {});

// The folder of a chosen file: the path cut at its last separator, without it ("" when there is
// none, "/" for a file in the root). Dialogs store this back as their next initial folder.
std::string folderOfPath(std::string_view path);

// The file's name: what follows the path's last separator (the whole path when there is none).
std::string fileNameOfPath(std::string_view path);

}  // namespace morvo
