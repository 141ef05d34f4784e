// A preset row's stored text as the library holds it: decoded, then read as a program.
#include <cstdint>
#include <memory>

#include "core/ByteText.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  MyVsti& s = fuzz::synth();
  auto bytes = decodeByteText(reinterpret_cast<const char*>(data), size);
  if (!bytes || bytes->empty()) return 0;
  ChunkReader in(bytes->data(), bytes->size());
  static Patch patch;
  s.readProgramChunk(in, patch);
  return 0;
}
