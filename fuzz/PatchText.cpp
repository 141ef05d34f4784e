// A patch text (".txt") imported into a program that is not playing, and into the one that is.
// Whatever the text holds, the program's values stay normalised and its effects known.
#include <cstdint>
#include <cstdlib>

#include "engine/effects/Effect.h"
#include "fuzz/FuzzSupport.h"
#include "patch/BlockTable.h"
#include "patch/blocks/IntBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  MyVsti& s = fuzz::synth();
  const std::string path = fuzz::Sandbox::get().scratch(data, size, "input.txt");
  // Mostly a program in the background: applying one is slow and not what is fuzzed here.
  const int program = size % 8 == 0 ? s.getCurrentProgram() : 1;
  if (!s.fileCommands().readPatchText(path.c_str(), program)) return 0;
  const Patch& patch = *s.getBank().getProgram(program);
  for (ParamId i : allParameters()) {
    const float v = patch.getParameter(i);
    if (!(v >= 0.0f && v <= 1.0f)) std::abort();
  }
  for (BlockId b : {block("FX1_TYPE"), block("FX2_TYPE")})
    if (effectMenuIndex(dynamic_cast<const IntBlock&>(*patch.getBlock(b)).value()) < 0) std::abort();
  return 0;
}
