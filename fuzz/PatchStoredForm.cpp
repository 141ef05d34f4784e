// A whole patch's stored form with every block, upgraded from the version it claims.
#include <cstdint>
#include <vector>

#include "patch/Patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  if (size < 1) return 0;
  static Patch patch;
  const int version = kFormatVersion - data[0] % 32;
  ChunkReader in(data + 1, size - 1);
  if (!patch.load(in, version)) return 0;
  patch.upgrade(version);
  std::vector<uint8_t> out(static_cast<std::size_t>(patch.getSize(kFormatVersion)));
  ChunkWriter w(out.data(), out.size());
  if (!patch.save(w)) __builtin_trap();
  return 0;
}
