// Any block's text form, with the size a patch text may claim for it, then written back.
#include <cstdint>
#include <cstdio>

#include "patch/Patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  if (size < 4) return 0;
  static Patch patch;
  static std::FILE* sink = std::fopen("/dev/null", "wb");
  const BlockId number = BlockId::fromNumber(data[0] % kNumBlocks);
  const int version = kFormatVersion - data[1] % 32;
  const int claimed = static_cast<int16_t>(data[2] | data[3] << 8);
  PatchBlock* block = patch.getBlock(number);
  std::FILE* text = fmemopen(const_cast<uint8_t*>(data + 4), size - 4 ? size - 4 : 1, "rb");
  if (!text) return 0;
  block->readText(text, version, claimed);
  std::fclose(text);
  block->writeText(sink);
  return 0;
}
