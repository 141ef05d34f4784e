// The effects' block loops against their per-frame forms: the same bytes out, block after
// block, over settings, sample rates, odd block sizes and inputs that carry NaN, infinities,
// -0 and denormals.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/effects/ChorusEffects.h"
#include "engine/effects/DelayEffects.h"
#include "engine/effects/ModulationEffects.h"
#include "engine/effects/ReverbEffects.h"
#include "tests/engine/EffectFrameForms.h"

namespace morvo {
namespace {

enum class Signal { kNoise, kLoud, kNonFinite, kTiny };

// Noise with the signal's own features: loud peaks and infinities, a NaN on each side, or
// denormal samples and zeros of both signs.
void fill(Signal signal, std::vector<float>& l, std::vector<float>& r) {
  uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
  };
  for (size_t i = 0; i < l.size(); ++i) {
    l[i] = noise();
    r[i] = noise();
    switch (signal) {
      case Signal::kNoise: break;
      case Signal::kLoud:
        if (i % 997 == 0) l[i] = 3e38f;
        if (i % 1499 == 0) r[i] = -3e38f;
        if (i == 7001) l[i] = std::numeric_limits<float>::infinity();
        break;
      case Signal::kNonFinite:
        if (i == 3001) l[i] = std::numeric_limits<float>::quiet_NaN();
        if (i == 5003) r[i] = -std::numeric_limits<float>::quiet_NaN();
        if (i == 6007) r[i] = -std::numeric_limits<float>::infinity();
        break;
      case Signal::kTiny:
        l[i] *= 1e-38f;
        r[i] = i % 3 == 0 ? -0.0f : (i % 3 == 1 ? 0.0f : r[i] * 1e-39f);
        break;
    }
  }
}

const Signal kSignals[] = {Signal::kNoise, Signal::kLoud, Signal::kNonFinite, Signal::kTiny};
const char* const kSignalNames[] = {"noise", "loud", "non-finite", "tiny"};

// Odd and even sizes, below and above a host's usual block.
const int32_t kBlockSizes[] = {1, 7, 64, 3, 256, 129, 1000, 2, 513};

struct Setting {
  float values[kEffectParameterCount];
  float mix;
  float rate;
};

// Bit for bit, except that any NaN equals any NaN: which of two NaNs an addition passes on
// follows the operand order the compiler picks, in the per-frame code as well.
bool sameBits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

// Runs one effect through process (in place) and a twin through its per-frame form
// (EffectFrameForms, into separate buffers), block by block, and reports the first sample whose
// bytes differ. With afterDc, the first runs processAfterDc and the twin the DC remover, then
// its per-frame form.
template <class Fx>
void expectSameBytes(const Setting& s, int32_t length, const char* label, bool afterDc = false) {
  for (size_t signal = 0; signal < std::size(kSignals); ++signal) {
    DcRemover blockDc, referenceDc;
    blockDc.pole = referenceDc.pole = 1.0f - 128.0f / s.rate;
    Fx block(s.rate), reference(s.rate);
    for (Fx* fx : {&block, &reference}) {
      for (int p = 0; p < kEffectParameterCount; ++p) fx->setParameter(p, s.values[p]);
      fx->wetMix = s.mix;
    }
    std::vector<float> inL(static_cast<size_t>(length)), inR(inL.size());
    fill(kSignals[signal], inL, inR);
    std::vector<float> blockL = inL, blockR = inR, refL(inL.size()), refR(inL.size());
    int32_t at = 0;
    for (size_t b = 0; at < length; ++b) {
      const int32_t n = std::min(kBlockSizes[b % std::size(kBlockSizes)], length - at);
      if (afterDc) {
        block.processAfterDc(blockDc, blockL.data() + at, blockR.data() + at, n);
        std::copy_n(inL.data() + at, n, refL.data() + at);
        std::copy_n(inR.data() + at, n, refR.data() + at);
        referenceDc.run(refL.data() + at, refR.data() + at, n);
        EffectFrameForms::run(reference, refL.data() + at, refR.data() + at, refL.data() + at,
                              refR.data() + at, n);
      } else {
        block.process(blockL.data() + at, blockR.data() + at, blockL.data() + at, blockR.data() + at, n);
        EffectFrameForms::run(reference, inL.data() + at, inR.data() + at, refL.data() + at, refR.data() + at,
                              n);
      }
      at += n;
    }
    for (int side = 0; side < 2; ++side) {
      ASSERT_TRUE(sameBits(blockDc.x1[side], referenceDc.x1[side]) &&
                  sameBits(blockDc.y1[side], referenceDc.y1[side]))
          << label << ", " << kSignalNames[signal] << ": the DC remover's state";
    }
    for (int32_t i = 0; i < length; ++i) {
      const size_t k = static_cast<size_t>(i);
      ASSERT_TRUE(sameBits(blockL[k], refL[k]) && sameBits(blockR[k], refR[k]))
          << label << ", " << kSignalNames[signal] << ": frame " << i << " gives " << blockL[k] << " "
          << blockR[k] << ", per frame " << refL[k] << " " << refR[k];
    }
  }
}

TEST(EffectBlocks, StereoReverbMatchesItsFrameForm) {
  // Shortest and longest lines, no and full diffusion, the limits of Length and Diffusion
  // (which fall at lower rates), and a factory setting.
  const Setting settings[] = {
      {{0.614f, 1.0f, 0.0f, 0.95f}, 0.5f, 44100.0f}, {{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 44100.0f},
      {{1.0f, 1.0f, 1.0f, 1.0f}, 0.3f, 22050.0f},    {{0.55f, 1.0f, 0.2f, 0.95f}, 0.25f, 48000.0f},
      {{0.0f, 0.5f, 0.7f, 0.3f}, 0.0f, 96000.0f},    {{0.2f, 1.0f, 0.0f, 1.0f}, 0.8f, 32000.0f},
      {{0.0f, 0.2f, 0.5f, 0.5f}, 0.5f, 100.0f},  // a line of three samples
  };
  // Two lanes to a vector, then four where the processor has AVX; alone and after the DC
  // remover, which the block loop runs inside its own pass.
  for (bool wide : {false, true}) {
    StereoReverb::allowWideLanes(wide);
    for (bool afterDc : {false, true}) {
      for (const Setting& s : settings)
        expectSameBytes<StereoReverb>(
            s, 30000, StereoReverb::wideLanes() ? "Stereo Reverb, 4 lanes" : "Stereo Reverb, 2 lanes",
            afterDc);
    }
  }
  StereoReverb::allowWideLanes(true);
}

TEST(EffectBlocks, EightTapsReverbMatchesItsFrameForm) {
  // Shortest and longest taps and lines, a factory setting, taps shorter than a block at low
  // rates, and taps of one sample (a line of three).
  const Setting settings[] = {
      {{0.614f, 1.0f, 0.0f, 0.5f, 0.95f, 0.95f}, 0.5f, 44100.0f},
      {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 44100.0f},
      {{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 0.3f, 48000.0f},
      {{0.5f, 0.6f, 0.6f, 0.6f, 0.6f, 0.8f}, 0.25f, 96000.0f},
      {{0.0f, 1.0f, 0.5f, 0.0f, 0.2f, 0.5f}, 0.7f, 2000.0f},
      {{0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.5f}, 0.5f, 3.0f},
  };
  for (const Setting& s : settings) expectSameBytes<EightTapsReverb>(s, 20000, "8 Taps Reverb");
}

TEST(EffectBlocks, DelaysMatchTheirFrameForm) {
  // Lines of 2 samples (shorter than every block), 44 and a second; feedback both ways and
  // none; damping from none to full.
  const Setting settings[] = {
      {{0.5f, 0.25f, 0.95f, 0.5f}, 0.5f, 44100.0f}, {{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 44100.0f},
      {{1.0f, 0.3f, 0.0f, 0.0f}, 0.3f, 48000.0f},   {{0.0f, 1.0f, 0.5f, 0.2f}, 0.7f, 1000.0f},
      {{0.1f, 0.9f, 0.9f, 0.9f}, 0.0f, 96000.0f},
  };
  for (bool afterDc : {false, true}) {
    for (const Setting& s : settings) {
      expectSameBytes<StereoDelay>(s, 30000, "Stereo Delay", afterDc);
      expectSameBytes<CrossDelay>(s, 30000, "Cross Delay", afterDc);
    }
  }
}

TEST(EffectBlocks, ChorusAndFlangerMatchTheirFrameForm) {
  // Slow and fast swings, short and long lines, feedback none and full, no and full depth.
  const Setting settings[] = {
      {{0.5f, 0.25f, 1.0f, 0.15f}, 0.5f, 44100.0f}, {{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 44100.0f},
      {{1.0f, 1.0f, 1.0f, 1.0f}, 0.3f, 48000.0f},   {{0.7f, 0.1f, 0.5f, 0.9f}, 0.7f, 22050.0f},
      {{0.2f, 0.6f, 0.8f, 0.4f}, 0.0f, 96000.0f},
  };
  for (bool afterDc : {false, true}) {
    for (const Setting& s : settings) {
      expectSameBytes<Chorus>(s, 30000, "Chorus 1", afterDc);
      expectSameBytes<Flanger>(s, 30000, "Flanger 1", afterDc);
      expectSameBytes<RichChorus>(s, 30000, "Rich Chorus", afterDc);
    }
  }
}

TEST(EffectBlocks, OscillatorEffectsMatchTheirFrameForm) {
  const Setting settings[] = {
      {{0.5f, 0.25f, 0.5f, 0.5f, 0.5f}, 0.5f, 44100.0f},
      {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 44100.0f},
      {{1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 0.3f, 48000.0f},
      {{0.06f, 0.22f, 0.6f, 0.15f, 0.9f}, 0.7f, 22050.0f},
      {{0.3f, 0.8f, 0.2f, 0.9f, 0.1f}, 0.0f, 96000.0f},
      {{1.0f, 1.0f, 1.0f, 0.5f, 1.0f}, 0.5f, 100.0f},  // lines of a few samples; rotary depths below 0
  };
  for (const Setting& s : settings) {
    for (bool afterDc : {false, true}) {
      expectSameBytes<Ensemble>(s, 20000, "Stereo Ensemble", afterDc);
      expectSameBytes<CrossEnsemble>(s, 20000, "Cross-Ensemble", afterDc);
    }
    expectSameBytes<RichEnsemble>(s, 20000, "Rich Ensemble");
    for (bool afterDc : {false, true}) expectSameBytes<RotarySpeaker>(s, 20000, "Rotary Speaker", afterDc);
    // The phaser's only block form is the one after the remover, against the remover then process.
    expectSameBytes<QuadPhaser>(s, 20000, "Quad Phaser", true);
    for (bool afterDc : {false, true}) {
      expectSameBytes<AutoPan>(s, 20000, "AutoPan", afterDc);
      expectSameBytes<CrazyComb>(s, 20000, "CrazyComb", afterDc);
    }
    expectSameBytes<RingModulator>(s, 20000, "Ring Modulator");
  }
}

}  // namespace
}  // namespace morvo
