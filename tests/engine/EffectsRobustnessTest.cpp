// Every effect type over extreme parameters, sample rates and inputs: the output stays
// finite and bounded, and no read or write leaves its line (the sanitizer build checks).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/effects/Effect.h"

namespace morvo {
namespace {

struct Setting {
  const char* name;
  float values[kEffectParameterCount];
  bool synced;
  float tempo;
};

// Corners of the parameter space, including synced lengths at a slow and a fast tempo.
const Setting kSettings[] = {
    {"all 0", {0, 0, 0, 0, 0, 0}, false, 120},
    {"all 1", {1, 1, 1, 1, 1, 1}, false, 120},
    {"alternate 0 1", {0, 1, 0, 1, 0, 1}, false, 120},
    {"alternate 1 0", {1, 0, 1, 0, 1, 0}, false, 120},
    {"mid", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, false, 120},
    {"synced slow", {1, 1, 1, 1, 1, 1}, true, 20},
    {"synced fast", {0, 0, 1, 0, 1, 0}, true, 999},
    // A host may report any positive tempo: synced rates then reach audio frequencies.
    {"synced odd tempo", {1, 1, 1, 1, 1, 1}, true, 0.01f},
    {"out of range", {-5, 7, NAN, INFINITY, -INFINITY, 2}, false, 120},
};

enum class Input { kSilence, kImpulse, kNoise, kDc, kNyquist };
const Input kInputs[] = {Input::kSilence, Input::kImpulse, Input::kNoise, Input::kDc, Input::kNyquist};

void fill(Input input, uint32_t& seed, int64_t start, std::vector<float>& l, std::vector<float>& r) {
  for (size_t i = 0; i < l.size(); ++i) {
    const int64_t n = start + static_cast<int64_t>(i);
    float a = 0.0f, b = 0.0f;
    switch (input) {
      case Input::kSilence: break;
      case Input::kImpulse: a = b = n == 0 ? 1.0f : 0.0f; break;
      case Input::kNoise:
        seed = seed * 1664525u + 1013904223u;
        a = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
        break;
      case Input::kDc:
        a = 1.0f;
        b = -1.0f;
        break;
      case Input::kNyquist:
        a = (n & 1) ? -1.0f : 1.0f;
        b = -a;
        break;
    }
    l[i] = a;
    r[i] = b;
  }
}

struct Case {
  int32_t typeId;
  float sampleRate;
};

void PrintTo(const Case& c, std::ostream* os) { *os << "type " << c.typeId << " at " << c.sampleRate; }

std::string caseName(const testing::TestParamInfo<Case>& info) {
  std::string name = effectTypeTable[effectMenuIndex(info.param.typeId)].name;
  std::string out;
  for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out + "_" + std::to_string(static_cast<int>(info.param.sampleRate));
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (int i = 0; effectTypeTable[i].id != -1; ++i) {
    for (float rate : {22050.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f})
      cases.push_back({effectTypeTable[i].id, rate});
  }
  return cases;
}

class EffectRobustness : public testing::TestWithParam<Case> {};

// Far above anything a stable section gives for unit input (the overdrive's resonant
// sections and soft clipper reach about 1e5), far below a runaway.
constexpr float kBound = 1e7f;

TEST_P(EffectRobustness, OutputStaysFiniteAndBounded) {
  const Case c = GetParam();
  const int32_t block = 256;
  const int blocksPerSetting = static_cast<int>(c.sampleRate * 0.25f) / block;
  std::vector<float> l(block), r(block), outL(block), outR(block);
  for (Input input : kInputs) {
    std::unique_ptr<Effect> fx = createEffect(c.typeId, c.sampleRate);
    ASSERT_TRUE(fx);
    ASSERT_EQ(fx->typeId(), c.typeId);
    uint32_t seed = 12345;
    int64_t frame = 0;
    for (const Setting& s : kSettings) {
      fx->setTempoSync(s.synced, s.tempo, 1.0f / s.tempo);
      fx->setTempo(s.tempo, 1.0f / s.tempo);
      for (int p = 0; p < kEffectParameterCount; ++p) fx->setParameter(p, s.values[p]);
      for (float mix : {1.0f, 0.5f}) {
        fx->wetMix = mix;
        for (int b = 0; b < blocksPerSetting; ++b, frame += block) {
          fill(input, seed, frame, l, r);
          // Alternate in-place and separate outputs, as the serial and parallel modes do.
          const bool inPlace = (b & 1) != 0;
          float* oL = inPlace ? l.data() : outL.data();
          float* oR = inPlace ? r.data() : outR.data();
          fx->process(l.data(), r.data(), oL, oR, block);
          for (int32_t i = 0; i < block; ++i) {
            if (!(std::fabs(oL[i]) < kBound) || !(std::fabs(oR[i]) < kBound)) {
              FAIL() << "setting \"" << s.name << "\" mix " << mix << " input " << static_cast<int>(input)
                     << " frame " << frame + i << ": " << oL[i] << ", " << oR[i];
            }
          }
        }
      }
    }
    // A rate change keeps the effect working; then back.
    fx->setSampleRate(96000.0f, 1.0f / 96000.0f);
    fx->setSampleRate(c.sampleRate, 1.0f / c.sampleRate);
    fx->reset();
    fill(Input::kNoise, seed, 1, l, r);
    fx->process(l.data(), r.data(), outL.data(), outR.data(), block);
    for (int32_t i = 0; i < block; ++i) ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i]));
  }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, EffectRobustness, testing::ValuesIn(allCases()), caseName);

}  // namespace
}  // namespace morvo
