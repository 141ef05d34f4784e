// The oscillator kernels' lanes against their one-sample-at-a-time form, byte for byte, at four
// and (where the processor has them) eight lanes, and over the plain-array lanes a processor
// without SSE2 runs (width 0).
#include "engine/voice/OscillatorKernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/simd/LanesPortable.h"
#include "engine/voice/OscillatorLaneKernels.h"
#include "tests/engine/KernelReferences.h"

namespace morvo {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The same bits, or both NaN: which operand's NaN a sum of two NaNs keeps depends on the
// operand order the compiler picks for a commutative operation, in the reference as well.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }

// The kernels at the width a test runs: the engine's, or (0) the plain-array lanes.
bool portableLanes = false;
using Portable = simd::portable::F32x4;

void kernelRenderPlain(const oscillator::PlainRun* runs, oscillator::PlainResult* results, int count,
                       int32_t n) {
  if (!portableLanes) return oscillator::renderPlain(runs, results, count, n);
  while (count > 0) {
    const int group = count == 4 ? 2 : (count < 3 ? count : 3);
    oscillator::lanes::renderPlain<Portable>(runs, results, group, n);
    runs += group, results += group, count -= group;
  }
}
bool kernelProduct3(const float* const* factor, const int32_t* stride, float* out, int32_t n) {
  return portableLanes ? oscillator::lanes::product3<Portable>(factor, stride, out, n)
                       : oscillator::product3(factor, stride, out, n);
}
bool kernelAllFinite(const float* v, int32_t n) {
  return portableLanes ? oscillator::lanes::allFinite<Portable>(v, n) : oscillator::allFinite(v, n);
}
void kernelMixSources(const oscillator::MixTarget* targets, int count, const float* am1, const float* am2,
                      bool held, int32_t n) {
  if (portableLanes)
    oscillator::lanes::mixSources<Portable>(targets, count, am1, am2, held, n);
  else
    oscillator::mixSources(targets, count, am1, am2, held, n);
}

class OscillatorKernels : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    portableLanes = GetParam() == 0;
    oscillator::limitWidth(GetParam());
  }
  void TearDown() override {
    portableLanes = false;
    oscillator::limitWidth(8);
  }
};

enum Kind {
  kUsual,
  kIntegers,
  kLastFrame,
  kBackwards,
  kFarOutside,
  kLevels,
  kShortLoop,
  kOneFrame,
  kFm,
  kOddSteps,
  kOffset,
  kOffsetWhole
};

struct Case {
  const char* name;
  Kind kind;
  int32_t frames;
  int32_t loopStart;
};

// clang-format off
const Case kCases[] = {
    {"usual",       kUsual,      2048, 0},
    {"integers",    kIntegers,   64,   0},
    {"last frame",  kLastFrame,  160,  0},
    {"backwards",   kBackwards,  320,  0},
    {"far outside", kFarOutside, 480,  100},
    {"levels",      kLevels,     160,  0},
    {"short loop",  kShortLoop,  1000, 990},
    {"one frame",   kOneFrame,   1,    0},
    {"fm",          kFm,         256,  0},
    {"odd steps",   kOddSteps,   300,  50},
    {"offset",      kOffset,     400,  300},
    {"offset whole", kOffsetWhole, 512, 448},
};
// clang-format on

// Rows and settings for one run of a case; every run of a case differs.
struct Rows {
  std::vector<float> pitchEnvelope, phaseEnvelope, pitch, level;
  float increment = 1.0f, ratio = 1.0f, fm = 0.0f;
};

Rows rowsFor(const Case& c, int32_t n, std::mt19937& g) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float length = static_cast<float>(c.frames);
  Rows r;
  r.pitchEnvelope.assign(n, 1.0f);
  r.phaseEnvelope.assign(n, 0.0f);
  r.pitch.assign(n, 1.0f);
  r.level.assign(n, 1.0f);
  for (int32_t t = 0; t < n; ++t) {
    r.pitchEnvelope[t] = 0.5f + unit(g);
    r.pitch[t] = 0.9f + 0.2f * unit(g);
    r.level[t] = 2.0f * unit(g) - 1.0f;
  }
  switch (c.kind) {
    case kUsual:
      r.increment = 0.1f + 30.0f * unit(g);
      for (float& x : r.phaseEnvelope) x = 0.3f * length * unit(g);
      break;
    case kIntegers:
      // Every position an exact frame, the last one included.
      r.pitchEnvelope.assign(n, 1.0f);
      r.pitch.assign(n, 1.0f);
      r.increment = 1.0f;
      break;
    case kLastFrame:
      r.increment = 0.125f;
      for (float& x : r.phaseEnvelope) x = unit(g) < 0.5f ? 0.0f : length - 0.0625f;
      break;
    case kBackwards:
      r.increment = -3.7f;
      r.ratio = 1.5f;
      for (float& x : r.phaseEnvelope) x = -3.0f * length * unit(g);
      break;
    case kFarOutside: {
      const float far[] = {1e31f,         -1e31f,         kNaN,   kInf,  -kInf,
                           5.0f * length, -5.0f * length, length, -0.0f, 0.0f};
      r.increment = 7.0f;
      for (float& x : r.phaseEnvelope) x = far[g() % std::size(far)];
      break;
    }
    case kLevels: {
      const float odd[] = {kInf, -kInf, kNaN, -0.0f, 1e-40f, -1e-41f, 3e38f, 0.0f};
      r.increment = 2.5f;
      for (float& x : r.level) x = unit(g) < 0.3f ? odd[g() % std::size(odd)] : x;
      break;
    }
    case kShortLoop:
      r.increment = 3.0f;
      for (float& x : r.phaseEnvelope) x = 2.0f * length * unit(g);
      break;
    case kOneFrame: r.increment = 0.3f; break;
    case kOddSteps: {
      // A running phase that turns NaN, infinite or -0 (it never wraps back from NaN).
      const float odd[] = {kNaN, kInf, -kInf, -0.0f, 1e30f, -1e-40f};
      r.increment = 1.5f;
      for (float& x : r.pitch) x = unit(g) < 0.05f ? odd[g() % std::size(odd)] : x;
      break;
    }
    case kOffset: {
      // A phase offset held past the middle of the table, as programs set it: half the reads
      // land past the end, and with a short loop some lie more than one loop past it.
      r.increment = 0.1f + 40.0f * unit(g);
      const float offset = (0.5f + 0.5f * unit(g)) * length;
      for (float& x : r.phaseEnvelope) x = offset;
      break;
    }
    case kOffsetWhole: {
      // A still phase and an offset inside the table at first, then whole offsets on and around
      // the end (512), one loop past it (576) and four loops past it (768).
      const float edges[] = {300.0f, 511.0f, 512.0f, 513.0f, 575.0f, 576.0f,
                             577.0f, 767.0f, 768.0f, 769.0f, 0.0f,   -0.0f};
      r.increment = 0.0f;
      for (float& x : r.phaseEnvelope) x = edges[g() % std::size(edges)];
      r.phaseEnvelope[0] = 300.0f;
      break;
    }
    case kFm:
      r.increment = 1.0f;
      r.fm = unit(g) < 0.2f ? kNaN : 1000.0f * unit(g) - 500.0f;
      break;
  }
  return r;
}

// Each case's runs, alone and with up to five others of other cases beside it (as the voice's
// oscillators go through the kernel together), some rows held, against the same runs one sample
// at a time.
TEST_P(OscillatorKernels, PlainRunsMatchSamplesOneAtATime) {
  constexpr int kCaseCount = static_cast<int>(std::size(kCases));
  for (int count = 1; count <= 6; ++count) {
    for (int first = 0; first < kCaseCount; ++first) {
      std::mt19937 g(static_cast<uint32_t>(first * 31 + count));
      const Case* cases[6];
      std::vector<int16_t> samples[6];
      oscillator::PlainResult lanes[6], one[6];
      for (int j = 0; j < count; ++j) {
        const Case& c = kCases[(first + 2 * j) % kCaseCount];
        cases[j] = &c;
        samples[j].resize(static_cast<size_t>(c.frames) + 1);
        const int16_t ends[] = {-32768, 32767, 0, -1};
        for (size_t i = 0; i < samples[j].size(); ++i)
          samples[j][i] = i % 7 == 0 ? ends[i % 4] : static_cast<int16_t>(g() & 0xffffu);
        const float start = c.kind == kLastFrame ? static_cast<float>(c.frames) - 0.5f : 0.0f;
        lanes[j] = one[j] = {start, true};
      }
      for (int32_t n : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 100, 255, 256}) {
        Rows rows[6];
        std::vector<float> laneOut[6], oneOut[6];
        oscillator::PlainRun runs[6];
        for (int j = 0; j < count; ++j) {
          const Case& c = *cases[j];
          rows[j] = rowsFor(c, n, g);
          laneOut[j].assign(n, -7.0f);
          oneOut[j].assign(n, -9.0f);
          runs[j] = {samples[j].data(),
                     static_cast<float>(c.frames),
                     static_cast<float>(c.frames - c.loopStart),
                     rows[j].increment,
                     rows[j].ratio,
                     rows[j].fm,
                     rows[j].pitchEnvelope.data(),
                     rows[j].phaseEnvelope.data(),
                     rows[j].pitch.data(),
                     rows[j].level.data(),
                     laneOut[j].data()};
          // Rows held at their first value, in every combination over the runs.
          runs[j].held = (static_cast<uint32_t>(n) + static_cast<uint32_t>(j)) % 16u;
        }
        kernelRenderPlain(runs, lanes, count, n);
        for (int j = 0; j < count; ++j) {
          runs[j].out = oneOut[j].data();
          one[j] = reference::renderPlain(runs[j], one[j].phase, n);
          const char* name = cases[j]->name;
          for (int32_t t = 0; t < n; ++t)
            ASSERT_TRUE(sameBits(laneOut[j][t], oneOut[j][t]))
                << name << " (" << j + 1 << " of " << count << "), run of " << n << ", sample " << t << ": "
                << laneOut[j][t] << " against " << oneOut[j][t];
          ASSERT_TRUE(sameBits(lanes[j].phase, one[j].phase)) << name << ", run of " << n;
          EXPECT_EQ(lanes[j].finite, one[j].finite) << name << ", run of " << n;
        }
      }
    }
  }
}

TEST_P(OscillatorKernels, ProductsAndFiniteChecksMatchOneAtATime) {
  const float values[] = {0.5f, -0.0f, 0.0f, 1e-40f, -3e38f, 3e38f, kInf, kNaN, -1.25f, 7.0f};
  std::mt19937 g(5);
  for (int32_t n : {1, 3, 4, 5, 8, 13, 64, 256}) {
    for (int strides = 0; strides < 8; ++strides) {
      for (bool odd : {false, true}) {
        std::vector<float> f[3];
        const float* factor[3];
        int32_t stride[3];
        for (int k = 0; k < 3; ++k) {
          f[k].resize(n);
          for (float& x : f[k])
            x = odd && g() % 9 == 0 ? values[g() % std::size(values)] : values[g() % 2] + 0.25f * k;
          factor[k] = f[k].data();
          stride[k] = strides >> k & 1;
        }
        std::vector<float> out(n);
        const bool finite = kernelProduct3(factor, stride, out.data(), n);
        bool wantFinite = true;
        for (int32_t t = 0; t < n; ++t) {
          const float want = f[0][t * stride[0]] * f[1][t * stride[1]] * f[2][t * stride[2]];
          ASSERT_TRUE(sameBits(out[t], want))
              << "run of " << n << ", strides " << strides << ", sample " << t;
          wantFinite = wantFinite && std::isfinite(want);
        }
        EXPECT_EQ(finite, wantFinite) << "run of " << n << ", strides " << strides;
        bool wantAllFinite = true;
        for (float x : f[0]) wantAllFinite = wantAllFinite && std::isfinite(x);
        EXPECT_EQ(kernelAllFinite(f[0].data(), n), wantAllFinite) << "run of " << n;
      }
    }
  }
}

// Mixes of 0 to 6 sources into 1 to 3 targets, with or without the AM products, per sample or
// held (a held term of zero, -0 included, is not added), against the sums written out.
TEST_P(OscillatorKernels, MixesMatchSumsLeftToRight) {
  const float values[] = {0.5f, -0.0f, 0.0f, 1e-40f, -3e38f, 3e38f, kInf, kNaN, -1.25f};
  std::mt19937 g(9);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  auto draw = [&] { return g() % 6 == 0 ? values[g() % std::size(values)] : unit(g); };
  for (int32_t n : {1, 3, 4, 7, 8, 64, 255}) {
    for (int count = 0; count <= 6; ++count) {
      for (int held = 0; held < 3; ++held) {
        std::vector<float> y[6], am[2];
        const float* rows[6];
        for (int k = 0; k < count; ++k) {
          y[k].resize(n);
          for (float& x : y[k]) x = draw();
          rows[k] = y[k].data();
        }
        for (auto& a : am) {
          a.resize(n);
          for (float& x : a) x = held == 2 ? -0.0f : draw();
        }
        const int targetCount = 1 + (count + held) % 3;
        oscillator::MixTarget targets[3];
        std::vector<float> out[3];
        for (int d = 0; d < targetCount; ++d) {
          out[d].assign(n, 99.0f);
          targets[d].to = out[d].data();
          targets[d].count = count;
          for (int k = 0; k < count; ++k) targets[d].source[k] = rows[k];
          for (float& w : targets[d].weight) w = draw();
          for (float& w : targets[d].amWeight) w = draw();
          targets[d].am = (d + count) % 4 != 0;
        }
        kernelMixSources(targets, targetCount, am[0].data(), am[1].data(), held > 0, n);
        for (int d = 0; d < targetCount; ++d) {
          for (int32_t t = 0; t < n; ++t) {
            float want = 0.0f;
            for (int k = 0; k < count; ++k) want = want + y[k][t] * targets[d].weight[k];
            const int32_t at = held > 0 ? 0 : t;
            const float term = am[0][at] * targets[d].amWeight[0] + am[1][at] * targets[d].amWeight[1];
            if (targets[d].am && (held == 0 || term != 0.0f)) want = want + term;
            ASSERT_TRUE(sameBits(out[d][t], want))
                << "run of " << n << ", " << count << " sources, target " << d << ", sample " << t << ": "
                << out[d][t] << " against " << want;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, OscillatorKernels, testing::Values(4, 8, 0),
                         [](const testing::TestParamInfo<int>& p) {
                           return p.param == 0 ? std::string("PlainArrays")
                                               : "Lanes" + std::to_string(p.param);
                         });

}  // namespace
}  // namespace morvo
