#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "editor/EditorTags.h"
#include "editor/MyVstiEditor.h"
#include "editor/SkinPages.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/UserAssignBlock.h"
#include "platform/gui/DebugLog.h"
#include "platform/os/AudioThread.h"
#include "tests/editor/EditorTestSupport.h"

namespace morvo {
namespace {

using test::EditorFixture;
using test::SkinFixture;
using test::TestControl;

template <class T = TestControl>
T* control(EditorFixture& f, int32_t tag, int n = 0) {
  auto all = f.editor()->controlsBoundTo(tag);
  return n < int(all.size()) ? dynamic_cast<T*>(all[std::size_t(n)]) : nullptr;
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override { test::registerStandInViews(); }
  std::vector<std::string> log;
  DebugLogSink previous = setDebugLogSink([this](const std::string& m) { log.push_back(m); });
  ~EditorTest() override { setDebugLogSink(previous); }
};

// A small skin: a frame, a tab page with a control, a popup page, a permanent page.
SkinFixture basicSkin() {
  SkinFixture skin("basic");
  skin.ini("GeneralInfo: width=300, height=200")
      .ini("MainFrame: width=300, height=200")
      .ini("BankPage: width=300, height=150, y=50")
      .ini("CMPage: width=100, height=60")
      .ini("TabsPage: width=300, height=50")
      .ini("Knob: width=20, height=20, x=5, y=5")
      .layout("ContainerPage BankPage(0) {")
      .layout("TestControl Knob(Coarse1)")
      .layout("}")
      .layout("ContainerPage CMPage(0) {")
      .layout("TestPopupValue Ratio(" + std::to_string(kTagRatioDisplay) + ")")
      .layout("}")
      .layout("ContainerPage TabsPage(0) {")
      .layout("TestTabs Tabs(" + std::to_string(kTagTabs) + ")")
      .layout("TestLabel Name(" + std::to_string(kTagPresetName) + ")")
      .layout("}");
  return skin;
}

TEST_F(EditorTest, SizeComesFromGeneralInfo) {
  SkinFixture skin("size");
  skin.ini("GeneralInfo: width=300, height=200");
  EditorFixture f(skin, {.window = false, .open = false});
  ERect* r = nullptr;
  ASSERT_TRUE(f.editor()->getRect(&r));
  EXPECT_EQ(10, r->top);
  EXPECT_EQ(10, r->left);
  EXPECT_EQ(210, r->bottom);
  EXPECT_EQ(310, r->right);
  EXPECT_EQ("", f.editor()->skinProblem());
}

// Without a size the editor would have none: it takes the size of the line that says why.
TEST_F(EditorTest, ASkinWithoutSizeTakesTheSizeOfItsProblem) {
  SkinFixture skin("no_size");
  skin.ini("Other: width=300");
  EditorFixture f(skin, {.window = false, .open = false});
  ERect* r = nullptr;
  ASSERT_TRUE(f.editor()->getRect(&r));
  EXPECT_GE(r->right - r->left, 560);
  EXPECT_GE(r->bottom - r->top, 48);
  EXPECT_NE(f.editor()->skinProblem().find("gives no editor size"), std::string::npos);
}

TEST_F(EditorTest, OpenBuildsPagesAndBindsControls) {
  EditorFixture f(basicSkin());
  MyVstiEditor& e = *f.editor();
  CFrame* frame = f.frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(CRect(0, 0, 300, 200), frame->getViewSize());
  // Tab page 0 and the permanent page are in the frame, the popup page is not.
  EXPECT_EQ(0, e.getCurrentPage());
  EXPECT_TRUE(frame->isChild(e.getPage(kBankPage)));
  EXPECT_TRUE(frame->isChild(e.getPage(kTabsPage)));
  EXPECT_FALSE(frame->isChild(e.getPage(kCMPage)));
  EXPECT_EQ(CRect(0, 50, 300, 200), e.getPage(kBankPage)->getViewSize());

  // The parameter control got its range, default and value; the tabs show page 0.
  auto* knob = control(f, 2);
  ASSERT_NE(knob, nullptr);
  EXPECT_EQ(CRect(5, 5, 25, 25), knob->getViewSize());
  EXPECT_EQ(parameterInfo(param("Coarse1")).defaultValue, knob->getDefaultValue());
  EXPECT_EQ(parameterInfo(param("Coarse1")).stepSize, knob->getWheelInc());
  EXPECT_EQ(f.synth().getParameter(param("Coarse1")), knob->getValue());
  auto* tabs = control<test::TestTabs>(f, kTagTabs);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(0, tabs->selected);
  // Code 2 first, then the command tag's refresh (at binding and again in the refresh of all).
  EXPECT_EQ(kMsgApplySkin, tabs->messages.front().code);
  EXPECT_EQ(2, tabs->count(kMsgRefresh));
  // The name display shows the program's name as soon as the editor opens.
  char name[32] = {};
  f.synth().getProgramName(name);
  EXPECT_EQ(name, control<test::TestLabel>(f, kTagPresetName)->label);
  EXPECT_TRUE(log.empty());
}

TEST_F(EditorTest, TagMapBindsInLayoutOrderAndSendsBindMessages) {
  SkinFixture skin("bind");
  skin.ini("C: width=10, height=10")
      .layout("TestControl C(OSC1_ENV) params(OSC2_ENV, 1)")
      .layout("TestControl C(208)")
      .layout("TestControl C(5000)")
      .layout("TestControl C(300)")
      .layout("TestControl C(-5)")
      .layout("NoSuchClass C(208)");
  EditorFixture f(skin);
  ASSERT_EQ(nullptr, control(f, 5000, 1));
  auto* first = control(f, block("OSC1_ENV").tag());
  auto* second = control(f, block("OSC1_ENV").tag(), 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first, control(f, block("OSC2_ENV").tag()));
  EXPECT_EQ(first,
            control(f, block("OSC2_ENV").tag(), 1));  // bound twice: its block list named block 1 again
  EXPECT_EQ(nullptr, control(f, block("OSC2_ENV").tag(), 2));
  Patch& patch = f.synth().getEditPatch();
  // Code 3 carries the synthesizer and the block, one per bound tag, in list order.
  std::vector<intptr_t> bound;
  for (const auto& m : first->messages)
    if (m.code == kMsgBindBlock) {
      EXPECT_EQ(reinterpret_cast<intptr_t>(&f.synth()), m.first);
      bound.push_back(m.second);
    }
  const auto address = [&](int b) {
    return reinterpret_cast<intptr_t>(patch.getBlock(BlockId::fromNumber(b)));
  };
  EXPECT_EQ((std::vector<intptr_t>{address(0), address(1), address(1)}), bound);
  // The refresh of all sends code 0 with the block number, for block tags only.
  EXPECT_EQ(0, control(f, 300)->messages.back().code);
  EXPECT_EQ(92, control(f, 300)->messages.back().first);
  for (int32_t tag : {5000, -5}) {
    SCOPED_TRACE(tag);
    auto* odd = control(f, tag);
    ASSERT_NE(odd, nullptr);
    ASSERT_EQ(1u, odd->messages.size());  // the skin, nothing else
  }
  EXPECT_EQ((std::vector<std::string>{"create item failed\n"}), log);
}

TEST_F(EditorTest, ContainersPagesAndFrameItems) {
  SkinFixture skin("containers");
  skin.ini("P: width=100, height=100")
      .ini("C: width=10, height=10")
      .layout("ContainerPage FxPage(0) {")
      .layout("TestControl C(1)")
      .layout("ContainerPage FxPage(0) {")  // replaces the slot; the first page is orphaned
      .layout("TestControl C(2)")
      .layout("}")
      .layout("TestControl C(3)")
      .layout("NoSuchClass Other(0) {")
      .layout("TestControl C(4)")
      .layout("TestControl Lonely(0) {")  // not a container: items go to the frame
      .layout("TestControl C(5)")
      .layout("ContainerPage Hidden(0) {")
      .layout("TestControl C(6)");
  EditorFixture f(skin);
  MyVstiEditor& e = *f.editor();
  CViewContainer* fx = e.getPage(kFxPage);
  ASSERT_NE(fx, nullptr);
  EXPECT_TRUE(fx->isChild(control(f, 2)));
  EXPECT_FALSE(fx->isChild(control(f, 1)));
  for (int32_t tag : {3, 4, 5}) EXPECT_TRUE(f.frame()->isChild(control(f, tag))) << tag;
  // An item in a container that is no page exists, is bound, and is never shown.
  ASSERT_NE(control(f, 6), nullptr);
  EXPECT_FALSE(f.frame()->isChild(control(f, 6)));
  EXPECT_EQ((std::vector<std::string>{"create container failed\n", "create container failed\n"}), log);
  e.showPage(kFxPage);
  EXPECT_TRUE(f.frame()->isChild(fx));
  f.close();
  EXPECT_EQ(nullptr, e.getPage(kFxPage));
  EXPECT_EQ(nullptr, e.findControl(2));
}

TEST_F(EditorTest, ShowPageSwapsTabPagesOnly) {
  SkinFixture skin = basicSkin();
  skin.layout("ContainerPage Osc1Page(0) {").layout("}");
  EditorFixture f(skin);
  MyVstiEditor& e = *f.editor();
  auto* tabs = control<test::TestTabs>(f, kTagTabs);
  EXPECT_EQ(e.getPage(kOsc1Page), e.showPage(kOsc1Page));
  EXPECT_FALSE(f.frame()->isChild(e.getPage(kBankPage)));
  EXPECT_TRUE(f.frame()->isChild(e.getPage(kOsc1Page)));
  EXPECT_EQ(kOsc1Page, tabs->selected);
  // Again: removed and added again, so it is still there.
  e.showPage(kOsc1Page);
  EXPECT_TRUE(f.frame()->isChild(e.getPage(kOsc1Page)));
  // A page slot without a page shows nothing but still selects its tab.
  EXPECT_EQ(nullptr, e.showPage(5));
  EXPECT_EQ(5, tabs->selected);
  EXPECT_FALSE(f.frame()->isChild(e.getPage(kOsc1Page)));
  e.showPage(kNoPage);
  EXPECT_EQ(kNoPage, tabs->selected);
  // Popup and permanent pages are never shown as tab pages.
  for (int index : {int(kUserAssignmentsPage), int(kTabsPage), 18, -1}) {
    EXPECT_EQ(nullptr, e.showPage(index));
    EXPECT_EQ(kNoPage, e.getCurrentPage());
  }
  EXPECT_TRUE(f.frame()->isChild(e.getPage(kTabsPage)));
}

TEST_F(EditorTest, PopupPagesCentreOnThePointAndTellTheirOwner) {
  EditorFixture f(basicSkin());
  MyVstiEditor& e = *f.editor();
  auto* owner = control(f, 2);
  CViewContainer* page = e.popupPage(kCMPage, CPoint(150, 100), owner);
  ASSERT_EQ(e.getPage(kCMPage), page);
  EXPECT_EQ(CRect(100, 70, 200, 130), page->getViewSize());
  EXPECT_EQ(page, f.frame()->getModalView());
  EXPECT_EQ(owner, e.getPopupOwner());
  // Only one popup at a time.
  EXPECT_EQ(nullptr, e.popupPage(kCMPage, CPoint(0, 0), nullptr));
  EXPECT_EQ(owner, e.getPopupOwner());
  e.closePopupPage(1);
  EXPECT_EQ(nullptr, f.frame()->getModalView());
  EXPECT_EQ(nullptr, e.getPopupOwner());
  EXPECT_EQ(kMsgPopupClosed, owner->messages.back().code);
  EXPECT_EQ(1, owner->messages.back().first);
  EXPECT_EQ(nullptr, e.popupPage(kGlobalPage, CPoint(0, 0), owner));  // no such page
  // Closing with no owner only clears the modal view.
  e.popupPage(kCMPage, CPoint(50, 50), nullptr);
  e.closePopupPage(1);
  EXPECT_EQ(nullptr, f.frame()->getModalView());
}

TEST_F(EditorTest, CloseTellsThePopupOwnerAndReopensCleanly) {
  EditorFixture f(basicSkin());
  MyVstiEditor& e = *f.editor();
  // The owner lives on the popup page itself, as a user control's page does.
  auto* owner = control(f, kTagRatioDisplay);
  ASSERT_NE(e.popupPage(kCMPage, CPoint(150, 100), owner), nullptr);
  owner->remember();
  f.close();
  EXPECT_EQ(kMsgPopupClosed, owner->messages.back().code);
  EXPECT_EQ(0, owner->messages.back().first);
  owner->forget();
  EXPECT_EQ(nullptr, e.getPopupOwner());
  EXPECT_EQ(nullptr, f.frame());
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(f.open());
    EXPECT_NE(nullptr, e.findControl(kTagTabs));
    f.idle();
    f.close();
  }
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

TEST_F(EditorTest, NotificationsOffTheGuiThreadWaitForIdle) {
  SkinFixture skin = basicSkin();
  skin.ini("Block: width=10, height=10").layout("TestControl Block(OSC1_KS)");
  EditorFixture f(skin);
  MyVsti& synth = f.synth();
  auto* knob = control(f, param("Coarse1").tag());
  auto* ks = control(f, block("OSC1_KS").tag());
  auto* name = control<test::TestLabel>(f, kTagPresetName);
  const float before = knob->getValue();
  const int changes = ks->count(kMsgDataChanged);
  auto notify = [&] {
    synth.setParameter(param("Coarse1"), 0.9f);
    synth.notifyBlockChanged(block("OSC1_KS"));
    char renamed[] = "Renamed";
    synth.setProgramName(renamed);
  };
  std::thread(notify).join();
  {
    // The audio thread records too, even when it runs on the GUI thread.
    AudioThreadScope audio;
    synth.setParameter(param("Coarse2"), 0.9f);
  }
  EXPECT_EQ(before, knob->getValue());
  EXPECT_EQ(changes, ks->count(kMsgDataChanged));
  EXPECT_NE("Renamed", name->label);
  f.idle();
  EXPECT_EQ(synth.getParameter(param("Coarse1")), knob->getValue());
  EXPECT_NE(before, knob->getValue());
  EXPECT_EQ(changes + 1, ks->count(kMsgDataChanged));
  EXPECT_EQ(block("OSC1_KS").number(), ks->messages.back().first);
  EXPECT_EQ("Renamed", name->label);
  // On the GUI thread a change shows at once.
  synth.setParameter(param("Coarse1"), 0.1f);
  EXPECT_EQ(synth.getParameter(param("Coarse1")), knob->getValue());
}

TEST_F(EditorTest, ParameterControlsReachTheHostAndTheSynthesizer) {
  EditorFixture f(basicSkin());
  auto* knob = control(f, 2);
  test::PointerScript pointer(*f.frame());
  // The knob sits at (5, 5) on the bank page at (0, 50): it hears the point in its page's
  // coordinates.
  pointer.click(CPoint(10, 60));
  ASSERT_EQ(1u, knob->presses.size());
  EXPECT_EQ(CPoint(10, 10), knob->presses[0]);
  // Pressed (1) and released (0): both went to the synthesizer and, as automation, the host.
  EXPECT_EQ(0.0f, knob->getValue());
  EXPECT_EQ(f.synth().getParameter(param("Coarse1")), parameterInfo(param("Coarse1")).minValue);
  // Outside a gesture each change is an edit of its own for the host.
  EXPECT_EQ(2, test::hostLog().count(vst::audioMasterAutomate));
  EXPECT_EQ(2, test::hostLog().count(vst::audioMasterBeginEdit));
  EXPECT_EQ(2, test::hostLog().count(vst::audioMasterEndEdit));
  // Gestures reach the host for parameters only, and the changes inside one are its own.
  test::hostLog().calls.clear();
  f.editor()->beginEdit(2);
  knob->userSets(0.25f);
  knob->userSets(0.5f);
  f.editor()->endEdit(2);
  f.editor()->beginEdit(kTagRatioDisplay);
  f.editor()->endEdit(kTagRatioDisplay);
  EXPECT_EQ(test::hostLog().calls, (std::vector<std::pair<int32_t, int32_t>>{{vst::audioMasterBeginEdit, 2},
                                                                             {vst::audioMasterAutomate, 2},
                                                                             {vst::audioMasterAutomate, 2},
                                                                             {vst::audioMasterEndEdit, 2}}));
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

// User controls 1 and 2 and two parameters to assign, on the frame.
SkinFixture assignSkin() {
  SkinFixture skin("assign");
  skin.ini("C: width=10, height=10")
      .layout("TestControl C(" + std::to_string(kTagAssign) + ")")
      .layout("TestControl C(UserSlider1)");
  for (int p = 20; p < 40; ++p) skin.layout("TestControl C(" + std::to_string(p) + ")");
  return skin;
}

TEST_F(EditorTest, AssignModeSweepsAParameterBetweenTwoSettings) {
  EditorFixture f(assignSkin());
  MyVsti& synth = f.synth();
  auto* block =
      dynamic_cast<UserAssignBlock*>(synth.getEditPatch().getBlock(morvo::block("USER_CONTROLS_ASSIGNMENT")));
  ASSERT_NE(block, nullptr);
  block->clearControl(0);
  auto* user = control(f, param("UserSlider1").tag());
  // Without assign mode, or without a parameter moved first, a user control is only itself.
  user->userSets(0.7f);
  control(f, 20)->userSets(0.4f);
  control(f, kTagAssign)->userSets(1.0f);
  user->userSets(0.6f);
  EXPECT_EQ(-1, block->getTarget(0, 0).index());
  EXPECT_EQ(0.6f, synth.getParameter(param("UserSlider1")));

  // Moved from 0.4 to 0.2 and 0.9, then a user control touched: it sweeps 0.4 .. 0.9.
  control(f, 20)->userSets(0.2f);
  control(f, 20)->userSets(0.9f);
  user->userSets(0.5f);
  EXPECT_EQ(20, block->getTarget(0, 0).index());
  EXPECT_EQ(0.4f, block->getValue0(0, 0));
  EXPECT_EQ(0.9f, block->getValue1(0, 0));
  EXPECT_EQ(ParamId(), synth.getAssignTarget());

  // Sixteen rows per control: the 17th parameter is refused with a message.
  for (int p = 21; p < 36; ++p) {
    control(f, p)->userSets(0.3f);
    user->userSets(0.5f);
  }
  EXPECT_EQ(35, block->getTarget(15, 0).index());
  EXPECT_TRUE(f.boxes.entries().empty());
  control(f, 36)->userSets(0.3f);
  user->userSets(0.5f);
  ASSERT_EQ(1u, f.boxes.entries().size());
  EXPECT_EQ("Too many assignments for this control (max 16)", f.boxes.entries()[0].text);
  for (int row = 0; row < 16; ++row) EXPECT_EQ(20 + row, block->getTarget(row, 0).index()) << row;
  EXPECT_EQ(ParamId(), synth.getAssignTarget());
  control(f, kTagAssign)->userSets(0.0f);
}

TEST_F(EditorTest, ControlsOfOneParameterAllFollowIt) {
  SkinFixture skin("twins");
  skin.ini("C: width=10, height=10").layout("TestControl C(Coarse1)").layout("TestControl C(2)");
  EditorFixture f(skin);
  f.synth().setParameter(param("Coarse1"), 0.25f);
  EXPECT_EQ(f.synth().getParameter(param("Coarse1")), control(f, 2)->getValue());
  EXPECT_EQ(f.synth().getParameter(param("Coarse1")), control(f, 2, 1)->getValue());
  control(f, 2)->userSets(0.75f);
  EXPECT_EQ(f.synth().getParameter(param("Coarse1")), control(f, 2, 1)->getValue());
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

intptr_t dispatch(MyVsti& synth, int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f) {
  AEffect* e = synth.getAeffect();
  return e->dispatcher(e, op, index, value, ptr, opt);
}

// What a host does: the rectangle, open, keys, the wheel, idle, close, through the dispatcher.
TEST_F(EditorTest, TheHostDrivesTheEditorThroughTheDispatcher) {
  EditorFixture f(basicSkin(), {.window = false, .open = false});
  MyVsti& synth = f.synth();
  EXPECT_TRUE(synth.getAeffect()->flags & vst::effFlagsHasEditor);
  ERect* rect = nullptr;
  ASSERT_EQ(1, dispatch(synth, vst::effEditGetRect, 0, 0, &rect));
  EXPECT_EQ(300, rect->right - rect->left);
  EXPECT_EQ(200, rect->bottom - rect->top);
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_EQ(1, dispatch(synth, vst::effEditOpen));
    CFrame* frame = f.frame();
    ASSERT_NE(frame, nullptr);
    auto* knob = control(f, 2);
    // Keys go to the focus view; with none, the host keeps them.
    EXPECT_EQ(0, dispatch(synth, vst::effEditKeyDown, 0, kVirtKeyLeft));
    frame->setFocusView(knob);
    EXPECT_EQ(1, dispatch(synth, vst::effEditKeyDown, 0, kVirtKeyLeft));
    EXPECT_EQ(std::vector<int>{kVirtKeyLeft}, knob->keys);
    // The wheel turns the control under the pointer.
    synth.setParameter(param("Coarse1"), 0.5f);
    frame->setPointerState(CPoint(10, 60), 0);
    EXPECT_EQ(1, dispatch(synth, vst::effVendorSpecific, vst::fourCC('s', 't', 'C', 'A'),
                          vst::fourCC('W', 'h', 'e', 'e'), nullptr, 1.0f));
    EXPECT_NE(0.5f, synth.getParameter(param("Coarse1")));
    EXPECT_EQ(synth.getParameter(param("Coarse1")), knob->getValue());
    dispatch(synth, vst::effEditIdle);
    dispatch(synth, vst::effEditClose);
    EXPECT_EQ(nullptr, f.frame());
  }
}

TEST_F(EditorTest, AnUnreadableSkinSaysWhichFolder) {
  SkinFixture skin("unreadable");
  skin.withoutLayout();
  EditorFixture f(skin);
  MyVstiEditor& e = *f.editor();
  EXPECT_TRUE(e.ready());
  EXPECT_EQ("The skin folder could not be read: " + (skin.folder() / "skin").string(), e.skinProblem());
  ERect* rect = nullptr;
  e.getRect(&rect);
  EXPECT_EQ(CRect(0, 0, rect->right - rect->left, rect->bottom - rect->top), f.frame()->getViewSize());
  EXPECT_GT(rect->right - rect->left, 100);
  EXPECT_EQ(1, f.frame()->getNbViews());  // the line of text
}

// A skin whose files are there but cannot be used opens as a frame that names the skin and the
// fault, never as an empty editor.
TEST_F(EditorTest, AnUnusableSkinSaysWhyInAFrame) {
  const struct {
    const char* name;
    std::vector<std::string> ini;
    bool badBackground;
    const char* fault;
  } cases[] = {
      {"empty", {}, false, "skin.ini is empty."},
      {"garbage",
       {"\x01\x02\xff no settings here", "GeneralInfo width 300"},
       false,
       "skin.ini gives no editor size (GeneralInfo: width, height)."},
      {"background",
       {"GeneralInfo: width=300, height=200", "MainFrame: background=bg.bmp"},
       true,
       "its background picture \"bg.bmp\" could not be read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SkinFixture skin(std::string("unusable_") + c.name);
    for (const std::string& line : c.ini) skin.ini(line);
    if (c.badBackground) skin.bitmap("bg.bmp", std::vector<uint8_t>{'B', 'M', 1, 2, 3});
    skin.layout("ContainerPage BankPage(0) {").layout("}");
    EditorFixture f(skin);
    MyVstiEditor& e = *f.editor();
    ASSERT_TRUE(e.ready());
    EXPECT_EQ("The skin in " + (skin.folder() / "skin").string() + " cannot be used:\n" + c.fault,
              e.skinProblem());
    ASSERT_NE(f.frame(), nullptr);
    ERect* rect = nullptr;
    e.getRect(&rect);
    EXPECT_GE(rect->right - rect->left, 300);
    EXPECT_EQ(CRect(0, 0, rect->right - rect->left, rect->bottom - rect->top), f.frame()->getViewSize());
    // The text lies on top of whatever the skin made.
    ASSERT_GE(f.frame()->getNbViews(), 1);
    const CView* top = f.frame()->getView(f.frame()->getNbViews() - 1);
    EXPECT_EQ(top->getViewSize().left, 0);
    EXPECT_EQ(top->getViewSize().top, 0);
    EXPECT_EQ(top->getViewSize().width(), rect->right - rect->left);
    EXPECT_FALSE(top->getMouseEnabled());
  }
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

// The frame's picture, the tab page on it and a control on the page, each where the skin puts
// it; then the page swapped for another.
TEST_F(EditorTest, PagesAndControlsDrawWhereTheSkinPutsThem) {
  SkinFixture skin("golden");
  skin.bitmap("frame.bmp", test::makeBmp24(120, 80,
                                           [](int x, int y) {
                                             return CColor{uint8_t(x * 2), uint8_t(y * 3), 90, 0};
                                           }))
      .bitmap("bank.bmp", test::solidBmp(60, 40, CColor{220, 200, 40, 0}))
      .bitmap("osc.bmp", test::solidBmp(50, 30, CColor{40, 160, 220, 0}))
      .ini("GeneralInfo: width=120, height=80")
      .ini("MainFrame: background=frame.bmp")
      .ini("BankPage: background=bank.bmp, x=10, y=20")
      .ini("Osc1Page: background=osc.bmp, x=60, y=40")
      .ini("Lamp: width=12, height=8, x=4, y=4, color=FF2020")
      .layout("ContainerPage BankPage(0) {")
      .layout("TestControl Lamp(" + std::to_string(kTagMidiOut) + ")")
      .layout("}")
      .layout("ContainerPage Osc1Page(0) {")
      .layout("}");
  EditorFixture f(skin);
  f.synth().setMidiOut(true);  // the lamp shows the mode: lit
  f.editor()->refreshAll();
  EXPECT_TRUE(f.matchesGolden("pages_bank"));
  f.editor()->showPage(kOsc1Page);
  EXPECT_TRUE(f.matchesGolden("pages_osc1"));
  f.synth().setMidiOut(false);
}

}  // namespace
}  // namespace morvo
