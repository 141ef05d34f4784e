// A "skin.ini", then the look-ups the views make of it.
#include <cstdint>

#include "editor/SkinSettings.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  const std::string path = fuzz::Sandbox::get().scratch(data, size, "skin.ini");
  SkinSections sections;
  // A file the loader refuses ends the input; otherwise every value of every section goes through
  // each parser.
  if (!loadSkinIni(path, sections)) return 0;
  for (const auto& [name, section] : sections)
    for (const auto& [key, value] : section) {
      (void)parseSkinInt(value);
      // Zeroed so the colour parser starts from a defined value.
      CColor colour{};
      (void)parseSkinColor(value, colour);
      (void)skinFilePath("/install", value);
    }
  return 0;
}
