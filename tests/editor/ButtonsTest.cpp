#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/Buttons.h"
#include "editor/StaticText.h"
#include "patch/BlockTable.h"
#include "patch/blocks/BreakpointCurve.h"
#include "tests/editor/FakeEditorModel.h"
#include "tests/editor/ViewFixtures.h"

namespace morvo {
namespace {

using test::EditorFixture;
using test::FakeEditor;
using test::kSpareTag;
using test::PointerScript;
using test::SkinFixture;

constexpr CColor kOff{90, 40, 40, 0};
constexpr CColor kOn{80, 220, 90, 0};
constexpr CColor kMid{230, 180, 60, 0};

// Buttons of 16 x 10 pixels a frame: two frames (off, on), or three (off, middle, on).
SkinFixture buttonSkin(const std::string& name) {
  SkinFixture skin = test::viewSkin(name, 120, 40);
  skin.bitmap("two.bmp", test::framesBmp(16, 10, {kOff, kOn}, test::kEdge))
      .bitmap("three.bmp", test::framesBmp(16, 10, {kOff, kMid, kOn}, test::kEdge))
      .bitmap("tall.bmp", test::framesBmp(40, 20, {kOff, kMid, kOn}, test::kEdge));
  return skin;
}

template <class T>
T* first(auto& f, int32_t tag) {
  return f.editor()->template findControlAs<T>(tag);
}

int automations(int32_t parameter) {
  int n = 0;
  for (const auto& [opcode, index] : test::hostLog().calls)
    n += opcode == vst::audioMasterAutomate && index == parameter;
  return n;
}

TEST(Buttons, SizeIsOneFrameAtTheSkinsPlace) {
  SkinFixture skin = buttonSkin("button_sizes");
  skin.ini("Two: bitmap=tall.bmp, x=3, y=4")
      .ini("Three: bitmap=tall.bmp, x=50, y=2")
      .ini("Kick: bitmap=tall.bmp")
      .ini("None: x=9, y=9")
      .layout("OnOffButton Two(" + std::to_string(kSpareTag) + ")")
      .layout("ThreeStatesButton Three(" + std::to_string(kSpareTag + 1) + ")")
      .layout("KickButton Kick(" + std::to_string(kSpareTag + 2) + ")")
      .layout("OnOffButton None(" + std::to_string(kSpareTag + 3) + ")");
  FakeEditor f(skin);
  // A 40 x 60 picture: two frames of 30 rows, or three of 20.
  EXPECT_EQ(first<CView>(f, kSpareTag)->getViewSize(), CRect(3, 4, 43, 34));
  EXPECT_EQ(first<CView>(f, kSpareTag + 1)->getViewSize(), CRect(50, 2, 90, 22));
  EXPECT_EQ(first<CView>(f, kSpareTag + 1)->getMouseableArea(), CRect(50, 2, 90, 22));
  EXPECT_EQ(first<CKickButton>(f, kSpareTag + 2)->getHeightOfOneImage(), 30);
  // No bitmap: an empty button that no click finds.
  EXPECT_TRUE(first<CView>(f, kSpareTag + 3)->getViewSize().isEmpty());
}

TEST(Buttons, StatesShowTheirFrames) {
  SkinFixture skin = buttonSkin("button_states");
  skin.ini("Kick: bitmap=two.bmp, x=4, y=4")
      .ini("KickDown: bitmap=two.bmp, x=24, y=4")
      .ini("Off: bitmap=two.bmp, x=4, y=22")
      .ini("On: bitmap=two.bmp, x=24, y=22")
      .ini("Three0: bitmap=three.bmp, x=48, y=4")
      .ini("Three1: bitmap=three.bmp, x=48, y=15")
      .ini("Three2: bitmap=three.bmp, x=48, y=26")
      .ini("Back: bgColor=303848, fgColor=FFFFFF, width=20, height=32, x=70, y=4")
      .ini("Bare: width=20, height=32, x=94, y=4")
      .layout("KickButton Kick(" + std::to_string(kSpareTag) + ")")
      .layout("KickButton KickDown(" + std::to_string(kSpareTag + 8) + ")")
      .layout("OnOffButton Off(" + std::to_string(kSpareTag + 1) + ")")
      .layout("OnOffButton On(" + std::to_string(kSpareTag + 2) + ")")
      .layout("ThreeStatesButton Three0(" + std::to_string(kSpareTag + 3) + ")")
      .layout("ThreeStatesButton Three1(" + std::to_string(kSpareTag + 4) + ")")
      .layout("ThreeStatesButton Three2(" + std::to_string(kSpareTag + 5) + ")")
      .layout("StaticText Back(" + std::to_string(kSpareTag + 6) + ")")
      .layout("StaticText Bare(" + std::to_string(kSpareTag + 7) + ")");
  EditorFixture f(skin);
  f.editor()->setParameter(kSpareTag + 8, 1.0f);  // as while it is held down
  f.editor()->setParameter(kSpareTag + 2, 1.0f);
  f.editor()->setParameter(kSpareTag + 4, 0.5f);
  f.editor()->setParameter(kSpareTag + 5, 1.0f);
  EXPECT_TRUE(first<StaticText>(f, kSpareTag + 6)->getHasBackground());
  EXPECT_FALSE(first<StaticText>(f, kSpareTag + 7)->getHasBackground());
  // The kick button up and down, the on/off button off and on, the three states from the top;
  // the static text's fill, and none (the page shows through) where it has no colour.
  EXPECT_TRUE(f.matchesGolden("button_states"));
}

// Clicks through the scripted pointer, on buttons bound to parameters: the value that reaches
// the synthesizer and how often the host hears of it.
TEST(Buttons, ClicksSetTheirParameters) {
  SkinFixture skin = buttonSkin("button_clicks");
  skin.ini("Kick: bitmap=two.bmp, x=4, y=4")
      .ini("Toggle: bitmap=two.bmp, x=24, y=4")
      .ini("Three: bitmap=three.bmp, x=44, y=4")
      .layout("KickButton Kick(Glide Toggle)")
      .layout("OnOffButton Toggle(DCRemove)")
      .layout("ThreeStatesButton Three(EnvMod1)");
  EditorFixture f(skin);
  PointerScript pointer(*f.frame());
  const int32_t glide = 104, dc = 190, envMod = 115;

  // The kick button is 1 while held and 0 after; leaving it and coming back reports nothing.
  pointer.drag(CPoint(10, 8), CPoint(100, 30), 3);
  EXPECT_EQ(f.synth().getParameter(glide), 0.0f);
  EXPECT_EQ(automations(glide), 2);

  f.synth().setParameter(dc, 0.0f);
  std::vector<float> seen;
  for (int i = 0; i < 2; ++i) {
    pointer.click(CPoint(30, 8));
    seen.push_back(f.synth().getParameter(dc));
  }
  EXPECT_EQ(seen, (std::vector<float>{1.0f, 0.0f}));
  pointer.click(CPoint(30, 8), kRButton);  // only the left button toggles
  EXPECT_EQ(f.synth().getParameter(dc), 0.0f);

  f.synth().setParameter(envMod, 0.0f);
  seen.clear();
  for (int i = 0; i < 3; ++i) {
    pointer.click(CPoint(50, 8));
    seen.push_back(f.synth().getParameter(envMod));
  }
  EXPECT_EQ(seen, (std::vector<float>{0.5f, 1.0f, 0.0f}));
}

// The waveshaper and global tuning buttons edit what they are bound to and follow it; without
// a block they only toggle.
TEST(Buttons, BoundButtonsEditAndFollowTheirData) {
  SkinFixture skin = buttonSkin("button_bound");
  skin.ini("Shaper: bitmap=two.bmp, x=4, y=4")
      .ini("Global: bitmap=two.bmp, x=24, y=4")
      .ini("Unbound: bitmap=two.bmp, x=44, y=4")
      .layout("WaveshaperOnOffButton Shaper(OSC2_WAVESHAPE)")
      .layout("GlobalTuningButton Global(MICROTUNING_SCALE)")
      .layout("GlobalTuningButton Unbound(" + std::to_string(kSpareTag) + ")");
  FakeEditor f(skin);
  PointerScript pointer(*f.frame());
  auto& curve = dynamic_cast<BreakpointCurve&>(*f.model->patch.getBlock(block("OSC2_WAVESHAPE")));
  auto* shaper = first<CControl>(f, block("OSC2_WAVESHAPE").tag());
  auto* global = first<CControl>(f, block("MICROTUNING_SCALE").tag());
  auto* unbound = first<CControl>(f, kSpareTag);

  curve.setEnabled(0);
  f.editor()->blockChanged(block("OSC2_WAVESHAPE"));
  EXPECT_EQ(shaper->getValue(), 0.0f);
  pointer.click(CPoint(10, 8));
  EXPECT_EQ(curve.getEnabled(), 1);
  EXPECT_EQ(shaper->getValue(), 1.0f);
  curve.setEnabled(0);
  f.editor()->blockChanged(block("OSC2_WAVESHAPE"));
  EXPECT_EQ(shaper->getValue(), 0.0f);

  EXPECT_EQ(f.model->globalTuning, false);
  pointer.click(CPoint(30, 8));
  EXPECT_EQ(f.model->globalTuning, true);
  f.model->globalTuning = false;
  f.editor()->blockChanged(block("MICROTUNING_SCALE"));
  EXPECT_EQ(global->getValue(), 0.0f);

  pointer.click(CPoint(50, 8));
  EXPECT_EQ(unbound->getValue(), 1.0f);
  EXPECT_EQ(f.model->globalTuning, false);
}

// The MIDI out, learn and assign buttons show the modes as they are when the editor opens.
TEST(Buttons, ModeButtonsShowTheModesOnOpening) {
  SkinFixture skin = buttonSkin("button_modes");
  skin.ini("Out: bitmap=two.bmp, x=4, y=4")
      .ini("Learn: bitmap=two.bmp, x=24, y=4")
      .ini("Assign: bitmap=two.bmp, x=44, y=4")
      .layout("OnOffButton Out(" + std::to_string(kTagMidiOut) + ")")
      .layout("OnOffButton Learn(" + std::to_string(kTagLearn) + ")")
      .layout("OnOffButton Assign(" + std::to_string(kTagAssign) + ")");
  EditorFixture f(skin);
  {
    PointerScript pointer(*f.frame());
    pointer.click(CPoint(30, 8));
    pointer.click(CPoint(50, 8));
  }
  ASSERT_TRUE(f.editor()->isLearnMode());
  ASSERT_TRUE(f.editor()->isAssignMode());
  f.close();
  f.synth().setMidiOut(true);
  ASSERT_TRUE(f.open());
  for (int32_t tag : {kTagMidiOut, kTagLearn, kTagAssign})
    EXPECT_EQ(first<CControl>(f, tag)->getValue(), 1.0f) << tag;
}

// The standalone panel: in the standalone program Setup and Record work as ever; in a plug-in
// host (nothing answers them) they are drawn dimmed, and clicks neither light Record nor reach
// the synthesizer.
TEST(Buttons, StandaloneControlsWorkOnlyInTheStandalone) {
  SkinFixture skin = buttonSkin("button_standalone");
  skin.ini("Setup: bitmap=two.bmp, x=4, y=4")
      .ini("Record: bitmap=two.bmp, x=24, y=4")
      .layout("KickButton Setup(" + std::to_string(kTagSetup) + ")")
      .layout("OnOffButton Record(" + std::to_string(kTagRecord) + ")");
  for (const bool standalone : {true, false}) {
    SCOPED_TRACE(standalone ? "standalone" : "plug-in");
    test::FakeEditor f(skin, standalone);
    ASSERT_TRUE(f.opened);
    auto* setup = f.first<KickButton>(kTagSetup);
    auto* record = f.first<OnOffButton>(kTagRecord);
    ASSERT_TRUE(setup && record);
    EXPECT_EQ(setup->isAvailable(), standalone);
    EXPECT_EQ(record->isAvailable(), standalone);
    {
      PointerScript pointer(*f.frame());
      pointer.click(CPoint(10, 8));
      pointer.click(CPoint(30, 8));
    }
    f.idle();
    EXPECT_EQ(record->getValue(), standalone ? 1.0f : 0.0f);
    using Change = std::pair<int32_t, float>;
    const std::vector<Change> reached =
        standalone ? std::vector<Change>{{kTagSetup, 1.0f}, {kTagSetup, 0.0f}, {kTagRecord, 1.0f}}
                   : std::vector<Change>{};
    EXPECT_EQ(f.model->controls, reached);
    // The picture: the off frame's colour in the standalone, a dark grey in the plug-in.
    const CColor shown = f.frame()->getBackBufferContext()->getPoint(CPoint(10, 8));
    if (standalone) {
      EXPECT_EQ(shown, kOff);
    } else {
      EXPECT_EQ(shown.red, shown.green);
      EXPECT_EQ(shown.green, shown.blue);
      EXPECT_LT(shown.red, kOff.red);
    }
  }
  // The plug-in's own synthesizer answers as a host's plug-in.
  EditorFixture real(skin);
  EXPECT_FALSE(first<KickButton>(real, kTagSetup)->isAvailable());
  EXPECT_FALSE(first<OnOffButton>(real, kTagRecord)->isAvailable());
}

}  // namespace
}  // namespace morvo
