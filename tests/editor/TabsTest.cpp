#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/Tabs.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/StringBlock.h"
#include "tests/editor/FakeEditorModel.h"
#include "tests/editor/ViewFixtures.h"

namespace morvo {
namespace {

using test::EditorFixture;
using test::FakeEditor;
using test::PointerScript;
using test::SkinFixture;

// Nine tabs of 16 x 12 pixels, 17 apart, each with a 4 x 4 LED at (10, 2). The strip's four
// copies: plain, LED on, selected, selected with the LED on.
constexpr int kTabW = 16, kTabH = 12, kPitch = 17, kTabs = 9;
constexpr CColor kPlain{70, 80, 95, 0};
constexpr CColor kSelected{170, 180, 200, 0};
constexpr CColor kLedOff{30, 40, 30, 0};
constexpr CColor kLedOn{60, 230, 80, 0};

CColor stripPixel(int x, int y) {
  const int copy = y / kTabH, ty = y % kTabH, tx = (x - 1) % kPitch;
  if (x < 1 || tx >= kTabW) return test::kPage;
  if (tx == 0 || ty == 0 || tx == kTabW - 1 || ty == kTabH - 1) return test::kEdge;
  if (tx >= 10 && tx < 14 && ty >= 2 && ty < 6) return (copy == 1 || copy == 3) ? kLedOn : kLedOff;
  return copy >= 2 ? kSelected : kPlain;
}

std::vector<uint8_t> stripBmp() { return test::makeBmp24(kTabs * kPitch + 1, 4 * kTabH, stripPixel); }

// The page's picture shows the plain tabs under the control.
std::vector<uint8_t> tabsPageBmp() {
  return test::makeBmp24(170, 20, [](int x, int y) {
    const bool under = x >= 6 && x < 6 + kTabs * kPitch + 1 && y >= 4 && y < 4 + kTabH;
    return under ? stripPixel(x - 6, y - 4) : test::kPage;
  });
}

// The tabs lie at (6, 4) of a permanent page whose corner is at (0, 10): tab i's rectangle in
// the frame starts at (7 + 17 i, 14).
SkinFixture tabsSkin(const std::string& name, const std::string& extra = "") {
  SkinFixture skin = test::viewSkin(name, 170, 30);
  std::string keys =
      "ntabs=9, background=strip.bmp, tabsWidth=16, tabsHeight=12, ledWidth=4, "
      "ledHeight=4, ledX=10, ledY=2, x=6, y=4";
  for (int i = 0; i < kTabs; ++i)
    keys += ", x" + std::to_string(i + 1) + "=" + std::to_string(1 + kPitch * i) + ", y" +
            std::to_string(i + 1) + "=0";
  skin.bitmap("strip.bmp", stripBmp())
      .bitmap("tabspage.bmp", tabsPageBmp())
      .ini("TabsPage: background=tabspage.bmp, y=10")
      .ini("PageTabs: " + keys + extra)
      .layout("ContainerPage TabsPage(0) {")
      .layout("Tabs PageTabs(" + std::to_string(kTagTabs) + ")")
      .layout("}");
  return skin;
}

CPoint tabPoint(int tab, int dx = 3, int dy = 8) { return CPoint(7 + kPitch * tab + dx, 14 + dy); }
CPoint ledPoint(int tab) { return tabPoint(tab, 11, 3); }

// Counts the reports of the tabs to the editor, passing them on.
struct Reports : CControlListener {
  CControlListener* editor = nullptr;
  int count = 0;
  void valueChanged(CDrawContext* c, CControl* control) override {
    ++count;
    editor->valueChanged(c, control);
  }
};

template <class Fixture>
class TabsOn : public ::testing::Test {
 protected:
  Fixture f{tabsSkin("tabs")};
  PointerScript pointer{*f.frame()};
  Tabs* tabs() { return f.editor()->template findControlAs<Tabs>(kTagTabs); }
  Reports reports;
  void SetUp() override {
    ASSERT_NE(tabs(), nullptr);
    reports.editor = f.editor();
    tabs()->setListener(&reports);
  }
  ShapeIdBlock& shape(int oscillator) {
    return dynamic_cast<ShapeIdBlock&>(*test::editPatchOf(f).getBlock(block("OSC1_SHAPE_ID") + oscillator));
  }
};
// The tabs on the fake model; what a drag or the program menu does to the synthesizer and the
// host on the real one.
using TabsTest = TabsOn<FakeEditor>;
using TabsSynthTest = TabsOn<EditorFixture>;

TEST_F(TabsTest, SelectedTabAndLeds) {
  f.editor()->showPage(2);
  tabs()->setLed(1, true);
  tabs()->setLed(2, true);
  tabs()->setLed(7, true);
  // LEDs the strip does not have, as the editor lights them for the sequencer and effects.
  tabs()->setLed(10, true);
  tabs()->setLed(-1, true);
  EXPECT_FALSE(tabs()->isLedOn(10));
  EXPECT_TRUE(f.matchesGolden("tabs_leds_selected"));
}

TEST_F(TabsTest, ClicksSelectOrSwitchOscillators) {
  const struct {
    const char* name;
    CPoint at;
    int selected;  // afterwards
    int reports;
    int disabledOscillator;  // -1: none switched
  } cases[] = {
      {"a tab", tabPoint(4), 4, 1, -1},
      {"the same tab again", tabPoint(4), 4, 0, -1},
      {"the LED of oscillator 3", ledPoint(3), 4, 0, 2},
      {"an LED's edge", tabPoint(6, 14, 6), 4, 0, 5},
      {"the LED place of the bank tab", ledPoint(0), 0, 1, -1},
      {"the LED place of a filter tab", ledPoint(7), 7, 1, -1},
      {"left of the first tab", CPoint(6, 20), 7, 0, -1},
  };
  for (const auto& c : cases) {
    for (int o = 0; o < 6; ++o) shape(o).setDisabled(false);
    reports.count = 0;
    pointer.click(c.at);
    EXPECT_EQ(tabs()->getSelectedTab(), c.selected) << c.name;
    EXPECT_EQ(f.editor()->getCurrentPage(), c.selected) << c.name;
    EXPECT_EQ(reports.count, c.reports) << c.name;
    for (int o = 0; o < 6; ++o)
      EXPECT_EQ(shape(o).isDisabled(), o == c.disabledOscillator) << c.name << " " << o;
  }
}

TEST_F(TabsSynthTest, DraggingCopiesOscillatorsAndFilters) {
  const struct {
    int from, to;
    int sourceParameter, targetParameter;  // -1: no copy expected
  } cases[] = {
      {2, 5, 3, 6},                      // Coarse2 onto Coarse5
      {8, 7, 112, 111},                  // Cutoff2 onto Cutoff1
      {7, 8, 111, 112}, {1, 7, -1, -1},  // an oscillator onto a filter
      {3, 3, -1, -1},                    // onto itself
      {0, 2, -1, -1},                    // the bank tab does not drag
      {4, 9, -1, -1},                    // no such tab
  };
  const std::vector<int> watched = {2, 3, 4, 5, 6, 7, 111, 112};
  for (const auto& c : cases) {
    for (int p : watched) f.synth().setParameter(p, 0.5f);
    if (c.sourceParameter >= 0) f.synth().setParameter(c.sourceParameter, 0.75f);
    std::vector<float> expected;
    for (int p : watched)
      expected.push_back(f.synth().getParameter(p == c.targetParameter ? c.sourceParameter : p));
    const int selected = tabs()->getSelectedTab();
    test::hostLog().calls.clear();
    // The pointer ends a little away from where it was pressed, also on the same tab.
    pointer.drag(tabPoint(c.from), c.to < kTabs ? tabPoint(c.to, 6, 2) : CPoint(165, 20));
    for (std::size_t i = 0; i < watched.size(); ++i)
      EXPECT_EQ(f.synth().getParameter(watched[i]), expected[i])
          << c.from << " onto " << c.to << ", parameter " << watched[i];
    // The host hears of the parameter the copy changed, as an edit of its own.
    using Calls = std::vector<std::pair<int32_t, int32_t>>;
    const Calls heard = c.targetParameter < 0 ? Calls{}
                                              : Calls{{vst::audioMasterBeginEdit, c.targetParameter},
                                                      {vst::audioMasterAutomate, c.targetParameter},
                                                      {vst::audioMasterEndEdit, c.targetParameter}};
    EXPECT_EQ(test::hostLog().calls, heard) << c.from << " onto " << c.to;
    EXPECT_EQ(tabs()->getSelectedTab(), selected);
    EXPECT_EQ(tabs()->getIndex(), -1);
  }
}

TEST_F(TabsSynthTest, RightButtonOpensTheProgramMenu) {
  f.synth().setProgramNameAt(5, "");
  f.synth().setProgramNameAt(2, "Keys");
  f.synth().setProgram(2);
  const int selected = tabs()->getSelectedTab();
  test::MenuAnswer answer(1);
  pointer.click(tabPoint(3), kRButton);
  // Every program is an item, an empty name too; the current one is checked; the menu opens
  // where the click was, in the frame.
  ASSERT_EQ(answer.shown.items.size(), 64u);
  EXPECT_EQ(answer.shown.items[5], "");
  EXPECT_EQ(answer.shown.checked, std::vector<int>{2});
  EXPECT_EQ(answer.shown.at, tabPoint(3));
  EXPECT_EQ(answer.shown.buttons & kRButton, kRButton);
  EXPECT_EQ(f.synth().getProgram(), 0);
  EXPECT_EQ(tabs()->getSelectedTab(), selected);
}

// Drops from elsewhere: another kind of row, or files, change nothing and count as handled.
TEST_F(TabsSynthTest, OtherDropsAreIgnored) {
  struct Row : DragSource {
    int getKind() const override { return kDragBankRow; }
    int getIndex() const override { return 2; }
  } row;
  void* items[1] = {&row};
  f.synth().setParameter(param("Coarse5"), 0.5f);
  CPoint at = tabPoint(5);
  EXPECT_TRUE(f.frame()->onDrop(items, 1, kInternalDragType, at));
  const char* files[1] = {"/tmp/x.fxp"};
  EXPECT_TRUE(f.frame()->onDrop(reinterpret_cast<void**>(const_cast<char**>(files)), 1, kFileDropType, at));
  // A tab from a drag that did not start here carries nothing this control can copy.
  struct Tab : DragSource {
    int getKind() const override { return kDragTab; }
    int getIndex() const override { return 2; }
  } tab;
  items[0] = &tab;
  EXPECT_TRUE(f.frame()->onDrop(items, 1, kInternalDragType, at));
  EXPECT_EQ(f.synth().getParameter(param("Coarse5")), 0.5f);
}

TEST(Tabs, GeometryFromTheSkin) {
  const struct {
    const char* keys;
    int tabs;
    CRect led;
  } cases[] = {
      {"ntabs=3, background=strip.bmp, ledWidth=-8, ledHeight=4, ledX=40, ledY=2", 3, CRect(32, 2, 40, 6)},
      {"ntabs=3, background=strip.bmp, ledWidth=0, ledHeight=-3, ledX=40", 3, CRect(40, -3, 40, 0)},
      {"ntabs=0, background=strip.bmp", 0, CRect()},
      {"ntabs=-4, background=strip.bmp", 0, CRect()},
      {"ntabs=100000, background=strip.bmp", Tabs::kMaxTabs, CRect()},
      {"ntabs=3", 3, CRect()},  // no picture: tabs without rectangles, never drawn
  };
  for (const auto& c : cases) {
    SkinFixture skin = test::viewSkin("tabs_geometry", 170, 30);
    skin.bitmap("strip.bmp", stripBmp())
        .ini(std::string("T: ") + c.keys)
        .layout("Tabs T(" + std::to_string(kTagTabs) + ")");
    FakeEditor f(skin);
    auto* t = f.editor()->findControlAs<Tabs>(kTagTabs);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getTabCount(), c.tabs) << c.keys;
    EXPECT_EQ(t->getLedRect(), c.led) << c.keys;
    PointerScript pointer(*f.frame());
    pointer.click(CPoint(20, 5));
    t->setLed(2, true);
    EXPECT_EQ(t->isLedOn(2), c.tabs > 2) << c.keys;
    f.idle();
  }
}

// Three tabs of 50 x 20 side by side, the control at its page's corner: (75, 10) is tab 1.
TEST(Tabs, HitsTabsInTheControlsOwnCoordinates) {
  SkinFixture skin = test::viewSkin("tabs_hits", 170, 30);
  skin.bitmap("wide.bmp", test::panelBmp(150, 80, test::kPage, test::kEdge))
      .ini("T: ntabs=3, background=wide.bmp, tabsWidth=50, tabsHeight=20, x1=0, x2=50, x3=100")
      .layout("Tabs T(" + std::to_string(kTagTabs) + ")");
  FakeEditor f(skin);
  auto* t = f.editor()->findControlAs<Tabs>(kTagTabs);
  EXPECT_EQ(t->tabAt(CPoint(75, 10)), 1);
  EXPECT_EQ(t->tabAt(CPoint(50, 20)), 0);  // a shared edge belongs to the first tab
  EXPECT_EQ(t->tabAt(CPoint(151, 10)), -1);
  PointerScript pointer(*f.frame());
  pointer.click(CPoint(75, 10));
  EXPECT_EQ(t->getSelectedTab(), 1);
  EXPECT_EQ(f.editor()->getCurrentPage(), 1);
}

}  // namespace
}  // namespace morvo
