#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor/CurveSegmentDisplayer.h"
#include "patch/BlockTable.h"
#include "patch/blocks/BreakpointCurve.h"
#include "tests/editor/CurveViewFixtures.h"
#include "tests/editor/FakeEditorModel.h"

namespace morvo {
namespace {

using test::FakeEditor;
using test::MenuAnswers;
using test::PointerScript;
using test::SkinFixture;

constexpr BlockId kKs = block("OSC1_KS");  // "Osc1 KT Level"
constexpr BlockId kKt = block("OSC1_KT");  // "Osc1 KT Time"

// The view stands at (10, 10) of the frame; its plot is 100 x 50 pixels from (10, 20) of the
// view, so time t is at frame x 20 + 100 t and level v at frame y 30 + 50 (1 - v).
SkinFixture curveSkin(const std::string& name, const std::string& extraKeys = "",
                      const std::string& params = "params(OSC1_KT, OSC1_KS_WS)") {
  SkinFixture skin = test::viewSkin(name, 140, 100);
  skin.ini(
          "Curves: width=120, height=80, x=10, y=10, marginLeft=10, marginRight=10, marginTop=20, "
          "marginBottom=10, gridX=5, gridY=5, gridColor=4E5A66, curveColor=E6DC78, curveEndColor=F0F0F0, "
          "curveMiddleColor=A0A8B0, curveDisabledColor=5A5F64, squareMarkersSize=3, menuFont=font.bmp, "
          "namesMenuX=10, namesMenuY=4, namesMenuWidth=100, namesMenuHeight=7" +
          extraKeys)
      .layout("CurveSegmentDisplayer Curves(OSC1_KS) " + params)
      .layout("TestControl Watcher(OSC1_KS)");
  return skin;
}

CPoint at(float t, float v) {
  return CPoint(20 + int(std::lround(t * 100.0f)), 30 + int(std::lround((1.0f - v) * 50.0f)));
}

class CurveEditorTest : public ::testing::Test {
 protected:
  void open(const SkinFixture& skin) {
    f = std::make_unique<FakeEditor>(skin);
    view = f->editor()->findControlAs<CurveSegmentDisplayer>(kKs.tag());
    watcher = test::watcherOf(*f, kKs.tag());
    ASSERT_NE(view, nullptr);
    curve = curveOf(kKs);
    // Durations 0.25, 0.5, 0.25; points at levels 0.2, 0.8, 0.4, 0.6.
    test::layOut(*curve, {0.25f, 0.5f, 0.25f}, {0.2f, 0.8f, 0.4f, 0.6f});
    f->editor()->blockChanged(kKs);
    f->idle();
    script = std::make_unique<PointerScript>(*f->frame());
  }
  BreakpointCurve* curveOf(BlockId block) {
    return dynamic_cast<BreakpointCurve*>(f->model->patch.getBlock(block));
  }
  float pointTime(int i) const { return test::pointTime(*curve, i); }
  float pointLevel(int i) const { return test::pointLevel(*curve, i); }
  int announcements() const { return watcher->count(kMsgDataChanged); }

  std::unique_ptr<FakeEditor> f;
  CurveSegmentDisplayer* view = nullptr;
  test::TestControl* watcher = nullptr;
  BreakpointCurve* curve = nullptr;
  std::unique_ptr<PointerScript> script;
};

// A point dragged right and up moves in time and level by the pixels it travelled; the drag is
// one edit, announced once on release, and the window does not refit meanwhile.
TEST_F(CurveEditorTest, DraggingAPointMovesItAndAnnouncesOnce) {
  open(curveSkin("curve_drag"));
  const int before = announcements();
  script->drag(at(0.25f, 0.8f), at(0.35f, 0.9f));
  f->idle();
  EXPECT_NEAR(pointTime(1), 0.35f, 1e-5f);
  EXPECT_NEAR(pointLevel(1), 0.9f, 1e-5f);
  // The boundary moved within the two segments: the curve keeps its length.
  EXPECT_NEAR(curve->getTotalTime(), 1.0f, 1e-6f);
  EXPECT_EQ(announcements(), before + 1);
  EXPECT_TRUE(view->isValueShown());
  EXPECT_NEAR(view->getShownValue(), 0.9f, 1e-5f);
  EXPECT_FALSE(view->isGuideShown());
  EXPECT_TRUE(view->isRefitting());

  // The first and last points keep their times; their levels still follow.
  script->drag(at(1.0f, 0.6f), at(0.9f, 0.5f));
  EXPECT_NEAR(pointTime(3), 1.0f, 1e-6f);
  EXPECT_NEAR(pointLevel(3), 0.5f, 1e-5f);
  // Shift drags ten times slower.
  f->idle();
  script->drag(at(0.75f, 0.4f), at(0.75f, 0.2f), 4, kLButton | kShift);
  EXPECT_NEAR(pointLevel(2), 0.38f, 1e-5f);
  // A press that moves nothing announces nothing.
  const int now = announcements();
  f->idle();
  script->click(at(0.75f, 0.38f));
  EXPECT_EQ(announcements(), now);
}

TEST_F(CurveEditorTest, CurvatureHandleAndControlClicks) {
  open(curveSkin("curve_handles"));
  // The handle of segment 1 sits on the curve at its middle column.
  const CRect h = view->handleRect(1);
  ASSERT_FALSE(h.isEmpty());
  const CPoint handle(10 + h.left + 2, 10 + h.top + 2);
  // Dragged to plot height 0.75 from the bottom, the curve value becomes 0.75.
  script->drag(handle, CPoint(handle.h, 30 + 12), 3);
  EXPECT_NEAR(curve->getSegment(1).curveValue, 1.0f - 12.0f / 50.0f, 1e-5f);
  EXPECT_NE(curve->getSegment(1).power, 1.0f);

  // Control-click on a handle straightens it; on a point, the point goes to the rest level 0,
  // the end points too.
  f->idle();
  const CRect h2 = view->handleRect(1);
  script->click(CPoint(10 + h2.left + 2, 10 + h2.top + 2), kLButton | kControl);
  EXPECT_EQ(curve->getSegment(1).curveValue, 0.5f);
  EXPECT_EQ(curve->getSegment(1).power, 1.0f);
  f->idle();
  script->click(at(1.0f, 0.6f), kLButton | kControl);
  EXPECT_EQ(pointLevel(3), 0.0f);
  f->idle();
  script->click(at(0.25f, 0.8f), kLButton | kControl);
  EXPECT_EQ(pointLevel(1), 0.0f);
}

// Right clicks: on the background a point is added at the press; on an inner point it goes; the
// end points stay. A full curve refuses the point and announces nothing.
TEST_F(CurveEditorTest, AddingAndRemovingPoints) {
  open(curveSkin("curve_points"));
  script->click(at(0.5f, 0.3f), kRButton);
  ASSERT_EQ(curve->getCount(), 4);
  EXPECT_NEAR(pointTime(2), 0.5f, 1e-6f);
  EXPECT_NEAR(pointLevel(2), 0.3f, 1e-6f);
  f->idle();
  script->click(at(0.5f, 0.3f), kRButton);
  EXPECT_EQ(curve->getCount(), 3);
  EXPECT_NEAR(pointTime(2), 0.75f, 1e-6f);
  f->idle();
  script->click(at(0.0f, 0.2f), kRButton);
  script->click(at(1.0f, 0.6f), kRButton);
  EXPECT_EQ(curve->getCount(), 3);

  while (curve->getCount() < curve->getCapacity()) curve->insertPoint(0.9f, 0.5f);
  f->editor()->blockChanged(kKs);
  f->idle();
  const int before = announcements();
  script->click(at(0.1f, 0.1f), kRButton);
  EXPECT_EQ(curve->getCount(), curve->getCapacity());
  EXPECT_EQ(announcements(), before);
}

TEST_F(CurveEditorTest, NamesMenuPicksTheShownCurve) {
  open(curveSkin("curve_names"));
  ASSERT_EQ(view->curveCount(), 3);
  {
    MenuAnswers answers([](const CMenu&) { return 2; });
    script->click(CPoint(30, 16));
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.texts[0],
              (std::vector<std::string>{"Osc1 KT Level", "Osc1 KT Time", "Osc1 KT WS Level"}));
    EXPECT_EQ(answers.checked[0], std::vector<std::string>{"Osc1 KT Level"});
    EXPECT_EQ(answers.points[0], CPoint(30, 16));
  }
  EXPECT_EQ(view->getSelectedCurve(), 1);
  EXPECT_EQ(view->selectedBlock(), kKt);
  // The choice keeps the window: a change of the block does not refit it.
  EXPECT_FALSE(view->isRefitting());
  // A dismissed menu changes nothing.
  {
    MenuAnswers answers([](const CMenu&) { return 0; });
    script->click(CPoint(30, 16));
    EXPECT_EQ(answers.checked[0], std::vector<std::string>{"Osc1 KT Time"});
  }
  EXPECT_EQ(view->getSelectedCurve(), 1);
  view->selectCurve(3);
  view->selectCurve(-1);
  EXPECT_EQ(view->getSelectedCurve(), 1);
}

TEST_F(CurveEditorTest, OneCurveHasNoNamesMenu) {
  open(curveSkin("curve_one_name", "", ""));
  ASSERT_EQ(view->curveCount(), 1);
  MenuAnswers answers([](const CMenu&) { return 1; });
  script->click(CPoint(30, 16));
  EXPECT_TRUE(answers.texts.empty());
}

// With a bottom strip twice as wide as the plot the view shows half the curve: the zoom is 2, the
// offset scrolls within [0, 0.5], and a point outside the window cannot be picked until the
// window shows it. A drag of one pixel per poll neither scrolls nor zooms.
TEST_F(CurveEditorTest, ScrollingWithAWideStrip) {
  SkinFixture skin = curveSkin("curve_scroll", ", bottomBitmap=strip.bmp", "");
  skin.bitmap("strip.bmp", test::makeBmp24(200, 6, [](int x, int) {
                return x < 100 ? CColor{90, 40, 40, 0} : CColor{40, 90, 40, 0};
              }));
  open(skin);
  EXPECT_EQ(view->getReferenceZoom(), 2.0f);
  EXPECT_EQ(view->getZoom(), 2.0f);
  view->setOffset(0.8f);
  EXPECT_EQ(view->getOffset(), 0.5f);
  view->setOffset(0.0f);
  f->idle();
  // The last segment, from 0.75, lies outside [0, 0.5]: its end point has no marker.
  EXPECT_TRUE(view->pointRect(3).isEmpty());
  EXPECT_EQ(view->hitTestPoint(CPoint(10 + 200, 20 + 20), 0), -1);

  script->drag(CPoint(60, 60), CPoint(64, 64), 4);
  EXPECT_EQ(view->getOffset(), 0.0f);
  EXPECT_EQ(view->getZoom(), 2.0f);
  // Leftward by 40 pixels scrolls by 40 / (2 x 100) of the curve; upward never zooms here.
  script->drag(CPoint(100, 60), CPoint(60, 60), 4);
  EXPECT_NEAR(view->getOffset(), 0.2f, 1e-6f);
  script->drag(CPoint(60, 80), CPoint(60, 40), 4);
  EXPECT_EQ(view->getZoom(), 2.0f);
  f->idle();
  EXPECT_TRUE(view->pointRect(3).isEmpty());
  script->drag(CPoint(100, 60), CPoint(40, 60), 4);
  EXPECT_EQ(view->getOffset(), 0.5f);
  f->idle();
  EXPECT_EQ(view->hitTestPoint(CPoint(10 + 100, 20 + 20), 0), 3);
}

// Margins that leave no plot: the view keeps a finite window (its strip gives no zoom), draws
// nothing, and clicks, drags and right clicks there change nothing.
TEST(CurveEditorGeometry, NoPlotDrawsNothingAndTakesNoInput) {
  SkinFixture skin = test::viewSkin("curve_no_plot", 140, 100);
  skin.bitmap("strip.bmp", test::makeBmp24(200, 6,
                                           [](int, int) {
                                             return CColor{90, 40, 40, 0};
                                           }))
      .ini(
          "Curves: width=120, height=80, x=10, y=10, marginLeft=70, marginRight=60, marginTop=20, "
          "marginBottom=10, curveColor=FF0000, curveEndColor=FF0000, curveMiddleColor=FF0000, "
          "gridColor=FF0000, menuFont=font.bmp, namesMenuX=10, namesMenuY=4, namesMenuWidth=100, "
          "namesMenuHeight=7, bottomBitmap=strip.bmp")
      .layout("CurveSegmentDisplayer Curves(OSC1_KS) params(OSC1_KT)");
  FakeEditor f(skin);
  auto* view = f.editor()->findControlAs<CurveSegmentDisplayer>(kKs.tag());
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->hasGeometry());
  EXPECT_EQ(view->getReferenceZoom(), 1.0f);
  f.editor()->blockChanged(kKs);
  f.idle();
  EXPECT_TRUE(std::isfinite(view->getZoom()));
  EXPECT_TRUE(std::isfinite(view->getOffset()));
  CDrawContext* screen = f.frame()->getBackBufferContext();
  for (int x = 10; x < 130; ++x)
    for (int y = 10; y < 90; ++y)
      ASSERT_FALSE(screen->getPoint(CPoint(x, y)) == (CColor{255, 0, 0, 0})) << x << "," << y;

  auto* curve = dynamic_cast<BreakpointCurve*>(f.model->patch.getBlock(kKs));
  const int count = curve->getCount();
  const float level = curve->getSegment(0).startLevel;
  PointerScript script(*f.frame());
  MenuAnswers answers([](const CMenu&) { return 1; });
  script.click(CPoint(40, 50), kRButton);
  script.click(CPoint(30, 16));
  script.drag(CPoint(80, 60), CPoint(40, 20), 4);
  EXPECT_TRUE(answers.texts.empty());
  EXPECT_EQ(curve->getCount(), count);
  EXPECT_EQ(curve->getSegment(0).startLevel, level);
}

// Three curves, the second shown with its name; beside it the waveshaper editor of a switched off
// curve, drawn dimmed.
TEST(CurveEditorLook, SeveralCurvesAndASelection) {
  SkinFixture skin = test::viewSkin("curve_look", 250, 100);
  const std::string keys =
      "width=110, height=80, marginLeft=8, marginRight=8, marginTop=16, marginBottom=8, gridX=5, gridY=5, "
      "gridColor=4E5A66, curveColor=E6DC78, curveEndColor=F0F0F0, curveMiddleColor=A0A8B0, "
      "curveDisabledColor=6E7378, squareMarkersSize=3, menuFont=font.bmp, namesMenuX=8, namesMenuY=4, "
      "namesMenuWidth=100, namesMenuHeight=7";
  skin.ini("Curves: x=10, y=10, " + keys)
      .ini("Shaper: x=130, y=10, " + keys)
      .layout("CurveSegmentDisplayer Curves(OSC1_KS) params(OSC1_KT, OSC1_KS_WS)")
      .layout("WaveshaperDisplayer Shaper(OSC1_WAVESHAPE) params(OSC2_WAVESHAPE)");
  FakeEditor f(skin);
  Patch& patch = f.model->patch;
  auto* kt = dynamic_cast<BreakpointCurve*>(patch.getBlock(kKt));
  test::layOut(*kt, {0.2f, 0.3f, 0.5f}, {0.0f, 0.9f, 0.3f, 0.7f});
  kt->setCurve(0, 0.85f);
  kt->setCurve(2, 0.2f);
  auto* shaper = dynamic_cast<BreakpointCurve*>(patch.getBlock(block("OSC1_WAVESHAPE")));
  test::layOut(*shaper, {0.5f, 0.5f}, {0.0f, 0.35f, 1.0f});
  shaper->setEnabled(0);
  auto* view = f.editor()->findControlAs<CurveSegmentDisplayer>(kKs.tag());
  view->selectCurve(1);
  f.editor()->refreshAll();
  EXPECT_EQ(f.editor()->findControlAs<CurveSegmentDisplayer>(block("OSC1_WAVESHAPE").tag())->getValue(),
            0.0f);
  EXPECT_TRUE(f.matchesGolden("curve_editor"));
}

}  // namespace
}  // namespace morvo
