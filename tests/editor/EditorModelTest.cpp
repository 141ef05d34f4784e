// The editor model: the views against a fake of it (they name blocks by id, show copies and
// change blocks only through it, which announces each edit once), and the model over the
// synthesizer (bind messages back to ids, copies equal to the blocks, edits on copies that come
// back under the lock only while the block has not moved).
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/MyVsti.h"
#include "editor/BitmapParamDisplayer.h"
#include "editor/Buttons.h"
#include "editor/MenuButton.h"
#include "editor/SynthEditorModel.h"
#include "editor/TextDisplayers.h"
#include "patch/BlockTable.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/ValueBlocks.h"
#include "tests/editor/FakeEditorModel.h"
#include "tests/editor/ViewFixtures.h"

namespace morvo {
namespace {

using test::FakeEditor;
using test::SkinFixture;

constexpr BlockId kShape = block("OSC1_SHAPE_ID");
constexpr BlockId kFx = block("FX1_TYPE");
constexpr BlockId kComment = block("PATCH_COMMENT1");
constexpr BlockId kRingSources = block("AM1_SETTINGS");

SkinFixture fakeSkin() {
  SkinFixture skin = test::viewSkin("fake_model", 150, 64);
  skin.ini("Fx: @=Label, x=4, y=4")
      .ini("Wave: @=Label, x=4, y=16")
      .ini("Comment: @=Label, x=4, y=28")
      .ini("Source: @=Label, x=4, y=40")
      .layout("EffectTypeMenu Fx(FX1_TYPE)")
      .layout("OscShapeMenu Wave(OSC1_SHAPE_ID)")
      .layout("UserCommentDisplayer Comment(PATCH_COMMENT1)")
      .layout("MatrixRingModDisplayer Source(" + std::to_string(kTagFirstRingSource1 + 1) +
              ") params(AM1_SETTINGS)");
  return skin;
}

void click(FakeEditor& f, CView* view, int buttons) {
  ASSERT_NE(view, nullptr);
  const CRect r = view->getViewSize();
  test::PointerScript(*f.frame()).click(CPoint(r.left + 10, r.top + 4), buttons);
}

TEST(ViewsOnAFakeModel, ShowCopiesOfTheirBlocksAndEditThemOnlyThroughTheModel) {
  FakeEditor f(fakeSkin());
  ASSERT_TRUE(f.opened);
  test::FakeEditorModel& m = *f.model;
  auto* wave = f.first<OscShapeMenu>(kShape.tag());
  auto* fx = f.first<EffectTypeMenu>(kFx.tag());
  auto* comment = f.first<UserCommentDisplayer>(kComment.tag());
  auto* source = f.first<MatrixRingModDisplayer>(kTagFirstRingSource1 + 1);
  ASSERT_TRUE(wave && fx && comment && source);

  // The menus list what the model gives: its waves sorted, its effect types in their order.
  EXPECT_EQ(wave->getItems().text(1), "Bell");
  ASSERT_EQ(fx->getItems().size(), 3);
  EXPECT_EQ(fx->getItems().text(2), "Chorus");

  // What the patch holds shows after a data-changed message, read as copies.
  dynamic_cast<ShapeIdBlock&>(*m.patch.getBlock(kShape)).setString("Single Cycle\\Sine");
  dynamic_cast<IntBlock&>(*m.patch.getBlock(kFx)).setValue(7);
  dynamic_cast<StringBlock&>(*m.patch.getBlock(kComment)).setString("warm");
  const int reads = m.reads;
  for (BlockId b : {kShape, kFx, kComment}) f.editor()->blockChanged(b);
  EXPECT_EQ(wave->getLabel(), "Sine");
  EXPECT_EQ(fx->getLabel(), "Chorus");
  EXPECT_EQ(comment->getLabel(), "warm");
  EXPECT_GE(m.reads, reads + 3);
  // Nothing was written, nothing announced.
  EXPECT_EQ(m.changes, 0);
  EXPECT_TRUE(m.announced.empty());

  // A choice is one change of the block and one announcement of it.
  {
    test::MenuAnswer answer(2);  // "Bell" after "Off"
    click(f, wave, kLButton);
  }
  EXPECT_STREQ(dynamic_cast<ShapeIdBlock&>(*m.patch.getBlock(kShape)).getString(), "Bell");
  EXPECT_EQ(m.announcementsOf(kShape), 1);
  {
    test::MenuAnswer answer(2);  // "Delay"
    click(f, fx, kLButton);
  }
  EXPECT_EQ(dynamic_cast<IntBlock&>(*m.patch.getBlock(kFx)).value(), 3);
  EXPECT_EQ(m.announcementsOf(kFx), 1);

  // The source mark reads the sources' copy; a click adds the source and announces the block.
  EXPECT_FALSE(source->isMarked());
  click(f, source, kLButton);
  EXPECT_TRUE(source->isMarked());
  EXPECT_EQ(m.announcementsOf(kRingSources), 1);
  EXPECT_EQ(m.announced.size(), 3u);
}

TEST(ViewsOnAFakeModel, ABindMessageOfAnotherModelBindsNothing) {
  FakeEditor f(fakeSkin());
  ASSERT_TRUE(f.opened);
  auto* wave = f.first<OscShapeMenu>(kShape.tag());
  ASSERT_NE(wave, nullptr);
  test::FakeEditorModel other;
  // The other model's message names its own patch's block: this editor's model knows no such
  // block, so the view keeps the one it has.
  sendControlMessage(wave, other.bindMessage(kFx));
  dynamic_cast<ShapeIdBlock&>(*f.model->patch.getBlock(kShape)).setString("Bell");
  f.editor()->blockChanged(kShape);
  EXPECT_EQ(wave->getLabel(), "Bell");
  EXPECT_EQ(f.model->blockOfBindMessage(other.bindMessage(kFx)), BlockId());
  EXPECT_EQ(f.model->blockOfBindMessage(f.model->bindMessage(kFx)), kFx);
}

// ---- The model over the synthesizer

intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

struct SynthModel : ::testing::Test {
  void SetUp() override {
    std::filesystem::remove_all(RegistryConfig::settingsFolder());
    synth = std::make_unique<MyVsti>(quietHost);
    model = std::make_unique<SynthEditorModel>(*synth);
  }
  RecordingMessageBox boxes;
  ScopedMessageBoxBackend scope{boxes};
  std::unique_ptr<MyVsti> synth;
  std::unique_ptr<SynthEditorModel> model;
};

TEST_F(SynthModel, BindMessagesNameTheirBlocksAndNothingElse) {
  for (BlockId b : allBlocks()) {
    const ControlMessage bind = model->bindMessage(b);
    EXPECT_EQ(bind.code, kMsgBindBlock);
    EXPECT_EQ(model->blockOfBindMessage(bind), b) << blockEntry(b).key;
  }
  ControlMessage bind = model->bindMessage(kFx);
  // Another synthesizer's message, a block of another patch, a message of another code.
  MyVsti other(quietHost);
  EXPECT_FALSE(model->blockOfBindMessage(SynthEditorModel(other).bindMessage(kFx)).valid());
  Patch patch;
  EXPECT_FALSE(model->blockOfBindMessage({kMsgBindBlock, bind.first, intptr_t(patch.getBlock(kFx))}).valid());
  EXPECT_FALSE(model->blockOfBindMessage({kMsgDataChanged, bind.first, bind.second}).valid());
}

TEST_F(SynthModel, CopiesHoldWhatTheBlocksHold) {
  Patch& live = synth->getEditPatch();
  // A disabled wave keeps its whole name, which its stored form cuts by one character.
  auto& shape = dynamic_cast<ShapeIdBlock&>(*live.getBlock(kShape));
  const std::string longName(ShapeIdBlock::kCapacity, 'w');
  shape.setString(longName.c_str());
  shape.setDisabled(true);
  dynamic_cast<BreakpointCurve&>(*live.getBlock(block("OSC1_KS"))).insertPoint(0.3f, 0.7f);
  dynamic_cast<StringBlock&>(*live.getBlock(kComment)).setString("copied");
  for (BlockId b : allBlocks()) {
    const PatchBlock* copy = model->readBlock(b);
    ASSERT_NE(copy, nullptr) << blockEntry(b).key;
    ASSERT_NE(copy, live.getBlock(b));
    std::vector<uint8_t> a(std::size_t(live.getBlock(b)->getMaxSize(kFormatVersion)) + 8);
    std::vector<uint8_t> c(a.size());
    ChunkWriter wa(a.data(), a.size()), wc(c.data(), c.size());
    live.getBlock(b)->save(wa);
    copy->save(wc);
    EXPECT_EQ(wa.offset(), wc.offset()) << blockEntry(b).key;
    EXPECT_EQ(a, c) << blockEntry(b).key;
  }
  const auto* copied = model->read<ShapeIdBlock>(kShape);
  EXPECT_EQ(copied->getString(), longName);
  EXPECT_TRUE(copied->isDisabled());
  // The copy stays the copy: a later change of the block shows only in the next read.
  shape.setString("Off");
  EXPECT_EQ(copied->getString(), longName);
  EXPECT_STREQ(model->read<ShapeIdBlock>(kShape)->getString(), "Off");
}

// Whether another thread could take the engine lock now.
bool lockIsFree(MyVsti& synth) {
  return std::async(std::launch::async,
                    [&] {
                      const bool got = synth.engineLock().try_lock();
                      if (got) synth.engineLock().unlock();
                      return got;
                    })
      .get();
}

StringBlock& liveComment(MyVsti& synth) {
  return dynamic_cast<StringBlock&>(*synth.getEditPatch().getBlock(kComment));
}

TEST_F(SynthModel, AnEditRunsOnACopyWithTheLockFreeAndComesBackAfterwards) {
  IntBlock& live = dynamic_cast<IntBlock&>(*synth->getEditPatch().getBlock(kFx));
  live.setValue(0);
  bool lockFree = false, onACopy = false;
  EXPECT_TRUE(model->change<IntBlock>(kFx, [&](IntBlock& type) {
    lockFree = lockIsFree(*synth);
    onACopy = &type != &live;
    type.setValue(3);
    onACopy = onACopy && live.value() == 0;
  }));
  EXPECT_TRUE(lockFree);
  EXPECT_TRUE(onACopy);
  EXPECT_EQ(live.value(), 3);
  int ran = 0;
  EXPECT_FALSE(model->change<StringBlock>(kFx, [&](StringBlock&) { ++ran; }));
  EXPECT_FALSE(model->change<IntBlock>(BlockId(), [&](IntBlock&) { ++ran; }));
  EXPECT_FALSE((model->change<IntBlock, IntBlock>(kFx, kFx, [&](IntBlock&, IntBlock&) { ++ran; })));
  // An edit inside another is refused; the outer one comes back.
  EXPECT_TRUE(model->change<StringBlock>(kComment, [&](StringBlock& text) {
    EXPECT_FALSE(model->change<IntBlock>(kFx, [&](IntBlock&) { ++ran; }));
    text.setString("outer");
  }));
  EXPECT_EQ(ran, 0);
  EXPECT_STREQ(liveComment(*synth).getString(), "outer");
}

// A block that moves between the copy and its return (what another thread does while the edit
// runs, done here on the edit's own thread): the stale copy is not handed back, the edit runs
// again on what the block holds now.
TEST_F(SynthModel, AnEditOfABlockThatMovedMeanwhileRunsAgainOnTheNewBlock) {
  synth->setProgram(0);
  dynamic_cast<StringBlock&>(*synth->getBank().getProgram(1)->getBlock(kComment)).setString("program 1");
  std::vector<uint8_t> chunk;
  {
    MyVsti other(quietHost);
    liveComment(other).setString("chunk");
    void* data = nullptr;
    const int32_t size = other.getChunk(&data, true);
    ASSERT_GT(size, 0);
    chunk.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  }
  struct Case {
    const char* what;
    std::function<void()> move;
    std::string moved;  // what the block holds afterwards
  };
  const Case cases[] = {
      {"a program change", [&] { synth->setProgram(1); }, "program 1"},
      {"a chunk", [&] { synth->setChunk(chunk.data(), int32_t(chunk.size()), true); }, "chunk"},
      {"a file loaded into the block",
       [&] {
         std::lock_guard<std::recursive_mutex> lock(synth->engineLock());
         liveComment(*synth).setString("loaded");
       },
       "loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    synth->setProgram(0);
    liveComment(*synth).setString("first");
    std::vector<std::string> seen;
    EXPECT_TRUE(model->change<StringBlock>(kComment, [&](StringBlock& text) {
      seen.emplace_back(text.getString());
      if (seen.size() == 1) c.move();
      text.setString((std::string(text.getString()) + "!").c_str());
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"first", c.moved}));
    EXPECT_EQ(liveComment(*synth).getString(), c.moved + "!");
  }
  // A block that moves at every return is given up on, and keeps what moved it.
  int runs = 0;
  EXPECT_FALSE(model->change<StringBlock>(kComment, [&](StringBlock& text) {
    ++runs;
    {
      std::lock_guard<std::recursive_mutex> lock(synth->engineLock());
      liveComment(*synth).setString(("moved " + std::to_string(runs)).c_str());
    }
    text.setString("edit");
  }));
  EXPECT_GT(runs, 1);
  EXPECT_EQ(std::string(liveComment(*synth).getString()), "moved " + std::to_string(runs));
}

TEST_F(SynthModel, TwoBlocksOfOneEditComeBackTogether) {
  auto& fx1 = dynamic_cast<IntBlock&>(*synth->getEditPatch().getBlock(block("FX1_TYPE")));
  auto& fx2 = dynamic_cast<IntBlock&>(*synth->getEditPatch().getBlock(block("FX2_TYPE")));
  fx1.setValue(3);
  fx2.setValue(7);
  int runs = 0;
  const bool swapped =
      model->change<IntBlock, IntBlock>(block("FX1_TYPE"), block("FX2_TYPE"), [&](IntBlock& a, IntBlock& b) {
        // The second block moves during the first run: neither copy comes back from it.
        if (++runs == 1) {
          std::lock_guard<std::recursive_mutex> lock(synth->engineLock());
          fx2.setValue(5);
        }
        const int32_t first = a.value();
        a.setValue(b.value());
        b.setValue(first);
      });
  EXPECT_TRUE(swapped);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(fx1.value(), 5);
  EXPECT_EQ(fx2.value(), 3);
}

}  // namespace
}  // namespace morvo
