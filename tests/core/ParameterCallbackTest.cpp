// Every apply callback through MyVsti::setParameter: the engine value it drives and the value
// the patch keeps.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/UserAssignBlock.h"
#include "tests/core/CallbackTestFixture.h"

namespace morvo {
namespace {

using test::CallbackTest;
// Serves both as a host value to send and, in a case's kept field, as the sign that the call must
// be ignored. The loop below branches on isnan of the kept value, so a NaN kept field is never
// compared with EXPECT_FLOAT_EQ.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// One host call: the parameter index, the value sent, and the value getParameter must read back
// afterwards (NaN when nothing may change). It also holds an optional check of the engine settings
// and the synth, left null when only the kept value matters.
struct Case {
  const char* what;
  int parameter;
  float value;
  float kept;
  std::function<void(const EngineSettings&, const MyVsti&)> check;
};

// The cases run in order on a single synth, so some rely on earlier ones: "voices NaN is ignored"
// expects the 16 voices left by "voices 0.49", and "phase mod random" expects the amount set by
// "phase mod 0.99".
TEST_F(CallbackTest, EachParameterDrivesItsEngineValueAndKeepsItsValue) {
  // Switches differ in what they keep: serial effects sent 0.4 and bypass sent 0.3 keep 1.0, while
  // the glide toggle, sequencer random and effect sync keep the value as sent.
  MyVsti& s = make();
  // Only the glide case uses it, copied in by its [=] capture: the longest glide is expected as
  // 0.4 × 44100 = 17640 samples.
  const float rate = 44100.0f;
  // One voice step is 1/31, so 32 voice counts span 0..1 and the kept value is (voices − 1) ×
  // step. Example: 0.5 × 31 = 15.5 and 0.49 × 31 = 15.19 both keep 15 steps, i.e. 16 voices, while
  // 1.0 keeps 31 steps for 32 voices.
  const float step = 0.032258064f;
  // Worked values: main level 0.5 gives masterGain 2.0, four times the value. Fine 1.0 gives
  // 2^(1/12) and 0.5 gives 1.0. Pitch mod 1.0 gives 256 and 0.5 gives its square root, 16. LFO
  // values snap to 0, 0.5 or 1, giving factors 1, 0.01 and 0.0001. Speed 1.0 gives 44100 / 8
  // truncated to 5512. Bend range 0.5 is kept as 0.12 and gives 0.5, the ratio of twelve semitones
  // down.
  const Case cases[] = {
      {"voices 0", 0, 0.0f, 0.0f, [](auto&, auto& m) { EXPECT_EQ(1, m.engine().voicePool()->getPolyphony()); }},
      {"voices 1", 0, 1.0f, 31 * step, [](auto&, auto& m) { EXPECT_EQ(32, m.engine().voicePool()->getPolyphony()); }},
      {"voices 0.5", 0, 0.5f, 15 * step, [](auto&, auto& m) { EXPECT_EQ(16, m.engine().voicePool()->getPolyphony()); }},
      {"voices 0.49", 0, 0.49f, 15 * step, [](auto&, auto& m) { EXPECT_EQ(16, m.engine().voicePool()->getPolyphony()); }},
      {"voices NaN is ignored", 0, kNan, kNan, [](auto&, auto& m) { EXPECT_EQ(16, m.engine().voicePool()->getPolyphony()); }},
      {"voices far out is limited", 0, 1e30f, 1.0f, [](auto&, auto& m) { EXPECT_EQ(32, m.engine().voicePool()->getPolyphony()); }},
      {"voices far below is one", 0, -1e30f, 0.0f, [](auto&, auto& m) { EXPECT_EQ(1, m.engine().voicePool()->getPolyphony()); }},
      {"main level", 1, 0.5f, 0.5f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(2.0f, e.masterGain); }},
      {"main level far out is full scale", 1, 1e30f, 1.0f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(4.0f, e.masterGain); }},
      {"output level far out is full scale", 92, 1e30f, 1.0f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(1.0f, e.oscToRaw[0]); }},
      {"output level below 0 is silent", 92, -1e30f, 0.0f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(0.0f, e.oscToRaw[0]); }},
      {"coarse 0", 2, 0.0f, 0.0f, [](auto& e, auto&) { EXPECT_EQ(0, e.coarseIndex[0]); }},
      {"coarse 1", 3, 1.0f, 1.0f, [](auto& e, auto&) { EXPECT_EQ(96, e.coarseIndex[1]); }},
      {"coarse 0.49 truncates toward 0", 4, 0.49f, 0.49f, [](auto& e, auto&) { EXPECT_EQ(48, e.coarseIndex[2]); }},
      {"coarse far out is limited", 5, 7.0f, 1.0f, [](auto& e, auto&) { EXPECT_EQ(96, e.coarseIndex[3]); }},
      {"coarse NaN is ignored", 6, kNan, kNan, [](auto& e, auto&) { EXPECT_EQ(48, e.coarseIndex[4]); }},
      {"fine up", 8, 1.0f, 1.0f, [](auto& e, auto&) { EXPECT_NEAR(1.0594631f, e.fineRatio[0], 1e-6); }},
      {"fine centre", 13, 0.5f, 0.5f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(1.0f, e.fineRatio[5]); }},
      {"lfo 0.49", 14, 0.49f, 0.0f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(1.0f, e.lfoFactor[0]); }},
      {"lfo 0.5", 14, 0.5f, 0.5f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(0.01f, e.lfoFactor[0]); }},
      {"lfo 0.99", 15, 0.99f, 0.5f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(0.01f, e.lfoFactor[1]); }},
      {"lfo 1", 15, 1.0f, 1.0f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(0.0001f, e.lfoFactor[1]); }},
      {"lfo 1.6 is 1", 15, 1.6f, 1.0f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(0.0001f, e.lfoFactor[1]); }},
      {"phase mod 0.99", 20, 0.99f, 0.99f,
       [](auto& e, auto&) {
         // Just below the top, the value still sets the amount, about 1.0, and random phase stays
         // off.
         EXPECT_FALSE(e.randomPhase[0]);
         EXPECT_NEAR(1.0f, e.phaseModAmount[0], 1e-6);
       }},
      {"phase mod random", 20, 1.0f, 1.0f,
       [](auto& e, auto&) {
         // At exactly 1.0 the value switches random phase on instead of setting the amount.
         EXPECT_TRUE(e.randomPhase[0]);
         EXPECT_NEAR(1.0f, e.phaseModAmount[0], 1e-6);  // kept from before
       }},
      {"pitch mod top", 74, 1.0f, 1.0f, [](auto& e, auto&) { EXPECT_NEAR(256.0f, e.pitchModRatio[0], 1e-3); }},
      {"pitch mod half", 75, 0.5f, 0.5f, [](auto& e, auto&) { EXPECT_NEAR(16.0f, e.pitchModRatio[1], 1e-4); }},
      {"pitch mod out of range", 76, -3.0f, 0.0f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(1.0f, e.pitchModRatio[2]); }},
      {"random pitch", 196, 1.0f, 1.0f,
       [](auto& e, auto&) {
         // Depth 1.0 gives one semitone each way: 2^(1/12) up and its reciprocal down.
         EXPECT_NEAR(1.0594631f, e.randomPitchUp[0], 1e-6);
         EXPECT_NEAR(1.0f / 1.0594631f, e.randomPitchDown[0], 1e-6);
       }},
      {"osc 1 into filter 1", 80, 0.5f, 0.5f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(2.0f, e.oscToFilter1[0]); }},
      {"osc 2 into filter 2", 87, 0.25f, 0.25f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(1.0f, e.oscToFilter2[1]); }},
      {"osc 1 raw", 92, 0.5f, 0.5f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(0.5f, e.oscToRaw[0]); }},
      {"am 2 into filter 1", 106, 0.3f, 0.3f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(0.3f, e.amToFilter1[1]); }},
      {"am 1 into filter 2", 107, 0.3f, 0.3f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(0.3f, e.amToFilter2[0]); }},
      {"am 2 raw", 110, 0.7f, 0.7f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(0.7f, e.amToRaw[1]); }},
      {"glide time 0", 98, 0.0f, 0.0f,
       [](auto& e, auto&) {
         // Even a glide time of 0 lasts 176 samples, and glideStep is the reciprocal of that
         // count.
         EXPECT_EQ(176, e.glideSamples[0]);
         EXPECT_FLOAT_EQ(1.0f / 176.0f, e.glideStep[0]);
       }},
      {"glide time 1", 103, 1.0f, 1.0f, [=](auto& e, auto&) { EXPECT_EQ(static_cast<int>(0.4f * rate), e.glideSamples[5]); }},
      {"glide time negative is the shortest", 99, -1.0f, 0.0f, [](auto& e, auto&) { EXPECT_EQ(176, e.glideSamples[1]); }},
      {"glide toggle", 104, 0.3f, 0.3f,
       [](auto& e, auto&) {
         // A value of 0.3 turns glide on and is kept as sent; lastNote reads 255 afterwards.
         EXPECT_TRUE(e.glideEnabled);
         EXPECT_EQ(255, e.lastNote);
       }},
      {"seq note low", 117, 0.0f, 0.0f, [](auto& e, auto&) { EXPECT_EQ(-48, e.seqTranspose[0]); }},
      {"seq note high", 132, 1.0f, 1.0f, [](auto& e, auto&) { EXPECT_EQ(48, e.seqTranspose[15]); }},
      {"seq velocity", 134, 0.75f, 0.75f, [](auto& e, auto&) { EXPECT_EQ(32, e.seqVelocityOffset[1]); }},
      {"seq length", 149, 0.0f, 0.0f, [](auto& e, auto&) { EXPECT_EQ(441, e.seqStepLength[0]); }},
      {"steps", 165, 1.0f, 1.0f, [](auto& e, auto&) { EXPECT_EQ(16, e.seqStepCount); }},
      {"steps far out is limited", 165, 9.0f, 1.0f, [](auto& e, auto&) { EXPECT_EQ(16, e.seqStepCount); }},
      {"speed", 166, 0.5f, 0.5f, [](auto& e, auto&) { EXPECT_EQ(22050, e.seqStepSamples); }},
      {"speed fast", 166, 1.0f, 1.0f, [](auto& e, auto&) { EXPECT_EQ(5512, e.seqStepSamples); }},
      {"seq random", 183, 0.3f, 0.3f, [](auto& e, auto&) { EXPECT_TRUE(e.seqRandom); }},
      {"effect parameter limited by the effect", 167, 1.5f, 1.0f, nullptr},
      {"effect mix", 179, 0.3f, 0.3f, [](auto&, auto& m) { EXPECT_FLOAT_EQ(0.3f, m.engine().effect(0)->wetMix); }},
      {"parallel effects", 181, 0.0f, 0.0f, [](auto& e, auto&) { EXPECT_FALSE(e.serialEffects); }},
      {"serial effects", 181, 0.4f, 1.0f, [](auto& e, auto&) { EXPECT_TRUE(e.serialEffects); }},
      {"bypass 0.3 is on", 182, 0.3f, 1.0f, [](auto& e, auto&) { EXPECT_TRUE(e.bypassEffects); }},
      {"bypass off", 182, 0.0f, 0.0f, [](auto& e, auto&) { EXPECT_FALSE(e.bypassEffects); }},
      {"dc remove off", 190, 0.0f, 0.0f, [](auto& e, auto&) { EXPECT_FALSE(e.dcRemove); }},
      {"effect 2 sync", 192, 0.7f, 0.7f,
       [](auto& e, auto& m) {
         // Sync is checked in two places, the engine's flag and the effect object itself, so one
         // call must update both.
         EXPECT_TRUE(e.effectSync[1]);
         EXPECT_TRUE(m.engine().effect(1)->isTempoSynced());
       }},
      {"bend range 0.005 is none", 194, 0.005f, 0.0f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(1.0f, e.bendTable[0]); }},
      {"bend range above 12", 194, 0.5f, 0.12f, [](auto& e, auto&) { EXPECT_NEAR(0.5f, e.bendTable[0], 1e-6); }},
      {"vibrato depth", 195, 0.3f, 0.3f, [](auto& e, auto&) { EXPECT_FLOAT_EQ(0.3f, e.vibratoDepth); }},
      {"env mod only stored", 115, 0.6f, 0.6f, nullptr},
  };
  // The earlier value and the count of editor notifications are taken before the call, so the NaN
  // branch has something to compare with.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float before = s.getParameter(c.parameter);
    const std::size_t told = editor().parameters.size();
    s.setParameter(c.parameter, c.value);
    const float kept = s.getParameter(c.parameter);
    if (std::isnan(c.kept)) {  // ignored: nothing changes, nobody is told
      EXPECT_EQ(before, kept);
      EXPECT_EQ(told, editor().parameters.size());
    } else {
      // A kept value reaches the editor as the last notification, carrying the limited value, not
      // the value the host sent; for example, 0.4 sent to serial effects shows as 1.0.
      ASSERT_FALSE(editor().parameters.empty());
      EXPECT_EQ(c.parameter, editor().parameters.back().first);
      EXPECT_FLOAT_EQ(c.kept, kept);
      EXPECT_FLOAT_EQ(c.kept, editor().parameters.back().second);  // the editor sees what is kept
    }
    // A null check leaves only the kept value tested, as for the effect parameter and the
    // stored-only env mod.
    if (c.check) c.check(engine(), s);
  }
}

// Every parameter index gets each hostile value in turn, and the read-back must stay within 0..1.
// NaN is sent first, against the value from construction, and last, against whatever −0.5 left.
TEST_F(CallbackTest, HostValuesAreLimitedToTheRangeAndNanIsIgnored) {
  MyVsti& s = make();
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {kNan, inf, -inf, 1e30f, -1e30f, 2.0f, -0.5f, kNan};
  for (int p = 0; p < kNumParameters; ++p) {
    for (float v : values) {
      const float before = s.getParameter(p);
      s.setParameter(p, v);
      const float back = s.getParameter(p);
      ASSERT_TRUE(back >= 0.0f && back <= 1.0f) << "parameter " << p << " set to " << v << " reads " << back;
      if (std::isnan(v)) {
        EXPECT_EQ(before, back) << "parameter " << p;
      }
    }
  }
}

TEST_F(CallbackTest, TheCallbacksThemselvesStillTakeAnyValue) {
  // Only host values are limited; a callback given a value from elsewhere keeps its formula.
  MyVsti& s = make();
  // The callbacks are called directly here, not through setParameter, so the test holds the engine
  // lock itself for its whole body.
  std::lock_guard<std::recursive_mutex> lock(s.engineLock());
  // The first call sets the factor to 0.0001. The second returns 1.5 from 1.6 and leaves that
  // factor, whereas through setParameter 1.6 is first limited to 1.
  s.applyLfo(1, 1.0f);
  EXPECT_FLOAT_EQ(1.5f, s.applyLfo(1, 1.6f));
  EXPECT_FLOAT_EQ(0.0001f, engine().lfoFactor[1]);  // left as it was
  // Called directly, NaN is not ignored: it comes back as NaN and coarseIndex[4] becomes 0, where
  // the host path kept 48.
  EXPECT_TRUE(std::isnan(s.applyCoarse(4, kNan)));
  EXPECT_EQ(0, engine().coarseIndex[4]);
  // An unlimited level still gives full-scale gain, 4 × DefaultGain, as a host value of 1e30 does
  // once limited to 1.
  EXPECT_FLOAT_EQ(1e30f, s.applyMainLevel(0, 1e30f));
  EXPECT_FLOAT_EQ(4.0f * s.getRegistry().getFloat("DefaultGain", 1.0f), engine().masterGain);
  // −1 comes back unchanged and the glide lasts one sample, below the 176 samples a host value of
  // −1 gets.
  EXPECT_FLOAT_EQ(-1.0f, s.applyGlideTime(1, -1.0f));
  EXPECT_EQ(1, engine().glideSamples[1]);
}

TEST_F(CallbackTest, ConstructionAppliesTheDefaults) {
  MyVsti& s = make();
  EXPECT_FLOAT_EQ(15 * 0.032258064f,
                  s.getParameter(param("Voices")));  // the default 0.5 quantised to 16 voices
  // masterGain is 4 × DefaultGain × 0.25, so construction applied a main level of 0.25.
  EXPECT_FLOAT_EQ(0.25f * 4.0f * s.getRegistry().getFloat("DefaultGain", 1.0f), engine().masterGain);
  EXPECT_TRUE(engine().serialEffects);
  EXPECT_EQ(255, engine().lastNote);
  EXPECT_TRUE(engine().fmLinear);                                   // FMScaling defaults to 1.0
  EXPECT_FLOAT_EQ(0.02f, s.getParameter(param("PitchBendRange")));  // two semitones of bend
  // Two semitones give bendTable[0] = 2^(−2/12) ≈ 0.8909.
  EXPECT_NEAR(1.0 / std::pow(2.0, 2.0 / 12.0), engine().bendTable[0], 1e-6);
}

TEST_F(CallbackTest, FmScalingRecomputesTheWholeMatrix) {
  MyVsti& s = make();
  s.setParameter(param("FM1/2"), 0.5f);  // FM1/2: source oscillator 1, modulated oscillator 2
  s.setParameter(param("FM Ring2/6"), 1.0f);
  // With FMScaling at its default 1.0 the amount is linear, twice the value: 0.5 gives 1.0 at
  // [1][0], and 1.0 gives 2.0 at [5][7].
  EXPECT_FLOAT_EQ(1.0f, engine().fmAmount[1][0]);
  EXPECT_FLOAT_EQ(2.0f, engine().fmAmount[5][7]);
  // Only the scaling changes, yet both amounts set before are recomputed through the curve without
  // their parameters being sent again.
  s.setParameter(param("FMScaling"), 0.0f);
  EXPECT_FLOAT_EQ(0.0f, s.getParameter(param("FMScaling")));
  EXPECT_NEAR(0.109752f, engine().fmAmount[1][0], 1e-6);
  EXPECT_NEAR(8.354168f, engine().fmAmount[5][7], 1e-5);
  s.setParameter(param("FM1/2"), 0.505f);  // between curve entries 50 and 51
  // Between two curve entries the amount is interpolated, so it lies above entry 50's value and
  // below that value × 1.0905.
  EXPECT_GT(engine().fmAmount[1][0], 0.109752f);
  EXPECT_LT(engine().fmAmount[1][0], 0.109752f * 1.0905f);
  s.setParameter(param("FMScaling"), 0.7f);  // still not exactly 1.0
  // Only exactly 1.0 means linear: 0.7 is kept as 0 and the curve stays.
  EXPECT_FLOAT_EQ(0.0f, s.getParameter(param("FMScaling")));
  s.setParameter(param("FMScaling"), 1.0f);
  // Back to linear, 0.505 gives 2 × 0.505 = 1.01.
  EXPECT_FLOAT_EQ(1.01f, engine().fmAmount[1][0]);
  s.setParameter(param("FM1/2"), 5.0f);  // curve position limited to its last entry
  s.setParameter(param("FMScaling"), 0.0f);
  // 5.0 is kept as 1.0, so FM1/2 now reads the curve's last entry, the same 8.354168 the ring
  // route gave at 1.0.
  EXPECT_NEAR(8.354168f, engine().fmAmount[1][0], 1e-5);
}

// Each case switches one route off in its flag mask block and sends 0.8, then switches it on and
// sends 0.8 again.
TEST_F(CallbackTest, MaskedRoutesGiveZeroAndStillKeepTheValue) {
  MyVsti& s = make();
  struct MaskCase {
    BlockId block;
    ParamId parameter;
    const float* cell;
  };
  const EngineSettings& e = engine();
  const MaskCase cases[] = {
      {block("MATRIX_DISABLED_FM_SETTINGS"), param("FM2/2"), &e.fmAmount[1][1]},
      {block("MATRIX_DISABLED_OSC_OUT_SETTINGS"), param("Out2->F1"), &e.oscToFilter1[1]},
      {block("MATRIX_DISABLED_OSC_OUT_SETTINGS"), param("Out6->Raw"), &e.oscToRaw[5]},
      {block("MATRIX_DISABLED_FLT_OUT_SETTINGS"), param("AM2->F2"), &e.amToFilter2[1]},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.parameter.index());
    // getBlock gives a base pointer; a block of another type fails the ASSERT instead of being
    // used.
    auto* mask = dynamic_cast<FlagMaskBlock*>(s.getEditPatch().getBlock(c.block));
    ASSERT_NE(nullptr, mask);
    mask->setParameterEnabled(c.parameter, false);
    s.setParameter(c.parameter, 0.8f);
    // A masked route gives the engine 0 while the patch still keeps 0.8, so switching the route
    // back on loses nothing.
    EXPECT_FLOAT_EQ(0.0f, *c.cell);
    EXPECT_FLOAT_EQ(0.8f, s.getParameter(c.parameter));
    mask->setParameterEnabled(c.parameter, true);
    // The value is sent again after re-enabling, so the check does not rely on the mask change
    // alone reaching the engine.
    s.setParameter(c.parameter, 0.8f);
    EXPECT_GT(*c.cell, 0.0f);
  }
}

TEST_F(CallbackTest, UserControlSetsItsTargetsUpToTheFirstEmptyRow) {
  MyVsti& s = make();
  auto* assign = dynamic_cast<UserAssignBlock*>(s.getEditPatch().getBlock(block("USER_CONTROLS_ASSIGNMENT")));
  ASSERT_NE(nullptr, assign);
  // param("UserSlider1") + control addresses the control, so control 1 is the slider after
  // UserSlider1.
  const int control = 1;
  // addAssignment returns the row it filled, so the two targets sit in rows 0 and 1, in that
  // order.
  ASSERT_EQ(0, assign->addAssignment(control, param("Cutoff1")));
  ASSERT_EQ(1, assign->addAssignment(control, param("VibratoDepth")));
  // Each row maps the control's 0..1 onto value0..value1: row 0 over 0..1, row 1 over 0.2..0.6.
  assign->setValue0(0, control, 0.0f);
  assign->setValue1(0, control, 1.0f);
  assign->setValue0(1, control, 0.2f);
  assign->setValue1(1, control, 0.6f);
  const float level = s.getParameter(param("MainLevel"));
  // Cleared so that the count below holds only the notifications this one control causes.
  editor().parameters.clear();

  s.setParameter(param("UserSlider1") + control, 0.5f);
  // Worked: 0.5 gives 0 + 0.5 × (1 − 0) = 0.5 for Cutoff1, and 0.2 + 0.5 × (0.6 − 0.2) = 0.4 for
  // VibratoDepth, which also reaches the engine.
  EXPECT_FLOAT_EQ(0.5f, s.getParameter(param("Cutoff1")));
  EXPECT_FLOAT_EQ(0.4f, s.getParameter(param("VibratoDepth")));
  EXPECT_FLOAT_EQ(0.4f, engine().vibratoDepth);
  // The main level, read before, stays as it was: the rows after the two filled ones set nothing.
  EXPECT_FLOAT_EQ(level, s.getParameter(param("MainLevel")));
  // Both targets and the control itself reach the editor.
  ASSERT_EQ(3u, editor().parameters.size());
  // Targets are told first, in row order, and the control itself last.
  EXPECT_EQ(param("Cutoff1").tag(), editor().parameters[0].first);
  EXPECT_EQ(param("VibratoDepth").tag(), editor().parameters[1].first);
  EXPECT_EQ((param("UserSlider1") + control).tag(), editor().parameters[2].first);
}

TEST_F(CallbackTest, OutOfRangeIndexesAreRefused) {
  MyVsti& s = make();
  editor().parameters.clear();
  // Index 300 is past the parameters: the editor is still told the index and value, but nothing is
  // kept, and both 300 and −1 read 0.
  s.setParameter(300, 0.7f);
  ASSERT_EQ(1u, editor().parameters.size());
  EXPECT_EQ(300, editor().parameters[0].first);
  EXPECT_FLOAT_EQ(0.7f, editor().parameters[0].second);
  EXPECT_FLOAT_EQ(0.0f, s.getParameter(300));
  EXPECT_FLOAT_EQ(0.0f, s.getParameter(-1));
  char text[64] = "untouched";
  // getParameterDisplay empties the text for a bad index, while getParameterName and
  // getParameterLabel leave it as it was.
  s.getParameterDisplay(300, text);
  EXPECT_STREQ("", text);
  std::strcpy(text, "untouched");
  s.getParameterName(-5, text);
  s.getParameterLabel(208, text);
  EXPECT_STREQ("untouched", text);
  // Index 208 also counts as out of range here, for labels, long names and bipolar queries alike.
  EXPECT_EQ(nullptr, s.getParameterLongName(ParamId::fromIndex(208)));
  EXPECT_STREQ("Freq.Coarse", s.getParameterLongName(param("Coarse1")));
}

TEST_F(CallbackTest, BipolarParameters) {
  MyVsti& s = make();
  int32_t flag = -1;
  // An invalid index returns false and leaves the flag untouched, hence the −1 sentinel.
  EXPECT_FALSE(s.isParameterBipolar(ParamId::fromIndex(208), &flag));
  EXPECT_EQ(-1, flag);
  for (ParamId p : {param("Coarse1"), param("Coarse6"), param("Fine1"), param("Fine6")}) {
    // Coarse and fine are bipolar: the call returns true and sets the flag to 1.
    EXPECT_TRUE(s.isParameterBipolar(p, &flag));
    EXPECT_EQ(1, flag) << p.index();
  }
  // The "Off" effects have no bipolar parameter.
  for (ParamId p :
       {param("Voices"), param("Lfo1"), param("FX1-Param1"), param("FX2-Param6"), param("UserSlider6")}) {
    // Valid parameters that are not bipolar still return true, with the flag set to 0.
    EXPECT_TRUE(s.isParameterBipolar(p, &flag));
    EXPECT_EQ(0, flag) << p.index();
  }
}

TEST_F(CallbackTest, StepsStopAtTheEnds) {
  MyVsti& s = make();
  // A step is 0.01: up from 0.995 would give 1.005, so the value stays, while down gives 0.985.
  s.setParameter(param("MainLevel"), 0.995f);
  s.stepParameterUp(param("MainLevel"));  // would pass 1.0
  EXPECT_FLOAT_EQ(0.995f, s.getParameter(param("MainLevel")));
  s.stepParameterDown(param("MainLevel"));
  EXPECT_FLOAT_EQ(0.985f, s.getParameter(param("MainLevel")));
  s.setParameter(param("MainLevel"), 0.005f);
  // Likewise 0.005 − 0.01 would fall below 0, so the value stays at 0.005.
  s.stepParameterDown(param("MainLevel"));
  EXPECT_FLOAT_EQ(0.005f, s.getParameter(param("MainLevel")));
}

TEST_F(CallbackTest, HostTempoRetimesTheSequencer) {
  MyVsti& s = make();
  // Without host time, speed 0.5 gives 44100 / 2 = 22050 samples per step.
  s.setParameter(param("Speed"), 0.5f);
  ASSERT_EQ(22050, engine().seqStepSamples);
  VstTimeInfo time{};
  // The host reports a valid tempo through the fixture's hook; processReplacing reads it, called
  // with null inputs and 64 frames.
  time.flags = vst::kVstTempoValid;
  test::hostTime() = &time;
  std::vector<float> left(64), right(64);
  float* outputs[2] = {left.data(), right.data()};
  struct TempoCase {
    double tempo;
    int32_t samples;
  };
  // At speed 0.5 a step is one beat: 60 bpm gives 44100 samples and 240 bpm gives 11025. Tempo 0
  // also gives 44100, the value the 60 bpm case left.
  const TempoCase cases[] = {{60.0, 44100}, {0.0, 44100}, {240.0, 11025}};
  for (const TempoCase& c : cases) {
    time.tempo = c.tempo;
    s.processReplacing(nullptr, outputs, 64);
    EXPECT_EQ(c.samples, engine().seqStepSamples) << c.tempo;
  }
  // Retiming changes only the engine's step length; the kept Speed value stays 0.5.
  EXPECT_FLOAT_EQ(0.5f, s.getParameter(param("Speed")));
  // Cleared because the hook points at a local that ends with this test.
  test::hostTime() = nullptr;
}

#if defined(__GLIBC__)
// A switch to parallel effects may come on the audio thread (a controller, a program change):
// a block size set while the effects ran in series has already made room for the buffers.
TEST_F(CallbackTest, ParallelEffectsAfterABlockSizeChangeTakeNoNewMemory) {
  MyVsti& s = make();
  // Serial first, so that the block size is set while the effects run in series.
  s.setParameter(param("FxSerialMode"), 1.0f);  // serial
  s.setBlockSize(8192);
  std::lock_guard<std::recursive_mutex> lock(s.engineLock());
  // uordblks is glibc's count of bytes in use; the same count after the switch shows the callback
  // left no new memory held.
  const std::size_t before = mallinfo2().uordblks;
  // The callback returns 0 and switches to parallel, as the last check confirms.
  EXPECT_EQ(0.0f, s.applyEffectSerial(0, 0.0f));
  EXPECT_EQ(before, mallinfo2().uordblks);
  EXPECT_FALSE(s.engine().settings().serialEffects);
}
#endif

}  // namespace
}  // namespace morvo
