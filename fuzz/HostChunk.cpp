// A host chunk set on the synthesizer (bank form, or program form when built with
// MORVO_FUZZ_PROGRAM=1); one it accepts must save again.
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  constexpr bool kProgram = MORVO_FUZZ_PROGRAM;
  MyVsti& s = fuzz::synth();
  // The host's buffer, exactly as long as it says.
  std::vector<uint8_t> chunk(data, data + size);
  if (!s.setChunk(chunk.empty() ? nullptr : chunk.data(), static_cast<int32_t>(chunk.size()), kProgram))
    return 0;
  void* out = nullptr;
  if (s.getChunk(&out, kProgram) <= 0) __builtin_trap();
  return 0;
}
