#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "patch/BlockTable.h"
#include "patch/Patch.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/StringBlock.h"

namespace morvo {
namespace {

MidiEvent noteOnAt(int32_t frame, uint8_t note) {
  MidiEvent e;
  e.deltaFrames = frame;
  e.data[0] = 0x90;
  e.data[1] = note;
  e.data[2] = 100;
  return e;
}

// The events handed over for one block, as one list.
void queue(Engine& engine, const std::vector<MidiEvent>& events) {
  engine.queueEvents(events.data(), static_cast<int32_t>(events.size()));
}

// Records the frame of the block each event arrived at.
struct RecordingSink : MidiEventSink {
  explicit RecordingSink(const Engine& engine) : engine_(engine) {}
  void handleMidiEvent(const MidiEvent& event) override {
    seen.emplace_back(static_cast<int>(event.data[1]), engine_.blockFrame());
  }
  const Engine& engine_;
  std::vector<std::pair<int, int32_t>> seen;  // note, frame
};

struct EngineRig {
  Patch patch;
  Engine engine;
  std::vector<float> left, right;
  float* outputs[2] = {};

  explicit EngineRig(int32_t frames = 64) : left(static_cast<std::size_t>(frames)), right(left) {
    engine.bindPatch(patch);
    engine.initTables();
    engine.setSampleRate(44100.0f);
    Engine::ParallelBuffers room;
    for (auto& b : room) b.reserve(static_cast<std::size_t>(frames));
    engine.setBlockSize(frames, room);
    engine.clearDcRemover();
    outputs[0] = left.data();
    outputs[1] = right.data();
  }
  ~EngineRig() { engine.freeTables(); }
  void render(MidiEventSink& sink) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    engine.render(outputs, static_cast<int32_t>(left.size()), sink);
  }
};

TEST(Engine, HandsEachEventOverAtItsFrameAndKeepsLaterOnesForTheirBlock) {
  auto rig = std::make_unique<EngineRig>(64);
  RecordingSink sink(rig->engine);
  {
    // Two lists for one block both play, merged by frame, the earlier list first on a tie.
    // The lists are their owners' again once handed over.
    std::vector<MidiEvent> first = {noteOnAt(0, 60), noteOnAt(10, 61), noteOnAt(64, 63), noteOnAt(100, 64)};
    std::vector<MidiEvent> second = {noteOnAt(5, 65), noteOnAt(10, 62)};
    queue(rig->engine, first);
    queue(rig->engine, second);
    rig->render(sink);
    for (auto& e : first) e = noteOnAt(0, 1);
    for (auto& e : second) e = noteOnAt(0, 1);
  }
  const std::vector<std::pair<int, int32_t>> played = {{60, 0}, {65, 5}, {61, 10}, {62, 10}};
  EXPECT_EQ(played, sink.seen);

  // Later frames play in the next block, before a new event of the same frame.
  std::vector<MidiEvent> fresh = {noteOnAt(36, 70)};
  sink.seen.clear();
  queue(rig->engine, fresh);
  rig->render(sink);
  const std::vector<std::pair<int, int32_t>> next = {{63, 0}, {64, 36}, {70, 36}};
  EXPECT_EQ(next, sink.seen);

  // Nothing queued and nothing kept: a quiet block.
  sink.seen.clear();
  rig->render(sink);
  EXPECT_TRUE(sink.seen.empty());
}

TEST(Engine, DroppedEventsNeverPlay) {
  auto rig = std::make_unique<EngineRig>(64);
  RecordingSink sink(rig->engine);
  std::vector<MidiEvent> late = {noteOnAt(80, 60)};
  queue(rig->engine, late);
  rig->render(sink);  // keeps the late note for the next block
  std::vector<MidiEvent> waiting = {noteOnAt(0, 61)};
  queue(rig->engine, waiting);
  rig->engine.dropQueuedEvents(false);  // the list goes, the kept note stays
  rig->render(sink);
  const std::vector<std::pair<int, int32_t>> kept = {{60, 16}};
  EXPECT_EQ(kept, sink.seen);

  sink.seen.clear();
  queue(rig->engine, late);
  rig->render(sink);
  rig->engine.dropQueuedEvents(true);  // as a suspend does
  rig->render(sink);
  EXPECT_TRUE(sink.seen.empty());
}

TEST(Engine, PlaysANoteOfASpectrumAndRemovesDc) {
  auto owned = std::make_unique<EngineRig>(256);
  EngineRig& rig = *owned;
  RecordingSink sink(rig.engine);
  ASSERT_TRUE(rig.engine.setPolyphony(4));
  EXPECT_EQ(4, rig.engine.voicePool()->getPolyphony());
  auto* shape = dynamic_cast<ShapeIdBlock*>(rig.patch.getBlock(block("OSC1_SHAPE_ID")));
  ASSERT_NE(nullptr, shape);
  shape->setString("User-Defined\\User1");
  AdditiveBlock spectrum("", "");
  spectrum.setAmplitude(0, 1.0f);
  rig.engine.playSpectrum(0, &spectrum);
  // What the synthesizer would make of the parameters: oscillator 1 straight to the output.
  rig.engine.settings().oscToRaw[0] = 1.0f;
  EXPECT_GT(rig.engine.oscillatorWave(0).zoneCount, 0);
  rig.engine.noteOn(69, 100);
  EXPECT_EQ(1, rig.engine.soundingVoiceCount());
  rig.render(sink);
  float peak = 0.0f;
  for (float v : rig.left) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.0f);
  EXPECT_TRUE(std::isfinite(peak));

  // A constant offset fades through the remover; with it off the block is left alone.
  std::vector<float> l(256, 0.5f), r(256, 0.5f);
  float* dc[2] = {l.data(), r.data()};
  rig.engine.settings().dcRemove = false;
  rig.engine.removeDc(dc, 256);
  EXPECT_EQ(0.5f, l[255]);
  rig.engine.settings().dcRemove = true;
  for (int i = 0; i < 40; ++i) {
    std::fill(l.begin(), l.end(), 0.5f);
    std::fill(r.begin(), r.end(), 0.5f);
    rig.engine.removeDc(dc, 256);
  }
  EXPECT_LT(std::fabs(l[255]), 1e-3f);
  EXPECT_LT(std::fabs(r[255]), 1e-3f);

  ASSERT_TRUE(rig.engine.killAllVoices());
  rig.engine.resetVoices();
  EXPECT_EQ(0, rig.engine.soundingVoiceCount());
}

// A value that is not finite, wherever it starts on the way out, never reaches the host, and
// nothing it passed through (a filter, an effect's lines, the DC remover) keeps it: once its
// cause is gone, a new note sounds.
TEST(Engine, NeverHandsOutANonFiniteSampleAndRecovers) {
  struct Case {
    const char* name;
    int32_t effect;
    bool throughFilter;
  };
  const Case cases[] = {{"delay", 1, false}, {"reverb", 40, false}, {"delay, filter", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<EngineRig>(256);
    EngineRig& rig = *owned;
    RecordingSink sink(rig.engine);
    ASSERT_TRUE(rig.engine.setPolyphony(4));
    auto* shape = dynamic_cast<ShapeIdBlock*>(rig.patch.getBlock(block("OSC1_SHAPE_ID")));
    ASSERT_NE(nullptr, shape);
    shape->setString("User-Defined\\User1");
    AdditiveBlock spectrum("", "");
    spectrum.setAmplitude(0, 1.0f);
    rig.engine.playSpectrum(0, &spectrum);
    const float params[kEffectParameterCount] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    ASSERT_TRUE(rig.engine.setEffectType(0, c.effect, params, 0.5f, false));
    rig.engine.settings().dcRemove = true;
    float& gain = c.throughFilter ? rig.engine.settings().oscToFilter1[0] : rig.engine.settings().oscToRaw[0];
    // The block as the host gets it: its peak, or infinity for a sample that is not finite.
    auto play = [&] {
      rig.render(sink);
      rig.engine.removeDcAndRunEffects(rig.outputs, 256);
      float peak = 0.0f;
      for (const auto* side : {&rig.left, &rig.right})
        for (float v : *side) peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : INFINITY;
      return peak;
    };

    gain = 1.0f;
    rig.engine.noteOn(69, 100);
    const float before = play();
    EXPECT_GT(before, 0.0f);
    EXPECT_TRUE(std::isfinite(before));

    for (float poison : {INFINITY, NAN}) {
      gain = poison;
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(play()));
      gain = 1.0f;
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(play()));
      rig.engine.noteOn(69, 100);
      float after = 0.0f;
      for (int i = 0; i < 4; ++i) after = std::max(after, play());
      EXPECT_TRUE(std::isfinite(after));
      EXPECT_GT(after, 0.0f);
    }
  }
}

TEST(Engine, AnEffectReplacedOnTheAudioPathWaitsAsASpare) {
  auto owned = std::make_unique<EngineRig>();
  EngineRig& rig = *owned;
  const float params[kEffectParameterCount] = {};
  ASSERT_NE(nullptr, rig.engine.effect(0));
  EXPECT_EQ(0, rig.engine.effect(0)->typeId());
  EXPECT_EQ(nullptr, rig.engine.effect(2));

  // A type of each kind the table offers, then back: the earlier effect is kept, not freed.
  int32_t other = -1;
  for (int32_t t = 1; t < 256 && other < 0; ++t)
    if (effectMenuIndex(t) >= 0) other = t;
  ASSERT_GT(other, 0);
  rig.engine.setEffectType(0, other, params, 0.5f, false);
  Effect* made = rig.engine.effect(0);
  EXPECT_EQ(other, made->typeId());
  EXPECT_FLOAT_EQ(0.5f, made->wetMix);
  rig.engine.setEffectType(0, 0, params, 0.0f, false);
  EXPECT_TRUE(rig.engine.hasEffectOfType(0, other));
  rig.engine.setEffectType(0, other, params, 0.25f, false);
  EXPECT_EQ(made, rig.engine.effect(0));
  EXPECT_FLOAT_EQ(0.25f, made->wetMix);

  // An id that names no effect plays as "Off"; the other slot is untouched.
  rig.engine.setEffectType(0, 100000, params, 0.0f, false);
  EXPECT_EQ(0, rig.engine.effect(0)->typeId());
  EXPECT_EQ(0, rig.engine.effect(1)->typeId());
}

}  // namespace
}  // namespace morvo
