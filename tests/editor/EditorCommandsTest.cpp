#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "editor/EditorTags.h"
#include "editor/MyVstiEditor.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "platform/os/FileSelect.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/gui/XvfbServer.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tests/gui/FakeInput.h"

namespace morvo {
namespace {

using test::EditorFixture;
using test::SkinFixture;
using test::TestControl;

// Every command control on one page, with the popup page and stand-ins for the views the
// commands reach.
SkinFixture commandSkin() {
  // The ini lines size the frame and the pages; the layout lines place each control under its tag,
  // and the files are written when EditorFixture takes the skin.
  SkinFixture skin("commands");
  skin.ini("GeneralInfo: width=400, height=300")
      .ini("MainFrame: width=400, height=300")
      .ini("BankPage: width=400, height=300")
      .ini("CMPage: width=100, height=100")
      .layout("ContainerPage BankPage(0) {")
      .layout("TestTabs Tabs(" + std::to_string(kTagTabs) + ")")
      .layout("TestLabel Name(" + std::to_string(kTagPresetName) + ")");
  for (int tag = kTagMidiOut; tag <= kTagWebPage; ++tag)
    if (tag != kTagRatioDisplay && tag != kTagPitchDisplay && tag != kTagAdditiveView)
      skin.layout("TestControl C(" + std::to_string(tag) + ")");
  // Bound to a parameter rather than a command; the tests use it as a popup owner and as the
  // parameter touched in learn mode.
  skin.layout("TestControl Other(FX1-Param1)")
      .layout("}")
      .layout("ContainerPage CMPage(0) {")
      .layout("TestPopupValue Ratio(" + std::to_string(kTagRatioDisplay) + ")")
      .layout("TestPopupValue Pitch(" + std::to_string(kTagPitchDisplay) + ")")
      .layout("}")
      .layout("TestAdditiveView Spectrum(" + std::to_string(kTagAdditiveView) + ")");
  return skin;
}

// Members initialise in declaration order, so f opens the editor before e and synth bind to
// objects that f owns.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::registerStandInViews(); }
  EditorFixture f{commandSkin()};
  MyVstiEditor& e = *f.editor();
  MyVsti& synth = f.synth();

  template <class T = TestControl>
  T* at(int32_t tag) {
    return e.findControlAs<T>(tag);
  }
  // Collects the tags in [first, last] whose control holds a non-zero value; every tag in the
  // range must have a control, because at(t) is dereferenced.
  std::vector<int32_t> lit(int32_t first, int32_t last) {
    std::vector<int32_t> on;
    for (int32_t t = first; t <= last; ++t)
      if (at(t)->getValue() != 0.0f) on.push_back(t);
    return on;
  }
};

TEST_F(CommandsTest, TabsShowTheirPage) {
  auto* tabs = at<test::TestTabs>(kTagTabs);
  tabs->click(kInfoPage);
  EXPECT_EQ(kInfoPage, e.getCurrentPage());
  // A tab beyond the tab pages shows nothing of the popup or permanent pages.
  tabs->click(kCMPage + 1);
  EXPECT_EQ(kInfoPage, e.getCurrentPage());
}

TEST_F(CommandsTest, ModesFollowTheirButtons) {
  at(kTagMidiOut)->userSets(1.0f);
  EXPECT_TRUE(synth.getMidiOut());
  at(kTagMidiOut)->userSets(0.0f);
  EXPECT_FALSE(synth.getMidiOut());

  at(kTagAssign)->userSets(1.0f);
  EXPECT_TRUE(e.isAssignMode());
  at(kTagAssign)->userSets(0.0f);
  EXPECT_FALSE(e.isAssignMode());

  at(kTagLearn)->userSets(1.0f);
  ASSERT_TRUE(e.isLearnMode());
  // While learning, touching a parameter arms it and its text is the controller's.
  at(param("FX1-Param1").tag())->userSets(0.3f);
  char text[kParameterTextSize];
  e.getParameterText(param("FX1-Param1").tag(), text);
  EXPECT_STREQ("???", text);
  e.getParameterText(kTagSwapEffects, text);  // not a parameter
  EXPECT_STREQ("", text);
  RegistryConfig& registry = synth.getRegistry();
  // Cleared first, so the check below sees only what leaving learn mode writes.
  registry.setString("midicfg", "");
  at(kTagLearn)->userSets(0.0f);
  EXPECT_FALSE(e.isLearnMode());
  e.getParameterText(param("FX1-Param1").tag(), text);
  EXPECT_STRNE("???", text);  // nothing stays armed
  // Leaving learn mode saves the controller configuration under "midicfg".
  const std::string saved = registry.getString("midicfg").value_or("");
  EXPECT_FALSE(saved.empty());
  registry.setString("midicfg", "");
  at(kTagLearn)->userSets(0.0f);  // already off: nothing saved again
  EXPECT_EQ("", registry.getString("midicfg").value_or(""));
}

TEST_F(CommandsTest, StepRadiosAndTheirMirror) {
  // The log is static and shared by every fixture; it is cleared so that only this press's calls
  // are compared.
  test::hostLog().calls.clear();
  at(kTagFirstSeqStep + 4)->userSets(1.0f);
  // Radio k (counting from 0) sets Nsteps to (k + 1) / 16, so the fifth radio gives 5 / 16 =
  // 0.3125.
  EXPECT_EQ(5.0f / 16.0f, synth.getParameter(param("Nsteps")));
  // A command's change of a parameter reaches the host as the editor's edit.
  const int32_t steps = param("Nsteps").index();
  EXPECT_EQ(test::hostLog().calls,
            (std::vector<std::pair<int32_t, int32_t>>{{vst::audioMasterBeginEdit, steps},
                                                      {vst::audioMasterAutomate, steps},
                                                      {vst::audioMasterEndEdit, steps}}));
  EXPECT_EQ(std::vector<int32_t>{kTagFirstSeqStep + 4}, lit(kTagFirstSeqStep, kTagLastSeqStep));
  auto* tabs = at<test::TestTabs>(kTagTabs);
  EXPECT_TRUE(tabs->leds[kLedSequencer]);
  // Releasing the lit radio sets no steps.
  at(kTagFirstSeqStep + 4)->userSets(0.0f);
  EXPECT_EQ(0.0f, synth.getParameter(param("Nsteps")));
  EXPECT_TRUE(lit(kTagFirstSeqStep, kTagLastSeqStep).empty());
  EXPECT_FALSE(tabs->leds[kLedSequencer]);
  const struct {
    float value;
    std::vector<int32_t> lit;
  } automation[] = {{0.03f, {}}, {1.0f, {kTagLastSeqStep}}, {0.5f, {kTagFirstSeqStep + 7}}};
  for (const auto& a : automation) {
    synth.setParameter(param("Nsteps"), a.value);
    EXPECT_EQ(a.lit, lit(kTagFirstSeqStep, kTagLastSeqStep)) << a.value;
    EXPECT_TRUE(tabs->leds[kLedSequencer]) << a.value;
  }
}

TEST_F(CommandsTest, SwappingEffectsTwiceRestoresEverything) {
  Patch& patch = synth.getEditPatch();
  // Reads an effect's integer type from the live edit patch.
  auto type = [&](BlockId fx) { return dynamic_cast<IntBlock*>(patch.getBlock(fx))->value(); };
  dynamic_cast<IntBlock*>(patch.getBlock(block("FX1_TYPE")))->setValue(3);
  // Tells the synthesizer of the direct block write, so that everything watching the block sees
  // type 3.
  synth.notifyBlockChanged(block("FX1_TYPE"));
  std::vector<ParamId> swapped;
  for (int32_t i = 0; i < 6; ++i)
    swapped.insert(swapped.end(), {param("FX1-Param1") + i, param("FX2-Param1") + i});
  swapped.insert(swapped.end(), {param("FX1-DryWetMix"), param("FX2-DryWetMix"), param("FX1-TempoSync"),
                                 param("FX2-TempoSync")});
  // FX1 positions get 1 and FX2 positions get 0, so every pair differs and a swap changes all 16
  // values.
  for (std::size_t i = 0; i < swapped.size(); ++i) synth.setParameter(swapped[i], i % 2 ? 0.0f : 1.0f);
  std::vector<float> before;
  for (ParamId p : swapped) before.push_back(synth.getParameter(p));

  at(kTagSwapEffects)->userSets(1.0f);  // acts on the release only
  EXPECT_EQ(3, type(block("FX1_TYPE")));
  test::hostLog().calls.clear();
  at(kTagSwapEffects)->userSets(0.0f);
  // Every parameter that changed, the host heard of.
  EXPECT_EQ(test::hostLog().count(vst::audioMasterAutomate), int(swapped.size()));
  EXPECT_EQ(test::hostLog().count(vst::audioMasterBeginEdit), int(swapped.size()));
  EXPECT_EQ(test::hostLog().count(vst::audioMasterEndEdit), int(swapped.size()));
  EXPECT_EQ(0, type(block("FX1_TYPE")));
  EXPECT_EQ(3, type(block("FX2_TYPE")));
  EXPECT_FALSE(at<test::TestTabs>(kTagTabs)->leds.empty());
  EXPECT_TRUE(at<test::TestTabs>(kTagTabs)->leds[kLedEffects]);
  // Each parameter now holds its partner's former value.
  for (std::size_t i = 0; i < swapped.size(); i += 2) {
    EXPECT_EQ(before[i + 1], synth.getParameter(swapped[i])) << swapped[i].index();
    EXPECT_EQ(before[i], synth.getParameter(swapped[i + 1])) << swapped[i + 1].index();
  }
  // press() sends 1 and then 0; the second swap brings back both types and all 16 values.
  at(kTagSwapEffects)->press();
  EXPECT_EQ(3, type(block("FX1_TYPE")));
  EXPECT_EQ(0, type(block("FX2_TYPE")));
  for (std::size_t i = 0; i < swapped.size(); ++i)
    EXPECT_EQ(before[i], synth.getParameter(swapped[i])) << swapped[i].index();
}

TEST_F(CommandsTest, TempoSyncButtonsAndTheirMirrors) {
  at(kTagEffect1Sync)->userSets(1.0f);
  EXPECT_EQ(1.0f, synth.getParameter(param("FX1-TempoSync")));
  at(kTagEffect2Sync)->userSets(1.0f);
  EXPECT_EQ(1.0f, synth.getParameter(param("FX2-TempoSync")));
  // A change made on the synthesizer's side moves the button back to 0.
  synth.setParameter(param("FX2-TempoSync"), 0.0f);
  EXPECT_EQ(0.0f, at(kTagEffect2Sync)->getValue());
}

TEST_F(CommandsTest, PopupCloseResults) {
  const struct {
    int32_t tag;
    intptr_t result;
    int restores;
  } cases[] = {{kTagPopupKeep, 0, 0},
               {kTagPopupRestore, 1, 1},
               {kTagAssignClose, 0, 0},
               {kTagAssignCloseRestore, 1, 0}};
  auto* ratio = at<test::TestPopupValue>(kTagRatioDisplay);
  auto* pitch = at<test::TestPopupValue>(kTagPitchDisplay);
  auto* owner = at(param("FX1-Param1").tag());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    // ratio's count grows over the loop, so each case compares only its own increase.
    const int restores = ratio->restores;
    // Opens CMPage as the frame's modal view, owned by the parameter control.
    ASSERT_NE(nullptr, e.popupPage(kCMPage, CPoint(200, 150), owner));
    at(c.tag)->userSets(1.0f);  // pressing does nothing yet
    EXPECT_EQ(owner, e.getPopupOwner());
    at(c.tag)->userSets(0.0f);
    EXPECT_EQ(nullptr, f.frame()->getModalView());
    EXPECT_EQ(nullptr, e.getPopupOwner());
    EXPECT_EQ(kMsgPopupClosed, owner->messages.back().code);
    EXPECT_EQ(c.result, owner->messages.back().first);
    EXPECT_EQ(restores + c.restores, ratio->restores);
    EXPECT_EQ(ratio->restores, pitch->restores);
  }
  // Without an owner only the page goes.
  const std::size_t heard = owner->messages.size();
  // With a null owner, closing the popup sends no message to anyone.
  e.popupPage(kCMPage, CPoint(200, 150), nullptr);
  at(kTagAssignCloseRestore)->press();
  EXPECT_EQ(nullptr, f.frame()->getModalView());
  EXPECT_EQ(heard, owner->messages.size());
}

// The popup pages answer the keys of a person at the keyboard (XTest) as their buttons: Return
// and Enter are OK, Escape is Cancel. The pitch page's Cancel puts back what its displays wrote;
// the assignment page's restores its rows (result 1).
TEST(PopupPages, ReturnAndEscapeAnswerThePage) {
  test::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  test::registerStandInViews();
  SkinFixture skin = commandSkin();
  // Adds the assignment page with one row, so that it can open as a popup.
  skin.ini("UserAssignmentsPage: width=100, height=100")
      .layout("ContainerPage UserAssignmentsPage(0) {")
      .layout("TestControl Row(" + std::to_string(kTagFirstAssignTarget) + ")")
      .layout("}");
  // With window set, the frame is a top-level window on the Xvfb display, so XTest keys reach it.
  EditorFixture f(skin, {.window = true, .open = true});
  ASSERT_TRUE(f.frame()->hasWindow());
  // A second client connection, used only to send fake keys.
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  MyVstiEditor& e = *f.editor();
  auto* ratio = e.findControlAs<test::TestPopupValue>(kTagRatioDisplay);
  auto* owner = e.findControlAs<TestControl>(param("FX1-Param1").tag());
  ASSERT_NE(ratio, nullptr);
  ASSERT_NE(owner, nullptr);
  const struct {
    int page;
    KeySym key;
    intptr_t result;
    int restores;
  } cases[] = {{kCMPage, XK_Return, 0, 0},
               {kCMPage, XK_KP_Enter, 0, 0},
               {kCMPage, XK_Escape, 1, 1},
               {kUserAssignmentsPage, XK_Return, 0, 0},
               {kUserAssignmentsPage, XK_Escape, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " key " << c.key);
    const int restores = ratio->restores;
    ASSERT_NE(e.popupPage(c.page, CPoint(200, 150), owner), nullptr);
    f.idle();
    test::fakeKey(dpy, c.key);
    // The key is taken by the next passes of the editor's idle, however long the server takes.
    for (int pass = 0; pass < 1000 && f.frame()->getModalView(); ++pass) {
      f.idle();
      std::this_thread::yield();
    }
    EXPECT_EQ(f.frame()->getModalView(), nullptr);
    EXPECT_EQ(owner->messages.back().code, kMsgPopupClosed);
    EXPECT_EQ(owner->messages.back().first, c.result);
    EXPECT_EQ(ratio->restores, restores + c.restores);
  }
  // Other keys leave the page up.
  ASSERT_NE(e.popupPage(kCMPage, CPoint(200, 150), owner), nullptr);
  // The key is handed to the frame directly; -1 means it was not taken, and the page stays up.
  VstKeyCode other{};
  other.virt = kVirtKeyLeft;
  EXPECT_EQ(f.frame()->onKeyDown(other), -1);
  EXPECT_NE(f.frame()->getModalView(), nullptr);
  // Closes the page with result 0 before the display connection and the fixture go away.
  e.closePopupPage(0);
  XCloseDisplay(dpy);
}

TEST_F(CommandsTest, RatioAndFixedModesAreOpposite) {
  auto* pitch = at<test::TestPopupValue>(kTagPitchDisplay);
  at(kTagRatioMode)->userSets(1.0f);
  // Turning one mode on turns the other off, and each press also tells the pitch display whether
  // fixed mode is enabled: 0, then 1.
  EXPECT_EQ(0.0f, at(kTagFixedMode)->getValue());
  at(kTagFixedMode)->userSets(1.0f);
  EXPECT_EQ(0.0f, at(kTagRatioMode)->getValue());
  EXPECT_EQ((std::vector<float>{0.0f, 1.0f}), pitch->fixedEnabled);
}

TEST_F(CommandsTest, AdditiveRadiosSelectTheirSpectrum) {
  auto* neighbour = at(kTagSwapEffects);  // on the same page: hears the selection
  at(kTagFirstAdditiveRadio + 2)->userSets(1.0f);
  EXPECT_EQ(std::vector<int32_t>{kTagFirstAdditiveRadio + 2},
            lit(kTagFirstAdditiveRadio, kTagLastAdditiveRadio));
  // Radio k (counting from 0) selects ADDITIVE_SETTINGS(k + 1), so the third radio selects
  // ADDITIVE_SETTINGS3, with 0 as the message's first field.
  ASSERT_EQ(kMsgSelectIndex, neighbour->messages.back().code);
  EXPECT_EQ(0, neighbour->messages.back().first);
  EXPECT_EQ(block("ADDITIVE_SETTINGS3").number(), neighbour->messages.back().second);
  // A lit radio clicked again stays lit and selects nothing.
  const std::size_t heard = neighbour->messages.size();
  at(kTagFirstAdditiveRadio + 2)->userSets(0.0f);
  EXPECT_EQ(1.0f, at(kTagFirstAdditiveRadio + 2)->getValue());
  EXPECT_EQ(heard, neighbour->messages.size());
}

TEST_F(CommandsTest, FileCommandsRunTheirDialogsOnRelease) {
  ScriptedFileDialog dialog;
  // For the scope's lifetime, the editor's file dialogs are answered by the scripted dialog.
  ScopedFileDialogBackend scope(dialog);
  const auto dir = test::makeTempDir("editor-files");
  auto* spectrum = at<test::TestAdditiveView>(kTagAdditiveView);
  // Gives the additive commands a block to save and load.
  spectrum->shown = block("ADDITIVE_SETTINGS3");
  const struct {
    int32_t tag;
    const char* file;
    bool save;
  } cases[] = {{kTagSaveSequencer, "a.seq", true}, {kTagLoadSequencer, "a.seq", false},
               {kTagSaveEffect2, "b.rfx", true},   {kTagLoadEffect1, "b.rfx", false},
               {kTagSaveAdditive, "c.add", true},  {kTagLoadAdditive, "c.add", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::size_t asked = dialog.requests().size();
    // The answer is queued before the release, which is when the dialog is asked.
    dialog.pushAnswer((dir / c.file).string());
    at(c.tag)->userSets(1.0f);
    EXPECT_EQ(asked, dialog.requests().size());  // nothing on the press
    at(c.tag)->userSets(0.0f);
    ASSERT_EQ(asked + 1, dialog.requests().size());
    EXPECT_EQ(c.save, dialog.requests().back().save);
    EXPECT_TRUE(std::filesystem::exists(dir / c.file));
  }
  // The additive view hears that its spectrum was loaded.
  EXPECT_EQ(kMsgDataChanged, spectrum->messages.back().code);
  EXPECT_EQ(block("ADDITIVE_SETTINGS3").number(), spectrum->messages.back().first);
  // No spectrum shown: no dialog.
  spectrum->shown = BlockId();
  const std::size_t asked = dialog.requests().size();
  at(kTagLoadAdditive)->press();
  at(kTagAdditiveFromWav)->press();
  EXPECT_EQ(asked, dialog.requests().size());
}

TEST_F(CommandsTest, OpeningShowsTheModesAndTheFirstSpectrum) {
  at(kTagMidiOut)->userSets(1.0f);
  at(kTagLearn)->userSets(1.0f);
  // Closing and reopening rebuilds the controls, so their values must come from the editor's
  // state: MIDI out and learn stay on, assign is off, and the first spectrum radio is lit.
  f.close();
  ASSERT_TRUE(f.open());
  EXPECT_EQ(1.0f, at(kTagMidiOut)->getValue());
  EXPECT_EQ(1.0f, at(kTagLearn)->getValue());
  EXPECT_EQ(0.0f, at(kTagAssign)->getValue());
  EXPECT_EQ(std::vector<int32_t>{kTagFirstAdditiveRadio}, lit(kTagFirstAdditiveRadio, kTagLastAdditiveRadio));
  at(kTagLearn)->userSets(0.0f);
  at(kTagMidiOut)->userSets(0.0f);
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

// An oscillator's tab light is on only while its shape names a wave and is not disabled; "Off" and
// an empty name leave it dark. A filter's light is on for any non-zero mode.
TEST_F(CommandsTest, TabLightsFollowOscillatorsAndFilters) {
  Patch& patch = synth.getEditPatch();
  auto* tabs = at<test::TestTabs>(kTagTabs);
  auto shape = [&](int osc) {
    // Shape block ids are consecutive, so shape(2) is OSC3_SHAPE_ID, the block that blockEdited
    // names below.
    return dynamic_cast<ShapeIdBlock*>(patch.getBlock(block("OSC1_SHAPE_ID") + osc));
  };
  auto mode = [&](BlockId filter) { return dynamic_cast<IntBlock*>(patch.getBlock(filter)); };
  const struct {
    const char* name;
    bool disabled;
    bool lit;
  } shapes[] = {{"Single Cycle\\Saw", false, true},
                {"Single Cycle\\Saw", true, false},
                {"Off", false, false},
                {"", false, false}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    shape(2)->setString(s.name);
    shape(2)->setDisabled(s.disabled);
    // Announces the edit with no sending view, so the editor recomputes the light from the block.
    e.blockEdited(block("OSC3_SHAPE_ID"), nullptr);
    EXPECT_EQ(s.lit, bool(tabs->leds[kLedFirstOscillator + 2]));
  }
  for (int32_t value : {3, 0}) {
    mode(block("FLT2_MODE"))->setValue(value);
    e.blockEdited(block("FLT2_MODE"), nullptr);
    EXPECT_EQ(value != 0, bool(tabs->leds[kLedFilter2]));
  }
}

}  // namespace
}  // namespace morvo
