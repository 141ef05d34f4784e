// Any block's stored form at any version a chunk may claim, then saved and copied again.
#include <cstdint>
#include <vector>

#include "patch/Patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  if (size < 2) return 0;
  static Patch patch, other;
  const BlockId number = BlockId::fromNumber(data[0] % kNumBlocks);
  const int version = kFormatVersion - data[1] % 32;
  PatchBlock* block = patch.getBlock(number);
  ChunkReader in(data + 2, size - 2);
  block->load(in, version);
  const int bytes = block->getSize(kFormatVersion);
  if (bytes < 0 || bytes > block->getMaxSize(kFormatVersion)) __builtin_trap();
  std::vector<uint8_t> out(static_cast<std::size_t>(bytes));
  ChunkWriter w(out.data(), out.size());
  block->save(w);
  if (w.failed()) __builtin_trap();
  other.getBlock(number)->assign(*block);
  return 0;
}
