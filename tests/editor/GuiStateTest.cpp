/*
 * Checks that the editor's view state travels at the end of both program and bank chunks as 31
 * big-endian words, and that setChunk brings it back. The state holds each curve view's zoom,
 * offset and chosen curve, plus the shown page in word 30. The helpers copy a chunk, read its
 * trailing words and overwrite one of them. Float words are compared by their bit patterns. The
 * tests read oscillator 1 from word 0, oscillator 2 from word 5 and oscillator 3 from word 10, so
 * each oscillator takes five words.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "editor/EditorTags.h"
#include "editor/MyVstiEditor.h"
#include "patch/BlockTable.h"
#include "patch/ChunkStream.h"
#include "tests/editor/EditorTestSupport.h"

namespace morvo {
namespace {

using test::EditorFixture;
using test::SkinFixture;
using test::TestCurveView;

// The curve views of oscillators 1 and 3 and a tab page to switch to.
SkinFixture stateSkin() {
  SkinFixture skin("state");
  skin.ini("V: width=10, height=10")
      .layout("ContainerPage Osc2Page(0) {")
      .layout("}")
      .layout("TestCurveView V(OSC1_ENV)")
      .layout("TestCurveView V(OSC1_KS)")
      .layout("TestCurveView V(OSC1_VS)")
      .layout("TestCurveView V(OSC3_ENV)")
      .layout("TestControl V(OSC2_ENV)");  // no curve view: default words
  return skin;
}

// Copies the bytes getChunk points at, so that each test holds a chunk of its own that it can
// edit. program picks the program chunk when true and the bank chunk when false.
std::vector<uint8_t> chunkOf(MyVsti& synth, bool program) {
  void* data = nullptr;
  const int32_t size = synth.getChunk(&data, program);
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

// The 31 words at the end of a chunk.
GuiStateWords stateOf(const std::vector<uint8_t>& chunk) {
  GuiStateWords w{};
  for (int i = 0; i < kGuiStateWords; ++i)
    w[std::size_t(i)] = int32_t(loadBE32(chunk.data() + chunk.size() - 124 + 4 * i));
  return w;
}

void putState(std::vector<uint8_t>& chunk, int word, int32_t value) {
  storeBE32(chunk.data() + chunk.size() - 124 + 4 * word, uint32_t(value));
}

// Gives a float's raw bits, so that a float word compares exactly and NaN or infinity can be
// written into a chunk.
int32_t bits(float v) {
  int32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

class GuiStateTest : public ::testing::Test {
 protected:
  EditorFixture f{stateSkin()};
  MyVstiEditor& e = *f.editor();
  TestCurveView* view(BlockId block) { return e.findControlAs<TestCurveView>(block.tag()); }
};

TEST_F(GuiStateTest, DefaultsAndTheClosedEditor) {
  GuiStateWords expected = defaultGuiState();
  EXPECT_EQ(expected, stateOf(chunkOf(f.synth(), true)));  // open on page 0, views at rest
  f.close();
  // Once the editor is closed, only the page word changes: it becomes kNoPage in both chunk kinds,
  // while the view words keep their defaults.
  expected[30] = kNoPage;
  EXPECT_EQ(expected, stateOf(chunkOf(f.synth(), false)));
  EXPECT_EQ(expected, stateOf(chunkOf(f.synth(), true)));
}

TEST_F(GuiStateTest, RoundTripsThroughChunks) {
  view(block("OSC1_ENV"))->zoom = 2.5f;
  view(block("OSC1_ENV"))->offset = 0.25f;
  view(block("OSC1_ENV"))->curve = 2;
  view(block("OSC1_KS"))->curve = 1;
  view(block("OSC1_VS"))->curve = 3;
  view(block("OSC3_ENV"))->zoom = 0.5f;
  e.showPage(kOsc1Page + 1);
  for (bool program : {false, true}) {
    SCOPED_TRACE(program);
    const std::vector<uint8_t> chunk = chunkOf(f.synth(), program);
    const GuiStateWords w = stateOf(chunk);
    EXPECT_EQ(bits(2.5f), w[0]);
    EXPECT_EQ(bits(0.25f), w[1]);
    EXPECT_EQ(2, w[2]);
    EXPECT_EQ(1, w[3]);
    EXPECT_EQ(3, w[4]);
    EXPECT_EQ(bits(1.0f), w[5]);  // oscillator 2 has no curve view
    EXPECT_EQ(bits(0.5f), w[10]);
    EXPECT_EQ(kOsc1Page + 1, w[30]);

    // Resets the views and the page before loading, so that every value checked below can only
    // come from the chunk.
    view(block("OSC1_ENV"))->zoom = 1.0f;
    view(block("OSC1_ENV"))->offset = 0.0f;
    view(block("OSC1_ENV"))->curve = 0;
    view(block("OSC1_KS"))->curve = 0;
    view(block("OSC1_VS"))->curve = 0;
    e.showPage(0);
    // setChunk takes a non-const pointer, and chunk is read again on the loop's second pass, so it
    // gets a copy.
    std::vector<uint8_t> copy = chunk;
    ASSERT_EQ(1, f.synth().setChunk(copy.data(), int32_t(copy.size()), program));
    EXPECT_EQ(2.5f, view(block("OSC1_ENV"))->zoom);
    EXPECT_EQ(0.25f, view(block("OSC1_ENV"))->offset);
    EXPECT_EQ(2, view(block("OSC1_ENV"))->curve);
    EXPECT_EQ(1, view(block("OSC1_KS"))->curve);
    EXPECT_EQ(3, view(block("OSC1_VS"))->curve);
    EXPECT_EQ(kOsc1Page + 1, e.getCurrentPage());
  }
}

// Writes NaN zoom, infinite offset, a negative curve and a curve past the view's count into the
// chunk, and then tries several page words; every one of them leaves the view's value and page 0
// as they were.
TEST_F(GuiStateTest, OutsideValuesAreLeftOut) {
  std::vector<uint8_t> chunk = chunkOf(f.synth(), true);
  view(block("OSC1_ENV"))->zoom = 3.0f;
  view(block("OSC1_ENV"))->offset = 0.5f;
  view(block("OSC1_ENV"))->curve = 1;
  view(block("OSC1_KS"))->curve = 2;
  putState(chunk, 0, bits(std::numeric_limits<float>::quiet_NaN()));
  putState(chunk, 1, bits(std::numeric_limits<float>::infinity()));
  putState(chunk, 2, -1);
  putState(chunk, 3, 7);  // more curves than the view has: the view ignores it
  for (int32_t page : {13, 20, -1}) {
    SCOPED_TRACE(page);
    putState(chunk, 30, page);
    std::vector<uint8_t> copy = chunk;
    ASSERT_EQ(1, f.synth().setChunk(copy.data(), int32_t(copy.size()), true));
    EXPECT_EQ(3.0f, view(block("OSC1_ENV"))->zoom);
    EXPECT_EQ(0.5f, view(block("OSC1_ENV"))->offset);
    EXPECT_EQ(1, view(block("OSC1_ENV"))->curve);
    EXPECT_EQ(2, view(block("OSC1_KS"))->curve);
    EXPECT_EQ(0, e.getCurrentPage());
  }
  // A state cut short is not read at all, not even its first words.
  putState(chunk, 0, bits(4.0f));
  putState(chunk, 30, kOsc1Page);
  // Dropping one byte leaves the last word incomplete; even word 0's valid zoom of 4 is not
  // applied.
  chunk.pop_back();
  ASSERT_EQ(1, f.synth().setChunk(chunk.data(), int32_t(chunk.size()), true));
  EXPECT_EQ(3.0f, view(block("OSC1_ENV"))->zoom);
  EXPECT_EQ(0, e.getCurrentPage());
}

TEST_F(GuiStateTest, OtherThreadsSeeTheLastStateAndWaitForIdle) {
  view(block("OSC1_ENV"))->zoom = 2.0f;
  e.showPage(kOsc1Page + 1);
  f.idle();
  std::vector<uint8_t> chunk;
  // A chunk taken on another thread after idle() holds the state as it stood at that idle.
  std::thread([&] { chunk = chunkOf(f.synth(), true); }).join();
  EXPECT_EQ(bits(2.0f), stateOf(chunk)[0]);
  EXPECT_EQ(kOsc1Page + 1, stateOf(chunk)[30]);
  e.showPage(0);
  view(block("OSC1_ENV"))->zoom = 1.0f;
  std::thread([&] { f.synth().setChunk(chunk.data(), int32_t(chunk.size()), true); }).join();
  // setChunk from another thread does not touch the views at once; the loaded state only shows
  // after the next idle().
  EXPECT_EQ(1.0f, view(block("OSC1_ENV"))->zoom);
  EXPECT_EQ(0, e.getCurrentPage());
  f.idle();
  EXPECT_EQ(2.0f, view(block("OSC1_ENV"))->zoom);
  EXPECT_EQ(kOsc1Page + 1, e.getCurrentPage());
}

}  // namespace
}  // namespace morvo
