// Writes the settings files the sysex import reads (effects, LFO envelopes, four-operator
// waves) into an install folder.
//   morvo_make_sysex_settings OUTPUT_FOLDER
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "content/SysexSettings.h"
#include "core/MyVsti.h"
#include "platform/os/MessageBox.h"
#include "platform/os/RegistryConfig.h"

namespace fs = std::filesystem;
using namespace morvo;

namespace {

intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The synthesizer below runs in a scratch settings folder with an empty install folder; the
// boxes it raises about that (no bank, no library yet) are expected and not shown.
class SilentBoxes : public MessageBoxBackend {
 public:
  BoxAnswer show(const char*, const char*, BoxKind kind) override { return defaultAnswer(kind); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: morvo_make_sysex_settings OUTPUT_FOLDER\n");
    return 2;
  }
  char scratchTemplate[] = "/tmp/morvo-sysex-XXXXXX";
  const char* scratch = mkdtemp(scratchTemplate);
  if (!scratch) {
    std::fprintf(stderr, "morvo_make_sysex_settings: cannot prepare a scratch folder\n");
    return 1;
  }
  setenv("XDG_CONFIG_HOME", scratch, 1);
  setenv("MORVO_HEADLESS", "1", 1);
  fs::create_directories(fs::path(scratch) / "install");
  SilentBoxes boxes;
  ScopedMessageBoxBackend scopedBoxes(boxes);
  bool ok;
  {
    RegistryConfig config;
    config.openDefault();
    config.setString("path", std::string(scratch) + "/install/");
    MyVsti synth(quietHost);
    ok = content::writeSysexSettings(synth, argv[1]);
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return ok ? 0 : 1;
}
