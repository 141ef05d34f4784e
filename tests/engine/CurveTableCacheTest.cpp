#include "engine/CurveTableCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "patch/blocks/BreakpointCurve.h"

namespace morvo {
namespace {

// A cached table is byte for byte what the curve renders, found by content whatever object
// holds it, and never for another content or size.
TEST(CurveTableCache, FindsTheRenderOfTheSameContentOnly) {
  BreakpointCurve a("a", "g", 8, 3, 0.5f);
  a.setEndLevel(0, 1.0f);
  a.setCurve(1, 0.8f);
  BreakpointCurve twin("b", "g", 16, 3, 0.5f);  // another capacity, the same content
  twin.setEndLevel(0, 1.0f);
  twin.setCurve(1, 0.8f);
  BreakpointCurve other("c", "g", 8, 3, 0.5f);
  other.setEndLevel(0, 1.0f);
  other.setCurve(1, 0.8f);
  other.setEndLevel(2, 0.25f);
  BreakpointCurve negativeZero("d", "g", 8, 1, 0.0f);
  negativeZero.getSegment(0).endLevel = -0.0f;

  CurveTableCache cache;
  EXPECT_EQ(cache.find(a, 128), nullptr);
  cache.collect(a, 128);
  cache.collect(twin, 128);
  cache.collect(a, 256);
  cache.build();
  EXPECT_EQ(cache.tableCount(), 2u);  // the twin shares a's table

  for (int size : {128, 256}) {
    std::vector<float> rendered(static_cast<std::size_t>(size));
    a.render(rendered.data(), size);
    const float* found = cache.find(twin, size);
    ASSERT_NE(found, nullptr) << size;
    EXPECT_EQ(std::memcmp(found, rendered.data(), rendered.size() * sizeof(float)), 0) << size;
  }
  EXPECT_EQ(cache.find(a, 64), nullptr);
  EXPECT_EQ(cache.find(other, 128), nullptr);
  EXPECT_EQ(cache.find(negativeZero, 128), nullptr);

  CurveTableCache empty;
  cache.swap(empty);
  EXPECT_EQ(cache.find(a, 128), nullptr);
  EXPECT_NE(empty.find(a, 128), nullptr);
}

}  // namespace
}  // namespace morvo
