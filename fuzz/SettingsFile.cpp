// The settings file as a user or another program may have left it, read through every kind
// of value the synthesizer asks for.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "platform/os/RegistryConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  fuzz::Sandbox& box = fuzz::Sandbox::get();
  box.scratch(data, size, "config/morvo/Morvo2.conf");
  RegistryConfig config;
  if (!config.openDefault()) return 0;
  for (const char* name :
       {"path", "midicfg", "antialiasCurves", "tempo", "latency", "sampleRate", "PATH", ""}) {
    (void)config.getString(name);
    (void)config.getBool(name, true);
    (void)config.getInt(name, 7);
    const float f = config.getFloat(name, 1.0f);
    if (!std::isfinite(f)) std::abort();  // the store promises the default instead
  }
  return 0;
}
