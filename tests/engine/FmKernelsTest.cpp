// The FM kernels' lanes against their one-sample-at-a-time form, byte for byte, at four and
// (where the processor has them) eight lanes, and over the plain-array lanes a processor without
// SSE2 runs (width 0).
#include "engine/voice/FmKernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/simd/LanesPortable.h"
#include "engine/voice/OscillatorLaneKernels.h"
#include "tests/engine/KernelReferences.h"

namespace morvo {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The same bits, or both NaN (which NaN a sum of two keeps depends on the operand order the
// compiler picks, in the reference as well).
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }

class FmKernels : public testing::TestWithParam<int> {
 protected:
  void SetUp() override { oscillator::limitWidth(GetParam()); }
  void TearDown() override { oscillator::limitWidth(8); }
  // The kernels at the test's width: the engine's, or (0) the plain-array lanes.
  bool render(const fm::Run& r, float& phase, int32_t n) {
    return GetParam() == 0 ? fm::lanes::render<simd::portable::F32x4>(r, phase, n) : fm::render(r, phase, n);
  }
  void sum(const fm::Sum& s, float* out, int32_t n) {
    if (GetParam() == 0)
      fm::lanes::sum<simd::portable::F32x4>(s, out, n);
    else
      fm::sum(s, out, n);
  }
};

constexpr int32_t kLengths[] = {1, 3, 4, 5, 7, 15, 16, 17, 33, 100, 255, 256};

// FM inputs of every kind against the running phase: usual, wrapping both ways and by many loops,
// far outside, not finite, signed zeros and denormals; on waves of several frames and loops, with
// held rows in every combination and levels that are not finite.
TEST_P(FmKernels, RunsMatchSamplesOneAtATime) {
  struct Case {
    const char* name;
    int32_t frames;
    int32_t loopStart;
    float increment;
    float fmSpan;  // FM inputs drawn from -fmSpan..fmSpan
    bool oddValues;
  };
  // clang-format off
  const Case cases[] = {
      {"usual",       2048, 0,   12.3f,  300.0f,  false},
      {"wraps",       160,  0,   2.5f,   500.0f,  false},
      {"short loop",  1000, 990, 3.0f,   2500.0f, false},
      {"backwards",   320,  0,   -3.7f,  900.0f,  false},
      {"far outside", 480,  100, 7.0f,   1e31f,   true},
      {"one frame",   1,    0,   0.3f,   2.0f,    true},
      {"odd values",  256,  40,  1.5f,   200.0f,  true},
  };
  // clang-format on
  const float odd[] = {kNaN, kInf, -kInf, -0.0f, 0.0f, 1e-40f, -1e-41f, 3e38f};
  for (const Case& c : cases) {
    std::mt19937 g(static_cast<uint32_t>(c.frames));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<int16_t> samples(static_cast<size_t>(c.frames) + 1);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] =
          i % 5 == 0 ? (i % 2 ? int16_t{-32768} : int16_t{32767}) : static_cast<int16_t>(g() & 0xffffu);
    float lanePhase = 0.0f, onePhase = 0.0f;
    for (int32_t n : kLengths) {
      std::vector<float> pitchEnvelope(n), phaseEnvelope(n), pitch(n), level(n), fm(n);
      for (int32_t t = 0; t < n; ++t) {
        pitchEnvelope[t] = 0.5f + unit(g);
        phaseEnvelope[t] = 0.2f * static_cast<float>(c.frames) * unit(g);
        pitch[t] = 0.9f + 0.2f * unit(g);
        level[t] = 2.0f * unit(g) - 1.0f;
        fm[t] = c.fmSpan * (2.0f * unit(g) - 1.0f);
        if (c.oddValues && unit(g) < 0.2f) fm[t] = odd[g() % std::size(odd)];
        if (c.oddValues && unit(g) < 0.05f) level[t] = odd[g() % std::size(odd)];
      }
      std::vector<float> laneOut(n, -7.0f), oneOut(n, -9.0f);
      fm::Run r{{samples.data(), static_cast<float>(c.frames), static_cast<float>(c.frames - c.loopStart),
                 c.increment, 1.25f, 0.0f, pitchEnvelope.data(), phaseEnvelope.data(), pitch.data(),
                 level.data(), laneOut.data(), static_cast<uint32_t>(n) % 16u},
                fm.data()};
      const bool laneFinite = render(r, lanePhase, n);
      r.run.out = oneOut.data();
      const bool oneFinite = reference::fmRender(r, onePhase, n);
      for (int32_t t = 0; t < n; ++t)
        ASSERT_TRUE(sameBits(laneOut[t], oneOut[t])) << c.name << ", run of " << n << ", sample " << t << ": "
                                                     << laneOut[t] << " against " << oneOut[t];
      ASSERT_TRUE(sameBits(lanePhase, onePhase)) << c.name << ", run of " << n;
      EXPECT_EQ(laneFinite, oneFinite) << c.name << ", run of " << n;
    }
  }
}

// Sums of one to eight terms, rows and held values, over sources and amounts that include
// signed zeros (a sum of -0 terms is +0), denormals, huge, infinite and NaN values.
TEST_P(FmKernels, SumsMatchSamplesOneAtATime) {
  const float values[] = {0.5f, -0.0f, 0.0f, 1e-40f, -1e-41f, -3e38f, 3e38f, kInf, -kInf, kNaN, -1.25f, 7.0f};
  std::mt19937 g(11);
  std::vector<std::vector<float>> sources(8, std::vector<float>(256));
  for (int count = 1; count <= 8; ++count) {
    for (int32_t n : kLengths) {
      fm::Sum s;
      s.count = count;
      s.scale = count % 3 == 0 ? -0.0f : 37.5f;
      for (int k = 0; k < count; ++k) {
        for (float& x : sources[static_cast<size_t>(k)])
          x = g() % 4 == 0 ? values[g() % std::size(values)]
                           : static_cast<float>(g() % 2000) / 1000.0f - 1.0f;
        s.source[k] = sources[static_cast<size_t>(k)].data();
        s.stride[k] = (count + k) % 3 == 0 ? 0 : 1;
        s.amount[k] = k % 4 == 3 ? values[g() % std::size(values)] : static_cast<float>(k) * 0.1f - 0.3f;
      }
      std::vector<float> lanes(n, -7.0f), one(n, -9.0f);
      sum(s, lanes.data(), n);
      reference::fmSum(s, one.data(), n);
      for (int32_t t = 0; t < n; ++t)
        ASSERT_TRUE(sameBits(lanes[t], one[t])) << count << " terms, run of " << n << ", sample " << t << ": "
                                                << lanes[t] << " against " << one[t];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lanes, FmKernels, testing::Values(4, 8, 0),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace morvo
