// A split list's text as a wave folder hands it over: a buffer with room for a terminator.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/waves/SplitList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  if (size > (1u << 20)) return 0;
  std::vector<char> text(size + 1, 0);
  if (size) std::memcpy(text.data(), data, size);
  SplitList list;
  if (!parseSplitList(text.data(), static_cast<int32_t>(size), list, "fuzz.txt")) return 0;
  for (const auto& z : list.zones)
    if (z.low < 0 || z.low > 127 || z.high < 0 || z.high > 127) __builtin_trap();
  return 0;
}
