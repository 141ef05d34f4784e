/*
 * Checks the shared effect layer: the type table and its menu lookup, the factory's fallback to
 * "Off", parameter clamping and display text, tempo sync with beat quantisation, and the serial
 * and parallel chain. ProbeEffect scales each channel by a fixed gain, logs each index that
 * reaches applyParameter and records the delay length of the last synced value. That log lets a
 * test see exactly which parameters a setParameter, setTempoSync, setTempo or setSampleRate call
 * reapplied. Most tests therefore clear applied just before the call under test.
 */
#include "engine/effects/Effect.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace morvo {
namespace {

// A small effect with the shape of a synced delay: 0 and 1 follow the tempo, 2 is bipolar.
class ProbeEffect : public Effect {
 public:
  explicit ProbeEffect(float rate = 44100.0f) : Effect(rate) {}
  // Both inputs are read into locals before either output is written, so passing the input buffers
  // as outputs gives the same result as separate buffers.
  void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) override {
    for (int32_t i = 0; i < frames; ++i) {
      const float l = inL[i], r = inR[i];
      outL[i] = l * gainL;
      outR[i] = r * gainR;
    }
  }
  // Only index 2 is bipolar, so the display test can show the signed form on 2 and the percent
  // form on 3.
  bool isBipolar(int index) const override { return index == 2; }

  // Every index passed to applyParameter, in call order; tests compare it after a call to see what
  // that call reapplied.
  std::vector<int> applied;
  // Sample count from syncedDelaySamples for the last synced parameter applied; applying a free
  // value leaves it as it was.
  int32_t lastDelay = 0;
  // Distinct gains let the chain test tell the slots apart: fx1 scales by 2 and 3, fx2 by 5 and 7.
  float gainL = 1.0f, gainR = 1.0f;

  using Effect::syncedDelaySamples;
  using Effect::syncedRateCoefficient;

 protected:
  // Bits 0 and 1 set: parameters 0 and 1 follow the tempo when sync is on.
  uint32_t syncedParameters() const override { return 0b11; }
  // The return value is what setParameter reports as kept: the quantised value for a synced
  // parameter in synced mode (0.5 gives 0.48 at 120 BPM), otherwise v unchanged, while parameter()
  // still reads the raw value.
  float applyParameter(int index, float v) override {
    applied.push_back(index);
    if (isSynced(index)) {
      const SyncedValue s = syncedValue(v);
      lastDelay = syncedDelaySamples(s.beats);
      return s.kept;
    }
    return v;
  }
};

std::string display(const Effect& e, int index) {
  char text[kEffectDisplaySize];
  // Prefilling with 'x' makes an unterminated or unwritten result show up as stray characters
  // instead of passing by chance.
  std::memset(text, 'x', sizeof text);
  e.parameterDisplay(index, text, sizeof text);
  return text;
}

TEST(EffectTypeTable, MenuOrderAndLookup) {
  // The table ends with a sentinel row at kEffectTypeCount whose id is -1; effectMenuIndex must
  // not find it, so -1 maps to -1 below.
  EXPECT_EQ(effectTypeTable[kEffectTypeCount].id, -1);
  EXPECT_STREQ(effectTypeTable[kEffectTypeCount].name, "");
  struct Case {
    int32_t id;
    int index;
  } cases[] = {{0, 0}, {22, 11}, {81, 4}, {97, 18}, {3, -1}, {7, -1}, {-1, -1}, {INT_MAX, -1}};
  for (const auto& c : cases) EXPECT_EQ(effectMenuIndex(c.id), c.index) << c.id;
  for (int i = 0; i < kEffectTypeCount; ++i) EXPECT_EQ(effectMenuIndex(effectTypeTable[i].id), i);
}

TEST(EffectFactory, EverySlotGetsAnEffect) {
  // Unlisted ids, including both int extremes, still yield an object: an "Off" of type 0, so a
  // slot never holds null.
  for (int32_t id : {7, 3, -1, INT_MIN, INT_MAX}) {
    auto e = createEffect(id, 44100.0f);
    ASSERT_TRUE(e) << id;
    EXPECT_EQ(e->typeId(), 0) << id;
    EXPECT_STREQ(e->name(), "Off");
  }
  for (int i = 0; i < kEffectTypeCount; ++i) {
    const EffectTypeInfo& t = effectTypeTable[i];
    auto e = createEffect(t.id, 48000.0f);
    ASSERT_TRUE(e) << t.name;
    EXPECT_EQ(e->typeId(), t.id);
    EXPECT_STREQ(e->name(), t.name);
    EXPECT_EQ(e->getSampleRate(), 48000.0f);
  }
}

TEST(EffectFactory, OffPassesDrySignalInPlaceOrApart) {
  auto off = createEffect(0, 44100.0f);
  std::vector<float> l{1, 2, 3}, r{-1, -2, -3}, ol(3, 9.0f), orr(3, 9.0f);
  off->process(l.data(), r.data(), ol.data(), orr.data(), 3);
  EXPECT_EQ(ol, l);
  EXPECT_EQ(orr, r);
  // Same buffers for input and output: Off must leave them untouched.
  off->process(l.data(), r.data(), l.data(), r.data(), 3);
  EXPECT_EQ(l, (std::vector<float>{1, 2, 3}));
}

TEST(EffectParameters, ValuesAreLimitedBeforeUse) {
  ProbeEffect e;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in, kept;
  } cases[] = {{0.25f, 0.25f}, {nan, 0.0f}, {-3.0f, 0.0f}, {7.0f, 1.0f}, {inf, 1.0f}, {-inf, 0.0f}};
  for (const auto& c : cases) {
    EXPECT_EQ(e.setParameter(3, c.in), c.kept) << c.in;
    EXPECT_EQ(e.parameter(3), c.kept);
  }
  // Cleared so only the out-of-range calls below can add entries.
  e.applied.clear();
  EXPECT_EQ(e.setParameter(6, 0.5f), 0.0f);
  EXPECT_EQ(e.setParameter(-1, 0.5f), 0.0f);
  EXPECT_TRUE(e.applied.empty());
}

TEST(EffectParameters, DisplayForms) {
  ProbeEffect e;
  struct Case {
    float v;
    const char* percent;
    const char* bipolar;
  } cases[] = {{0.0f, "000", "-99"}, {0.5f, "050", "+0"}, {1.0f, "100", "+99"}, {0.257f, "025", "-49"}};
  for (const auto& c : cases) {
    e.setParameter(3, c.v);
    e.setParameter(2, c.v);
    EXPECT_EQ(display(e, 3), c.percent) << c.v;
    EXPECT_EQ(display(e, 2), c.bipolar) << c.v;
  }
  // An index past the parameters gives an empty, terminated string.
  EXPECT_EQ(display(e, 9), "");
  // Three bytes hold two characters and the terminator, so "100" is cut to "10".
  char tiny[3];
  e.setParameter(3, 1.0f);
  e.parameterDisplay(3, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "10");  // cut, but terminated
}

// Each label group is indexed by parameter; a position past a group's labels, or group 14, gives
// an empty string.
TEST(EffectLabels, GroupsAndBounds) {
  EXPECT_STREQ(effectParameterLabel(kLabelsDelay, 0), "Left Time");
  EXPECT_STREQ(effectParameterLabel(kLabelsEightTaps, 3), "Room size");
  EXPECT_STREQ(effectParameterLabel(kLabelsOverdrive, 5), "Gain");
  EXPECT_STREQ(effectParameterLabel(kLabelsAutoPan, 2), "");
  EXPECT_STREQ(effectParameterLabel(kLabelsEq, 6), "");
  EXPECT_STREQ(effectParameterLabel(14, 0), "");
  EXPECT_STREQ(createEffect(0, 44100.0f)->parameterLabel(0), "");
}

TEST(EffectTempoSync, QuantisesSyncedValuesAndShowsBeats) {
  ProbeEffect e;
  e.setTempoSync(true, 120.0f, 1.0f / 120.0f);
  // Kept values are multiples of 0.04: 0.5 falls in step 12, kept as 0.48, which shows as one
  // beat; one beat at 120 BPM is 0.5 s, or 22050 samples at 44.1 kHz.
  EXPECT_FLOAT_EQ(e.setParameter(0, 0.5f), 0.48f);
  EXPECT_EQ(e.parameter(0), 0.5f);
  EXPECT_EQ(display(e, 0), "   1");
  EXPECT_EQ(e.lastDelay, 22050);  // one beat at 120 BPM
  struct Case {
    float v;
    const char* label;
  } cases[] = {{1.0f, "   8"}, {0.0f, "1/32"}, {0.03f, "1/32"}, {0.04f, "1/24"}, {0.36f, " 1/2"}};
  for (const auto& c : cases) {
    e.setParameter(1, c.v);
    EXPECT_EQ(display(e, 1), c.label) << c.v;
  }
  // Kept values must map back onto themselves, or every save would step them down.
  for (int s = 0; s < kSyncBeatCount; ++s) {
    const float kept = e.setParameter(0, s * 0.04f);
    EXPECT_FLOAT_EQ(e.setParameter(0, kept), kept) << s;
  }
  // Not synced: parameter 3 shows the percent form, and free mode shows numbers.
  EXPECT_EQ(e.setParameter(3, 0.5f), 0.5f);
  e.setTempoSync(false, 120.0f, 1.0f / 120.0f);
  e.setParameter(0, 0.5f);
  EXPECT_EQ(display(e, 0), "050");
}

// An unchanged sync flag is ignored entirely, tempo included; a real switch stores the tempo and
// reapplies only parameters 0 and 1, in index order, leaving raw values as they were.
TEST(EffectTempoSync, SwitchingReappliesSyncedParametersOnlyOnChange) {
  ProbeEffect e;
  e.setParameter(0, 0.5f);
  e.setParameter(1, 0.25f);
  e.applied.clear();
  e.setTempoSync(false, 90.0f, 1.0f / 90.0f);  // same flag: nothing, not even the tempo
  EXPECT_TRUE(e.applied.empty());
  EXPECT_EQ(e.getTempo(), 0.0f);
  e.setTempoSync(true, 90.0f, 1.0f / 90.0f);
  EXPECT_EQ(e.applied, (std::vector<int>{0, 1}));
  EXPECT_EQ(e.getTempo(), 90.0f);
  EXPECT_EQ(e.parameter(0), 0.5f);  // raw values survive both switches
  e.applied.clear();
  e.setTempoSync(false, 90.0f, 1.0f / 90.0f);
  EXPECT_EQ(e.applied, (std::vector<int>{0, 1}));
  EXPECT_EQ(e.parameter(1), 0.25f);
}

// setTempo stores a valid tempo in free mode without reapplying; zero, negative, NaN and infinite
// tempos are ignored, and a valid one in synced mode reapplies 0 and 1.
TEST(EffectTempoSync, HostTempoIsCheckedAndOnlySyncedModeReapplies) {
  ProbeEffect e;
  e.setTempo(100.0f, 0.01f);
  EXPECT_EQ(e.getTempo(), 100.0f);
  e.applied.clear();
  e.setTempo(140.0f, 1.0f / 140.0f);  // free mode: lines must keep their contents
  EXPECT_TRUE(e.applied.empty());
  e.setTempoSync(true, 140.0f, 1.0f / 140.0f);
  e.applied.clear();
  const float bad[] = {0.0f, -120.0f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()};
  for (float t : bad) e.setTempo(t, 1.0f / t);
  EXPECT_TRUE(e.applied.empty());
  EXPECT_EQ(e.getTempo(), 140.0f);
  e.setTempo(60.0f, 1.0f / 60.0f);
  EXPECT_EQ(e.applied, (std::vector<int>{0, 1}));
}

TEST(EffectTempoSync, DelayLengthsAreBoundedAndRatesFollowTempo) {
  ProbeEffect e(44100.0f);
  e.setTempoSync(true, 1.0f, 1.0f);  // 8 beats at 1 BPM would be 8 minutes
  // 8 beats at 1 BPM would be 480 s; the length is capped at 16 seconds, 16 × 44100 samples.
  EXPECT_EQ(e.syncedDelaySamples(8.0f), 16 * 44100);
  // Sync is switched off and on again because setTempoSync with the same flag would not take the
  // new tempo.
  e.setTempoSync(false, 1.0f, 1.0f);
  e.setTempoSync(true, 120.0f, 1.0f / 120.0f);
  // Half a beat at 120 BPM is 0.25 s, 11025 samples.
  EXPECT_EQ(e.syncedDelaySamples(0.5f), 11025);
  EXPECT_GE(e.syncedDelaySamples(0.0f), 2);
  // f = 30 * beats / tempo: longer note values run faster.
  for (float beats : {0.25f, 2.0f, 8.0f}) {
    const double f = 30.0 * beats / 120.0;
    // At 120 BPM, 8 beats gives f = 2 Hz, so the coefficient is 2 sin(π · 2 / 44100).
    EXPECT_NEAR(e.syncedRateCoefficient(beats), 2.0 * std::sin(M_PI * f / 44100.0), 1e-9) << beats;
  }
}

TEST(EffectTempoSync, SampleRateChangeReappliesEveryParameter) {
  ProbeEffect e(44100.0f);
  e.setTempoSync(true, 120.0f, 1.0f / 120.0f);
  e.setParameter(0, 0.1f);
  e.setParameter(1, 0.5f);
  e.applied.clear();
  e.setSampleRate(96000.0f, 1.0f / 96000.0f);
  // A rate change reapplies all six parameters, synced or not; parameter 1 (0.5, one beat) is
  // applied last, giving 0.5 s × 96000 = 48000.
  EXPECT_EQ(e.applied.size(), 6u);
  EXPECT_EQ(e.lastDelay, 48000);
  e.setSampleRate(0.0f, 0.0f);  // refused: keeps the working rate
  EXPECT_EQ(e.getSampleRate(), 96000.0f);
}

TEST(EffectChain, SerialAndParallelRouting) {
  ProbeEffect fx1, fx2;
  fx1.gainL = 2.0f, fx1.gainR = 3.0f;
  fx2.gainL = 5.0f, fx2.gainR = 7.0f;
  constexpr int kFrames = 10;
  // Scratch buffers of 4 frames for a 10-frame block force processEffects to work in pieces of 4,
  // 4 and 2.
  std::vector<float> a(4), b(4), c(4), d(4);  // smaller than the block: runs in pieces
  const EffectBuffers buffers{a.data(), b.data(), c.data(), d.data(), 4};
  for (bool serial : {true, false}) {
    std::vector<float> l(kFrames), r(kFrames);
    for (int i = 0; i < kFrames; ++i) l[i] = float(i + 1), r[i] = -float(i + 1);
    processEffects(fx1, fx2, serial, l.data(), r.data(), buffers, kFrames);
    for (int i = 0; i < kFrames; ++i) {
      // Serial runs fx1 into fx2: left 2 × 5 = 10, right 3 × 7 = 21; parallel adds the two slots,
      // each fed the dry input: left 2 + 5 = 7, right 3 + 7 = 10.
      EXPECT_EQ(l[i], float(i + 1) * (serial ? 10.0f : 7.0f)) << serial << i;
      EXPECT_EQ(r[i], -float(i + 1) * (serial ? 21.0f : 10.0f)) << serial << i;
    }
  }
  // "Off" in both slots of the parallel mode passes each slot's dry signal.
  auto off1 = createEffect(0, 44100.0f), off2 = createEffect(0, 44100.0f);
  std::vector<float> l{1, 2}, r{3, 4};
  processEffects(*off1, *off2, false, l.data(), r.data(), buffers, 2);
  // Both Off slots pass the dry signal and are summed, so each sample doubles: 1, 2 becomes 2, 4.
  EXPECT_EQ(l, (std::vector<float>{2, 4}));
  EXPECT_EQ(r, (std::vector<float>{6, 8}));
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

TEST(EffectSlot, TypeChangeKeepsStoredValuesAndTakesThePatchSync) {
  // Type 1 is the stereo delay; parameters are stored raw even when synced (0.5, not 0.48), yet
  // parameter 0 displays as one beat.
  const float params[kEffectParameterCount] = {0.5f, 0.25f, 0.7f, 0.3f, 0.0f, 0.0f};
  for (bool sync : {false, true}) {
    auto e = createSlotEffect(1, 44100.0f, params, 0.6f, sync, 120.0f, 1.0f / 120.0f);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->wetMix, 0.6f);
    EXPECT_EQ(e->isTempoSynced(), sync);
    for (int i = 0; i < kEffectParameterCount; ++i) EXPECT_EQ(e->parameter(i), params[i]) << i;
    // The delay's times show as beats when synced.
    char text[kEffectDisplaySize];
    e->parameterDisplay(0, text, sizeof text);
    EXPECT_STREQ(text, sync ? "   1" : "050");
  }
  // An unknown id falls back to Off, and a NaN wet mix is stored as 0.
  auto off = createSlotEffect(12345, 44100.0f, params, std::numeric_limits<float>::quiet_NaN(), true, 120.0f,
                              1.0f / 120.0f);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->typeId(), 0);
  EXPECT_EQ(off->wetMix, 0.0f);
}

}  // namespace
}  // namespace morvo
