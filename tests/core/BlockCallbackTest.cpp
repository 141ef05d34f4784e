// Block-change callbacks through MyVsti::notifyBlockChanged: what each re-renders or rebuilds.
#include <algorithm>
#include <vector>

#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "tests/core/CallbackTestFixture.h"

namespace morvo {
namespace {

using test::CallbackTest;

// Looks a block up in the synthesizer's edit patch and casts it to the type the test expects; a
// failed lookup or cast is reported with the block's number so the failing entry can be told apart
// in loops.
template <class T>
T& blockOf(MyVsti& s, BlockId id) {
  auto* b = dynamic_cast<T*>(s.getEditPatch().getBlock(id));
  EXPECT_NE(nullptr, b) << id.number();
  return *b;
}

// Checks every block entry: those whose change callback is RenderCurveTable must have a table
// equal to rendering their curve at kCurveTableSize, and every other block must have none.
TEST_F(CallbackTest, EveryScalingCurveHasItsRenderedTableAndFollowsEdits) {
  MyVsti& s = make();
  int curves = 0;
  for (BlockId b : allBlocks()) {
    if (blockEntry(b).changeCallback != BlockCallback::RenderCurveTable) {
      EXPECT_EQ(nullptr, engine().curveTable(b)) << b.number();
      continue;
    }
    ++curves;
    const float* table = engine().curveTable(b);
    ASSERT_NE(nullptr, table) << b.number();
    std::vector<float> expected(kCurveTableSize);
    blockOf<BreakpointCurve>(s, b).render(expected.data(), kCurveTableSize);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), table)) << b.number();
  }
  // Pins how many blocks use the curve callback, so adding or removing a curve block shows up
  // here.
  EXPECT_EQ(153, curves);

  const BlockId ks = block("OSC1_KS");
  auto& curve = blockOf<BreakpointCurve>(s, ks);
  const float* before = engine().curveTable(ks);
  curve.setStartLevel(0, 0.0f);
  // Clears earlier notifications so the editor's list holds only what this one change announces.
  editor().blocks.clear();
  s.notifyBlockChanged(ks);
  EXPECT_EQ(before, engine().curveTable(ks));  // rendered into the same memory
  EXPECT_FLOAT_EQ(0.0f, engine().curveTable(ks)[0]);
  EXPECT_EQ(std::vector<BlockId>{ks}, editor().blocks);
}

// OSC3_WAVESHAPE drives waveshaper slot 2, oscillators being counted from zero; its table exists
// exactly while the curve's enabled flag is set, and is rebuilt on each notification.
TEST_F(CallbackTest, WaveshaperTableComesAndGoesWithItsFlag) {
  MyVsti& s = make();
  const BlockId waveshaper = block("OSC3_WAVESHAPE");
  auto& curve = blockOf<BreakpointCurve>(s, waveshaper);
  curve.setEnabled(1);
  curve.setStartLevel(0, -1.0f);
  s.notifyBlockChanged(waveshaper);
  ASSERT_NE(nullptr, engine().waveshaperTable(2));
  std::vector<float> expected(kWaveshaperTableSize);
  curve.render(expected.data(), kWaveshaperTableSize);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), engine().waveshaperTable(2)));
  curve.setEnabled(0);
  s.notifyBlockChanged(waveshaper);
  EXPECT_EQ(nullptr, engine().waveshaperTable(2));
  curve.setEnabled(1);
  s.notifyBlockChanged(waveshaper);
  EXPECT_NE(nullptr, engine().waveshaperTable(2));
}

TEST_F(CallbackTest, OscillatorWaveNames) {
  MyVsti& s = make();
  auto& shape = blockOf<ShapeIdBlock>(s, block("OSC1_SHAPE_ID"));
  // Gives the first additive spectrum a harmonic, which is why only the User1 cases below expect
  // zones, while the other user names keep their names but build none.
  blockOf<AdditiveBlock>(s, block("ADDITIVE_SETTINGS1")).setAmplitude(0, 1.0f);
  struct NameCase {
    const char* name;
    const char* after;
    bool zones;
    bool message;
  };
  // Each case gives the name written, the name the block holds after the notification, whether
  // oscillator 1 then has zones, and whether one message box appeared.
  const NameCase cases[] = {
      {"User-Defined\\User1", "User-Defined\\User1", true, false},
      {"*****************", "Off", false, false},
      {"User-Defined\\User1", "User-Defined\\User1", true, false},
      {"Off", "Off", false, false},
      {"User-Defined\\User7", "User-Defined\\User7", false, false},
      {"User-Defined\\User12", "User-Defined\\User12", false, false},
      {"No Such Wave", "No Such Wave", false, true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so the message count covers only this notification.
    boxes.clear();
    shape.setString(c.name);
    s.notifyBlockChanged(block("OSC1_SHAPE_ID"));
    EXPECT_STREQ(c.after, shape.getString());
    EXPECT_EQ(c.zones, s.engine().oscillatorWave(0).zoneCount > 0);
    // A missing wave is reported once, though it is looked for before the lock is taken.
    EXPECT_EQ(c.message ? 1u : 0u, boxes.entries().size());
  }
}

TEST_F(CallbackTest, ChangedSpectrumRebuildsOnlyTheOscillatorsPlayingIt) {
  MyVsti& s = make();
  // Oscillators 1 and 3 share User2, 2 plays User3 and 5 plays User22, so a change to the second
  // spectrum should touch only oscillators 1 and 3.
  const char* names[6] = {"User-Defined\\User2",  "User-Defined\\User3",
                          "User-Defined\\User2",  "Off",
                          "User-Defined\\User22", "Off"};
  for (int i = 0; i < 6; ++i) {
    // Adding i to the first shape block relies on the six oscillator shape blocks having
    // consecutive numbers.
    blockOf<ShapeIdBlock>(s, block("OSC1_SHAPE_ID") + i).setString(names[i]);
    s.notifyBlockChanged(block("OSC1_SHAPE_ID") + i);
  }
  const int32_t zonesOfOsc2 = s.engine().oscillatorWave(1).zoneCount;
  auto& spectrum = blockOf<AdditiveBlock>(s, block("ADDITIVE_SETTINGS2"));
  // Zeroes all 64 harmonics before setting the first, so the rebuilt wave differs from the one
  // loaded above.
  for (int h = 0; h < 64; ++h) spectrum.setAmplitude(h, 0.0f);
  spectrum.setAmplitude(0, 1.0f);
  editor().blocks.clear();
  s.notifyBlockChanged(block("ADDITIVE_SETTINGS2"));
  std::vector<BlockId> announced = editor().blocks;
  // Sorted so the check does not depend on the order of announcements; the expected list is
  // written in ascending block order.
  std::sort(announced.begin(), announced.end());
  EXPECT_EQ(
      (std::vector<BlockId>{block("OSC1_SHAPE_ID"), block("OSC3_SHAPE_ID"), block("ADDITIVE_SETTINGS2")}),
      announced);
  // A wave built directly from the spectrum is the reference; only the first zone's samples are
  // compared.
  Multisample rebuilt;
  spectrum.buildMultisample(rebuilt);
  ASSERT_GT(rebuilt.zoneCount, 0);
  for (int osc : {0, 2}) {
    const Multisample& wave = s.engine().oscillatorWave(osc);
    ASSERT_EQ(rebuilt.zoneCount, wave.zoneCount);
    const SampleZone& a = rebuilt.zones()[0];
    const SampleZone& b = wave.zones()[0];
    ASSERT_EQ(a.frames, b.frames);
    EXPECT_TRUE(std::equal(a.data.get(), a.data.get() + a.frames, b.data.get())) << osc;
  }
  // Oscillator 2, playing another spectrum, keeps the zones it had.
  EXPECT_EQ(zonesOfOsc2, s.engine().oscillatorWave(1).zoneCount);
}

TEST_F(CallbackTest, EffectTypeChangeRestoresTheStoredSettings) {
  MyVsti& s = make();
  const float params[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  // Adding i to FX2-Param1 relies on the six effect parameters having consecutive rows.
  for (int i = 0; i < 6; ++i) s.setParameter(param("FX2-Param1") + i, params[i]);
  s.setParameter(param("FX2-DryWetMix"), 0.35f);
  s.setParameter(param("FX2-TempoSync"), 0.0f);  // free running
  blockOf<IntBlock>(s, block("FX2_TYPE")).setValue(1);
  s.notifyBlockChanged(block("FX2_TYPE"));
  // FX2 is effect slot 1; after the type change the new effect must pick up the stored parameters,
  // mix and sync.
  Effect* fx = s.engine().effect(1);
  ASSERT_NE(nullptr, fx);
  EXPECT_EQ(1, fx->typeId());
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(params[i], fx->parameter(i)) << i;
  EXPECT_FLOAT_EQ(0.35f, fx->wetMix);
  EXPECT_FALSE(fx->isTempoSynced());

  s.setParameter(param("FX2-TempoSync"), 1.0f);
  // An unknown type yields the Off effect (type 0), which still takes the stored wet mix and
  // tempo-sync setting.
  blockOf<IntBlock>(s, block("FX2_TYPE")).setValue(7);  // names no effect type
  s.notifyBlockChanged(block("FX2_TYPE"));
  ASSERT_NE(nullptr, s.engine().effect(1));
  EXPECT_EQ(0, s.engine().effect(1)->typeId());
  EXPECT_TRUE(s.engine().effect(1)->isTempoSynced());
  EXPECT_FLOAT_EQ(0.35f, s.engine().effect(1)->wetMix);

  // Announced again (every program change does), the Off effect standing in is set up in place.
  const Effect* off = s.engine().effect(1);
  s.notifyBlockChanged(block("FX2_TYPE"));
  EXPECT_EQ(off, s.engine().effect(1));
}

TEST_F(CallbackTest, GlobalTuningOverridesThePatchScale) {
  MyVsti& s = make();
  auto& scale = blockOf<TuningScaleBlock>(s, block("MICROTUNING_SCALE"));
  scale.getCents()[69] += 50.0f;  // a quarter tone up on A
  std::vector<float> patchFrequencies(128), globalFrequencies(128);
  buildNoteFrequencies(scale.getCents(), scale.getBaseFrequency(), patchFrequencies.data());
  buildNoteFrequencies(s.getGlobalTuning().getCents(), s.getGlobalTuning().getBaseFrequency(),
                       globalFrequencies.data());
  // Asserted first so the later checks can tell which of the two tables is in force.
  ASSERT_NE(patchFrequencies[69], globalFrequencies[69]);

  s.notifyBlockChanged(block("MICROTUNING_SCALE"));
  EXPECT_FLOAT_EQ(patchFrequencies[69], engine().noteFrequencies[69]);
  s.setUseGlobalTuning(1);
  s.notifyBlockChanged(block("MICROTUNING_SCALE"));
  EXPECT_FLOAT_EQ(globalFrequencies[69], engine().noteFrequencies[69]);
  s.setUseGlobalTuning(0);
  s.notifyBlockChanged(block("MICROTUNING_SCALE"));
  EXPECT_FLOAT_EQ(patchFrequencies[69], engine().noteFrequencies[69]);
}

TEST_F(CallbackTest, CopyingAnOscillatorCopiesItsBlocksAndParametersButNotItsRoutes) {
  MyVsti& s = make();
  blockOf<AdditiveBlock>(s, block("ADDITIVE_SETTINGS1")).setAmplitude(0, 1.0f);
  blockOf<ShapeIdBlock>(s, block("OSC1_SHAPE_ID")).setString("User-Defined\\User1");
  blockOf<BreakpointCurve>(s, block("OSC1_KS")).setStartLevel(0, 0.25f);
  s.setParameter(param("Coarse1"), 0.7f);
  s.setParameter(param("GlideTime1"), 0.3f);
  s.setParameter(param("FM1/1"), 0.4f);
  s.setParameter(param("Out1->F1"), 0.9f);
  // Read before the copy: the routes of oscillator 4 must keep these values afterwards.
  const float fm14 = s.getParameter(param("FM1/4")), out4 = s.getParameter(param("Out4->F1"));
  editor().blocks.clear();

  s.copyOscillator(0, 3);
  EXPECT_STREQ("User-Defined\\User1", blockOf<ShapeIdBlock>(s, block("OSC4_SHAPE_ID")).getString());
  EXPECT_GT(s.engine().oscillatorWave(3).zoneCount, 0);
  EXPECT_FLOAT_EQ(0.25f, engine().curveTable(block("OSC4_KS"))[0]);
  EXPECT_FLOAT_EQ(0.7f, s.getParameter(param("Coarse4")));
  // The engine's coarse index follows the copied Coarse value, not just the stored parameter.
  EXPECT_EQ(engine().coarseIndex[0], engine().coarseIndex[3]);
  EXPECT_FLOAT_EQ(0.3f, s.getParameter(param("GlideTime4")));
  EXPECT_FLOAT_EQ(fm14, s.getParameter(param("FM1/4")));
  EXPECT_FLOAT_EQ(out4, s.getParameter(param("Out4->F1")));
  // Pins how many block notifications one oscillator copy sends to the editor.
  EXPECT_EQ(26u, editor().blocks.size());

  s.setParameter(param("Cutoff1"), 0.8f);
  // The filter copy is checked only through its cutoff parameter.
  s.copyFilter(0, 1);
  EXPECT_FLOAT_EQ(0.8f, s.getParameter(param("Cutoff2")));
}

TEST_F(CallbackTest, BlocksOutsideThePatchAreIgnored) {
  MyVsti& s = make();
  editor().blocks.clear();
  // Both numbers just outside the valid range, -1 and kNumBlocks, must be ignored without reaching
  // the editor.
  s.notifyBlockChanged(BlockId::fromNumber(-1));
  s.notifyBlockChanged(BlockId::fromNumber(kNumBlocks));
  EXPECT_TRUE(editor().blocks.empty());
}

}  // namespace
}  // namespace morvo
