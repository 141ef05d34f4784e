#include "editor/AdditiveHarmonicsEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/HarmonicCommands.h"
#include "patch/BlockTable.h"
#include "patch/blocks/AdditiveBlock.h"
#include "tests/editor/CurveViewFixtures.h"
#include "tests/editor/FakeEditorModel.h"

namespace morvo {
namespace {

using test::FakeEditor;
using test::MenuAnswers;
using test::PointerScript;
using test::SkinFixture;

constexpr BlockId kSpectrum1 = block("ADDITIVE_SETTINGS1");

// The editor stands at (10, 10) of the additive page: 64 bars 3 pixels wide, 4 apart, from
// x = 22 of the frame; the plot spans y = 20..100 with its middle line at 60, so a level v sits
// at frame y 60 - 40 v and a phase p at 60 + 40 p.
SkinFixture harmonicsSkin(const std::string& name) {
  SkinFixture skin = test::viewSkin(name, 300, 130);
  skin.ini("AdditivePage: background=page.bmp")
      .ini(
          "Harmonics: x=10, y=10, width=280, height=110, marginLeft=12, marginRight=12, marginTop=10, "
          "marginBottom=20, gridX=2, gridY=5, gridColor=4E5A66, barWidth=3, barSpacing=2, "
          "gridTextColor=A0A8B0, "
          "gridTextFont=6, gridTextStep=8, gridTextY=93, levelBarColor=E6DC78, phaseBarColor=6F8FA8, "
          "markerHandleForegroundColor=F0F0F0, markerHandleBackgroundColor=3A3E44, dynamicValueFontSize=6, "
          "dynamicValueForeground=14202A, dynamicValueBackground=E6DC78")
      .layout("ContainerPage AdditivePage(0) {")
      .layout("AdditiveHarmonicsEditor Harmonics(" + std::to_string(kTagAdditiveView) +
              ") params(ADDITIVE_SETTINGS1, ADDITIVE_SETTINGS2, "
              "ADDITIVE_SETTINGS3, ADDITIVE_SETTINGS4, ADDITIVE_SETTINGS5, ADDITIVE_SETTINGS6)")
      .layout("}")
      .layout("TestControl Watcher(ADDITIVE_SETTINGS1)");
  return skin;
}

CPoint level(int bar, float v) { return CPoint(23 + 4 * bar, 60 - int(std::lround(40.0f * v))); }
CPoint phase(int bar, float p) { return CPoint(23 + 4 * bar, 60 + int(std::lround(40.0f * p))); }

class HarmonicsEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f = std::make_unique<FakeEditor>(harmonicsSkin("harmonics"));
    f->editor()->showPage(kAdditivePage);
    view = f->editor()->findControlAs<AdditiveHarmonicsEditor>(kTagAdditiveView);
    ASSERT_NE(view, nullptr);
    watcher = test::watcherOf(*f, kSpectrum1.tag());
    ASSERT_NE(watcher, nullptr);
    spectrum = dynamic_cast<AdditiveBlock*>(f->model->patch.getBlock(kSpectrum1));
    script = std::make_unique<PointerScript>(*f->frame());
  }
  float levelOf(int h) const { return spectrum->getAmplitudes()[h]; }
  float phaseOf(int h) const { return spectrum->getPhases()[h]; }
  int announcements() const { return watcher->count(kMsgDataChanged); }

  std::unique_ptr<FakeEditor> f;
  AdditiveHarmonicsEditor* view = nullptr;
  test::TestControl* watcher = nullptr;
  AdditiveBlock* spectrum = nullptr;
  std::unique_ptr<PointerScript> script;
};

// Opening the editor selects the first spectrum on the additive page, and the file commands find
// it as the view of kTagAdditiveView.
TEST_F(HarmonicsEditorTest, ShowsTheFirstSpectrumOnOpening) {
  EXPECT_EQ(view->getShownBlock(), kSpectrum1);
  EXPECT_EQ(f->editor()->findControlAs<IAdditiveView>(kTagAdditiveView), view);
  EXPECT_EQ(view->barPitch(), 4);
  EXPECT_EQ(view->middleY(), 50);
}

// A press jumps the bar under it to the mouse; further moves on the same bar step it by 0.01 a
// pixel, twice that beyond 4 pixels a poll and four times beyond 8, down lowering a level and
// raising a phase. Every change is announced.
TEST_F(HarmonicsEditorTest, BarsJumpToThePressThenStep) {
  script->click(level(5, 0.75f));
  EXPECT_FLOAT_EQ(levelOf(5), 0.75f);
  EXPECT_EQ(view->overlayText(), "6:75");
  EXPECT_TRUE(view->isValueShown());

  struct Drag {
    bool phase;
    int dy;
    int polls;
    float expected;
  };
  // clang-format off
  const Drag drags[] = {
      {false, 1, 4, 0.71f},
      {false, 5, 2, 0.55f},
      {false, 9, 1, 0.39f},
      {false, -3, 2, 0.81f},
      {true, 5, 2, 0.45f},
      {true, -2, 3, 0.19f},
  };
  // clang-format on
  for (const Drag& d : drags) {
    // The press always changes the bar, so it is announced too.
    spectrum->setAmplitude(5, 0.0f);
    spectrum->setPhase(5, 0.0f);
    const CPoint from = d.phase ? phase(5, 0.25f) : level(5, 0.75f);
    const int before = announcements();
    script->drag(from, CPoint(from.h, from.v + d.dy * d.polls), d.polls);
    EXPECT_NEAR(d.phase ? phaseOf(5) : levelOf(5), d.expected, 1e-5f) << d.phase << " " << d.dy;
    EXPECT_EQ(announcements(), before + 1 + d.polls) << d.phase << " " << d.dy;
  }
  // Values stop at 0 and 1.
  script->drag(level(5, 0.9f), level(5, 1.5f), 4);
  EXPECT_EQ(levelOf(5), 1.0f);
  // Sweeping across bars draws each one to the mouse.
  script->drag(level(6, 0.5f), level(10, 0.5f), 4);
  for (int h = 6; h <= 10; ++h) EXPECT_FLOAT_EQ(levelOf(h), 0.5f) << h;
  EXPECT_EQ(levelOf(11), 0.0f);
  // Between the halves a press only hides the overlay.
  const int before = announcements();
  script->click(CPoint(23 + 4 * 30, 61));
  EXPECT_FALSE(view->isValueShown());
  EXPECT_EQ(announcements(), before);
  EXPECT_EQ(levelOf(30), 0.0f);
  EXPECT_EQ(phaseOf(30), 0.0f);
}

// The value box stands over the bar it tells of, covering its column, above the pointer where
// the plot leaves room and below it where it does not; at the plot's ends it stays inside.
TEST_F(HarmonicsEditorTest, TheValueBoxStandsOverItsBar) {
  const struct {
    int bar;
    float level;
    bool above;
  } cases[] = {{2, 0.5f, true},   {20, 0.5f, true}, {37, 0.5f, true}, {42, 0.5f, true},
               {42, 0.9f, false}, {63, 0.5f, true}, {0, 0.5f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "bar " << c.bar << " at " << c.level);
    script->click(level(c.bar, c.level));
    ASSERT_TRUE(view->isValueShown());
    EXPECT_EQ(view->overlayText().substr(0, view->overlayText().find(':')), std::to_string(c.bar + 1));
    // In the view's own coordinates: the view's left edge is frame x 10, its top frame y 10.
    const CRect box = view->getValueBox();
    const int barLeft = 12 + 4 * c.bar;
    EXPECT_LE(box.left, barLeft);
    EXPECT_GE(box.right, barLeft + 3);
    if (c.bar > 4 && c.bar < 59) {
      EXPECT_NEAR((box.left + box.right) / 2, barLeft + 1, 1);
    }
    const int pointerY = level(c.bar, c.level).v - 10;
    if (c.above)
      EXPECT_LE(box.bottom, pointerY);
    else
      EXPECT_GT(box.top, pointerY);
  }
}

// The box a bar edit leaves up stays through the edit's own notifications and goes when the
// spectrum changes otherwise (a load, another view), when another spectrum is chosen, or when
// the page is left.
TEST_F(HarmonicsEditorTest, TheValueBoxGoesWithItsSpectrumAndItsPage) {
  script->click(level(5, 0.75f));
  ASSERT_TRUE(view->isValueShown());
  f->editor()->blockChanged(kSpectrum1);
  EXPECT_FALSE(view->isValueShown());

  script->click(level(5, 0.5f));
  ASSERT_TRUE(view->isValueShown());
  sendControlMessage(view, ControlMessage{kMsgSelectIndex, 0, block("ADDITIVE_SETTINGS2").number()});
  EXPECT_FALSE(view->isValueShown());

  script->click(level(5, 0.5f));
  ASSERT_TRUE(view->isValueShown());
  f->editor()->showPage(0);
  EXPECT_FALSE(view->isValueShown());
}

// A marker follows the mouse along the bars and stops one short of the other. (The triangles
// are wider than this skin's pitch: a marker is pressed where no other's triangle lies.)
TEST_F(HarmonicsEditorTest, MarkersStopShortOfEachOther) {
  view->setMarkers(0, 20);
  script->drag(CPoint(23, 60), level(40, 0.0f), 40);
  EXPECT_EQ(view->markerA(), 19);
  EXPECT_EQ(view->markerB(), 20);
  script->drag(CPoint(22 + 4 * 20 + 7, 60), CPoint(0, 60), 40);
  EXPECT_EQ(view->markerA(), 19);
  EXPECT_EQ(view->markerB(), 20);
  script->drag(CPoint(22 + 4 * 20 + 7, 60), level(63, 0.0f), 40);
  EXPECT_EQ(view->markerB(), 63);
  EXPECT_EQ(view->overlayText(), "64");
  script->drag(CPoint(23 + 4 * 63, 60), CPoint(0, 60), 100);
  EXPECT_EQ(view->markerB(), 20);
  EXPECT_EQ(view->markerA(), 19);
}

// A right click offers the 28 commands at the press; the chosen one acts on A..B and is
// announced.
TEST_F(HarmonicsEditorTest, RightClickRunsACommandOnTheMarkedRange) {
  for (int h = 0; h < 64; ++h) spectrum->setAmplitude(h, 0.5f);
  view->setMarkers(3, 8);
  MenuAnswers answers([](const CMenu& menu) { return MenuAnswers::idOf(menu, "Remove Odds"); });
  const int before = announcements();
  script->click(level(30, 0.2f), kRButton);
  ASSERT_EQ(answers.texts.size(), 1u);
  EXPECT_EQ(answers.texts[0],
            std::vector<std::string>(kHarmonicCommandNames.begin(), kHarmonicCommandNames.end()));
  EXPECT_EQ(answers.points[0], level(30, 0.2f));
  for (int h = 0; h < 64; ++h) EXPECT_EQ(levelOf(h), h >= 4 && h <= 8 && h % 2 == 0 ? 0.0f : 0.5f) << h;
  EXPECT_EQ(announcements(), before + 1);
}

// Without a spectrum only the grid and the numbers show, and the mouse does nothing.
TEST_F(HarmonicsEditorTest, WithoutASpectrumTheMouseDoesNothing) {
  sendControlMessage(view, ControlMessage{kMsgSelectIndex, 0, 7});
  EXPECT_FALSE(view->getShownBlock().valid());
  MenuAnswers answers([](const CMenu&) { return 1; });
  script->click(level(5, 0.5f));
  script->click(level(5, 0.5f), kRButton);
  EXPECT_TRUE(answers.texts.empty());
  EXPECT_EQ(levelOf(5), 0.0f);
  EXPECT_FALSE(view->isValueShown());
}

// A skin whose bars would have no pitch still gets a pitch of 1, so the mouse maps somewhere.
TEST(HarmonicsEditorSkin, BarPitchIsAtLeastOne) {
  SkinFixture skin = test::viewSkin("harmonics_pitch", 120, 80);
  skin.ini("Harmonics: width=100, height=60, barWidth=1, barSpacing=0")
      .layout("AdditiveHarmonicsEditor Harmonics(" + std::to_string(kTagAdditiveView) + ")");
  FakeEditor f(skin);
  auto* view = f.editor()->findControlAs<AdditiveHarmonicsEditor>(kTagAdditiveView);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->barPitch(), 1);
  EXPECT_EQ(view->barAt(40), 40);
}

// A sawtooth spectrum with some phases, the markers at harmonics 5 and 41, and the overlay of a
// bar just edited.
TEST_F(HarmonicsEditorTest, Look) {
  for (int h = 0; h < 64; ++h) {
    spectrum->setAmplitude(h, 1.0f / float(h + 1));
    spectrum->setPhase(h, h % 4 == 1 ? 0.5f : (h % 4 == 3 ? 0.25f : 0.0f));
  }
  view->setMarkers(4, 40);
  script->click(level(20, 0.6f));
  EXPECT_TRUE(f->matchesGolden("harmonics_editor"));
}

}  // namespace
}  // namespace morvo
