#pragma once
// Shared by the fuzz targets: a private settings/install folder per process, scratch files for
// loaders that only take a path, and one synthesizer reused across inputs.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/MyVsti.h"
#include "platform/os/MessageBox.h"

namespace morvo::fuzz {

// Loaders report refusals through message boxes; here nobody answers them.
class SilentBoxes : public MessageBoxBackend {
 public:
  BoxAnswer show(const char*, const char*, BoxKind kind) override { return defaultAnswer(kind); }
};

class Sandbox {
 public:
  static Sandbox& get() {
    static Sandbox box;
    return box;
  }
  const std::filesystem::path& root() const { return root_; }
  // Writes the input where a path-taking loader can read it.
  std::string scratch(const uint8_t* data, std::size_t size, const char* name = "input") {
    const std::string path = (root_ / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
  }
  ~Sandbox() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  Sandbox() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morvo-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    root_ = tmpl;
    std::filesystem::create_directories(root_ / "config" / "morvo");
    std::filesystem::create_directories(root_ / "data");
    std::filesystem::create_directories(root_ / "install");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("MORVO_HEADLESS", "1", 1);
    const std::string conf = "path=" + (root_ / "install").string() + "/\n";
    std::FILE* f = std::fopen((root_ / "config" / "morvo" / "Morvo2.conf").c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(conf.data(), 1, conf.size(), f);
    std::fclose(f);
    setMessageBoxBackend(&boxes_);
  }
  std::filesystem::path root_;
  SilentBoxes boxes_;
};

inline intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

inline MyVsti& synth() {
  Sandbox::get();
  static std::unique_ptr<MyVsti> s = std::make_unique<MyVsti>(quietHost);
  return *s;
}

}  // namespace morvo::fuzz
