// The parameter application alone, over an engine and a patch: its kept results and its
// default gain. The callbacks' formulas are tested through the synthesizer
// (ParameterCallbackTest).
#include "core/ParameterApplier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/Patch.h"

namespace morvo {
namespace {

struct NoTargets : ParameterApplier::Targets {
  void setParameter(ParamId, float) override {}
};

struct ApplierRig {
  Patch patch;
  Engine engine;
  NoTargets targets;
  ParameterApplier applier{engine, patch, targets};

  ApplierRig() {
    engine.bindPatch(patch);
    engine.initTables();
    engine.setSampleRate(44100.0f);
  }
  ~ApplierRig() { engine.freeTables(); }
};

TEST(ParameterApplier, KeptResultsAreUsedOnlyWhileTheEngineStillHoldsThem) {
  // A program change applies the same values again and gets the kept ratios and tables; but
  // whatever else wrote the engine's value since (a reset, a test, another path) must not
  // make a repeated value leave the engine wrong.
  struct Case {
    const char* what;
    ParamId parameter;
    float value;
    std::function<float*(EngineSettings&)> cell;
  };
  const Case cases[] = {
      {"fine ratio", param("Fine3"), 0.7f, [](EngineSettings& e) { return &e.fineRatio[2]; }},
      {"random pitch up", param("RndPitchDepth2"), 0.4f,
       [](EngineSettings& e) { return &e.randomPitchUp[1]; }},
      {"random pitch down", param("RndPitchDepth2"), 0.4f,
       [](EngineSettings& e) { return &e.randomPitchDown[1]; }},
      {"bend table start", param("PitchBendRange"), 0.07f, [](EngineSettings& e) { return &e.bendTable[0]; }},
      {"bend table end", param("PitchBendRange"), 0.07f,
       [](EngineSettings& e) { return &e.bendTable[kBendTableSize - 1]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rig = std::make_unique<ApplierRig>();
    float* cell = c.cell(rig->engine.settings());
    rig->applier.apply(c.parameter, c.value);
    const float built = *cell;
    ASSERT_NE(0.0f, built);
    rig->applier.apply(c.parameter, c.value);  // the kept result
    EXPECT_EQ(built, *cell);
    *cell = 0.0f;
    rig->applier.apply(c.parameter, c.value);  // the engine lost it: built again
    EXPECT_EQ(built, *cell);
    rig->applier.apply(c.parameter, 0.5f * c.value);  // another value: another result
    EXPECT_NE(built, *cell);
  }
}

TEST(ParameterApplier, TheDefaultGainScalesTheMainLevelAndSilencesItAtZero) {
  auto rig = std::make_unique<ApplierRig>();
  rig->applier.setDefaultGain(0.5f);
  rig->applier.apply(param("MainLevel"), 0.5f);
  EXPECT_FLOAT_EQ(1.0f, rig->engine.settings().masterGain);
  rig->applier.setDefaultGain(0.0f);  // a program switch
  rig->applier.apply(param("MainLevel"), 0.5f);
  EXPECT_EQ(0.0f, rig->engine.settings().masterGain);
}

}  // namespace
}  // namespace morvo
