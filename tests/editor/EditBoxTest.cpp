#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "editor/EditBox.h"
#include "editor/MyVstiEditor.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/FakeEditorModel.h"

namespace morvo {
namespace {

using test::EditorFixture;
using test::kSpareTag;
using test::SkinFixture;

// What a control offers the box: its text, and every commit it receives.
struct Recorder : EditableString {
  std::string text = "Old";
  std::vector<std::pair<std::string, int>> commits;
  std::vector<int> reads;
  int cancels = 0;
  std::size_t maxLength = kMaxTextEditLength;
  std::string getText(int index) override {
    reads.push_back(index);
    return text;
  }
  void setText(const char* t, int index) override { commits.emplace_back(t, index); }
  std::size_t getMaxLength(int) override { return maxLength; }
  void cancelText(int) override { ++cancels; }
};

// The owner is a control at (100, 40, 180, 56) on a page whose corner is at (0, 30).
SkinFixture boxSkin() {
  SkinFixture skin("edit_box");
  skin.ini("GeneralInfo: width=320, height=140")
      .ini("MainFrame: width=320, height=140")
      .ini("BankPage: width=320, height=110, y=30")
      .ini("CMPage: width=40, height=30")
      .ini("Owner: width=80, height=16, x=100, y=40")
      .ini("Colours: foregroundColor=FFFFFF, borderColor=FF0000, backgroundColor=0000FF")
      .ini("Wide: width=200")
      .ini("Tall: height=30")
      .layout("ContainerPage BankPage(0) {")
      .layout("TestControl Owner(" + std::to_string(kSpareTag) + ")")
      .layout("}")
      .layout("ContainerPage CMPage(0) {")
      .layout("}");
  return skin;
}

VstKeyCode key(int character, unsigned char virt = 0) {
  VstKeyCode k;
  k.character = character;
  k.virt = virt;
  return k;
}

VstKeyCode keyWith(int character, int modifier) {
  VstKeyCode k = key(character);
  k.modifier = uint8_t(modifier);
  return k;
}

template <class Fixture>
class EditBoxOn : public ::testing::Test {
 protected:
  Fixture f{boxSkin()};
  CView* owner() { return f.editor()->findControl(kSpareTag); }
};
// The box on the fake model; the keys a host forwards reach it through the real plug-in.
using EditBoxTest = EditBoxOn<test::FakeEditor>;
using EditBoxHostTest = EditBoxOn<EditorFixture>;

TEST_F(EditBoxTest, CoversItsOwnerInFrameCoordinates) {
  const CRect given(5, 6, 50, 26);
  const struct {
    const char* section;
    const CRect* rect;
    CRect expected;
  } cases[] = {
      // On the owner's own field (100, 70, 180, 86), not over what lies around it.
      {"Colours", nullptr, CRect(100, 70, 180, 86)}, {"Wide", nullptr, CRect(100, 70, 300, 86)},
      {"Tall", nullptr, CRect(100, 70, 180, 100)},   {"Colours", &given, given},
      {"Wide", &given, CRect(5, 6, 205, 26)},
  };
  for (const auto& c : cases) {
    Recorder r;
    EditBox* box = EditBox::open(c.section, &r, owner(), c.rect, 0);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getViewSize(), c.expected) << c.section;
    f.frame()->handleKeyDown(key(0, kVirtKeyReturn));
    f.idle();
  }
  Recorder r;
  EXPECT_EQ(EditBox::open("Colours", &r, nullptr, nullptr, 0), nullptr);
}

// However the edit ends, its text is committed once, with the caller's index, or, after Escape,
// not at all; either way the box leaves the frame and its input. The old text is selected on
// open, so typing replaces it.
TEST_F(EditBoxTest, CommitsOnceHoweverTheEditEnds) {
  const struct {
    const char* name;
    std::vector<VstKeyCode> keys;
    bool clickOutside;
    std::vector<std::pair<std::string, int>> commits;
    int cancels;
  } cases[] = {
      {"typing replaces", {key('N'), key('e'), key('w'), key(0, kVirtKeyReturn)}, false, {{"New", 7}}, 0},
      {"return after the end",
       {key(0, kVirtKeyEnd), key('!'), key(0, kVirtKeyReturn)},
       false,
       {{"Old!", 7}},
       0},
      {"enter", {key(0, kVirtKeyEnd), key(0, kVirtKeyBack), key(0, kVirtKeyEnter)}, false, {{"Ol", 7}}, 0},
      {"escape keeps the old text", {key('x'), key(0, kVirtKeyEscape)}, false, {}, 1},
      {"tab", {key(0, kVirtKeyTab)}, false, {{"Old", 7}}, 0},
      {"emptied", {key(0, kVirtKeyBack), key(0, kVirtKeyReturn)}, false, {{"", 7}}, 0},
      {"click outside", {key(0, kVirtKeyEnd), key('x')}, true, {{"Oldx", 7}}, 0},
  };
  for (const auto& c : cases) {
    Recorder r;
    EditBox* box = EditBox::open("Colours", &r, owner(), nullptr, 7);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(f.frame()->getModalView(), box);
    EXPECT_EQ(f.frame()->getFocusView(), box);
    EXPECT_EQ(r.reads, std::vector<int>{7});
    EXPECT_EQ(box->getSelectionStart(), 0u);
    EXPECT_EQ(box->getSelectionEnd(), 3u);
    for (const VstKeyCode& k : c.keys) f.frame()->handleKeyDown(k);
    if (c.clickOutside) test::PointerScript(*f.frame()).click(CPoint(5, 5));
    EXPECT_EQ(r.commits, c.commits) << c.name;
    EXPECT_EQ(r.cancels, c.cancels) << c.name;
    EXPECT_EQ(f.frame()->getModalView(), nullptr) << c.name;
    EXPECT_EQ(f.frame()->getFocusView(), nullptr) << c.name;
    EXPECT_FALSE(f.frame()->isChild(box)) << c.name;
    // Keys after the end reach nothing.
    f.frame()->handleKeyDown(key(0, kVirtKeyReturn));
    f.idle();
    EXPECT_EQ(r.commits, c.commits) << c.name;
  }
}

// A click inside the box places the caret and keeps editing.
TEST_F(EditBoxTest, AClickInsideKeepsEditing) {
  Recorder r;
  EditBox* box = EditBox::open("Colours", &r, owner(), nullptr, 0);
  ASSERT_NE(box, nullptr);
  test::PointerScript(*f.frame()).click(CPoint(175, 78));  // right of the text: its end
  EXPECT_TRUE(box->isEditing());
  EXPECT_EQ(box->getSelectionStart(), 3u);
  EXPECT_EQ(box->getSelectionEnd(), 3u);
  f.frame()->handleKeyDown(key('!'));
  f.frame()->handleKeyDown(key(0, kVirtKeyReturn));
  EXPECT_EQ(r.commits, (std::vector<std::pair<std::string, int>>{{"Old!", 0}}));
}

// A host that forwards keys (effEditKeyDown: character, virtual key, modifiers) types into the
// box as the window system's keys do, and keeps the keys the box does not use.
TEST_F(EditBoxHostTest, KeysTheHostForwardsTypeIntoTheBox) {
  Recorder r;
  EditBox* box = EditBox::open("Colours", &r, owner(), nullptr, 0);
  ASSERT_NE(box, nullptr);
  AEffect* effect = f.synth().getAeffect();
  const struct {
    const char* name;
    int character;
    int virt;
    int modifiers;
    intptr_t used;
  } keys[] = {
      {"a letter", 'N', 0, 0, 1},
      {"the space bar as a virtual key alone", 0, kVirtKeySpace, 0, 1},
      {"the space bar with its character", ' ', kVirtKeySpace, 0, 1},
      {"a keypad digit alone", 0, kVirtKeyNumpad0 + 7, 0, 1},
      {"the keypad's minus alone", 0, kVirtKeyNumpad0 + 13, 0, 1},
      {"a keypad key with the host's character", ',', kVirtKeyNumpad0 + 14, 0, 1},
      {"the equals key alone", 0, kVirtKeyEquals, 0, 1},
      {"F1: the host's", 0, 40, 0, 0},
      {"Control+S: the host's", 's', 0, kKeyCommand, 0},
      {"Shift+Home", 0, kVirtKeyHome, kKeyShift, 1},
  };
  for (const auto& k : keys) {
    EXPECT_EQ(
        effect->dispatcher(effect, vst::effEditKeyDown, k.character, k.virt, nullptr, float(k.modifiers)),
        k.used)
        << k.name;
    effect->dispatcher(effect, vst::effEditKeyUp, k.character, k.virt, nullptr, float(k.modifiers));
  }
  EXPECT_EQ(box->getText(), "N  7-,=");
  EXPECT_EQ(box->getSelectionStart(), 0u);
  EXPECT_EQ(box->getSelectionEnd(), 7u);
  EXPECT_EQ(effect->dispatcher(effect, vst::effEditKeyDown, 0, kVirtKeyReturn, nullptr, 0.0f), 1);
  EXPECT_EQ(r.commits, (std::vector<std::pair<std::string, int>>{{"N  7-,=", 0}}));
  // With the box gone the host keeps every key.
  EXPECT_EQ(effect->dispatcher(effect, vst::effEditKeyDown, 'x', 0, nullptr, 0.0f), 0);
  f.idle();
}

// The box takes what the control stores and the skin's fonts show: no more than the control's
// length, and printable ASCII only, typed or pasted.
TEST_F(EditBoxTest, TakesOnlyWhatTheControlCanStoreAndShow) {
  Recorder r;
  r.maxLength = 6;
  EditBox* box = EditBox::open("Colours", &r, owner(), nullptr, 0);
  ASSERT_NE(box, nullptr);
  for (int c : {int('B'), 0xE4, 0x20AC, int('s'), int('s'), int('e'), int('1'), int('2'), int('3')})
    f.frame()->handleKeyDown(key(c));
  EXPECT_EQ(box->getText(), "Bsse12");
  f.frame()->setClipboardText("\xC3\xA4 x");
  f.frame()->handleKeyDown(key(0, kVirtKeyHome));
  f.frame()->handleKeyDown(key(0, kVirtKeyDelete));
  f.frame()->handleKeyDown(keyWith('v', kKeyCommand));
  EXPECT_EQ(box->getText(), " sse12");
  f.frame()->handleKeyDown(key(0, kVirtKeyReturn));
  EXPECT_EQ(r.commits, (std::vector<std::pair<std::string, int>>{{" sse12", 0}}));
  // An old text with a byte the fonts lack stays as it is unless edited.
  Recorder old;
  old.text = "Gr\xFCn";
  EditBox::open("Colours", &old, owner(), nullptr, 0);
  f.frame()->handleKeyDown(key(0, kVirtKeyEnd));
  f.frame()->handleKeyDown(key('e'));
  f.frame()->handleKeyDown(key(0, kVirtKeyReturn));
  EXPECT_EQ(old.commits, (std::vector<std::pair<std::string, int>>{{"Gr\xFCne", 0}}));
  f.idle();
}

TEST_F(EditBoxTest, ClosingTheEditorEndsTheEdit) {
  Recorder r;
  EditBox::open("Colours", &r, owner(), nullptr, 2);
  f.frame()->handleKeyDown(key(0, kVirtKeyEnd));
  f.frame()->handleKeyDown(key('!'));
  f.close();
  EXPECT_EQ(r.commits, (std::vector<std::pair<std::string, int>>{{"Old!", 2}}));
}

// A popup page holds the input: the box does not become modal and, when it ends, leaves the
// page, its owner and its input as they were.
TEST_F(EditBoxTest, LeavesSomeoneElsesModalView) {
  CViewContainer* page = f.editor()->popupPage(kCMPage, CPoint(60, 60), owner());
  ASSERT_NE(page, nullptr);
  Recorder r;
  EditBox* box = EditBox::open("Colours", &r, owner(), nullptr, 0);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(f.frame()->getModalView(), page);
  EXPECT_TRUE(f.frame()->isChild(box));
  f.frame()->setFocusView(nullptr);  // the kit ends an edit when its field loses the focus
  EXPECT_EQ(r.commits.size(), 1u);
  EXPECT_EQ(f.frame()->getModalView(), page);
  EXPECT_EQ(f.editor()->getPopupOwner(), owner());
  EXPECT_FALSE(f.frame()->isChild(box));
  f.idle();
}

TEST_F(EditBoxTest, TakesItsColoursFromTheSkin) {
  Recorder r;
  r.text = "";
  EditBox::open("Colours", &r, owner(), nullptr, 0);
  f.idle();
  CDrawContext* screen = f.frame()->getBackBufferContext();
  EXPECT_EQ(screen->getPoint(CPoint(100, 70)), (CColor{255, 0, 0, 0}));
  EXPECT_EQ(screen->getPoint(CPoint(179, 85)), (CColor{255, 0, 0, 0}));
  EXPECT_EQ(screen->getPoint(CPoint(150, 82)), (CColor{0, 0, 255, 0}));
  f.frame()->handleKeyDown(key(0, kVirtKeyReturn));
}

}  // namespace
}  // namespace morvo
