#include "editor/WaveformDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/SettingsFiles.h"
#include "editor/AdditiveHarmonicsEditor.h"
#include "engine/waves/WavFile.h"
#include "patch/BlockTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/StringBlock.h"
#include "tests/editor/CurveViewFixtures.h"
#include "tests/editor/FakeEditorModel.h"
#include "tests/gui/XvfbServer.h"

// Last: Xlib's macros would rename what the headers above declare.
#include "tests/gui/XdndSource.h"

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
      .layout("OscWaveformDisplayer Wave(" + std::to_string(kTagFirstOscWaveform) +
              ") params(OSC1_SHAPE_ID, OSC1_WAVESHAPE)")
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
  auto* view = f.editor()->findControlAs<OscWaveformDisplayer>(kTagFirstOscWaveform);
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
  auto* view = f.editor()->findControlAs<OscWaveformDisplayer>(kTagFirstOscWaveform);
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
  auto* view = f.editor()->findControlAs<OscWaveformDisplayer>(kTagFirstOscWaveform);
  test::TestControl* watcher = test::watcherOf(f, kShape1.tag());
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
      .layout("OscWaveformDisplayer Wave1(" + std::to_string(kTagFirstOscWaveform) +
              ") params(OSC1_SHAPE_ID, OSC1_WAVESHAPE)")
      .layout("OscWaveformDisplayer Wave2(" + std::to_string(kTagFirstOscWaveform + 1) +
              ") params(OSC2_SHAPE_ID, OSC2_WAVESHAPE)");
  EditorFixture f(skin);
  playSpectrum(f.synth(), 0, 1, {{0, 1.0f}});
  clipWithShaper(f.synth(), 0);
  blockOf<ShapeIdBlock>(f.synth(), kShape1 + 1).setDisabled(true);
  playSpectrum(f.synth(), 1, 2, {{0, 1.0f}, {1, 0.5f}, {2, 0.33f}});
  EXPECT_EQ(f.editor()->findControlAs<OscWaveformDisplayer>(kTagFirstOscWaveform + 1)->getValue(), 0.0f);
  EXPECT_TRUE(f.matchesGolden("osc_waveform_shaped"));
}

// ---- The additive waveform view

SkinFixture cycleSkin(const std::string& name) {
  SkinFixture skin = test::viewSkin(name, 180, 80);
  skin.ini(std::string("Cycle: x=10, y=10, ") + kWaveKeys)
      .layout("AdditiveWaveformEditor Cycle(" + std::to_string(kTagAdditiveCycle) +
              ") params(ADDITIVE_SETTINGS1, ADDITIVE_SETTINGS2, "
              "ADDITIVE_SETTINGS3, ADDITIVE_SETTINGS4, ADDITIVE_SETTINGS5, ADDITIVE_SETTINGS6)")
      .layout("TestControl Watcher(ADDITIVE_SETTINGS3)");
  return skin;
}

TEST(AdditiveWaveform, ShowsOneCycleOfTheSelectedSpectrum) {
  test::FakeEditor f(cycleSkin("cycle_select"));
  auto* view = f.editor()->findControlAs<AdditiveWaveformEditor>(kTagAdditiveCycle);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->getShownBlock().valid());
  auto& third = dynamic_cast<AdditiveBlock&>(*f.model->patch.getBlock(kSpectrum1 + 2));
  third.setAmplitude(0, 0.5f);

  sendControlMessage(view, ControlMessage{kMsgSelectIndex, 0, (kSpectrum1 + 2).number()});
  EXPECT_EQ(view->getShownBlock(), kSpectrum1 + 2);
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

// ---- Files dropped from another program

// Drags the files over the editor's frame to `at` (frame coordinates) and drops them there,
// keeping the editor idling; true once the frame has finished the drop.
bool dropOnEditor(test::XdndSource& source, EditorFixture& f, const CPoint& at,
                  const std::vector<std::string>& paths) {
  const CPoint corner = f.frame()->getScreenOrigin();
  return source.drop(Window(f.frame()->getSystemWindow()), corner.h + at.h, corner.v + at.v,
                     test::XdndSource::uriList(paths), [&f] { f.idle(); });
}

// A WAV file dropped on the cycle view is analysed into its spectrum (whatever the letter case
// of its ending), a damaged one refused with the reader's message; only the first of several
// names counts, and a file of another kind is refused. An ".add" file dropped on the harmonics
// editor loads into the spectrum it shows. Each change is announced to the block's views.
TEST(AdditiveDrops, FilesDroppedFromAnotherProgram) {
  test::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  const auto dir = test::makeTempDir("additive_drops");
  const std::string wav = (dir / "One Cycle.WAV").string();
  {
    std::vector<int16_t> cycle(600);
    for (std::size_t i = 0; i < cycle.size(); ++i)
      cycle[i] = int16_t(20000.0 * std::sin(2.0 * M_PI * double(i) / 600.0));
    WavWriter w;
    ASSERT_TRUE(w.open(wav, 44100, 1));
    w.writeFrames(cycle.data(), int64_t(cycle.size()));
    w.close();
  }
  const std::string broken = (dir / "broken.wav").string();
  test::writeFile(broken, std::string("RIFF and nothing a wave needs"));
  const std::string notes = (dir / "notes.txt").string();
  test::writeFile(notes, std::string("not a spectrum"));
  const std::string organ = (dir / "organ.add").string();
  {
    AdditiveBlock spectrum("organ", "Add");
    spectrum.setAmplitude(0, 0.8f);
    spectrum.setAmplitude(2, 0.4f);
    spectrum.setPhase(2, 0.25f);
    ASSERT_TRUE(writeAdditiveFile(organ.c_str(), spectrum));
  }

  SkinFixture skin = test::viewSkin("additive_drops", 300, 200);
  skin.ini(std::string("Cycle: x=10, y=10, ") + kWaveKeys)
      .ini(
          "Harmonics: x=10, y=80, width=280, height=110, marginLeft=12, marginRight=12, marginTop=10, "
          "marginBottom=20, barWidth=3, barSpacing=2")
      .layout("AdditiveWaveformEditor Cycle(" + std::to_string(kTagAdditiveCycle) + ")")
      .layout("AdditiveHarmonicsEditor Harmonics(" + std::to_string(kTagAdditiveView) + ")")
      .layout("TestControl Watcher3(ADDITIVE_SETTINGS3)")
      .layout("TestControl Watcher2(ADDITIVE_SETTINGS2)");
  EditorFixture f(skin, {.window = true, .open = true});
  ASSERT_TRUE(f.frame()->hasWindow());
  test::XdndSource source(server.display());
  ASSERT_TRUE(source.ok());
  auto* cycle = f.editor()->findControlAs<AdditiveWaveformEditor>(kTagAdditiveCycle);
  auto* harmonics = f.editor()->findControlAs<AdditiveHarmonicsEditor>(kTagAdditiveView);
  sendControlMessage(cycle, ControlMessage{kMsgSelectIndex, 0, (kSpectrum1 + 2).number()});
  sendControlMessage(harmonics, ControlMessage{kMsgSelectIndex, 0, (kSpectrum1 + 1).number()});
  auto* watcher3 = f.editor()->findControlAs<test::TestControl>((kSpectrum1 + 2).tag());
  auto* watcher2 = f.editor()->findControlAs<test::TestControl>((kSpectrum1 + 1).tag());
  auto& third = blockOf<AdditiveBlock>(f.synth(), kSpectrum1 + 2);
  auto& second = blockOf<AdditiveBlock>(f.synth(), kSpectrum1 + 1);
  const CPoint onCycle(60, 40);
  const CPoint onHarmonics(100, 120);

  const int heard3 = watcher3->count(kMsgDataChanged);
  const int heard2 = watcher2->count(kMsgDataChanged);
  ASSERT_TRUE(dropOnEditor(source, f, onCycle, {wav}));
  EXPECT_TRUE(f.boxes.entries().empty());
  EXPECT_NEAR(third.getAmplitudes()[0], 1.0f, 1e-6f);
  for (int h = 1; h < 64; ++h) EXPECT_LT(third.getAmplitudes()[h], 0.01f) << h;
  EXPECT_EQ(watcher3->count(kMsgDataChanged), heard3 + 1);
  // The view now draws the dropped cycle: a sine that rises first.
  EXPECT_NEAR(cycle->columns()[0], 0.5f, 0.01f);
  EXPECT_NEAR(cycle->columns()[40], 1.0f, 0.01f);
  EXPECT_NEAR(cycle->columns()[120], 0.0f, 0.01f);

  const std::vector<float> analysed(third.getAmplitudes(), third.getAmplitudes() + 64);
  ASSERT_TRUE(dropOnEditor(source, f, onCycle, {broken}));
  ASSERT_EQ(f.boxes.entries().size(), 1u);
  EXPECT_EQ(f.boxes.entries()[0].text, "Error reading file\n" + broken + ": not a WAV file");
  EXPECT_EQ(std::vector<float>(third.getAmplitudes(), third.getAmplitudes() + 64), analysed);

  f.boxes.clear();
  ASSERT_TRUE(dropOnEditor(source, f, onCycle, {notes, wav}));
  ASSERT_EQ(f.boxes.entries().size(), 1u);
  EXPECT_EQ(f.boxes.entries()[0].caption, "Error");
  EXPECT_EQ(f.boxes.entries()[0].text, "unrecognized file type");
  EXPECT_EQ(watcher3->count(kMsgDataChanged), heard3 + 1);

  f.boxes.clear();
  ASSERT_TRUE(dropOnEditor(source, f, onHarmonics, {organ}));
  EXPECT_TRUE(f.boxes.entries().empty());
  EXPECT_EQ(second.getAmplitudes()[0], 0.8f);
  EXPECT_EQ(second.getAmplitudes()[2], 0.4f);
  EXPECT_EQ(second.getPhases()[2], 0.25f);
  EXPECT_EQ(watcher2->count(kMsgDataChanged), heard2 + 1);
  EXPECT_EQ(third.getAmplitudes()[2], analysed[2]);
}

}  // namespace
}  // namespace morvo
