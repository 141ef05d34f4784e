#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/Patch.h"
#include "tests/engine/VoiceTestRig.h"

namespace morvo {
namespace {

using test::VoiceRig;

std::vector<float> render(Voice& v, int samples) {
  std::vector<float> out(static_cast<std::size_t>(samples));
  for (float& x : out) {
    test::renderSample(v);
    x = v.getOutLeft();
  }
  return out;
}

float peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
  float p = 0.0f;
  for (std::size_t i = from; i < to && i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

// Samples rendered until the voice reports itself finished (limit + 1 when it never does).
int samplesUntilFinished(Voice& v, int limit) {
  for (int i = 1; i <= limit; ++i) {
    test::renderSample(v);
    if (v.isFinished()) return i;
  }
  return limit + 1;
}

TEST(Voice, PlaysTheNoteFrequencyOfItsMultisample) {
  struct Case {
    float rate;
    int note;
    int coarse;
    int frames;
    double hz;
  };
  const Case cases[] = {
      {44100.0f, 69, 48, 256, 440.0},   {48000.0f, 57, 48, 256, 220.0},    {96000.0f, 81, 36, 1024, 440.0},
      {44100.0f, 60, 60, 64, 523.2511}, {22050.0f, 45, 49, 256, 116.5409},
  };
  for (const Case& c : cases) {
    VoiceRig rig(c.rate);
    rig.setSine(0, c.frames);
    rig.settings.coarseIndex[0] = c.coarse;
    Voice v(rig.context);
    v.noteOn(static_cast<uint8_t>(c.note), 100);
    const auto out = render(v, static_cast<int>(c.rate));
    EXPECT_NEAR(test::risingCrossingRate(out, c.rate), c.hz, c.hz * 0.002)
        << "note " << c.note << " at " << c.rate;
    EXPECT_NEAR(peak(out, 0, out.size()), 0.5f, 0.01f);
  }
}

TEST(Voice, FixedPitchIgnoresTheNote) {
  VoiceRig rig;
  rig.setSine(0);
  rig.fixedPitch.setEnabled(0, 1);
  rig.fixedPitch.setFrequency(0, 1000.0f);
  Voice v(rig.context);
  v.noteOn(20, 100);
  EXPECT_NEAR(test::risingCrossingRate(render(v, 44100), 44100.0f), 1000.0, 2.0);
}

// Oscillator 1 gets a sine in keys 0..63 and a second zone in keys 64..127: the same sine at
// half level, unless the case gives it another length or root.
void setTwoZoneSine(VoiceRig& rig, int upperFrames, float upperRoot) {
  auto zones = std::make_unique<SampleZone[]>(2);
  for (int z = 0; z < 2; ++z) {
    const int frames = z == 0 ? 256 : upperFrames;
    auto data = SampleZone::allocate(frames);
    for (int f = 0; f < frames; ++f)
      data[f] = static_cast<int16_t>(
          std::lrint((z == 0 ? 32767.0 : 16383.0) * std::sin(2.0 * std::numbers::pi * f / frames)));
    zones[z].set(frames, 0, z == 0 ? 44100.0f / 256.0f : upperRoot, std::move(data));
  }
  for (int k = 0; k < 128; ++k) rig.waves[0].keymap[k] = k < 64 ? 0 : 1;
  rig.waves[0].setZones(2, std::move(zones));
  rig.shapes[0]->setString("Sine");
}

// A bend moves the voice to the zone of the key it is bent to (rounded up), fading over 64
// samples, when that zone is the same cycle's; a zone of another length or root stays out.
TEST(Voice, BendPlaysTheZoneOfTheBentKey) {
  const float up5 = std::pow(2.0f, 5.0f / 12.0f), up3 = std::pow(2.0f, 3.0f / 12.0f);
  const struct {
    int upperFrames;
    float upperRoot;
    float bend;
    float level;  // peak once bent
  } cases[] = {
      {256, 44100.0f / 256.0f, up5, 0.25f},           // key 65: the upper zone
      {256, 44100.0f / 256.0f, up3 * 1.001f, 0.25f},  // a hair over key 63 rounds up to 64
      {256, 44100.0f / 256.0f, up3, 0.5f},            // key 63 exactly: still the lower zone
      {512, 44100.0f / 512.0f, up5, 0.5f},            // another length
      {256, 100.0f, up5, 0.5f},                       // another root
  };
  for (const auto& c : cases) {
    VoiceRig rig;
    setTwoZoneSine(rig, c.upperFrames, c.upperRoot);
    Voice v(rig.context);
    v.noteOn(60, 100);
    EXPECT_NEAR(peak(render(v, 2000), 0, 2000), 0.5f, 0.01f);
    v.setPitchBend(c.bend);
    const auto bent = render(v, 2000);
    EXPECT_NEAR(peak(bent, 200, 2000), c.level, 0.01f) << c.upperFrames << " " << c.bend;
    v.setPitchBend(1.0f);
    EXPECT_NEAR(peak(render(v, 2000), 200, 2000), 0.5f, 0.01f);
  }

  // Fading, the two zones mix: nothing jumps by more than a sine's step at this pitch.
  VoiceRig rig;
  setTwoZoneSine(rig, 256, 44100.0f / 256.0f);
  Voice v(rig.context);
  v.noteOn(60, 100);
  auto out = render(v, 1000);
  v.setPitchBend(up5);
  const auto after = render(v, 200);
  out.insert(out.end(), after.begin(), after.end());
  float largestStep = 0.0f;
  for (size_t i = 1; i < out.size(); ++i) largestStep = std::max(largestStep, std::fabs(out[i] - out[i - 1]));
  EXPECT_LT(largestStep, 0.5f * 2.0f * std::numbers::pi_v<float> * 350.0f / 44100.0f * 1.2f);

  // A note that starts bent starts on the bent key's zone.
  VoiceRig started;
  setTwoZoneSine(started, 256, 44100.0f / 256.0f);
  started.context.pitchBend = up5;
  Voice w(started.context);
  w.noteOn(60, 100);
  EXPECT_NEAR(peak(render(w, 2000), 0, 2000), 0.25f, 0.01f);
}

TEST(Voice, LevelEnvelopeShapesAttackSustainAndRelease) {
  VoiceRig rig;
  rig.setSine(0);
  // 10 ms attack, a held 20 ms loop, 20 ms release.
  VoiceRig::shape(*rig.level[0], 0.0f, {{0.01f, 1.0f}, {0.02f, 1.0f}, {0.02f, 0.0f}}, 1, 1);
  Voice v(rig.context);
  v.noteOn(69, 127);
  const auto held = render(v, 4410);
  EXPECT_LT(peak(held, 0, 100), 0.15f);
  EXPECT_GT(peak(held, 300, 441), 0.3f);
  EXPECT_NEAR(peak(held, 1000, 4410), 0.5f, 0.01f);
  EXPECT_FALSE(v.isFinished());

  v.noteOff();
  const int end = samplesUntilFinished(v, 44100);
  EXPECT_GE(end, 870);  // 20 ms release
  EXPECT_LE(end, 900);
}

TEST(Voice, EveryReleasedOrKilledVoiceFinishes) {
  enum Action { Release, Kill };
  struct Case {
    const char* what;
    bool oscillator;
    int loopLength;  // of the flat level envelope
    Action action;
    int from, to;  // samples until finished
  };
  const Case cases[] = {
      {"flat, loop to the end, released: fades", true, 1, Release, 3990, 4010},
      {"flat, no loop, released: runs to its end", true, 0, Release, 4400, 4420},
      {"flat, killed: fades", true, 0, Kill, 3990, 4010},
      {"no oscillator, released", false, 0, Release, 1, 1},
      {"no oscillator, killed", false, 0, Kill, 1, 1},
  };
  for (const Case& c : cases) {
    VoiceRig rig;
    if (c.oscillator) rig.setSine(0);
    rig.level[0]->setDuration(0, 0.1f);
    rig.level[0]->setLoop(0, c.loopLength);
    Voice v(rig.context);
    v.noteOn(60, 100);
    render(v, 100);
    VoiceList list;
    if (c.action == Release)
      v.noteOff();
    else
      v.kill(&list);
    const int n = samplesUntilFinished(v, 100000);
    EXPECT_GE(n, c.from) << c.what;
    EXPECT_LE(n, c.to) << c.what;
  }
}

TEST(Voice, SustainPedalDefersTheRelease) {
  VoiceRig rig;
  rig.setSine(0);
  rig.context.sustainPedal = true;
  Voice v(rig.context);
  v.noteOn(60, 100);
  v.noteOff();
  EXPECT_TRUE(v.isSustained());
  EXPECT_FALSE(v.isKeyHeld());
  EXPECT_EQ(samplesUntilFinished(v, 20000), 20001);
}

TEST(Voice, GlideStartsAtThePreviousNoteAndReachesTheTarget) {
  VoiceRig rig;
  rig.setSine(0);
  rig.settings.glideEnabled = true;
  rig.settings.glideSamples[0] = 1000;
  rig.settings.glideStep[0] = 1.0f / 1000.0f;
  rig.settings.lastNote = 60;
  Voice v(rig.context);
  v.noteOn(72, 100);
  EXPECT_EQ(rig.settings.lastNote, 72);
  rig.settings.glideEnabled = false;
  Voice plain(rig.context);
  plain.noteOn(72, 100);
  EXPECT_FLOAT_EQ(plain.getOscillator(0).glideRatio, 1.0f);

  // The first sample moves at about half the speed of note 72 (one glide step taken).
  test::renderSample(v);
  test::renderSample(plain);
  EXPECT_NEAR(v.getOscillator(0).phase / plain.getOscillator(0).phase, 0.5005f, 1e-4f);
  render(v, 999);
  EXPECT_NEAR(v.getOscillator(0).glideRatio, 1.0f, 1e-3f);
  EXPECT_EQ(v.getOscillator(0).glideCountdown, 0);
  EXPECT_NEAR(test::risingCrossingRate(render(v, 44100), 44100.0f), 523.25, 1.5);
}

TEST(Voice, RoutingThroughFiltersAndPastThem) {
  struct Case {
    int32_t mode;
    float toFilter1, toRaw;
    bool audible;
  };
  const Case cases[] = {
      {0, 1.0f, 0.0f, false},  // "Off": what is routed into it is lost
      {0, 1.0f, 1.0f, true},   // the direct path still passes
      {1, 1.0f, 0.0f, true},   // an open lowpass passes
      {20, 1.0f, 0.0f, true},  // the comb, built in its reserved slot
  };
  for (const Case& c : cases) {
    VoiceRig rig;
    rig.setSine(0);
    rig.filterMode1.setValue(c.mode);
    rig.parameter(param("Cutoff1")) = 1.0f;
    rig.settings.oscToFilter1[0] = c.toFilter1;
    rig.settings.oscToRaw[0] = c.toRaw;
    Voice v(rig.context);
    ASSERT_TRUE(v.prepareFilters(*rig.context.filterTables));
    v.noteOn(57, 100);
    const auto out = render(v, 4410);
    EXPECT_EQ(peak(out, 2000, out.size()) > 0.1f, c.audible) << "mode " << c.mode;
    EXPECT_EQ(v.getFilter(0) != nullptr, c.mode != 0);
  }
}

TEST(Voice, CutoffChangesGlideOverControlPeriods) {
  VoiceRig rig;
  rig.setSine(0);
  rig.filterMode1.setValue(1);
  rig.parameter(param("Cutoff1")) = 0.8f;
  Voice v(rig.context);
  v.noteOn(60, 100);
  EXPECT_FLOAT_EQ(v.getGlidingCutoff(0), 0.8f);

  // Lowered: one more period at the old cutoff, then the new one.
  v.setFilterCutoff(0, 0.4f);
  EXPECT_FLOAT_EQ(v.getGlidingCutoff(0), 0.8f);
  render(v, 64);
  EXPECT_FLOAT_EQ(v.getGlidingCutoff(0), 0.4f);

  // Raised: the distance shrinks by 0.95 each period.
  v.setFilterCutoff(0, 0.9f);
  for (int k = 0; k <= 5; ++k) {
    EXPECT_NEAR(v.getGlidingCutoff(0), 0.9f - 0.5f * std::pow(0.95f, static_cast<float>(k)), 1e-5f) << k;
    render(v, 64);
  }
}

TEST(Voice, AmProductMultipliesItsSources) {
  VoiceRig rig;
  rig.setSine(0);
  rig.setSine(1);
  rig.settings.oscToRaw[0] = 0.0f;
  rig.am1.addSource(0);
  rig.am1.addSource(1);
  rig.settings.amToRaw[0] = 1.0f;
  Voice v(rig.context);
  v.noteOn(69, 100);
  // sin^2 at 0.5 amplitude each: never negative, peaks at 0.25.
  const auto out = render(v, 4410);
  EXPECT_GE(*std::min_element(out.begin(), out.end()), -1e-6f);
  EXPECT_NEAR(peak(out, 0, out.size()), 0.25f, 0.01f);
}

TEST(Voice, ExtremeModulationStaysFiniteAndBounded) {
  struct Case {
    const char* what;
    void (*setup)(VoiceRig&);
  };
  const Case cases[] = {
      {"huge self FM", [](VoiceRig& r) { r.settings.fmAmount[0][0] = 1e30f; }},
      {"FM from a second oscillator",
       [](VoiceRig& r) {
         r.setSine(1);
         r.settings.fmAmount[0][1] = 3e4f;
       }},
      {"negative frequency", [](VoiceRig& r) { r.settings.noteFrequencies[60] = -500.0f; }},
      {"phase envelope far out",
       [](VoiceRig& r) {
         r.settings.phaseModAmount[0] = -1e9f;
         r.phase[0]->setStartLevel(0, 1.0f);
         r.phase[0]->setEndLevel(0, -1.0f);
       }},
      {"zone with a zero root", [](VoiceRig& r) { r.waves[0].zones()[0].rootFrequency = 0.0f; }},
  };
  for (const Case& c : cases) {
    VoiceRig rig;
    rig.setSine(0);
    c.setup(rig);
    Voice v(rig.context);
    v.noteOn(60, 100);
    v.setPitchBend(1e6f);
    for (int i = 0; i < 2000; ++i) {
      test::renderSample(v);
      ASSERT_TRUE(std::isfinite(v.getOutLeft()) && std::isfinite(v.getOutRight())) << c.what;
    }
  }
}

TEST(Voice, BindsEveryBlockOfAPatch) {
  Patch patch;
  VoicePatchBlocks b;
  bindVoicePatchBlocks(b, patch);
  for (int i = 0; i < kVoiceOscillators; ++i) {
    EXPECT_TRUE(b.shapeIds[i] && b.levelEnvelopes[i] && b.waveshapeEnvelopes[i] && b.pitchEnvelopes[i] &&
                b.phaseEnvelopes[i])
        << i;
  }
  for (int m = 0; m < kVoiceFilters; ++m) {
    EXPECT_TRUE(b.amSettings[m] && b.filterModes[m] && b.filterEnvelopes[m] && b.resonanceEnvelopes[m]) << m;
  }
  EXPECT_TRUE(b.fixedPitch && b.globalPitchEnvelope);
}

}  // namespace
}  // namespace morvo
