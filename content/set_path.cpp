// Stores the install folder as the settings value "path" (with its trailing '/'), the way an
// installer does, so the synthesizer finds its content without asking.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/os/RegistryConfig.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: morvo_set_path INSTALL_FOLDER\n");
    return 2;
  }
  std::error_code ec;
  std::string folder = std::filesystem::absolute(argv[1], ec).lexically_normal().string();
  if (ec || folder.empty()) {
    std::fprintf(stderr, "morvo_set_path: bad folder %s\n", argv[1]);
    return 1;
  }
  if (folder.back() != '/') folder += '/';
  morvo::RegistryConfig config;
  if (!config.openDefault()) {
    std::fprintf(stderr, "morvo_set_path: cannot open the settings store\n");
    return 1;
  }
  config.setString("path", folder);
  if (config.getString("path") != folder) {
    std::fprintf(stderr, "morvo_set_path: could not write %s\n", config.filePath().c_str());
    return 1;
  }
  std::printf("path=%s (in %s)\n", folder.c_str(), config.filePath().c_str());
  return 0;
}
