#include "editor/WaveformDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "patch/BlockTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/StringBlock.h"
#include "tests/editor/CurveViewFixtures.h"

namespace morvo {
namespace {

using test::EditorFixture;
using test::PointerScript;
using test::SkinFixture;

constexpr BlockId kShape1 = block("OSC1_SHAPE_ID");
constexpr BlockId kShaper1 = block("OSC1_WAVESHAPE");
constexpr BlockId kSpectrum1 = block("ADDITIVE_SETTINGS1");

constexpr const char* kWaveKeys =
    "width=160, height=60, marginLeft=6, marginRight=6, marginTop=6, marginBottom=6, gridX=9, gridY=3, "
    "gridColor=4E5A66, curveColor=E6DC78, curveDisabledColor=6E7378";

// The oscillator 1 display at (10, 10) of the frame; a watcher hears its shape block.
SkinFixture oscSkin(const std::string& name) {
  SkinFixture skin = test::viewSkin(name, 180, 80);
  skin.ini(std::string("Wave: x=10, y=10, ") + kWaveKeys)
      .layout("OscWaveformDisplayer Wave(10002) params(OSC1_SHAPE_ID, OSC1_WAVESHAPE)")
      .layout("TestControl Watcher(OSC1_SHAPE_ID)");
  return skin;
}

template <class T>
T& blockOf(MyVsti& s, BlockId id) {
  return *dynamic_cast<T*>(s.getEditPatch().getBlock(id));
}

// Oscillator `osc` (0-based) plays spectrum k (1-based) made of these harmonics (index, level).
void playSpectrum(MyVsti& s, int osc, int k, std::initializer_list<std::pair<int, float>> harmonics) {
  auto& spectrum = blockOf<AdditiveBlock>(s, kSpectrum1 + (k - 1));
  for (int h = 0; h < 64; ++h) spectrum.setAmplitude(h, 0.0f);
  for (const auto& [h, level] : harmonics) spectrum.setAmplitude(h, level);
  blockOf<ShapeIdBlock>(s, kShape1 + osc).setString(("User-Defined\\User" + std::to_string(k)).c_str());
  s.notifyBlockChanged(kShape1 + osc);
}

// A waveshaper that clips: flat at 0.1 below a quarter of the input range, flat at 0.9 above
// three quarters, straight between.
void clipWithShaper(MyVsti& s, int osc) {
  auto& shaper = blockOf<BreakpointCurve>(s, kShaper1 + osc);
  test::layOut(shaper, {0.25f, 0.5f, 0.25f}, {0.1f, 0.1f, 0.9f, 0.9f});
  shaper.setEnabled(1);
  s.notifyBlockChanged(kShaper1 + osc);
}

// One period of the oscillator's zone for note 48, a column per pixel of the view (160), from
// the sine's start: a built sine falls first, so it bottoms at column 40 and peaks at 120.
TEST(OscWaveform, SamplesTheOscillatorsWaveThroughItsShaper) {
  EditorFixture f(oscSkin("osc_render"));
  auto* view = f.editor()->findControlAs<OscWaveformDisplayer>(10002);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->oscillator(), 0);
  // No wave: a flat line in the middle.
  const std::vector<float>& c = view->columns();
  ASSERT_EQ(c.size(), 160u);
  EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](float v) { return v == 0.5f; }));

  playSpectrum(f.synth(), 0, 1, {{0, 1.0f}});
  EXPECT_NEAR(c[0], 0.5f, 1e-4f);
  EXPECT_NEAR(c[40], 0.0f, 1e-4f);
  EXPECT_NEAR(c[80], 0.5f, 1e-3f);
  EXPECT_NEAR(c[120], 1.0f, 1e-4f);
  EXPECT_EQ(view->getValue(), 1.0f);

  clipWithShaper(f.synth(), 0);
  EXPECT_EQ(view->getValue(), 1.0f);
  EXPECT_NEAR(c[40], 0.1f, 1e-4f);
  EXPECT_NEAR(c[120], 0.9f, 1e-4f);
  EXPECT_NEAR(c[0], 0.5f, 1e-3f);
  // Column 5 reads frame 128 of 4096, inside the shaper's straight part, whose slope is 1.6.
  const float s5 = -float(std::sin(2.0 * M_PI * 128.0 / 4096.0));
  EXPECT_NEAR(c[5], 0.5f + 1.6f * s5 / 2.0f, 1e-3f);

  // The shaper switched off: the plain wave again.
  blockOf<BreakpointCurve>(f.synth(), kShaper1).setEnabled(0);
  f.synth().notifyBlockChanged(kShaper1);
  EXPECT_NEAR(c[40], 0.0f, 1e-4f);
}

// The view reads the engine's wave under the engine lock. A rebuild on another thread reaches it
// as a note the editor keeps for its idle: until then the view shows what it copied before.
TEST(OscWaveform, ARebuildOnAnotherThreadIsSampledAtIdle) {
  EditorFixture f(oscSkin("osc_thread"));
  auto* view = f.editor()->findControlAs<OscWaveformDisplayer>(10002);
  playSpectrum(f.synth(), 0, 1, {{0, 1.0f}});
  const std::vector<float> sine = view->columns();
  auto& spectrum = blockOf<AdditiveBlock>(f.synth(), kSpectrum1);
  {
    std::lock_guard<std::recursive_mutex> lock(f.synth().engineLock());
    spectrum.setAmplitude(0, 0.0f);
    spectrum.setAmplitude(1, 1.0f);
  }
  std::thread([&] { f.synth().notifyBlockChanged(kSpectrum1); }).join();
  EXPECT_EQ(view->columns(), sine);
  f.idle();
  // The second harmonic bottoms at column 20.
  EXPECT_NEAR(view->columns()[20], 0.0f, 1e-4f);
}

// A left click switches the oscillator off and on; any press writes the flag the view shows and
// announces the shape block, whose announcement renders the view again.
TEST(OscWaveform, AClickSwitchesTheOscillator) {
  EditorFixture f(oscSkin("osc_click"));
  auto* view = f.editor()->findControlAs<OscWaveformDisplayer>(10002);
  test::TestControl* watcher = nullptr;
  for (CView* v : f.editor()->controlsBoundTo(kShape1.tag()))
    if (auto* w = dynamic_cast<test::TestControl*>(v)) watcher = w;
  ASSERT_NE(watcher, nullptr);
  playSpectrum(f.synth(), 0, 1, {{0, 1.0f}});
  auto& shape = blockOf<ShapeIdBlock>(f.synth(), kShape1);
  PointerScript script(*f.frame());
  const CPoint inside(60, 30);

  struct Step {
    int buttons;
    bool disabled;
  };
  // clang-format off
  const Step steps[] = {
      {kLButton, true},            // off
      {kLButton, false},           // on again
      {kRButton, false},           // no toggle, but written and announced
      {kLButton | kShift, false},  // not the left button alone
      {kLButton, true},
  };
  // clang-format on
  for (const Step& step : steps) {
    const int heard = watcher->count(kMsgDataChanged);
    script.click(inside, step.buttons);
    EXPECT_EQ(shape.isDisabled(), step.disabled) << step.buttons;
    EXPECT_EQ(view->getValue(), step.disabled ? 0.0f : 1.0f) << step.buttons;
    EXPECT_EQ(watcher->count(kMsgDataChanged), heard + 1) << step.buttons;
  }
}

// Oscillator 1's sine through the clipping shaper; below it oscillator 2, switched off, with
// three harmonics, drawn dimmed.
TEST(OscWaveform, LookThroughAShaperAndSwitchedOff) {
  SkinFixture skin = test::viewSkin("osc_look", 180, 150);
  skin.ini(std::string("Wave1: x=10, y=10, ") + kWaveKeys)
      .ini(std::string("Wave2: x=10, y=80, ") + kWaveKeys)
      .layout("OscWaveformDisplayer Wave1(10002) params(OSC1_SHAPE_ID, OSC1_WAVESHAPE)")
      .layout("OscWaveformDisplayer Wave2(10003) params(OSC2_SHAPE_ID, OSC2_WAVESHAPE)");
  EditorFixture f(skin);
  playSpectrum(f.synth(), 0, 1, {{0, 1.0f}});
  clipWithShaper(f.synth(), 0);
  blockOf<ShapeIdBlock>(f.synth(), kShape1 + 1).setDisabled(true);
  playSpectrum(f.synth(), 1, 2, {{0, 1.0f}, {1, 0.5f}, {2, 0.33f}});
  EXPECT_EQ(f.editor()->findControlAs<OscWaveformDisplayer>(10003)->getValue(), 0.0f);
  EXPECT_TRUE(f.matchesGolden("osc_waveform_shaped"));
}

// ---- The additive waveform view

SkinFixture cycleSkin(const std::string& name) {
  SkinFixture skin = test::viewSkin(name, 180, 80);
  skin.ini(std::string("Cycle: x=10, y=10, ") + kWaveKeys)
      .layout(
          "AdditiveWaveformEditor Cycle(10081) params(ADDITIVE_SETTINGS1, ADDITIVE_SETTINGS2, "
          "ADDITIVE_SETTINGS3, ADDITIVE_SETTINGS4, ADDITIVE_SETTINGS5, ADDITIVE_SETTINGS6)")
      .layout("TestControl Watcher(ADDITIVE_SETTINGS3)");
  return skin;
}

TEST(AdditiveWaveform, ShowsOneCycleOfTheSelectedSpectrum) {
  EditorFixture f(cycleSkin("cycle_select"));
  auto* view = f.editor()->findControlAs<AdditiveWaveformEditor>(10081);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->getShownBlock().valid());
  auto& third = blockOf<AdditiveBlock>(f.synth(), kSpectrum1 + 2);
  third.setAmplitude(0, 0.5f);

  sendControlMessage(view, ControlMessage{kMsgSelectIndex, 0, (kSpectrum1 + 2).number()});
  EXPECT_EQ(view->getShownBlock(), kSpectrum1 + 2);
  EXPECT_EQ(view->shownSpectrum(), &third);
  const std::vector<float>& c = view->columns();
  // Peak-normalised: the half-level sine spans the whole plot.
  EXPECT_NEAR(c[40], 0.0f, 1e-5f);
  EXPECT_NEAR(c[120], 1.0f, 1e-5f);

  // Only the shown spectrum's announcement draws it again.
  third.setAmplitude(0, 0.0f);
  third.setAmplitude(1, 1.0f);
  f.editor()->blockChanged(kSpectrum1 + 1);
  EXPECT_NEAR(c[40], 0.0f, 1e-5f);
  f.editor()->blockChanged(kSpectrum1 + 2);
  EXPECT_NEAR(c[20], 0.0f, 1e-5f);

  // All 64 harmonics in a view this narrow: still one clean, peak-normalised cycle (a sawtooth
  // falling through its middle at the start and end of the cycle).
  for (int h = 0; h < 64; ++h) third.setAmplitude(h, 1.0f / float(h + 1));
  f.editor()->blockChanged(kSpectrum1 + 2);
  EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](float v) { return v >= 0.0f && v <= 1.0f; }));
  const auto [lowest, highest] = std::minmax_element(c.begin(), c.end());
  EXPECT_TRUE(*lowest == 0.0f || *highest == 1.0f) << *lowest << " " << *highest;
  EXPECT_NEAR(c[0], 0.5f, 1e-3f);
  EXPECT_NEAR(c[80], 0.5f, 1e-3f);
  EXPECT_LT(c[40], 0.3f);
  EXPECT_GT(c[120], 0.7f);

  // A number that names no spectrum shows none, and a drop is then ignored.
  sendControlMessage(view, ControlMessage{kMsgSelectIndex, 0, 12});
  EXPECT_FALSE(view->getShownBlock().valid());
  const char* text = "/tmp/notes.txt";
  void* items[] = {const_cast<char*>(text)};
  CPoint at(20, 20);
  EXPECT_TRUE(view->onDrop(items, 1, 0, at));
  EXPECT_TRUE(f.boxes.entries().empty());
}

}  // namespace
}  // namespace morvo
