#pragma once
// Paths in the install folder, whose location the settings value "path" holds.
//
// Threads: any but the audio thread (reads the settings file). Locks: none.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Whether the folder holds what an install puts there and nothing plays or shows without: the
// skin (skin/skin.ini, skin/skin.dat), the initial patch and the factory bank
// (presets/default.fxp, presets/Factory.fxb) and at least one wavetable archive (waves/*.vfs).
bool holdsFactoryContent(const std::string& folder);

// The content folder an install puts beside the binary at `binaryPath` (a full path):
// <prefix>/share/morvo for a program in <prefix>/bin or a plug-in in <prefix>/lib/vst; none
// for a binary anywhere else.
std::optional<std::string> contentBesideBinary(std::string_view binaryPath);

// The folders an installer puts the content in, in the order they are tried: the install
// script's, ${XDG_DATA_HOME:-$HOME/.local/share}/morvo, then the one beside the running
// program or plug-in (whichever this code is part of), its links resolved.
std::vector<std::string> installFolderCandidates();

// The first of installFolderCandidates that holds the factory content, without a trailing
// separator; none when no install is found.
std::optional<std::string> findInstalledContent();

}  // namespace morvo
