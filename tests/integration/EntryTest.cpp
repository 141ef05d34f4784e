// The plug-in's entry points seen by a host: a host without VST 2 support gets nothing.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/vst2/Vst2Types.h"

namespace {

// Counts version queries over the whole run, so each entry call is judged by the difference.
int gVersionQueries = 0;
// Answers every opcode with 0, so a version query reports no VST 2 support.
intptr_t oldHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  if (opcode == morvo::vst::audioMasterVersion) ++gVersionQueries;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  using Entry = AEffect* (*)(audioMasterCallback);
  int failed = 0, passed = 0;
  for (const char* name : {"VSTPluginMain", "main"}) {
    auto entry = reinterpret_cast<Entry>(dlsym(lib, name));
    const int before = gVersionQueries;
    // Passing requires the symbol to exist, return null, and ask for the version exactly once.
    if (entry && entry(oldHost) == nullptr && gVersionQueries == before + 1) {
      ++passed;
      std::printf("PASS %s refuses a host without VST 2\n", name);
    } else {
      ++failed;
      std::printf("FAIL %s\n", name);
    }
    // A null callback must also yield null without crashing; a missing symbol fails both checks.
    if (entry && entry(nullptr) == nullptr) {
      ++passed;
    } else {
      ++failed;
      std::printf("FAIL %s with no callback\n", name);
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
