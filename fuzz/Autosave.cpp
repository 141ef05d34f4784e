// The autosave as a new instance finds it in the install folder when it starts.
#include <cstdint>
#include <memory>

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  fuzz::Sandbox& box = fuzz::Sandbox::get();
  box.scratch(data, size, (std::string("install/") + kAutosaveName).c_str());
  auto s = std::make_unique<MyVsti>(fuzz::quietHost);
  // Closing writes the autosave again; the next input replaces it.
  return 0;
}
