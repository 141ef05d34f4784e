#include "content/WaveSynthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace morvo::content {
namespace {

// Both summing paths (the inverse FFT for powers of two, the table walk otherwise) must give
// the partial exactly, with sine and cosine the right way round.
TEST(WaveSynthesis, PartialsSumToExactCycles) {
  const struct {
    int frames;
    IndexedPartial partial;
  } cases[] = {
      {8192, {3, 0.5, 0.0}},        {8192, {100, 0.0, 0.25}}, {8192, {4095, 0.1, -0.2}},
      {32768, {128 * 7, 0.3, 0.4}}, {1000, {7, 0.3, -0.4}},
  };
  for (const auto& c : cases) {
    const std::vector<double> out = sumPartials({c.partial, {c.partial.cycles, 0.0, 0.0}}, c.frames);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.frames));
    double worst = 0.0;
    for (int n = 0; n < c.frames; ++n) {
      const double x = 2.0 * std::numbers::pi * c.partial.cycles * n / c.frames;
      const double expected = c.partial.sine * std::sin(x) + c.partial.cosine * std::cos(x);
      worst = std::max(worst, std::fabs(out[static_cast<size_t>(n)] - expected));
    }
    EXPECT_LT(worst, 1e-9) << c.frames << " frames, " << c.partial.cycles << " cycles";
  }
}

TEST(WaveSynthesis, KeyBandsCoverTheKeyboardInThrees) {
  for (const auto* bands : {&keyBands(), &octaveBands()}) {
    int next = 0;
    for (const KeyBand& b : *bands) {
      EXPECT_EQ(b.low, next);
      EXPECT_GE(b.high, b.low);
      next = b.high + 1;
    }
    EXPECT_EQ(next, 128);
  }
  for (const KeyBand& b : keyBands()) EXPECT_LE(b.high - b.low, 2);
}

}  // namespace
}  // namespace morvo::content
