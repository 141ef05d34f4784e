/*
 * Runs exact bit patterns through flushDenormal: only the nonzero patterns with a zero exponent
 * change, and they become +0 whatever their sign. Zero, -0, the smallest normal, NaN, infinity and
 * 1.0 pass unchanged.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "engine/dsp/Denormal.h"

namespace morvo {
namespace {

TEST(Denormal, FlushesOnlyDenormalBitPatterns) {
  struct Case {
    uint32_t in, out;
  } cases[] = {
      {0x00000001u, 0x00000000u},                              // smallest positive denormal
      {0x007FFFFFu, 0x00000000u},                              // largest denormal
      {0x80000001u, 0x00000000u},                              // negative denormal becomes +0
      {0x00800000u, 0x00800000u},                              // smallest normal
      {0x80000000u, 0x80000000u},                              // -0 keeps its sign
      {0x00000000u, 0x00000000u}, {0x7FC00000u, 0x7FC00000u},  // NaN
      {0x7F800000u, 0x7F800000u},                              // infinity
      {0x3F800000u, 0x3F800000u},
  };
  for (const Case& c : cases) {
    // bit_cast gives the exact pattern, which a decimal literal can't do for a denormal or a NaN.
    float v = std::bit_cast<float>(c.in);
    flushDenormal(v);
    // Compared as bits, since `0.0f == -0.0f` and NaN never equals itself as a float.
    EXPECT_EQ(c.out, std::bit_cast<uint32_t>(v)) << std::hex << c.in;
  }
}

}  // namespace
}  // namespace morvo
