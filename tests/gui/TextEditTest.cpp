// The text field's editing, driven headless through the frame: key sequences from the moment
// it takes the focus (the old text selected) to the text, the selection and how the edit ended;
// then the pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/CFrame.h"
#include "platform/gui/CTextEdit.h"

namespace morvo {
namespace {

// Drives a CTextEdit inside a headless CFrame with built key sequences and checks the text,
// selection and outcome the field reports. ch and vk build a key from a character or a virtual key
// plus an optional modifier, typed makes one character key per byte of a string, and operator+
// joins sequences so one table row can mix arrows and typed text. The fixture adds the field to a
// frame and focuses it, and Reports collects each value the field reports. TearDown forgets only
// the frame; the field is not released on its own after addView.
VstKeyCode ch(int c, uint8_t modifier = 0) {
  VstKeyCode k;
  k.character = c;
  k.modifier = modifier;
  return k;
}
VstKeyCode vk(uint8_t virt, uint8_t modifier = 0) {
  VstKeyCode k;
  k.virt = virt;
  k.modifier = modifier;
  return k;
}
// The command modifier marks the shortcut keys, so ctrl('c') is character 'c' with kKeyCommand.
VstKeyCode ctrl(char c) { return ch(c, kKeyCommand); }
std::vector<VstKeyCode> typed(const std::string& s) {
  std::vector<VstKeyCode> keys;
  // Each byte is cast through unsigned char so bytes above 0x7F reach the field as 128..255:
  // '\xE4' becomes 228, not -28.
  for (const char c : s) keys.push_back(ch(static_cast<unsigned char>(c)));
  return keys;
}
// The left sequence is taken by value and appended to, so expressions like std::vector{left} +
// typed("X") build a new list without touching either operand.
std::vector<VstKeyCode> operator+(std::vector<VstKeyCode> a, const std::vector<VstKeyCode>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Worked out from the field after the keys: isEditing is checked first, and only an ended edit is
// split by wasCancelled.
enum class Ended { kStillEditing, kCommitted, kCancelled };

// Each report appends to both vectors at once, so texts.size() counts the reports; the case loop
// expects one for an ended edit and none while still editing.
struct Reports : CControlListener {
  std::vector<std::string> texts;
  std::vector<bool> cancelled;
  void valueChanged(CDrawContext*, CControl* c) override {
    // The cast holds because the field built in SetUp is given this listener.
    auto* field = static_cast<CTextEdit*>(c);
    texts.push_back(field->getText());
    cancelled.push_back(field->wasCancelled());
  }
};

class TextEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new CFrame(CRect(0, 0, 300, 60), 0, nullptr);
    // The left edge at 10 plus the 4-pixel text inset gives the 14 that xOf adds.
    field = new CTextEdit(CRect(10, 10, 210, 30), &reports, 1, "Warm Pad");
    frame->addView(field);
    // Taking the focus starts the edit with all of "Warm Pad" selected, which the first case
    // checks as 0..8.
    frame->setFocusView(field);
  }
  void TearDown() override { frame->forget(); }
  void press(const std::vector<VstKeyCode>& keys) {
    // Keys go through the frame, not straight to the field, so the frame's routing to the focus
    // view is exercised too.
    for (VstKeyCode k : keys) frame->handleKeyDown(k);
  }
  // The x of text position i inside the field (its text starts 4 pixels in).
  int xOf(const std::string& prefix) {
    // The width is measured in the back buffer's context with kNormalFontSmall, so the result
    // holds only if the field draws in that font. xOf("") is 14, the x of position 0.
    CDrawContext* c = frame->getBackBufferContext();
    c->setFont(kNormalFontSmall);
    return 14 + c->getStringWidth(prefix.c_str());
  }

  // Held by value: the case loop assigns a fresh Reports per case while the field keeps pointing
  // at this same object.
  Reports reports;
  CFrame* frame = nullptr;
  CTextEdit* field = nullptr;
};

TEST_F(TextEditTest, KeysEditAsInADesktopField) {
  const auto left = vk(kVirtKeyLeft), right = vk(kVirtKeyRight), home = vk(kVirtKeyHome),
             end = vk(kVirtKeyEnd);
  const auto shiftLeft = vk(kVirtKeyLeft, kKeyShift), shiftRight = vk(kVirtKeyRight, kKeyShift);
  const auto back = vk(kVirtKeyBack), del = vk(kVirtKeyDelete);
  const auto ret = vk(kVirtKeyReturn), esc = vk(kVirtKeyEscape);
  // Each row starts from "Warm Pad" fully selected. For shift+home: end puts the caret at 8, left
  // moves it to 7, shift+home selects 0..7, and typing Z replaces "Warm Pa", leaving "Zd" with the
  // caret at 1.
  const struct {
    const char* name;
    std::vector<VstKeyCode> keys;
    std::string text;
    std::size_t selStart, selEnd;
    Ended ended;
  } cases[] = {
      {"opens with the old text selected", {}, "Warm Pad", 0, 8, Ended::kStillEditing},
      {"typing replaces it", typed("My Pad") + std::vector{ret}, "My Pad", 6, 6, Ended::kCommitted},
      {"escape puts the old text back", typed("xyz") + std::vector{esc}, "Warm Pad", 8, 8, Ended::kCancelled},
      {"enter commits", {vk(kVirtKeyEnd), vk(kVirtKeyEnter)}, "Warm Pad", 8, 8, Ended::kCommitted},
      {"tab commits", {vk(kVirtKeyTab)}, "Warm Pad", 8, 8, Ended::kCommitted},
      {"left ends the selection at its start", std::vector{left} + typed("X"), "XWarm Pad", 1, 1,
       Ended::kStillEditing},
      {"right ends it at its end", std::vector{right} + typed("!"), "Warm Pad!", 9, 9, Ended::kStillEditing},
      {"arrows move the caret", std::vector{end, left, left, left} + typed("X"), "Warm XPad", 6, 6,
       Ended::kStillEditing},
      {"the caret stops at the ends",
       {home, left, left, end, right, right},
       "Warm Pad",
       8,
       8,
       Ended::kStillEditing},
      {"home then delete", {home, del}, "arm Pad", 0, 0, Ended::kStillEditing},
      {"end then backspace", {end, back, back}, "Warm P", 6, 6, Ended::kStillEditing},
      {"delete at the end and backspace at the start do nothing",
       {end, del, home, back},
       "Warm Pad",
       0,
       0,
       Ended::kStillEditing},
      {"backspace removes the selection", {back}, "", 0, 0, Ended::kStillEditing},
      {"shift+left selects", {end, shiftLeft, shiftLeft, shiftLeft}, "Warm Pad", 5, 8, Ended::kStillEditing},
      {"and delete removes it",
       {end, shiftLeft, shiftLeft, shiftLeft, del},
       "Warm ",
       5,
       5,
       Ended::kStillEditing},
      {"shift+right selects",
       {home, shiftRight, shiftRight, shiftRight, shiftRight},
       "Warm Pad",
       0,
       4,
       Ended::kStillEditing},
      {"shift+home selects to the start", std::vector{end, left, vk(kVirtKeyHome, kKeyShift)} + typed("Z"),
       "Zd", 1, 1, Ended::kStillEditing},
      {"shift+end selects to the end",
       {home, right, vk(kVirtKeyEnd, kKeyShift)},
       "Warm Pad",
       1,
       8,
       Ended::kStillEditing},
      {"ctrl+a selects all", {end, ctrl('a')}, "Warm Pad", 0, 8, Ended::kStillEditing},
      {"a host's control code works as well",
       {end, ch(1, kKeyCommand)},
       "Warm Pad",
       0,
       8,
       Ended::kStillEditing},
      {"ctrl+c and ctrl+v", {ctrl('c'), end, ctrl('v')}, "Warm PadWarm Pad", 16, 16, Ended::kStillEditing},
      {"ctrl+x then ctrl+v twice",
       {ctrl('x'), ctrl('v'), ctrl('v')},
       "Warm PadWarm Pad",
       16,
       16,
       Ended::kStillEditing},
      {"copy without a selection keeps the clipboard",
       {ctrl('c'), end, ctrl('c'), home, ctrl('v')},
       "Warm PadWarm Pad",
       8,
       8,
       Ended::kStillEditing},
      {"up and down are taken and change nothing",
       {end, vk(kVirtKeyUp), vk(kVirtKeyDown)},
       "Warm Pad",
       8,
       8,
       Ended::kStillEditing},
      {"control codes are not typed", std::vector{end, ch(7), ch(0x7F), ch(0x85)}, "Warm Pad", 8, 8,
       Ended::kStillEditing},
  };
  for (const auto& c : cases) {
    // Ends any edit the previous case left open, so the setFocusView below starts a new one with
    // the whole text selected.
    field->looseFocus();
    field->setText("Warm Pad");
    // Clears earlier reports so the count checked below belongs to this case only.
    reports = Reports();
    frame->setFocusView(field);
    press(c.keys);
    EXPECT_EQ(c.text, field->getText()) << c.name;
    EXPECT_EQ(c.selStart, field->getSelectionStart()) << c.name;
    EXPECT_EQ(c.selEnd, field->getSelectionEnd()) << c.name;
    // The escape case ends here as kCancelled; Return, Enter and Tab end as kCommitted.
    const Ended ended = field->isEditing()      ? Ended::kStillEditing
                        : field->wasCancelled() ? Ended::kCancelled
                                                : Ended::kCommitted;
    EXPECT_EQ(c.ended, ended) << c.name;
    EXPECT_EQ(c.ended == Ended::kStillEditing ? 0u : 1u, reports.texts.size()) << c.name;
    if (!field->isEditing()) {
      // An ended edit also gives up the frame's focus.
      EXPECT_EQ(nullptr, frame->getFocusView()) << c.name;
    }
  }
}

// The field keeps its maximum length and its character filter for typing and pasting alike.
TEST_F(TextEditTest, TakesOnlyWhatItCanHold) {
  // With the caret at the end of the 8 bytes, only "12" of "12345" fits under 10.
  field->setMaxLength(10);
  press({vk(kVirtKeyEnd)});
  press(typed("12345"));
  EXPECT_EQ("Warm Pad12", field->getText());
  // The filter keeps bytes 0x20..0x7E only.
  field->setCharacterFilter([](unsigned char b) { return b >= 0x20 && b < 0x7F; });
  // After the paste below, the expected "a b c" has the multi-byte sequences dropped, and the tab
  // and the CR LF pair each standing as one space.
  frame->setClipboardText("a\xC3\xA4\tb\r\nc\xE2\x82\xAC");
  // Select-all first, so the paste replaces the whole text instead of inserting.
  press({ctrl('a'), ctrl('v')});
  EXPECT_EQ("a b c", field->getText());
  // 0xE4 is not below 0x7F, so the filter refuses the typed key and the text stays.
  press({ch(0xE4)});
  EXPECT_EQ("a b c", field->getText());
  field->setCharacterFilter(nullptr);  // any printable stored byte
  // Each key adds one stored byte; the expectation shows 0xE4 kept as is and the key 0x20AC held
  // as the single byte 0x80.
  press({ch(0xE4), ch(0x20AC)});
  EXPECT_EQ("a b c\xE4\x80", field->getText());
  press({ctrl('a'), ctrl('c')});
  std::string clip;
  ASSERT_TRUE(frame->getClipboardText(clip));
  // The field holds one byte per character, yet the expected clipboard carries multi-byte
  // sequences for the last two.
  EXPECT_EQ("a b c\xC3\xA4\xE2\x82\xAC", clip);
  // A shorter maximum cuts what is held.
  field->setMaxLength(3);
  // Lowering the limit trims the held text at once to its first three bytes.
  EXPECT_EQ("a b", field->getText());
}

TEST_F(TextEditTest, ThePointerPlacesSelectsAndPicksWords) {
  // 20 lies midway between the field's top 10 and bottom 30.
  const int y = 20;
  // Click times in milliseconds; each new gesture adds 1000 so it cannot join the previous
  // gesture's click count.
  uint32_t t = 10000;
  // Press at `x` at time `at`, move to `to` with the button held, release.
  auto gesture = [&](int x, int to, uint32_t at, int modifiers = 0) {
    // Fed one per pump: first the pointer still pressed at `to`, then released there, so the
    // field's drag loop sees one move and then the end.
    std::vector<std::pair<CPoint, int>> states = {{CPoint(to, y), kLButton | modifiers},
                                                  {CPoint(to, y), modifiers}};
    // States is captured by reference; the hook is cleared before the lambda returns and states
    // goes away.
    frame->setPumpHook([&states, this] {
      if (states.empty()) return;
      frame->setPointerState(states.front().first, states.front().second);
      states.erase(states.begin());
    });
    // Set before the press so the field's first poll reads the button held at x.
    frame->setPointerState(CPoint(x, y), kLButton | modifiers);
    frame->handleMouseDown(CPoint(x, y), kLButton | modifiers, at);
    frame->setPumpHook(nullptr);
  };
  // A click between "Warm" and " Pad" puts the caret there.
  gesture(xOf("Warm"), xOf("Warm"), t);
  // xOf("Warm") maps back to position 4, between "Warm" and " Pad".
  EXPECT_EQ(4u, field->getSelectionStart());
  EXPECT_EQ(4u, field->getSelectionEnd());
  // A drag from inside "Warm" past the end selects from there on.
  t += 1000;
  // 205 is past the text but inside the field, whose right edge is 210. The selection runs from 2
  // to the end 8, with the caret at the end where the drag stopped.
  gesture(xOf("Wa"), 205, t);
  EXPECT_EQ(2u, field->getSelectionStart());
  EXPECT_EQ(8u, field->getSelectionEnd());
  EXPECT_EQ(8u, field->getCaret());
  // Shift+click extends from the anchor.
  t += 1000;
  // The anchor is 2, from the drag above, so a shift click at 1 selects 1..2.
  gesture(xOf("W"), xOf("W"), t, kShift);
  EXPECT_EQ(1u, field->getSelectionStart());
  EXPECT_EQ(2u, field->getSelectionEnd());
  // A double click on "Pad" selects the word; slower or farther apart, two single clicks.
  t += 1000;
  gesture(xOf("Warm P"), xOf("Warm P"), t);
  // Exactly kDoubleClickMs after the first click still counts as a double click and selects "Pad",
  // 5..8.
  gesture(xOf("Warm P"), xOf("Warm P"), t + CFrame::kDoubleClickMs);
  EXPECT_EQ(5u, field->getSelectionStart());
  EXPECT_EQ(8u, field->getSelectionEnd());
  t += 1000;
  gesture(xOf("Warm P"), xOf("Warm P"), t);
  // One millisecond later, the two are single clicks, and the caret lands at 6.
  gesture(xOf("Warm P"), xOf("Warm P"), t + CFrame::kDoubleClickMs + 1);
  EXPECT_EQ(6u, field->getSelectionStart());
  EXPECT_EQ(6u, field->getSelectionEnd());
  t += 1000;
  gesture(xOf("W"), xOf("W"), t);
  // Close in time but at another position, this is a single click at 6.
  gesture(xOf("Warm P"), xOf("Warm P"), t + 10);
  EXPECT_EQ(6u, field->getSelectionEnd());
  EXPECT_EQ(6u, field->getSelectionStart());
  // Three clicks select it all.
  t += 1000;
  gesture(xOf("W"), xOf("W"), t);
  gesture(xOf("W"), xOf("W"), t + 100);
  // Three clicks 100 ms apart at the same spot select all.
  gesture(xOf("W"), xOf("W"), t + 200);
  EXPECT_EQ(0u, field->getSelectionStart());
  EXPECT_EQ(8u, field->getSelectionEnd());
  // Pointer gestures place and select but do not end the edit.
  EXPECT_TRUE(field->isEditing());
}

}  // namespace
}  // namespace morvo
