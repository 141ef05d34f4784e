#pragma once
// Replaces a denormal single-precision value by +0 so that decaying recursive state never
// falls into the slow denormal range. A bit test, cheap enough for every filter state value
// every control period; zeros, normal numbers, infinities and NaNs stay as they are.
//
// Threads: any (audio thread). Locks: none.
#include <bit>
#include <cstdint>

namespace morvo {

inline void flushDenormal(float& value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  if ((bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0) value = 0.0f;
}

}  // namespace morvo
