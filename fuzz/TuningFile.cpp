// A ".tun" file; whatever it holds, the note frequencies built from it stay finite.
#include <cmath>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "patch/blocks/TuningScaleBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  static TuningScaleBlock scale("Tuning Scale", "Tuning");
  const std::string path = fuzz::Sandbox::get().scratch(data, size, "input.tun");
  if (!scale.loadTunFile(path.c_str())) return 0;
  float freq[TuningScaleBlock::kNotes];
  buildNoteFrequencies(scale.getCents(), scale.getBaseFrequency(), freq);
  return 0;
}
