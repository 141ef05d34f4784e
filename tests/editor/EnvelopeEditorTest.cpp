#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/SettingsFiles.h"
#include "editor/EnvelopeEditor.h"
#include "patch/BlockTable.h"
#include "patch/Constants.h"
#include "patch/blocks/Envelope.h"
#include "platform/os/FileSelect.h"
#include "tests/editor/CurveViewFixtures.h"
#include "tests/editor/FakeEditorModel.h"

namespace morvo {
namespace {

using test::FakeEditor;
using test::MenuAnswers;
using test::PointerScript;
using test::pointLevel;
using test::pointTime;
using test::SkinFixture;

constexpr BlockId kOscEnv = block("OSC1_ENV");  // "Osc1 Level"
constexpr BlockId kOscWsEnv = block("OSC1_WSENV");
constexpr BlockId kFilterEnv = block("FLT1_ENV");

// Two editors: the oscillator's at (10, 10) with its level and waveshaper envelopes, the
// filter's at (10, 120). Each plot is 160 x 60 pixels from (10, 20) of its view; the level bar
// stands at the right edge, the sync button (16 x 8) right-aligned above the plot.
SkinFixture envelopeSkin(const std::string& name) {
  SkinFixture skin = test::viewSkin(name, 210, 230);
  skin.bitmap("sync.bmp", test::framesBmp(16, 8, {{70, 80, 90, 0}, {230, 220, 120, 0}}, {150, 160, 170, 0}))
      .ini(
          "Graph: width=190, height=100, marginLeft=10, marginRight=20, marginTop=20, marginBottom=20, "
          "gridX=5, gridY=5, gridColor=4E5A66, curveColor=E6DC78, curveEndColor=F0F0F0, "
          "curveMiddleColor=A0A8B0, "
          "curveDisabledColor=5A5F64, squareMarkersSize=3, menuFont=font.bmp, namesMenuX=10, namesMenuY=4, "
          "namesMenuWidth=100, namesMenuHeight=7, curveTopAxisColor=6E7A86, curveBottomAxisColor=46505A")
      // A line of "skin.ini" holds at most 511 characters: the envelope's keys go on a second.
      .ini(
          "Envelope: @=Graph, gridTextColor=8C96A0, gridTextFont=6, syncBitmap=sync.bmp, "
          "sustainAreaBackgroundColor=2C3540, "
          "sustainHandleForegroundColor=E6DC78, sustainHandleBackgroundColor=7A7040, "
          "timeHandleForegroundColor=A0A8B0, timeHandleBackgroundColor=323A44, scrollbarWidth=8, "
          "scrollbarPosition=1, scrollbarColor=1C2026, handleColor=B4AA5A, handleWidth=4, "
          "dynamicValueFontSize=5, dynamicValueForeground=101418, dynamicValueBackground=E6DC78")
      .ini("Env: @=Envelope, x=10, y=10")
      .ini("Flt: @=Envelope, x=10, y=120")
      .layout("OscEnvDisplayer Env(OSC1_ENV) params(OSC1_WSENV)")
      .layout("FilterEnvDisplayer Flt(FLT1_ENV)")
      .layout("TestControl Watcher(OSC1_ENV)")
      .layout("TestControl FltWatcher(FLT1_ENV)");
  return skin;
}

// The views on the fake model; a load or save through the synthesizer's files on the real one.
template <class Fixture>
class EnvelopeEditorOn : public ::testing::Test {
 protected:
  void SetUp() override {
    f = std::make_unique<Fixture>(envelopeSkin("envelope_" + std::string(testName())));
    view = f->editor()->template findControlAs<EnvelopeEditor>(kOscEnv.tag());
    filterView = f->editor()->template findControlAs<EnvelopeEditor>(kFilterEnv.tag());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(filterView, nullptr);
    watcher = test::watcherOf(*f, kOscEnv.tag());
    env = envelopeOf(kOscEnv);
    // Points at 0, 0.1, 0.3, 0.6, 0.8, 1.0; levels 0, 1, 0.6, 0.5, 0.3, 0; the loop from point 1
    // to point 3; zoom 1, so time t is at frame x 20 + 160 t and level v at frame y 30 + 60 (1 - v).
    shapeDefault(*env);
    shapeDefault(*envelopeOf(kFilterEnv));
    refresh();
    script = std::make_unique<PointerScript>(*f->frame());
  }
  static const char* testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  static void shapeDefault(Envelope& e) {
    test::layOut(e, {0.1f, 0.2f, 0.3f, 0.2f, 0.2f}, {0.0f, 1.0f, 0.6f, 0.5f, 0.3f, 0.0f});
    e.setLoop(1, 2);
    e.setTempoSync(0);
    for (int i = 0; i < e.getCapacity(); ++i) e.setVelocityFactor(i, 0.25f);
  }
  Envelope* envelopeOf(BlockId block) {
    return dynamic_cast<Envelope*>(test::editPatchOf(*f).getBlock(block));
  }
  void refresh() {
    f->editor()->refreshAll();
    f->idle();
  }
  // Frame coordinates of a point's marker, a time handle and the loop handles as last drawn.
  CPoint centre(EnvelopeEditor* v, const CRect& r) const {
    return CPoint(v->getViewSize().left + (r.left + r.right) / 2,
                  v->getViewSize().top + (r.top + r.bottom) / 2);
  }
  CPoint pointAt(int i, EnvelopeEditor* v = nullptr) const {
    v = v ? v : view;
    return centre(v, v->pointRect(i));
  }
  int announcements() const { return watcher->count(kMsgDataChanged); }
  std::vector<std::string> menuItems(EnvelopeEditor* v = nullptr) {
    MenuAnswers answers([](const CMenu&) { return 0; });
    const CPoint where = v == filterView ? CPoint(150, 150) : CPoint(150, 40);
    script->click(where, kRButton);
    return answers.texts.empty() ? std::vector<std::string>{} : answers.texts[0];
  }

  std::unique_ptr<Fixture> f;
  EnvelopeEditor* view = nullptr;
  EnvelopeEditor* filterView = nullptr;
  test::TestControl* watcher = nullptr;
  Envelope* env = nullptr;
  std::unique_ptr<PointerScript> script;
};
using EnvelopeEditorTest = EnvelopeEditorOn<FakeEditor>;
using EnvelopeFilesTest = EnvelopeEditorOn<test::EditorFixture>;

// Synced, a dragged point lands on a multiple of 0.0625 at or below where it was dragged; with
// shift it moves freely at full speed. Unsynced, shift moves it ten times slower. Point 2 starts
// at 0.3 and is dragged 20 pixels (0.125) right.
TEST_F(EnvelopeEditorTest, DraggedPointsSnapWhileSynced) {
  const struct {
    int sync;
    int modifiers;
    float time;
  } cases[] = {{1, 0, 0.375f}, {1, kShift, 0.425f}, {0, 0, 0.425f}, {0, kShift, 0.3125f}};
  for (const auto& c : cases) {
    shapeDefault(*env);
    env->setTempoSync(c.sync);
    refresh();
    const CPoint from = pointAt(2);
    script->drag(from, CPoint(from.h + 20, from.v), 4, kLButton | c.modifiers);
    EXPECT_NEAR(pointTime(*env, 2), c.time, 1e-5f) << c.sync << " " << c.modifiers;
    if (c.sync && !c.modifiers) {
      const float steps = pointTime(*env, 2) / 0.0625f;
      EXPECT_NEAR(steps, std::round(steps), 1e-4f);
    }
    // An envelope point pushes the later points along: the envelope grows.
    EXPECT_NEAR(env->getTotalTime(), 1.0f + c.time - 0.3f, 1e-5f);
  }
}

// The point rules: the oscillator's level envelope keeps its end levels and rests at 0; its other
// envelopes move every level and rest at 0.5; the filter's move every level.
TEST_F(EnvelopeEditorTest, PointRulesByClassAndCurve) {
  // The last point moves in time (the last segment's length), not in level.
  const CPoint last = pointAt(5);
  script->drag(last, CPoint(last.h + 16, last.v - 12));
  EXPECT_NEAR(env->getTotalTime(), 1.1f, 1e-5f);
  EXPECT_EQ(pointLevel(*env, 5), 0.0f);
  // Point 0 keeps its time, and its level.
  refresh();
  const CPoint first = pointAt(0);
  script->drag(first, CPoint(first.h + 16, first.v - 12));
  EXPECT_EQ(pointTime(*env, 1), 0.1f);
  EXPECT_EQ(pointLevel(*env, 0), 0.0f);
  // Control-click gives the rest level all the same, to a level that may not be dragged too.
  env->setEndLevel(env->getCount() - 1, 0.4f);
  refresh();
  script->click(pointAt(5), kLButton | kControl);
  EXPECT_EQ(pointLevel(*env, 5), 0.0f);
  script->click(pointAt(2), kLButton | kControl);
  EXPECT_EQ(pointLevel(*env, 2), 0.0f);

  view->selectCurve(1);
  Envelope* ws = envelopeOf(kOscWsEnv);
  shapeDefault(*ws);
  refresh();
  const CPoint wsLast = pointAt(5);
  script->drag(wsLast, CPoint(wsLast.h, wsLast.v - 12));
  EXPECT_NEAR(pointLevel(*ws, 5), 0.2f, 1e-5f);
  refresh();
  script->click(pointAt(0), kLButton | kControl);
  EXPECT_EQ(pointLevel(*ws, 0), 0.5f);

  Envelope* flt = envelopeOf(kFilterEnv);
  const CPoint fltFirst = pointAt(0, filterView);
  script->drag(fltFirst, CPoint(fltFirst.h, fltFirst.v - 12));
  EXPECT_NEAR(pointLevel(*flt, 0), 0.2f, 1e-5f);
}

// The loop handles move along the points: the end to a later point (never the last), the start
// to an earlier one keeping the end. Both on one point, the first move decides.
TEST_F(EnvelopeEditorTest, DraggingTheLoopHandles) {
  const struct {
    int start, length;  // the loop before
    bool endHandle;     // which handle is pressed (both when they share a point)
    int toPoint;
    int newStart, newLength;
  } cases[] = {
      {1, 2, true, 4, 1, 3},   // the end to point 4
      {1, 2, true, 5, 1, 3},   // the last point cannot end the loop: it stays on point 4
      {1, 2, false, 0, 0, 3},  // the start to point 0; the end stays at point 3
      {1, 2, false, 3, 3, 0},  // the start onto the end: no loop, both at point 3
      {2, 0, false, 1, 1, 1},  // both at point 2, leftward: the start moves
      {2, 0, true, 4, 2, 2},   // both at point 2, rightward: a length
  };
  for (const auto& c : cases) {
    shapeDefault(*env);
    env->setLoop(c.start, c.length);
    refresh();
    const CRect handle = c.endHandle ? view->loopEndHandle() : view->loopStartHandle();
    const CPoint from = centre(view, handle);
    ASSERT_EQ(from.h, pointAt(c.length == 0 ? c.start : (c.endHandle ? c.start + c.length : c.start)).h);
    const int before = announcements();
    script->drag(from, CPoint(pointAt(c.toPoint).h, from.v), 8);
    EXPECT_EQ(env->getLoopStart(), c.newStart) << c.start << "," << c.length << " to " << c.toPoint;
    EXPECT_EQ(env->getLoopLength(), c.newLength) << c.start << "," << c.length << " to " << c.toPoint;
    EXPECT_EQ(announcements(), before + (c.newStart != c.start || c.newLength != c.length ? 1 : 0));
    EXPECT_FALSE(view->isGuideShown());
  }
}

// A time handle sets its segment's velocity factor from where it is dragged within the segment;
// a segment of no length takes 1 right of its start and 0 left of it.
TEST_F(EnvelopeEditorTest, DraggingATimeHandle) {
  // Segment 2 runs from 0.3 for 0.3; its handle stands at a quarter of it.
  const CPoint from = centre(view, view->timeHandle(2));
  EXPECT_EQ(from.h, 20 + int(0.375f * 160.0f));
  script->drag(from, CPoint(20 + int(0.525f * 160.0f), from.v));
  EXPECT_NEAR(env->getVelocityFactor(2), 0.75f, 1e-5f);
  EXPECT_NEAR(view->getShownValue(), 0.75f, 1e-5f);
  refresh();
  script->drag(centre(view, view->timeHandle(2)), CPoint(10, from.v));
  EXPECT_EQ(env->getVelocityFactor(2), 0.0f);

  env->setDuration(2, 0.0f);
  refresh();
  const CPoint zero = centre(view, view->timeHandle(2));
  script->drag(zero, CPoint(zero.h + 5, zero.v));
  EXPECT_EQ(env->getVelocityFactor(2), 1.0f);
  refresh();
  script->drag(zero, CPoint(zero.h - 5, zero.v));
  EXPECT_EQ(env->getVelocityFactor(2), 0.0f);
}

// The level bar writes the envelope's level without announcing it; the sync button flips the
// flag and announces it.
TEST_F(EnvelopeEditorTest, LevelBarAndSyncButton) {
  const CRect bar = view->levelBar();
  EXPECT_EQ(bar, CRect(181, 20, 189, 80));
  EXPECT_EQ(view->levelHandle(), CRect(183, 22, 187, 78));
  const int before = announcements();
  script->drag(CPoint(10 + 185, 10 + 40), CPoint(10 + 185, 10 + 35));
  EXPECT_FLOAT_EQ(env->getLevel(), 0.75f);
  EXPECT_EQ(announcements(), before);
  script->drag(CPoint(10 + 185, 10 + 40), CPoint(10 + 185, 0));
  EXPECT_EQ(env->getLevel(), 1.0f);

  EXPECT_EQ(view->syncButton(), CRect(154, 2, 170, 10));
  script->click(CPoint(10 + 160, 10 + 5));
  EXPECT_EQ(env->getTempoSync(), 1);
  EXPECT_EQ(announcements(), before + 1);
  script->click(CPoint(10 + 160, 10 + 5));
  EXPECT_EQ(env->getTempoSync(), 0);
}

// The box a drag leaves up shows the dragged level inside the plot (the view's 10..170 by
// 20..80: not over the curve's name, the sync button or the ruler), stays where it is however
// often the view is drawn, and goes when the envelope it tells of changes otherwise.
TEST_F(EnvelopeEditorTest, TheValueBoxStaysPutAndGoesWithItsData) {
  const CPoint from = pointAt(2);
  script->drag(from, CPoint(from.h, from.v - 6));
  ASSERT_TRUE(view->isValueShown());  // the drag's own notification leaves it
  EXPECT_NEAR(view->getShownValue(), 0.7f, 1e-5f);
  const CRect box = view->getValueBox();
  EXPECT_GE(box.left, 10);
  EXPECT_LE(box.right, 170);
  EXPECT_GE(box.top, 20);
  EXPECT_LE(box.bottom, 80);
  for (int i = 0; i < 2; ++i) {
    view->setDirty(true);
    f->idle();
    EXPECT_EQ(view->getValueBox(), box) << i;
  }
  // A program change puts another envelope there.
  f->model->setProgram(1);
  f->idle();
  EXPECT_FALSE(view->isValueShown());

  // Control-click shows the rest level against the point clicked, not where a drag left it.
  shapeDefault(*env);
  refresh();
  script->drag(pointAt(1), CPoint(pointAt(1).h, pointAt(1).v + 6));
  const CPoint three = pointAt(3);
  script->click(three, kLButton | kControl);
  f->idle();
  ASSERT_TRUE(view->isValueShown());
  EXPECT_EQ(view->getShownValue(), 0.0f);
  const CRect near = view->getValueBox();
  EXPECT_LT(std::abs((near.left + near.right) / 2 - (three.h - view->getViewSize().left)), 30);
  // Another curve chosen: the box told of the one before.
  view->selectCurve(1);
  EXPECT_FALSE(view->isValueShown());
}

TEST_F(EnvelopeEditorTest, RulerTicks) {
  const auto spacing = [](const std::vector<EnvelopeEditor::RulerTick>& ticks) {
    std::vector<float> steps;
    for (std::size_t i = 1; i < ticks.size(); ++i) steps.push_back(ticks[i].time - ticks[i - 1].time);
    return steps;
  };
  const auto labels = [](const std::vector<EnvelopeEditor::RulerTick>& ticks) {
    std::vector<std::string> l;
    for (const auto& t : ticks) l.push_back(t.label);
    return l;
  };
  // Zoom 1: the view's edges are times -0.0625 and 1.125, taken as 0 and 1.1; a tick every 0.10,
  // a label on every second from the third. The steps are added up, and eleven of them come to
  // just over 1.1: the last tick is 1.0.
  auto ticks = view->rulerTicks(false);
  ASSERT_GE(ticks.size(), 11u);
  for (float s : spacing(ticks)) EXPECT_NEAR(s, 0.1f, 1e-6f);
  EXPECT_EQ(ticks[0].time, 0.0f);
  EXPECT_EQ(ticks[1].x, 10 + 16);
  EXPECT_EQ(labels(ticks),
            (std::vector<std::string>{"", "", "0.20", "", "0.40", "", "0.60", "", "0.80", "", "1.00"}));
  // Zoom 0.3: a tick every 0.20.
  view->setZoom(0.3f);
  ticks = view->rulerTicks(false);
  for (float s : spacing(ticks)) EXPECT_NEAR(s, 0.2f, 1e-6f);
  EXPECT_EQ(ticks[0].time, -0.2f);
  EXPECT_EQ(ticks[2].label, "0.20");
  // Zoomed in past 1: a tick every 0.05, each labelled.
  view->setZoom(2.0f);
  ticks = view->rulerTicks(false);
  for (float s : spacing(ticks)) EXPECT_NEAR(s, 0.05f, 1e-6f);
  EXPECT_EQ(ticks[1].label, "0.05");

  // Synced, beat fractions of four beats (two time units): eighths above zoom 0.5, quarters
  // above 0.25, halves above 0.125, then wholes; even ticks labelled.
  const struct {
    float zoom;
    float step;
    std::vector<std::string> labels;
  } synced[] = {
      {1.0f, 0.25f, {"0/8", "", "2/8", "", "4/8"}},
      {0.3f, 0.5f, {"0/4", "", "2/4", "", "4/4", "", "6/4", ""}},
      {0.2f, 1.0f, {"0/2", "", "2/2", "", "4/2", ""}},
      {0.1f, 2.0f, {"0/1", "", "2/1", "", "4/1", ""}},
  };
  for (const auto& c : synced) {
    view->setZoom(c.zoom);
    ticks = view->rulerTicks(true);
    for (float s : spacing(ticks)) EXPECT_NEAR(s, c.step, 1e-5f) << c.zoom;
    EXPECT_EQ(labels(ticks), c.labels) << c.zoom;
  }
}

TEST_F(EnvelopeEditorTest, ZoomAndOffsetLimits) {
  view->setZoom(1000.0f);
  EXPECT_EQ(view->getZoom(), 100.0f);
  view->setZoom(0.0f);
  EXPECT_EQ(view->getZoom(), 0.001f);
  // Scrolling reaches twice the envelope's length, cut to a whole number.
  view->setOffset(5.0f);
  EXPECT_EQ(view->getOffset(), 2.0f);
  // An envelope 0.4 long cannot scroll at all (trunc(0.8) = 0).
  test::layOut(*env, {0.2f, 0.2f}, {0.0f, 1.0f, 0.0f});
  view->setOffset(0.3f);
  EXPECT_EQ(view->getOffset(), 0.0f);
  // A change of the block refits the window to the envelope.
  f->editor()->blockChanged(kOscEnv);
  EXPECT_FLOAT_EQ(view->getZoom(), 2.5f);
}

// The oscillator's envelope editor is where the chunk's GUI state keeps zoom, offset and the shown
// envelope; what a chunk brings back is held to what the view can show.
TEST_F(EnvelopeEditorTest, GuiStateFollowsTheView) {
  view->setZoom(0.5f);
  view->setOffset(0.25f);
  view->selectCurve(1);
  GuiStateWords words{};
  f->editor()->saveGuiState(words);
  float zoom = 0.0f;
  float offset = 0.0f;
  std::memcpy(&zoom, &words[0], 4);
  std::memcpy(&offset, &words[1], 4);
  EXPECT_EQ(zoom, 0.5f);
  EXPECT_EQ(offset, 0.25f);
  EXPECT_EQ(words[2], 1);

  const float farZoom = 1000.0f;
  const float farOffset = 50.0f;
  std::memcpy(&words[0], &farZoom, 4);
  std::memcpy(&words[1], &farOffset, 4);
  words[2] = 7;  // no such envelope: the shown one stays
  f->editor()->loadGuiState(words, kFormatVersion);
  EXPECT_EQ(view->getZoom(), 100.0f);
  EXPECT_EQ(view->getOffset(), 2.0f);
  EXPECT_EQ(view->getSelectedCurve(), 1);
}

// The menu's items, with "Paste Env" only while the clipboard holds an envelope, which every
// envelope editor's end empties.
TEST_F(EnvelopeEditorTest, ContextMenuAndClipboard) {
  const std::vector<std::string> without = {"Add Point",
                                            "Remove Segment",
                                            "Fit",
                                            "",
                                            "Stretch 200%",
                                            "Stretch 150%",
                                            "Stretch 66.7%",
                                            "Stretch 50%",
                                            "Duplicate Sustain",
                                            "",
                                            "Copy Env",
                                            "",
                                            "Load Env",
                                            "Save Env"};
  EXPECT_EQ(menuItems(), without);
  EXPECT_EQ(EnvelopeEditor::clipboard(), nullptr);

  // Copy a three-segment filter envelope.
  Envelope* flt = envelopeOf(kFilterEnv);
  test::layOut(*flt, {0.3f, 0.3f, 0.4f}, {0.5f, 0.9f, 0.2f, 0.7f});
  flt->setLoop(0, 1);
  refresh();
  {
    MenuAnswers answers([](const CMenu& m) { return MenuAnswers::idOf(m, "Copy Env"); });
    script->click(CPoint(150, 150), kRButton);
  }
  ASSERT_NE(EnvelopeEditor::clipboard(), nullptr);
  EXPECT_EQ(EnvelopeEditor::clipboard()->getCount(), 3);
  std::vector<std::string> with = without;
  with.insert(with.begin() + 11, "Paste Env");
  EXPECT_EQ(menuItems(), with);

  // Pasted into the oscillator's level envelope it keeps its first and last levels (0 and 0);
  // pasted into another filter envelope it takes the copied levels.
  const int before = announcements();
  {
    MenuAnswers answers([](const CMenu& m) { return MenuAnswers::idOf(m, "Paste Env"); });
    script->click(CPoint(150, 40), kRButton);
  }
  EXPECT_EQ(announcements(), before + 1);
  ASSERT_EQ(env->getCount(), 3);
  EXPECT_EQ(pointLevel(*env, 0), 0.0f);
  EXPECT_EQ(pointLevel(*env, 1), 0.9f);
  EXPECT_EQ(pointLevel(*env, 2), 0.2f);
  EXPECT_EQ(pointLevel(*env, 3), 0.0f);
  EXPECT_EQ(env->getLoopLength(), 1);
  test::layOut(*flt, {0.5f, 0.5f}, {0.0f, 1.0f, 0.0f});
  refresh();
  {
    MenuAnswers answers([](const CMenu& m) { return MenuAnswers::idOf(m, "Paste Env"); });
    script->click(CPoint(150, 150), kRButton);
  }
  EXPECT_EQ(pointLevel(*flt, 0), 0.5f);
  EXPECT_EQ(pointLevel(*flt, 3), 0.7f);

  // Closing one editor empties the clipboard of the process. (The pointer script goes first: it
  // holds the frame that closing deletes.)
  script.reset();
  f->close();
  EXPECT_EQ(EnvelopeEditor::clipboard(), nullptr);
}

TEST_F(EnvelopeEditorTest, StretchFitAddAndRemove) {
  const struct {
    const char* item;
    float factor;
  } stretches[] = {
      {"Stretch 66.7%", 0.6666667f}, {"Stretch 200%", 2.0f}, {"Stretch 150%", 1.5f}, {"Stretch 50%", 0.5f}};
  for (const auto& s : stretches) {
    shapeDefault(*env);
    refresh();
    std::vector<float> before;
    for (int i = 0; i < env->getCount(); ++i) before.push_back(env->getSegment(i).duration);
    const int announced = announcements();
    {
      MenuAnswers answers([&](const CMenu& m) { return MenuAnswers::idOf(m, s.item); });
      script->click(CPoint(150, 40), kRButton);
    }
    for (int i = 0; i < env->getCount(); ++i)
      EXPECT_EQ(env->getSegment(i).duration, before[std::size_t(i)] * s.factor) << s.item << " " << i;
    EXPECT_EQ(announcements(), announced + 1) << s.item;
  }
  // "Fit" shows the whole envelope again, without announcing anything.
  const int announced = announcements();
  {
    MenuAnswers answers([](const CMenu& m) { return MenuAnswers::idOf(m, "Fit"); });
    script->click(CPoint(150, 40), kRButton);
  }
  EXPECT_FLOAT_EQ(view->getZoom(), 2.0f);
  EXPECT_EQ(announcements(), announced);

  // "Add Point" at the press: frame (100, 45) is time 0.8 / 2 = 0.4 and level 0.75.
  shapeDefault(*env);
  refresh();
  {
    MenuAnswers answers([](const CMenu& m) { return MenuAnswers::idOf(m, "Add Point"); });
    script->click(CPoint(84, 45), kRButton);
  }
  ASSERT_EQ(env->getCount(), 6);
  EXPECT_NEAR(pointTime(*env, 3), 0.4f, 1e-6f);
  EXPECT_NEAR(pointLevel(*env, 3), 0.75f, 1e-6f);
  // "Remove Segment" at time 0.35: its segment loses its end point, which joins it to the next.
  refresh();
  {
    MenuAnswers answers([](const CMenu& m) { return MenuAnswers::idOf(m, "Remove Segment"); });
    script->click(CPoint(76, 78), kRButton);
    EXPECT_EQ(answers.texts.size(), 1u);
  }
  ASSERT_EQ(env->getCount(), 5);
  EXPECT_NEAR(pointTime(*env, 3), 0.6f, 1e-6f);
}

TEST_F(EnvelopeEditorTest, DuplicateSustain) {
  // Runs the command; the number of announcements it made.
  auto run = [&] {
    const int before = announcements();
    {
      MenuAnswers answers([](const CMenu& m) { return MenuAnswers::idOf(m, "Duplicate Sustain"); });
      script->click(CPoint(150, 40), kRButton);
    }
    const int made = announcements() - before;
    refresh();
    return made;
  };
  // The loop's two segments (0.2 to level 0.6, 0.3 to level 0.5) follow the loop's end.
  env->setCurve(1, 0.3f);
  refresh();
  EXPECT_EQ(run(), 1);
  ASSERT_EQ(env->getCount(), 7);
  EXPECT_NEAR(env->getSegment(3).duration, 0.2f, 1e-6f);
  EXPECT_EQ(env->getSegment(3).endLevel, 0.6f);
  EXPECT_EQ(env->getSegment(3).curveValue, 0.3f);
  EXPECT_NEAR(env->getSegment(4).duration, 0.3f, 1e-6f);
  EXPECT_EQ(env->getSegment(4).endLevel, 0.5f);
  EXPECT_EQ(env->getLoopStart(), 1);
  EXPECT_EQ(env->getLoopLength(), 2);
  // Each copy went in 0.0001 behind the previous end, and that much of the segment it split stays.
  EXPECT_NEAR(env->getTotalTime(), 1.4998f, 1e-5f);

  // A loop that ends at the last point, and a full envelope, leave the envelope as it was.
  auto storedForm = [](const Envelope& e) {
    std::vector<uint8_t> bytes(std::size_t(e.getSize(kFormatVersion)));
    ChunkWriter w(bytes.data(), bytes.size());
    e.save(w);
    return bytes;
  };
  shapeDefault(*env);
  env->setLoop(3, 2);
  refresh();
  auto before = storedForm(*env);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(storedForm(*env), before);

  shapeDefault(*env);
  while (env->getCount() < env->getCapacity() - 1) env->insertPoint(0.95f, 0.1f);
  refresh();
  before = storedForm(*env);
  run();
  EXPECT_EQ(storedForm(*env), before);
}

TEST_F(EnvelopeFilesTest, LoadAndSaveKeepTheFixedEnds) {
  ScriptedFileDialog dialog;
  ScopedFileDialogBackend scoped(dialog);
  const auto folder = test::makeTempDir("envelope_files");
  const std::string path = (folder / "a.env").string();
  // Saved from the filter editor, loaded into the oscillator's level envelope.
  Envelope* flt = envelopeOf(kFilterEnv);
  test::layOut(*flt, {0.3f, 0.3f, 0.4f}, {0.5f, 0.9f, 0.2f, 0.7f});
  refresh();
  dialog.pushAnswer(path);
  {
    MenuAnswers answers([](const CMenu& m) { return MenuAnswers::idOf(m, "Save Env"); });
    script->click(CPoint(150, 150), kRButton);
  }
  dialog.pushAnswer(path);
  {
    MenuAnswers answers([](const CMenu& m) { return MenuAnswers::idOf(m, "Load Env"); });
    script->click(CPoint(150, 40), kRButton);
  }
  ASSERT_EQ(dialog.requests().size(), 2u);
  ASSERT_EQ(env->getCount(), 3);
  EXPECT_EQ(pointLevel(*env, 0), 0.0f);
  EXPECT_EQ(pointLevel(*env, 1), 0.9f);
  EXPECT_EQ(pointLevel(*env, 3), 0.0f);
}

// Edit sequences on a full envelope (and one a point short of full) through the editor never
// leave an envelope that its stored form would refuse or correct: saved and loaded again, it is
// the same envelope, with its loop within its points and every value in range.
TEST_F(EnvelopeEditorTest, EditSequencesKeepAStorableEnvelope) {
  enum Step { kAdd, kRemove, kMoveRight, kMoveLeftFar, kLevelUp, kDuplicate, kLoopEndLeft };
  const struct {
    const char* name;
    int freeSlots;
    std::vector<Step> steps;
  } sequences[] = {
      {"add on full", 0, {kAdd}},
      {"duplicate on full", 0, {kDuplicate}},
      {"remove then add", 0, {kRemove, kAdd, kAdd}},
      {"remove then duplicate a two-segment loop", 0, {kRemove, kDuplicate}},
      {"move, level, duplicate", 1, {kMoveRight, kLevelUp, kDuplicate, kAdd}},
      {"move left past zero", 0, {kMoveLeftFar, kMoveLeftFar, kRemove}},
      {"shrink the loop then remove inside it", 0, {kLoopEndLeft, kRemove, kRemove, kDuplicate}},
  };
  auto storedForm = [](const Envelope& e) {
    std::vector<uint8_t> bytes(std::size_t(e.getSize(kFormatVersion)));
    ChunkWriter w(bytes.data(), bytes.size());
    e.save(w);
    return bytes;
  };
  for (const auto& seq : sequences) {
    // Points 0..4 spread over the view; the rest of the capacity crowded at the end.
    std::vector<float> durations = {0.2f, 0.2f, 0.2f, 0.2f};
    std::vector<float> levels = {0.0f, 1.0f, 0.6f, 0.5f, 0.3f};
    while (int(durations.size()) < env->getCapacity() - seq.freeSlots) {
      durations.push_back(0.0005f);
      levels.push_back(0.2f);
    }
    test::layOut(*env, durations, levels);
    env->setLoop(1, 2);
    refresh();
    for (Step step : seq.steps) {
      switch (step) {
        case kAdd: {
          MenuAnswers answers([](const CMenu& m) { return MenuAnswers::idOf(m, "Add Point"); });
          script->click(CPoint(20 + 40, 30 + 10), kRButton);
          break;
        }
        case kRemove: script->click(pointAt(2), kRButton); break;
        case kMoveRight: script->drag(pointAt(2), CPoint(pointAt(2).h + 30, pointAt(2).v)); break;
        case kMoveLeftFar: script->drag(pointAt(2), CPoint(0, pointAt(2).v), 6); break;
        case kLevelUp: script->drag(pointAt(3), CPoint(pointAt(3).h, 0), 6); break;
        case kDuplicate: {
          MenuAnswers answers([](const CMenu& m) { return MenuAnswers::idOf(m, "Duplicate Sustain"); });
          script->click(CPoint(20 + 40, 30 + 10), kRButton);
          break;
        }
        case kLoopEndLeft: {
          const CPoint from = centre(view, view->loopEndHandle());
          script->drag(from, CPoint(pointAt(2).h, from.v), 6);
          break;
        }
      }
      refresh();
    }
    const std::vector<uint8_t> bytes = storedForm(*env);
    Envelope reloaded("r", "r", env->getCapacity(), 1, 2);
    ChunkReader r(bytes.data(), bytes.size());
    reloaded.load(r, kFormatVersion);
    EXPECT_FALSE(r.failed()) << seq.name;
    EXPECT_EQ(storedForm(reloaded), bytes) << seq.name;
    EXPECT_GE(env->getCount(), 1) << seq.name;
    EXPECT_LE(env->getCount(), env->getCapacity()) << seq.name;
    EXPECT_LE(env->getLoopStart() + env->getLoopLength(), env->getCount()) << seq.name;
    for (int i = 0; i < env->getCount(); ++i) {
      const CurveSegment& g = env->getSegment(i);
      EXPECT_GE(g.duration, 0.0f) << seq.name << " " << i;
      EXPECT_TRUE(g.startLevel >= 0.0f && g.startLevel <= 1.0f) << seq.name << " " << i;
      EXPECT_TRUE(g.endLevel >= 0.0f && g.endLevel <= 1.0f) << seq.name << " " << i;
    }
  }
}

// Loops from anywhere: none, one at the envelope's end, one past its points (as the patch's
// setter leaves it); the handles stand on points and the drawing reads nothing else.
TEST_F(EnvelopeEditorTest, LoopHandlesStayOnThePoints) {
  const struct {
    int start, length;
    int handlesAt;  // the point both handles stand at when there is no loop, else -1
  } cases[] = {{0, 0, 0}, {5, 0, 5}, {9, 3, 5}, {-4, 1, 0}};
  for (const auto& c : cases) {
    shapeDefault(*env);
    env->setLoop(c.start, c.length);
    refresh();
    EXPECT_EQ(env->getLoopLength(), 0);
    EXPECT_EQ(centre(view, view->loopStartHandle()).h, pointAt(c.handlesAt).h) << c.start;
    EXPECT_EQ(centre(view, view->loopEndHandle()).h, pointAt(c.handlesAt).h) << c.start;
  }
}

// An envelope editor with a loop, a synced ruler and its handles, at two zooms: its middle, and
// the whole of it. Below, the filter editor unsynced with its own loop.
TEST(EnvelopeEditorLook, LoopRulerAndHandlesAtTwoZooms) {
  for (const float zoom : {1.0f, 0.3f}) {
    SkinFixture skin = envelopeSkin(zoom == 1.0f ? "envelope_look_1" : "envelope_look_03");
    FakeEditor f(skin);
    Patch& patch = f.model->patch;
    auto* env = dynamic_cast<Envelope*>(patch.getBlock(kOscEnv));
    test::layOut(*env, {0.25f, 0.45f, 0.75f, 0.6f, 0.65f}, {0.0f, 1.0f, 0.65f, 0.45f, 0.3f, 0.0f});
    env->setCurve(0, 0.8f);
    env->setCurve(1, 0.25f);
    env->setCurve(4, 0.2f);
    env->setLoop(2, 2);
    env->setTempoSync(1);
    env->setLevel(0.7f);
    for (int i = 0; i < 5; ++i) env->setVelocityFactor(i, 0.2f + 0.15f * float(i));
    auto* flt = dynamic_cast<Envelope*>(patch.getBlock(kFilterEnv));
    test::layOut(*flt, {0.1f, 0.3f, 0.3f, 0.3f}, {0.2f, 0.9f, 0.4f, 0.4f, 0.1f});
    flt->setLoop(1, 1);
    flt->setLevel(0.35f);
    f.editor()->refreshAll();
    auto* view = f.editor()->findControlAs<EnvelopeEditor>(kOscEnv.tag());
    view->setZoom(zoom);
    view->setOffset(zoom == 1.0f ? 0.5f : 0.0f);
    EXPECT_TRUE(f.matchesGolden(zoom == 1.0f ? "envelope_zoom_1" : "envelope_zoom_0_3"));
  }
}

}  // namespace
}  // namespace morvo
