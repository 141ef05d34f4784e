// The defining behaviour of each effect type: delay times, line lengths, tap positions,
// sync values, band gains, and the stability limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/effects/ChorusEffects.h"
#include "engine/effects/DelayEffects.h"
#include "engine/effects/Effect.h"
#include "engine/effects/ModulationEffects.h"
#include "engine/effects/ReverbEffects.h"
#include "engine/effects/ToneEffects.h"

namespace morvo {
namespace {

struct Stereo {
  std::vector<float> l, r;
  // Left is filled with a and right with b, both n frames long.
  explicit Stereo(size_t n = 0, float a = 0.0f, float b = 0.0f) : l(n, a), r(n, b) {}
};

// Runs the effect in blocks of 256 frames.
Stereo run(Effect& fx, const Stereo& in) {
  // The output starts zeroed at the input's length.
  Stereo out(in.l.size());
  const size_t block = 256;
  for (size_t i = 0; i < in.l.size(); i += block) {
    // The last block takes what remains: 1000 frames run as 256, 256, 256 and 232.
    const int32_t n = static_cast<int32_t>(std::min(block, in.l.size() - i));
    fx.process(in.l.data() + i, in.r.data() + i, out.l.data() + i, out.r.data() + i, n);
  }
  return out;
}

Stereo impulse(size_t frames, float left, float right) {
  // A single sample at frame 0 in each channel; every later frame is zero.
  Stereo s(frames);
  s.l[0] = left;
  s.r[0] = right;
  return s;
}

Stereo sine(size_t frames, double hz, double rate) {
  Stereo s(frames);
  for (size_t i = 0; i < frames; ++i)
    s.l[i] = s.r[i] = static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
  return s;
}

// Amplitude of the hz component of x[from..], by correlation with a sine and a cosine.
double amplitudeAt(const std::vector<float>& x, size_t from, double hz, double rate) {
  // Sums the signal against a cosine and a sine at hz from frame `from` on, skipping the settling
  // start.
  double re = 0, im = 0;
  for (size_t i = from; i < x.size(); ++i) {
    const double w = 2 * M_PI * hz * i / rate;
    re += x[i] * std::cos(w);
    im += x[i] * std::sin(w);
  }
  // The 2/N scaling makes a unit sine read close to 1 over many periods.
  return 2.0 * std::hypot(re, im) / static_cast<double>(x.size() - from);
}

// Indexes whose magnitude exceeds the threshold; tests use it to find where echoes land.
std::vector<size_t> nonZero(const std::vector<float>& x, float threshold = 1e-6f) {
  std::vector<size_t> at;
  for (size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i]) > threshold) at.push_back(i);
  return at;
}

std::string display(const Effect& fx, int index) {
  char text[kEffectDisplaySize];
  fx.parameterDisplay(index, text, sizeof text);
  return text;
}

// ---- Every type against the type tables ----

struct TypeRow {
  int32_t id;
  const char* firstLabel;
  uint32_t synced;  // bit per parameter that follows the tempo
  int bipolar;      // index, or -1
  float defaults[kEffectParameterCount];
};

// One row per listed type other than Off; mask 0x3 means parameters 0 and 1 follow the tempo, 0x4
// only parameter 2.
const TypeRow kTypes[] = {
    {1, "Left Time", 0x3, 2, {0.5f, 0.25f, 0.95f, 0.5f, 0, 0}},
    {2, "Left Time", 0x3, 2, {0.5f, 0.25f, 0.95f, 0.5f, 0, 0}},
    {80, "Frequency", 0x1, -1, {0.5f, 1, 0, 0, 0, 0}},
    {81, "Speed", 0x0, -1, {0.5f, 1, 0.5f, 0.7f, 0, 0}},
    {9, "Speed", 0x1, -1, {0.5f, 0.25f, 1, 0.15f, 0, 0}},
    {10, "Speed", 0x1, 2, {0.5f, 1, 0.5f, 0.25f, 0, 0}},
    {50, "Min Length", 0x4, 3, {0.5f, 1, 0.25f, 0.5f, 0, 0}},
    {15, "Speed", 0x1, -1, {0.5f, 0.25f, 1, 0.15f, 0, 0}},
    {20, "Speed 1", 0x3, 4, {0.5f, 0.25f, 0.5f, 0.5f, 0.5f, 0}},
    {21, "Speed 1", 0x3, 4, {0.5f, 0.25f, 0.5f, 0.5f, 0.5f, 0}},
    {22, "Speed 1", 0x3, 3, {0.5f, 0.25f, 1, 0.5f, 0, 0}},
    {30, "Speed", 0x1, -1, {0.5f, 0.25f, 0.5f, 0, 0, 0}},
    {40, "Time", 0x0, -1, {0.614f, 1, 0, 0.95f, 0, 0}},
    {41, "Pre-delay", 0x0, -1, {0.614f, 1, 0, 0.5f, 0.95f, 0.95f}},
    {45, "Time", 0x0, -1, {0.614f, 1, 0, 0.95f, 0, 0}},
    {90, "Cutoff", 0x0, -1, {0.614f, 1, 0.2f, 0.2f, 0.2f, 0}},
    {95, "Speed 1", 0x3, -1, {0.5f, 0.1f, 0.4f, 0.8f, 0, 0}},
    {97, "LP Cutoff", 0x0, -1, {0.5f, 0.6f, 0.4f, 0.6f, 0.8f, 0.5f}},
};

TEST(EffectTypes, EveryListedTypeIsCheckedHere) {
  // Row 0 is Off (id 0), so the check starts at 1.
  for (int i = 1; i < kEffectTypeCount; ++i) {
    const int32_t id = effectTypeTable[i].id;
    EXPECT_TRUE(
        std::any_of(std::begin(kTypes), std::end(kTypes), [id](const TypeRow& r) { return r.id == id; }))
        << effectTypeTable[i].name << " has no row in kTypes";
  }
}

TEST(EffectTypes, NamesDefaultsLabelsSyncAndBipolarFollowTheTables) {
  for (const TypeRow& row : kTypes) {
    SCOPED_TRACE(row.id);
    std::unique_ptr<Effect> fx = createEffect(row.id, 44100.0f);
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->typeId(), row.id);
    EXPECT_STREQ(fx->name(), effectTypeTable[effectMenuIndex(row.id)].name);
    EXPECT_STREQ(fx->parameterLabel(0), row.firstLabel);
    for (int p = 0; p < kEffectParameterCount; ++p) {
      EXPECT_EQ(fx->parameter(p), row.defaults[p]) << p;
      EXPECT_EQ(fx->isBipolar(p), p == row.bipolar) << p;
    }
    // In synced mode exactly the synced parameters are quantised and show beat labels.
    fx->setTempoSync(true, 120.0f, 1.0f / 120.0f);
    for (int p = 0; p < kEffectParameterCount; ++p) {
      const bool synced = (row.synced >> p) & 1;
      // In synced mode only the masked parameters are quantised: 0.5 is kept as 0.48 and still
      // read back raw.
      EXPECT_FLOAT_EQ(fx->setParameter(p, 0.5f), synced ? 0.48f : 0.5f) << p;
      EXPECT_EQ(fx->parameter(p), 0.5f);
      if (synced) {
        EXPECT_EQ(display(*fx, p), "   1") << p;
      } else {
        // Free parameters show "+0" at 0.5 if bipolar, otherwise "050".
        EXPECT_EQ(display(*fx, p), p == row.bipolar ? "+0" : "050") << p;
      }
    }
  }
}

// One instance writes separate outputs and a twin processes the same input in place; the results
// must match bit for bit, which fails if an effect reads an input sample after writing its output.
TEST(EffectTypes, InPlaceProcessingMatchesSeparateOutputs) {
  for (const TypeRow& row : kTypes) {
    SCOPED_TRACE(row.id);
    std::unique_ptr<Effect> a = createEffect(row.id, 48000.0f);
    std::unique_ptr<Effect> b = createEffect(row.id, 48000.0f);
    a->wetMix = b->wetMix = 0.7f;
    Stereo in(4096);
    uint32_t seed = 7;
    for (size_t i = 0; i < in.l.size(); ++i) {
      // A linear congruential step; the signed cast and division by 2^31 spread it over -1..1 as
      // noise for the left channel.
      seed = seed * 1664525u + 1013904223u;
      in.l[i] = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
      in.r[i] = std::sin(static_cast<float>(i) * 0.01f);
    }
    const Stereo apart = run(*a, in);
    Stereo inPlace = in;
    // 4096 is a multiple of 256, so every in-place call is a full block.
    for (size_t i = 0; i < in.l.size(); i += 256)
      b->process(inPlace.l.data() + i, inPlace.r.data() + i, inPlace.l.data() + i, inPlace.r.data() + i, 256);
    ASSERT_EQ(apart.l, inPlace.l);
    ASSERT_EQ(apart.r, inPlace.r);
  }
}

TEST(EffectTypes, LinesThatCannotBeSizedPassTheSignalDry) {
  // At this rate every line would exceed the longest a line may have.
  for (int32_t id : {1, 2, 81, 9, 10, 50, 15, 20, 21, 22, 40, 41, 45, 95}) {
    SCOPED_TRACE(id);
    // At 1e11 Hz, fully wet, these types must return the input exactly.
    std::unique_ptr<Effect> fx = createEffect(id, 1e11f);
    fx->wetMix = 1.0f;
    const Stereo in = sine(1024, 1000.0, 44100.0);
    const Stereo out = run(*fx, in);
    EXPECT_EQ(out.l, in.l);
    EXPECT_EQ(out.r, in.r);
  }
}

// ---- Delays ----

TEST(StereoDelayEffect, FreeAndSyncedTimesSetTheEcho) {
  struct Case {
    float value;
    bool synced;
    float tempo;
    // With no feedback the single echo lands on the last frame of the line.
    size_t echoAt;  // frames: line length - 1
  } cases[] = {
      {0.0f, false, 120, 43},     // 44-sample line
      {1.0f, false, 120, 22049},  // 500 ms
      {0.5f, true, 120, 22049},   // one beat at 120 BPM
      {0.5f, true, 60, 44099},    // one beat at 60 BPM
      {0.0f, true, 120, 688},     // 1/32 beat: trunc(689.0625)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << (c.synced ? " synced " : " free ") << c.tempo);
    StereoDelay fx(44100.0f);
    fx.setTempoSync(c.synced, c.tempo, 1.0f / c.tempo);
    fx.setParameter(0, c.value);
    fx.setParameter(1, c.value);
    // Parameter 2 is bipolar, so 0.5 is its middle; parameter 3 at 0 leaves the echo undamped.
    fx.setParameter(2, 0.5f);  // no feedback
    fx.setParameter(3, 0.0f);
    fx.wetMix = 1.0f;
    EXPECT_EQ(fx.line(0).size(), static_cast<int32_t>(c.echoAt + 1));
    const Stereo out = run(fx, impulse(3 * c.echoAt + 10, 1.0f, -1.0f));
    // Only one echo in 3 line lengths shows that no feedback reaches the line.
    EXPECT_EQ(nonZero(out.l), std::vector<size_t>{c.echoAt});
    EXPECT_EQ(out.l[c.echoAt], 1.0f);
    EXPECT_EQ(out.r[c.echoAt], -1.0f);
  }
}

TEST(StereoDelayEffect, TempoChangeResizesSyncedLinesOnly) {
  StereoDelay fx(44100.0f);
  fx.setParameter(0, 0.5f);
  // The free length is fixed by the value alone, so a tempo change must leave it.
  const int32_t free = fx.line(0).size();
  fx.setTempo(90.0f, 1.0f / 90.0f);
  EXPECT_EQ(fx.line(0).size(), free);
  fx.setTempoSync(true, 120.0f, 1.0f / 120.0f);
  // Switching to sync resizes to one beat: 22050 at 120 BPM, then 44100 at 60.
  EXPECT_EQ(fx.line(0).size(), 22050);
  fx.setTempo(60.0f, 1.0f / 60.0f);
  EXPECT_EQ(fx.line(0).size(), 44100);
  fx.setTempo(0.0f, INFINITY);  // a stopped host: ignored
  EXPECT_EQ(fx.line(0).size(), 44100);
  fx.setTempoSync(false, 60.0f, 1.0f / 60.0f);
  // Leaving sync restores the free length.
  EXPECT_EQ(fx.line(0).size(), free);
}

TEST(StereoDelayEffect, FeedbackRecirculatesTheDampedEcho) {
  StereoDelay fx(44100.0f);
  fx.setParameter(0, 0.0f);  // 43 frames
  fx.setParameter(1, 0.0f);
  fx.setParameter(2, 1.0f);  // feedback 0.98
  fx.setParameter(3, 0.0f);  // no damping
  EXPECT_EQ(fx.dampingCoefficient(), 0.0f);
  EXPECT_FLOAT_EQ(fx.feedbackGain(), 0.98f);
  fx.wetMix = 1.0f;
  const Stereo out = run(fx, impulse(200, 1.0f, 0.0f));
  // Each pass round the 43-frame line scales the echo by 0.98, so 200 frames hold four echoes: 1,
  // 0.98, 0.98² and 0.98³.
  EXPECT_EQ(nonZero(out.l), (std::vector<size_t>{43, 86, 129, 172}));
  EXPECT_FLOAT_EQ(out.l[86], 0.98f);
  EXPECT_NEAR(out.l[172], 0.98f * 0.98f * 0.98f, 1e-6f);
}

TEST(StereoDelayEffect, DampingNeverFoldsAboveNyquist) {
  // Damp 0 asks for a damping frequency of 22050 Hz: no damping at 44.1 kHz, and at lower
  // rates too, rather than a coefficient that folds back towards 1 and freezes the echoes.
  for (float rate : {22050.0f, 32000.0f, 44100.0f}) {
    StereoDelay fx(rate);
    fx.setParameter(3, 0.0f);
    EXPECT_EQ(fx.dampingCoefficient(), 0.0f) << rate;
  }
  StereoDelay fx(44100.0f);
  fx.setParameter(3, 1.0f);  // 100 Hz
  // Here a = 1 − 2 · 100 / 44100 ≈ 0.99546, so the coefficient is a² ≈ 0.99095.
  const float a = 1.0f - 100.0f / 44100.0f * 2.0f;
  EXPECT_FLOAT_EQ(fx.dampingCoefficient(), a * a);
}

TEST(CrossDelayEffect, EchoesCrossSides) {
  CrossDelay fx(44100.0f);
  fx.setParameter(0, 0.0f);
  fx.setParameter(1, 0.0f);
  fx.setParameter(2, 1.0f);
  fx.setParameter(3, 0.0f);
  fx.wetMix = 1.0f;
  const Stereo out = run(fx, impulse(200, 1.0f, 0.0f));
  // A left impulse echoes on the left at 43, crosses to the right at 86 with gain 0.98, then
  // alternates every 43 frames.
  EXPECT_EQ(nonZero(out.l), (std::vector<size_t>{43, 129}));
  EXPECT_EQ(nonZero(out.r), (std::vector<size_t>{86, 172}));
  EXPECT_FLOAT_EQ(out.r[86], 0.98f);
}

TEST(CrazyCombEffect, WithoutModulationItIsAFullLengthCombThatResetLeavesRinging) {
  CrazyComb fx(44100.0f);
  fx.setParameter(0, 0.5f);
  fx.setParameter(1, 0.0f);  // no modulation
  fx.setParameter(3, 0.5f);  // no feedback
  fx.wetMix = 1.0f;
  const int32_t size = fx.line(0).size();
  // Parameter 0 at 0.5 gives lines of 77 and 74 samples; with no feedback the one echo lands at
  // frame 77.
  EXPECT_EQ(size, 77);               // trunc(0.00175 * 44100)
  EXPECT_EQ(fx.line(1).size(), 74);  // trunc(0.0017 * 44100)
  Stereo out = run(fx, impulse(400, 1.0f, 0.0f));
  EXPECT_EQ(nonZero(out.l), std::vector<size_t>{77});

  // Full feedback builds energy in the comb; after reset, silent input must still give output.
  fx.setParameter(3, 1.0f);
  out = run(fx, impulse(100, 1.0f, 1.0f));
  fx.reset();
  out = run(fx, Stereo(400));
  EXPECT_FALSE(nonZero(out.l).empty());
}

// ---- Modulation ----

TEST(AutoPanEffect, GainsSwingAtTwiceTheRate) {
  AutoPan fx(44100.0f);
  // Fully dry, a constant input must come back unchanged.
  fx.wetMix = 0.0f;
  const Stereo dc(44100, 0.5f, -0.25f);
  Stereo out = run(fx, dc);
  EXPECT_EQ(out.l, dc.l);
  EXPECT_EQ(out.r, dc.r);

  // Synced at 120 BPM, 8 beats runs the oscillator at 30 * 8 / 120 = 2 Hz: the gains
  // peak four times a second, and left + right = 1 for a unit input.
  fx.setTempoSync(true, 120.0f, 1.0f / 120.0f);
  fx.setParameter(0, 1.0f);
  fx.setParameter(1, 1.0f);
  fx.wetMix = 1.0f;
  // 88200 frames is two seconds: a 2 Hz oscillator whose gains swing twice per cycle gives 8
  // upward crossings of 0.5.
  out = run(fx, Stereo(88200, 1.0f, 1.0f));
  int rises = 0;
  float top = 0.0f, bottom = 1.0f;
  for (size_t i = 1; i < out.l.size(); ++i) {
    ASSERT_NEAR(out.l[i] + out.r[i], 1.0f, 1e-5f);
    if (out.l[i - 1] < 0.5f && out.l[i] >= 0.5f) ++rises;
    top = std::max(top, out.l[i]);
    bottom = std::min(bottom, out.l[i]);
  }
  EXPECT_EQ(rises, 8);
  EXPECT_GT(top, 0.999f);
  EXPECT_LT(bottom, 0.001f);
}

TEST(RotarySpeakerEffect, LineLengthsFollowTheRateAndSeparationMixesTheTaps) {
  RotarySpeaker fx(96000.0f);
  // Built at 96 kHz, then moved to 44.1 kHz, so the lines must be resized for the new rate.
  fx.setSampleRate(44100.0f, 1.0f / 44100.0f);
  for (int rotor : {0, 1}) {
    EXPECT_EQ(fx.rotor(rotor).front.size(), 45);
    EXPECT_FLOAT_EQ(fx.rotor(rotor).halfLength, 21.05f);
  }
  EXPECT_FLOAT_EQ(fx.rotor(0).depth, 21.05f);
  // Rotor 1 swings 0.9 times as far as rotor 0.
  EXPECT_FLOAT_EQ(fx.rotor(1).depth, 21.05f * 0.9f);

  // With parameter 3 at 1 both outputs are equal for an equal-channel input; at 0 they differ.
  fx.setParameter(3, 1.0f);
  fx.wetMix = 1.0f;
  Stereo out = run(fx, sine(4096, 440.0, 44100.0));
  EXPECT_EQ(out.l, out.r);
  fx.setParameter(3, 0.0f);
  out = run(fx, sine(4096, 440.0, 44100.0));
  EXPECT_NE(out.l, out.r);
}

TEST(QuadPhaserEffect, DepthZeroPassesTheInput) {
  // Parameter 1 at 0 must pass the input exactly at every wet mix.
  QuadPhaser fx(44100.0f);
  fx.setParameter(1, 0.0f);
  for (float mix : {0.0f, 0.5f, 1.0f}) {
    fx.wetMix = mix;
    const Stereo in = sine(2048, 300.0, 44100.0);
    const Stereo out = run(fx, in);
    EXPECT_EQ(out.l, in.l);
    EXPECT_EQ(out.r, in.r);
  }
}

TEST(RingModulatorEffect, DepthZeroMultipliesByTheCarrier) {
  RingModulator fx(44100.0f);
  EXPECT_EQ(fx.carrierLine().size(), 442);  // trunc(441.00006) + 1
  // With depth 0 and a constant input the output is the carrier itself, so the 1250.4 Hz component
  // dominates.
  fx.setParameter(0, 0.5f);                 // carrier (9999 / 4 + 1) / 2 = 1250.4 Hz
  fx.setParameter(2, 0.0f);
  fx.setParameter(3, 1.0f);  // low-pass at 20000 Hz
  // 20000 Hz gives a pole of 44100 / (2π · 20000) ≈ 0.351.
  EXPECT_NEAR(fx.lowpassPole(), 44100.0f / (2.0f * 3.1415927f * 20000.0f), 1e-5f);
  fx.wetMix = 1.0f;
  const Stereo out = run(fx, Stereo(44100, 1.0f, -1.0f));
  EXPECT_GT(amplitudeAt(out.l, 1000, 1250.4, 44100.0), 0.9);
  EXPECT_LT(amplitudeAt(out.l, 1000, 1000.0, 44100.0), 0.05);
  // The right input is -1, so the right output mirrors the left.
  for (size_t i = 0; i < out.l.size(); ++i) ASSERT_NEAR(out.l[i], -out.r[i], 1e-6f);
}

// ---- Chorus family ----

TEST(ChorusEffects, LineLengthsFromIntensity) {
  Chorus chorus(44100.0f);
  // Intensity 0 gives a 221-sample line with a 109.25-sample half length; the flanger at intensity
  // 1 uses 177.
  chorus.setParameter(1, 0.0f);
  EXPECT_EQ(chorus.line(0).size(), 221);
  EXPECT_FLOAT_EQ(chorus.halfLengthSamples(), 109.25f);
  Flanger flanger(44100.0f);
  flanger.setParameter(1, 1.0f);
  EXPECT_EQ(flanger.line(1).size(), 177);
}

TEST(ChorusEffects, ResetEmptiesTheLines) {
  Chorus fx(44100.0f);
  fx.wetMix = 1.0f;
  // After 4096 frames of sine, reset must leave silent input giving output within 1e-20.
  run(fx, sine(4096, 200.0, 44100.0));
  fx.reset();
  const Stereo out = run(fx, Stereo(4096));
  EXPECT_TRUE(nonZero(out.l, 1e-20f).empty());
  EXPECT_TRUE(nonZero(out.r, 1e-20f).empty());
}

TEST(ChorusEffects, EnsemblesWithoutSwingAreTwelveMillisecondDelays) {
  // 0.012 * 44100 = 529.2 frames: the impulse lands on frames 529 and 530.
  struct Case {
    int32_t id;
    float gain;
  } cases[] = {{20, 1.0f}, {21, 1.0f}, {22, 0.9999f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::unique_ptr<Effect> fx = createEffect(c.id, 44100.0f);
    // The types keep their bipolar parameter at different indexes (3 for 22, 4 for 20 and 21, per
    // kTypes); each is set to its middle.
    if (c.id == 22) {
      fx->setParameter(2, 0.0f);
      fx->setParameter(3, 0.5f);
    } else {
      fx->setParameter(2, 0.0f);
      fx->setParameter(3, 0.0f);
      fx->setParameter(4, 0.5f);
    }
    fx->wetMix = 1.0f;
    const Stereo out = run(*fx, impulse(2000, 1.0f, 1.0f));
    EXPECT_EQ(nonZero(out.l, 1e-4f), (std::vector<size_t>{529, 530}));
    EXPECT_NEAR(out.l[529], 0.8f * c.gain, 1e-3f);
    EXPECT_NEAR(out.l[530], 0.2f * c.gain, 1e-3f);
    EXPECT_NEAR(out.r[529], 0.8f * c.gain, 1e-3f);
  }
}

TEST(ChorusEffects, RichChorusLinesFromTheRate) {
  RichChorus fx(48000.0f);
  fx.setSampleRate(44100.0f, 1.0f / 44100.0f);
  // The centre is 0.01 s of the new rate: 441 samples at 44.1 kHz.
  EXPECT_FLOAT_EQ(fx.group(0).center, 441.0f);
  EXPECT_EQ(fx.group(1).line[3].size(), 508);  // trunc(507.15) + 1
  EXPECT_EQ(fx.colorLine(0).size(), 584);      // Color 0.25: trunc(44100 * 0.01325)
  // Depth 0 still swings each tap by 0.05 * sr times its factor.
  fx.setParameter(1, 0.0f);
  // With depth 0 the first tap still swings by 0.05 × 44100 × 0.0012 ≈ 2.65 samples.
  EXPECT_FLOAT_EQ(fx.group(0).depth[0], 0.05f * 44100.0f * 0.0012f);
}

// ---- Reverbs ----

TEST(StereoReverbEffect, TimeSetsTheLineLengths) {
  StereoReverb fx(44100.0f);
  // At time 0 each side's three lines get fixed, distinct lengths.
  fx.setParameter(0, 0.0f);
  const int32_t left[3] = {539, 1540, 1812};
  const int32_t right[3] = {1405, 468, 821};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fx.network(0).line[i].size(), left[i]);
    EXPECT_EQ(fx.network(1).line[i].size(), right[i]);
  }
}

TEST(StereoReverbEffect, NoMixPassesTheInput) {
  for (int32_t id : {40, 45}) {
    std::unique_ptr<Effect> fx = createEffect(id, 44100.0f);
    // Fully dry, both reverb types must pass a sine within 1e-20.
    fx->wetMix = 0.0f;
    const Stereo in = sine(4096, 300.0, 44100.0);
    const Stereo out = run(*fx, in);
    for (size_t i = 0; i < in.l.size(); ++i) {
      ASSERT_NEAR(out.l[i], in.l[i], 1e-20f);
      ASSERT_NEAR(out.r[i], in.r[i], 1e-20f);
    }
  }
}

TEST(StereoReverbEffect, TailsDecayAtTheTopSettingsAtEveryRate) {
  // Length 1 with Damp 0 near full Diffusion rings up without the limits on the network's
  // feedback, at 22.05 and 32 kHz within seconds, at 48 kHz with Diffusion 1.
  struct Case {
    float rate;
    float time;
    float diffusion;
  } cases[] = {{22050, 0.25f, 0.95f}, {22050, 0.0f, 1.0f}, {32000, 0.5f, 1.0f},
               {48000, 0.5f, 1.0f},   {44100, 1.0f, 1.0f}, {96000, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " time " << c.time << " diffusion " << c.diffusion);
    StereoReverb fx(c.rate);
    fx.setParameter(0, c.time);
    fx.setParameter(1, 1.0f);
    fx.setParameter(2, 0.0f);
    fx.setParameter(3, c.diffusion);
    fx.wetMix = 1.0f;
    // Frames per second at this rate; two seconds of noise are followed by ten seconds of silence.
    const size_t second = static_cast<size_t>(c.rate);
    Stereo in(12 * second);
    uint32_t seed = 3;
    for (size_t i = 0; i < 2 * second; ++i) {
      seed = seed * 1664525u + 1013904223u;
      in.l[i] = in.r[i] = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
    }
    const Stereo out = run(fx, in);
    auto peak = [&](size_t from) {
      float p = 0.0f;
      for (size_t i = from; i < from + second; ++i) p = std::max(p, std::fabs(out.l[i]));
      return p;
    };
    // The peak in the twelfth second must be below half the peak in the fourth.
    EXPECT_LT(peak(11 * second), 0.5f * peak(3 * second));
  }
}

TEST(StereoOktaverbEffect, ATonesComesBackAnOctaveUp) {
  StereoOktaverb fx(44100.0f);
  // With self-feed and the other parameters at 0, the octave component is compared with the
  // fundamental after the first 0.1 s.
  fx.setParameter(1, 0.0f);  // no self-feed
  fx.setParameter(2, 0.0f);
  fx.setParameter(3, 0.0f);
  fx.wetMix = 1.0f;
  const Stereo out = run(fx, sine(44100, 300.0, 44100.0));
  const double octave = amplitudeAt(out.l, 4410, 600.0, 44100.0);
  EXPECT_GT(octave, 4.0 * amplitudeAt(out.l, 4410, 300.0, 44100.0));
}

TEST(EightTapsReverbEffect, TapsFollowTheOneSecondLines) {
  EightTapsReverb fx(96000.0f);
  fx.setParameter(0, 1.0f);
  // Tap 7 sits at 0.999 of a second at whatever rate, 95904 samples here.
  EXPECT_EQ(fx.tapDelay(0, 7), static_cast<int32_t>(96000.0f * 0.999f));
  fx.setSampleRate(44100.0f, 1.0f / 44100.0f);
  // After the rate change the one-second lines hold 44100 samples and no tap may exceed that.
  EXPECT_EQ(fx.lineLengthSamples(), 44100);
  EXPECT_EQ(fx.mainLine(1).size(), 44100);
  EXPECT_EQ(fx.tapDelay(0, 7), static_cast<int32_t>(44100.0f * 0.999f));
  for (int ch : {0, 1}) {
    for (int t = 0; t < 8; ++t) EXPECT_LE(fx.tapDelay(ch, t), 44100);
  }
  // Pre-delay 0 starts the first tap at 0.2 * 0.0607 of a second.
  fx.setParameter(0, 0.0f);
  // 0.2 × 44100 × 0.0607 ≈ 535.4, truncated to 535.
  EXPECT_EQ(fx.tapDelay(0, 0), static_cast<int32_t>(0.2f * 44100.0f * 0.0607f));
  // Room size and Color size the diffusion and colour lines.
  EXPECT_EQ(fx.diffuserLine(0).size(), static_cast<int32_t>((0.5f * 0.19f + 0.01f) * 44100.0f));
  EXPECT_EQ(fx.colorLine(1).size(), static_cast<int32_t>(44100.0f * (0.95f * 0.0026f + 0.0004f)));
}

// ---- Equaliser and overdrive ----

// Magnitude of low * gl + band * gm + high * gh of the state-variable section at hz, from
// its transfer function: L (1 - z^-1) = f z^-1 B, B (1 - z^-1) = f H, H = X - q z^-1 B - L.
double sectionGain(double hz, double rate, double f, double q, double gl, double gm, double gh) {
  // zi is z^-1 on the unit circle at hz; h follows from substituting B and L into the H equation.
  const std::complex<double> zi = std::exp(std::complex<double>(0.0, -2.0 * M_PI * hz / rate));
  const std::complex<double> h =
      1.0 / (1.0 + q * zi * f / (1.0 - zi) + f * f * zi / ((1.0 - zi) * (1.0 - zi)));
  const std::complex<double> b = f * h / (1.0 - zi);
  const std::complex<double> l = f * zi * b / (1.0 - zi);
  return std::abs(gl * l + gm * b + gh * h);
}

TEST(ThreeBandEqEffect, BandGainsAtTheirFrequencies) {
  // Cutoff 0.25: 8100 / 16 + 50 = 556.25 Hz.
  const double fc = 556.25;
  // The section coefficient for the 556.25 Hz cutoff, f = 2 sin(π fc / rate).
  const double f = 2.0 * std::sin(M_PI * fc / 44100.0);
  struct Case {
    float low, mid, high, rez;
    double hz;
    double nominal;  // the band's ideal gain
  } cases[] = {
      {1, 0, 0, 0, 30.0, 1.0},                           // low band below the cutoff
      {0, 0, 1, 0, 5000.0, 1.0},                         // high band above it
      {0, 1, 0, 0, fc, 1.0},                             // band at the cutoff: 1 / q
      {0, 1, 0, 0.8f, fc, 1.0 / (1.0 - 0.99 * 0.4096)},  // resonance raises it
      {0, 0, 0, 0, fc, 0.0},                             // all bands off
      {0.5f, 0.2f, 0.2f, 0, 30.0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << " " << c.mid << " " << c.high << " rez " << c.rez << " at "
                                    << c.hz);
    ThreeBandEq fx(44100.0f);
    fx.setParameter(0, 0.25f);
    fx.setParameter(1, c.rez);
    fx.setParameter(2, c.low);
    fx.setParameter(3, c.mid);
    fx.setParameter(4, c.high);
    fx.wetMix = 1.0f;
    // q = 1 − 0.99 rez^4: rez 0.8 gives q ≈ 0.594 and a band gain near 1.68.
    const double q = 1.0 - 0.99 * std::pow(static_cast<double>(c.rez), 4.0);
    const double expected = sectionGain(c.hz, 44100.0, f, q, c.low, c.mid, c.high);
    // The analytic gain must sit within 6% (plus 0.01) of the band's ideal, and the measured
    // output within 1% of the analytic gain.
    EXPECT_NEAR(expected, c.nominal, 0.06 * c.nominal + 0.01);
    const Stereo out = run(fx, sine(44100, c.hz, 44100.0));
    // Measured over the second half second, after the filter has settled.
    EXPECT_NEAR(amplitudeAt(out.l, 22050, c.hz, 44100.0), expected, 0.01 * expected + 1e-3);
  }
}

TEST(ThreeBandEqEffect, AllBandsAtOneSumTheSection) {
  ThreeBandEq fx(44100.0f);
  fx.setParameter(1, 0.0f);
  fx.setParameter(2, 1.0f);
  fx.setParameter(3, 1.0f);
  fx.setParameter(4, 1.0f);
  fx.wetMix = 1.0f;
  const Stereo in = sine(256, 1000.0, 44100.0);
  const Stereo out = run(fx, in);
  const auto& s = fx.section(0);
  // With every gain at 1 the last output equals the sum of the section's three stored outputs.
  EXPECT_NEAR(out.l.back(), s.low + s.band + s.high, 1e-6f);
}

TEST(ThreeBandEqEffect, TopCutoffStaysStableAtLowRates) {
  for (float rate : {22050.0f, 32000.0f}) {
    ThreeBandEq fx(rate);
    fx.setParameter(0, 1.0f);
    fx.setParameter(1, 0.0f);
    const auto& s = fx.section(0);
    // At low rates the top cutoff must keep f² + 2fq below 4 for a stable section.
    EXPECT_LT(s.f * s.f + 2.0f * s.f * s.q, 4.0f) << rate;
  }
  // At 44.1 kHz the requested frequency is used unchanged.
  ThreeBandEq fx(44100.0f);
  fx.setParameter(0, 1.0f);
  // Cutoff 1 asks for 8150 Hz, which 44.1 kHz can use as it is.
  EXPECT_FLOAT_EQ(fx.section(1).f, 2.0f * std::sin(8150.0f / 44100.0f * 3.1415925f));
}

TEST(OverdriveEffect, ShaperFoldsAboveOneAndIgnoresNonFiniteInput) {
  const float gain = 0.5f;
  struct Case {
    float hd;  // h * drive
    float expected;
  } cases[] = {
      {0.5f, gain * 0.5f * 1.5f}, {1.0f, gain},     {3.0f, 3.75f * gain}, {-3.0f, -3.75f * gain},
      {2.0f, 2.0f * gain},        {INFINITY, 0.0f}, {-INFINITY, 0.0f},    {NAN, 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(Overdrive::shape(c.hd / 2.0f, 2.0f, gain), c.expected) << c.hd;
  EXPECT_TRUE(std::isfinite(Overdrive::shape(3e38f, 1.0f, 1.0f)));
  // 3e38 × 16 overflows to infinity, which the shaper treats as 0.
  EXPECT_EQ(Overdrive::shape(3e38f, 16.0f, 1.0f), 0.0f);  // h * drive overflows: treated as 0
}

// A wave with even harmonics comes out of the clipper lopsided; what leaves the effect carries
// no DC all the same (the synthesizer's DC remover comes before the effects).
TEST(OverdriveEffect, LeavesNoDcFromALopsidedWave) {
  constexpr float kRate = 44100.0f;
  Overdrive fx(kRate);
  fx.setParameter(2, 0.1f);  // high-pass at 131 Hz, then drive 0.3 and gain 0.5, fully wet
  fx.setParameter(4, 0.3f);
  fx.setParameter(5, 0.5f);
  fx.wetMix = 1.0f;
  constexpr int kFrames = 2 * 44100;
  std::vector<float> in(kFrames), outL(kFrames), outR(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const double t = 2.0 * 3.141592653589793 * 220.0 * i / kRate;
    // The 0.8 second harmonic makes the wave lopsided, peaking at 0.54 but dipping only to about
    // -0.35.
    in[static_cast<size_t>(i)] = static_cast<float>(0.3 * (std::cos(t) + 0.8 * std::cos(2.0 * t)));
  }
  fx.process(in.data(), in.data(), outL.data(), outR.data(), kFrames);
  double sum = 0, power = 0;
  // The first second is skipped so the high-pass has settled.
  for (int i = kFrames / 2; i < kFrames; ++i) {  // the second second, settled
    sum += outL[static_cast<size_t>(i)];
    power += static_cast<double>(outL[static_cast<size_t>(i)]) * outL[static_cast<size_t>(i)];
  }
  const double mean = sum / (kFrames / 2), rms = std::sqrt(power / (kFrames / 2));
  EXPECT_GT(rms, 0.05);
  // The RMS floor shows the signal was not simply muted; the mean must stay under 1e-4 of it.
  EXPECT_LT(std::fabs(mean), rms * 1e-4);
}

}  // namespace
}  // namespace morvo
