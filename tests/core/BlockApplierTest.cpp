// The block application alone, over an engine and a patch: what its kept note table does. The
// callbacks themselves are tested through the synthesizer (BlockCallbackTest).
#include "core/BlockApplier.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "patch/BlockTable.h"
#include "patch/Patch.h"
#include "patch/blocks/TuningScaleBlock.h"
#include "platform/os/RegistryConfig.h"

namespace morvo {
namespace {

struct RecordingOwner : BlockApplier::Owner {
  void notifyBlockChanged(BlockId block) override { announced.push_back(block); }
  void prepareBankWaves() override {}
  std::vector<BlockId> announced;
};

struct BlockRig {
  std::recursive_mutex lock;
  Patch patch;
  Engine engine;
  RegistryConfig registry;
  std::shared_ptr<WaveLibrary> noLibrary;
  TuningScaleBlock globalTuning{"Global Tuning Scale", "Global Tuning"};
  int32_t useGlobalTuning = 0;
  RecordingOwner owner;
  BlockApplier applier{lock, engine, patch,
                       BlockApplier::Sources{registry, noLibrary, globalTuning, useGlobalTuning}, owner};

  BlockRig() {
    engine.bindPatch(patch);
    engine.initTables();
    engine.setSampleRate(44100.0f);
  }
  ~BlockRig() { engine.freeTables(); }
};

std::vector<float> frequenciesOf(const TuningScaleBlock& scale) {
  std::vector<float> f(128);
  buildNoteFrequencies(scale.getCents(), scale.getBaseFrequency(), f.data());
  return f;
}

TEST(BlockApplier, TheNoteTableFollowsEveryChangeOfTheScaleInForce) {
  // Every program change announces the scale; the table is built again only when it would
  // differ, and never left as something else wrote it.
  auto rig = std::make_unique<BlockRig>();
  const BlockId tuning = block("MICROTUNING_SCALE");
  auto* scale = dynamic_cast<TuningScaleBlock*>(rig->patch.getBlock(tuning));
  ASSERT_NE(nullptr, scale);
  const auto& notes = rig->engine.settings().noteFrequencies;
  const auto table = [&] { return std::vector<float>(notes.begin(), notes.end()); };

  scale->getCents()[60] += 30.0f;
  rig->applier.apply(tuning);
  EXPECT_EQ(frequenciesOf(*scale), table());

  rig->engine.settings().noteFrequencies[60] = 1.0f;  // lost, the scale as it was
  rig->applier.apply(tuning);
  EXPECT_EQ(frequenciesOf(*scale), table());

  scale->setBaseFrequency(432.0f);  // the same cents on another base
  rig->applier.apply(tuning);
  EXPECT_EQ(frequenciesOf(*scale), table());

  rig->useGlobalTuning = 1;  // the global scale in force: the patch's changes do not count
  rig->applier.apply(tuning);
  EXPECT_EQ(frequenciesOf(rig->globalTuning), table());
  scale->getCents()[61] += 10.0f;
  rig->applier.apply(tuning);
  EXPECT_EQ(frequenciesOf(rig->globalTuning), table());
  EXPECT_TRUE(rig->owner.announced.empty());
}

}  // namespace
}  // namespace morvo
